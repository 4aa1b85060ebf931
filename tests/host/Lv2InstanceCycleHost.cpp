// A bare LV2 host on lilv that does what hosts do on their own thread: it instantiates the
// plug-in, activates it, runs blocks for a while, deactivates and frees it, and does so
// again and again with lifetimes from a fixed pseudo-random sequence, so that the frees
// fall before, during and after the work the instance hands its message thread (the
// factory kit's load, the start-up update check). Every instance in one process, as a host
// keeps the bundle loaded. Prints "ok: ..." per instance and "FAIL: ..." with status 1 when
// an instance could not be made; a crash ends the process by its signal.
//
// With --ui-on-main, a first instance's UI is open on the main thread (in an X window of
// the host's, on the display DISPLAY names) and the instances are made and freed on a
// worker thread while the main thread waits for it, pumping nothing meanwhile; between
// rounds the main thread calls the UI's idle as a host's UI loop does. Each make and free
// prints how long it took.
//   korvel_lv2_instance_cycle URI ROUNDS MAX_LIFETIME_MS [--ui-on-main]   (LV2_PATH)

#include "Lv2UridMap.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr float sampleRate = 48000.0f;
constexpr int32_t blockSize = 256;
constexpr size_t atomBufferBytes = 64 * 1024;

/** The port buffers of one instance: atom inputs are empty sequences, atom outputs have
    room for the plug-in's events, every other port a block of floats. */
class Ports
{
public:
    Ports (LilvWorld* world, const LilvPlugin* plugin, UridMap& urids)
        : sequence (urids.map (LV2_ATOM__Sequence))
        , chunk (urids.map (LV2_ATOM__Chunk))
    {
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        buffers.assign (numPorts, std::vector<uint64_t> (atomBufferBytes / sizeof (uint64_t), 0));
        kinds.assign (numPorts, Kind::other);
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            if (lilv_port_is_a (plugin, port, atomClass))
                kinds[i] = lilv_port_is_a (plugin, port, inputClass) ? Kind::atomIn : Kind::atomOut;
        }
        lilv_node_free (atomClass);
        lilv_node_free (inputClass);
    }

    void connect (LilvInstance* instance)
    {
        for (uint32_t i = 0; i < buffers.size(); ++i)
            lilv_instance_connect_port (instance, i, buffers[i].data());
    }

    /** Before each block, as a host does: empty inputs, outputs with their full room. */
    void reset()
    {
        for (uint32_t i = 0; i < buffers.size(); ++i)
        {
            auto* atom = reinterpret_cast<LV2_Atom_Sequence*> (buffers[i].data());
            if (kinds[i] == Kind::atomIn)
            {
                atom->atom.size = sizeof (LV2_Atom_Sequence_Body);
                atom->atom.type = sequence;
            }
            else if (kinds[i] == Kind::atomOut)
            {
                atom->atom.size = (uint32_t)(atomBufferBytes - sizeof (LV2_Atom));
                atom->atom.type = chunk;
            }
        }
    }

private:
    enum class Kind
    {
        atomIn,
        atomOut,
        other
    };
    LV2_URID sequence, chunk;
    std::vector<std::vector<uint64_t>> buffers;
    std::vector<Kind> kinds;
};
/** The plug-in's UI, open in a window of ours on the main thread. */
class OpenUi
{
public:
    OpenUi (const LilvPlugin* plugin, LilvInstance* instance, const LV2_Feature* const* hostFeatures)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
        {
            problem = "no X display (DISPLAY)";
            return;
        }
        auto* uis = lilv_plugin_get_uis (plugin);
        const LilvUI* ui = nullptr;
        LILV_FOREACH (uis, i, uis) { ui = lilv_uis_get (uis, i); }
        if (ui == nullptr)
        {
            problem = "the plug-in has no UI";
            return;
        }
        char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
        library = dlopen (binary, RTLD_NOW);
        const auto descriptorOf = library != nullptr
                                      ? reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"))
                                      : nullptr;
        for (uint32_t i = 0; descriptorOf != nullptr && (descriptor = descriptorOf (i)) != nullptr; ++i)
            if (std::string (descriptor->URI) == lilv_node_as_uri (lilv_ui_get_uri (ui)))
                break;
        if (descriptor == nullptr)
            problem = "no UI descriptor in the plug-in's binary";

        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 920, 350, 0, 0, 0);
        XMapWindow (display, parent);
        XFlush (display);

        std::vector<const LV2_Feature*> features;
        for (auto* f = hostFeatures; *f != nullptr; ++f)
            features.push_back (*f);
        instanceAccess = {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance)};
        parentFeature = {LV2_UI__parent, reinterpret_cast<void*> (parent)};
        idleFeature = {LV2_UI__idleInterface, nullptr};
        features.insert (features.end(), {&instanceAccess, &parentFeature, &idleFeature, nullptr});

        LV2UI_Widget widget = nullptr;
        if (descriptor != nullptr)
            handle = descriptor->instantiate (
                descriptor, lilv_node_as_uri (lilv_plugin_get_uri (plugin)), bundle,
                [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget, features.data());
        if (descriptor != nullptr && handle == nullptr)
            problem = "the UI could not be made";
        if (handle != nullptr)
            idleInterface =
                static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        lilv_free (binary);
        lilv_free (bundle);
    }

    ~OpenUi()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
        // The bundle stays loaded: the plug-in's own threads may still be ending.
    }

    /** Calls the UI's idle for about `ms` milliseconds, as a host's UI loop does. */
    void pump (int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < end)
        {
            if (idleInterface != nullptr)
                idleInterface->idle (handle);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    std::string problem;

private:
    Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2_Feature instanceAccess{}, parentFeature{}, idleFeature{};
};

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main (int argc, char** argv)
{
    const bool uiOnMain = argc == 5 && std::string (argv[4]) == "--ui-on-main";
    if (argc != 4 && !uiOnMain)
    {
        std::fprintf (stderr, "usage: %s URI ROUNDS MAX_LIFETIME_MS [--ui-on-main]\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi (argv[2]);
    const int maxLifetimeMs = std::max (1, std::atoi (argv[3]));

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uri = lilv_new_uri (world, argv[1]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    if (plugin == nullptr)
    {
        std::printf ("FAIL: no plug-in %s on LV2_PATH\n", argv[1]);
        return 1;
    }

    UridMap urids;
    int32_t minBlock = 1, maxBlock = blockSize;
    float rate = sampleRate;
    const auto atomInt = urids.map (LV2_ATOM__Int);
    LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock},
        {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float),
         &rate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    const LV2_Feature map{LV2_URID__map, &urids.mapFeature}, unmap{LV2_URID__unmap, &urids.unmapFeature},
        optionsFeature{LV2_OPTIONS__options, options}, bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[] = {&map, &unmap, &optionsFeature, &bounded, nullptr};

    // Made, run for the lifetime and freed; false when it could not be made.
    std::mt19937 lifetimes (20270104);
    const auto cycle = [&] (int round)
    {
        const auto made = std::chrono::steady_clock::now();
        LilvInstance* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
        if (instance == nullptr)
        {
            std::printf ("FAIL: instance %d could not be made\n", round + 1);
            return false;
        }
        const auto makeMs = millisecondsSince (made);
        Ports ports (world, plugin, urids);
        ports.connect (instance);
        lilv_instance_activate (instance);

        // Blocks at about the pace of real time, from this same thread.
        const auto lifetime = (int)(lifetimes() % (unsigned)maxLifetimeMs);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (lifetime);
        const auto blockTime = std::chrono::microseconds ((int)(1.0e6f * blockSize / sampleRate));
        while (std::chrono::steady_clock::now() < end)
        {
            ports.reset();
            lilv_instance_run (instance, blockSize);
            std::this_thread::sleep_for (blockTime);
        }
        lilv_instance_deactivate (instance);
        const auto freed = std::chrono::steady_clock::now();
        lilv_instance_free (instance);
        std::printf ("ok: instance %d made in %.0f ms, run for %d ms and freed in %.0f ms\n", round + 1, makeMs,
                     lifetime, millisecondsSince (freed));
        std::fflush (stdout);
        return true;
    };

    if (!uiOnMain)
    {
        for (int round = 0; round < rounds; ++round)
            if (!cycle (round))
                return 1;
    }
    else
    {
        LilvInstance* first = lilv_plugin_instantiate (plugin, sampleRate, features);
        if (first == nullptr)
        {
            std::printf ("FAIL: the instance with the UI could not be made\n");
            return 1;
        }
        Ports firstPorts (world, plugin, urids);
        firstPorts.connect (first);
        lilv_instance_activate (first);
        {
            OpenUi ui (plugin, first, features);
            if (!ui.problem.empty())
            {
                std::printf ("FAIL: %s\n", ui.problem.c_str());
                return 1;
            }
            ui.pump (500);
            std::printf ("ok: the UI is open on the main thread\n");
            for (int round = 0; round < rounds; ++round)
            {
                // The main thread waits for the worker and pumps nothing meanwhile.
                std::atomic<bool> made{true};
                std::thread worker ([&] { made = cycle (round); });
                worker.join();
                if (!made)
                    return 1;
                ui.pump (50);
            }
        }
        lilv_instance_deactivate (first);
        lilv_instance_free (first);
        std::printf ("ok: the UI closed and its instance freed\n");
    }

    lilv_node_free (uri);
    lilv_world_free (world);
    return 0;
}
