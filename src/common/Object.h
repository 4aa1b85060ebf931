#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace korvel
{

class SignalBase;

namespace detail
{
/** One connection between a signal and an observer. Both sides hold it; whichever goes
    first marks it disconnected and unlinks it from the other side. */
struct Connection
{
    SignalBase* signal = nullptr;
    class ObjectCore* observer = nullptr;
    bool connected = true;
};

/** The observer side of the signal facility, separated from Object so that the
    facility can be used by classes that cannot derive from Object. */
class ObjectCore
{
public:
    ObjectCore() = default;
    ObjectCore (const ObjectCore&) {}
    ObjectCore& operator= (const ObjectCore&) { return *this; }
    virtual ~ObjectCore();

    /** Drops every connection in which this object is the observer. */
    void disconnectAll();

private:
    friend class korvel::SignalBase;
    void addConnection (const std::shared_ptr<Connection>&);
    void removeConnection (const Connection*);

    std::vector<std::shared_ptr<Connection>> connections;
};
} // namespace detail

/** Base of nearly all of the program's own classes: names its class for log lines and
    diagnostics, and observes signals (connections end when either side is destroyed). */
class Object : public detail::ObjectCore
{
public:
    Object() = default;
    ~Object() override = default;

    virtual juce::String getClassName() const { return "Object"; }
};

} // namespace korvel
