/*
 * Tests the Hydrogen drumkit import on kits built on the spot, so no sample kit has to ship with
 * the tests. HandMadeKit writes synthesised samples and a drumkit.xml assembled from the
 * instrument and layer helpers, and can pack the result as a tar archive through Python. A test
 * then hands the folder, the XML file or the archive to HydrogenKitReader::read, or to
 * KitImporter::importTo when the written kit file matters too. The results are compared as short
 * text built by layerSummary and chokedBy, and through the list of things left out.
 */
#include "kit/HydrogenKitReader.h"
#include "kit/Keys.h"
#include "kit/KitFixtures.h"
#include "kit/KitImporter.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** A kit folder written by the test: samples synthesised, drumkit.xml from text. */
struct HandMadeKit
{
    test::TemporaryFolder folder;

    juce::File kitFolder() const { return folder["Hand Kit"]; }

    // The path may hold subfolders, such as "kick/hard.wav", so the parent folder is created
    // before writing. The fatal assertion needs a void function and returns only from this helper;
    // the calling test is marked failed but keeps running.
    void sample (const juce::String& path)
    {
        const auto file = kitFolder().getChildFile (path);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (
            test::writeAudioFile (file, test::makeDecayingSine (1, 2000, 44100.0, path.length()), 44100.0, 16));
    }

    // Both arguments go into the document as raw XML with no escaping, so they must already be
    // well formed. A caller that passes its own head has to repeat the name element, because the
    // default is replaced as a whole.
    void drumkit (const juce::String& instruments, const juce::String& head = "<name>Hand Kit</name>")
    {
        kitFolder().createDirectory();
        ASSERT_TRUE (kitFolder()
                         .getChildFile ("drumkit.xml")
                         .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drumkit_info xmlns="
                                           "\"http://www.hydrogen-music.org/drumkit\">" +
                                           head + "<instrumentList>" + instruments +
                                           "</instrumentList></drumkit_info>"));
    }

    /** Packs the kit folder as tar (gzip when asked) with python's tarfile, whose names the
        test controls: `names` maps a member name to the file it holds. */
    juce::File archive (const juce::String& fileName, bool gzip,
                        const std::vector<std::pair<juce::String, juce::String>>& extra = {})
    {
        // The archive is placed beside the kit folder rather than in it, so packing the folder
        // cannot pick up the archive itself.
        const auto out = folder[fileName];
        // With python -c, sys.argv[0] is "-c", so the archive path is argv[1] and the kit folder
        // argv[2]. The mode becomes "w:" for a plain tar and "w:gz" for a compressed one.
        juce::String script = "import tarfile,sys\nt=tarfile.open(sys.argv[1],'w:" + juce::String (gzip ? "gz" : "") +
                              "',format=tarfile.GNU_FORMAT)\nt.add(sys.argv[2],arcname='Hand Kit')\n";
        // addfile, not add: add strips a leading "/" from the names it is given.
        for (const auto& [name, file] : extra)
            script << "i=t.gettarinfo(" << file.quoted ('\'') << ")\ni.name=" << name.quoted ('\'')
                   << "\nt.addfile(i,open(" << file.quoted ('\'') << ",'rb'))\n";
        // Closing writes the blocks that end the tar and flushes the gzip stream; without it the
        // archive would be incomplete.
        script << "t.close()\n";
        juce::ChildProcess python;
        // These checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a
        // function that returns a value. After a failure the file is still returned, and the test
        // goes on to fail on reading it.
        EXPECT_TRUE (python.start (
            juce::StringArray{"/usr/bin/python3", "-c", script, out.getFullPathName(), kitFolder().getFullPathName()}));
        EXPECT_TRUE (python.waitForProcessToFinish (60000));
        EXPECT_EQ (python.getExitCode(), 0u) << python.readAllProcessOutput();
        return out;
    }
};

juce::String instrument (const juce::String& body) { return "<instrument>" + body + "</instrument>"; }

// Low and high are fractions of the velocity range, gain is a linear factor and pitch is in
// semitones. A layer of 0, 0.5, 0.5, 1 is therefore expected back as "1-63 -6.0dB 100ct".
juce::String layer (const juce::String& file, double low, double high, double gain = 1.0, double pitch = 0.0)
{
    return "<layer><filename>" + file + "</filename><min>" + juce::String (low) + "</min><max>" + juce::String (high) +
           "</max><gain>" + juce::String (gain) + "</gain><pitch>" + juce::String (pitch) + "</pitch></layer>";
}

// Puts velocity range, gain and tuning of the layers on one line, in stored order, so a single
// comparison checks values and order together. A pad without a layers node gives an empty string.
juce::String layerSummary (const juce::ValueTree& pad)
{
    juce::StringArray parts;
    for (const auto& l : pad.getChildWithName (Keys::layers))
        parts.add (juce::String ((int)l[Keys::velocityLow]) + "-" + juce::String ((int)l[Keys::velocityHigh]) + " " +
                   juce::String ((double)l[Keys::gainDb], 1) + "dB " + juce::String ((double)l[Keys::tuning], 0) +
                   "ct");
    return parts.joinIntoString (", ");
}

// Collects the slot indices in the pad's choke group as text, in stored order. The result is empty
// when the pad has no such node.
juce::StringArray chokedBy (const juce::ValueTree& pad)
{
    juce::StringArray slots;
    for (const auto& item : pad.getChildWithName (Keys::chokeGroup))
        slots.add (item[Keys::index].toString());
    return slots;
}

// Finds the first entry with exactly this name. It gives nullptr when there is none, so callers
// assert on the pointer before they read through it.
const KitImport::LeftOut* leftOut (const KitImport& import, const juce::String& name)
{
    for (const auto& l : import.getLeftOut())
        if (l.name == name)
            return &l;
    return nullptr;
}
} // namespace

TEST (HydrogenKitReader, ReadsEachGenerationOfTheFormat)
{
    // The same two-instrument kit as each generation writes it.
    const auto common = juce::String ("<volume>0.5</volume><isMuted>false</isMuted><pan_L>1</pan_L><pan_R>0.6</pan_R>"
                                      "<gain>1</gain><muteGroup>3</muteGroup>");
    struct Case
    {
        const char* generation;
        juce::String instruments;
        // Expected layerSummary of the first pad. The first generation has one sample and no
        // velocity split, hence the full range 1-127.
        const char* kickLayers;
        // Instrument volume times component gain, in decibels: 0.5 alone is -6.02 dB, and 0.5 with
        // a component gain of 0.5 is 0.25, or -12.04 dB. The layers' own gain stays out of this
        // figure and shows in kickLayers.
        double kickVolumeDb;
    };
    // In the layered cases the two kick layers meet at 0.5, which is 63.5 of 127. The expected
    // split is 1-63 and 64-127, so no velocity is lost or played by both. The hat has no volume
    // element in those cases and must still come out at 0 dB.
    const std::vector<Case> cases{
        {"sample under the instrument",
         instrument ("<id>0</id><filename>kick/hard.wav</filename><name>Kick</name>" + common) +
             instrument ("<id>1</id><filename>hat.wav</filename><name>Hat</name><volume>1</volume>"
                         "<muteGroup>3</muteGroup><midiInNote>42</midiInNote>"),
         "1-127 0.0dB 0ct", -6.02},
        {"layers under the instrument",
         instrument ("<id>0</id><name>Kick</name>" + common + layer ("kick/soft.wav", 0, 0.5, 0.5, 1) +
                     layer ("kick/hard.wav", 0.5, 1, 1, -0.5)) +
             instrument ("<name>Hat</name><muteGroup>3</muteGroup><midiInNote>42</midiInNote>" +
                         layer ("hat.wav", 0, 1)),
         "1-63 -6.0dB 100ct, 64-127 0.0dB -50ct", -6.02},
        {"layers under instrument components",
         instrument ("<id>0</id><name>Kick</name>" + common +
                     "<instrumentComponent><component_id>0</component_id><gain>0.5</gain>" +
                     layer ("kick/soft.wav", 0, 0.5, 0.5, 1) + layer ("kick/hard.wav", 0.5, 1, 1, -0.5) +
                     "</instrumentComponent>") +
             instrument ("<name>Hat</name><muteGroup>3</muteGroup><midiInNote>42</midiInNote>"
                         "<instrumentComponent><component_id>0</component_id><gain>1</gain>" +
                         layer ("hat.wav", 0, 1) + "</instrumentComponent>"),
         "1-63 -6.0dB 100ct, 64-127 0.0dB -50ct", -12.04},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.generation);
        HandMadeKit kit;
        // All three files are written for each case, although the first one never refers to
        // kick/soft.wav. Since the left-out list must be empty at the end, an unreferenced file
        // may not be reported.
        for (const auto* path : {"kick/soft.wav", "kick/hard.wav", "hat.wav"})
            kit.sample (path);
        kit.drumkit (c.instruments, "<name>Hand Kit</name><author>A. Drummer</author><info>Dry kit.</info>"
                                    "<licence>CC-BY</licence><componentList><drumkitComponent><id>0</id>"
                                    "<name>Main</name><volume>1</volume></drumkitComponent></componentList>");

        const auto import = HydrogenKitReader::read (kit.kitFolder());
        ASSERT_FALSE (import.failed()) << import.getError();
        EXPECT_EQ (import.getKitName(), "Hand Kit");
        ASSERT_EQ (import.getNumPads(), 2);
        const auto kick = import.getPad (0), hat = import.getPad (1);
        EXPECT_EQ (kick[Keys::name].toString(), "Kick");
        EXPECT_EQ (hat[Keys::name].toString(), "Hat");
        EXPECT_EQ (layerSummary (kick), c.kickLayers);
        // The pad itself carries the path of its first layer: hard.wav when that is the only
        // sample, soft.wav when the kick has two layers.
        EXPECT_EQ (kick[Keys::internal].toString(),
                   KitImport::getNumLayers (kick) == 1 ? "Samples/kick/hard.wav" : "Samples/kick/soft.wav");
        EXPECT_NEAR (KitImport::parameterValue (kick, Keys::volume), c.kickVolumeDb, 0.01);
        EXPECT_NEAR (KitImport::parameterValue (kick, Keys::pan), -20.0, 1e-9); // 0.6 - 1 = -0.4 of the way left
        EXPECT_NEAR (KitImport::parameterValue (hat, Keys::volume), 0.0, 1e-9);
        // Both instruments are in mute group 3, so each lists the other's slot and not its own.
        EXPECT_EQ (chokedBy (kick), juce::StringArray ("1"));
        EXPECT_EQ (chokedBy (hat), juce::StringArray ("0"));
        const auto map =
            import.getKitNode().getChildWithName (Keys::generalMidiMapping).getChildWithName (Keys::triggerMap);
        // Only the hat has a midiInNote, so there is a single mapping, from note 42 to slot 1. The
        // kick gets no entry of its own.
        ASSERT_EQ (map.getNumChildren(), 1);
        EXPECT_EQ ((int)map.getChild (0)[Keys::midiNote], 42);
        EXPECT_EQ ((int)map.getChild (0)[Keys::slot], 1);
        const auto meta = import.getKitNode().getChildWithName (Keys::meta);
        EXPECT_EQ (meta[Keys::creator].toString(), "A. Drummer");
        EXPECT_EQ (meta[Keys::description].toString(), "Dry kit.");
        EXPECT_EQ (meta[Keys::license].toString(), "CC-BY");
        EXPECT_TRUE (import.getLeftOut().empty()) << import.leftOutReport().joinIntoString ("; ");
    }
}

TEST (HydrogenKitReader, MapsRangesSelectionMuteAndReportsWhatItLeavesOut)
{
    HandMadeKit kit;
    juce::String instruments;
    // Eighteen plain instruments follow the three special ones, 21 in all against 16 pads. I0 to
    // I12 fill pads 3 to 15, and I13 to I17 are left over.
    for (int i = 0; i < 18; ++i)
    {
        const auto file = "s" + juce::String (i) + ".wav";
        kit.sample (file);
        instruments << instrument ("<name>I" + juce::String (i) + "</name>" + layer (file, 0, 1));
    }
    kit.sample ("a.wav");
    kit.sample ("b.wav");
    kit.sample ("c.wav");
    // The earlier of overlapping layers keeps the shared velocities; a layer covered by an
    // earlier one plays no velocity of its own and is reported, but kept.
    const auto velocityPad = instrument ("<name>Overlaps</name><isMuted>true</isMuted><Attack>5</Attack>"
                                         "<filterActive>true</filterActive><randomPitchFactor>0.2</randomPitchFactor>"
                                         "<FX2Level>0.3</FX2Level><isHihat>1</isHihat><volume>9</volume>" +
                                         layer ("a.wav", 0, 0.6) + layer ("b.wav", 0.4, 1) + layer ("c.wav", 0.1, 0.3) +
                                         layer ("gone.wav", 0, 1));
    // Both layers cover the full range on purpose: as alternating takes they must not be trimmed
    // against each other the way velocity layers are.
    const auto roundRobin = instrument ("<name>Takes</name><sampleSelectionAlgo>ROUND_ROBIN</sampleSelectionAlgo>" +
                                        layer ("a.wav", 0, 1) + layer ("b.wav", 0, 1));
    const auto random = instrument ("<name>Shuffled</name><sampleSelectionAlgo>RANDOM</sampleSelectionAlgo>" +
                                    layer ("a.wav", 0, 1) + layer ("c.wav", 0, 1));
    // Order matters here: the special instruments come first to land on pads 0, 1 and 2, which
    // leaves plain ones to fall past the limit.
    kit.drumkit (velocityPad + roundRobin + random + instruments);

    // Passes the XML file instead of its folder; either must be accepted as the source, and
    // samples are still found next to the file.
    const auto import = HydrogenKitReader::read (kit.kitFolder().getChildFile ("drumkit.xml"));
    ASSERT_FALSE (import.failed()) << import.getError();
    ASSERT_EQ (import.getNumPads(), 16);

    const auto overlaps = import.getPad (0);
    // a.wav ends at 0.6 * 127 = 76.2, so it takes 1-76. b.wav would start at 51 (0.4 * 127 = 50.8)
    // but is cut to 77-127. c.wav spans 13-38, wholly inside a.wav, and keeps that range while
    // being reported. gone.wav has no file and is dropped.
    EXPECT_EQ (layerSummary (overlaps), "1-76 0.0dB 0ct, 77-127 0.0dB 0ct, 13-38 0.0dB 0ct");
    // An instrument that names no selection algorithm leaves the property unset rather than
    // storing a default.
    EXPECT_FALSE (overlaps.hasProperty (Keys::layerSelection));
    EXPECT_EQ (KitImport::parameterValue (overlaps, Keys::mute), 1.0);
    EXPECT_NEAR (KitImport::parameterValue (overlaps, Keys::volume), 6.0, 1e-9); // 19 dB, clamped
    EXPECT_EQ (import.getPad (1)[Keys::layerSelection].toString(), "roundRobin");
    // The second take keeps 1-127 and is absent from the report of covered layers, so the overlap
    // rule does not apply to round robin.
    EXPECT_EQ (layerSummary (import.getPad (1)), "1-127 0.0dB 0ct, 1-127 0.0dB 0ct");
    EXPECT_EQ (import.getPad (2)[Keys::layerSelection].toString(), "random");
    EXPECT_EQ (import.getPad (15)[Keys::name].toString(), "I12");

    // Pairs the name of each report line with its items joined by commas. Instrument features list
    // the instrument, an unreadable sample lists its file, and a covered layer lists both.
    const std::vector<std::pair<const char*, const char*>> expected{
        {"ADSR envelopes", "Overlaps"},
        {"filters", "Overlaps"},
        {"random pitch", "Overlaps"},
        {"FX sends", "Overlaps"},
        {"hi-hat CC ranges", "Overlaps"},
        {"samples that cannot be read", "gone.wav"},
        {"layers left with no velocity of their own", "Overlaps: c.wav"},
        {"instruments past the 16th", "I13, I14, I15, I16, I17"},
    };
    // The loop below only proves that the expected lines exist; comparing sizes also rules out
    // extra ones.
    EXPECT_EQ (import.getLeftOut().size(), expected.size()) << import.leftOutReport().joinIntoString ("; ");
    for (const auto& [name, items] : expected)
    {
        const auto* line = leftOut (import, name);
        ASSERT_NE (line, nullptr) << name;
        EXPECT_EQ (line->items.joinIntoString (", "), items) << name;
        EXPECT_EQ (line->count, line->items.size()) << name;
    }
}

TEST (HydrogenKitReader, LayersPastTheLimitAreLeftOutAndReported)
{
    HandMadeKit kit;
    juce::String layers;
    // Makes 35 layers when the limit is 32. Each spans 1/40 of the range, about three velocities,
    // and none overlap, so no layer is dropped for being covered and the limit is the only cause.
    for (int i = 0; i < LayerTable::maximumLayers + 3; ++i)
    {
        kit.sample ("l" + juce::String (i) + ".wav");
        layers << layer ("l" + juce::String (i) + ".wav", i / 40.0, (i + 1) / 40.0);
    }
    kit.drumkit (instrument ("<name>Many</name>" + layers));
    const auto import = HydrogenKitReader::read (kit.kitFolder());
    EXPECT_EQ (KitImport::getNumLayers (import.getPad (0)), LayerTable::maximumLayers);
    // The limit is spelled out in this text, and the file names below also assume 32, so changing
    // LayerTable::maximumLayers means updating both.
    const auto* line = leftOut (import, "layers past the limit of 32");
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (line->items.joinIntoString (", "), "Many: l32.wav, Many: l33.wav, Many: l34.wav");
}

TEST (HydrogenKitReader, OpensArchivesPlainAndCompressed)
{
    for (const auto gzip : {false, true})
    {
        HandMadeKit kit;
        kit.sample ("kick/hard.wav");
        kit.drumkit (instrument ("<name>Kick</name>" + layer ("kick/hard.wav", 0, 1)));
        const auto archive = kit.archive ("Hand Kit.h2drumkit", gzip);
        // With the folder gone, the sample can only come from the archive.
        kit.kitFolder().deleteRecursively();

        const auto out = kit.folder["out/Hand Kit.korvel"];
        out.getParentDirectory().createDirectory();
        const auto import = KitImporter::importTo (archive, out);
        ASSERT_FALSE (import.failed()) << import.getError();
        EXPECT_EQ (import.getPad (0)[Keys::name].toString(), "Kick");
        // Reopens the written kit as a zip to prove the sample was stored under its original
        // subfolder. The index is -1 when the entry is missing.
        juce::ZipFile zip (out);
        EXPECT_GE (zip.getIndexOfFileName ("Samples/kick/hard.wav"), 0) << gzip;
    }
}

TEST (HydrogenKitReader, RefusesBadSourcesAndWritesNothing)
{
    struct Case
    {
        const char* what;
        // Builds the bad source inside a fresh kit and returns the file or folder to import.
        std::function<juce::File (HandMadeKit&)> make;
        const char* error; // a part of the reason given
    };
    // A kit that is valid by itself, so that in the archive cases the added member is the only
    // reason to refuse.
    const auto plainKit = [] (HandMadeKit& kit)
    {
        kit.sample ("kick.wav");
        kit.drumkit (instrument ("<name>Kick</name>" + layer ("kick.wav", 0, 1)));
    };
    const std::vector<Case> cases{
        {"drumkit.xml that is not XML",
         [] (HandMadeKit& kit)
         {
             kit.kitFolder().createDirectory();
             kit.kitFolder().getChildFile ("drumkit.xml").replaceWithText ("Kick = kick.wav\nSnare = snare.wav\n");
             return kit.kitFolder();
         },
         "is not XML"},
        {"another XML file",
         [] (HandMadeKit& kit)
         {
             kit.kitFolder().createDirectory();
             // Well-formed XML with a different root element, so it passes parsing and must be
             // refused for its content.
             kit.kitFolder().getChildFile ("drumkit.xml").replaceWithText ("<song/>");
             return kit.kitFolder().getChildFile ("drumkit.xml");
         },
         "is not a Hydrogen drumkit"},
        {"no sample at all",
         [] (HandMadeKit& kit)
         {
             // The only layer names a file that was never written. One missing sample among others
             // is merely reported, but a kit left with none is an error.
             kit.drumkit (instrument ("<name>Kick</name>" + layer ("gone.wav", 0, 1)));
             return kit.kitFolder();
         },
         "has a sample that can be read"},
        {"archive leaving its folder",
         [&] (HandMadeKit& kit)
         {
             plainKit (kit);
             // The member name starts inside the kit folder and then climbs two levels, ending
             // above the folder it is unpacked into. Checking only the start of the name would
             // miss it.
             return kit.archive (
                 "bad.h2drumkit", true,
                 {{"Hand Kit/../../escaped.wav", kit.kitFolder().getChildFile ("kick.wav").getFullPathName()}});
         },
         "outside its folder"},
        {"archive with an absolute path",
         [&] (HandMadeKit& kit)
         {
             plainKit (kit);
             return kit.archive (
                 "bad.h2drumkit", false,
                 {{"/tmp/korvel-absolute.wav", kit.kitFolder().getChildFile ("kick.wav").getFullPathName()}});
         },
         "outside its folder"},
        {"archive that is no tar",
         [] (HandMadeKit& kit)
         {
             // Ten characters repeated 200 times give 2000 bytes, longer than a 512-byte tar
             // header, so the file is refused for its content and not for being too short.
             kit.folder["junk.h2drumkit"].replaceWithText (juce::String::repeatedString ("not a tar ", 200));
             return kit.folder["junk.h2drumkit"];
         },
         "not a tar archive"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HandMadeKit kit;
        const auto source = c.make (kit);
        const auto out = kit.folder["out/Kit.korvel"];
        out.getParentDirectory().createDirectory();
        const auto import = KitImporter::importTo (source, out);
        EXPECT_TRUE (import.failed());
        EXPECT_TRUE (import.getError().contains (c.error)) << import.getError();
        // A refused import must not leave an output file behind, not even a partial one.
        EXPECT_FALSE (out.exists());
        // This path lies outside the temporary folder, so a file left there by anything else would
        // also fail the check.
        EXPECT_FALSE (juce::File ("/tmp/korvel-absolute.wav").exists());
        EXPECT_FALSE (kit.folder["escaped.wav"].exists());
    }
}

TEST (HydrogenKitReader, NamesThatAreNotUtf8ReadAsLatin1)
{
    // An old kit written in Latin-1, packed with Latin-1 member names.
    HandMadeKit kit;
    kit.kitFolder().createDirectory();
    // The file on disk has a plain ASCII name; the accented one is given only inside the archive,
    // so the test does not depend on how the file system treats such names.
    const juce::File sample = kit.kitFolder().getChildFile ("caja.wav");
    ASSERT_TRUE (test::writeAudioFile (sample, test::makeDecayingSine (1, 500, 44100.0), 44100.0, 16));
    // The bytes ED, D1 and F1 are í, Ñ and ñ in Latin-1. The literal is split after \xed because
    // the following "a" is a hex digit and would be read as part of the escape.
    const char latin1[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><drumkit_info><name>Bater\xed"
                          "a</name>"
                          "<instrumentList><instrument><name>Caja \xd1</name><layer><filename>caja \xf1.wav</filename>"
                          "<min>0</min><max>1</max></layer></instrument></instrumentList></drumkit_info>";
    // Written as raw bytes, since writing it as text would encode it as UTF-8. The size is reduced
    // by one to leave out the literal's terminating null.
    ASSERT_TRUE (kit.kitFolder().getChildFile ("drumkit.xml").replaceWithData (latin1, sizeof (latin1) - 1));
    // The doubled backslash leaves \xed for Python to read as the character U+00ED, which
    // encoding='latin-1' then stores as the single byte ED in the member name. Such a byte
    // followed by "a" is not valid UTF-8.
    juce::String script = "import tarfile,sys\nt=tarfile.open(sys.argv[1],'w:gz',format=tarfile.GNU_FORMAT,"
                          "encoding='latin-1')\nt.add(sys.argv[2]+'/drumkit.xml',arcname='Bater\\xeda/drumkit.xml')\n"
                          "t.add(sys.argv[2]+'/caja.wav',arcname='Bater\\xeda/caja \\xf1.wav')\nt.close()\n";
    const auto archive = kit.folder["old.h2drumkit"];
    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray{"/usr/bin/python3", "-c", script, archive.getFullPathName(),
                                                 kit.kitFolder().getFullPathName()}));
    ASSERT_TRUE (python.waitForProcessToFinish (60000));
    ASSERT_EQ (python.getExitCode(), 0u) << python.readAllProcessOutput();

    const auto import = HydrogenKitReader::read (archive);
    ASSERT_FALSE (import.failed()) << import.getError();
    // The same í is expected as its two UTF-8 bytes, C3 AD, which shows the text was converted and
    // not copied byte for byte.
    EXPECT_EQ (import.getKitName(), juce::String (juce::CharPointer_UTF8 ("Bater\xc3\xad"
                                                                          "a")));
    EXPECT_EQ (import.getPad (0)[Keys::name].toString(), juce::String (juce::CharPointer_UTF8 ("Caja \xc3\x91")));
    // The file name in the XML and the member name in the archive are decoded separately and must
    // give the same text, or the sample would not be found.
    EXPECT_EQ (import.getPad (0)[Keys::internal].toString(),
               juce::String (juce::CharPointer_UTF8 ("Samples/caja \xc3\xb1.wav")));
}
