/*
 * Turns the raw command line into the values the application acts on. The constructor splits it
 * once into arguments that keep their quotes, and each query then works on that list or on a copy,
 * so queries can be made in any order and repeated. Quotes are removed at the point where an
 * argument is compared or made into a path.
 */
#include "standalone/StandaloneCommandLine.h"

namespace korvel
{

StandaloneCommandLine::StandaloneCommandLine (const juce::String& commandLine)
    : arguments (split (commandLine))
{
}

juce::StringArray StandaloneCommandLine::split (const juce::String& commandLine)
{
    juce::StringArray parts;
    // For example, `--convert "My Kit.korvel" out.korvel` gives three parts, the second still
    // quoted. Runs of spaces produce empty parts, which are removed next.
    parts.addTokens (commandLine, " ", "\"");
    parts.removeEmptyStrings();
    return parts;
}

bool StandaloneCommandLine::has (const juce::String& option) const
{
    for (const auto& argument : arguments)
        if (argument.unquoted() == option)
            return true;
    return false;
}

juce::File StandaloneCommandLine::fileFor (const juce::String& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument.unquoted());
}

StandaloneCommandLine::Conversion StandaloneCommandLine::getConversion() const
{
    Conversion conversion;
    juce::StringArray rest;
    for (int i = 0; i < arguments.size(); ++i)
    {
        // Pairs are taken out first so that a search folder cannot be counted as an operand.
        if (arguments[i].unquoted() == "--search" && i + 1 < arguments.size())
            conversion.searchFolders.add (fileFor (arguments[++i]));
        else
            rest.add (arguments[i]);
    }
    int index = 0;
    while (index < rest.size() && rest[index].unquoted() != "--convert")
        ++index;

    // The operands are taken after the option wherever it stands, so that "--crash-handler"
    // before it is not read as the source.
    const auto operands = rest.size() - index - 1;
    // With `--crash-handler --convert a b`, index is 1 and operands is 4 - 1 - 1 = 2. Without
    // "--convert", index equals the size and operands is -1, so the result stays invalid.
    if (operands < 2)
        return conversion;

    conversion.valid = true;
    conversion.source = fileFor (rest[index + 1]);
    conversion.destination = fileFor (rest[index + 2]);
    if (operands >= 3)
        conversion.creator = rest[index + 3].unquoted();
    return conversion;
}

StandaloneCommandLine::WindowRequest StandaloneCommandLine::getWindowRequest() const
{
    WindowRequest request;
    auto remaining = arguments;

    if (! remaining.isEmpty() && remaining[0].unquoted().endsWithIgnoreCase ("korvel"))
    {
        request.kitFile = fileFor (remaining[0]);
        remaining.remove (0);
    }

    const auto dropAll = [&remaining] (const juce::String& option)
    {
        bool found = false;
        // Backwards, so that a removal does not shift the entries still to be looked at.
        for (int i = remaining.size(); --i >= 0;)
            if (remaining[i].unquoted() == option)
            {
                remaining.remove (i);
                found = true;
            }
        return found;
    };

    // Size options are removed before the mappings are read, so `--mapping --fullscreen a.xml`
    // still pairs "--mapping" with a.xml.
    if (dropAll ("--fullscreen"))
        request.fullScreen = true;
    else if (dropAll ("--double-sized"))
        request.doubleSized = true;

    for (int i = 0; i < remaining.size(); ++i)
    {
        if (remaining[i].unquoted() != "--mapping")
            continue;
        if (i + 1 < remaining.size())
            request.mappingFiles.add (fileFor (remaining[++i]));
        else
            request.mappingPathMissing = true;
    }
    return request;
}

} // namespace korvel
