/*
 * Checks how the processor hands its state to a host and takes it back, on the message thread and
 * on other threads. The helpers wrap getStateInformation and setStateInformation, and padNamesIn
 * reduces a saved blob to its pad names so that states can be compared in a word. A state set on
 * another thread reaches the state tree only once the message loop runs, so tests pump the loop
 * before they look at the tree. Threads are joined before the test reads what they wrote.
 */
#include "kit/Keys.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace korvel;

namespace
{
juce::MemoryBlock stateOf (AudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

// Holds the UTF-8 bytes without a terminating null, so a blob handed back unchanged compares equal
// byte for byte.
juce::MemoryBlock bytesOf (const juce::String& text) { return {text.toRawUTF8(), text.getNumBytesAsUTF8()}; }

void setState (AudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

juce::ValueTree pad (int slot, const juce::String& name)
{
    // The location is only text in the tree; no test here creates a file for it.
    return juce::ValueTree (Keys::sound,
                            {{Keys::slot, slot}, {Keys::name, name}, {Keys::location, "file:///srv/" + name + ".wav"}});
}

/** The pad names a state blob holds, in slot order. */
juce::String padNamesIn (const juce::MemoryBlock& blob)
{
    // The failure text starts with "<" so that callers can tell it from pad names by the first
    // character. A state without sounds gives an empty string, which is no failure.
    const auto xml = juce::parseXML (blob.toString());
    if (xml == nullptr || ! xml->hasTagName ("korvel"))
        return "<not a state>";
    juce::StringArray names;
    if (auto* state = xml->getChildByName ("state"))
        if (auto* sounds = state->getChildByName ("sounds"))
            for (auto* sound : sounds->getChildIterator())
                names.add (sound->getStringAttribute ("name"));
    return names.joinIntoString (",");
}

juce::MemoryBlock stateWithPads (std::initializer_list<const char*> names)
{
    // The blob comes from a separate processor, so the one under test starts without these pads.
    // Slots follow the order of the names, from 0.
    auto source = test::makeProcessor();
    int slot = 0;
    for (auto* name : names)
        source->getStateTree().getChildWithName (Keys::sounds).appendChild (pad (slot++, name), nullptr);
    return stateOf (*source);
}
} // namespace

TEST (ProcessorState, UnreadableHostStateIsHandedBackUntilTheUserChangesSomething)
{
    struct Case
    {
        const char* what;
        juce::String text;
        juce::String message;
    };
    // One case for each way to be unreadable: a root of the right name with a version above the 5
    // used further down, bytes that do not parse, and well-formed XML with another root.
    const Case cases[] = {
        {"newer version", "<korvel version=\"6\" creator=\"Korvel 2.0\"><state><future/></state></korvel>",
         "The project you are trying to open was created with a newer version: Korvel 2.0. Yours is 1.0.9."},
        {"not xml", "\x01\x02not xml at all", "Invalid project format"},
        {"other document", "<project/>", "The file you tried to load was not recognized."},
    };

    for (const auto& c : cases)
    {
        auto p = test::makeProcessor();
        // This pad is in the live state before the failed load; finding it again in "Kick,Snare"
        // below shows that the failure left the live state alone.
        p->getStateTree().getChildWithName (Keys::sounds).appendChild (pad (0, "Kick"), nullptr);
        const auto unreadable = bytesOf (c.text);
        setState (*p, unreadable);

        EXPECT_TRUE (p->hasPendingLoadFailure()) << c.what;
        EXPECT_EQ (p->getPendingLoadFailureMessage(), c.message) << c.what;
        EXPECT_EQ (stateOf (*p), unreadable) << c.what << ": the host saves the user's project again";
        // Clearing takes back only the notice. The kept bytes stay, as the comparison below shows.
        p->clearPendingLoadFailure();
        EXPECT_FALSE (p->hasPendingLoadFailure()) << c.what;
        // Gives work posted to the message thread time to run; nothing it does may count as an
        // edit by the user.
        test::runMessageLoopFor (20);
        EXPECT_EQ (stateOf (*p), unreadable) << c.what << ": still, with nothing changed";

        // Changing the tree is the edit. The message loop does not run between this and the checks
        // below, so the kept bytes must be given up without waiting for it.
        p->getStateTree().getChildWithName (Keys::sounds).appendChild (pad (1, "Snare"), nullptr);
        EXPECT_FALSE (p->isKeepingUnreadableState()) << c.what;
        EXPECT_EQ (padNamesIn (stateOf (*p)), "Kick,Snare") << c.what << ": an edit makes the live state the project";
    }

    // A readable state replaces a kept one.
    auto p = test::makeProcessor();
    // The failure notice is left standing here, to show that a readable state replaces the kept
    // one without clearPendingLoadFailure().
    setState (*p, bytesOf ("<project/>"));
    setState (*p, stateWithPads ({"Hat"}));
    EXPECT_FALSE (p->isKeepingUnreadableState());
    EXPECT_EQ (padNamesIn (stateOf (*p)), "Hat");
}

TEST (ProcessorState, StateSetOnAHostThreadIsHandedBackUntilApplied)
{
    const auto first = stateWithPads ({"Kick"});
    const auto second = stateWithPads ({"Snare", "Hat"});

    auto p = test::makeProcessor();
    juce::MemoryBlock readBack;
    std::thread host (
        [&]
        {
            setState (*p, first);
            p->getStateInformation (readBack);
        });
    // After the join it is certain that the thread has finished with readBack, which has no lock
    // of its own.
    host.join();
    EXPECT_EQ (readBack, first) << "a read right after the set returns the set state";
    // The message loop has not run since the set, so this read has to take the waiting state into
    // account.
    EXPECT_EQ (padNamesIn (stateOf (*p)), "Kick") << "also on the message thread";

    // One child in the sounds node means that the waiting state has been applied to the tree.
    EXPECT_TRUE (test::runMessageLoopUntil (
        [&] { return p->getStateTree().getChildWithName (Keys::sounds).getNumChildren() == 1; }));
    EXPECT_EQ (padNamesIn (stateOf (*p)), "Kick");

    // A state set on the message thread wins over an older one still waiting.
    std::thread older ([&] { setState (*p, first); });
    // Joining first fixes the order: the older state is already waiting when the newer one is set.
    older.join();
    setState (*p, second);
    EXPECT_EQ (padNamesIn (stateOf (*p)), "Snare,Hat");
    // Gives the older state its chance to be applied late; if it were not discarded, the pads
    // would become "Kick".
    test::runMessageLoopFor (30);
    EXPECT_EQ (padNamesIn (stateOf (*p)), "Snare,Hat");
}

TEST (ProcessorState, HostThreadReadsStateWhileTheMessageThreadEdits)
{
    auto p = test::makeProcessor();
    auto sounds = p->getStateTree().getChildWithName (Keys::sounds);
    sounds.appendChild (pad (0, "Kick"), nullptr);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread host (
        [&]
        {
            while (! done.load())
            {
                juce::MemoryBlock blob;
                p->getStateInformation (blob);
                // A blob caught halfway through an edit would not parse and would come back as
                // "<not a state>". The thread only counts, and the test thread checks the count at
                // the end.
                if (padNamesIn (blob).startsWith ("<"))
                    ++bad;
                ++reads;
            }
        });

    auto* volume = p->getParameterState().getParameter ("0:volume");
    for (int i = 0; i < 200; ++i)
    {
        // Slots run from 1 to 15 and start over (i = 14 gives 15, i = 15 gives 1), so slot 0 stays
        // with the kick.
        sounds.appendChild (pad (1 + i % 15, "Pad" + juce::String (i)), nullptr);
        sounds.getChild (0).setProperty (Keys::name, "Kick" + juce::String (i), nullptr);
        volume->setValueNotifyingHost ((float) (i % 10) / 10.0f);
        // Removes child 1, never child 0, so the kick stays first while the list is held at four
        // sounds.
        if (sounds.getNumChildren() > 4)
            sounds.removeChild (1, nullptr);
        // Lets posted work run between edits, so the reads meet states at different stages.
        test::runMessageLoopFor (1);
    }
    // Makes sure that the other thread has read at least 21 times, as zero bad reads out of none
    // would prove nothing.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return reads.load() > 20; }));
    // Must be set before the join, or the reading loop would not end.
    done = true;
    host.join();
    EXPECT_EQ (bad.load(), 0);

    // The host thread sees the message thread's latest state once it has run.
    test::runMessageLoopFor (10);
    juce::MemoryBlock blob;
    std::thread last ([&] { p->getStateInformation (blob); });
    last.join();
    // The last pass has i = 199 and renames child 0 to "Kick199"; other pads follow it, hence a
    // comparison of the beginning only.
    EXPECT_TRUE (padNamesIn (blob).startsWith ("Kick199")) << padNamesIn (blob);
}

// A state holds at most one sound per pad; the sounds it drops on restore (a pad outside
// the sixteen, a pad given twice, no pad at all) take their parameters with them, so the
// state saved after the restore is the one a clean document gives, and stays that size.
TEST (ProcessorState, SoundsDroppedOnRestoreTakeTheirParametersWithThem)
{
    /** A state document whose first sound is pad 0 "Kick", followed by `extra` sounds
        made by `make` (each with a full set of parameters). */
    const auto documentWith = [] (int extra, const std::function<juce::ValueTree (int)>& make)
    {
        auto parameters = [] (double db)
        {
            juce::ValueTree node (Keys::parameters);
            node.appendChild (juce::ValueTree (Keys::volume, {{Keys::db, db}}), nullptr);
            node.appendChild (juce::ValueTree (Keys::tuning, {{Keys::ct, 50.0}}), nullptr);
            node.appendChild (juce::ValueTree (Keys::mute), nullptr);
            return node;
        };
        juce::ValueTree sounds (Keys::sounds);
        auto kick = pad (0, "Kick");
        kick.appendChild (parameters (-6.0), nullptr);
        sounds.appendChild (kick, nullptr);
        for (int i = 0; i < extra; ++i)
        {
            auto sound = make (i);
            // The extra sounds get -12 dB against the kick's -6 dB, so a value that leaked from a
            // dropped sound into pad 0 would show in the volume check below.
            sound.appendChild (parameters (-12.0), nullptr);
            sounds.appendChild (sound, nullptr);
        }
        juce::ValueTree state (Keys::state);
        state.appendChild (sounds, nullptr);
        juce::ValueTree root (Keys::korvel, {{Keys::version, 5}, {Keys::creator, "Korvel 1.0.9"}});
        root.appendChild (state, nullptr);
        return bytesOf (root.toXmlString());
    };

    struct Case
    {
        const char* what;
        std::function<juce::ValueTree (int)> make;
    };
    const Case cases[] = {
        {"the same pad again", [] (int i) { return pad (0, "Again" + juce::String (i)); }},
        {"pads beyond the sixteen", [] (int i) { return pad (16 + i, "Beyond" + juce::String (i)); }},
        {"negative pads", [] (int i) { return pad (-1 - i, "Below" + juce::String (i)); }},
        {"no pad",
         [] (int i)
         {
             auto sound = pad (0, "None" + juce::String (i));
             sound.removeProperty (Keys::slot, nullptr);
             return sound;
         }},
    };

    auto clean = test::makeProcessor();
    // With no extra sounds the loop does not call `make`, so an empty function is allowed here.
    setState (*clean, documentWith (0, {}));
    const auto expected = stateOf (*clean);

    for (const auto& c : cases)
    {
        auto p = test::makeProcessor();
        setState (*p, documentWith (10000, c.make));
        // The number of parameter nodes must not grow with the 10,000 dropped sounds.
        EXPECT_EQ (p->getParameterState().state.getNumChildren(), 192) << c.what;
        const auto saved = stateOf (*p);
        EXPECT_EQ (padNamesIn (saved), "Kick") << c.what;
        EXPECT_EQ (saved.getSize(), expected.getSize()) << c.what;
        EXPECT_EQ (saved, expected) << c.what;
        const auto* volume = p->getParameterState().getParameter ("0:volume");
        // The parameter holds a value from 0 to 1; it is converted back to decibels, with a
        // tolerance for float rounding.
        EXPECT_NEAR (volume->convertFrom0to1 (volume->getValue()), -6.0, 1e-3) << c.what << ": the kept sound's value";

        // Restoring a state the processor saved itself must change nothing, or repeated saving and
        // loading would drift.
        setState (*p, saved);
        EXPECT_EQ (stateOf (*p), expected) << c.what << ": and again after a second round";
    }
}
