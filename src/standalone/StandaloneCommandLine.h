#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{

/** The standalone application's command line: the arguments as the shell quoted them, and
    what they ask the application to do. */
class StandaloneCommandLine
{
public:
    explicit StandaloneCommandLine (const juce::String& commandLine);

    /** Splits at spaces outside quotes; quoted arguments keep their spaces and, until an
        argument is used, their quotes. */
    static juce::StringArray split (const juce::String& commandLine);

    const juce::StringArray& getArguments() const noexcept { return arguments; }

    /** True when some argument, unquoted, is exactly `option`. */
    bool has (const juce::String& option) const;

    bool wantsCrashHandler() const { return has ("--crash-handler"); }
    bool wantsConversion() const { return has ("--convert"); }

    struct Conversion
    {
        /** False when "--convert" lacks a source or a destination. */
        bool valid = false;
        juce::File source, destination;
        juce::String creator;
        /** The folders given after "--search" (anywhere on the line), where samples that
            have moved are looked for. */
        juce::Array<juce::File> searchFolders;
    };
    /** The arguments that follow "--convert": source, destination and optional creator;
        "--search FOLDER" pairs may stand among them. */
    Conversion getConversion() const;

    struct WindowRequest
    {
        /** The first argument when it ends with "korvel" (any case); otherwise none. */
        juce::File kitFile;
        bool fullScreen = false;
        /** Never together with `fullScreen`, which wins. */
        bool doubleSized = false;
        /** Every path given after "--mapping", in order. */
        juce::Array<juce::File> mappingFiles;
        /** "--mapping" came last, without a path. */
        bool mappingPathMissing = false;
    };
    WindowRequest getWindowRequest() const;

    /** A path argument without its quotes, relative paths taken from the working folder. */
    static juce::File fileFor (const juce::String& argument);

private:
    juce::StringArray arguments;
};

} // namespace korvel
