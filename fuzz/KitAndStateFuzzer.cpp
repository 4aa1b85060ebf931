// Kit files and state documents from arbitrary bytes. Each input is restored as a state
// document (as a host hands one over), then written as a kit file and opened the way the
// program opens kits: load and index, restore the state stream, read the creator, and read
// the head of every stored sample.

#include "FuzzSupport.h"

#include "kit/CollectPadParameters.h"
#include "kit/DefaultState.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitManager.h"
#include "kit/StateLoader.h"
#include "kit/StateSerialiser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

using namespace korvel;

namespace
{
// A pad reads its sample in full; the head is enough to exercise the entry streams.
constexpr int sampleHeadBytes = 65536;

// Builds one parameter node from an id and a value. The ids take the form pad number, colon, name,
// such as "6:pan", and are later looked up by exact text.
juce::ValueTree param (const juce::String& id, const juce::var& value)
{
    juce::ValueTree p (Keys::PARAM);
    p.setProperty (Keys::id, id, nullptr);
    p.setProperty (Keys::value, value, nullptr);
    return p;
}

/** A live tree as the processor builds it: every pad with its volume and pan. */
juce::ValueTree freshTarget()
{
    // One node per id, from "0:volume" and "0:pan" up to "15:volume" and "15:pan", all at 0.0. The
    // tree is built anew on each call, so a restore cannot leave changes behind in the target of
    // the next one.
    juce::ValueTree block (Keys::parameters);
    for (int pad = 0; pad < 16; ++pad)
    {
        block.appendChild (param (juce::String (pad) + ":volume", 0.0), nullptr);
        block.appendChild (param (juce::String (pad) + ":pan", 0.0), nullptr);
    }
    return createDefaultState (block);
}

struct Fuzzer
{
    // Has to stay the first member. Its constructor sets HOME to the scratch folder before the kit
    // manager is built and before the user kit folder is asked for below. Members are destroyed in
    // reverse order, so the manager is gone before the scratch folder is deleted.
    fuzz::Environment environment;
    std::unique_ptr<KitManager> kits = std::make_unique<KitManager>();
    // One path serves all inputs; openKit replaces its content each time.
    juce::File kitFile = KitManager::userKitFolder().getChildFile (juce::String ("Input") + Kit::fileExtension);

    void restoreDocument (const uint8_t* data, size_t size)
    {
        // The loader needs a kit to go with the document. This one is only constructed on the
        // path, never loaded, so the restored bytes come straight from the input.
        const auto kit = std::make_shared<Kit> (kitFile);
        StateLoader loader (freshTarget(), kits.get(), StateLoader::Options::all());
        loader.restoreState (data, size, kit);
    }

    void openKit (const uint8_t* data, size_t size)
    {
        // With zero bytes, JUCE deletes the file instead of writing an empty one, so an empty
        // input goes on to load a path where no file exists.
        if (! kitFile.replaceWithData (data, size))
            return;

        // A new object for each input, made after the file is written, so no index from an earlier
        // input is reused.
        const auto kit = std::make_shared<Kit> (kitFile);
        LoadError error;
        // A refused file is an ordinary outcome for arbitrary bytes and simply ends the run.
        // Faults show up as crashes or aborts, not through this result.
        if (! kit->load (&error))
            return;

        // A kit without a state stream skips only the restore; the creator and the samples are
        // still read.
        if (auto stream = kit->createStateStream())
        {
            StateLoader loader (freshTarget(), kits.get(), StateLoader::Options::openKit());
            loader.restoreState (*stream, kit);
        }
        // Both results are dropped: the calls are made for the reading they do.
        kit->getCreator();
        kit->hasSamplesInSubfolders();

        for (const auto& entry : kit->sampleEntryPaths())
            if (auto stream = SampleSource (kit, entry).createInputStream())
            {
                juce::MemoryBlock head;
                // Reads up to 65536 bytes and less if the entry ends sooner, so an entry that
                // unpacks to a huge size costs little time and memory.
                stream->readIntoMemoryBlock (head, sampleHeadBytes);
            }
    }
};

// The libFuzzer entry points and writeSeeds are free functions and reach the shared instance
// through this pointer. It owns nothing and is set in LLVMFuzzerInitialize before either of them
// uses it.
Fuzzer* fuzzer = nullptr;

// Seeds ------------------------------------------------------------------------------------

juce::MemoryBlock tinyWav()
{
    juce::AudioBuffer<float> buffer (1, 64);
    // A sine that fades linearly: the envelope is 1 at frame 0, 0.5 at frame 32 and 1/64 at frame
    // 63. The peak stays below 0.5, so nothing clips in 16 bits.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.5f * std::sin (0.3f * (float) i) * (1.0f - (float) i / 64.0f));

    juce::MemoryBlock bytes;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return bytes;
}

juce::ValueTree soundNode (int slot, const juce::String& name, const juce::File& sample)
{
    juce::ValueTree sound (Keys::sound);
    sound.setProperty (Keys::slot, slot, nullptr);
    sound.setProperty (Keys::name, name, nullptr);
    sound.setProperty (Keys::location, juce::URL (sample).toString (false), nullptr);

    // The group is a list of items that each carry an index. Here it holds just the pad's own
    // slot, so slot 6 gives one item with index 6.
    juce::ValueTree choke (Keys::chokeGroup);
    juce::ValueTree item (Keys::item);
    item.setProperty (Keys::index, slot, nullptr);
    choke.appendChild (item, nullptr);
    sound.appendChild (choke, nullptr);
    return sound;
}

/** A live state with two pads on the given samples, a General MIDI map and meta data. */
juce::ValueTree liveState (const juce::File& kick, const juce::File& hat)
{
    auto state = freshTarget();
    // ValueTree is a handle to shared data, so edits through this and the parameter block below
    // change the returned state itself.
    auto sounds = state.getChildWithName (Keys::sounds);
    sounds.appendChild (soundNode (0, "Kick", kick), nullptr);
    sounds.appendChild (soundNode (6, "Hat", hat), nullptr);

    auto block = state.getChildWithName (Keys::parameters);
    // The ids must match those made in freshTarget, since a failed lookup yields an invalid tree.
    // The values differ from the 0.0 there, giving the two sampled pads settings of their own.
    block.getChildWithProperty (Keys::id, "0:volume").setProperty (Keys::value, -6.0, nullptr);
    block.getChildWithProperty (Keys::id, "6:pan").setProperty (Keys::value, 0.25, nullptr);

    juce::ValueTree generalMidi (Keys::generalMidiMapping);
    juce::ValueTree triggers (Keys::triggerMap);
    juce::ValueTree item (Keys::item);
    item.setProperty (Keys::midiNote, 36, nullptr);
    item.setProperty (Keys::slot, 0, nullptr);
    triggers.appendChild (item, nullptr);
    generalMidi.appendChild (triggers, nullptr);
    state.appendChild (generalMidi, nullptr);

    juce::ValueTree meta (Keys::meta);
    meta.setProperty (Keys::creator, "Fuzz", nullptr);
    meta.setProperty (Keys::description, "Seed kit", nullptr);
    state.appendChild (meta, nullptr);
    return state;
}

juce::String documentText (const juce::ValueTree& live)
{
    const auto pads = PadParameterNodes::collect (live.getChildWithName (Keys::sounds),
                                                  live.getChildWithName (Keys::parameters), nullptr);
    return StateSerialiser::toXmlText (StateSerialiser (live, pads).serialiseState());
}

juce::MemoryBlock archiveOf (std::initializer_list<std::pair<const char*, juce::String>> entries, int compression)
{
    juce::ZipFile::Builder builder;
    // The builder takes ownership of each stream, and each stream keeps its own copy of the text.
    // The fixed time stamp keeps the archive bytes from changing with the moment of the run.
    for (auto& [name, text] : entries)
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), compression,
                          name, juce::Time (2024, 0, 1, 0, 0));
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

void writeSeeds (const juce::File& folder)
{
    const auto scratch = fuzzer->environment["seed-samples"];
    scratch.createDirectory();
    const auto wav = tinyWav();
    const auto kick = scratch.getChildFile ("Kick.wav");
    const auto hat = scratch.getChildFile ("Hat.wav");
    kick.replaceWithData (wav.getData(), wav.getSize());
    hat.replaceWithData (wav.getData(), wav.getSize());

    const auto live = liveState (kick, hat);
    const auto document = documentText (live);
    fuzz::writeSeed (folder, "state-current.xml", document);
    fuzz::writeSeed (folder, "state-empty.xml", "<korvel version=\"5\"/>");
    // Here the pad is keyed by note 36, in the sound node and in the parameter id alike, and the
    // sample's url sits in a nested element.
    fuzz::writeSeed (folder, "state-version0.xml",
                     "<Korvel version=\"0\" creator=\"Korvel 0.2\"><sounds><sound note=\"36\" name=\"A\">"
                     "<sampled url=\"file:///srv/a.wav\"/></sound></sounds><KorvelParams>"
                     "<PARAM id=\"36:volume\" value=\"-4\"/><ViewState selectedSlot=\"36\"/></KorvelParams></Korvel>");
    fuzz::writeSeed (folder, "state-version3.xml",
                     "<Korvel version=\"3\" creator=\"Korvel 0.8\" label=\"Old\"><sounds><sound slot=\"2\" "
                     "url=\"file:///srv/Kick.wav\"/></sounds><gmMapping/></Korvel>");

    // Kits written by our own save: samples stored inside, and kept beside the kit.
    const std::pair<const char*, Kit::SaveOptions> saves[] = { { "kit-stored.korvel", {} },
                                                              { "kit-beside.korvel", { true, true } } };
    // Each kit is saved in the scratch folder and only the kit file is copied out, so samples kept
    // beside it do not end up among the seeds. A failed save is reported and the remaining seeds
    // are still written.
    for (const auto& [name, options] : saves)
    {
        const auto pads = PadParameterNodes::collect (live.getChildWithName (Keys::sounds),
                                                      live.getChildWithName (Keys::parameters), nullptr);
        const auto kit = std::make_shared<Kit> (scratch.getChildFile (name));
        if (Kit::saveKit (kit, live, pads, {}, nullptr, options))
            scratch.getChildFile (name).copyFileTo (folder.getChildFile (name));
        else
            std::fprintf (stderr, "cannot save seed kit %s\n", name);
    }

    // Hand-made archives: stored and deflated manifests, the legacy entry, a state entry.
    const auto manifest = "<korvel version=\"5\" creator=\"Korvel 1.0.9\"><kit label=\"x\"><sounds>"
                          "<sound slot=\"1\" internal=\"Samples/a.wav\"/></sounds></kit></korvel>";
    // The first archive holds the sample its manifest names; the second holds a different one, in
    // a subfolder. The sample bodies are just four bytes, and the last archive carries a full
    // state document next to the manifest.
    const std::pair<const char*, juce::MemoryBlock> archives[] = {
        { "zip-stored.korvel", archiveOf ({ { "kit1.xml", manifest }, { "Samples/a.wav", "RIFF" } }, 0) },
        { "zip-deflated.korvel", archiveOf ({ { "kit1.xml", manifest }, { "Samples/sub/b.wav", "RIFF" } }, 9) },
        { "zip-legacy.korvel", archiveOf ({ { "kit", "<Kit version=\"0\"/>" } }, 0) },
        { "zip-state.korvel", archiveOf ({ { "kit1.xml", manifest }, { "state", document } }, 9) },
    };
    for (const auto& [name, bytes] : archives)
        fuzz::writeSeed (folder, name, bytes.getData(), bytes.getSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // Built on the first call and destroyed at normal process exit, which includes the exit after
    // writing seeds, so the scratch folder is removed then too.
    static Fuzzer instance;
    // Must come before the seed request is handled, because writeSeeds takes its sample folder
    // from this instance.
    fuzzer = &instance;
    fuzz::makeSeedsIfAsked (*argc, *argv, writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzer->restoreDocument (data, size);
    fuzzer->openKit (data, size);
    // Zero lets libFuzzer keep the input in its corpus if it reached new code, even when the kit
    // was refused.
    return 0;
}
