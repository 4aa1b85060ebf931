#include "engine/DenormalGuard.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** Runs each case from a chosen control register and puts the test thread's back after. */
class DenormalGuardTest : public ::testing::Test
{
protected:
    void TearDown() override { DenormalGuard::writeControl (saved); }

    const std::uintptr_t saved = DenormalGuard::readControl();
};

/** A product of two normal floats whose exact result is denormal. */
float tinyProduct()
{
    volatile float a = 1.0e-30f, b = 1.0e-10f;
    return a * b;
}
} // namespace

TEST_F (DenormalGuardTest, FlushesInsideAndRestoresTheCallersModeExactly)
{
    if (DenormalGuard::flushModes == 0)
        GTEST_SKIP() << "no flush modes on this processor";

    const auto modes = DenormalGuard::flushModes;
    const auto off = saved & ~(modes | DenormalGuard::statusFlags);
    const auto mode = [] { return DenormalGuard::readControl() & ~DenormalGuard::statusFlags; };
    // The modes off, partly on (one of the two bits on x86) and on: inside, both are on;
    // afterwards the caller has the mode it had.
    for (const auto start : {off, off | (modes & 0x8000), off | (modes & 0x0040), off | modes})
    {
        DenormalGuard::writeControl (start);
        {
            const DenormalGuard guard;
            EXPECT_EQ (DenormalGuard::readControl() & modes, modes) << std::hex << start;
            EXPECT_EQ (tinyProduct(), 0.0f) << std::hex << start;
        }
        EXPECT_EQ (mode(), start) << std::hex << start;
    }

    DenormalGuard::writeControl (off);
    EXPECT_GT (tinyProduct(), 0.0f) << "denormal results are kept without the guard";
}
