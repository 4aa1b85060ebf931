/*
 * Drives three change observers against small in-memory trees and values: a tracker that decides
 * which edits leave the state unsaved, a signaler that turns tree callbacks into signals, and one
 * that does the same for a single value. The tests make an edit, then compare a flag, a counter or
 * a recorded log of signals with what is expected. Direct signals arrive during the edit itself,
 * while the asynchronous ones need the message loop to run, so those tests pump it before they
 * look.
 */
#include "kit/Keys.h"
#include "kit/UnsavedChangesListener.h"
#include "kit/ValueSignaler.h"
#include "kit/ValueTreeSignaler.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** A small live tree with the tracker attached as the processor attaches it. */
struct TrackedTree : Object
{
    // Must stay above the tracker, which is constructed from it: members are initialised in the
    // order they are declared.
    juce::ValueTree kit { Keys::kit };
    juce::ValueTree state { Keys::state };
    juce::ValueTree sound { Keys::sound };
    juce::ValueTree view { Keys::viewState };
    UnsavedChangesListener tracker { kit };
    std::vector<bool> emitted;

    // Leaves sounds, view and kit as children 0, 1 and 2 of the state. The listener is attached
    // after the tree is complete, so building it does not count as an edit and a new fixture
    // starts without unsaved changes.
    TrackedTree()
    {
        juce::ValueTree sounds (Keys::sounds);
        sounds.appendChild (sound, nullptr);
        state.appendChild (sounds, nullptr);
        state.appendChild (view, nullptr);
        state.appendChild (kit, nullptr);
        state.addListener (&tracker);
        tracker.unsavedChanged.connect (this, [this] (bool v) { emitted.push_back (v); });
    }
    // The tracker is declared after the state and so is destroyed before it. Without this call the
    // state would hold a pointer to a dead listener for the rest of the teardown.
    ~TrackedTree() override { state.removeListener (&tracker); }
};
} // namespace

TEST (UnsavedChangesListener, CountsEditsButNotViewOrActivityOrKitIdentity)
{
    // The field counts is the expected answer for both checks below. Under viewState a changed
    // property is ignored but an added child is not, so the exemption there does not cover
    // structural edits.
    struct Case { const char* what; std::function<void (TrackedTree&)> edit; bool counts; };
    const Case cases[] = {
        { "selectedSlot", [] (TrackedTree& t) { t.view.setProperty (Keys::selectedSlot, 3, nullptr); }, false },
        { "snapToSliceHints", [] (TrackedTree& t) { t.view.setProperty (Keys::snapToSliceHints, false, nullptr); }, false },
        { "child under viewState", [] (TrackedTree& t) { t.view.appendChild (juce::ValueTree (Keys::item), nullptr); }, true },
        { "wasTriggered", [] (TrackedTree& t) { t.sound.setProperty (Keys::wasTriggered, true, nullptr); }, false },
        { "kit label", [] (TrackedTree& t) { t.kit.setProperty (Keys::label, "X", nullptr); }, false },
        { "sampleStart", [] (TrackedTree& t) { t.sound.setProperty (Keys::sampleStart, 10, nullptr); }, true },
        { "name", [] (TrackedTree& t) { t.sound.setProperty (Keys::name, "Kick", nullptr); }, true },
        { "sound removed", [] (TrackedTree& t) { t.sound.getParent().removeChild (t.sound, nullptr); }, true },
        { "reorder", [] (TrackedTree& t) { t.state.moveChild (0, 1, nullptr); }, true },
    };
    for (auto& c : cases)
    {
        // A new tree for each case, since the flag stays set after an edit that counts and would
        // spill into the next case.
        TrackedTree t;
        c.edit (t);
        EXPECT_EQ (t.tracker.hasUnsavedChanges(), c.counts) << c.what;
        // Asks whether the property exists, not what it holds: an edit that doesn't count must
        // leave the kit without it.
        EXPECT_EQ (t.kit.hasProperty (Keys::modified), c.counts) << c.what;
    }
}

TEST (UnsavedChangesListener, TrimFilterExemptsOnlySoundTrims)
{
    TrackedTree t;
    t.tracker.addFilter (std::make_unique<UnsavedChangesListener::DefaultTrimValuesFilter>());
    t.sound.setProperty (Keys::sampleStart, 5, nullptr);
    t.sound.setProperty (Keys::sampleEnd, 500, nullptr);
    // A further layer's trims, written when its sample loads, are exempt as the pad's are.
    juce::ValueTree layers (Keys::layers), layer (Keys::layer);
    layers.appendChild (layer, nullptr);
    t.sound.appendChild (layers, nullptr);
    // Adding nodes can itself count as an edit, so the flag is cleared here and only the layer's
    // trim that follows can set it.
    t.tracker.setChanged (false);
    layer.setProperty (Keys::sampleStart, 7, nullptr);
    EXPECT_FALSE (t.tracker.hasUnsavedChanges());

    // The same kind of property on a node of another type still counts, so the filter has to look
    // at the node as well as the property name.
    juce::ValueTree other (Keys::item);
    t.state.getChildWithName (Keys::sounds).appendChild (other, nullptr);
    t.tracker.setChanged (false);
    other.setProperty (Keys::sampleEnd, 3, nullptr);
    EXPECT_TRUE (t.tracker.hasUnsavedChanges());
}

TEST (UnsavedChangesListener, FiltersStackAndRemoveOneAtATime)
{
    TrackedTree t;
    t.tracker.addFilter (std::make_unique<UnsavedChangesListener::DefaultTrimValuesFilter>());
    t.tracker.addFilter (std::make_unique<UnsavedChangesListener::DefaultTrimValuesFilter>());
    // Both filters have this name, and one call takes away just one of them. The one left still
    // exempts the trim below.
    t.tracker.removeFilter ("DefaultTrimValuesFilter");
    EXPECT_EQ (t.tracker.getNumFilters(), 1);
    t.sound.setProperty (Keys::sampleStart, 5, nullptr);
    EXPECT_FALSE (t.tracker.hasUnsavedChanges());

    t.tracker.removeFilter ("DefaultTrimValuesFilter");
    t.tracker.removeFilter ("DefaultTrimValuesFilter"); // nothing left: no effect
    // The value has to differ from the 5 set above, because a ValueTree sends no callback when a
    // property is set to what it already holds.
    t.sound.setProperty (Keys::sampleStart, 6, nullptr);
    EXPECT_TRUE (t.tracker.hasUnsavedChanges());
}

TEST (UnsavedChangesListener, TransitionsEmitOnceAndWriteModified)
{
    TrackedTree t;
    // The tracker is already at false, so this is no transition: nothing is emitted and nothing is
    // written to the kit.
    t.tracker.setChanged (false);
    EXPECT_TRUE (t.emitted.empty());
    EXPECT_FALSE (t.kit.hasProperty (Keys::modified));

    t.tracker.setChanged (true);
    t.tracker.setChanged (true);
    EXPECT_EQ (t.emitted, (std::vector<bool> { true }));
    EXPECT_TRUE ((bool) t.kit[Keys::modified]);

    // The request is only queued: the flag still reads true on the next line and drops once the
    // message loop has run.
    t.tracker.setChangedAsync (false);
    EXPECT_TRUE (t.tracker.hasUnsavedChanges());
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return ! t.tracker.hasUnsavedChanges(); }));
    EXPECT_EQ (t.emitted, (std::vector<bool> { true, false }));
    EXPECT_FALSE ((bool) t.kit[Keys::modified]);
}

TEST (UnsavedChangesListener, AsyncRequestAfterDestructionDoesNothing)
{
    auto t = std::make_unique<TrackedTree>();
    t->tracker.setChangedAsync (true);
    // A ValueTree copy refers to the same node, so the kit can still be inspected after the
    // fixture and its tracker are gone.
    auto kit = t->kit;
    t.reset();
    test::runMessageLoopFor (30);
    EXPECT_FALSE (kit.hasProperty (Keys::modified));
}

namespace
{
// Writes signals down as text in order of arrival, so a whole sequence can be compared with one
// list.
struct SignalLog : Object
{
    juce::StringArray events;
    void watch (ValueTreeSignaler& s)
    {
        s.propertyChanged.connect (this, [this] (const juce::Identifier& p) { events.add ("property " + p.toString()); });
        s.descendantPropertyChanged.connect (this, [this] (juce::ValueTree& n, const juce::Identifier& p) {
            events.add ("descendant " + n.getType().toString() + " " + p.toString());
        });
        s.childAdded.connect (this, [this] (juce::ValueTree& c) { events.add ("childAdded " + c.getType().toString()); });
        s.anyChildAdded.connect (this, [this] (juce::ValueTree& c) { events.add ("anyChildAdded " + c.getType().toString()); });
        s.childRemoved.connect (this, [this] (juce::ValueTree&, int i) { events.add ("childRemoved " + juce::String (i)); });
        s.anyChildRemoved.connect (this, [this] (juce::ValueTree&, int i) { events.add ("anyChildRemoved " + juce::String (i)); });
        s.childOrderChanged.connect (this, [this] (int a, int b) { events.add ("order " + juce::String (a) + " " + juce::String (b)); });
        s.childrenChanged.connect (this, [this] { events.add ("childrenChanged"); });
        s.changed.connect (this, [this] { events.add ("changed"); });
        s.changedAsync.connect (this, [this] { events.add ("async"); });
    }
};
} // namespace

TEST (ValueTreeSignaler, EmitsInDocumentedOrder)
{
    juce::ValueTree root (Keys::state), sounds (Keys::sounds), sound (Keys::sound), view (Keys::viewState);
    root.appendChild (sounds, nullptr);
    root.appendChild (view, nullptr);
    ValueTreeSignaler s (root);
    SignalLog log;
    log.watch (s);

    struct Case { const char* what; std::function<void()> edit; juce::StringArray expected; };
    // The cases share one tree and depend on their order. The second attaches sound, which the
    // fourth needs for its deep child, and clears the log so that the attaching is not recorded.
    // The third adds meta as child 2, which the fifth removes again, leaving sounds and view to be
    // swapped by the last. No "async" entry is expected, as the message loop does not run in
    // between.
    const Case cases[] = {
        { "own property", [&] { root.setProperty (Keys::version, 5, nullptr); }, { "property version", "changed" } },
        { "grandchild property", [&] { sounds.appendChild (sound, nullptr); log.events.clear(); sound.setProperty (Keys::slot, 1, nullptr); },
          { "descendant sound slot", "changed" } },
        { "direct child", [&] { root.appendChild (juce::ValueTree (Keys::meta), nullptr); },
          { "childAdded meta", "childrenChanged", "anyChildAdded meta", "changed" } },
        { "deep child", [&] { sound.appendChild (juce::ValueTree (Keys::chokeGroup), nullptr); }, { "anyChildAdded chokeGroup", "changed" } },
        { "direct removal", [&] { root.removeChild (2, nullptr); }, { "childRemoved 2", "childrenChanged", "anyChildRemoved 2", "changed" } },
        { "reorder", [&] { root.moveChild (0, 1, nullptr); }, { "order 0 1", "changed" } },
    };
    for (auto& c : cases)
    {
        log.events.clear();
        c.edit();
        EXPECT_EQ (log.events, c.expected) << c.what;
    }
}

TEST (ValueTreeSignaler, ManyChangesInOneTurnGiveOneAsyncEmission)
{
    juce::ValueTree root (Keys::state);
    ValueTreeSignaler s (root);
    int changed = 0, async = 0;
    Object observer;
    s.changed.connect (&observer, [&] { ++changed; });
    s.changedAsync.connect (&observer, [&] { ++async; });

    // Ten real changes: the first sets a property that did not exist, and each later value differs
    // from the one before.
    for (int i = 0; i < 10; ++i)
        root.setProperty (Keys::version, i, nullptr);
    EXPECT_EQ (changed, 10);
    EXPECT_EQ (async, 0);
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return async > 0; }));
    // The wait above ends at the first emission, so the loop runs on a little to let a surplus one
    // show up.
    test::runMessageLoopFor (20);
    EXPECT_EQ (async, 1);
}

TEST (ValueTreeSignaler, SetTreeMovesToTheNewNode)
{
    juce::ValueTree a (Keys::state), b (Keys::state);
    ValueTreeSignaler s (a);
    int changes = 0;
    Object observer;
    s.changed.connect (&observer, [&] { ++changes; });
    s.setTree (b);
    a.setProperty (Keys::version, 1, nullptr);
    // Covers both steps above: neither moving to the new node nor editing the old one may emit.
    EXPECT_EQ (changes, 0);
    b.setProperty (Keys::version, 1, nullptr);
    EXPECT_EQ (changes, 1);
}

TEST (ValueSignaler, FollowsTheValueItIsRegisteredWith)
{
    juce::Value value (1);
    ValueSignaler signaler;
    value.addListener (&signaler);
    int emissions = 0;
    Object observer;
    signaler.valueChanged.connect (&observer, [&] { ++emissions; });
    value = 2;
    // A juce::Value tells its listeners through the message loop, not during the assignment, so
    // the emission has to be waited for.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return emissions == 1; }));
    // The value outlives the signaler, which is destroyed first, so it must not keep the pointer.
    value.removeListener (&signaler);
}
