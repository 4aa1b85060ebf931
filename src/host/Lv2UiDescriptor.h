#pragma once

#include <lv2/ui/ui.h>

#include <cstdint>

namespace korvel
{

/** The descriptor of the plug-in's LV2 UI as hosts get it: the framework's, with each of its
    calls made inside a HostThreadLock::HostCall, so that a host thread that builds or frees
    an instance while the UI is open can hold the host's UI calls back rather than wait for
    a host that pumps nothing. Built only into the LV2 plug-in, whose exported
    `lv2ui_descriptor` returns it. */
class Lv2UiDescriptor
{
public:
    /** The descriptor for `index`, or null past the last one. */
    static const LV2UI_Descriptor* get (std::uint32_t index);
};

} // namespace korvel
