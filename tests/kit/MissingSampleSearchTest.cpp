/*
 * Checks the search that looks below given folders for samples that have moved, matching them by
 * name and by the MD5 of their content. The fixture writes small text files under "new/" and
 * describes wanted samples by paths under "old/", which is not created, so a match can only come
 * from walking the folders. Tests of matching go through search(), which runs a finder to its end
 * and returns the matches in the order the samples were asked for. Tests of limits, stopping and
 * folder order build their own finder, because they need its return value or its counters.
 */
#include "kit/MissingSampleSearch.h"
#include "common/Md5.h"
#include "support/AudioFixtures.h"
#include "support/TimeLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

namespace korvel
{
namespace
{
using Outcome = MissingSampleSearch::Outcome;

juce::String md5OfText (const juce::String& text)
{
    Md5 md5;
    // The byte count leaves out the terminating null, so the digest equals that of the file put()
    // writes from the same text. This holds for text without line breaks, which replaceWithText
    // may convert.
    md5.update (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return Md5::toHexString (md5.finish());
}

/** Files with known contents under a new root; the wanted samples used to be under an old
    root that no longer exists. */
class MissingSampleSearchTest : public ::testing::Test
{
protected:
    juce::File put (const juce::String& path, const juce::String& content)
    {
        auto file = folder["new/" + path];
        // Creates the parents that are missing too, so a test can name a path of any depth;
        // without the folder the write below would fail.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return file;
    }
    MissingSampleSearch::Wanted wanted (const juce::String& oldPath, const juce::String& content = {})
    {
        // Empty content stands for "MD5 not known" and passes an empty string, not the digest of
        // empty text. An empty file with a known digest can therefore not be asked for through
        // this helper.
        return {folder["old/" + oldPath], content.isEmpty() ? juce::String() : md5OfText (content)};
    }
    std::vector<MissingSampleSearch::Match> search (std::vector<MissingSampleSearch::Wanted> samples,
                                                    MissingSampleSearch::Limits limits = MissingSampleSearch::Limits())
    {
        MissingSampleSearch finder (std::move (samples), limits);
        // True means the walk was not stopped by the callback, which answers "go on" here. EXPECT
        // is needed instead of ASSERT because this method returns a value.
        EXPECT_TRUE (finder.run ({folder["new"]}, [] { return true; }));
        return finder.getMatches();
    }

    // googletest builds a new fixture for each test, so one test's files cannot turn up in
    // another's search.
    test::TemporaryFolder folder;
};

TEST_F (MissingSampleSearchTest, FindsMovedSamplesByNameAndRenamedOnesByContent)
{
    const auto kick = put ("Library/Drums/808/Kick.wav", "kick");
    const auto snare = put ("Library/Drums/Snare Renamed.wav", "snare");
    put ("Library/Drums/Unrelated.wav", "something else");
    const auto hat = put ("Elsewhere/deeper/still/Hat.WAV", "hat");

    // Four situations in turn: same name and content, same content under another name, a name
    // without a digest, and a sample of which neither name nor content exists.
    const auto matches = search ({wanted ("Drums/808/Kick.wav", "kick"), wanted ("Drums/Snare.wav", "snare"),
                                  wanted ("Hat.wav"), wanted ("Gone.wav", "gone")});

    // Stops the test here if the size is wrong, since the lines below index up to 3.
    ASSERT_EQ (matches.size(), 4u);
    EXPECT_EQ (matches[0].outcome, Outcome::found);
    EXPECT_EQ (matches[0].file, kick);
    EXPECT_FALSE (matches[0].renamed);
    EXPECT_EQ (matches[1].outcome, Outcome::found);
    EXPECT_EQ (matches[1].file, snare);
    EXPECT_TRUE (matches[1].renamed);
    // No MD5 known: the name (whatever its case) is all there is to go by.
    EXPECT_EQ (matches[2].outcome, Outcome::found);
    EXPECT_EQ (matches[2].file, hat);
    EXPECT_EQ (matches[3].outcome, Outcome::missing);
}

TEST_F (MissingSampleSearchTest, SameNamedFileWithOtherContentIsOfferedNotTaken)
{
    const auto impostor = put ("Kits/Kick.wav", "a different kick");
    const auto renamed = put ("Kits/Kick (1).wav", "kick");

    // This search has to run before Kits/Snare.wav is written: here the snare has neither namesake
    // nor matching content and is missing, while the later search meets a namesake with other
    // content and offers it.
    const auto matches = search ({wanted ("Kick.wav", "kick"), wanted ("Snare.wav", "snare")});
    put ("Kits/Snare.wav", "another snare");
    const auto onlyImpostor = search ({wanted ("Snare.wav", "snare")});

    // The right content under another name wins over the namesake.
    EXPECT_EQ (matches[0].outcome, Outcome::found);
    EXPECT_EQ (matches[0].file, renamed);
    EXPECT_NE (matches[0].file, impostor);
    EXPECT_EQ (matches[1].outcome, Outcome::missing);
    EXPECT_EQ (onlyImpostor[0].outcome, Outcome::offered);
    EXPECT_EQ (onlyImpostor[0].file, folder["new/Kits/Snare.wav"]);
}

TEST_F (MissingSampleSearchTest, CandidatesWithTheRightContentAreResolvedByTrailingFolders)
{
    struct Case
    {
        const char* oldPath;
        const char* expected;
    };
    // All four files share name and content, so only the folders can decide. For
    // Samples/Electronic/808/Kick.wav, B shares two trailing folders, while A, C and D share none
    // because their innermost folder differs.
    put ("A/Acoustic/Kick.wav", "kick");
    put ("B/Electronic/808/Kick.wav", "kick");
    put ("C/Electronic/909/Kick.wav", "kick");
    put ("D/Kick.wav", "kick");
    for (const auto& c : {Case{"Samples/Electronic/808/Kick.wav", "B/Electronic/808/Kick.wav"},
                          Case{"Samples/Electronic/909/Kick.wav", "C/Electronic/909/Kick.wav"},
                          Case{"Samples/Acoustic/Kick.wav", "A/Acoustic/Kick.wav"}})
    {
        const auto matches = search ({wanted (c.oldPath, "kick")});
        EXPECT_EQ (matches[0].outcome, Outcome::found) << c.oldPath;
        EXPECT_EQ (matches[0].file, folder["new/" + juce::String (c.expected)]) << c.oldPath;
    }
    // Without a known content, namesakes that cannot be told apart are only offered.
    put ("E/Tom.wav", "tom 1");
    // The wanted path is old/Tom.wav, and its innermost folder matches neither E nor F, so both
    // files score 0.
    put ("F/Tom.wav", "tom 2");
    EXPECT_EQ (search ({wanted ("Tom.wav")})[0].outcome, Outcome::offered);
}

TEST (MissingSampleSearchTrailingFolders, CountsCommonFoldersFromTheInnermost)
{
    struct Case
    {
        const char *a, *b;
        int shared;
    };
    // Counting starts beside the file name and stops at the first difference: 808 against 909
    // gives 0 although Drums above them is equal. The file name itself does not count, so two
    // files in the root give 0.
    for (const auto& c : {Case{"/x/Drums/808/Kick.wav", "/y/Drums/808/Kick.wav", 2},
                          Case{"/x/Drums/808/Kick.wav", "/y/Drums/909/Kick.wav", 0}, Case{"/Kick.wav", "/Kick.wav", 0},
                          Case{"/a/b/c/K.wav", "/a/b/c/K.wav", 3}})
        EXPECT_EQ (MissingSampleSearch::sharedTrailingFolders (juce::File (c.a), juce::File (c.b)), c.shared)
            << c.a << " " << c.b;
}

TEST_F (MissingSampleSearchTest, SymbolicLinkLoopsAndHugeTreesEndWithinBounds)
{
    const auto kick = put ("loop/inner/Kick.wav", "kick");
    // The link "back" leads to its own ancestor, and "top" below leads to the searched root, so a
    // walk that followed both without remembering folders would not end.
    ASSERT_EQ (::symlink (folder["new/loop"].getFullPathName().toRawUTF8(),
                          folder["new/loop/inner/back"].getFullPathName().toRawUTF8()),
               0);
    ASSERT_EQ (::symlink (folder["new"].getFullPathName().toRawUTF8(),
                          folder["new/loop/inner/top"].getFullPathName().toRawUTF8()),
               0);

    // 50,000 files in 100 folders, none of them the sample.
    for (int f = 0; f < 100; ++f)
    {
        auto sub = folder["new/big/f" + juce::String (f)];
        ASSERT_TRUE (sub.createDirectory());
        // Each stream is a temporary that opens its file and closes it at once, leaving an empty
        // file.
        for (int i = 0; i < 500; ++i)
            juce::FileOutputStream (sub.getChildFile ("n" + juce::String (i) + ".txt"));
    }

    const auto root = folder["new"];
    const auto result = test::resultWithin (
        120000,
        [root]
        {
            MissingSampleSearch::Limits limits;
            limits.maximumFiles = 20000;
            // Snare.wav exists nowhere in the tree, so the walk cannot end early by having found
            // everything and must run into the limit.
            MissingSampleSearch finder ({{juce::File ("/gone/Kick.wav"), {}}, {juce::File ("/gone/Snare.wav"), {}}},
                                        limits);
            finder.run ({root}, [] { return true; });
            return std::make_pair (finder.getFilesVisited(), finder.reachedLimit());
        });
    ASSERT_TRUE (result.has_value()) << "the search did not end";
    // Allows for the one entry that is counted as the limit is passed.
    EXPECT_LE (result->first, 20001);
    EXPECT_TRUE (result->second);

    // Without the file limit the loop still ends: every folder is walked once.
    const auto whole =
        test::resultWithin (120000,
                            [root]
                            {
                                MissingSampleSearch finder ({{juce::File ("/gone/Kick.wav"), {}}});
                                finder.run ({root}, [] { return true; });
                                return std::make_pair (finder.getFilesVisited(), finder.getMatches()[0].file);
                            });
    ASSERT_TRUE (whole.has_value()) << "the search did not end";
    // The tree holds 50,001 files, 103 folders and 2 links, 50,106 entries in all. Walking the big
    // folder a second time through a link would add 50,000 and break the bound.
    EXPECT_LT (whole->first, 50000 + 200);
    // The match is given by its real path, not by one that leads through a link.
    EXPECT_EQ (whole->second, kick);
}

TEST_F (MissingSampleSearchTest, FolderDepthIsBounded)
{
    auto deep = juce::String ("d");
    for (int i = 0; i < 12; ++i)
        deep << "/d";
    // The file lies 13 folders below the root, well past the depth of 5 set next.
    put (deep + "/Kick.wav", "kick");
    MissingSampleSearch::Limits limits;
    limits.maximumDepth = 5;
    MissingSampleSearch finder ({wanted ("Kick.wav")}, limits);
    // Reaching a limit does not count as being stopped: run() still returns true, and
    // reachedLimit() tells that the walk was incomplete.
    ASSERT_TRUE (finder.run ({folder["new"]}, [] { return true; }));
    EXPECT_EQ (finder.getMatches()[0].outcome, Outcome::missing);
    EXPECT_TRUE (finder.reachedLimit());
}

TEST_F (MissingSampleSearchTest, StopsWhenAskedAndSearchesFoldersInOrder)
{
    const auto first = put ("one/Kick.wav", "kick");
    put ("two/Kick.wav", "kick");
    put ("two/Snare.wav", "snare");

    std::atomic<int> asked{0};
    MissingSampleSearch stopped ({wanted ("Kick.wav", "kick")});
    // The first question gets 1 < 2 and goes on, the second gets 2 < 2 and stops, so run() returns
    // false.
    EXPECT_FALSE (stopped.run ({folder["new"]}, [&asked] { return ++asked < 2; }));

    MissingSampleSearch ordered ({wanted ("Kick.wav", "kick"), wanted ("Snare.wav", "snare")});
    // Both folders hold an equally good kick, and the one passed first wins. The snare exists only
    // in the second, which shows that the search goes on after a match in the first.
    ASSERT_TRUE (ordered.run ({folder["new/one"], folder["new/two"]}, [] { return true; }));
    EXPECT_EQ (ordered.getMatches()[0].file, first);
    EXPECT_EQ (ordered.getMatches()[1].file, folder["new/two/Snare.wav"]);
}

} // namespace
} // namespace korvel
