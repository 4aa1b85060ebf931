// Renders one dense 60-second drum groove through three LV2 instruments hosted in this process
// through lilv: our own bundle with the factory kit a fresh instance loads, and two drum
// plug-ins from Debian's packages (avldrums.lv2, Black Pearl kit; drumkv1-lv2, given short
// synthesised samples on the groove's notes). 48 kHz, 256-frame blocks, control ports at
// their defaults. Each plug-in is set up and played until every note of the groove sounds
// before anything is timed. Reports the realtime factor (seconds of audio per second of the
// rendering thread's CPU time, and per second of wall time) and, at the end, ours against the
// faster of the other two on the CPU-time figure.

#include <benchmark/benchmark.h>
#include "Lv2UridMap.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr uint32_t block = 256;
constexpr int64_t grooveFrames = 60 * 48000;
constexpr int64_t stepFrames = 5625; // a 16th note at 128 bpm
constexpr size_t atomCapacity = 16384;

// General MIDI drum notes: every plug-in here plays them.
enum Note : uint8_t
{
    kick = 36, rim = 37, snare = 38, lowTom = 41, closedHat = 42, midTom = 45, openHat = 46, highTom = 48, crash = 49
};
const std::vector<uint8_t> grooveNotes { kick, rim, snare, lowTom, closedHat, midTom, openHat, highTom, crash };

struct Event
{
    int64_t frame;
    uint8_t bytes[3];
};

/** 32 bars of 16ths at 128 bpm: hi-hats on every step, kick and snare with ghost notes,
    rim clicks, a tom fill every fourth bar and a crash on its downbeat; velocities vary
    with the beat and a fixed pseudo-random spread. Each note is let go half a step later. */
std::vector<Event> makeGroove()
{
    std::vector<Event> events;
    uint32_t seed = 12345;
    auto spread = [&seed] (int range)
    {
        seed = seed * 1664525u + 1013904223u;
        return (int) ((seed >> 16) % (uint32_t) range);
    };
    auto hit = [&events] (int64_t frame, uint8_t note, int velocity)
    {
        events.push_back ({ frame, { 0x99, note, (uint8_t) std::clamp (velocity, 1, 127) } });
        events.push_back ({ frame + stepFrames / 2, { 0x89, note, 0 } });
    };

    for (int64_t step = 0; step * stepFrames < grooveFrames; ++step)
    {
        const auto frame = step * stepFrames;
        const auto bar = step / 16;
        const auto pos = (int) (step % 16);
        const bool fill = bar % 4 == 3 && pos >= 12;

        if (pos == 14)
            hit (frame, openHat, 80 + spread (20));
        else
            hit (frame, closedHat, (pos % 4 == 0 ? 100 : pos % 2 == 0 ? 80 : 60) + spread (16));
        if (pos == 0 || pos == 8 || (bar % 2 == 1 && (pos == 6 || pos == 10)))
            hit (frame, kick, 105 + spread (22));
        if (! fill && (pos == 4 || pos == 12))
            hit (frame, snare, 100 + spread (27));
        if (! fill && (pos == 7 || pos == 15))
            hit (frame, snare, 35 + spread (15));
        if (bar % 2 == 0 && (pos == 3 || pos == 11))
            hit (frame, rim, 65 + spread (20));
        if (fill)
        {
            static const uint8_t toms[] { highTom, highTom, midTom, lowTom };
            hit (frame, toms[pos - 12], 90 + spread (25));
        }
        if (pos == 0 && bar % 4 == 0)
            hit (frame, crash, 105 + spread (20));
    }
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.frame < b.frame; });
    return events;
}

// ---------------------------------------------------------------------------------------------
// Host side features

UridMap& urids()
{
    static UridMap instance;
    return instance;
}

int logPrintf (LV2_Log_Handle, LV2_URID, const char* format, ...)
{
    va_list args;
    va_start (args, format);
    std::fprintf (stderr, "  [plug-in] ");
    const auto n = std::vfprintf (stderr, format, args);
    va_end (args);
    return n;
}
int logVprintf (LV2_Log_Handle, LV2_URID, const char* format, va_list args)
{
    std::fprintf (stderr, "  [plug-in] ");
    return std::vfprintf (stderr, format, args);
}

// ---------------------------------------------------------------------------------------------

/** One plug-in instance with its port buffers, run block by block. The worker runs in the
    rendering thread right after each block, so a request is answered before the next one. */
class Instance
{
public:
    Instance (LilvWorld* world, const LilvPlugin* plugin)
    {
        auto& u = urids();
        midiEvent = u.map (LV2_MIDI__MidiEvent);
        chunk = u.map (LV2_ATOM__Chunk);
        lv2_atom_forge_init (&forge, &u.mapFeature);

        const auto atomInt = u.map (LV2_ATOM__Int);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, u.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, u.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, u.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, u.map (LV2_PARAMETERS__sampleRate), sizeof (float), u.map (LV2_ATOM__Float), &sampleRate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        features = {
            { LV2_URID__map, &u.mapFeature },
            { LV2_URID__unmap, &u.unmapFeature },
            { LV2_OPTIONS__options, options.data() },
            { LV2_BUF_SIZE__boundedBlockLength, nullptr },
            { LV2_WORKER__schedule, &schedule },
            { LV2_LOG__log, &log },
        };
        for (auto& f : features)
            featurePointers.push_back (&f);
        featurePointers.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, rate, featurePointers.data());
        if (instance == nullptr)
            return;
        worker = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        auto* midiClass = lilv_new_uri (world, LV2_MIDI__MidiEvent);

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        std::vector<float> defaults (numPorts, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        controls.assign (numPorts, 0.0f);
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool input = lilv_port_is_a (plugin, port, inputClass);
            symbols[lilv_node_as_string (lilv_port_get_symbol (plugin, port))] = i;

            if (lilv_port_is_a (plugin, port, audioClass))
            {
                audio.emplace_back (block, 0.0f);
                lilv_instance_connect_port (instance, i, audio.back().data());
                if (! input)
                    audioOutputs.push_back (audio.size() - 1);
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                atoms.emplace_back (atomCapacity / sizeof (uint64_t), 0);
                auto* buffer = atoms.back().data();
                lilv_instance_connect_port (instance, i, buffer);
                if (input && eventInput == nullptr && lilv_port_supports_event (plugin, port, midiClass))
                    eventInput = buffer;
                else if (! input)
                    atomOutputs.push_back (buffer);
                else
                    otherAtomInputs.push_back (buffer);
            }
            else
            {
                // CV and anything else: a silent buffer.
                audio.emplace_back (block, 0.0f);
                lilv_instance_connect_port (instance, i, audio.back().data());
            }
        }
        for (auto* node : { audioClass, controlClass, atomClass, inputClass, midiClass })
            lilv_node_free (node);

        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool ok() const { return instance != nullptr && eventInput != nullptr && audioOutputs.size() >= 2; }

    void setControl (const char* symbol, float value) { controls[symbols.at (symbol)] = value; }

    /** Queues a patch:Set of a path-valued property for the next block. */
    void setPathProperty (const char* property, const std::string& path)
    {
        auto& u = urids();
        pendingPatch = { u.map (property), path };
    }

    /** Renders one block with the events in [first, last), whose frames are relative to `start`,
        and returns the block's peak over the first stereo output. */
    float run (const Event* first, const Event* last, int64_t start)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventInput), atomCapacity);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        if (! pendingPatch.second.empty())
        {
            auto& u = urids();
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, u.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, u.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, pendingPatch.first);
            lv2_atom_forge_key (&forge, u.map (LV2_PATCH__value));
            lv2_atom_forge_path (&forge, pendingPatch.second.c_str(), (uint32_t) pendingPatch.second.size());
            lv2_atom_forge_pop (&forge, &object);
            pendingPatch = {};
        }
        for (auto* e = first; e != last; ++e)
        {
            lv2_atom_forge_frame_time (&forge, e->frame - start);
            lv2_atom_forge_atom (&forge, 3, midiEvent);
            lv2_atom_forge_write (&forge, e->bytes, 3);
        }
        lv2_atom_forge_pop (&forge, &sequence);

        for (auto* input : otherAtomInputs)
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input), atomCapacity);
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            lv2_atom_forge_pop (&forge, &sequence);
        }
        for (auto* output : atomOutputs)
        {
            auto* atom = reinterpret_cast<LV2_Atom*> (output);
            atom->size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
            atom->type = chunk;
        }

        lilv_instance_run (instance, block);
        serviceWorker();

        float peak = 0.0f;
        for (size_t ch = 0; ch < 2; ++ch)
            for (auto s : audio[audioOutputs[ch]])
                peak = std::max (peak, std::abs (s));
        return peak;
    }

    float runSilence (int blocks)
    {
        float peak = 0.0f;
        for (int i = 0; i < blocks; ++i)
            peak = std::max (peak, run (nullptr, nullptr, 0));
        return peak;
    }

private:
    void serviceWorker()
    {
        if (worker == nullptr)
            return;
        for (int round = 0; round < 8; ++round)
        {
            std::deque<std::vector<uint8_t>> work;
            {
                const std::lock_guard<std::mutex> lock (workMutex);
                work.swap (requests);
            }
            if (work.empty() && responses.empty())
                break;
            for (auto& request : work)
                worker->work (lilv_instance_get_handle (instance), &Instance::respond, this, (uint32_t) request.size(), request.data());
            auto answers = std::move (responses);
            responses.clear();
            for (auto& answer : answers)
                worker->work_response (lilv_instance_get_handle (instance), (uint32_t) answer.size(), answer.data());
        }
        if (worker->end_run != nullptr)
            worker->end_run (lilv_instance_get_handle (instance));
    }

    static LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<Instance*> (h);
        const auto* bytes = static_cast<const uint8_t*> (data);
        const std::lock_guard<std::mutex> lock (self->workMutex);
        self->requests.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<Instance*> (h);
        const auto* bytes = static_cast<const uint8_t*> (data);
        self->responses.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    LV2_Worker_Schedule schedule { this, &Instance::scheduleWork };
    LV2_Log_Log log { this, &logPrintf, &logVprintf };
    int32_t minBlockLength = 1;
    int32_t maxBlockLength = (int32_t) block;
    float sampleRate = (float) rate;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featurePointers;

    std::map<std::string, uint32_t> symbols;
    std::vector<float> controls;
    std::deque<std::vector<float>> audio;
    std::vector<size_t> audioOutputs;
    std::deque<std::vector<uint64_t>> atoms;
    uint64_t* eventInput = nullptr;
    std::vector<uint64_t*> atomOutputs, otherAtomInputs;
    LV2_Atom_Forge forge {};
    LV2_URID midiEvent = 0, chunk = 0;
    std::pair<LV2_URID, std::string> pendingPatch;

    std::mutex workMutex;
    std::deque<std::vector<uint8_t>> requests;
    std::deque<std::vector<uint8_t>> responses;
};

// ---------------------------------------------------------------------------------------------
// Samples for the plug-in that comes without any

/** Writes a mono 16-bit WAV at 48 kHz. */
void writeWav (const std::string& path, const std::vector<float>& samples)
{
    std::ofstream out (path, std::ios::binary);
    auto u32 = [&out] (uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    auto u16 = [&out] (uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
    const auto dataBytes = (uint32_t) (samples.size() * 2);
    out.write ("RIFF", 4), u32 (36 + dataBytes), out.write ("WAVEfmt ", 8);
    u32 (16), u16 (1), u16 (1), u32 ((uint32_t) rate), u32 ((uint32_t) rate * 2), u16 (2), u16 (16);
    out.write ("data", 4), u32 (dataBytes);
    for (auto s : samples)
        u16 ((uint16_t) (int16_t) std::lround (std::clamp (s, -1.0f, 1.0f) * 32767.0f));
}

/** A short drum-like sound per note: pitched bodies with a falling pitch for kick and toms,
    noise for snare, hats and crash, decays from 60 ms to 1.5 s. */
std::vector<float> synthesise (uint8_t note)
{
    struct Recipe { double seconds, startHz, endHz, tone, decay; };
    Recipe r {};
    switch (note)
    {
        case kick:      r = { 0.6, 150.0, 48.0, 1.0, 0.18 }; break;
        case rim:       r = { 0.1, 1700.0, 1700.0, 0.6, 0.02 }; break;
        case snare:     r = { 0.4, 220.0, 180.0, 0.4, 0.10 }; break;
        case lowTom:    r = { 0.8, 110.0, 85.0, 0.9, 0.25 }; break;
        case midTom:    r = { 0.7, 150.0, 115.0, 0.9, 0.22 }; break;
        case highTom:   r = { 0.6, 200.0, 160.0, 0.9, 0.20 }; break;
        case closedHat: r = { 0.12, 0.0, 0.0, 0.0, 0.025 }; break;
        case openHat:   r = { 0.8, 0.0, 0.0, 0.0, 0.25 }; break;
        default:        r = { 1.8, 0.0, 0.0, 0.0, 0.6 }; break; // crash
    }
    std::vector<float> samples ((size_t) (r.seconds * rate));
    uint32_t seed = note;
    double phase = 0.0, previousNoise = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double t = (double) i / rate;
        const double hz = r.endHz + (r.startHz - r.endHz) * std::exp (-t / 0.03);
        phase += 2.0 * M_PI * hz / rate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double) (seed >> 8) / (double) (1u << 24) * 2.0 - 1.0;
        const double bright = noise - previousNoise; // differenced noise for hats and cymbals
        previousNoise = noise;
        const double body = r.tone * std::sin (phase) + (1.0 - r.tone) * (r.startHz > 0.0 ? noise : 0.5 * bright);
        samples[i] = (float) (0.8 * body * std::exp (-t / r.decay) * std::min (1.0, t * rate / 48.0));
    }
    return samples;
}

// ---------------------------------------------------------------------------------------------

struct Peer
{
    const char* label;
    std::string uri;
    std::string bundle; // empty: found in the system's LV2 path
    bool needsSamples;
};

struct Result
{
    double rtCpu = 0.0, rtWall = 0.0;
};
std::map<std::string, Result> results;

LilvWorld* world()
{
    static LilvWorld* w = []
    {
        auto* created = lilv_world_new();
        lilv_world_load_all (created);
        return created;
    }();
    return w;
}

double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

/** Plays each note alone until it sounds, waiting for background loading in between;
    returns the notes that never sounded. Lets everything ring out afterwards. */
std::vector<uint8_t> settle (Instance& plugin, double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    std::vector<uint8_t> silent;
    for (auto note : grooveNotes)
    {
        for (;;)
        {
            const Event on { 0, { 0x99, note, 100 } }, off { 0, { 0x89, note, 0 } };
            float peak = plugin.run (&on, &on + 1, 0);
            peak = std::max (peak, plugin.runSilence (8));
            plugin.run (&off, &off + 1, 0);
            if (peak > 1.0e-4f)
                break;
            if (std::chrono::steady_clock::now() > deadline)
            {
                silent.push_back (note);
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    }
    plugin.runSilence ((int) (4.0 * rate / block));
    // Analysis or other background work that follows a load stays out of the timed runs.
    std::this_thread::sleep_for (std::chrono::seconds (3));
    return silent;
}

std::string notesText (const std::vector<uint8_t>& notes)
{
    std::string text;
    for (auto n : notes)
        text += (text.empty() ? "" : " ") + std::to_string (n);
    return text;
}

void renderGroove (benchmark::State& state, const Peer& peer)
{
    auto* w = world();
    if (! peer.bundle.empty())
    {
        auto* bundle = lilv_new_file_uri (w, nullptr, peer.bundle.c_str());
        lilv_world_load_bundle (w, bundle);
        lilv_node_free (bundle);
    }
    auto* uri = lilv_new_uri (w, peer.uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (w), uri);
    lilv_node_free (uri);
    if (plugin == nullptr)
    {
        state.SkipWithError ((peer.uri + " is not installed (scripts/install-deps --bench)").c_str());
        return;
    }

    Instance instance (w, plugin);
    if (! instance.ok())
    {
        state.SkipWithError ("could not instantiate it, or it has no MIDI input or stereo output");
        return;
    }

    if (peer.needsSamples)
    {
        // The plug-in edits one key at a time: select the key, then set its sample file.
        const auto folder = std::filesystem::temp_directory_path() / "korvel-peer-benchmark";
        std::filesystem::create_directories (folder);
        for (auto note : grooveNotes)
        {
            const auto path = (folder / ("note" + std::to_string (note) + ".wav")).string();
            writeWav (path, synthesise (note));
            instance.setControl ("GEN1_SAMPLE", (float) note);
            instance.runSilence (2);
            instance.setPathProperty ("http://drumkv1.sourceforge.net/lv2#P101_SAMPLE_FILE", path);
            instance.runSilence (2);
        }
    }

    if (const auto silent = settle (instance, 30.0); ! silent.empty())
        std::fprintf (stderr, "%s: notes that never sounded: %s\n", peer.label, notesText (silent).c_str());

    const auto groove = makeGroove();
    Result best;
    float peak = 0.0f;
    for (auto _ : state)
    {
        const auto* next = groove.data();
        const auto* end = next + groove.size();
        const auto cpuStart = threadSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        for (int64_t start = 0; start < grooveFrames; start += block)
        {
            const auto* first = next;
            while (next != end && next->frame < start + block)
                ++next;
            peak = std::max (peak, instance.run (first, next, start));
        }
        const auto cpu = threadSeconds() - cpuStart;
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        const auto seconds = (double) grooveFrames / rate;
        best.rtCpu = std::max (best.rtCpu, seconds / cpu);
        best.rtWall = std::max (best.rtWall, seconds / wall);

        state.PauseTiming();
        instance.runSilence ((int) (4.0 * rate / block));
        state.ResumeTiming();
    }
    state.counters["rt_cpu"] = best.rtCpu;
    state.counters["rt_wall"] = best.rtWall;
    state.counters["peak_dBFS"] = peak > 0.0f ? 20.0 * std::log10 (peak) : -999.0;
    state.counters["notes"] = (double) groove.size() / 2;
    results[peer.label] = best;
}

std::string ourBundle()
{
    if (const char* overridden = std::getenv ("KORVEL_LV2_BUNDLE"))
        return overridden;
    return KORVEL_LV2_BUNDLE_DIR;
}

const Peer korvel { "korvel", KORVEL_LV2_URI, ourBundle(), false };
const Peer avldrums { "avldrums", "http://gareus.org/oss/lv2/avldrums#BlackPearl", {}, false };
const Peer drumkv1 { "drumkv1", "http://drumkv1.sourceforge.net/lv2", {}, true };

BENCHMARK_CAPTURE (renderGroove, korvel, korvel)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (renderGroove, avldrums, avldrums)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (renderGroove, drumkv1, drumkv1)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    // drumkv1 starts a GUI toolkit even when no editor is shown; without a display it needs
    // the off-screen platform.
    setenv ("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Ours against the faster of the other two, on the rendering thread's CPU time.
    const auto ours = results.find ("korvel");
    const Result* faster = nullptr;
    const char* fasterName = nullptr;
    for (const char* name : { "avldrums", "drumkv1" })
        if (auto it = results.find (name); it != results.end() && (faster == nullptr || it->second.rtCpu > faster->rtCpu))
            faster = &it->second, fasterName = name;
    if (ours != results.end() && faster != nullptr)
        std::printf ("\nrealtime factor (CPU time): korvel %.0fx, %s %.0fx; korvel / %s = %.2f (target >= 2)\n",
                     ours->second.rtCpu, fasterName, faster->rtCpu, fasterName, ours->second.rtCpu / faster->rtCpu);
    return 0;
}
