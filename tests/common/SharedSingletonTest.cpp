/*
 * Counts live instances of a test type to show that holders share one object, made with the first
 * and destroyed with the last.
 */
#include "common/SharedSingleton.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
struct Counted
{
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};
} // namespace

TEST (SharedSingleton, CreatedByFirstHolderDestroyedWithLast)
{
    EXPECT_EQ (Counted::alive, 0);
    {
        SharedSingleton<Counted> a;
        {
            SharedSingleton<Counted> b;
            EXPECT_EQ (&a.get(), &b.get());
            EXPECT_EQ (Counted::alive, 1);
        }
        EXPECT_EQ (Counted::alive, 1);
    }
    EXPECT_EQ (Counted::alive, 0);
    // A holder made after the last one went creates a new instance.
    SharedSingleton<Counted> again;
    EXPECT_EQ (Counted::alive, 1);
}
