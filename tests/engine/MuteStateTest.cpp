/*
 * Checks how the mute and solo switches of sixteen pads combine into the table of pads that stay
 * silent. Each test changes switches through the fixture or through MuteState's toggles, has the
 * state take over its pending table as the audio thread does at a block start, and then reads the
 * result pad by pad. The last test changes a switch on another thread and has to run the message
 * loop before the new table shows up.
 */
#include "engine/MuteState.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"
#include "support/RealtimeGuard.h"

#include <thread>

using namespace korvel;

namespace
{
struct MuteFixture
{
    MuteFixture() : processor (test::makeProcessor()) {}

    void set (const juce::Identifier& name, int pad, bool on)
    {
        // Uses the host-notifying setter so that parameter listeners run as they do for a change
        // made by the host.
        processor->getParameterState().getParameter (parameterId (pad, name))->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    bool isOn (const juce::Identifier& name, int pad)
    {
        return processor->getParameterState().getRawParameterValue (parameterId (pad, name))->load() > 0.5f;
    }

    /** The pads muted as the audio thread sees them after its next block start. */
    std::vector<int> mutedPads()
    {
        // The takeover has to come first, or the loop below would still see the table from before
        // the latest switch.
        state().takePending();
        std::vector<int> pads;
        for (int pad = 0; pad < 16; ++pad)
            if (state().isMuted (pad))
                pads.push_back (pad);
        return pads;
    }

    MuteState& state() { return processor->getMuteState(); }

    std::unique_ptr<AudioProcessor> processor;
};

/** Counts the change gestures the host would see. */
struct GestureCounter : juce::AudioProcessorListener
{
    // The base class declares this and the next callback pure virtual, so they need bodies
    // although only gestures are counted.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
    int begun = 0, ended = 0;
};
} // namespace

TEST (MuteState, SoloOverridesMuteSwitches)
{
    // The expected pads are listed in ascending order because mutedPads() scans from 0 to 15. With
    // pad 2 soloed, the other 15 are silent, and a mute on pad 4 or on pad 2 itself makes no
    // difference.
    struct Case { const char* what; std::vector<int> mutes, solos, muted; };
    const Case cases[] = {
        { "nothing switched", {}, {}, {} },
        { "mutes alone", { 1, 14 }, {}, { 1, 14 } },
        { "one solo mutes every other pad", { 4 }, { 2 }, { 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
        { "a soloed pad plays although muted", { 2 }, { 2 }, { 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 } },
        { "two solos", {}, { 0, 15 }, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 } },
    };
    for (auto& c : cases)
    {
        // A new processor per case keeps the switches of one case out of the next.
        MuteFixture f;
        EXPECT_TRUE (f.mutedPads().empty()) << "nothing is muted before the first table";
        for (int pad : c.mutes)
            f.set (Keys::mute, pad, true);
        for (int pad : c.solos)
            f.set (Keys::solo, pad, true);
        EXPECT_EQ (f.mutedPads(), c.muted) << c.what;
        EXPECT_EQ (f.state().anySolo(), ! c.solos.empty()) << c.what;
    }

    // Releasing the solo brings the mute switches back.
    MuteFixture f;
    f.set (Keys::mute, 2, true);
    f.set (Keys::solo, 2, true);
    f.set (Keys::solo, 2, false);
    EXPECT_EQ (f.mutedPads(), (std::vector<int> { 2 }));
    // The numbers just outside 0 to 15 must answer false, so callers may pass them.
    EXPECT_FALSE (f.state().isMuted (-1));
    EXPECT_FALSE (f.state().isMuted (16));
}

TEST (MuteState, TogglesSwitchInsideGesturesAndSoloIsExclusiveUnlessKept)
{
    MuteFixture f;
    GestureCounter host;
    f.processor->addListener (&host);
    std::vector<bool> soloSignals;
    Object observer;
    f.state().soloChanged.connect (&observer, [&] (bool any) { soloSignals.push_back (any); });

    f.state().toggleMute (3);
    EXPECT_TRUE (f.isOn (Keys::mute, 3));
    EXPECT_EQ (f.mutedPads(), (std::vector<int> { 3 }));
    f.state().toggleMute (3);
    EXPECT_FALSE (f.isOn (Keys::mute, 3));
    // One toggle on and one toggle off make two complete gestures.
    EXPECT_EQ (host.begun, 2);
    EXPECT_EQ (host.ended, 2);

    // The second argument decides about the other solos: false clears them, true leaves them on.
    f.state().toggleSolo (1, false);
    f.state().toggleSolo (5, true); // kept alongside pad 1
    EXPECT_TRUE (f.isOn (Keys::solo, 1));
    EXPECT_TRUE (f.isOn (Keys::solo, 5));

    f.state().toggleSolo (8, false); // takes the solo from 1 and 5
    EXPECT_FALSE (f.isOn (Keys::solo, 1));
    EXPECT_FALSE (f.isOn (Keys::solo, 5));
    EXPECT_TRUE (f.isOn (Keys::solo, 8));
    const auto muted = f.mutedPads();
    EXPECT_EQ (muted.size(), 15u);
    EXPECT_FALSE (f.state().isMuted (8));

    // Toggling the only soloed pad switches it off, and as no mute is on either, the table ends up
    // empty.
    f.state().toggleSolo (8, false);
    EXPECT_TRUE (f.mutedPads().empty());
    // One entry per toggleSolo() call: a solo remains after the first three, none after the
    // fourth. Clearing pads 1 and 5 while 8 comes on adds no entry of its own.
    EXPECT_EQ (soloSignals, (std::vector<bool> { true, true, true, false }));
    EXPECT_EQ (host.begun, host.ended);
    // The counter is declared after the fixture and so is destroyed first; it must leave the
    // processor's listener list before that.
    f.processor->removeListener (&host);
}

TEST (MuteState, ChangesOffTheMessageThreadArePublishedThereWithoutHeapUse)
{
    MuteFixture f;
    // A count is never negative, so -1 makes the check fail if the thread stored nothing.
    int heapCalls = -1;
    auto* mute = f.processor->getParameterState().getParameter ("6:mute");
    std::thread audio ([&] {
        // The guard is created on the audio thread before the setter, so its count covers that
        // call. The expectation itself waits until after the join.
        test::RealtimeGuard guard;
        mute->setValueNotifyingHost (1.0f);
        heapCalls = guard.getNumHeapCalls();
    });
    audio.join();
    EXPECT_EQ (heapCalls, 0);

    // Polls the newest table rather than the one taken over, since nothing takes tables over while
    // the loop runs. The null check covers the time before the first publication.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] {
        auto table = f.state().latestTable();
        return table != nullptr && (*table)[6] == 1;
    }));
    EXPECT_EQ (f.mutedPads(), (std::vector<int> { 6 }));
}
