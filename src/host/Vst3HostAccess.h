#pragma once

#include "host/HostAccess.h"

#include <memory>

namespace Steinberg
{
class FUnknown;
}

namespace korvel::Host
{

namespace Reaper
{
class IReaperHostApplication;
}

/** Host access through a VST3 host context that answers for the extension interface:
    functions by name, the own track (parent 1) and the project (parent 3). Holds a
    reference on the interface for its lifetime. */
class Vst3HostAccess : public HostAccess
{
public:
    /** Null when the context is null or does not offer the interface (every other host). */
    static std::unique_ptr<HostAccess> fromHostContext (Steinberg::FUnknown* hostContext);

    ~Vst3HostAccess() override;

    void* getFunction (const char* name) override;
    void* getOwnTrack() override;
    void* getProject() override;

private:
    explicit Vst3HostAccess (Reaper::IReaperHostApplication* host);

    Reaper::IReaperHostApplication* host;
};

} // namespace korvel::Host
