/*
 * Keeps the signal's list of connection records in step with the observers' lists. Ending a
 * connection clears the shared flag, unlinks the record from the observer and only then releases
 * the slot callables, because destroying one may destroy the signal's owner.
 */
#include "common/Signal.h"

namespace korvel
{

SignalBase::SignalBase() : alive (std::make_shared<bool> (true)) {}

SignalBase::~SignalBase()
{
    *alive = false;
    // The derived part is already gone, so releaseEndedSlots() resolves to the empty base version
    // here.
    disconnectAll();
}

void SignalBase::disconnectAll()
{
    auto all = std::move (connections);
    connections.clear();

    for (auto& c : all)
    {
        c->connected = false;
        if (c->observer != nullptr)
            c->observer->removeConnection (c.get());
    }
    releaseEndedSlots();
}

void SignalBase::disconnect (const detail::ObjectCore* observer)
{
    // The loop only marks records; erasing here would invalidate the iteration, so removeDead()
    // does it afterwards.
    for (auto& c : connections)
    {
        if (c->observer == observer && c->connected)
        {
            c->connected = false;
            if (c->observer != nullptr)
                c->observer->removeConnection (c.get());
        }
    }
    removeDead();
    releaseEndedSlots();
}

int SignalBase::getNumConnections() const
{
    return (int) std::count_if (connections.begin(), connections.end(),
                                [] (const std::shared_ptr<detail::Connection>& c) { return c->connected; });
}

std::shared_ptr<detail::Connection> SignalBase::addConnection (detail::ObjectCore* observer)
{
    // Both sides and the slot entry share this one record, so a flag cleared by either side also
    // stops an emission that is walking its snapshot.
    auto c = std::make_shared<detail::Connection>();
    c->signal = this;
    c->observer = observer;
    connections.push_back (c);
    if (observer != nullptr)
        observer->addConnection (c);
    return c;
}

void SignalBase::removeDead()
{
    connections.erase (std::remove_if (connections.begin(), connections.end(),
                                       [] (const std::shared_ptr<detail::Connection>& c) { return ! c->connected; }),
                       connections.end());
}

void SignalBase::forget (const detail::Connection* c)
{
    connections.erase (std::remove_if (connections.begin(), connections.end(),
                                       [c] (const std::shared_ptr<detail::Connection>& e) { return e.get() == c; }),
                       connections.end());
    releaseEndedSlots();
}

} // namespace korvel
