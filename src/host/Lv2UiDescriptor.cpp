/*
 * Stands between the host and the framework's LV2 UI. The exported function hands out a descriptor
 * whose UI calls each open a HostCall and then pass on to the framework's own function. Interfaces
 * that the host asks for by URI are swapped for wrappers in extensionData(). UI handles pass
 * through unchanged, so the framework gets back the ones it made.
 */
#include "host/Lv2UiDescriptor.h"
#include "common/HostThreadLock.h"

#include <lv2/options/options.h>

#include <algorithm>
#include <cstring>
#include <iterator>

// The framework's descriptor function, renamed by the LV2 wrapper's prelude.
extern "C" const LV2UI_Descriptor* korvelFrameworkLv2uiDescriptor (std::uint32_t index);

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (std::uint32_t index)
{
    return korvel::Lv2UiDescriptor::get (index);
}

namespace korvel
{

namespace
{
using HostCall = HostThreadLock::HostCall;

const LV2UI_Descriptor& framework() { return *korvelFrameworkLv2uiDescriptor (0); }

// The cast is unchecked: Interface has to be the struct that the URI stands for.
template <typename Interface>
const Interface* frameworkInterface (const char* uri)
{
    return static_cast<const Interface*> (framework().extension_data (uri));
}

LV2UI_Handle instantiate (const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundlePath,
                          LV2UI_Write_Function writeFunction, LV2UI_Controller controller, LV2UI_Widget* widget,
                          const LV2_Feature* const* features)
{
    // Lives to the end of the function, so it covers the framework's work and the report that
    // follows.
    const HostCall call;
    auto* handle =
        framework().instantiate (descriptor, pluginUri, bundlePath, writeFunction, controller, widget, features);
    // A failed instantiation leaves no UI to clean up, so reporting it as opened would never be
    // matched by a uiClosed().
    if (handle != nullptr)
        HostCall::uiOpened();
    return handle;
}

void cleanup (LV2UI_Handle handle)
{
    const HostCall call;
    framework().cleanup (handle);
    // Comes after the framework's cleanup, so the UI still counts as open while it is being torn
    // down.
    HostCall::uiClosed();
}

void portEvent (LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    const HostCall call;
    framework().port_event (handle, port, size, format, buffer);
}

int idle (LV2UI_Handle handle)
{
    const HostCall call;
    // Needs no null check, because extensionData() hands out this wrapper only after the framework
    // has answered for the same URI. The resize and options wrappers rely on this too.
    return frameworkInterface<LV2UI_Idle_Interface> (LV2_UI__idleInterface)->idle (handle);
}

int resize (LV2UI_Feature_Handle handle, int width, int height)
{
    const HostCall call;
    return frameworkInterface<LV2UI_Resize> (LV2_UI__resize)->ui_resize (handle, width, height);
}

std::uint32_t getOptions (LV2_Handle handle, LV2_Options_Option* options)
{
    const HostCall call;
    return frameworkInterface<LV2_Options_Interface> (LV2_OPTIONS__interface)->get (handle, options);
}

std::uint32_t setOptions (LV2_Handle handle, const LV2_Options_Option* options)
{
    const HostCall call;
    return frameworkInterface<LV2_Options_Interface> (LV2_OPTIONS__interface)->set (handle, options);
}

/** The framework's interfaces with calls into them, wrapped; data-only ones as they are. */
const void* extensionData (const char* uri)
{
    // Static, since the host goes on using the returned pointers after this call.
    static LV2UI_Idle_Interface idleInterface{idle};
    // The handle member stays null; resize() works with the handle passed to it.
    static LV2UI_Resize resizeInterface{nullptr, resize};
    static LV2_Options_Interface optionsInterface{getOptions, setOptions};
    static const LV2_Feature wrapped[]{{LV2_UI__idleInterface, &idleInterface},
                                       {LV2_UI__resize, &resizeInterface},
                                       {LV2_OPTIONS__interface, &optionsInterface}};

    // Asking the framework first keeps an interface it lacks null, instead of offering a wrapper
    // that would call through a null pointer.
    const auto* own = framework().extension_data (uri);
    if (own == nullptr)
        return nullptr;
    // Compares the text, as the host's URI string need not be the same pointer.
    const auto found = std::find_if (std::begin (wrapped), std::end (wrapped),
                                     [uri] (const LV2_Feature& f) { return std::strcmp (f.URI, uri) == 0; });
    return found != std::end (wrapped) ? found->data : own;
}
} // namespace

const LV2UI_Descriptor* Lv2UiDescriptor::get (std::uint32_t index)
{
    // The framework decides which indices exist; the wrapped descriptor itself is built from index
    // 0.
    if (korvelFrameworkLv2uiDescriptor (index) == nullptr)
        return nullptr;
    static const LV2UI_Descriptor descriptor{framework().URI, instantiate, cleanup, portEvent, extensionData};
    return &descriptor;
}

} // namespace korvel
