#include "common/Signal.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
struct Observer : Object
{
    std::vector<int>* log = nullptr;
    int tag = 0;
    void onValue (int v) { log->push_back (tag * 100 + v); }
};

struct Emitter : Object
{
    Signal<int> value;
};
} // namespace

TEST (Signal, CallsNewestConnectionFirst)
{
    std::vector<int> log;
    Emitter e;
    Observer a, b, c;
    a.log = b.log = c.log = &log;
    a.tag = 1, b.tag = 2, c.tag = 3;
    e.value.connect (&a, &Observer::onValue);
    e.value.connect (&b, &Observer::onValue);
    e.value.connect (&c, &Observer::onValue);

    e.value.emit (7);
    EXPECT_EQ (log, (std::vector<int> { 307, 207, 107 }));
}

TEST (Signal, ObserverDestructionDisconnectsBothSides)
{
    std::vector<int> log;
    Emitter e;
    {
        Observer a;
        a.log = &log;
        e.value.connect (&a, &Observer::onValue);
        EXPECT_EQ (e.value.getNumConnections(), 1);
    }
    EXPECT_EQ (e.value.getNumConnections(), 0);
    e.value.emit (1);
    EXPECT_TRUE (log.empty());
}

TEST (Signal, SignalDestructionLeavesObserverUsable)
{
    std::vector<int> log;
    Observer a;
    a.log = &log;
    {
        Emitter e;
        e.value.connect (&a, &Observer::onValue);
    }
    // The observer's record of the connection is gone: destroying it later must not touch the dead signal.
    Emitter other;
    other.value.connect (&a, &Observer::onValue);
    other.value.emit (2);
    EXPECT_EQ (log, (std::vector<int> { 2 }));
}

TEST (Signal, SlotMayDisconnectOrDestroyDuringEmission)
{
    std::vector<int> log;
    auto e = std::make_unique<Emitter>();
    Observer first, second;
    first.log = second.log = &log;
    first.tag = 1, second.tag = 2;

    e->value.connect (&first, &Observer::onValue);
    // Runs before `first` (newer): disconnects it mid-emission, so `first` must not run.
    e->value.connect (&second, [&] (int v) {
        log.push_back (200 + v);
        e->value.disconnect (&first);
    });
    e->value.emit (1);
    EXPECT_EQ (log, (std::vector<int> { 201 }));

    log.clear();
    Observer killer;
    e->value.connect (&killer, [&] (int) { e.reset(); });
    e->value.emit (2); // the emitter dies inside its own emission
    EXPECT_EQ (e, nullptr);
    EXPECT_TRUE (log.empty());
}

TEST (Signal, SlotConnectedDuringEmissionRunsFromNextEmission)
{
    std::vector<int> log;
    Emitter e;
    Observer a, late;
    a.log = late.log = &log;
    late.tag = 9;
    e.value.connect (&a, [&] (int v) {
        log.push_back (v);
        if (e.value.getNumConnections() == 1)
            e.value.connect (&late, &Observer::onValue);
    });
    e.value.emit (1);
    EXPECT_EQ (log, (std::vector<int> { 1 }));
    e.value.emit (2);
    EXPECT_EQ (log, (std::vector<int> { 1, 902, 2 }));
}

// A slot callable that owns objects must let go of them as soon as its connection ends,
// not at the next emission: a callable that owns the signal's owner is otherwise a cycle
// that outlives everything it points to.
TEST (Signal, EndedConnectionsReleaseTheirCallablesAtOnce)
{
    struct Owner : Object
    {
        Signal<> finished;
    };

    const std::function<void (Owner&, std::unique_ptr<Observer>&)> endings[] = {
        [] (Owner&, std::unique_ptr<Observer>& o) { o.reset(); },
        [] (Owner& s, std::unique_ptr<Observer>& o) { s.finished.disconnect (o.get()); },
        [] (Owner& s, std::unique_ptr<Observer>&) { s.finished.disconnectAll(); },
    };

    for (const auto& end : endings)
    {
        auto owner = std::make_shared<Owner>();
        std::weak_ptr<Owner> watch = owner;
        auto observer = std::make_unique<Observer>();
        owner->finished.connect (observer.get(), [owner] {}); // owns its own signal's owner
        auto* raw = owner.get();
        owner.reset();
        ASSERT_FALSE (watch.expired());

        end (*raw, observer);
        EXPECT_TRUE (watch.expired());
    }
}
