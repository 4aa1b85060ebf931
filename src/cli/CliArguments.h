#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace korvel
{

/** The arguments of one subcommand: options from a fixed list ("--name VALUE" or
    "--name=VALUE", switches without a value, options that may be repeated) and the
    positional arguments. "--" ends the options; "--help" and "-h" are always known. */
class CliArguments
{
public:
    enum class Kind
    {
        flag,
        value,
        repeated
    };

    struct Option
    {
        const char* name; // with its leading "--"
        Kind kind;
    };

    explicit CliArguments (std::vector<Option> knownOptions);

    /** False, with the reason in getError(), on an unknown option, an option without its
        value, a one-time option given twice, or more positional arguments than allowed. */
    bool parse (const juce::StringArray& args, int maximumPositionals);

    bool wantsHelp() const noexcept { return help; }
    bool has (const juce::String& name) const;
    /** The option's value; `fallback` when it was not given. */
    juce::String value (const juce::String& name, const juce::String& fallback = {}) const;
    /** Every value of a repeated option, in the order given. */
    juce::StringArray values (const juce::String& name) const;
    const juce::StringArray& positionals() const noexcept { return positional; }
    const juce::String& getError() const noexcept { return error; }

    /** The folders a repeated option names (`--search`), in the order given; false, with
        `missing` set, at the first that is not a folder. */
    bool folders (const juce::String& name, juce::Array<juce::File>& result, juce::File& missing) const;
    /** A file named on the command line: relative paths start at the working folder. */
    static juce::File fileFrom (const juce::String& path);
    /** The whole text as a decimal integer, or nothing. */
    static bool parseInteger (const juce::String& text, int& result);
    /** The whole text as a finite decimal number, or nothing. */
    static bool parseNumber (const juce::String& text, double& result);

private:
    const Option* find (const juce::String& name) const;
    bool fail (const juce::String& message);

    std::vector<Option> known;
    std::vector<std::pair<juce::String, juce::String>> given;
    juce::StringArray positional;
    juce::String error;
    bool help = false;
};

} // namespace korvel
