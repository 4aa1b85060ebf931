// A bare LV2 host on lilv that does what hosts do on their own thread: it instantiates the
// plug-in, activates it, runs blocks for a while, deactivates and frees it, and does so
// again and again with lifetimes from a fixed pseudo-random sequence, so that the frees
// fall before, during and after the work the instance hands its message thread (the
// factory kit's load, the start-up update check). Every instance in one process, as a host
// keeps the bundle loaded. Prints "ok: ..." per instance and "FAIL: ..." with status 1 when
// an instance could not be made; a crash ends the process by its signal.
//   korvel_lv2_instance_cycle URI ROUNDS MAX_LIFETIME_MS   (the bundle found on LV2_PATH)

#include "Lv2UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>

#include <algorithm>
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
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s URI ROUNDS MAX_LIFETIME_MS\n", argv[0]);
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

    std::mt19937 lifetimes (20270104);
    for (int round = 0; round < rounds; ++round)
    {
        LilvInstance* instance = lilv_plugin_instantiate (plugin, sampleRate, features);
        if (instance == nullptr)
        {
            std::printf ("FAIL: instance %d could not be made\n", round + 1);
            return 1;
        }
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
        lilv_instance_free (instance);
        std::printf ("ok: instance %d made, run for %d ms and freed\n", round + 1, lifetime);
        std::fflush (stdout);
    }

    lilv_node_free (uri);
    lilv_world_free (world);
    return 0;
}
