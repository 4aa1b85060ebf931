#include "updates/UpdateServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
/** Test processes run side by side, and the settings and recently used lists they write
    live in the user's home: each process gets a home of its own inside the one it was
    given, kept by the programs it starts (they inherit it), and removed when it ends. */
juce::File usePrivateHome()
{
    const char* home = std::getenv ("HOME");
    if (home == nullptr || std::getenv ("KORVEL_TEST_PRIVATE_HOME") != nullptr)
        return {};
    const auto privateHome = std::string (home) + "/process-" + std::to_string (getpid());
    if (mkdir (privateHome.c_str(), 0755) != 0)
        return {};
    setenv ("HOME", privateHome.c_str(), 1);
    setenv ("KORVEL_TEST_PRIVATE_HOME", "1", 1);
    return juce::File (privateHome);
}
} // namespace

int main (int argc, char** argv)
{
    const auto privateHome = usePrivateHome();
    testing::InitGoogleTest (&argc, argv);
    // The tests point the update path at their own server's key and their own helpers.
    korvel::UpdateServer::allowTestVariables (true);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        AssertionFailingLogger logger;
        juce::Logger::setCurrentLogger (&logger);
        result = RUN_ALL_TESTS();
        juce::Logger::setCurrentLogger (nullptr);
    }
    if (privateHome != juce::File())
        privateHome.deleteRecursively();
    return result;
}
