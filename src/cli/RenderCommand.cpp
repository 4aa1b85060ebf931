/*
 * Plays a MIDI file's note-ons through the processor offline and writes the sound to a WAV file.
 * Arguments become a Settings value, which render uses to read the notes and to set up a session
 * with kit, pad samples, parameters and mapping, in that order, since later steps override earlier
 * ones. writeOutput then runs the processor block by block. Its output passes through
 * HeldBackFrames, which keeps possible trailing silence back until it is known whether sound
 * follows. The result goes to a temporary file that replaces the destination only after the whole
 * render has succeeded.
 */
#include "cli/RenderCommand.h"
#include "cli/ConsoleProgressBar.h"
#include "cli/HeadlessSession.h"
#include "cli/InterruptCleanup.h"
#include "engine/AudioProcessor.h"
#include "kit/Keys.h"
#include "kit/MappingPresets.h"
#include "kit/ParameterIds.h"

#include <cmath>

namespace korvel
{

namespace
{
// The names must match the strings that parse asks for, and the kind decides how they are read
// there: has for a flag, value for one value, values for a repeated option.
const std::vector<CliArguments::Option> renderOptions{
    {"--kit", CliArguments::Kind::value},      {"--midi", CliArguments::Kind::value},
    {"--out", CliArguments::Kind::value},      {"--rate", CliArguments::Kind::value},
    {"--block", CliArguments::Kind::value},    {"--bits", CliArguments::Kind::value},
    {"--multi-out", CliArguments::Kind::flag}, {"--tail", CliArguments::Kind::value},
    {"--mapping", CliArguments::Kind::value},  {"--set", CliArguments::Kind::repeated},
    {"--pad", CliArguments::Kind::repeated},   {"--max-seconds", CliArguments::Kind::value},
};

constexpr int minimumRate = 8000, maximumRate = 384000, maximumBlock = 8192;

// An absent option leaves `result` as it came in, so the caller puts the default there first.
// After a false return `result` may hold the rejected number and must not be used.
bool parseIntegerIn (const CliArguments& arguments, const char* option, int low, int high, int& result,
                     juce::String& error)
{
    if (! arguments.has (option))
        return true;
    const auto text = arguments.value (option);
    if (CliArguments::parseInteger (text, result) && result >= low && result <= high)
        return true;
    error = juce::String (option) + " takes a whole number from " + juce::String (low) + " to " + juce::String (high)
            + ", not " + text.quoted();
    return false;
}

// Splits at the first "=", so a path may contain more of them: "3=kits/a=b.wav" gives pad 3 and
// "kits/a=b.wav". Without any "=" the path comes out empty and the entry is refused. Whether the
// file exists is checked later, in render.
bool parsePads (const juce::StringArray& pads, std::vector<std::pair<int, juce::File>>& result, juce::String& error)
{
    for (auto& pad : pads)
    {
        int index = -1;
        const auto path = pad.fromFirstOccurrenceOf ("=", false, false);
        if (! CliArguments::parseInteger (pad.upToFirstOccurrenceOf ("=", false, false), index) || index < 0
            || index >= ParameterIds::numPads || path.isEmpty())
        {
            // The 15 is typed out here and in the help text, while the test uses
            // ParameterIds::numPads; they have to change together.
            error = "--pad takes N=FILE with a pad N from 0 to 15, not " + pad.quoted();
            return false;
        }
        for (auto& [other, file] : result)
            if (other == index)
            {
                error = "--pad " + juce::String (index) + " is given more than once";
                return false;
            }
        result.emplace_back (index, CliArguments::fileFrom (path));
    }
    return true;
}

/** The frames of the longest output allowed. */
juce::int64 longestOutput (const RenderCommand::Settings& settings)
{
    // Far beyond any file's length, and still exact as a frame count.
    return (juce::int64)std::floor (std::min (settings.maxSeconds * settings.sampleRate, 9.0e15));
}

/** A duration as the messages give it: seconds, or hours from an hour on. */
juce::String describeSeconds (double seconds)
{
    const bool hours = seconds >= 3600.0;
    const auto text = juce::String (hours ? seconds / 3600.0 : seconds, hours ? 1 : 3);
    // Zeros go first and the point second, so the point protects the whole number: 90 s is
    // "90.000", then "90.", then "90". 5400 s becomes "1.5 h".
    return text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + (hours ? " h" : " s");
}

/** Index of the last frame of [0, frames) in which some channel is louder than silence;
    -1 when all are silent. */
int lastAudibleFrame (const juce::AudioBuffer<float>& buffer, int channels, int frames)
{
    int last = -1;
    for (int c = 0; c < channels; ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        // Scans backwards and stops at the best frame so far, as an earlier one cannot change the
        // answer. If channel 0 was last audible at 200 of 256 frames, channel 1 is searched from
        // 255 down to 201.
        for (int i = frames - 1; i > last; --i)
            if (std::abs (data[i]) > RenderCommand::silenceLevel)
            {
                last = i;
                break;
            }
    }
    return last;
}

/** Rendered frames not yet written: after the last note, trailing silence waits here until
    more sound follows it or the render ends and it is dropped. */
class HeldBackFrames
{
public:
    HeldBackFrames (int channels, int capacity) : buffer (channels, capacity) {}

    void append (const juce::AudioBuffer<float>& source, int frames)
    {
        // writeOutput makes the buffer large enough for its own use, so this is for other callers.
        // The first `true` keeps the frames already held when the buffer grows.
        if (count + frames > buffer.getNumSamples())
            buffer.setSize (buffer.getNumChannels(), count + frames, true, false, false);
        // Loops over the held channels, not the source's: a stereo render takes the first two of
        // the processor's outputs and ignores the rest. The source must have at least as many
        // channels as are held.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, count, source, c, 0, frames);
        count += frames;
    }

    /** Writes the first `frames` held frames and keeps the rest. */
    bool write (juce::AudioFormatWriter& writer, int frames)
    {
        frames = juce::jmin (frames, count);
        if (frames <= 0)
            return true;
        // Measures just the frames about to be written, so held silence that is dropped at the end
        // never enters the figures.
        measure (frames);
        if (! writer.writeFromAudioSampleBuffer (buffer, 0, frames))
            return false;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* data = buffer.getWritePointer (c);
            // The ranges can overlap, which memcpy does not allow: with 768 frames held and 256
            // written, the 512 left move down by 256.
            std::memmove (data, data + frames, sizeof (float) * (size_t) (count - frames));
        }
        count -= frames;
        return true;
    }

    /** Written samples beyond full scale, which an integer file clips. */
    juce::int64 getNumOverFullScale() const noexcept { return overFullScale; }
    /** The largest magnitude written. */
    float getPeak() const noexcept { return peak; }

private:
    void measure (int frames)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto* data = buffer.getReadPointer (c);
            for (int i = 0; i < frames; ++i)
            {
                const auto magnitude = std::abs (data[i]);
                peak = juce::jmax (peak, magnitude);
                // Counts samples, not frames: a frame beyond full scale on both channels adds 2. A
                // magnitude of exactly 1.0 is not counted.
                if (magnitude > 1.0f)
                    ++overFullScale;
            }
        }
    }

    juce::AudioBuffer<float> buffer;
    // Frames held, from the start of the buffer; what lies beyond them is left over from earlier
    // moves.
    int count = 0;
    juce::int64 overFullScale = 0;
    float peak = 0.0f;
};
} // namespace

const char* RenderCommand::help()
{
    return "usage: korvel-cli render --midi IN.mid --out OUT.wav [--kit KIT.korvel] [options]\n"
           "\n"
           "Plays the note-ons of a MIDI file (all tracks, tempo map honoured) through\n"
           "Korvel and writes the output as a WAV file. The kit is loaded as the plug-in\n"
           "loads it, and every pad's sample is loaded and analysed before rendering\n"
           "starts. Without --kit the render starts from an empty kit (the factory kit is\n"
           "not loaded). The render goes on after the last note until the output has been\n"
           "silent for a moment; trailing silence is not written.\n"
           "\n"
           "  --kit KIT.korvel    the kit to play\n"
           "  --midi IN.mid       the notes to play (standard MIDI file)\n"
           "  --out OUT.wav       the file to write (replaced whole when it exists)\n"
           "  --rate HZ           sample rate (default 48000)\n"
           "  --block FRAMES      block size handed to the processor (default 256)\n"
           "  --bits 24|32f       24-bit integer or 32-bit float samples (default 24)\n"
           "  --multi-out         write 32 channels, pad N (0-15) on channels 2N+1 and\n"
           "                      2N+2, as the plug-in's sixteen outputs\n"
           "  --tail SECONDS      stop at most this long after the last note\n"
           "  --max-seconds S     the longest output to write (default 3600, an hour): a\n"
           "                      MIDI file with notes past it is refused, and a sound\n"
           "                      still ringing there is cut\n"
           "  --mapping NAME      which notes play which pads: chromatic (default, note\n"
           "                      36 plays pad 0, as in a new plug-in), white-keys, or\n"
           "                      general-midi (the kit's own General MIDI assignment)\n"
           "  --pad N=FILE        put a sample on pad N (0-15) as a drop does: its\n"
           "                      leading silence is trimmed and its parameters reset\n"
           "  --set ID=VALUE      set a parameter after the kit and pads are in place;\n"
           "                      ID is PAD:NAME with PAD 0-15 and NAME one of volume,\n"
           "                      shape, compression, tuning, mute, solo, pan, tone;\n"
           "                      VALUE is a number in the real range (volume -60..6 dB,\n"
           "                      shape, compression and tone 0..1, tuning -1200..1200\n"
           "                      cents, pan -50..50, mute and solo 0 or 1) or the text\n"
           "                      the plug-in shows (-6 dB, -INF, 50%, 20L, C, 100 ct,\n"
           "                      on); repeatable\n";
}

// Fills `settings` as it goes: options not given keep the values it came with, and after a false
// return it is partly filled. No file is looked at here; render does that.
bool RenderCommand::parse (const CliArguments& arguments, Settings& settings, juce::String& error)
{
    for (auto* required : { "--midi", "--out" })
        if (! arguments.has (required))
        {
            error = juce::String (required) + " is required";
            return false;
        }

    settings.midi = CliArguments::fileFrom (arguments.value ("--midi"));
    settings.output = CliArguments::fileFrom (arguments.value ("--out"));
    if (arguments.has ("--kit"))
        settings.kit = CliArguments::fileFrom (arguments.value ("--kit"));

    int rate = (int) settings.sampleRate;
    if (! parseIntegerIn (arguments, "--rate", minimumRate, maximumRate, rate, error)
        || ! parseIntegerIn (arguments, "--block", 1, maximumBlock, settings.blockSize, error))
        return false;
    settings.sampleRate = rate;

    const auto bits = arguments.value ("--bits", "24");
    if (bits != "24" && bits != "32f")
    {
        error = "--bits takes 24 or 32f, not " + bits.quoted();
        return false;
    }
    // For a WAV writer 32 bits means float samples, which is why the option is spelled 32f and a
    // plain 32 is refused.
    settings.bitsPerSample = bits == "24" ? 24 : 32;

    if (arguments.has ("--tail"))
    {
        double tail = 0.0;
        if (! CliArguments::parseNumber (arguments.value ("--tail"), tail) || tail < 0.0)
        {
            error = "--tail takes a number of seconds, not " + arguments.value ("--tail").quoted();
            return false;
        }
        // Zero differs from no --tail: 0 ends the render right after the last note's frame, while
        // an unset value falls back to longestTailSeconds in writeOutput.
        settings.tailSeconds = tail;
    }

    if (arguments.has ("--max-seconds"))
    {
        const auto text = arguments.value ("--max-seconds");
        // Written as a negated "above 0" so that a NaN, for which each comparison is false, is
        // refused as well.
        if (!CliArguments::parseNumber (text, settings.maxSeconds) || !(settings.maxSeconds > 0.0) ||
            !std::isfinite (settings.maxSeconds))
        {
            error = "--max-seconds takes a number of seconds above 0, not " + text.quoted();
            return false;
        }
    }

    settings.mapping = arguments.value ("--mapping", settings.mapping);
    if (! juce::StringArray { "chromatic", "white-keys", "general-midi" }.contains (settings.mapping))
    {
        error = "--mapping takes chromatic, white-keys or general-midi, not " + settings.mapping.quoted();
        return false;
    }

    settings.multiOut = arguments.has ("--multi-out");
    settings.assignments = arguments.values ("--set");
    if (! parsePads (arguments.values ("--pad"), settings.padSamples, error))
        return false;

    if (settings.kit == juce::File() && settings.padSamples.empty())
    {
        error = "nothing to play: give --kit or --pad";
        return false;
    }
    return true;
}

// Puts the chosen mapping into the processor's state tree. A ValueTree is a handle to shared data,
// so editing the local `state` edits the processor's own. The error text leaves out its subject
// because the caller puts a file name before it.
bool RenderCommand::applyMapping (AudioProcessor& processor, const juce::String& mapping, juce::String& error)
{
    auto state = processor.getStateTree();
    juce::ValueTree replacement;
    if (mapping == "white-keys")
        replacement = MappingPresets::createWhiteKeysMapping();
    else if (mapping == "general-midi")
    {
        if (! MappingPresets::hasGeneralMidiMapping (state))
        {
            error = "has no General MIDI mapping";
            return false;
        }
        replacement = MappingPresets::createGeneralMidiMapping (state);
    }
    else
        return true; // the mapping of a new processor

    // The replacement is built before this, while the state it is made from is still whole. The
    // old mapping then goes before the new one is added, so that two never stand side by side.
    state.removeChild (state.getChildWithName (Keys::mapping), nullptr);
    state.appendChild (replacement, nullptr);
    return true;
}

int RenderCommand::run (const juce::StringArray& args, Console& console)
{
    CliArguments arguments (renderOptions);
    Settings settings;
    juce::String error;
    if (! arguments.parse (args, 0))
        return console.fail ("render: " + arguments.getError() + " (see korvel-cli render --help)", Console::usageError);
    // Comes before the check for required options, so that `render --help` works alone.
    if (arguments.wantsHelp())
    {
        console.print (help());
        return Console::success;
    }
    if (! parse (arguments, settings, error))
        return console.fail ("render: " + error + " (see korvel-cli render --help)", Console::usageError);
    return render (settings, console);
}

// Prepares everything the block loop needs, with the cheap checks ahead of the slow loading. Usage
// errors in --set can appear only here, because parsing them needs the parameters of a live
// processor.
int RenderCommand::render (const Settings& settings, Console& console)
{
    // Every file is checked before anything loads, so that a mistyped name fails at once.
    juce::Array<juce::File> inputs { settings.midi };
    if (settings.kit != juce::File())
        inputs.add (settings.kit);
    for (auto& [pad, file] : settings.padSamples)
        inputs.add (file);
    for (auto& file : inputs)
        if (! file.existsAsFile())
            return console.fail (file, file.isDirectory() ? "is a folder, not a file" : "no such file");
    if (! settings.output.getParentDirectory().isDirectory())
        return console.fail (settings.output, "its folder does not exist");

    juce::String error;
    MidiNoteSchedule notes;
    if (! notes.read (settings.midi, settings.sampleRate, error))
        return console.fail (settings.midi, error);
    if (notes.isEmpty())
        return console.fail (settings.midi, "holds no note-ons");
    // Refused before anything is written: a note far out would fill the disk with silence.
    if (notes.lastFrame() >= longestOutput (settings))
        return console.fail (settings.midi, "has a note " +
                                                describeSeconds ((double)notes.lastFrame() / settings.sampleRate) +
                                                " in, past the longest output allowed (" +
                                                describeSeconds (settings.maxSeconds) + "; --max-seconds changes it)");

    HeadlessSession session;
    auto& processor = session.getProcessor();
    auto& parameters = processor.getParameterState();

    // Parsed before the kit loads, so that a bad --set fails at once, but applied further down.
    std::vector<ParameterAssignment> assignments ((size_t) settings.assignments.size());
    for (int i = 0; i < settings.assignments.size(); ++i)
        if (! assignments[(size_t) i].parse (settings.assignments[i], parameters, error))
            return console.fail ("render: --set: " + error, Console::usageError);

    if (settings.kit != juce::File() && ! session.loadKit (settings.kit, error))
        return console.fail (settings.kit, error);

    // After the kit, so that --pad replaces what the kit has on that pad.
    for (auto& [pad, file] : settings.padSamples)
    {
        if (!session.readsAudio (file))
            return console.fail (file, "is not an audio file Korvel reads (WAV, AIFF, FLAC, Ogg Vorbis or MP3)");
        session.putSample (pad, file);
    }

    // Has to follow the kit and the pad samples: a kit brings its own parameter values and a new
    // sample resets its pad's, so an earlier assignment would be lost.
    for (auto& assignment : assignments)
        assignment.apply (parameters);

    if (! applyMapping (processor, settings.mapping, error))
        return console.fail (settings.kit != juce::File() ? settings.kit : settings.midi, error);

    {
        ConsoleProgressBar progress (console, "Loading");
        // Rendering does not wait for samples, so they have to be ready before the first block or
        // its notes would have nothing to play.
        if (! session.waitForPads (&progress, error))
            return settings.kit != juce::File() ? console.fail (settings.kit, error) : console.fail (error);
    }

    return writeOutput (settings, processor, notes, console);
}

int RenderCommand::writeOutput (const Settings& settings, AudioProcessor& processor, const MidiNoteSchedule& notes,
                                Console& console)
{
    const auto rate = settings.sampleRate;
    const auto block = settings.blockSize;
    // The output layout is set before the processor is prepared. The rate and block size are
    // stored separately from prepareToPlay, as a host does, and no later block is longer than
    // `block`.
    processor.getStateTree().getChildWithName (Keys::sounds).setProperty (Keys::multiOut, settings.multiOut, nullptr);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    const int channels = settings.multiOut ? processor.getTotalNumOutputChannels() : 2;

    // Written beside the destination and swapped in whole, so a failed render leaves an
    // older file as it was. The temporary goes on every failure, and when the render is
    // interrupted or terminated.
    juce::TemporaryFile temporary (settings.output);
    // Set up before the stream creates the file, so the file is watched from its first moment.
    // Being declared after `temporary`, it is destroyed first, and the old signal actions are back
    // before the temporary file is deleted.
    const InterruptCleanup cleanup (temporary.getFile());
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (auto stream = temporary.getFile().createOutputStream())
    {
        // The writer owns the stream only when it was created, hence the release below; on failure
        // the unique_ptr still deletes the stream.
        writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) channels,
                                                              settings.bitsPerSample, {}, 0));
        if (writer != nullptr)
            stream.release();
    }
    if (writer == nullptr)
        return console.fail (settings.output, "cannot be written");

    const auto lastNote = notes.lastFrame();
    const auto tailLimit = settings.tailSeconds.value_or (longestTailSeconds);
    const auto limit = longestOutput (settings);
    // `lastNote` is an index, so + 1 makes it a count. With the last note at frame 95999, a rate
    // of 48000 and --tail 2, the end is 96000 + 96000 = 192000, unless the limit is lower. render
    // has refused notes at or past the limit, so the last note is always inside.
    const auto end = juce::jmin (limit, lastNote + 1 + (juce::int64)std::llround (tailLimit * rate));
    const auto silenceFrames = (juce::int64) std::llround (silenceSeconds * rate);

    // Has all the processor's outputs even for a stereo file, since processBlock fills its full
    // layout.
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), block);
    // Enough without growing: the loop goes on only while fewer than silenceFrames are held back,
    // and then adds at most one block.
    HeldBackFrames held (channels, (int) silenceFrames + block);
    juce::MidiBuffer midi;
    // `position` counts frames rendered, `written` frames in the file, and `mustWrite` frames
    // known to belong there. It starts just past the last note, so silence before or between notes
    // is kept.
    juce::int64 position = 0, written = 0, mustWrite = lastNote + 1;

    // The bar goes before the summary is printed.
    auto progress = std::make_unique<ConsoleProgressBar> (console, "Rendering");
    while (position < end)
    {
        const auto frames = (int) juce::jmin ((juce::int64) block, end - position);
        buffer.setSize (buffer.getNumChannels(), frames, false, false, true);
        midi.clear();
        // Adds to the buffer, hence the clear before it. Adjoining blocks share no frame, so a
        // note is played once.
        notes.addBlock (midi, position, frames);
        processor.processBlock (buffer, midi);

        held.append (buffer, frames);
        // `position` is still the block's start here, and + 1 turns the index into a count: frame
        // 10 of a block at 1024 gives 1035.
        if (const auto audible = lastAudibleFrame (buffer, channels, frames); audible >= 0)
            mustWrite = juce::jmax (mustWrite, position + audible + 1);
        position += frames;

        // With blocks of 256 and the last note at 299, the first block is written whole. A silent
        // second one adds 44 frames and holds 212. Sound at index 99 of the third raises mustWrite
        // to 612, so 312 of the 468 held frames follow, the silence among them.
        if (! held.write (*writer, (int) (juce::jmin (mustWrite, position) - written)))
            return console.fail (settings.output, "cannot be written");
        written = juce::jmin (mustWrite, position);

        // The difference is negative until the last note has been rendered, so a long rest cannot
        // end the render early. Frames still held at the break are dropped.
        if (position - mustWrite >= silenceFrames)
            break;
        progress->update ((double) position / (double) (lastNote + 1));
    }
    progress.reset();
    // False when the loop ended on enough silence, and when --tail ended it before the limit.
    const bool cutAtTheLimit = position >= limit && position - mustWrite < silenceFrames;

    if (! writer->flush())
        return console.fail (settings.output, "cannot be written");
    // Closes the file before it is moved over the destination. The flush comes first because its
    // failure can be reported, while a destructor returns nothing.
    writer.reset();
    if (! temporary.overwriteTargetFileWithTemporary())
        return console.fail (settings.output, "cannot be replaced");

    console.print ("Wrote " + settings.output.getFullPathName() + ": " + juce::String (written) + " frames ("
                   + juce::String (written / rate, 3) + " s), " + juce::String (channels) + " channels, "
                   + juce::String ((int) rate) + " Hz, " + (settings.bitsPerSample == 24 ? "24-bit" : "32-bit float"));
    if (cutAtTheLimit)
        console.print ("Cut while still sounding at the longest output allowed (" +
                       describeSeconds (settings.maxSeconds) + "; --max-seconds changes it)");
    // Integer samples stop at full scale; float files keep what lies beyond.
    if (settings.bitsPerSample == 24 && held.getNumOverFullScale() > 0)
    {
        // Some sample lies above 1.0 here, so the level is positive and gets a plus sign, which
        // String does not add: a peak of 2.0 reads "+6.0 dBFS".
        const auto peakDb = juce::Decibels::gainToDecibels (held.getPeak());
        console.print ("Clipped " + juce::String (held.getNumOverFullScale()) + " samples (peak "
                       + (peakDb > 0.0f ? "+" : "") + juce::String (peakDb, 1)
                       + " dBFS): lower the volume or use --bits 32f");
    }
    return Console::success;
}

} // namespace korvel
