#pragma once

#include "common/Object.h"
#include "common/SharedSingleton.h"
#include "kit/SampleSource.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace korvel
{

class KitManager;
class SampledSound;

/** Decodes one pad's sample into its sound on the load pool, measures the leading
    silence of a new sample and makes the sound playable, hashes the file (beside the
    decode), then wakes the sound on the message thread to complete the load. The
    sound owns the job and outlives it; the job reads only a copy of the sound's tree.
    A sound that cannot wait any longer for a job stuck in a read leaves it
    (leaveSound): the job then decodes into nothing of the sound's and ends on its own. */
class SampleLoadJob : public juce::ThreadPoolJob, public Object
{
public:
    static constexpr int blockSize = 512;
    /** Frames a byte of a compressed file is first taken to hold (far above real ratios). */
    static constexpr juce::int64 framesPerCompressedByte = 64;
    /** Decoded samples larger than this are refused rather than allocated. */
    static constexpr juce::int64 maximumSampleBytes = juce::int64 (1) << 30;

    /** Message thread: copies the sound's tree. */
    SampleLoadJob (SampledSound& sound, juce::AudioFormatManager& formats, KitManager* kits);
    ~SampleLoadJob () override;

    juce::String getClassName () const override { return "SampleLoadJob"; }

    JobStatus runJob () override;

    /** Message thread, for a job that did not stop when asked: from now on the job
        touches nothing of its sound, which may go. Waits only for a hand-over in progress. */
    void leaveSound ();

    // Results for the message thread, valid after the sound has been woken.
    bool isFileSource () const noexcept { return fileSource; }
    bool hasMd5Changed () const noexcept { return md5Changed; }
    const juce::String& getComputedMd5 () const noexcept { return computedMd5; }
    std::optional<int> getLeadingSilence () const noexcept { return leadingSilence; }
    /** Why the load failed, in words for the user ("not an audio file"); empty otherwise. */
    const juce::String& getFailureReason() const noexcept { return failureReason; }

    /** The words for a source that could not be opened. */
    static juce::String describe (SampleSource::OpenFailure failure);

    /** False when a file starting with these four bytes cannot be of the format. The FLAC and
        Ogg decoders search the whole file for the start of their data: on a large file that
        is not audio they read all of it before they refuse it. Formats are tried by content,
        whatever the file's extension. */
    static bool mayHold (const juce::AudioFormat& format, const char* head);

    /** Called on the hashing thread before it reads the sample, so that tests can hold the
        hash back. Set it only while no load runs; an empty function removes it. */
    static void setHashGate (std::function<void ()> gate);

    /** A stream over another that notes when a decoder ran into the end of the data,
        and reads nothing once the job is asked to exit. */
    class WatchedStream;

private:
    enum class Outcome
    {
        loaded,
        failed,
        cancelled
    };

    Outcome load ();
    Outcome createReaderAndDecode (std::unique_ptr<juce::InputStream> input);
    /** Makes the decoded sound playable: its region first, then the loaded flag. */
    void publish ();
    SampleSource chooseSource ();
    std::unique_ptr<juce::AudioFormatReader> createReader (WatchedStream* stream) const;
    bool decode (juce::AudioFormatReader& reader, WatchedStream& stream);
    /** Hashes the source unless `stop` is set first; false when it was cut short. */
    bool hash (const SampleSource& from, const std::atomic<bool>& stop);
    /** A stream whose reads give up once the job should exit or `stop` is set. */
    std::unique_ptr<juce::InputStream> interruptible (std::unique_ptr<juce::InputStream> stream,
                                                      const std::atomic<bool>* stop = nullptr) const;
    /** Sets NaNs and infinities in [start, start + count) to 0; returns how many. */
    static int replaceNonFiniteValues (juce::AudioBuffer<float>& buffer, int start, int count);
    /** Marks the load failed, with the reason unless one was given already. */
    void fail (const juce::String& reason);
    /** Runs `use` on the sound unless the sound has left the job; false then. */
    template <typename Use>
    bool withSound (Use&& use);
    /** Notes why a decode failed; returns false for the decode to return. */
    bool because (const juce::String& reason);

    std::mutex soundLock;
    /** Null once the sound has left. */
    SampledSound* sound;
    juce::ValueTree stateCopy;
    juce::AudioFormatManager& formats;
    /** Keeps the process's formats (which `formats` normally is) while a job left by its
        sound still runs. */
    SharedSingleton<juce::AudioFormatManager> formatsKeptAlive;
    // The decoded sample, handed to the sound when it is complete.
    juce::AudioBuffer<float> samples;
    int decodedLength = 0;
    double decodedRate = 0.0;
    int decodedBits = 16;
    juce::String sourceName;
    KitManager* kits;
    bool fileSource = false;
    bool md5Changed = false;
    juce::String computedMd5;
    std::optional<int> leadingSilence;
    juce::String failureReason;
};

} // namespace korvel
