/*
 * Checks the Hydrogen importer against real installed kits, using a second, simpler reading of
 * each drumkit.xml as the expected result. One parameterised test compares the imported pads value
 * by value: names, levels, pan, layer ranges and choke groups. The other writes the import to a
 * kit file, opens it in a processor, plays each reachable layer and finds out by correlation which
 * source sample was heard. Both walk pads and layers by index, so the reader here has to keep
 * instruments and layers in file order.
 */
#include "engine/SampledSound.h"
#include "kit/HydrogenKitReader.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitFixtures.h"
#include "kit/KitImportWriter.h"
#include "kit/StateLoader.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvel;

// The kits of Debian's hydrogen-drumkits package (scripts/install-deps --test installs it),
// each checked against its own drumkit.xml, read here with the framework's XML parser.

namespace
{
const juce::File installedKits ("/usr/share/hydrogen/data/drumkits");

// Exact folder names under the directory above, spaces and dots included. Each one becomes the
// parameter of the tests below.
const char* const debianKits[] = {
    "Audiophob",           "BJA_Pacific",  "ColomboAcousticDrumkit", "ElectricEmpireKit",   "ForzeeStereo",
    "Gimme A Hand 1.0",    "HardElectro1", "Millo-Drums_v.1",        "Millo_MultiLayered2", "Millo_MultiLayered3",
    "The Black Pearl 1.0", "VariBreaks",   "circAfrique v4",         "rumpf_kit_z01_h2"};

// The defaults describe a plain layer: full velocity range, unchanged level and pitch.
struct XmlLayer
{
    juce::File file;
    // Low and high are fractions of full velocity from 0 to 1, gain is a linear factor, and pitch
    // is in semitones, compared later with the import's cents.
    double low = 0.0, high = 1.0, gain = 1.0, pitch = 0.0;
};

struct XmlInstrument
{
    juce::String name;
    // Linear factors. Volume and gain are multiplied into one pad level, and the difference of the
    // two pan values gives the pad's pan.
    double volume = 1.0, gain = 1.0, panL = 1.0, panR = 1.0;
    // Negative means the instrument belongs to no group.
    int muteGroup = -1;
    std::vector<XmlLayer> layers; // only those whose file is there
};

// The fallback applies when the tag is absent. A tag that is present but empty reads as 0.
double childNumber (const juce::XmlElement& e, const char* tag, double fallback)
{
    const auto* child = e.getChildByName (tag);
    return child != nullptr ? child->getAllSubText().trim().getDoubleValue() : fallback;
}

std::vector<XmlInstrument> readInstruments (const juce::File& kitFolder)
{
    std::vector<XmlInstrument> result;
    const auto root = juce::XmlDocument::parse (kitFolder.getChildFile ("drumkit.xml"));
    // A fatal assertion can't be used in a function that returns a value, so the failure is
    // recorded and an empty list goes back.
    EXPECT_NE (root, nullptr);
    if (root == nullptr)
        return result;
    for (const auto* instrument : root->getChildByName ("instrumentList")->getChildWithTagNameIterator ("instrument"))
    {
        XmlInstrument i;
        i.name = instrument->getChildElementAllSubText ("name", {}).trim();
        // Unnamed instruments are called by their place counted from 1: the third one becomes "Pad
        // 3".
        if (i.name.isEmpty())
            i.name = "Pad " + juce::String ((int)result.size() + 1);
        i.volume = childNumber (*instrument, "volume", 1.0);
        i.gain = childNumber (*instrument, "gain", 1.0);
        i.panL = childNumber (*instrument, "pan_L", 1.0);
        i.panR = childNumber (*instrument, "pan_R", 1.0);
        i.muteGroup = (int)childNumber (*instrument, "muteGroup", -1);
        // Drops layers whose file is missing, so later layers move up. Positions in the list
        // therefore count existing files, not layer elements.
        const auto add = [&] (const juce::String& name, double low, double high, double gain, double pitch)
        {
            const auto file = kitFolder.getChildFile (name);
            if (name.isNotEmpty() && file.existsAsFile())
                i.layers.push_back ({file, low, high, gain, pitch});
        };
        for (const auto* layer : instrument->getChildWithTagNameIterator ("layer"))
            add (layer->getChildElementAllSubText ("filename", {}).trim(), childNumber (*layer, "min", 0),
                 childNumber (*layer, "max", 1), childNumber (*layer, "gain", 1), childNumber (*layer, "pitch", 0));
        // An instrument without any layer element names its file directly; it is read as one layer
        // over the full range.
        if (instrument->getChildByName ("layer") == nullptr)
            add (instrument->getChildElementAllSubText ("filename", {}).trim(), 0, 1, 1, 0);
        // Added even when it has no layers left. Leaving it out would shift the instruments after
        // it away from their slots.
        result.push_back (i);
    }
    return result;
}

// Keeps the order of the layer children, since the index that LayerTable picks is compared with a
// position in the XML's list.
std::vector<LayerTable::Range> importedRanges (const juce::ValueTree& pad)
{
    std::vector<LayerTable::Range> ranges;
    for (const auto& layer : pad.getChildWithName (Keys::layers))
        ranges.push_back ({(int)layer[Keys::velocityLow], (int)layer[Keys::velocityHigh]});
    return ranges;
}

/** The layer Hydrogen plays for a velocity: the first whose min <= v / 127 <= max. */
int firstHolding (const std::vector<XmlLayer>& layers, int velocity)
{
    // The tolerance lets decimal limits hold the velocity they were rounded from: 64 / 127 is
    // 0.50393701, slightly above a written maximum of 0.503937, yet velocity 64 still belongs to
    // that layer. Where ranges overlap the earlier layer wins, and a velocity in a gap gives -1.
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].low <= velocity / 127.0 + 1e-6 && velocity / 127.0 - 1e-6 <= layers[i].high)
            return (int)i;
    return -1;
}

class DebianKit : public testing::TestWithParam<const char*>
{
protected:
    juce::File kitFolder() const { return installedKits.getChildFile (GetParam()); }
};
} // namespace

// Makes a missing package show up as one clear message with the way to install it, beside the
// failures of the tests for each kit.
TEST (HydrogenDebianKits, AllFourteenAreInstalled)
{
    ASSERT_TRUE (installedKits.isDirectory()) << "install hydrogen-drumkits (scripts/install-deps --test)";
    for (const auto* name : debianKits)
        EXPECT_TRUE (installedKits.getChildFile (name).getChildFile ("drumkit.xml").existsAsFile()) << name;
}

TEST_P (DebianKit, ImportsAsItsDrumkitXmlDescribesIt)
{
    // Two separate readings of the same folder: the test's own as the expectation, and the
    // importer's as the subject.
    const auto instruments = readInstruments (kitFolder());
    const auto import = HydrogenKitReader::read (kitFolder());
    ASSERT_FALSE (import.failed()) << import.getError();

    // Mute group number to the slots in it, gathered in ascending slot order during the loop and
    // used once the pads have been walked.
    std::map<int, juce::StringArray> groups;
    for (int slot = 0; slot < juce::jmin (16, (int)instruments.size()); ++slot)
    {
        const auto& expected = instruments[(size_t)slot];
        SCOPED_TRACE ("pad " + juce::String (slot + 1) + " " + expected.name);
        const auto pad = import.getPad (slot);
        // A pad must exist exactly when at least one of its sample files does. Slots without files
        // are then skipped, and so join no mute group.
        ASSERT_EQ (pad.isValid(), !expected.layers.empty());
        if (!pad.isValid())
            continue;

        EXPECT_EQ (pad[Keys::name].toString(), expected.name);
        ASSERT_EQ (KitImport::getNumLayers (pad),
                   (int)juce::jmin ((size_t)LayerTable::maximumLayers, expected.layers.size()));
        // The product of the two factors in decibels, held to -60 to 6. A volume of 0.5 with gain
        // 1 gives about -6.02 dB, and a product of 4 would be 12.04 dB and stops at 6. The tiny
        // minimum keeps the logarithm finite for a muted instrument.
        const auto db =
            juce::jlimit (-60.0, 6.0, 20.0 * std::log10 (juce::jmax (1e-9, expected.volume * expected.gain)));
        EXPECT_NEAR (KitImport::parameterValue (pad, Keys::volume), db, 1e-6);
        // Pan is stored as whole steps of the pad's -50…50 range.
        EXPECT_NEAR (KitImport::parameterValue (pad, Keys::pan), (expected.panR - expected.panL) * 50.0, 0.5);

        // Each velocity plays the layer Hydrogen plays for it, and every layer's range lies
        // inside the one its drumkit.xml gives.
        const auto ranges = importedRanges (pad);
        const LayerTable table (ranges, LayerTable::Selection::velocity);
        // Velocities in a gap between the XML's ranges have no expected layer and aren't compared.
        for (int v = 1; v <= 127; ++v)
            if (const auto first = firstHolding (expected.layers, v); first >= 0)
            {
                EXPECT_EQ (table.pick (v, 0, [] (int) { return true; }), first) << "velocity " << v;
            }
        // Stays within the expected layers too, because the layer count was checked by a fatal
        // assertion above. Dividing the whole velocities by 127 brings them to the XML's scale,
        // and a pitch of 0.5 semitones must come out as 50 cents.
        for (size_t i = 0; i < ranges.size(); ++i)
        {
            EXPECT_GE (ranges[i].low / 127.0, expected.layers[i].low - 1e-6) << i;
            EXPECT_LE (ranges[i].high / 127.0, expected.layers[i].high + 1e-6) << i;
            const auto layer = pad.getChildWithName (Keys::layers).getChild ((int)i);
            EXPECT_NEAR ((double)layer[Keys::gainDb], 20.0 * std::log10 (expected.layers[i].gain), 1e-6) << i;
            EXPECT_NEAR ((double)layer[Keys::tuning], expected.layers[i].pitch * 100.0, 1e-6) << i;
        }

        if (expected.muteGroup >= 0)
            groups[expected.muteGroup].add (juce::String (slot));
    }

    // Pads sharing a mute group choke each other, and nothing else.
    for (int slot = 0; slot < 16; ++slot)
    {
        const auto pad = import.getPad (slot);
        if (!pad.isValid())
            continue;
        // The other members of the pad's group in ascending slot order. With slots 2, 5 and 7 in
        // one group, pad 5 expects 2 and 7. The arrays are compared in order, so the import has to
        // list them the same way.
        juce::StringArray expected;
        for (const auto& [group, members] : groups)
            if (members.contains (juce::String (slot)))
                for (const auto& other : members)
                    if (other != juce::String (slot))
                        expected.add (other);
        juce::StringArray choked;
        for (const auto& item : pad.getChildWithName (Keys::chokeGroup))
            choked.add (item[Keys::index].toString());
        EXPECT_EQ (choked, expected) << "pad " << slot + 1;
    }

    // Index 16 is the seventeenth instrument, the first without a pad. Names are collected in file
    // order, and the import's line must match that order.
    juce::StringArray pastTheLast;
    for (size_t i = 16; i < instruments.size(); ++i)
        pastTheLast.add (instruments[i].name);
    for (const auto& line : import.getLeftOut())
        if (line.name == "instruments past the 16th")
        {
            EXPECT_EQ (line.items, pastTheLast);
        }
}

namespace
{
juce::AudioBuffer<float> readWhole (juce::AudioFormatManager& formats, const juce::File& file, double& rate)
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    // Tries the known formats on the content in turn. Each try opens a new stream, because
    // createReaderFor takes the stream over and, with true, deletes it when the format doesn't
    // fit.
    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
        reader.reset (formats.getKnownFormat (i)->createReaderFor (new juce::FileInputStream (file), true));
    // On failure the buffer is empty and the caller's rate keeps the value it had.
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

/** The sample as the pad plays it at `rate` with `cents` of tuning, channels summed, by
    linear interpolation: an independent reference, close enough to correlate. */
std::vector<float> reference (const juce::AudioBuffer<float>& sample, double sampleRate, double rate, double cents,
                              int frames)
{
    // Source frames to advance per output frame. A 48 kHz file played at 44.1 kHz moves about
    // 1.088 frames at a time, and 1200 cents of tuning doubles that.
    const auto step = sampleRate / rate * std::pow (2.0, cents / 1200.0);
    std::vector<float> out ((size_t)frames, 0.0f);
    for (int n = 0; n < frames; ++n)
    {
        const auto position = n * step;
        const auto i = (int)position;
        // Interpolation needs the following frame as well, so it stops before the last one and the
        // rest of the output stays zero. An empty sample therefore gives silence.
        if (i + 1 >= sample.getNumSamples())
            break;
        const auto fraction = (float)(position - i);
        // Summing the channels matches the played signal, which is the sum of the two output
        // channels.
        for (int c = 0; c < sample.getNumChannels(); ++c)
            out[(size_t)n] += sample.getSample (c, i) * (1.0f - fraction) + sample.getSample (c, i + 1) * fraction;
    }
    return out;
}

/** Where the hit starts: the first frame at a tenth of the peak (recorded takes may begin
    with a stretch of room noise). */
size_t onsetOf (const std::vector<float>& x)
{
    float peak = 0.0f;
    for (const auto v : x)
        peak = juce::jmax (peak, std::abs (v));
    // For a silent signal the threshold is 0, so the first frame already meets it and the result
    // is 0. The return after the loop serves an empty one.
    for (size_t n = 0; n < x.size(); ++n)
        if (std::abs (x[n]) >= 0.1f * peak)
            return n;
    return 0;
}

// Frames compared after the onset, about 46 ms at 44.1 kHz.
constexpr size_t window = 2048;

/** Best normalised correlation of the signals' differences from the reference's onset on,
    over small lags (the voice may start a few frames late). Takes of one drum share their
    low end; the differences weigh the detail that tells them apart. */
double correlation (const std::vector<float>& played, const std::vector<float>& expected)
{
    const auto start = onsetOf (expected);
    // The lowest value a correlation can have, and the result when no lag gives both signals any
    // energy.
    double best = -1.0;
    // Shifts the played signal to find a late start of up to 64 frames. A voice that starts before
    // the reference isn't searched for.
    for (size_t lag = 0; lag <= 64; ++lag)
    {
        double sum = 0, a2 = 0, b2 = 0;
        // Starts at 1 at the earliest, since each difference needs the sample before it.
        for (size_t n = juce::jmax ((size_t)1, start);
             n < start + window && n + lag < played.size() && n < expected.size(); ++n)
        {
            const auto a = (double)played[n + lag] - played[n + lag - 1], b = (double)expected[n] - expected[n - 1];
            sum += a * b;
            a2 += a * a;
            b2 += b * b;
        }
        // Dividing by both energies removes the level: halving the played signal halves the sum
        // and the root alike. Volume, velocity and layer gain thus don't affect the score. Silent
        // stretches are skipped, as they would divide by zero.
        if (a2 > 0 && b2 > 0)
            best = juce::jmax (best, sum / std::sqrt (a2 * b2));
    }
    return best;
}
} // namespace

// Follows the whole path from import through the written file and state loading to audio. The
// sound is compared with every layer of the pad, so playing the wrong take fails even if the takes
// are much alike.
TEST_P (DebianKit, EachLayerPlaysAtAVelocityOfItsRange)
{
    constexpr double rate = 44100.0;
    // References are rendered for up to three seconds, 132300 frames, so that a late onset still
    // has room for the comparison window.
    constexpr int block = 512, longest = 3 * 44100;

    test::ScopedKitFolders folders;
    auto import = HydrogenKitReader::read (kitFolder());
    ASSERT_FALSE (import.failed()) << import.getError();
    const auto kitFile = folders["Imported.korvel"];
    ASSERT_TRUE (KitImportWriter::write (import, kitFile).wasOk());

    auto processor = test::makeProcessor();
    auto kit = std::make_shared<Kit> (kitFile);
    // Loaded before its state stream is asked for, and held in a shared pointer that the loader
    // receives along with the stream.
    ASSERT_TRUE (kit->load (nullptr));
    auto stream = kit->createStateStream();
    StateLoader loader (processor->getStateTree(), processor->getKitManager(), StateLoader::Options::openKit());
    ASSERT_TRUE (loader.restoreState (*stream, kit)) << loader.getStatusMessage();
    ASSERT_TRUE (test::runMessageLoopUntil (
        [&]
        {
            // Waits for each layer of a pad, not just the first, as the velocities below reach
            // them in turn. Slots without a sound are passed over, since a kit may fill fewer than
            // sixteen.
            for (int pad = 0; pad < 16; ++pad)
                if (const auto sound = processor->getVoiceDispatcher().soundAt (pad))
                    for (int i = 0; i < sound->getNumLayers(); ++i)
                        if (!sound->getLayer (i).isLoaded())
                            return false;
            return true;
        },
        300000));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (int slot = 0; slot < 16; ++slot)
    {
        const auto pad = import.getPad (slot);
        if (!pad.isValid())
            continue;
        SCOPED_TRACE ("pad " + juce::String (slot + 1) + " " + pad[Keys::name].toString());
        const auto layers = pad.getChildWithName (Keys::layers);
        std::vector<std::vector<float>> references;
        std::vector<juce::String> entries;
        for (int i = 0; i < layers.getNumChildren(); ++i)
        {
            // The first layer's sample path is stored on the pad itself, later ones on their own
            // layer.
            const auto entry = i == 0 ? pad[Keys::internal].toString() : layers.getChild (i)[Keys::internal].toString();
            // Preset to the playback rate, so the reference below gets a usable rate even when the
            // file can't be read.
            double sampleRate = rate;
            // Cuts the entry's leading folder to get the file's path in the original kit:
            // "folder/kick.wav" becomes "kick.wav". The reference thus comes from the source file,
            // not from the written copy.
            const auto sample = readWhole (
                formats, kitFolder().getChildFile (entry.fromFirstOccurrenceOf ("/", false, false)), sampleRate);
            references.push_back (reference (sample, sampleRate, rate, layers.getChild (i)[Keys::tuning], longest));
            entries.push_back (entry);
        }

        for (int i = 0; i < layers.getNumChildren(); ++i)
        {
            const auto low = (int)layers.getChild (i)[Keys::velocityLow],
                       high = (int)layers.getChild (i)[Keys::velocityHigh];
            // The middle of the range, rounded down: 64 to 127 gives 95. This is the one velocity
            // tried for the layer.
            const auto velocity = (low + high) / 2;
            // A layer that an earlier one covers whole has no velocity to be heard at.
            if (LayerTable (importedRanges (pad), LayerTable::Selection::velocity)
                    .pick (velocity, 0, [] (int) { return true; }) != i)
                continue;

            // Each hit alone: the last one may still ring (another pad's crash, say), and
            // stopped voices fade out over the next blocks.
            processor->getVoiceDispatcher().stopAllVoices();
            processor->releaseResources();
            processor->prepareToPlay (rate, block);
            juce::AudioBuffer<float> buffer (32, block);
            // Runs blocks without notes until both output channels are exactly zero. The limit of
            // 1000 blocks, about 11.6 seconds, keeps a sound that never ends from hanging the
            // test.
            for (int quiet = 0; quiet < 1000; ++quiet)
            {
                juce::MidiBuffer none;
                buffer.clear();
                processor->processBlock (buffer, none);
                if (buffer.getMagnitude (0, 0, block) == 0.0f && buffer.getMagnitude (1, 0, block) == 0.0f)
                    break;
            }
            std::vector<float> played;
            size_t frames = 0;
            // Plays long enough for the reference with the latest onset. The 128 extra frames
            // cover the largest lag of 64, so no score suffers from a shortened window.
            for (const auto& r : references)
                frames = juce::jmax (frames, onsetOf (r) + window + 128);
            // One block more than the whole division, so the frames wanted are covered: 2176
            // frames give 4 + 1 blocks, or 2560 frames. The note goes out with the first block.
            for (int b = 0; b < (int)frames / block + 1; ++b)
            {
                juce::MidiBuffer midi;
                if (b == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36 + slot, (juce::uint8)velocity), 0);
                buffer.clear();
                processor->processBlock (buffer, midi);
                for (int n = 0; n < block; ++n)
                    played.push_back (buffer.getSample (0, n) + buffer.getSample (1, n));
            }

            // Takes that are the same audio (a kit may hold one twice, under two names)
            // correlate alike: the layer's own sample must be within a hair of the best.
            std::vector<double> scores;
            for (const auto& r : references)
                scores.push_back (correlation (played, r));
            // Scores are in layer order, and of equal scores the first is taken. The index is used
            // for the failure message too, which names the sample that was really heard.
            const auto best = std::max_element (scores.begin(), scores.end()) - scores.begin();
            EXPECT_GT (scores[(size_t)i], scores[(size_t)best] - 1e-3)
                << "velocity " << velocity << " plays " << entries[(size_t)best] << " (" << scores[(size_t)best]
                << "), not " << entries[(size_t)i] << " (" << scores[(size_t)i] << ")";
        }
    }
}

// Test names may not hold spaces, dots or dashes, so only letters and digits stay: "Gimme A Hand
// 1.0" becomes "GimmeAHand10". Folder names that differ in punctuation alone would collide here.
INSTANTIATE_TEST_SUITE_P (HydrogenDebianKits, DebianKit, testing::ValuesIn (debianKits),
                          [] (const testing::TestParamInfo<const char*>& info)
                          {
                              auto name = juce::String (info.param)
                                              .retainCharacters (
                                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
                              return std::string (name.toRawUTF8());
                          });
