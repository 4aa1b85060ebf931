/*
 * Renders the drum voices to WAV files and assembles a kit around them, in two steps that are
 * called separately. writeSamples fills a folder with one file per pad; writeKit then fills a
 * temporary processor through buildState and saves its state as the kit file. Both steps take
 * their pads from one table and their paths from sampleFile, so writeKit has to be given the
 * folder that writeSamples filled. A pad's position in the table is also its slot, its parameter
 * index and the number the choke lists use.
 */
#include "factory-kit/FactoryKitGenerator.h"
#include "engine/AudioProcessor.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/MappingPresets.h"
#include "kit/ParameterIds.h"
#include "kit/SampleSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace korvel
{

namespace
{
using Voice = AnalogueDrumSynth::Voice;

// Returns false as soon as a step fails. By then the earlier file is already deleted, so a failed
// write doesn't leave the previous sample in place. A file that doesn't exist yet counts as
// deleted.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    // The writer appends to an existing file; a sample is always written whole.
    if (! file.deleteFile())
        return false;

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), FactoryKitGenerator::sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(),
                                                                          FactoryKitGenerator::bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer now owns the stream and deletes it. Releasing before the null check would leak
    // the stream, because createWriterFor takes ownership only when it succeeds.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// The parameter must already exist in `block`: this looks up its child by id and never adds one.
void setParameter (juce::ValueTree& block, int pad, const juce::Identifier& name, float value)
{
    // The parameter state follows its tree at once, so the value reaches both.
    block.getChildWithProperty (Keys::id, parameterId (pad, name)).setProperty (Keys::value, (double) value, nullptr);
}

// Keeps the order of the list: { 5, 6 } becomes a group with two items, index 5 and then index 6.
juce::ValueTree makeGroup (const juce::Identifier& type, const std::vector<int>& pads)
{
    juce::ValueTree group (type);
    for (auto pad : pads)
        group.appendChild (juce::ValueTree (Keys::item, { { Keys::index, pad } }), nullptr);
    return group;
}
} // namespace

// The choke lists hold row numbers, so inserting or moving a row means renumbering them. Row 5,
// the closed hat, lists 5 and 6, while row 6 lists only itself, so the open hat leaves the closed
// one ringing. The table is built on the first call and lives until the program ends, which keeps
// the returned reference valid.
const std::array<FactoryKitGenerator::Pad, 16>& FactoryKitGenerator::pads()
{
    // Each pad cuts its own ringing voice, as the machine's voices do; the two bass drums
    // share one circuit and the closed hi-hat silences the open one.
    static const std::array<Pad, 16> table { {
        { Voice::bassDrumLong, "Kick Long", 36, 0.0f, 0.0f, { 0, 1 } },
        { Voice::bassDrumShort, "Kick Short", 35, 0.0f, 0.0f, { 0, 1 } },
        { Voice::rimShot, "Rim Shot", 37, -4.0f, 0.0f, { 2 } },
        { Voice::snare, "Snare", 38, -1.0f, 0.0f, { 3 } },
        { Voice::clap, "Clap", 39, -2.0f, 0.0f, { 4 } },
        { Voice::closedHiHat, "Closed Hat", 42, -6.0f, 10.0f, { 5, 6 } },
        { Voice::openHiHat, "Open Hat", 46, -6.0f, 10.0f, { 6 } },
        { Voice::lowTom, "Low Tom", 41, -2.0f, -15.0f, { 7 } },
        { Voice::midTom, "Mid Tom", 45, -2.0f, 0.0f, { 8 } },
        { Voice::highTom, "High Tom", 48, -2.0f, 15.0f, { 9 } },
        { Voice::cymbal, "Cymbal", 49, -7.0f, -10.0f, { 10 } },
        { Voice::cowbell, "Cowbell", 56, -6.0f, -10.0f, { 11 } },
        { Voice::highConga, "High Conga", 63, -3.0f, 20.0f, { 12 } },
        { Voice::lowConga, "Low Conga", 64, -3.0f, -20.0f, { 13 } },
        { Voice::maracas, "Maracas", 70, -8.0f, 20.0f, { 14 } },
        { Voice::clave, "Clave", 75, -6.0f, 10.0f, { 15 } },
    } };
    return table;
}

// `pad` must be 0 to 15, as it indexes the table unchecked; pad 0 gives "Kick Long.wav". Pad names
// have to stay unique, or two pads would share one file.
juce::File FactoryKitGenerator::sampleFile (const juce::File& folder, int pad)
{
    return folder.getChildFile (juce::String (pads()[(size_t) pad].name) + ".wav");
}

bool FactoryKitGenerator::writeSamples (const juce::File& folder)
{
    // Succeeds as well when the folder already exists.
    if (! folder.createDirectory())
        return false;

    // The synth runs at the rate that writeWav puts in the file, so the voices play back at their
    // intended pitch.
    const AnalogueDrumSynth synth (sampleRate);
    // Stops at the first failure and leaves the files written so far in the folder.
    for (int pad = 0; pad < (int) pads().size(); ++pad)
        if (! writeWav (sampleFile (folder, pad), synth.render (pads()[(size_t) pad].voice)))
            return false;
    return true;
}

void FactoryKitGenerator::buildState (AudioProcessor& processor, const juce::File& sampleFolder)
{
    auto& state = processor.getStateTree();
    auto sounds = state.getOrCreateChildWithName (Keys::sounds, nullptr);
    // Unlike the other nodes, the parameters are only looked up, not created, so the processor
    // must have set them up before this runs.
    auto block = state.getChildWithName (Keys::parameters);
    // Clearing first makes a second call replace the sixteen sounds instead of adding sixteen
    // more.
    sounds.removeAllChildren (nullptr);

    juce::ValueTree triggerMap (Keys::triggerMap);
    for (int slot = 0; slot < (int) pads().size(); ++slot)
    {
        const auto& pad = pads()[(size_t) slot];
        juce::ValueTree sound (Keys::sound);
        sound.setProperty (Keys::slot, slot, nullptr);
        sound.setProperty (Keys::name, pad.name, nullptr);
        sound.setProperty (Keys::location, SampleSource (sampleFile (sampleFolder, slot)).toURL().toString (false),
                           nullptr);
        sound.appendChild (makeGroup (Keys::chokeGroup, pad.chokes), nullptr);
        sounds.appendChild (sound, nullptr);

        const juce::ValueTree item (Keys::item, { { Keys::midiNote, pad.generalMidiNote }, { Keys::slot, slot } });
        triggerMap.appendChild (item, nullptr);
        // The snare, for example, is stored at -1 - 5 = -6 dB, which keeps the balance between the
        // pads unchanged.
        setParameter (block, slot, Keys::volume, pad.volumeDb - headroomDb);
        setParameter (block, slot, Keys::pan, pad.pan);
    }

    auto generalMidi = state.getOrCreateChildWithName (Keys::generalMidiMapping, nullptr);
    generalMidi.removeAllChildren (nullptr);
    generalMidi.appendChild (triggerMap, nullptr);

    // The preset is built from the state, so this follows the filling of the General MIDI map. The
    // copy replaces what the mapping node held but keeps the node itself and its type.
    state.getOrCreateChildWithName (Keys::mapping, nullptr)
        .copyPropertiesAndChildrenFrom (MappingPresets::createGeneralMidiMapping (state), nullptr);

    auto meta = state.getOrCreateChildWithName (Keys::meta, nullptr);
    meta.setProperty (Keys::creator, creator, nullptr);
    meta.setProperty (Keys::description, description(), nullptr);
}

// The processor exists only for this call. The result is false when the parent folder can't be
// made or the save fails.
bool FactoryKitGenerator::writeKit (const juce::File& kitFile, const juce::File& sampleFolder)
{
    AudioProcessor processor (false, false);
    buildState (processor, sampleFolder);

    if (! kitFile.getParentDirectory().createDirectory())
        return false;

    // The samples' build folder means nothing on another machine: the kit keeps no origins.
    Kit::SaveOptions options;
    options.stripOrigins = true;
    return processor.saveKit (std::make_shared<Kit> (kitFile), options);
}

// The voices, the first note and the hi-hat choke are spelled out by hand here, so a change to the
// pad table needs a matching change in this text.
juce::String FactoryKitGenerator::description()
{
    return "Sixteen voices of a classic analogue drum machine, synthesised by Korvel: long and short bass "
           "drums, snare, rim shot, clap, closed and open hi-hats, low, mid and high toms, cymbal, cowbell, "
           "high and low congas, maracas and clave. The pads play from note 36 up, one note each; choose the "
           "General MIDI mapping preset to play them from their General MIDI drum notes. The closed hi-hat "
           "cuts the open one.";
}

} // namespace korvel
