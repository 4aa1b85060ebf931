#pragma once

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace korvel::fuzz
{

/** A framework assertion reached from input bytes is a fault like any other: report it and
    abort, so that libFuzzer keeps the input. Other log lines are dropped to keep runs fast.
    One assertion is a notice, not a fault: the MP3 decoder's on a "free format" frame
    (bit-rate index 0), which it then refuses and stops decoding at. Its frame scanner
    takes any four bytes that look like a header, so noise reaches it. */
class AbortingLogger : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        if (! message.contains ("JUCE Assertion failure") || message.contains ("juce_MP3AudioFormat.cpp:529"))
            return;
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        std::abort();
    }
};

/** The fuzzer's process state: HOME and the install folder in a private scratch folder (so
    kit and preset files never touch the user's), the framework initialised, the logger set. */
class Environment
{
public:
    Environment()
    {
        // In memory where the machine has a shared-memory file system: the targets write a
        // file per input.
        char pattern[] = "/dev/shm/korvel-fuzz-XXXXXX";
        char fallback[] = "/tmp/korvel-fuzz-XXXXXX";
        if (mkdtemp (pattern) == nullptr && mkdtemp (fallback) == nullptr)
            std::abort();
        const char* chosen = pattern[sizeof (pattern) - 2] == 'X' ? fallback : pattern;
        scratch = juce::File (chosen);
        scratch.getChildFile ("home").createDirectory();
        setenv ("HOME", scratch.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        setenv ("KORVEL_INSTALL_DIR", scratch.getChildFile ("install").getFullPathName().toRawUTF8(), 1);
        juce::Logger::setCurrentLogger (&logger);
    }

    ~Environment()
    {
        juce::Logger::setCurrentLogger (nullptr);
        scratch.deleteRecursively();
    }

    juce::File operator[] (const juce::String& relativePath) const { return scratch.getChildFile (relativePath); }

private:
    // No display is needed, and none is opened: the targets stay out of the windowing code
    // (with DISPLAY unset or empty the framework would fall back to ":0").
    juce::File scratch;
    AbortingLogger logger;
    juce::ScopedJuceInitialiser_GUI juce;
};

/** Handles `--make-seeds=DIR` (libFuzzer ignores flags starting with "--"): calls `write`
    with the folder, created first, and exits. */
inline void makeSeedsIfAsked (int argc, char** argv, const std::function<void (const juce::File&)>& write)
{
    const juce::String flag ("--make-seeds=");
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        if (! arg.startsWith (flag))
            continue;
        const juce::File folder (
            juce::File::getCurrentWorkingDirectory().getChildFile (arg.substring (flag.length())));
        folder.createDirectory();
        write (folder);
        std::printf ("seeds written to %s\n", folder.getFullPathName().toRawUTF8());
        std::exit (0);
    }
}

inline void writeSeed (const juce::File& folder, const juce::String& name, const void* data, size_t numBytes)
{
    if (! folder.getChildFile (name).replaceWithData (data, numBytes))
        std::fprintf (stderr, "cannot write seed %s\n", name.toRawUTF8());
}

inline void writeSeed (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    writeSeed (folder, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace korvel::fuzz
