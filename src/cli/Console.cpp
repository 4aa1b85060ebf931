/*
 * Formats a command's messages for its two streams and flushes after each; the file overload of
 * fail() adds the path and passes on to the plain one.
 */
#include "cli/Console.h"

#include <ostream>

namespace korvel
{

Console::Console (std::ostream& outputStream, std::ostream& errorStream, bool errorsGoToTerminal)
    : output (outputStream), errors (errorStream), terminal (errorsGoToTerminal)
{
}

int Console::fail (const juce::String& message, int status)
{
    // Characters are replaced one for one, so "\r\n" turns into two spaces.
    const auto oneLine = message.replaceCharacters ("\r\n", "  ").trim();
    errors << "korvel-cli: " << oneLine.toStdString() << std::endl;
    return status;
}

int Console::fail (const juce::File& file, const juce::String& message, int status)
{
    return fail (file.getFullPathName() + ": " + message, status);
}

void Console::print (const juce::String& text)
{
    output << text.toStdString();
    if (! text.endsWithChar ('\n'))
        output << '\n';
    output.flush();
}

} // namespace korvel
