#pragma once

#include "cli/CliArguments.h"
#include "cli/Console.h"
#include "cli/MidiNoteSchedule.h"
#include "cli/ParameterAssignment.h"

#include <optional>
#include <vector>

namespace korvel
{

class AudioProcessor;

/** `korvel-cli render`: plays a MIDI file's note-ons through the processor, block by
    block, with a kit loaded as the plug-in loads it (or only samples put on pads), and
    writes the main stereo output, or all sixteen pad outputs, to a WAV file. */
class RenderCommand
{
public:
    struct Settings
    {
        juce::File kit;                       // none: an empty kit
        juce::File midi, output;
        double sampleRate = 48000.0;
        int blockSize = 256;
        int bitsPerSample = 24;               // 24 for integers, 32 for floats
        bool multiOut = false;
        std::optional<double> tailSeconds;    // the longest render after the last note
        double maxSeconds = defaultMaxSeconds; // the longest output
        juce::String mapping = "chromatic";   // chromatic, white-keys or general-midi
        std::vector<std::pair<int, juce::File>> padSamples;
        juce::StringArray assignments;        // ID=VALUE
    };

    /** The longest output written unless --max-seconds says otherwise: an hour. */
    static constexpr double defaultMaxSeconds = 3600.0;

    static const char* help();
    static int run (const juce::StringArray& args, Console& console);

    /** The command line's settings; false, with the reason in `error`, for options that
        are missing or malformed. Files are not looked at yet. */
    static bool parse (const CliArguments& arguments, Settings& settings, juce::String& error);

    /** Output kept after the last note once it has been silent this long. */
    static constexpr double silenceSeconds = 0.2;
    /** Frames whose every written sample stays at or below this count as silent: below
        half a step of a 24-bit file. */
    static constexpr float silenceLevel = 1.0f / (1 << 24);
    /** Without a tail limit, a render stops this long after the last note at the latest. */
    static constexpr double longestTailSeconds = 600.0;

private:
    static int render (const Settings& settings, Console& console);
    static int writeOutput (const Settings& settings, AudioProcessor& processor, const MidiNoteSchedule& notes,
                            Console& console);
    static bool applyMapping (AudioProcessor& processor, const juce::String& mapping, juce::String& error);
};

} // namespace korvel
