/*
 * Reaches the host's functions through an extension interface of the VST3 host context.
 * fromHostContext is the way in, and the object it returns holds one reference to that interface
 * until it is destroyed.
 */
#include "host/Vst3HostAccess.h"
#include "host/ReaperHostApplication.h"

namespace korvel::Host
{

// Returns null when there is no context or the host does not know the interface.
std::unique_ptr<HostAccess> Vst3HostAccess::fromHostContext (Steinberg::FUnknown* hostContext)
{
    if (hostContext == nullptr)
        return {};

    void* found = nullptr;
    if (hostContext->queryInterface (Reaper::reaperHostApplicationIid(), &found) != Steinberg::kResultOk
        || found == nullptr)
        return {};

    // queryInterface handed over one reference, which the access object now owns.
    return std::unique_ptr<HostAccess> (new Vst3HostAccess (static_cast<Reaper::IReaperHostApplication*> (found)));
}

Vst3HostAccess::Vst3HostAccess (Reaper::IReaperHostApplication* h) : host (h) {}

Vst3HostAccess::~Vst3HostAccess()
{
    // Gives back the reference that queryInterface added; host is not null because fromHostContext
    // checked it.
    host->release();
}

void* Vst3HostAccess::getFunction (const char* name)
{
    return host->getReaperApi (name);
}

void* Vst3HostAccess::getOwnTrack()
{
    return host->getReaperParent (Reaper::parentTrack);
}

void* Vst3HostAccess::getProject()
{
    return host->getReaperParent (Reaper::parentProject);
}

} // namespace korvel::Host
