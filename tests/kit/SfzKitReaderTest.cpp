/*
 * Checks how SFZ text becomes the pads, layers, notes and chokes of a kit, and how the import
 * reports what it had to leave out. An Instrument synthesises samples into a temporary folder and
 * writes SFZ text beside them; the samples have to exist before the text is read, since a region
 * without its file is dropped and reported. Small helpers flatten the resulting trees into plain
 * values that compare and print well. The last tests feed large, self-including and malformed
 * files to the reader.
 */
#include "kit/SfzKitReader.h"
#include "kit/Keys.h"
#include "support/AudioFixtures.h"
#include "support/TimeLimit.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** An instrument folder: samples synthesised into it and SFZ files written beside them. */
struct Instrument
{
    test::TemporaryFolder folder;

    void samples (std::initializer_list<juce::String> paths)
    {
        int n = 0;
        for (const auto& path : paths)
        {
            const auto file = folder[path];
            file.getParentDirectory().createDirectory();
            // The second argument grows by 10 from file to file within one call, so those samples
            // differ; a new call starts at 300 again.
            EXPECT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 300 + 10 * n++, 48000.0), 48000.0, 16));
        }
    }

    KitImport read (const juce::String& text, const juce::String& name = "Kit.sfz")
    {
        // Reading again under the same name replaces the earlier text; another name keeps both
        // files in the folder.
        EXPECT_TRUE (folder[name].replaceWithText (text));
        return SfzKitReader::read (folder[name]);
    }
};

struct Layer
{
    juce::String entry;
    int low, high;
    double gainDb, cents;
    bool operator== (const Layer& o) const
    {
        // Gain and tuning are differences of decimal values, so they are compared with a small
        // tolerance, velocities and names exactly.
        return entry == o.entry && low == o.low && high == o.high && std::abs (gainDb - o.gainDb) < 1e-6 &&
               std::abs (cents - o.cents) < 1e-6;
    }
};

// googletest finds this operator through the type's namespace and prints layers readably when a
// comparison fails.
std::ostream& operator<< (std::ostream& out, const Layer& l)
{
    return out << "{" << l.entry << " " << l.low << "-" << l.high << " " << l.gainDb << " dB " << l.cents << " ct}";
}

/** The pad's layers, its own sample first, entries without the "Samples/" folder. */
std::vector<Layer> layersOf (const juce::ValueTree& sound)
{
    std::vector<Layer> result;
    const auto layers = sound.getChildWithName (Keys::layers);
    for (int i = 0; i < layers.getNumChildren(); ++i)
    {
        const auto node = layers.getChild (i);
        // The first layer node stands for the pad's own sample, whose file is named on the sound
        // node; the later ones name their own. Velocity, gain and tuning come from the layer node
        // in both cases, and a property that is absent reads as 0.
        const auto entry =
            (i == 0 ? sound : node)[Keys::internal].toString().fromFirstOccurrenceOf ("Samples/", false, false);
        result.push_back (
            {entry, node[Keys::velocityLow], node[Keys::velocityHigh], node[Keys::gainDb], node[Keys::tuning]});
    }
    return result;
}

std::vector<int> chokedBy (const juce::ValueTree& sound)
{
    // Gives the slots listed in this pad's choke group, in the order in which they are stored.
    std::vector<int> slots;
    for (const auto& item : sound.getChildWithName (Keys::chokeGroup))
        slots.push_back (item[Keys::index]);
    return slots;
}

/** Note -> slot of the kit's General MIDI map. */
std::map<int, int> noteMap (const KitImport& import)
{
    std::map<int, int> notes;
    for (const auto& item :
         import.getKitNode().getChildWithName (Keys::generalMidiMapping).getChildWithName (Keys::triggerMap))
        notes[item[Keys::midiNote]] = item[Keys::slot];
    return notes;
}

// Returns null if nothing was left out under this name. The pointer must not be used after the
// import is gone.
const KitImport::LeftOut* leftOut (const KitImport& import, const juce::String& name)
{
    for (const auto& l : import.getLeftOut())
        if (l.name == name)
            return &l;
    return nullptr;
}

int leftOutCount (const KitImport& import, const juce::String& name)
{
    // An absent name counts as 0, so a comparison with a positive count fails instead of crashing.
    const auto* l = leftOut (import, name);
    return l != nullptr ? l->count : 0;
}
} // namespace

TEST (SfzKitReader, ReadsKeysAsNumbersAndNoteNames)
{
    // Middle C is c4 = 60 and octaves start at -1, so a key is (octave + 1) * 12 + semitone: eb2
    // gives 3 * 12 + 3 = 39 and g9 gives 127. One step higher, g#9 would be 128 and is refused.
    // Unreadable text and values out of range both give -1.
    const std::pair<const char*, int> cases[] = {
        {"36", 36}, {"c4", 60}, {"C4", 60},  {"c#4", 61},  {"db4", 61}, {"Eb2", 39}, {"b3", 59},
        {"a-1", 9}, {"c-1", 0}, {"g9", 127}, {" 38 ", 38}, {"g#9", -1}, {"128", -1}, {"h2", -1},
        {"c", -1},  {"-3", -1}, {"c#", -1},  {"", -1},     {"4c", -1},
    };
    for (const auto& [text, key] : cases)
        EXPECT_EQ (SfzKitReader::parseKey (text), key) << text;
}

TEST (SfzKitReader, EachKeyBecomesAPadInKeyOrderWithItsVelocityLayers)
{
    Instrument kit;
    kit.samples ({"kick/soft.wav", "kick/mid.wav", "kick/hard.wav", "Snare.wav", "Tom Low.wav"});
    // The loudest region comes first in the text, so the expected order of layers shows that they
    // are sorted by velocity. One path uses a backslash and still finds its file.
    const auto import = kit.read (R"(
        <group> key=c2 volume=-6 pan=-40 tune=10
        <region> lovel=91 sample=kick\hard.wav volume=-2 offset=10 end=99
        <region> lovel=1 hivel=40 sample=kick/soft.wav offset=5
        <region> lovel=41 hivel=90 sample=kick/mid.wav transpose=1
        <group>
        <region> key=45 sample=Tom Low.wav pan=100 tune=-2000
        <region> lokey=38 hikey=38 pitch_keycenter=38 sample=Snare.wav volume=12
    )");
    ASSERT_FALSE (import.failed()) << import.getError();
    ASSERT_EQ (import.getNumPads(), 3);

    const auto kick = import.getPad (0), snare = import.getPad (1), tom = import.getPad (2);
    // A pad takes its name from its first layer after sorting, here the softest one.
    EXPECT_EQ (kick[Keys::name].toString(), "soft");
    EXPECT_EQ (snare[Keys::name].toString(), "Snare");
    EXPECT_EQ (tom[Keys::name].toString(), "Tom Low");
    EXPECT_EQ (noteMap (import), (std::map<int, int>{{36, 0}, {38, 1}, {45, 2}}));

    // The first layer's volume, pan and tuning go to the pad, the others' differences to the layers.
    EXPECT_EQ (layersOf (kick), (std::vector<Layer>{{"kick/soft.wav", 1, 40, 0, 0},
                                                    {"kick/mid.wav", 41, 90, 0, 100},
                                                    {"kick/hard.wav", 91, 127, 4, 0}}));
    EXPECT_DOUBLE_EQ (KitImport::parameterValue (kick, Keys::volume), -6.0);
    // SFZ pan runs from -100 to 100 and the pad's from -50 to 50, so -40 becomes -20.
    EXPECT_DOUBLE_EQ (KitImport::parameterValue (kick, Keys::pan), -20.0);
    EXPECT_DOUBLE_EQ (KitImport::parameterValue (kick, Keys::tuning), 10.0);
    EXPECT_FALSE (kick.hasProperty (Keys::layerSelection));
    // `offset` and `end` (the last frame played) trim the pad's own sample and each layer.
    EXPECT_EQ (kick[Keys::sampleStart], juce::var (5));
    // The soft region gives an `offset` but no `end`, and a property that was not given stays
    // absent instead of being filled in.
    EXPECT_FALSE (kick.hasProperty (Keys::sampleEnd));
    const auto hard = kick.getChildWithName (Keys::layers).getChild (2);
    EXPECT_EQ (hard[Keys::sampleStart], juce::var (10));
    // `end` names the last frame played and sampleEnd the one after it, so 99 becomes 100.
    EXPECT_EQ (hard[Keys::sampleEnd], juce::var (100));
    EXPECT_FALSE (kick.getChildWithName (Keys::layers).getChild (1).hasProperty (Keys::sampleStart));

    // Beyond the pad's ranges the parameter is clamped and the layer carries the rest.
    EXPECT_DOUBLE_EQ (KitImport::parameterValue (snare, Keys::volume), 6.0);
    EXPECT_EQ (layersOf (snare), (std::vector<Layer>{{"Snare.wav", 1, 127, 6, 0}}));
    EXPECT_DOUBLE_EQ (KitImport::parameterValue (tom, Keys::pan), 50.0);
    // -2000 cents split into -1200 on the pad and -800 on the layer.
    EXPECT_DOUBLE_EQ (KitImport::parameterValue (tom, Keys::tuning), -1200.0);
    EXPECT_EQ (layersOf (tom), (std::vector<Layer>{{"Tom Low.wav", 1, 127, 0, -800}}));

    EXPECT_TRUE (import.getLeftOut().empty()) << import.leftOutReport().joinIntoString ("; ");
    EXPECT_EQ (import.getSamples().size(), 5u);
}

TEST (SfzKitReader, SequencesPlayInTurnAndRandomRangesAtRandom)
{
    Instrument kit;
    kit.samples (
        {"rr1.wav", "rr2.wav", "rr3.wav", "loud1.wav", "loud2.wav", "r1.wav", "r2.wav", "r3.wav", "u1.wav", "u2.wav"});
    // Key 38 has two velocity ranges with sequences of different length, three takes below 101 and
    // two above, all written out of order.
    const auto import = kit.read (R"(
        <group> key=38 seq_length=3 hivel=100
        <region> seq_position=3 sample=rr3.wav
        <region> seq_position=1 sample=rr1.wav
        <region> seq_position=2 sample=rr2.wav
        <group> key=38 seq_length=2 lovel=101
        <region> seq_position=2 sample=loud2.wav
        <region> seq_position=1 sample=loud1.wav
        <group> key=40
        <region> lorand=0.666 hirand=1 sample=r3.wav
        <region> lorand=0 hirand=0.333 sample=r1.wav
        <region> lorand=0.333 hirand=0.666 sample=r2.wav
        <group> key=41
        <region> hirand=0.2 sample=u1.wav
        <region> lorand=0.2 sample=u2.wav
    )");
    ASSERT_FALSE (import.failed()) << import.getError();

    const auto sequence = import.getPad (0);
    EXPECT_EQ (sequence[Keys::layerSelection].toString(), "roundRobin");
    // Sorted by velocity range first and by seq_position within it.
    EXPECT_EQ (layersOf (sequence), (std::vector<Layer>{{"rr1.wav", 1, 100, 0, 0},
                                                        {"rr2.wav", 1, 100, 0, 0},
                                                        {"rr3.wav", 1, 100, 0, 0},
                                                        {"loud1.wav", 101, 127, 0, 0},
                                                        {"loud2.wav", 101, 127, 0, 0}}));

    const auto random = import.getPad (1);
    EXPECT_EQ (random[Keys::layerSelection].toString(), "random");
    // The takes are sorted by the start of their random range, not by their place in the text.
    EXPECT_EQ (layersOf (random),
               (std::vector<Layer>{{"r1.wav", 1, 127, 0, 0}, {"r2.wav", 1, 127, 0, 0}, {"r3.wav", 1, 127, 0, 0}}));

    // The engine picks random takes equally often: unequal ranges are said to be evened out.
    EXPECT_EQ (import.getPad (2)[Keys::layerSelection].toString(), "random");
    const auto* uneven = leftOut (import, "lorand/hirand of unequal widths (the takes play equally often)");
    ASSERT_NE (uneven, nullptr);
    EXPECT_EQ (uneven->items, juce::StringArray ("u1"));
    // Only the 0.2 and 0.8 split is reported. The widths 0.333, 0.333 and 0.334 of the pad before
    // pass as equal.
    EXPECT_EQ (import.getLeftOut().size(), 1u) << import.leftOutReport().joinIntoString ("; ");
}

TEST (SfzKitReader, OffByGroupsBecomeChokes)
{
    Instrument kit;
    kit.samples ({"closed.wav", "pedal.wav", "open.wav", "crash.wav"});
    // `off_by` stands on the region that is silenced, while a pad's choke group lists the pads it
    // silences, so the import turns the relation round: off_by=1 on the open hat puts slot 2 into
    // the lists of both pads of group 1.
    const auto import = kit.read (R"(
        <region> key=42 group=1 sample=closed.wav
        <region> key=44 group=1 sample=pedal.wav
        <region> key=46 group=2 off_by=1 sample=open.wav
        <region> key=49 group=3 off_by=3 sample=crash.wav
    )");
    ASSERT_FALSE (import.failed()) << import.getError();
    // closed and pedal silence the open hat; nothing silences them; the crash does not choke itself
    EXPECT_EQ (chokedBy (import.getPad (0)), (std::vector<int>{2}));
    EXPECT_EQ (chokedBy (import.getPad (1)), (std::vector<int>{2}));
    EXPECT_EQ (chokedBy (import.getPad (2)), (std::vector<int>{}));
    EXPECT_EQ (chokedBy (import.getPad (3)), (std::vector<int>{}));
}

TEST (SfzKitReader, PitchedRegionsPlayOnTheirKeyCentre)
{
    Instrument kit;
    kit.samples ({"c3.wav", "c4.wav", "wide.wav", "off.wav", "c5.wav"});
    // The third region gives no key at all and so covers 0 to 127, while the last gives a range of
    // a single key.
    const auto import = kit.read (R"(
        <region> lokey=48 hikey=59 pitch_keycenter=c3 sample=c3.wav
        <region> lokey=60 hikey=71 pitch_keycenter=64 sample=c4.wav
        <region> sample=wide.wav
        <region> key=70 pitch_keycenter=68 sample=off.wav
        <region> lokey=72 hikey=72 sample=c5.wav
    )");
    ASSERT_FALSE (import.failed()) << import.getError();
    // c3 (48), 60 (wide: every key, centre 60 by default; c4.wav's centre 64 is a second pad), 64, 70
    EXPECT_EQ (noteMap (import), (std::map<int, int>{{48, 0}, {60, 1}, {64, 2}, {70, 3}, {72, 4}}));
    EXPECT_EQ (import.getPad (1)[Keys::name].toString(), "wide");
    // A single key away from its centre plays the sample transposed; the centre is 60 unless given.
    EXPECT_DOUBLE_EQ (KitImport::parameterValue (import.getPad (3), Keys::tuning), 200.0);
    EXPECT_DOUBLE_EQ (KitImport::parameterValue (import.getPad (4), Keys::tuning), 1200.0);

    const auto* spanning = leftOut (import, "regions spanning several keys, played on their pitch_keycenter only");
    ASSERT_NE (spanning, nullptr);
    // c5.wav is not listed, since lokey=72 hikey=72 is one key and nothing is lost.
    EXPECT_EQ (spanning->items,
               juce::StringArray ({"c3.wav (48-59 on 48)", "c4.wav (60-71 on 64)", "wide.wav (0-127 on 60)"}));
}

TEST (SfzKitReader, ReportsWhatItLeavesOutByNameWithCounts)
{
    Instrument kit;
    kit.samples ({"a.wav", "b.wav", "rel.wav", "close.wav", "room.wav"});
    const auto import = kit.read (R"(
        <control> set_cc1=10
        <global> ampeg_release=0.4 fil_type=lpf_2p
        <region> key=36 sample=a.wav cutoff=500 loop_mode=one_shot
        <region> key=38 sample=b.wav amp_velcurve_127=1
        <region> key=38 sample=rel.wav trigger=release
        <region> key=40 sample=close.wav
        <region> key=40 sample=room.wav
        <region> key=41 sample=*sine
        <region> key=42
        <effect> bus=fx1 type=lofi
    )");
    ASSERT_FALSE (import.failed()) << import.getError();
    // Only keys 36, 38 and 40 make pads; the generated sound on 41 and the region without a sample
    // on 42 leave nothing to play.
    EXPECT_EQ (import.getNumPads(), 3);

    // An opcode from <global> counts once for each region that is kept: a, b and close give 3.
    // Regions dropped for another reason do not add to it.
    const std::pair<const char*, int> expected[] = {
        {"ampeg_release", 3},
        {"fil_type", 3},
        {"cutoff", 1},
        {"loop_mode", 1},
        {"amp_velcurve_127", 1},
        {"trigger=release", 1},
        {"set_cc1", 1},
        {"<effect>", 1},
        {"generated sounds", 1},
        {"regions without a sample", 1},
        {"regions sounding together with another on the same key", 1},
    };
    for (const auto& [name, count] : expected)
        EXPECT_EQ (leftOutCount (import, name), count) << name;
    // Comparing the number of entries as well catches anything reported beyond the expected names.
    EXPECT_EQ (import.getLeftOut().size(), std::size (expected)) << import.leftOutReport().joinIntoString ("; ");
    // Both regions on key 40 cover every velocity and neither belongs to a sequence, so the first
    // is kept and the second named here.
    EXPECT_EQ (leftOut (import, "regions sounding together with another on the same key")->items,
               juce::StringArray ("room.wav"));
    // a release sample is no take of its key
    EXPECT_EQ (layersOf (import.getPad (1)).size(), 1u);
}

TEST (SfzKitReader, TheFirstSixteenKeysBecomePads)
{
    Instrument kit;
    juce::String text;
    // Twenty keys written from the top down: pads are given out by key, not by place in the text,
    // so 41 to 56 get them and 57 to 60 do not.
    for (int key = 60; key >= 41; --key)
    {
        const auto name = "k" + juce::String (key) + ".wav";
        kit.samples ({name});
        text << "<region> key=" << key << " sample=" << name << "\n";
    }
    const auto import = kit.read (text);
    ASSERT_EQ (import.getNumPads(), 16);
    EXPECT_EQ (import.getPad (0)[Keys::name].toString(), "k41");
    EXPECT_EQ (import.getPad (15)[Keys::name].toString(), "k56");
    const auto* past = leftOut (import, "keys past the 16th");
    ASSERT_NE (past, nullptr);
    EXPECT_EQ (past->items, juce::StringArray ({"key 57", "key 58", "key 59", "key 60"}));
}

TEST (SfzKitReader, MissingSamplesAreReportedAndTheKeyKeepsItsOtherLayers)
{
    Instrument kit;
    kit.samples ({"soft.wav", "hard.wav", "kick/soft.wav"});
    // Exists but holds no audio, so it must be reported as unreadable and not as missing.
    ASSERT_TRUE (kit.folder["notes.txt"].replaceWithText ("not a sample"));
    const auto import = kit.read (R"(
        <region> key=36 hivel=50 sample=soft.wav
        <region> key=36 lovel=51 hivel=100 sample=gone.wav
        <region> key=36 lovel=101 sample=hard.wav
        <region> key=37 sample=also gone.wav
        <region> key=38 sample=notes.txt
        <region> key=39 sample=KICK/Soft.WAV
        <region> key=40 sample=~=gone with a name longer than the path of the folder it would be in.wav
    )");
    ASSERT_FALSE (import.failed()) << import.getError();
    ASSERT_EQ (import.getNumPads(), 2); // a key with nothing that plays makes no pad
    // The neighbours keep their own ranges: velocities 51 to 100 stay without a layer and are not
    // given to the others.
    EXPECT_EQ (layersOf (import.getPad (0)),
               (std::vector<Layer>{{"soft.wav", 1, 50, 0, 0}, {"hard.wav", 101, 127, 0, 0}}));
    // A path that differs from the file's only in letter case finds it, and the kit keeps the file's.
    EXPECT_EQ (layersOf (import.getPad (1)), (std::vector<Layer>{{"kick/soft.wav", 1, 127, 0, 0}}));
    // The last name begins with "~", which juce::File takes for a home folder at the start of a
    // path; it still has to be reported exactly as written.
    EXPECT_EQ (leftOut (import, "missing sample files")->items,
               juce::StringArray ({"gone.wav", "also gone.wav",
                                   "~=gone with a name longer than the path of the folder it would be in.wav"}));
    EXPECT_EQ (leftOutCount (import, "samples that cannot be read"), 1);

    const auto nothing = kit.read ("<region> key=36 sample=gone.wav", "None.sfz");
    // An import fails only if nothing at all can be played; the pads above survived their missing
    // neighbours.
    EXPECT_TRUE (nothing.failed());
    EXPECT_EQ (nothing.getError(), "No region of None.sfz has a sample that can be played");
    EXPECT_TRUE (kit.read ("// no regions", "Empty.sfz").failed());
}

TEST (SfzKitReader, HostileFilesEndInBoundedTime)
{
    Instrument kit;
    kit.samples ({"hit.wav"});

    // 10,000 regions, 625 takes on each of sixteen keys: the pads keep the first 32.
    juce::MemoryOutputStream many;
    // i % 16 picks the key, 36 to 51, and i / 16 the take, 0 to 624. The second is an integer
    // division, so the sixteen keys share each random range, 1/625 wide.
    for (int i = 0; i < 10000; ++i)
        many << "<region> key=" << (36 + i % 16) << " lorand=" << (i / 16) / 625.0 << " hirand=" << (i / 16 + 1) / 625.0
             << " sample=hit.wav ampeg_decay=" << i << "\n";
    ASSERT_TRUE (kit.folder["Many.sfz"].replaceWithText (many.toString()));
    const auto file = kit.folder["Many.sfz"];
    const auto result = test::resultWithin (120000, [file] { return SfzKitReader::read (file).leftOutReport(); });
    ASSERT_TRUE (result.has_value()) << "10,000 regions did not import within 120 s";
    const auto report = result->joinIntoString ("\n");
    // Sixteen pads of 32 layers keep 512 regions, and ampeg_decay is counted on those only. The
    // StringArray is asked for a whole entry, so the number has to match exactly.
    EXPECT_TRUE (result->contains ("ampeg_decay: 512")) << report.substring (0, 2000);
    // 10,000 - 512 = 9,488 regions are past the limit. The failure message is cut to 2,000
    // characters to stay readable.
    EXPECT_TRUE (report.contains ("layers past 32 on a pad: 9488 (hit, hit, ")) << report.substring (0, 2000);

    // The file includes itself, so reading it without a check would go on for ever. A playable
    // region before the include does not save the import: the loop is an error.
    ASSERT_TRUE (kit.folder["Loop.sfz"].replaceWithText ("<region> key=36 sample=hit.wav\n#include \"Loop.sfz\"\n"));
    const auto loop = kit.folder["Loop.sfz"];
    const auto refused = test::resultWithin (60000, [loop] { return SfzKitReader::read (loop).getError(); });
    ASSERT_TRUE (refused.has_value()) << "an include loop did not end within 60 s";
    EXPECT_EQ (*refused, "Refused an #include loop: Loop.sfz -> Loop.sfz");
}

TEST (SfzKitReader, NamesThatAreNotUtf8)
{
    Instrument kit;
    const juce::String name (juce::CharPointer_UTF8 ("Caixa a\xc3\xa7\xc3\xa3o"));
    kit.samples ({name + ".wav"});
    // In Latin-1 the bytes e7 and e3 are the two accented letters that the file name on disk holds
    // in UTF-8, so the sample is found only if the text is converted.
    const char latin1[] = "<region> key=38 sample=Caixa a\xe7\xe3o.wav\n<region> key=40 sample=Prato \xff.wav\n";
    // Writes the raw bytes, since replaceWithText would encode them anew; the last byte of the
    // array is the terminating null and stays out.
    ASSERT_TRUE (kit.folder["Latin.sfz"].replaceWithData (latin1, sizeof (latin1) - 1));

    const auto import = SfzKitReader::read (kit.folder["Latin.sfz"]);
    ASSERT_FALSE (import.failed()) << import.getError();
    EXPECT_EQ (import.getPad (0)[Keys::name].toString(), name);
    EXPECT_EQ (layersOf (import.getPad (0))[0].entry, name + ".wav");
    // The byte ff becomes U+00FF, which is c3 bf in UTF-8, so the report stays valid text even for
    // a file that does not exist.
    EXPECT_EQ (leftOut (import, "missing sample files")->items,
               juce::StringArray (juce::String (juce::CharPointer_UTF8 ("Prato \xc3\xbf.wav"))));
}

TEST (SfzKitReader, FuzzFindingsReadWithoutFault)
{
    // Each of these inputs only has to be read to the end without a crash; whether the import
    // succeeds is left open.
    for (const auto* name : {"sfz-missing-sample-named-from-tilde.sfz", "sfz-nul-then-bytes-not-utf8.sfz",
                             "sfz-define-ending-in-overlong-utf8.sfz", "sfz-number-with-an-exponent-past-an-int.sfz",
                             "sfz-default-path-of-root-and-dots.sfz"})
    {
        Instrument kit;
        kit.samples ({"hit.wav"});
        // Copied next to hit.wav in a folder of its own, so sample paths are resolved there and
        // not in the source tree.
        const auto file = kit.folder["Input.sfz"];
        ASSERT_TRUE (
            juce::File (KORVEL_TESTS_DIR).getChildFile ("kit/fuzz-regressions").getChildFile (name).copyFileTo (file))
            << name;
        // Writing the result as JSON also makes use of the names and values that were read, so a
        // broken string can show itself here.
        SfzKitReader::read (file).toJson();
    }
}
