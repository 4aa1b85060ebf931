/*
 * Captures one KORVEL_LOG line and checks that it starts with the signature of the calling
 * function and ends with the arguments joined by spaces.
 */
#include "common/Log.h"

#include <gtest/gtest.h>

namespace
{
struct Capture : juce::Logger
{
    juce::StringArray lines;
    void logMessage (const juce::String& m) override { lines.add (m); }
};

struct Sample
{
    juce::String lastLine (int n)
    {
        Capture capture;
        auto* previous = juce::Logger::getCurrentLogger();
        juce::Logger::setCurrentLogger (&capture);
        KORVEL_LOG ("Couldn't open", n, "files");
        // Put back before capture goes out of scope, or the logger pointer would dangle.
        juce::Logger::setCurrentLogger (previous);
        return capture.lines[0];
    }
};
} // namespace

TEST (Log, WritesSignatureThenWords)
{
    const auto line = Sample().lastLine (3);
    EXPECT_TRUE (line.startsWith ("juce::String {anonymous}::Sample::lastLine(int): ")) << line;
    EXPECT_TRUE (line.endsWith (": Couldn't open 3 files")) << line;
}
