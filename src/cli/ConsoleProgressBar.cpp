/*
 * Draws a status line that overwrites itself by means of carriage returns. update() and pulse()
 * ask shouldDraw() first, then hand a finished line to draw(), which remembers it in `lastLine`.
 * The destructor uses that to blank out what is still on screen.
 */
#include "cli/ConsoleProgressBar.h"

#include <ostream>

namespace korvel
{

namespace
{
constexpr juce::uint32 delayMs = 1000;
constexpr int barWidth = 30;
} // namespace

ConsoleProgressBar::ConsoleProgressBar (Console& consoleToUse, const juce::String& labelText)
    : console (consoleToUse), label (labelText), startMs (juce::Time::getMillisecondCounter())
{
}

ConsoleProgressBar::~ConsoleProgressBar()
{
    if (drawn)
        console.err() << '\r' << juce::String::repeatedString (" ", lastLine.length()).toStdString() << '\r'
                      << std::flush;
}

juce::String ConsoleProgressBar::lineFor (const juce::String& label, double fraction)
{
    const auto share = juce::jlimit (0.0, 1.0, fraction);
    // A fraction of 0.5 gives 15 marks, 15 dots and " 50%". The clamp above keeps both repeat
    // counts from going negative.
    const auto filled = juce::roundToInt (share * barWidth);
    return label + " [" + juce::String::repeatedString ("#", filled)
           + juce::String::repeatedString (".", barWidth - filled) + "] "
           + juce::String (juce::roundToInt (share * 100.0)).paddedLeft (' ', 3) + "%";
}

bool ConsoleProgressBar::shouldDraw()
{
    // The unsigned difference stays right when the millisecond counter wraps round to zero.
    return console.errorsGoToTerminal() && juce::Time::getMillisecondCounter() - startMs > delayMs;
}

void ConsoleProgressBar::update (double fraction)
{
    if (shouldDraw())
        draw (lineFor (label, fraction));
}

void ConsoleProgressBar::pulse()
{
    if (shouldDraw())
        draw (label + " ... " + juce::String ((juce::Time::getMillisecondCounter() - startMs) / 1000) + " s");
}

void ConsoleProgressBar::draw (const juce::String& line)
{
    // Redrawing an unchanged line would only make the terminal flicker.
    if (drawn && line == lastLine)
        return;
    // A shorter line is padded with spaces, or the tail of the previous one would stay visible.
    const auto padding = juce::jmax (0, lastLine.length() - line.length());
    console.err() << '\r' << line.toStdString() << juce::String::repeatedString (" ", padding).toStdString()
                  << std::flush;
    lastLine = line;
    drawn = true;
}

} // namespace korvel
