// Renders one dense 60-second drum groove through LV2 instruments hosted in this process
// through lilv, 48 kHz, 256-frame blocks, control ports at their defaults:
// - the same sixteen synthesised drum samples on notes 36-51, once at their own rates (ten
//   at 44.1 kHz, three at 48 kHz, three at 96 kHz) and once all at 48 kHz, in our bundle (a
//   state document naming them), in DrumGizmo (a drumkit and a midimap written here; a kit
//   has one rate, so it plays the 48 kHz set in both rows), in the LSP multi-sampler x24
//   (its sample and note state properties) and in drumkv1 (one sample file per key);
// - avldrums with its own Black Pearl kit, for reference.
// Every plug-in is set up and played until every note sounds before anything is timed.
// The timed passes run interleaved (each pass plays every plug-in once, in turn) on the
// main thread pinned to one core; the plug-ins' own threads (every thread that appeared
// while a plug-in was set up) are timed with their CPU clocks over its passes.
//
// Reports per plug-in and material: run() CPU time per pass (median of the passes), the
// helper threads' CPU per pass, the realtime factor (seconds of audio per second of run()
// CPU), the per-block p99/median and worst/median, and the silent block (median run()
// time with no note sounding). At the end: ours including helper threads against
// DrumGizmo's on both materials, sixteen instances of ours and of DrumGizmo rendering
// side by side against one, and the threads and resident memory each plug-in's first
// instance added (ours also per further instance, beside the size of its decoded samples).
// Environment: KORVEL_PEER_PASSES (default 5), KORVEL_PEER_CPU (the core to pin to; default
// the one the program starts on), KORVEL_PEER_ONLY (the labels of the plug-ins to measure),
// KORVEL_PEER_IDLE_BLOCKS (default 8000), KORVEL_LV2_BUNDLE (our bundle folder).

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
#include <dirent.h>
#include <lv2/state/state.h>
#include <numeric>
#include <sched.h>
#include <set>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
// Passed to lilv as a double; the options handed to a plug-in repeat it as a float.
constexpr double rate = 48000.0;
constexpr uint32_t block = 256;
// 2,880,000 frames, which is exactly 11,250 blocks of 256, so the last block of the groove is a
// full one. Keep it a multiple of block, because Instance::run renders whole blocks.
constexpr int64_t grooveFrames = 60 * 48000;
// 60 s / 128 / 4 = 0.1171875 s, times 48000 = 5625 frames with no remainder. The groove therefore
// holds 512 steps.
constexpr int64_t stepFrames = 5625; // a 16th note at 128 bpm
// In bytes, for one atom port buffer. The forge is given this figure as its limit, so it must
// match the size the buffers are allocated with.
constexpr size_t atomCapacity = 16384;

// General MIDI drum notes 36-51: every plug-in here plays them.
enum Note : uint8_t
{
    kick = 36, rim = 37, snare = 38, clap = 39, snare2 = 40, lowTom = 41, closedHat = 42, floorTom = 43,
    pedalHat = 44, midTom = 45, openHat = 46, lowMidTom = 47, highTom = 48, crash = 49, highTom2 = 50, ride = 51
};
constexpr int numPads = 16;
std::vector<uint8_t> padNotes()
{
    std::vector<uint8_t> notes;
    for (int n = kick; n <= ride; ++n)
        notes.push_back ((uint8_t) n);
    return notes;
}
const std::vector<uint8_t> grooveNotes = padNotes();

struct Event
{
    // Counted from the start of the groove; Instance::run turns it into an offset within the
    // block.
    int64_t frame;
    uint8_t bytes[3];
};

/** 32 bars of 16ths at 128 bpm: hi-hats on every step, kick and snare with ghost notes,
    rim clicks, a tom fill every fourth bar and a crash on its downbeat, a ride bar with the
    pedal hat, claps and a second snare; all sixteen notes. Velocities vary with the beat and
    a fixed pseudo-random spread. Each note is let go half a step later. */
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
            static const uint8_t toms[2][4] { { highTom2, highTom, lowMidTom, midTom }, { highTom, midTom, lowTom, floorTom } };
            hit (frame, toms[(bar / 4) % 2][pos - 12], 90 + spread (25));
        }
        if (pos == 0 && bar % 4 == 0)
            hit (frame, crash, 105 + spread (20));
        if (bar % 4 == 1 && pos % 2 == 0)
            hit (frame, ride, 70 + spread (25));
        if (bar % 4 == 1 && pos % 4 == 2)
            hit (frame, pedalHat, 60 + spread (20));
        if (bar % 2 == 1 && pos == 12)
            hit (frame, clap, 95 + spread (20));
        if (bar % 4 == 2 && pos == 9)
            hit (frame, snare2, 45 + spread (20));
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

// Goes to stderr to keep plug-in messages out of the results on stdout. The returned count leaves
// out the prefix.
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
    // Builds the feature list, instantiates, gives each port a buffer and activates, in that
    // order. If instantiation fails it returns early with a null instance, so callers must check
    // ok() before using anything else.
    Instance (LilvWorld* world, const LilvPlugin* plugin)
    {
        auto& u = urids();
        midiEvent = u.map (LV2_MIDI__MidiEvent);
        chunk = u.map (LV2_ATOM__Chunk);
        lv2_atom_forge_init (&forge, &u.mapFeature);

        const auto atomInt = u.map (LV2_ATOM__Int);
        // These entries point at members of this object, which a plug-in may read later, so the
        // object must not move. The zeroed last entry marks the end of the array.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, u.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, u.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, u.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, u.map (LV2_PARAMETERS__sampleRate), sizeof (float), u.map (LV2_ATOM__Float), &sampleRate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        // Filled after options because it stores options.data(). From here on neither vector may
        // change size, or the pointers held by the plug-in would dangle.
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
        // LV2 expects the feature array to end with a null pointer.
        featurePointers.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, rate, featurePointers.data());
        if (instance == nullptr)
            return;
        // Null for a plug-in without a worker interface; serviceWorker() then does nothing.
        worker = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

        auto* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
        auto* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
        auto* midiClass = lilv_new_uri (world, LV2_MIDI__MidiEvent);

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        std::vector<float> defaults (numPorts, 0.0f);
        // lilv writes NaN for a port that declares no default, hence the isnan test below, which
        // turns it into 0.
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        // Sized once before any port is connected, because the plug-in keeps the addresses of
        // these elements.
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
                // Stores the position in audio, not the port index. With an atom input at port 0
                // and stereo outputs at ports 1 and 2, this records 0 and 1.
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
                // The first atom input that accepts MIDI receives the groove and the patch
                // messages. Further atom inputs are kept apart and fed empty sequences.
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

        // Comes after the ports are connected, so the plug-in has valid buffers before its first
        // run.
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            // LV2 requires an activated instance to be deactivated before it is freed.
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // Guards what run() takes for granted: it writes events through eventInput and reads the first
    // two entries of audioOutputs.
    bool ok() const { return instance != nullptr && eventInput != nullptr && audioOutputs.size() >= 2; }

    // Writes straight into the float the port is connected to, so the plug-in sees it at its next
    // run. An unknown symbol makes at() throw std::out_of_range.
    void setControl (const char* symbol, float value) { controls[symbols.at (symbol)] = value; }

    /** Queues a patch:Set of a path-valued property for the next block. */
    void setPathProperty (const char* property, const std::string& path)
    {
        auto& u = urids();
        // There is a single slot: a second call before the next run() replaces the first. An empty
        // path counts as nothing queued and is not sent.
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

        const auto before = std::chrono::steady_clock::now();
        lilv_instance_run (instance, block);
        serviceWorker();
        if (blockTimes != nullptr)
            blockTimes->push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - before).count());

        float peak = 0.0f;
        for (size_t ch = 0; ch < 2; ++ch)
            for (auto s : audio[audioOutputs[ch]])
                peak = std::max (peak, std::abs (s));
        return peak;
    }

    /** Where run() puts each block's time in microseconds (null: nowhere). */
    std::vector<double>* blockTimes = nullptr;

    /** A state property: its type's URI and its bytes. */
    struct Property
    {
        std::string type;
        std::string value;
    };

    /** Restores a state made of the given properties through the plug-in's state interface. */
    bool restore (const std::map<std::string, Property>& properties)
    {
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr)
            return false;
        auto& u = urids();
        stateProperties.clear();
        for (const auto& [key, property] : properties)
            stateProperties[u.map (key.c_str())] = { u.map (property.type.c_str()), property.value };

        static LV2_State_Map_Path mapPath { nullptr, [] (LV2_State_Map_Path_Handle, const char* path) { return strdup (path); },
                                            [] (LV2_State_Map_Path_Handle, const char* path) { return strdup (path); } };
        static LV2_State_Free_Path freePath { nullptr, [] (LV2_State_Free_Path_Handle, char* path) { std::free (path); } };
        const LV2_Feature mapPathFeature { LV2_STATE__mapPath, &mapPath }, freePathFeature { LV2_STATE__freePath, &freePath };
        std::vector<const LV2_Feature*> stateFeatures { &mapPathFeature, &freePathFeature };
        for (auto* f : featurePointers)
            stateFeatures.push_back (f); // ends with the list's null
        const auto status = state->restore (lilv_instance_get_handle (instance), &Instance::retrieve, this, LV2_STATE_IS_POD,
                                            stateFeatures.data());
        return status == LV2_STATE_SUCCESS;
    }

    // The first of these blocks still delivers a queued path property, which is how renderGroove()
    // gets sample files loaded. Returns the highest peak of the blocks, or 0 if there are none.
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
        // A response may schedule more work, so the exchange is repeated until both queues are
        // empty. The limit of 8 rounds stops a plug-in that keeps asking from holding up the
        // block; what is left waits for the next one.
        for (int round = 0; round < 8; ++round)
        {
            std::deque<std::vector<uint8_t>> work;
            {
                const std::lock_guard<std::mutex> lock (workMutex);
                // Takes the whole queue and releases the lock before calling the plug-in. If
                // work() scheduled something while the lock was held, scheduleWork() would
                // deadlock on it.
                work.swap (requests);
            }
            if (work.empty() && responses.empty())
                break;
            for (auto& request : work)
                worker->work (lilv_instance_get_handle (instance), &Instance::respond, this, (uint32_t) request.size(), request.data());
            // Moved out first so that the loop does not walk a queue that could change under it.
            // The clear() is needed because a moved-from container is left in an unspecified
            // state.
            auto answers = std::move (responses);
            responses.clear();
            for (auto& answer : answers)
                worker->work_response (lilv_instance_get_handle (instance), (uint32_t) answer.size(), answer.data());
        }
        // Optional in the worker interface. Where present, it is called once per block, after the
        // responses, even if there were none.
        if (worker->end_run != nullptr)
            worker->end_run (lilv_instance_get_handle (instance));
    }

    static LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<Instance*> (h);
        const auto* bytes = static_cast<const uint8_t*> (data);
        const std::lock_guard<std::mutex> lock (self->workMutex);
        // Copied because the plug-in's data need not outlive this call, while the request is
        // handled after run() has returned.
        self->requests.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    // Passed to work(), which serviceWorker() calls on the rendering thread, so responses needs no
    // lock. The bytes are copied because they are delivered only after work() has returned.
    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<Instance*> (h);
        const auto* bytes = static_cast<const uint8_t*> (data);
        self->responses.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    static const void* retrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto* self = static_cast<Instance*> (h);
        const auto found = self->stateProperties.find (key);
        if (found == self->stateProperties.end())
            return nullptr;
        *size = found->second.second.size();
        *type = found->second.first;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return found->second.second.data();
    }

    std::map<LV2_URID, std::pair<LV2_URID, std::string>> stateProperties;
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
    // Indexed by port number, with unused slots for ports of other kinds; audio and atoms below
    // are filled in the order their ports turn up.
    std::vector<float> controls;
    std::deque<std::vector<float>> audio;
    std::vector<size_t> audioOutputs;
    // Stored as 64-bit words because atoms must be aligned to 8 bytes.
    std::deque<std::vector<uint64_t>> atoms;
    // Points into atoms and owns nothing; the same goes for the two lists below.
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
// The sixteen samples

/** Writes a mono 16-bit WAV. */
void writeWav (const std::string& path, const std::vector<float>& samples, double sampleRate)
{
    std::ofstream out (path, std::ios::binary);
    auto u32 = [&out] (uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    auto u16 = [&out] (uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
    const auto dataBytes = (uint32_t) (samples.size() * 2);
    out.write ("RIFF", 4), u32 (36 + dataBytes), out.write ("WAVEfmt ", 8);
    u32 (16), u16 (1), u16 (1), u32 ((uint32_t) sampleRate), u32 ((uint32_t) sampleRate * 2), u16 (2), u16 (16);
    out.write ("data", 4), u32 (dataBytes);
    for (auto s : samples)
        u16 ((uint16_t) (int16_t) std::lround (std::clamp (s, -1.0f, 1.0f) * 32767.0f));
}

/** A drum-like sound per note at the given rate: pitched bodies with a falling pitch for
    kick and toms, noise for snares, clap, hats and cymbals, decays from 25 ms to 1.8 s. */
std::vector<float> synthesise (uint8_t note, double sampleRate)
{
    struct Recipe
    {
        double seconds, startHz, endHz, tone, decay;
    };
    Recipe r {};
    switch (note)
    {
        case kick: r = { 0.6, 150.0, 48.0, 1.0, 0.18 }; break;
        case rim: r = { 0.1, 1700.0, 1700.0, 0.6, 0.02 }; break;
        case snare: r = { 0.4, 220.0, 180.0, 0.4, 0.10 }; break;
        case clap: r = { 0.3, 0.0, 0.0, 0.0, 0.07 }; break;
        case snare2: r = { 0.35, 260.0, 200.0, 0.3, 0.08 }; break;
        case lowTom: r = { 0.8, 110.0, 85.0, 0.9, 0.25 }; break;
        case floorTom: r = { 0.9, 90.0, 70.0, 0.9, 0.3 }; break;
        case midTom: r = { 0.7, 150.0, 115.0, 0.9, 0.22 }; break;
        case lowMidTom: r = { 0.75, 130.0, 100.0, 0.9, 0.23 }; break;
        case highTom: r = { 0.6, 200.0, 160.0, 0.9, 0.20 }; break;
        case highTom2: r = { 0.55, 240.0, 190.0, 0.9, 0.18 }; break;
        case closedHat: r = { 0.12, 0.0, 0.0, 0.0, 0.025 }; break;
        case pedalHat: r = { 0.15, 0.0, 0.0, 0.0, 0.03 }; break;
        case openHat: r = { 0.8, 0.0, 0.0, 0.0, 0.25 }; break;
        case ride: r = { 1.5, 0.0, 0.0, 0.0, 0.5 }; break;
        default: r = { 1.8, 0.0, 0.0, 0.0, 0.6 }; break; // crash
    }
    std::vector<float> samples ((size_t) (r.seconds * sampleRate));
    uint32_t seed = note;
    double phase = 0.0, previousNoise = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        const double hz = r.endHz + (r.startHz - r.endHz) * std::exp (-t / 0.03);
        phase += 2.0 * M_PI * hz / sampleRate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double) (seed >> 8) / (double) (1u << 24) * 2.0 - 1.0;
        const double bright = noise - previousNoise; // differenced noise for hats and cymbals
        previousNoise = noise;
        const double body = r.tone * std::sin (phase) + (1.0 - r.tone) * (r.startHz > 0.0 ? noise : 0.5 * bright);
        samples[i] = (float) (0.8 * body * std::exp (-t / r.decay) * std::min (1.0, t * sampleRate / 48.0));
    }
    return samples;
}

/** Most one-shots musicians load are 44.1 kHz; some are 48 or 96. */
double ownRate (int pad) { return pad < 10 ? 44100.0 : pad < 13 ? 48000.0 : 96000.0; }

struct Material
{
    const char* name;
    std::vector<std::string> files; // one per pad, note 36 first
    size_t frames = 0;              // all pads together
};

std::filesystem::path workFolder()
{
    static const auto folder = []
    {
        auto f = std::filesystem::temp_directory_path() / ("korvel-peer-benchmark-" + std::to_string (getpid()));
        std::filesystem::create_directories (f);
        return f;
    }();
    return folder;
}

Material makeMaterial (const char* name, bool ownRates)
{
    Material m { name, {}, 0 };
    const auto folder = workFolder() / name;
    std::filesystem::create_directories (folder);
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto note = grooveNotes[(size_t) pad];
        const auto sampleRate = ownRates ? ownRate (pad) : rate;
        const auto samples = synthesise (note, sampleRate);
        const auto path = (folder / ("pad" + std::to_string (note) + ".wav")).string();
        writeWav (path, samples, sampleRate);
        m.files.push_back (path);
        m.frames += samples.size();
    }
    return m;
}

const Material& ownRateMaterial()
{
    static const auto m = makeMaterial ("own-rates", true);
    return m;
}
const Material& material48k()
{
    static const auto m = makeMaterial ("48k", false);
    return m;
}

// ---------------------------------------------------------------------------------------------
// Each plug-in's set-up

/** The framework's MemoryBlock::toBase64Encoding, which its LV2 wrapper reads back: the byte
    count, '.', then six bits per character from the least significant bit up. */
std::string frameworkBase64 (const std::string& data)
{
    static const char* table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string out = std::to_string (data.size()) + ".";
    const size_t bits = data.size() * 8;
    for (size_t bit = 0; bit < bits; bit += 6)
    {
        unsigned value = 0;
        for (size_t i = 0; i < 6 && bit + i < bits; ++i)
            value |= (unsigned) (((unsigned char) data[(bit + i) / 8] >> ((bit + i) % 8)) & 1u) << i;
        out += table[value];
    }
    return out;
}

std::string xmlEscaped (const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string (1, c);
    return out;
}

const std::string atomString = LV2_ATOM__String, atomPath = LV2_ATOM__Path, atomFloat = LV2_ATOM__Float,
                  atomChunk = LV2_ATOM__Chunk;

std::string floatBytes (float value) { return std::string (reinterpret_cast<const char*> (&value), sizeof value); }
std::string zeroEnded (std::string text) { return text + '\0'; }

/** Our state document: pad n holds file n and plays on note 36 + n. */
bool setUpKorvel (Instance& instance, const Material& m)
{
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<korvel version=\"5\" creator=\"Korvel\"><state><sounds>";
    for (int pad = 0; pad < numPads; ++pad)
        document += "<sound slot=\"" + std::to_string (pad) + "\" name=\"pad " + std::to_string (pad) + "\" location=\"file://"
                    + xmlEscaped (m.files[(size_t) pad]) + "\"/>";
    document += "</sounds><mapping><triggerMap>";
    for (int pad = 0; pad < numPads; ++pad)
        document += "<item midiNote=\"" + std::to_string (grooveNotes[(size_t) pad]) + "\" slot=\"" + std::to_string (pad) + "\"/>";
    document += "</triggerMap></mapping></state></korvel>";
    return instance.restore ({ { std::string (KORVEL_LV2_URI) + ":StateString", { atomString, zeroEnded (frameworkBase64 (document)) } } });
}

/** A drumkit with one instrument per note (its two channels both from the mono file) and
    its midimap, written beside the 48 kHz files; the plug-in's one state property names
    them. */
bool setUpDrumGizmo (Instance& instance, const Material& m)
{
    const auto folder = std::filesystem::path (m.files.front()).parent_path();
    std::filesystem::create_directories (folder / "instr");
    std::ofstream kit (folder / "drumkit.xml"), midimap (folder / "midimap.xml");
    kit << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drumkit version=\"2.0\" samplerate=\"48000\">\n"
           "<channels><channel name=\"L\"/><channel name=\"R\"/></channels>\n<instruments>\n";
    midimap << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<midimap>\n";
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto note = std::to_string (grooveNotes[(size_t) pad]);
        const auto file = std::filesystem::path (m.files[(size_t) pad]).filename().string();
        kit << "<instrument name=\"pad" << note << "\" file=\"instr/pad" << note << ".xml\">"
            << "<channelmap in=\"L\" out=\"L\" main=\"true\"/><channelmap in=\"R\" out=\"R\" main=\"true\"/></instrument>\n";
        std::ofstream instrument (folder / "instr" / ("pad" + note + ".xml"));
        instrument << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<instrument version=\"2.0\" name=\"pad" << note
                   << "\">\n<samples><sample name=\"pad" << note << "-1\" power=\"1.0\">"
                   << "<audiofile channel=\"L\" file=\"../" << file << "\" filechannel=\"1\"/>"
                   << "<audiofile channel=\"R\" file=\"../" << file << "\" filechannel=\"1\"/></sample></samples>\n</instrument>\n";
        midimap << "<map note=\"" << note << "\" instr=\"pad" << note << "\"/>\n";
    }
    kit << "</instruments>\n</drumkit>\n";
    midimap << "</midimap>\n";
    kit.close(), midimap.close();

    const std::string config = "<config version=\"1.0\">\n<value name=\"drumkitfile\">" + xmlEscaped ((folder / "drumkit.xml").string())
                               + "</value>\n<value name=\"midimapfile\">" + xmlEscaped ((folder / "midimap.xml").string())
                               + "</value>\n</config>";
    return instance.restore ({ { "http://drumgizmo.org/lv2/atom#config", { atomChunk, config } } });
}

/** Instrument n plays file n on note 36 + n of MIDI channel 10. */
bool setUpLsp (Instance& instance, const Material& m)
{
    const std::string base = "http://lsp-plug.in/plugins/lv2/multisampler_x24/ports#";
    std::map<std::string, Instance::Property> state;
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto n = std::to_string (pad);
        const int note = grooveNotes[(size_t) pad];
        state[base + "sf_" + n + "_0"] = { atomPath, zeroEnded (m.files[(size_t) pad]) };
        state[base + "note_" + n] = { atomFloat, floatBytes ((float) (note % 12)) };
        state[base + "oct_" + n] = { atomFloat, floatBytes ((float) (note / 12)) };
        state[base + "chan_" + n] = { atomFloat, floatBytes (9.0f) };
    }
    state[base + "inst"] = { atomFloat, floatBytes (0.0f) };
    return instance.restore (state);
}

/** The plug-in edits one key at a time: select the key, then set its sample file. */
bool setUpDrumkv1 (Instance& instance, const Material& m)
{
    for (int pad = 0; pad < numPads; ++pad)
    {
        instance.setControl ("GEN1_SAMPLE", (float) grooveNotes[(size_t) pad]);
        instance.runSilence (2);
        instance.setPathProperty ("http://drumkv1.sourceforge.net/lv2#P101_SAMPLE_FILE", m.files[(size_t) pad]);
        instance.runSilence (2);
    }
    return true;
}

bool setUpNothing (Instance&, const Material&) { return true; }

// ---------------------------------------------------------------------------------------------

struct Peer
{
    const char* label;
    std::string uri;
    std::string bundle; // empty: found in the system's LV2 path
    bool (*setUp) (Instance&, const Material&);
    bool ownRates; // plays samples at their own rates
};

std::string ourBundle()
{
    // The environment wins over the path compiled in. It is read while korvel below is
    // initialised, before main() starts, so it has to be set before the program is launched.
    if (const char* overridden = std::getenv ("KORVEL_LV2_BUNDLE"))
        return overridden;
    return KORVEL_LV2_BUNDLE_DIR;
}

const std::vector<Peer>& peers()
{
    static const std::vector<Peer> all {
        { "korvel", KORVEL_LV2_URI, ourBundle(), &setUpKorvel, true },
        { "drumgizmo", "http://drumgizmo.org/lv2", {}, &setUpDrumGizmo, false },
        { "lsp_x24", "http://lsp-plug.in/plugins/lv2/multisampler_x24", {}, &setUpLsp, true },
        { "drumkv1", "http://drumkv1.sourceforge.net/lv2", {}, &setUpDrumkv1, true },
        { "avldrums", "http://gareus.org/oss/lv2/avldrums#BlackPearl", {}, &setUpNothing, false },
    };
    return all;
}

// Scans the system's LV2 bundles once, on first use. The world is kept until the process exits,
// since the plug-in descriptions handed out by lilv belong to it.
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

const LilvPlugin* findPlugin (const Peer& peer)
{
    auto* w = world();
    static std::set<std::string> loadedBundles;
    if (! peer.bundle.empty() && loadedBundles.insert (peer.bundle).second)
    {
        auto* bundle = lilv_new_file_uri (w, nullptr, peer.bundle.c_str());
        lilv_world_load_bundle (w, bundle);
        lilv_node_free (bundle);
    }
    auto* uri = lilv_new_uri (w, peer.uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (w), uri);
    lilv_node_free (uri);
    return plugin;
}

// CPU time of the calling thread alone. Work a plug-in does on threads of its own is not counted
// here and can show up only in the wall time. Meaningful as a difference between two calls.
double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

std::set<pid_t> processThreads()
{
    std::set<pid_t> ids;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
            if (entry->d_name[0] != '.')
                ids.insert ((pid_t) std::atoi (entry->d_name));
        closedir (dir);
    }
    return ids;
}

/** CPU seconds a thread of this process has used (0 once it has gone). */
double threadCpuSeconds (pid_t tid)
{
    const clockid_t clock = (clockid_t) ((~(unsigned) tid << 3) | 6u); // the kernel's per-thread CPU clock
    timespec ts {};
    if (clock_gettime (clock, &ts) != 0)
        return 0.0;
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

double residentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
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
    return silent;
}

std::string notesText (const std::vector<uint8_t>& notes)
{
    std::string text;
    for (auto n : notes)
        text += (text.empty() ? "" : " ") + std::to_string (n);
    return text;
}

/** One plug-in playing one material, with what its passes measured. */
struct Subject
{
    const Peer* peer;
    const Material* material;
    std::string name;
    std::unique_ptr<Instance> instance;
    std::string error;
    std::vector<double> cpu, helperCpu, blocks; // per pass, per pass, every block of every pass (us)
    double idleUs = 0.0;
    float peak = 0.0f;
};

struct Footprint
{
    int threads = 0;
    double megabytes = 0.0;
};

struct Run
{
    std::vector<std::unique_ptr<Subject>> subjects;
    std::map<std::string, std::set<pid_t>> threadsOf; // by plug-in label
    std::map<std::string, Footprint> firstInstance;
    std::map<std::string, double> sixteenRatio;
    Footprint furtherKorvel;
    double korvelSampleMegabytes = 0.0;
    bool done = false;
};

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
    return values[values.size() / 2];
}

double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[std::min (values.size() - 1, (size_t) ((double) values.size() * fraction))];
}

/** Makes an instance of the peer, sets it up with the material and waits until it plays. */
std::unique_ptr<Instance> makeInstance (const Peer& peer, const Material& material, std::string& error)
{
    const auto* plugin = findPlugin (peer);
    if (plugin == nullptr)
    {
        error = peer.uri + " is not installed (scripts/install-deps --bench)";
        return nullptr;
    }
    auto instance = std::make_unique<Instance> (world(), plugin);
    if (! instance->ok())
    {
        error = "could not instantiate it, or it has no MIDI input or stereo output";
        return nullptr;
    }
    if (! peer.setUp (*instance, material))
    {
        error = "its state was refused";
        return nullptr;
    }
    if (const auto silent = settle (*instance, 60.0); ! silent.empty())
        std::fprintf (stderr, "%s: notes that never sounded: %s\n", peer.label, notesText (silent).c_str());
    return instance;
}

/** One pass of the groove; returns the rendering thread's CPU seconds. */
double renderPass (Instance& instance, const std::vector<Event>& groove, float& peak)
{
    const auto* next = groove.data();
    const auto* end = next + groove.size();
    const auto cpuStart = threadSeconds();
    for (int64_t start = 0; start < grooveFrames; start += block)
    {
        const auto* first = next;
        while (next != end && next->frame < start + block)
            ++next;
        peak = std::max (peak, instance.run (first, next, start));
    }
    return threadSeconds() - cpuStart;
}

double helperSeconds (const std::set<pid_t>& threads)
{
    double total = 0.0;
    for (auto tid : threads)
        total += threadCpuSeconds (tid);
    return total;
}

/** Sixteen instances of a peer render the groove block by block side by side; returns the
    CPU per instance and pass against one instance's. */
double sixteenSideBySide (const Peer& peer, const Material& material, double singlePassCpu, const std::vector<Event>& groove)
{
    constexpr int count = 16;
    std::vector<std::unique_ptr<Instance>> many;
    for (int i = 0; i < count; ++i)
    {
        std::string error;
        many.push_back (makeInstance (peer, material, error));
        if (many.back() == nullptr)
            return 0.0;
    }
    std::this_thread::sleep_for (std::chrono::seconds (3));
    const auto* next = groove.data();
    const auto* end = next + groove.size();
    const auto cpuStart = threadSeconds();
    for (int64_t start = 0; start < grooveFrames; start += block)
    {
        const auto* first = next;
        while (next != end && next->frame < start + block)
            ++next;
        for (auto& instance : many)
            instance->run (first, next, start);
    }
    const auto perInstance = (threadSeconds() - cpuStart) / count;
    return singlePassCpu > 0.0 ? perInstance / singlePassCpu : 0.0;
}

Run& measure()
{
    static Run run;
    if (run.done)
        return run;
    run.done = true;

    const auto groove = makeGroove();
    // Set-up, one plug-in after the other: what appears meanwhile is that plug-in's.
    const char* only = std::getenv ("KORVEL_PEER_ONLY");
    for (const auto& peer : peers())
    {
        if (only != nullptr && std::string (only).find (peer.label) == std::string::npos)
            continue;
        for (const auto* material : { &ownRateMaterial(), &material48k() })
        {
            if (material == &ownRateMaterial() && ! peer.ownRates && peer.setUp != &setUpNothing)
                continue; // a kit of one rate: it plays the 48 kHz files only
            if (material == &ownRateMaterial() && peer.setUp == &setUpNothing)
                continue; // plays its own kit: one row
            auto subject = std::make_unique<Subject>();
            subject->peer = &peer;
            subject->material = material;
            subject->name = std::string (peer.label) + "/" + material->name;
            const bool first = run.firstInstance.count (peer.label) == 0;
            const auto threadsBefore = processThreads();
            const auto memoryBefore = residentMegabytes();
            subject->instance = makeInstance (peer, *material, subject->error);
            std::this_thread::sleep_for (std::chrono::seconds (3)); // analyses and other work after a load
            const auto threadsAfter = processThreads();
            for (auto tid : threadsAfter)
                if (threadsBefore.count (tid) == 0)
                    run.threadsOf[peer.label].insert (tid);
            const Footprint footprint { (int) threadsAfter.size() - (int) threadsBefore.size(), residentMegabytes() - memoryBefore };
            if (first)
                run.firstInstance[peer.label] = footprint;
            else if (std::string (peer.label) == "korvel")
                run.furtherKorvel = footprint;
            if (std::string (peer.label) == "korvel" && material == &material48k())
                run.korvelSampleMegabytes = (double) material->frames * sizeof (float) / (1024.0 * 1024.0);
            run.subjects.push_back (std::move (subject));
        }
    }

    // The timed passes: the rendering thread on one core, every plug-in once per pass.
    cpu_set_t cpus;
    CPU_ZERO (&cpus);
    const char* chosen = std::getenv ("KORVEL_PEER_CPU");
    CPU_SET (chosen != nullptr ? std::atoi (chosen) : sched_getcpu(), &cpus);
    sched_setaffinity (0, sizeof cpus, &cpus);
    const char* passesText = std::getenv ("KORVEL_PEER_PASSES");
    const int passes = passesText != nullptr ? std::max (1, std::atoi (passesText)) : 5;

    for (int pass = 0; pass < passes; ++pass)
        for (auto& subject : run.subjects)
        {
            if (subject->instance == nullptr)
                continue;
            const auto& helpers = run.threadsOf[subject->peer->label];
            subject->instance->blockTimes = &subject->blocks;
            const auto helpersBefore = helperSeconds (helpers);
            subject->cpu.push_back (renderPass (*subject->instance, groove, subject->peak));
            subject->helperCpu.push_back (helperSeconds (helpers) - helpersBefore);
            subject->instance->blockTimes = nullptr;
            subject->instance->runSilence ((int) (4.0 * rate / block));
        }

    // The silent block: nothing sounds any more.
    const char* idleText = std::getenv ("KORVEL_PEER_IDLE_BLOCKS");
    const int idleBlocks = idleText != nullptr ? std::max (1, std::atoi (idleText)) : 8000;
    for (auto& subject : run.subjects)
    {
        if (subject->instance == nullptr)
            continue;
        std::vector<double> idle;
        subject->instance->blockTimes = &idle;
        subject->instance->runSilence (idleBlocks);
        subject->instance->blockTimes = nullptr;
        subject->idleUs = median (idle);
    }

    for (const auto& subject : run.subjects)
        if (subject->instance != nullptr && subject->material == &material48k()
            && (std::string (subject->peer->label) == "korvel" || std::string (subject->peer->label) == "drumgizmo"))
            run.sixteenRatio[subject->peer->label] = sixteenSideBySide (*subject->peer, *subject->material, median (subject->cpu), groove);

    for (auto& subject : run.subjects)
        subject->instance.reset();
    return run;
}

void report (benchmark::State& state, const std::string& name)
{
    auto& run = measure();
    const Subject* found = nullptr;
    for (const auto& s : run.subjects)
        if (s->name == name)
            found = s.get();
    for (auto _ : state)
        state.SetIterationTime (found != nullptr && ! found->cpu.empty() ? median (found->cpu) : 0.0);
    if (found == nullptr)
    {
        state.SkipWithError ("not measured (KORVEL_PEER_ONLY)");
        return;
    }
    const auto& subject = *found;
    if (! subject.error.empty())
    {
        state.SkipWithError (subject.error.c_str());
        return;
    }
    const auto cpu = median (subject.cpu), seconds = (double) grooveFrames / rate;
    const auto blockMedian = median (subject.blocks);
    state.counters["run_cpu_ms"] = cpu * 1e3;
    state.counters["helper_cpu_ms"] = median (subject.helperCpu) * 1e3;
    state.counters["rt_cpu"] = seconds / cpu;
    state.counters["p99/median"] = percentile (subject.blocks, 0.99) / blockMedian;
    state.counters["worst/median"] = percentile (subject.blocks, 1.0) / blockMedian;
    state.counters["idle_block_us"] = subject.idleUs;
    state.counters["peak_dBFS"] = subject.peak > 0.0f ? 20.0 * std::log10 (subject.peak) : -999.0;
}

/** Registers one benchmark per plug-in and material, in the order they are measured. */
void registerReports()
{
    for (const auto& peer : peers())
        for (const auto* material : { "own-rates", "48k" })
        {
            const bool own = std::string (material) == "own-rates";
            if (own && (! peer.ownRates || peer.setUp == &setUpNothing))
                continue;
            const auto name = std::string (peer.label) + "/" + material;
            benchmark::RegisterBenchmark (("peer/" + name).c_str(), [name] (benchmark::State& state) { report (state, name); })
                ->Iterations (1)
                ->UseManualTime()
                ->Unit (benchmark::kMillisecond);
        }
}

const Subject* find (const Run& run, const std::string& name)
{
    for (const auto& s : run.subjects)
        if (s->name == name && s->error.empty() && ! s->cpu.empty())
            return s.get();
    return nullptr;
}

void printSummary()
{
    const auto& run = measure();
    std::printf ("\n");
    for (const char* material : { "own-rates", "48k" })
    {
        const auto* ours = find (run, std::string ("korvel/") + material);
        const auto* theirs = find (run, "drumgizmo/48k");
        if (ours == nullptr || theirs == nullptr)
            continue;
        const auto oursTotal = median (ours->cpu) + median (ours->helperCpu);
        const auto theirsTotal = median (theirs->cpu) + median (theirs->helperCpu);
        std::printf ("%s: korvel %.1f ms (run %.1f + helpers %.1f), drumgizmo %.1f ms (run %.1f + helpers %.1f): ratio %.2f (target <= 0.5)\n",
                     material, oursTotal * 1e3, median (ours->cpu) * 1e3, median (ours->helperCpu) * 1e3, theirsTotal * 1e3,
                     median (theirs->cpu) * 1e3, median (theirs->helperCpu) * 1e3, oursTotal / theirsTotal);
    }
    for (const auto& [label, ratio] : run.sixteenRatio)
        std::printf ("16 instances side by side, %s: %.2f times one instance's CPU per instance (target for korvel <= 1.2)\n", label.c_str(), ratio);
    for (const auto& [label, footprint] : run.firstInstance)
        std::printf ("first instance of %s: %d threads, %.1f MB resident (with its samples)\n", label.c_str(), footprint.threads,
                     footprint.megabytes);
    std::printf ("a further korvel instance: %d threads, %.1f MB resident, of which its decoded samples %.1f MB\n",
                 run.furtherKorvel.threads, run.furtherKorvel.megabytes, run.korvelSampleMegabytes);
}
} // namespace

int main (int argc, char** argv)
{
    // drumkv1 starts a GUI toolkit even when no editor is shown; without a display it needs
    // the off-screen platform.
    setenv ("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    registerReports();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    std::filesystem::remove_all (workFolder());
    return 0;
}
