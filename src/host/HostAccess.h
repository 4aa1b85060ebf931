#pragma once

namespace korvel::Host
{

/** What the program asks of a host that lets a plug-in call the host's own functions:
    a function by name, the track that holds the plug-in and the project around it. The
    handles are the host's; null means the host has no such thing to give. */
class HostAccess
{
public:
    virtual ~HostAccess() = default;

    virtual void* getFunction (const char* name) = 0;
    virtual void* getOwnTrack() = 0;
    virtual void* getProject() = 0;
};

} // namespace korvel::Host
