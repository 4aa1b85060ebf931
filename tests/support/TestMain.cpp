/*
 * Runs the tests inside one JUCE session, with a logger that copies messages to stderr and fails
 * the current test on a framework assertion.
 */
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
/** Turns framework assertion messages into failures of the test that hit them. */
class AssertionFailingLogger : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;
        if (message.contains ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
    }
};
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    AssertionFailingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    const auto result = RUN_ALL_TESTS();
    // JUCE keeps just the raw pointer, so it is cleared before the local logger dies.
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
