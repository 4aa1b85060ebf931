/*
 * Ends an observer's connections from its own side, marking each shared record and having the
 * signal drop it.
 */
#include "common/Object.h"
#include "common/Signal.h"

namespace korvel::detail
{

ObjectCore::~ObjectCore()
{
    disconnectAll();
}

void ObjectCore::disconnectAll()
{
    // Dropping a slot may destroy objects that call back into removeConnection(), so the loop
    // walks a private list.
    auto mine = std::move (connections);
    connections.clear();

    for (auto& c : mine)
    {
        if (c->connected && c->signal != nullptr)
        {
            // Cleared before forget(), whose pruning finds slots by this flag.
            c->connected = false;
            c->signal->forget (c.get());
        }
        c->connected = false;
    }
}

void ObjectCore::addConnection (const std::shared_ptr<Connection>& c)
{
    connections.push_back (c);
}

void ObjectCore::removeConnection (const Connection* c)
{
    connections.erase (std::remove_if (connections.begin(), connections.end(),
                                       [c] (const std::shared_ptr<Connection>& e) { return e.get() == c; }),
                       connections.end());
}

} // namespace korvel::detail
