/*
 * Loads one sample into a headless session, waits for its analyses and gathers the outcome in a
 * juce::var object. run handles the command line and the exit status, while analyse does the work
 * and can be called without it. analyse puts the sample on pad 0, has describe read the finished
 * results from the sound, then adds the onsets, which are extracted separately. The same report
 * object feeds both the JSON and the text output.
 */
#include "cli/AnalyseCommand.h"
#include "analysis/CompressionThresholdAnalyzer.h"
#include "analysis/SliceHints.h"
#include "analysis/UIProcessingThreadPool.h"
#include "cli/CliArguments.h"
#include "cli/HeadlessSession.h"
#include "cli/ConsoleProgressBar.h"
#include "cli/TextReport.h"
#include "common/SharedSingleton.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"

namespace korvel
{

namespace
{
using Report = juce::DynamicObject::Ptr;

/** Make-up gains as points over the macro value: the linear gain and the same in dB. */
juce::var curvePoints (const std::shared_ptr<SampledSound::MakeupCurve>& curve)
{
    // A missing curve becomes an empty array, so the report keeps its key and readers need no
    // special case.
    juce::Array<juce::var> points;
    if (curve == nullptr)
        return points;
    for (int i = 0; i < SampledSound::MakeupCurve::size(); ++i)
    {
        const auto& point = (*curve)[i];
        Report p = new juce::DynamicObject();
        p->setProperty ("position", point.position);
        p->setProperty ("gain", point.value);
        // The floor of -100 dB keeps a gain of 0 finite; a gain of 0.5 gives about -6.02 dB.
        p->setProperty ("gainDb", juce::Decibels::gainToDecibels (point.value, -100.0f));
        points.add (p.get());
    }
    return points;
}

juce::var toneCorners (const std::shared_ptr<SampledSound::ToneResult>& tone)
{
    // Without a result the report shows the values of a default-constructed ToneResult, so the
    // output does not tell defaults from measured corners.
    const auto corners = tone != nullptr ? *tone : SampledSound::ToneResult();
    Report report = new juce::DynamicObject();
    report->setProperty ("lowCorner", corners.lowCorner);
    report->setProperty ("midLow", corners.midLow);
    report->setProperty ("midHigh", corners.midHigh);
    report->setProperty ("highCorner", corners.highCorner);
    // The returned var takes its own reference to the object before the local pointer lets go, so
    // the object survives the return.
    return report.get();
}

/** The drum hits the editor offers for slicing and trim snapping, in frames of the whole
    sample. */
juce::var detectOnsets (const std::shared_ptr<SampledSound>& sound, Console& console)
{
    // Declared before hints, which is built on this pool, so that the pool is released only after
    // hints is destroyed.
    SharedSingleton<UIProcessingThreadPool> pool;
    SliceHints hints (*pool, sound);
    hints.extract (false);
    ConsoleProgressBar progress (console, "Finding hits");
    // The message loop keeps running while the extraction is polled, and each pulse moves the
    // progress bar. The limit works out at 600000.
    HeadlessSession::runMessageLoopUntil ([&hints] { return ! hints.isExtracting(); }, 10 * 60 * 1000,
                                          [&progress] { progress.pulse(); });

    juce::Array<juce::var> onsets;
    // Mode 0 is the one buildSlices uses for a sound that is not reversed, so these positions
    // follow the stored sample.
    for (auto position : hints.positions (0))
        onsets.add (position);
    return onsets;
}

juce::var describe (const juce::File& file, const SampledSound& sound)
{
    const auto rate = sound.getSampleRate();
    const auto region = sound.getTrimRange();
    // A rate of 0 gives 0 seconds instead of a division by zero; 22050 frames at 44100 Hz give
    // 0.5.
    const auto seconds = [rate] (double frames) { return rate > 0.0 ? frames / rate : 0.0; };

    Report report = new juce::DynamicObject();
    report->setProperty ("file", file.getFullPathName());
    report->setProperty ("lengthInSamples", sound.getLengthInSamples());
    report->setProperty ("lengthSeconds", seconds (sound.getLengthInSamples()));
    report->setProperty ("sampleRate", rate);
    report->setProperty ("channels", sound.getSampleBuffer().getNumChannels());
    report->setProperty ("bitsPerSample", sound.getBitsPerSample());
    report->setProperty ("md5", sound.getTree()[Keys::md5].toString());
    // The start of the trim range stands for the leading silence, because the sample has just been
    // loaded and nobody has moved its trims.
    report->setProperty ("leadingSilenceSamples", region.start);
    report->setProperty ("leadingSilenceSeconds", seconds (region.start));
    // No frame above the tail level: the sample has no tail to speak of.
    report->setProperty ("tailTimeSeconds", sound.getTailTime() >= 0.0 ? juce::var (sound.getTailTime()) : juce::var());
    report->setProperty ("compressionThresholdDb", sound.getCompressionThresholdAnalyzer().getThresholdDb());
    report->setProperty ("compressionMakeup", curvePoints (sound.newestCompressionMakeup()));
    report->setProperty ("shapeMakeup", curvePoints (sound.newestShapeMakeup()));
    report->setProperty ("toneCorners", toneCorners (sound.newestToneResult()));
    return report.get();
}
} // namespace

const char* AnalyseCommand::help()
{
    return "usage: korvel-cli analyse SAMPLE [--json]\n"
           "\n"
           "Loads a sample as a drop on a pad does and shows what Korvel's analyses make\n"
           "of it: length, sample rate, channels, bits, the MD5 of the sample data, the\n"
           "leading silence a drop trims, the tail time (from the start to the last frame\n"
           "above 0.01), the suggested compression threshold, the compression and shape\n"
           "make-up curves (gain over the macro value), the four tone corners in Hz, and\n"
           "the detected drum hits (onsets, in frames from the sample's start) that the\n"
           "editor offers for slicing. The analyses look at the sample after its leading\n"
           "silence; the onsets at the whole sample.\n"
           "\n"
           "  --json   print the report as JSON\n";
}

// Writes report only on success. Each failure sets error to a short phrase without the file's
// name, since run passes the file to console.fail along with it.
bool AnalyseCommand::analyse (const juce::File& sample, Console& console, juce::var& report, juce::String& error)
{
    if (! sample.existsAsFile())
    {
        error = sample.exists() ? "is a folder, not a sample" : "no such file";
        return false;
    }

    HeadlessSession session;
    // Checked before loading so that an unsupported format gets its own message; a later failure
    // can only say that the sample could not be loaded.
    if (!session.readsAudio (sample))
    {
        error = "is not an audio file Korvel reads (WAV, AIFF, FLAC, Ogg Vorbis or MP3)";
        return false;
    }

    session.putSample (0, sample);
    {
        // The inner scope ends this progress bar before detectOnsets starts its own on the same
        // console.
        ConsoleProgressBar progress (console, "Analysing");
        if (! session.waitForPads (&progress, error))
        {
            // The pad is the tool's own; what failed is the file.
            error = "the sample could not be loaded";
            return false;
        }
    }

    // The shared pointer keeps the sound alive through the onset search, which takes shared
    // ownership of it too.
    const auto sound = session.getProcessor().getVoiceDispatcher().soundAt (0);
    if (sound == nullptr)
    {
        error = "the sample could not be loaded";
        return false;
    }
    report = describe (sample, *sound);
    // describe always returns an object, so getDynamicObject is not null here.
    report.getDynamicObject()->setProperty ("onsets", detectOnsets (sound, console));
    return true;
}

int AnalyseCommand::run (const juce::StringArray& args, Console& console)
{
    CliArguments arguments ({ { "--json", CliArguments::Kind::flag } });
    if (! arguments.parse (args, 1))
        return console.fail ("analyse: " + arguments.getError() + " (see korvel-cli analyse --help)",
                             Console::usageError);
    // Help is looked at after parsing but before the sample is required: "analyse --help" alone
    // succeeds, whereas an unknown option beside it is still a usage error.
    if (arguments.wantsHelp())
    {
        console.print (help());
        return Console::success;
    }
    if (arguments.positionals().isEmpty())
        return console.fail ("analyse: which sample? (see korvel-cli analyse --help)", Console::usageError);

    const auto sample = CliArguments::fileFrom (arguments.positionals()[0]);
    juce::var report;
    juce::String error;
    // From here on a failure concerns the file and not the command line, so it is reported without
    // usageError.
    if (! analyse (sample, console, report, error))
        return console.fail (sample, error);

    console.print (arguments.has ("--json") ? juce::JSON::toString (report) : TextReport::format (report));
    return Console::success;
}

} // namespace korvel
