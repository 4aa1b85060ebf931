/*
 * Runs the info, analyse, convert and relink commands on small kits and samples written to a
 * temporary folder, then checks their exit status and what they print or leave on disk. Output
 * asked for with --json goes through one parsing helper and is compared with values known from the
 * input, while the plain text form is searched for a few telling strings. Exit status is asserted
 * before any output is parsed, so a failed command ends the test with its error text. Tests share
 * no data: each builds its own input, so they can run in any order.
 */
#include "analysis/DrumLoopFixture.h"
#include "cli/CliFixtures.h"
#include "kit/KitManager.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

using namespace korvel;

namespace
{
// Uses EXPECT rather than ASSERT because googletest's ASSERT macros return without a value and so
// compile only in void functions. After a parse error the test therefore goes on with whatever var
// is returned, and callers must check array pointers and sizes before they index.
juce::var parseJson (const test::CliRun& run)
{
    juce::var parsed;
    const auto result = juce::JSON::parse (run.out, parsed);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage() << "\n" << run.out;
    return parsed;
}
} // namespace

// Covers one pad of each kind: a sample stored in the kit, one kept beside it, and one that is
// nowhere. The missing sample must not make the command fail; it only turns that pad's "found" to
// false.
TEST (CliInfo, JsonDescribesTheKitAndEveryPad)
{
    test::TemporaryFolder folder;
    const auto kick = folder["Kick.wav"];
    ASSERT_TRUE (test::writeAudioFile (kick, test::makeHit (1000, 44100), 44100, 16));
    ASSERT_TRUE (folder["beside"].createDirectory());
    ASSERT_TRUE (test::writeAudioFile (folder["beside/Snare.wav"], test::makeHit (800, 44100), 44100, 16));

    // Each value differs from its default wherever the test checks both, so a parameter that is
    // skipped on loading shows up. The mute element counts by its presence alone, and solo is left
    // out so that it must read as false.
    const auto kickParameters = "<parameters><volume db=\"-6\"/><pan position=\"20L\"/><tuning ct=\"-100\"/>"
                                "<shape macro=\"0.25\"/><compression macro=\"0.5\"/><tone macro=\"0.75\"/><mute/>"
                                "</parameters><triggerGroup><item index=\"5\"/></triggerGroup>"
                                "<chokeGroup><item index=\"1\"/><item index=\"2\"/></chokeGroup>";
    // The slots are written in the order 0, 7, 3 on purpose: the report has to list pads by slot,
    // not in file order.
    const auto body = "<sounds>"
                      + test::storedSound (0, "Kick.wav", kickParameters,
                                           "sampleStart=\"10\" sampleEnd=\"500\" reversed=\"1\"")
                      + "<sound slot=\"7\" name=\"Snare\" external=\"beside/Snare.wav\"/>"
                      + "<sound slot=\"3\" name=\"Gone\" internal=\"Samples/Gone.wav\"/>"
                      + "</sounds><meta creator=\"Ada\" description=\"Two pads\"/>";
    const auto kitFile = folder["My Kit.korvel"];
    // Only Kick.wav is packed into the kit. Gone.wav is referenced by a pad but not supplied,
    // which is why storedSamples below holds a single name.
    ASSERT_TRUE (test::writeKit (kitFile, { { "Kick.wav", kick } }, body));

    const auto run = test::runTool ({ "info", kitFile.getFullPathName(), "--json" });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto report = parseJson (run);

    // The body gives no kit name, so the expected one is the file name without its extension.
    EXPECT_EQ (report["name"].toString(), "My Kit");
    EXPECT_EQ (report["creator"].toString(), "Ada");
    EXPECT_EQ (report["description"].toString(), "Two pads");
    EXPECT_EQ ((int) report["formatVersion"], 5);
    EXPECT_EQ (juce::JSON::toString (report["storedSamples"], true), "[\"Kick.wav\"]");

    const auto* pads = report["pads"].getArray();
    ASSERT_NE (pads, nullptr);
    // Must stay an ASSERT, since the references taken next would point outside a shorter array.
    ASSERT_EQ (pads->size(), 3);
    const auto& first = pads->getReference (0);
    // Slot 3 comes second and slot 7 third, although the kit lists them the other way round.
    const auto& missing = pads->getReference (1);
    const auto& external = pads->getReference (2);

    EXPECT_EQ ((int) first["slot"], 0);
    EXPECT_EQ (first["name"].toString(), "Kick");
    EXPECT_EQ (first["sample"]["storage"].toString(), "stored");
    EXPECT_EQ (first["sample"]["reference"].toString(), "Samples/Kick.wav");
    EXPECT_TRUE ((bool) first["sample"]["found"]);
    EXPECT_EQ ((int) first["sampleStart"], 10);
    EXPECT_EQ ((int) first["sampleEnd"], 500);
    EXPECT_TRUE ((bool) first["reversed"]);
    // Comparing the whole array as one line of text checks the count, the order and the values
    // together.
    EXPECT_EQ (juce::JSON::toString (first["triggerGroup"], true), "[5]");
    EXPECT_EQ (juce::JSON::toString (first["chokeGroup"], true), "[1, 2]");

    const auto parameters = first["parameters"];
    // Left is negative in the JSON, so the stored "20L" becomes -20. The three macros stay in the
    // 0 to 1 range in which the kit holds them.
    const std::pair<const char*, double> values[] = { { "volume", -6.0 }, { "pan", -20.0 }, { "tuning", -100.0 },
                                                      { "shape", 0.25 },  { "compression", 0.5 }, { "tone", 0.75 } };
    for (auto& [name, value] : values)
        EXPECT_NEAR ((double) parameters[name], value, 1.0e-6) << name;
    EXPECT_TRUE ((bool) parameters["mute"]);
    EXPECT_FALSE ((bool) parameters["solo"]);

    EXPECT_EQ ((int) missing["slot"], 3);
    EXPECT_FALSE ((bool) missing["sample"]["found"]);

    EXPECT_EQ ((int) external["slot"], 7);
    EXPECT_EQ (external["sample"]["storage"].toString(), "external");
    EXPECT_EQ (external["sample"]["reference"].toString(), "beside/Snare.wav");
    EXPECT_TRUE ((bool) external["sample"]["found"]);
    // A pad without parameters in the kit shows the defaults.
    EXPECT_NEAR ((double) external["parameters"]["volume"], 0.0, 1.0e-9);
    EXPECT_NEAR ((double) external["parameters"]["shape"], 0.5, 1.0e-9);
    // The kit gives this pad no sampleEnd, and -1 is how the report says that no end is set.
    EXPECT_EQ ((int) external["sampleEnd"], -1);

    // The text form shows the values as the plug-in does.
    const auto text = test::runInProcess ({ "info", kitFile.getFullPathName() });
    ASSERT_EQ (text.status, 0) << text.err;
    // Shape and tone are shown as a distance from the middle: 0.25 gives (0.25 - 0.5) * 200 =
    // -50%, and 0.75 gives 50%.
    for (auto* shown : { "volume: -6.0 dB", "pan: 20L", "tuning: -100 ct", "shape: -50%", "tone: 50%" })
        EXPECT_TRUE (text.out.contains (shown)) << shown << "\n" << text.out;
}

TEST (CliInfo, ReportsEachPadsLayersAndHowItChoosesThem)
{
    test::TemporaryFolder folder;
    const auto kick = folder["Kick.wav"];
    ASSERT_TRUE (test::writeAudioFile (kick, test::makeHit (1000, 44100), 44100, 16));
    // The first layer names no sample and so falls back on the pad's own Kick.wav. The last has
    // its velocities out of range and reversed: 200 is limited to 127 and the ends change places,
    // giving 90 to 127.
    const auto layers = "<layers><layer velocityLow=\"1\" velocityHigh=\"40\" gainDb=\"1.5\"/>"
                        "<layer internal=\"Samples/Kick.wav\" velocityLow=\"41\" velocityHigh=\"127\" "
                        "gainDb=\"-3\" tuning=\"25\" sampleStart=\"5\" sampleEnd=\"900\"/>"
                        "<layer internal=\"Samples/Gone.wav\" velocityLow=\"200\" velocityHigh=\"90\"/></layers>";
    // Only the first pad sets layerSelection; the second shows the default, "velocity".
    const auto body = "<sounds>" + test::storedSound (0, "Kick.wav", layers, "layerSelection=\"roundRobin\"") +
                      test::storedSound (1, "Kick.wav") + "</sounds>";
    const auto kitFile = folder["Layers.korvel"];
    ASSERT_TRUE (test::writeKit (kitFile, {{"Kick.wav", kick}}, body));

    const auto run = test::runTool ({"info", kitFile.getFullPathName(), "--json"});
    ASSERT_EQ (run.status, 0) << run.err;
    const auto pads = parseJson (run)["pads"];
    const auto layered = pads[0], plain = pads[1];

    EXPECT_EQ (layered["layerSelection"].toString(), "roundRobin");
    ASSERT_EQ (layered["layers"].size(), 3);
    // The rows below fill these fields by position, so the field order here must match them.
    // Attributes a layer leaves out are expected as gain 0, tuning 0, start 0 and end -1.
    struct Expected
    {
        const char* reference;
        bool found;
        int low, high;
        double gainDb, tuning;
        int start, end;
    };
    const Expected expected[] = {
        {"Samples/Kick.wav", true, 1, 40, 1.5, 0.0, 0, -1},
        {"Samples/Kick.wav", true, 41, 127, -3.0, 25.0, 5, 900},
        {"Samples/Gone.wav", false, 90, 127, 0.0, 0.0, 0, -1},
    };
    for (int i = 0; i < 3; ++i)
    {
        const auto layer = layered["layers"][i];
        EXPECT_EQ (layer["sample"]["storage"].toString(), "stored") << i;
        EXPECT_EQ (layer["sample"]["reference"].toString(), expected[i].reference) << i;
        EXPECT_EQ ((bool)layer["sample"]["found"], expected[i].found) << i;
        EXPECT_EQ ((int)layer["velocityLow"], expected[i].low) << i;
        EXPECT_EQ ((int)layer["velocityHigh"], expected[i].high) << i;
        // Exact comparison works because 1.5, -3 and 25 have exact binary forms. A value such as
        // 0.1 might need a tolerance here.
        EXPECT_EQ ((double)layer["gainDb"], expected[i].gainDb) << i;
        EXPECT_EQ ((double)layer["tuning"], expected[i].tuning) << i;
        EXPECT_EQ ((int)layer["sampleStart"], expected[i].start) << i;
        EXPECT_EQ ((int)layer["sampleEnd"], expected[i].end) << i;
    }

    // A pad without layers plays its own sample at every velocity.
    EXPECT_EQ (plain["layerSelection"].toString(), "velocity");
    ASSERT_EQ (plain["layers"].size(), 1);
    EXPECT_EQ ((int)plain["layers"][0]["velocityLow"], 1);
    EXPECT_EQ ((int)plain["layers"][0]["velocityHigh"], 127);

    const auto text = test::runTool ({"info", kitFile.getFullPathName()});
    ASSERT_EQ (text.status, 0) << text.err;
    EXPECT_TRUE (text.out.contains ("layerSelection: roundRobin")) << text.out;
    EXPECT_TRUE (text.out.contains ("reference: Samples/Gone.wav")) << text.out;
    EXPECT_TRUE (text.out.contains ("velocityLow: 41")) << text.out;
}

TEST (CliAnalyse, JsonReportsTheSampleAndItsAnalyses)
{
    test::TemporaryFolder folder;
    constexpr double rate = 44100.0;
    // The block fills frames 300 to 4709, as 0.1 s at 44100 Hz is 4410 frames, and leaves 1290
    // silent frames after it.
    constexpr int silence = 300, frames = 6000;

    // Silence, then half-scale for 0.1 s, then silence again: the analyses have
    // closed-form answers.
    juce::AudioBuffer<float> buffer (2, frames);
    // A new AudioBuffer holds undefined samples, so without this the silence around the block
    // could contain noise.
    buffer.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c, silence), 0.5f, 4410);
    const auto sample = folder["Block.wav"];
    ASSERT_TRUE (test::writeAudioFile (sample, buffer, rate, 24));

    const auto run = test::runTool ({ "analyse", sample.getFullPathName(), "--json" });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto report = parseJson (run);

    EXPECT_EQ ((int) report["lengthInSamples"], frames);
    EXPECT_EQ ((double) report["sampleRate"], rate);
    EXPECT_EQ ((int) report["channels"], 2);
    EXPECT_EQ ((int) report["bitsPerSample"], 24);
    // The hash covers the bytes of the whole file, header included, not just the audio.
    EXPECT_EQ (report["md5"].toString(), juce::MD5 (sample).toHexString());
    EXPECT_EQ ((int) report["leadingSilenceSamples"], silence);
    // The tail time is that of the last sounding frame, not the one after it: 4709 / 44100, about
    // 0.1068 s.
    EXPECT_NEAR ((double) report["tailTimeSeconds"], (silence + 4410 - 1) / rate, 1.0e-9);
    // A block at 0.5 brings the peak envelope to 0.5: 20 log10 (0.5) - 20 dB.
    EXPECT_NEAR ((double) report["compressionThresholdDb"], -26.0206, 0.01);

    for (auto* curve : { "compressionMakeup", "shapeMakeup" })
    {
        const auto* points = report[curve].getArray();
        ASSERT_NE (points, nullptr) << curve;
        // Ten points are asserted here because index 9 is read below.
        ASSERT_EQ (points->size(), 10) << curve;
        for (auto& point : *points)
            EXPECT_GT ((double) point["gain"], 0.0) << curve;
    }
    // No compression needs no make-up; the shape make-up lies at 0, 0.1 … 0.9.
    EXPECT_EQ ((double) report["compressionMakeup"][0]["gain"], 1.0);
    EXPECT_NEAR ((double) report["shapeMakeup"][9]["position"], 0.9, 1.0e-6);

    const auto tone = report["toneCorners"];
    EXPECT_GE ((double) tone["lowCorner"], 40.0);
    EXPECT_LE ((double) tone["highCorner"], 10000.0);
    EXPECT_EQ ((double) tone["midHigh"], 16000.0);
}

TEST (CliAnalyse, ReportsTheDrumHitsOfALoop)
{
    test::TemporaryFolder folder;
    constexpr double rate = 48000.0;
    const auto hits = test::evenHits (0.1, 0.25, 3.9);
    const auto sample = folder["Loop.wav"];
    ASSERT_TRUE (test::writeAudioFile (sample, test::makeDrumTrain (4.0, rate, hits), rate, 24));

    // The option stands before the path here and after it in the test above, so both orders are
    // covered.
    const auto run = test::runInProcess ({ "analyse", "--json", sample.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto report = parseJson (run);
    const auto* onsets = report["onsets"].getArray();
    ASSERT_NE (onsets, nullptr);
    // Equal counts make it safe to index hits with the onset's position in the loop.
    ASSERT_EQ (onsets->size(), (int) hits.size()) << run.out;
    // Each hit is found where it starts or at most 5 ms before, in frames of the whole sample.
    for (int i = 0; i < onsets->size(); ++i)
    {
        // Hits are in seconds and onsets in frames. A hit at 0.1 s is frame 4800, and with 5 ms
        // being 240 frames, onsets from 4560 to 4800 pass.
        const auto hit = std::lround (hits[(size_t) i] * rate);
        EXPECT_LE ((int) onsets->getReference (i), hit) << i;
        EXPECT_GE ((int) onsets->getReference (i), hit - 0.005 * rate) << i;
    }
}

TEST (CliConvert, RewritesTheKitWithItsSamplesInsideAndTheNewCreator)
{
    test::TemporaryFolder folder;
    ASSERT_TRUE (test::writeAudioFile (folder["Kick.wav"], test::makeHit (2000, 48000), 48000, 24));
    // The source keeps its sample beside it; the converted kit stores it inside.
    const auto source = folder["Old.korvel"];
    // The empty list packs no samples into the source. Its own creator is set so that the test can
    // tell replacing the name from merely filling in a blank one.
    ASSERT_TRUE (test::writeKit (source, {},
                                 "<sounds><sound slot=\"4\" name=\"Kick\" external=\"Kick.wav\"/></sounds>"
                                 "<meta creator=\"Old Creator\"/>"));
    const auto destination = folder["New.korvel"];

    const auto run = test::runTool ({ "convert", source.getFullPathName(), destination.getFullPathName(),
                                      "--creator", "Ada" });
    ASSERT_EQ (run.status, 0) << run.err;

    const auto info = test::runInProcess ({ "info", "--json", destination.getFullPathName() });
    ASSERT_EQ (info.status, 0) << info.err;
    const auto report = parseJson (info);
    EXPECT_EQ (report["creator"].toString(), "Ada");
    EXPECT_EQ (report["pads"][0]["sample"]["storage"].toString(), "stored");
    EXPECT_EQ (report["pads"][0]["sample"]["reference"].toString(), "Samples/Kick.wav");
    EXPECT_TRUE ((bool) report["pads"][0]["sample"]["found"]);
    // The pad is first in the report but must keep slot 4: the index is its place in the list, not
    // its slot.
    EXPECT_EQ ((int) report["pads"][0]["slot"], 4);
}

TEST (CliTools, ReadingOrConvertingAKitLeavesTheUsersRecentListsAlone)
{
    // Declared first, so it is destroyed last and outlives every command. The checks below hold
    // only if neither recent-list file exists when the loop starts.
    test::ScopedKitFolders home;
    test::TemporaryFolder folder;
    ASSERT_TRUE (test::writeAudioFile (folder["Kick.wav"], test::makeHit (2000, 44100), 44100, 16));
    const auto kit = folder["Mine.korvel"];
    ASSERT_TRUE (test::writeKit (kit, {{"Kick.wav", folder["Kick.wav"]}},
                                 "<sounds>" + test::storedSound (0, "Kick.wav") + "</sounds>"));

    const juce::StringArray commands[] = {
        {"info", kit.getFullPathName()},
        {"info", "--json", kit.getFullPathName()},
        {"convert", kit.getFullPathName(), folder["Converted.korvel"].getFullPathName()},
        {"relink", kit.getFullPathName(), "--search", folder.get().getFullPathName()},
    };
    // Nothing is deleted between commands, so a file left by one also fails the checks of those
    // after it; the first failure names the culprit.
    for (const auto& command : commands)
    {
        const auto run = test::runInProcess (command);
        EXPECT_EQ (run.status, 0) << command.joinIntoString (" ") << "\n" << run.err;
        EXPECT_FALSE (KitManager::recentlyUsedKitsFile().exists()) << command.joinIntoString (" ");
        EXPECT_FALSE (KitManager::recentlyUsedSampleFoldersFile().exists()) << command.joinIntoString (" ");
    }
}
