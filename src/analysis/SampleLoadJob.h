#pragma once

#include "common/Object.h"
#include "kit/SampleSource.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace korvel
{

class KitManager;
class SampledSound;

/** Decodes one pad's sample into its sound on the load pool, hashes it, measures the
    leading silence of a new sample, then wakes the sound on the message thread. The
    sound owns the job and outlives it; the job reads only a copy of the sound's tree. */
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

    // Results for the message thread, valid after the sound has been woken.
    bool isFileSource () const noexcept { return fileSource; }
    bool hasMd5Changed () const noexcept { return md5Changed; }
    const juce::String& getComputedMd5 () const noexcept { return computedMd5; }
    std::optional<int> getLeadingSilence () const noexcept { return leadingSilence; }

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
    SampleSource chooseSource () const;
    std::unique_ptr<juce::AudioFormatReader> createReader (WatchedStream* stream) const;
    bool decode (juce::AudioFormatReader& reader, WatchedStream& stream);
    bool hash (const SampleSource& from);
    void replaceNonFiniteValues (juce::AudioBuffer<float>& buffer, int length) const;
    void fail ();

    SampledSound* sound;
    juce::ValueTree stateCopy;
    juce::AudioFormatManager& formats;
    KitManager* kits;
    bool fileSource = false;
    bool md5Changed = false;
    juce::String computedMd5;
    std::optional<int> leadingSilence;
};

} // namespace korvel
