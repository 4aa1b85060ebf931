#pragma once

#include <pluginterfaces/base/funknown.h>

namespace korvel::Host::Reaper
{

/** The extension interface a VST3 host context of that host answers `queryInterface`
    for. Declared here from its documented layout: three methods after FUnknown's, in
    this order. */
class IReaperHostApplication : public Steinberg::FUnknown
{
public:
    virtual void* PLUGIN_API getReaperApi (Steinberg::CStringA functionName) = 0;
    /** 1 the track holding the plug-in, 2 take, 3 project, 4 fx dsp, 5 track channel. */
    virtual void* PLUGIN_API getReaperParent (Steinberg::uint32 what) = 0;
    virtual void* PLUGIN_API reaperExtended (Steinberg::uint32 call, void* parm1, void* parm2, void* parm3) = 0;
};

/** The interface id as the sixteen bytes `queryInterface` compares. */
inline const Steinberg::TUID& reaperHostApplicationIid()
{
    static const Steinberg::TUID id = INLINE_UID (0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C);
    return id;
}

constexpr Steinberg::uint32 parentTrack = 1;
constexpr Steinberg::uint32 parentProject = 3;

} // namespace korvel::Host::Reaper
