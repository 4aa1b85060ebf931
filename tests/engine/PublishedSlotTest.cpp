/*
 * Tests the handover of shared tables from a publishing thread to a reading one. A published table
 * is the newest at once but becomes current only when the reader takes it over, and the publishing
 * side releases the tables that have been retired. The racing test has Table's destructor count on
 * which kind of thread each table was freed.
 */
#include "engine/PublishedSlot.h"

#include <gtest/gtest.h>

#include <thread>

using namespace korvel;

namespace
{
struct Table
{
    static inline std::atomic<int> freedOffReader { 0 }, freedOnReader { 0 };
    // Thread-local, so the reader marks only itself and frees on other threads count as off the
    // reader.
    static inline thread_local bool isReader = false;
    int value;
    explicit Table (int v) : value (v) {}
    ~Table() { (isReader ? freedOnReader : freedOffReader)++; }
};
} // namespace

TEST (PublishedSlot, ReaderSeesNewestAfterTakeover)
{
    PublishedSlot<Table> slot;
    EXPECT_EQ (slot.newest(), nullptr);
    slot.publish (std::make_shared<Table> (1));
    EXPECT_EQ (slot.newest()->value, 1);
    EXPECT_EQ (slot.getCurrent(), nullptr);

    EXPECT_TRUE (slot.takePending());
    EXPECT_EQ (slot.getCurrent()->value, 1);
    // Nothing was published since the last takeover, so there is nothing to take.
    EXPECT_FALSE (slot.takePending());

    slot.publish (std::make_shared<Table> (2));
    slot.publish (std::make_shared<Table> (3)); // 2 was never taken over
    EXPECT_TRUE (slot.takePending());
    EXPECT_EQ (slot.getCurrent()->value, 3);
}

TEST (PublishedSlot, ReadingThreadNeverFreesUnderRacingPublications)
{
    Table::freedOnReader = 0;
    PublishedSlot<Table> slot;
    std::atomic<bool> stop { false };
    std::thread reader ([&] {
        Table::isReader = true;
        while (! stop)
        {
            slot.takePending();
            if (auto t = slot.getCurrent())
            {
                ASSERT_GT (t->value, 0);
            }
        }
    });
    for (int i = 1; i <= 20000; ++i)
    {
        slot.publish (std::make_shared<Table> (i));
        // Releasing only after every seventh publication lets retired tables gather while the
        // reader keeps taking new ones.
        if (i % 7 == 0)
            slot.releaseRetired();
    }
    stop = true;
    reader.join();
    EXPECT_EQ (Table::freedOnReader, 0);
    EXPECT_GT (Table::freedOffReader, 0);
}
