#pragma once

#include "common/Object.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>
#include <type_traits>

namespace korvel
{

/** Bookkeeping shared by all signals, independent of the slot arguments. */
class SignalBase
{
public:
    SignalBase();
    SignalBase (const SignalBase&) = delete;
    SignalBase& operator= (const SignalBase&) = delete;
    virtual ~SignalBase();

    /** Drops every connection of this signal. */
    void disconnectAll();

    /** Drops the connections whose observer is the given object. */
    void disconnect (const detail::ObjectCore* observer);

    int getNumConnections() const;

protected:
    std::shared_ptr<detail::Connection> addConnection (detail::ObjectCore* observer);
    void removeDead();

    /** Lets go of the slot callables of ended connections at once: a callable may own
        objects (even the signal's owner), which must not wait for the next emission. */
    virtual void releaseEndedSlots() {}

    std::vector<std::shared_ptr<detail::Connection>> connections;
    /** Cleared when the signal dies, so that an emission in progress notices it. */
    std::shared_ptr<bool> alive;

private:
    friend class detail::ObjectCore;
    void forget (const detail::Connection*);
};

/** A typed list of slots. Slots run newest connection first. A slot may disconnect
    itself or others, connect new slots (they run from the next emission on) or destroy
    the signal's owner during an emission. */
template <typename... Args>
class Signal : public SignalBase
{
public:
    using Function = std::function<void (Args...)>;

    /** Connects a callable observed by `observer`: the connection ends when either the
        observer or this signal is destroyed. */
    void connect (detail::ObjectCore* observer, Function f)
    {
        pruneFunctions();
        auto c = addConnection (observer);
        functions.push_back ({ c, std::move (f) });
    }

    /** Connects a member function of an observer. */
    template <typename Class, typename Method, std::enable_if_t<std::is_member_function_pointer_v<Method>, int> = 0>
    void connect (Class* observer, Method method)
    {
        static_assert (std::is_base_of_v<detail::ObjectCore, Class>, "observer must derive from Object");
        connect (static_cast<detail::ObjectCore*> (observer),
                 Function ([observer, method] (Args... args) { (observer->*method) (args...); }));
    }

    void emit (Args... args)
    {
        auto stillAlive = alive;
        // Copy, so slots may change the list while we walk it.
        auto snapshot = functions;

        for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
        {
            if (! *stillAlive)
                return;
            if (it->connection->connected)
                it->function (args...);
        }

        if (*stillAlive)
            pruneFunctions();
    }

    void operator() (Args... args) { emit (args...); }

private:
    struct Entry
    {
        std::shared_ptr<detail::Connection> connection;
        Function function;
    };

    void pruneFunctions()
    {
        const auto firstEnded = std::stable_partition (functions.begin(), functions.end(),
                                                       [] (const Entry& e) { return e.connection->connected; });
        if (firstEnded == functions.end())
            return;

        // Destroyed after the list is tidy and no member is touched again: an ended
        // callable may own this signal's owner.
        std::vector<Entry> ended (std::make_move_iterator (firstEnded), std::make_move_iterator (functions.end()));
        functions.erase (firstEnded, functions.end());
    }

    void releaseEndedSlots() override { pruneFunctions(); }

    std::vector<Entry> functions;
};

} // namespace korvel
