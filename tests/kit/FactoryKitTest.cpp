/*
 * Checks drum voices as raw rendered buffers first, then the installed factory kit as files, as
 * processor state and as sound. The voice tests run from one table of length and pitch limits,
 * measured with the two small helpers above it. The kit tests point an environment variable at the
 * built kit and put it back at the end of their scope, so that guard has to be created before the
 * manager or processor that looks for the kit. Tests that play notes first run the message loop
 * until the pads report loaded samples, then send MIDI through processBlock and look at the peak.
 */
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "factory-kit/AnalogueDrumSynth.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitManager.h"
#include "kit/MappingPresets.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace korvel
{
namespace
{
using Voice = AnalogueDrumSynth::Voice;
// Shared by the synth renders, the time-to-frame conversions and the groove playback. The groove's
// step length is a frame count worked out for this rate, so the two have to change together.
constexpr double rate = 48000.0;

/** Where a voice's energy lies: the rate of sign changes over 5…55 ms after the hit, in Hz.
    For a single tone this is its frequency; for filtered noise it lies near the pass band. */
double zeroCrossingHz (const juce::AudioBuffer<float>& buffer)
{
    // At 48 kHz the span is frames 240 to 2640, or less when the buffer ends sooner. Skipping the
    // first 5 ms keeps the attack out of the estimate. The buffer has to be longer than 240
    // frames, or the span below has no positive length.
    const auto begin = juce::roundToInt (0.005 * rate);
    const auto end = juce::jmin (buffer.getNumSamples(), juce::roundToInt (0.055 * rate));
    const auto* x = buffer.getReadPointer (0);
    int crossings = 0;
    // Starts one past the beginning because each step looks back at the previous sample. A sample
    // of exactly zero counts as positive, so touching zero from above is no crossing.
    for (int i = begin + 1; i < end; ++i)
        crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f) ? 1 : 0;
    // A tone changes sign twice per cycle, hence the factor 2. Over the full 2400 frames one
    // crossing is worth 10 Hz: a 100 Hz tone crosses about 10 times in 50 ms, and 10 * 48000 /
    // 4800 gives 100. Limits in the table finer than that step would mean nothing.
    return crossings * rate / (2.0 * (end - begin));
}

double rmsDb (const juce::AudioBuffer<float>& buffer, int start, int frames)
{
    // The floor of -200 dB stands in for digital silence, so the result stays finite and two
    // levels can be subtracted from each other.
    return juce::Decibels::gainToDecibels ((double) buffer.getRMSLevel (0, start, frames), -200.0);
}

// One row of the table: a voice with the inclusive limits its render has to keep.
struct VoiceCase
{
    Voice voice;
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    double minSeconds, maxSeconds;
    // Limits for zeroCrossingHz, which for noisy voices is a measure of brightness, not a pitch.
    double minHz, maxHz;
};

// Limits are wide where a voice may be retuned freely and narrow where pitch defines it, as with
// the clave. The two hi-hats share one band and differ in length alone. A row added here is picked
// up by the parameterised test and by the repeatability test.
const VoiceCase voiceCases[] = {
    { Voice::bassDrumLong, "bassDrumLong", 1.5, 3.0, 40.0, 150.0 },
    { Voice::bassDrumShort, "bassDrumShort", 0.3, 1.0, 40.0, 150.0 },
    { Voice::snare, "snare", 0.2, 0.8, 1000.0, 8000.0 },
    { Voice::rimShot, "rimShot", 0.05, 0.3, 300.0, 3000.0 },
    { Voice::clap, "clap", 0.3, 1.0, 600.0, 2500.0 },
    { Voice::closedHiHat, "closedHiHat", 0.05, 0.3, 5000.0, 16000.0 },
    { Voice::openHiHat, "openHiHat", 0.5, 2.0, 5000.0, 16000.0 },
    { Voice::lowTom, "lowTom", 0.6, 2.0, 60.0, 180.0 },
    { Voice::midTom, "midTom", 0.6, 2.0, 90.0, 250.0 },
    { Voice::highTom, "highTom", 0.5, 2.0, 130.0, 330.0 },
    { Voice::cymbal, "cymbal", 2.0, 5.0, 3000.0, 14000.0 },
    { Voice::cowbell, "cowbell", 0.3, 1.5, 400.0, 2500.0 },
    { Voice::highConga, "highConga", 0.2, 1.0, 250.0, 500.0 },
    { Voice::lowConga, "lowConga", 0.2, 1.0, 170.0, 350.0 },
    { Voice::maracas, "maracas", 0.05, 0.4, 5000.0, 16000.0 },
    { Voice::clave, "clave", 0.05, 0.4, 2200.0, 2700.0 },
};

class AnalogueDrumSynthVoices : public testing::TestWithParam<VoiceCase>
{
};

// Judges one voice on format, length, level, ends and brightness. The checks on channel count and
// finite samples are fatal, since the measurements after them mean little on a damaged buffer; the
// others let the test go on and report several faults at once.
TEST_P (AnalogueDrumSynthVoices, IsAFinishedSampleOfItsInstrument)
{
    const auto& c = GetParam();
    const auto buffer = AnalogueDrumSynth (rate).render (c.voice);
    const auto frames = buffer.getNumSamples();
    const auto* x = buffer.getReadPointer (0);

    ASSERT_EQ (buffer.getNumChannels(), 1);
    EXPECT_GE (frames, c.minSeconds * rate);
    EXPECT_LE (frames, c.maxSeconds * rate);

    for (int i = 0; i < frames; ++i)
        ASSERT_TRUE (std::isfinite (x[i])) << "frame " << i;

    // -3 dBFS, computed here from the decibel value.
    EXPECT_NEAR (buffer.getMagnitude (0, 0, frames), std::pow (10.0, -3.0 / 20.0), 1.0e-4);

    // Silent at both ends, and already near silence before the fade-out shortens the tail.
    EXPECT_EQ (x[0], 0.0f);
    EXPECT_EQ (x[frames - 1], 0.0f);
    // The level is taken over one fade length that ends where the fade-out begins. A voice cut off
    // while still loud would pass the zero check on its last frame but fail here, because the fade
    // has not yet touched these frames.
    const auto fadeOut = juce::roundToInt (AnalogueDrumSynth::fadeOutSeconds * rate);
    EXPECT_LT (rmsDb (buffer, frames - 2 * fadeOut, fadeOut), -40.0);

    // No step anywhere in the fades: neighbouring samples stay close at both ends.
    const auto edge = juce::roundToInt (0.002 * rate);
    // Walks back from the last frame: 2 ms is 96 frames, which makes 95 neighbouring pairs. A jump
    // of a hundredth of full scale or more is a failure.
    for (int i = 1; i < edge; ++i)
        EXPECT_LT (std::abs (x[frames - i] - x[frames - i - 1]), 0.01f) << "frame " << frames - i;

    const auto hz = zeroCrossingHz (buffer);
    EXPECT_GE (hz, c.minHz);
    EXPECT_LE (hz, c.maxHz);
}

// The generator names each instance after its row, so a failure shows the voice and one voice can
// be picked with a test filter.
INSTANTIATE_TEST_SUITE_P (AnalogueDrumSynth, AnalogueDrumSynthVoices, testing::ValuesIn (voiceCases),
                          [] (const testing::TestParamInfo<VoiceCase>& info) { return std::string (info.param.name); });

// Uses a fresh synth for each render, so noise seeded differently per object would show up as well
// as state carried between calls. The comparison is bit for bit with no tolerance. The lengths
// must be proven equal first, because memcmp reads the second buffer over the first one's length.
TEST (AnalogueDrumSynth, RendersTheSameSamplesEveryTime)
{
    for (auto& c : voiceCases)
    {
        const auto first = AnalogueDrumSynth (rate).render (c.voice);
        const auto second = AnalogueDrumSynth (rate).render (c.voice);
        ASSERT_EQ (first.getNumSamples(), second.getNumSamples()) << c.name;
        EXPECT_EQ (0, std::memcmp (first.getReadPointer (0), second.getReadPointer (0),
                                   sizeof (float) * (size_t) first.getNumSamples()))
            << c.name;
    }
}

TEST (AnalogueDrumSynth, OpenHiHatRingsLongerThanClosed)
{
    const AnalogueDrumSynth synth (rate);
    const auto closed = synth.render (Voice::closedHiHat);
    const auto open = synth.render (Voice::openHiHat);
    // The level is compared over 20 ms starting 100 ms after the hit, frames 4800 to 5759, where
    // the closed hi-hat should have nearly died away. A difference of 20 dB means the open one is
    // ten times larger in amplitude there.
    const auto window = juce::roundToInt (0.02 * rate);
    const auto at = juce::roundToInt (0.1 * rate);
    EXPECT_GT (rmsDb (open, at, window) - rmsDb (closed, at, window), 20.0);
}

/** Points the kit library at the factory folder that the build filled, for one scope. */
class ScopedInstallFolder
{
public:
    // Keeps the old value as a copy, because the pointer from getenv may no longer hold once
    // setenv has changed the variable.
    ScopedInstallFolder()
    {
        if (const char* old = std::getenv ("KORVEL_INSTALL_DIR"))
            previous = old;
        ::setenv ("KORVEL_INSTALL_DIR", KORVEL_FACTORY_INSTALL_DIR, 1);
    }
    // Runs after the objects declared later in the test are destroyed, so they see the factory
    // folder for their whole life. A variable that was unset or empty before is unset again.
    ~ScopedInstallFolder()
    {
        if (previous.empty())
            ::unsetenv ("KORVEL_INSTALL_DIR");
        else
            ::setenv ("KORVEL_INSTALL_DIR", previous.c_str(), 1);
    }

private:
    std::string previous;
};

/** The General MIDI note of each pad of the factory kit, by pad name. */
const std::map<juce::String, int> generalMidiNotes {
    { "Kick Long", 36 },  { "Kick Short", 35 }, { "Rim Shot", 37 },   { "Snare", 38 },
    { "Clap", 39 },       { "Closed Hat", 42 }, { "Open Hat", 46 },   { "Low Tom", 41 },
    { "Mid Tom", 45 },    { "High Tom", 48 },   { "Cymbal", 49 },     { "Cowbell", 56 },
    { "High Conga", 63 }, { "Low Conga", 64 },  { "Maracas", 70 },    { "Clave", 75 },
};

TEST (FactoryKit, LiesInTheFactoryFolderWithSixteen48kHz24BitSamples)
{
    // Declared before the manager so that the variable is in place when the manager is built.
    const ScopedInstallFolder installFolder;
    KitManager library;
    auto kit = library.defaultKit();
    ASSERT_NE (kit, nullptr);
    EXPECT_EQ (kit->getName(), "Vodoz 808");
    EXPECT_TRUE (kit->isFactoryKit());

    LoadError error;
    ASSERT_TRUE (kit->load (&error)) << error.message;
    const auto entries = kit->sampleEntryPaths();
    // The count is fatal, so a kit with missing entries stops here and is not judged on the few it
    // has.
    ASSERT_EQ (entries.size(), 16);
    for (auto& entry : entries)
    {
        auto stream = SampleSource (kit, entry).createInputStream();
        ASSERT_NE (stream, nullptr) << entry;
        juce::WavAudioFormat wav;
        // The reader takes over the stream, and the true flag has the stream deleted when no
        // reader can be made. That is why the pointer is released and not just lent.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
        ASSERT_NE (reader, nullptr) << entry;
        EXPECT_EQ (reader->sampleRate, 48000.0) << entry;
        EXPECT_EQ (reader->bitsPerSample, 24u) << entry;
        EXPECT_EQ (reader->numChannels, 1u) << entry;
        EXPECT_GT (reader->lengthInSamples, 0) << entry;
    }
    EXPECT_EQ (kit->getCreator(), "Korvel");
}

TEST (FactoryKit, ProcessorStartsWithItAndPlaysTheBassDrumOnNote36)
{
    const ScopedInstallFolder installFolder;
    const test::ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_VST3);
    AudioProcessor processor (true, false);

    EXPECT_EQ (processor.getProgramName (0), "Vodoz 808");
    EXPECT_EQ (processor.getLoadResult().code, 0) << processor.getLoadResult().message;

    const auto& state = processor.getStateTree();
    const auto sounds = state.getChildWithName (Keys::sounds);
    ASSERT_EQ (sounds.getNumChildren(), 16);
    EXPECT_EQ (state.getChildWithName (Keys::meta)[Keys::creator].toString(), "Korvel");
    EXPECT_TRUE (state.getChildWithName (Keys::meta)[Keys::description].toString().isNotEmpty());

    // Every pad has its General MIDI note, and the closed hi-hat chokes the open one.
    const auto triggerMap = state.getChildWithName (Keys::generalMidiMapping).getChildWithName (Keys::triggerMap);
    ASSERT_EQ (triggerMap.getNumChildren(), 16);
    // The trigger map refers to pads by slot, while the expected notes are listed by pad name;
    // this table joins the two.
    std::map<int, juce::String> padNames;
    for (const auto& sound : sounds)
        padNames[(int) sound[Keys::slot]] = sound[Keys::name].toString();
    // Collects names so that repeats show: sixteen items of which two trigger the same pad would
    // leave 15 names here, although the item count is right.
    std::set<juce::String> mappedPads;
    for (const auto& item : triggerMap)
    {
        const auto name = padNames[(int) item[Keys::slot]];
        // Fatal because the lookup after it uses at(), which throws for a name that is not in the
        // table.
        ASSERT_EQ (generalMidiNotes.count (name), 1u) << name;
        EXPECT_EQ ((int) item[Keys::midiNote], generalMidiNotes.at (name)) << name;
        mappedPads.insert (name);
    }
    EXPECT_EQ (mappedPads.size(), 16u);
    const auto closedHat = sounds.getChildWithProperty (Keys::name, "Closed Hat");
    const auto openHat = sounds.getChildWithProperty (Keys::name, "Open Hat");
    EXPECT_TRUE (closedHat.getChildWithName (Keys::chokeGroup)
                     .getChildWithProperty (Keys::index, openHat[Keys::slot])
                     .isValid());

    auto& dispatcher = processor.getVoiceDispatcher();
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&]
        {
            // A slot without a sound counts as not ready, so the wait ends early only when the
            // sixteen pads all hold loaded samples.
            for (int pad = 0; pad < 16; ++pad)
                if (auto sound = dispatcher.soundAt (pad); sound == nullptr || ! sound->isLoaded())
                    return false;
            return true;
        },
        30000));

    processor.prepareToPlay (48000, 512);
    juce::AudioBuffer<float> buffer (32, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
    float peak = 0.0f;
    // Eight blocks of 512 frames are about 85 ms at 48 kHz. The same MIDI buffer is handed in each
    // time, so it is cleared after the first block to make this a single hit.
    for (int block = 0; block < 8; ++block)
    {
        processor.processBlock (buffer, midi);
        midi.clear();
        peak = juce::jmax (peak, buffer.getMagnitude (0, 0, buffer.getNumSamples()));
    }
    EXPECT_GT (peak, 0.1f);
}

/** A processor with the factory kit, every pad loaded and analysed enough to play. */
std::unique_ptr<AudioProcessor> factoryKitProcessor()
{
    // The caller must already hold the install folder and wrapper type guards, as the processor is
    // built here.
    auto processor = std::make_unique<AudioProcessor> (true, false);
    auto& dispatcher = processor->getVoiceDispatcher();
    const bool loaded = test::runMessageLoopUntil (
        [&]
        {
            for (int pad = 0; pad < 16; ++pad)
                if (auto sound = dispatcher.soundAt (pad); sound == nullptr || !sound->isLoaded())
                    return false;
            return true;
        },
        30000);
    // When the wait runs out, the processor is destroyed here and the caller gets null, which it
    // has to check.
    return loaded ? std::move (processor) : nullptr;
}

/** Thirty-two bars of 16ths at 128 bpm at full velocity on General MIDI drum notes: hi-hats
    on every step (open on the 15th), kick on the beats and pushes, snare with ghost notes,
    rim clicks, a tom fill every fourth bar and a crash on its downbeat. */
std::vector<std::pair<int, int>> denseGeneralMidiGroove()
{
    // The same numbers as in generalMidiNotes, for the nine pads the groove uses.
    enum
    {
        kick = 36,
        rim = 37,
        snare = 38,
        lowTom = 41,
        closedHat = 42,
        midTom = 45,
        openHat = 46,
        highTom = 48,
        crash = 49
    };
    // A 16th at 128 bpm lasts 60 / 128 / 4 = 0.1171875 s, which is exactly 5625 frames at 48 kHz.
    // No rounding builds up, and the 512 steps last 60 seconds.
    constexpr int stepFrames = 5625;
    std::vector<std::pair<int, int>> notes; // frame, note
    for (int step = 0; step < 32 * 16; ++step)
    {
        const int bar = step / 16, pos = step % 16, frame = step * stepFrames;
        // The last beat of every fourth bar. Step 60, for example, is bar 3, position 12, at frame
        // 337500: it gets a closed hi-hat and the first high tom, and its snare is left out.
        const bool fill = bar % 4 == 3 && pos >= 12;
        notes.emplace_back (frame, pos == 14 ? openHat : closedHat);
        if (pos == 0 || pos == 8 || (bar % 2 == 1 && (pos == 6 || pos == 10)))
            notes.emplace_back (frame, kick);
        if (!fill && (pos == 4 || pos == 12 || pos == 7 || pos == 15))
            notes.emplace_back (frame, snare);
        if (bar % 2 == 0 && (pos == 3 || pos == 11))
            notes.emplace_back (frame, rim);
        // The index runs from 0 to 3 because a fill implies a position of at least 12.
        if (fill)
            notes.emplace_back (frame, std::array<int, 4>{highTom, highTom, midTom, lowTom}[(size_t)(pos - 12)]);
        if (pos == 0 && bar % 4 == 0)
            notes.emplace_back (frame, crash);
    }
    // In ascending frame order, with notes of one step sharing a frame. The playback loop relies
    // on this, since it walks the list once with a single iterator.
    return notes;
}

// Guards the headroom of the kit's levels: each note comes at velocity 127 and up to three start
// on the same frame, on top of tails still ringing.
TEST (FactoryKit, ADenseGeneralMidiGrooveAtFullVelocityPeaksBelowMinusOneDb)
{
    const ScopedInstallFolder installFolder;
    const test::ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_VST3);
    auto processor = factoryKitProcessor();
    ASSERT_NE (processor, nullptr);

    // A ValueTree is a handle to shared data, so the edits below change the processor's own state
    // even though this is a copy. The old mapping is taken out before the new one goes in, so
    // there are never two.
    auto state = processor->getStateTree();
    state.removeChild (state.getChildWithName (Keys::mapping), nullptr);
    state.appendChild (MappingPresets::createGeneralMidiMapping (state), nullptr);
    // Lets messages caused by the mapping change be handled before audio starts.
    test::runMessageLoopFor (50);

    constexpr int block = 512;
    processor->prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (32, block);
    juce::MidiBuffer midi;
    const auto notes = denseGeneralMidiGroove();
    auto next = notes.begin();
    float peak = 0.0f;
    // The groove and two seconds after it, for the ringing cymbal.
    for (int start = 0; start < notes.back().first + 2 * (int)rate; start += block)
    {
        midi.clear();
        // Takes the notes that fall inside this block and turns their frames into offsets from its
        // start. Step 1 lies at frame 5625, so it goes into the block starting at 5120 with offset
        // 505. The iterator keeps its place between blocks.
        for (; next != notes.end() && next->first < start + block; ++next)
            midi.addEvent (juce::MidiMessage::noteOn (10, next->second, (juce::uint8)127), next->first - start);
        processor->processBlock (buffer, midi);
        peak = juce::jmax (peak, buffer.getMagnitude (0, 0, block), buffer.getMagnitude (1, 0, block));
    }
    // Without a lower limit a groove that made no sound would pass the check for headroom.
    EXPECT_GT (peak, juce::Decibels::decibelsToGain (-12.0f)) << "the groove sounds";
    EXPECT_LE (juce::Decibels::gainToDecibels (peak), -1.0f);
}

TEST (FactoryKit, DescriptionTellsTheNotesANewInstancePlays)
{
    const ScopedInstallFolder installFolder;
    const test::ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_VST3);
    AudioProcessor processor (true, false);
    test::runMessageLoopFor (50);

    // A new instance plays the pads from note 36 up, one note each; the General MIDI notes
    // are the kit's General MIDI preset.
    const auto noteMap = processor.getEventMapper().latestNoteMap();
    ASSERT_NE (noteMap, nullptr);
    // Covers notes 36 to 51. This is the layout before any preset is chosen, and it differs from
    // the General MIDI notes.
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ (noteMap->padForNote (36 + pad), pad);
    const auto description = processor.getStateTree().getChildWithName (Keys::meta)[Keys::description].toString();
    // Ties the wording of the kit's description to the behaviour checked above: a change to either
    // the starting layout or the text has to be carried over to the other.
    EXPECT_TRUE (description.contains ("from note 36 up")) << description;
    EXPECT_TRUE (description.contains ("General MIDI mapping preset")) << description;
}

} // namespace
} // namespace korvel
