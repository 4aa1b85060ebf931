/*
 * Splits a command line into options and positional arguments, checked against a list of known
 * options. A caller constructs the object with that list, calls parse, and then queries the
 * collected values; when parse returns false, the error text says why. parse adds to what is
 * already stored, so use one object per command line. The text and path conversions at the end
 * need no parsed state.
 */
#include "cli/CliArguments.h"

#include <cmath>
#include <cstdlib>

namespace korvel
{

CliArguments::CliArguments (std::vector<Option> knownOptions)
    : known (std::move (knownOptions))
{
}

const CliArguments::Option* CliArguments::find (const juce::String& name) const
{
    for (auto& option : known)
        if (name == option.name)
            return &option;
    return nullptr;
}

bool CliArguments::fail (const juce::String& message)
{
    error = message;
    return false;
}

bool CliArguments::parse (const juce::StringArray& args, int maximumPositionals)
{
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // A lone "-" counts as positional, and so does whatever follows "--": "-- -kick.wav"
        // passes a file name that starts with a dash.
        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
        {
            positional.add (arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h")
        {
            // Parsing goes on after a help request, so a later mistake still makes parse fail.
            help = true;
            continue;
        }

        // Cuts at the first "=" only: "--out=a=b" gives the name "--out" and the value "a=b".
        // Without "=" the whole argument is the name.
        const auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        const auto* option = find (name);
        if (option == nullptr)
            return fail ("unknown option " + name);

        const bool inlineValue = arg.containsChar ('=');
        if (option->kind == Kind::flag)
        {
            if (inlineValue)
                return fail ("option " + name + " takes no value");
        }
        else if (! inlineValue && i + 1 >= args.size())
        {
            return fail ("option " + name + " needs a value");
        }

        if (option->kind != Kind::repeated && has (name))
            return fail ("option " + name + " is given more than once");

        // The increment consumes the next argument so the loop does not read it again; the check
        // above ensures it exists. It is taken as it stands, so "--gain -5" yields "-5" for an
        // option that takes a value.
        const auto value = option->kind == Kind::flag ? juce::String()
                           : inlineValue              ? arg.fromFirstOccurrenceOf ("=", false, false)
                                                      : args[++i];
        given.emplace_back (name, value);
    }

    // The limit doubles as the index of the first surplus argument: with a limit of 1, "a b"
    // reports "b".
    if (positional.size() > maximumPositionals)
        return fail ("unexpected argument " + positional[maximumPositionals].quoted());
    return true;
}

bool CliArguments::has (const juce::String& name) const
{
    for (auto& [n, v] : given)
        if (n == name)
            return true;
    return false;
}

// Returns the first match; for a repeated option, values gives them all in command-line order.
juce::String CliArguments::value (const juce::String& name, const juce::String& fallback) const
{
    for (auto& [n, v] : given)
        if (n == name)
            return v;
    return fallback;
}

juce::StringArray CliArguments::values (const juce::String& name) const
{
    juce::StringArray result;
    for (auto& [n, v] : given)
        if (n == name)
            result.add (v);
    return result;
}

// Stops at the first path that is not a directory and names it in missing; result then still holds
// the folders added before it.
bool CliArguments::folders (const juce::String& name, juce::Array<juce::File>& result, juce::File& missing) const
{
    for (const auto& path : values (name))
    {
        const auto folder = fileFrom (path);
        if (!folder.isDirectory())
        {
            missing = folder;
            return false;
        }
        result.add (folder);
    }
    return true;
}

juce::File CliArguments::fileFrom (const juce::String& path)
{
    // getChildFile returns an absolute path as it is, so only relative ones are resolved against
    // the working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool CliArguments::parseInteger (const juce::String& text, int& result)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed;
    // At most nine digits keeps the value within a 32-bit int, as 999999999 is below 2147483647.
    // Leading zeros count too, so a ten-digit "0000000001" is refused.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
        return false;
    result = trimmed.getIntValue();
    return true;
}

bool CliArguments::parseNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return false;
    char* end = nullptr;
    // end shows where reading stopped, so "3.5x" is refused for its leftover "x". "1e999" is read
    // to its end but overflows to infinity, which isfinite rejects.
    const auto value = std::strtod (trimmed.c_str(), &end);
    // strtod also reads "inf", "nan" and hexadecimal numbers; only plain decimals count.
    if (end != trimmed.c_str() + trimmed.size() || ! std::isfinite (value)
        || trimmed.find_first_not_of ("0123456789+-.eE") != std::string::npos)
        return false;
    result = value;
    return true;
}

} // namespace korvel
