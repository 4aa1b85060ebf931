/*
 * Tests how the processor saves and restores its state when the data is unreadable, arrives on
 * another thread, or is read during edits. State blobs are made by real processors or from plain
 * text, passed through setStateInformation, and compared either byte for byte or by the pad names
 * in them. The tests run the message loop by hand, so they decide when work waiting for the
 * message thread may happen. Where a host thread is used, it is joined before its results are
 * read.
 */
#include "kit/Keys.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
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

juce::MemoryBlock bytesOf (const juce::String& text) { return {text.toRawUTF8(), text.getNumBytesAsUTF8()}; }

void setState (AudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

juce::ValueTree pad (int slot, const juce::String& name)
{
    return juce::ValueTree (Keys::sound,
                            {{Keys::slot, slot}, {Keys::name, name}, {Keys::location, "file:///srv/" + name + ".wav"}});
}

/** The pad names a state blob holds, in slot order. */
juce::String padNamesIn (const juce::MemoryBlock& blob)
{
    // Returns a text beginning with an angle bracket when the blob can't be parsed or has the
    // wrong root. The concurrency test relies on that first character to count broken reads. A
    // valid state without pads gives an empty string instead.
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
    // Uses a separate processor to produce the blob, so it has the real saved format and leaves
    // the processor under test untouched. Slots are numbered from 0 in list order.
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
    const Case cases[] = {
        {"newer version", "<korvel version=\"6\" creator=\"Korvel 2.0\"><state><future/></state></korvel>",
         "The project you are trying to open was created with a newer version: Korvel 2.0. Yours is 1.0.9."},
        {"not xml", "\x01\x02not xml at all", "Invalid project format"},
        {"other document", "<project/>", "The file you tried to load was not recognized."},
    };

    for (const auto& c : cases)
    {
        auto p = test::makeProcessor();
        // This pad marks the live state. It must survive the failed load, which shows later when
        // the saved names are Kick,Snare and not Snare alone.
        p->getStateTree().getChildWithName (Keys::sounds).appendChild (pad (0, "Kick"), nullptr);
        const auto unreadable = bytesOf (c.text);
        setState (*p, unreadable);

        EXPECT_TRUE (p->hasPendingLoadFailure()) << c.what;
        EXPECT_EQ (p->getPendingLoadFailureMessage(), c.message) << c.what;
        EXPECT_EQ (stateOf (*p), unreadable) << c.what << ": the host saves the user's project again";
        // Dismissing the message and keeping the bytes are separate: the failure is gone
        // afterwards, but the processor still returns the unreadable data.
        p->clearPendingLoadFailure();
        EXPECT_FALSE (p->hasPendingLoadFailure()) << c.what;
        // Gives delayed callbacks a chance to run, since one that counted as an edit would wrongly
        // drop the kept bytes.
        test::runMessageLoopFor (20);
        EXPECT_EQ (stateOf (*p), unreadable) << c.what << ": still, with nothing changed";

        p->getStateTree().getChildWithName (Keys::sounds).appendChild (pad (1, "Snare"), nullptr);
        // Checked without running the message loop, so the edit itself must end the keeping at
        // once.
        EXPECT_FALSE (p->isKeepingUnreadableState()) << c.what;
        EXPECT_EQ (padNamesIn (stateOf (*p)), "Kick,Snare") << c.what << ": an edit makes the live state the project";
    }

    // A readable state replaces a kept one.
    auto p = test::makeProcessor();
    setState (*p, bytesOf ("<project/>"));
    // The readable state replaces the kept bytes without any edit in between, and takes effect
    // before the next line because it is set on the message thread.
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
    // The message loop has not run since the set, so the state is still waiting to be applied.
    // Both the read on the host thread and the one below have to return the waiting state, not the
    // old live one.
    host.join();
    EXPECT_EQ (readBack, first) << "a read right after the set returns the set state";
    EXPECT_EQ (padNamesIn (stateOf (*p)), "Kick") << "also on the message thread";

    // Watches the live tree itself, because getStateInformation already answers with the waiting
    // state and could not show that it was applied.
    EXPECT_TRUE (test::runMessageLoopUntil (
        [&] { return p->getStateTree().getChildWithName (Keys::sounds).getNumChildren() == 1; }));
    EXPECT_EQ (padNamesIn (stateOf (*p)), "Kick");

    // A state set on the message thread wins over an older one still waiting.
    std::thread older ([&] { setState (*p, first); });
    older.join();
    // The older set is still waiting here, as nothing has run the loop since the thread was
    // joined. The newer one must cancel it, or running the loop below would bring Kick back.
    setState (*p, second);
    EXPECT_EQ (padNamesIn (stateOf (*p)), "Snare,Hat");
    test::runMessageLoopFor (30);
    EXPECT_EQ (padNamesIn (stateOf (*p)), "Snare,Hat");
}

TEST (ProcessorState, HostThreadReadsStateWhileTheMessageThreadEdits)
{
    auto p = test::makeProcessor();
    auto sounds = p->getStateTree().getChildWithName (Keys::sounds);
    sounds.appendChild (pad (0, "Kick"), nullptr);

    // Shared by both threads, hence atomic. The reader runs until done is set, and the flag has to
    // be set before the join or the join would never return.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread host (
        [&]
        {
            while (! done.load())
            {
                juce::MemoryBlock blob;
                p->getStateInformation (blob);
                // Catches blobs that are not a complete state, such as one written while the tree
                // was changing.
                if (padNamesIn (blob).startsWith ("<"))
                    ++bad;
                ++reads;
            }
        });

    auto* volume = p->getParameterState().getParameter ("0:volume");
    for (int i = 0; i < 200; ++i)
    {
        sounds.appendChild (pad (1 + i % 15, "Pad" + juce::String (i)), nullptr);
        // Child 0 is renamed in each round and is never the one removed, so its final name,
        // Kick199, identifies the latest state.
        sounds.getChild (0).setProperty (Keys::name, "Kick" + juce::String (i), nullptr);
        volume->setValueNotifyingHost ((float) (i % 10) / 10.0f);
        // Keeps the list at four pads: the fourth round grows it to five, and the second child is
        // then taken out. Adding and removing both happen while the reader is running.
        if (sounds.getNumChildren() > 4)
            sounds.removeChild (1, nullptr);
        test::runMessageLoopFor (1);
    }
    // Makes sure that more than 20 reads took place, so a count of zero bad ones means something.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return reads.load() > 20; }));
    done = true;
    host.join();
    EXPECT_EQ (bad.load(), 0);

    // The host thread sees the message thread's latest state once it has run.
    test::runMessageLoopFor (10);
    // A new thread reads here after the loop has run, so an outdated copy of the state would show
    // an earlier name than Kick199.
    juce::MemoryBlock blob;
    std::thread last ([&] { p->getStateInformation (blob); });
    last.join();
    EXPECT_TRUE (padNamesIn (blob).startsWith ("Kick199")) << padNamesIn (blob);
}
