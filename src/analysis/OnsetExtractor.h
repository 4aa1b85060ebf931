#pragma once

#include "analysis/SpectralProcessor.h"
#include "common/Object.h"
#include "common/Signal.h"
#include "engine/Dsp/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <memory>
#include <vector>

namespace korvel
{

class SampledSound;

/** Finds the drum hits of a whole sample in the background, for slice hints. It is
    conservative: material that is too short, too long or without clear energy jumps
    yields no hits at all, and fewer than three hits count as none. */
class OnsetExtractor : public Object
{
public:
    /** Emitted on the message thread once `getOnsets()` holds the result (possibly empty). */
    Signal<> resultReady;

    class ProcessJob;

    /** How long start (true) waits, so that short samples show their hits at once. */
    static constexpr int waitMs = 80;

    OnsetExtractor (juce::ThreadPool& pool, std::shared_ptr<SampledSound> sound);
    /** Stops the job, waiting for it as long as it takes. */
    ~OnsetExtractor() override;

    juce::String getClassName() const override { return "OnsetExtractor"; }

    /** Queues the extraction of the (loaded) sound. With `wait`, waits up to waitMs and,
        when the job finished in that time, delivers its result before returning. A
        receiver of `resultReady` may delete this extractor. Message thread. */
    void start (bool wait);

    /** Hit positions in sample frames, ascending. */
    const std::vector<int>& getOnsets() const noexcept { return onsets; }

    /** Runs the whole extraction over the first `length` frames on the calling thread. */
    static std::vector<int> findOnsets (const juce::AudioBuffer<float>& buffer, int length, double sampleRate);

private:
    juce::ThreadPool& pool;
    std::shared_ptr<SampledSound> sound;
    std::vector<int> onsets;
    std::unique_ptr<ProcessJob> job;

    JUCE_DECLARE_NON_COPYABLE (OnsetExtractor)
};

/** The extraction itself: a mix-down, a pre-check of the material's loudness jumps, a
    short-time spectrum giving a band energy and a spectral flux per 128-frame hop, and a
    peak pick on the smoothed energy's slope, each step checking the exit flag. */
class OnsetExtractor::ProcessJob : public juce::ThreadPoolJob, public juce::AsyncUpdater, public Object
{
public:
    /** Emitted on the message thread when a run that was not interrupted has finished. */
    Signal<> jobFinished;

    static constexpr int fftSize = 512;
    static constexpr int overlap = 4;
    static constexpr int hopSize = fftSize / overlap;
    static constexpr int numChainBins = fftSize / 2;

    /** `owner` receives the hits; it may be null when extract() is called directly. */
    explicit ProcessJob (OnsetExtractor* owner);
    ~ProcessJob() override;

    juce::String getClassName() const override { return "OnsetExtractor::ProcessJob"; }

    JobStatus runJob() override;

    /** Finds the hits in the first `length` frames: the average of a two-channel buffer,
        otherwise its first channel. False (and `onsets` untouched) when asked to exit. */
    bool extract (const juce::AudioBuffer<float>& buffer, int length, double sampleRate, std::vector<int>& onsets);

    /** Called by the spectral processor for every frame. */
    void processFrame (int frame, const float* magnitudes) noexcept;

    /** What the last extraction decided. */
    bool skippedExtraction() const noexcept { return skipExtraction != 0; }
    bool usedSecondChain() const noexcept { return useSecondChain != 0; }

    /** Magnitude response of the band-emphasis chain (0 or 1) at a frequency in cycles per
        sample, for the rate of the last extraction. */
    double chainMagnitude (int chain, double cyclesPerSample) const noexcept;

private:
    /** One biquad in transposed direct form II. */
    struct Stage
    {
        Dsp::Biquad coefficients;
        double s1 = 0.0, s2 = 0.0;

        double process (double x, double antiDenormal) noexcept;
        double magnitudeAt (double cyclesPerSample) const noexcept;
    };
    using Chain = std::array<Stage, 3>;

    void handleAsyncUpdate() override;

    bool mixDown (const juce::AudioBuffer<float>& buffer);
    /** Decides whether the material is worth extracting; false when asked to exit (it
        filters up to 30 s, so it checks the flag between its level blocks). */
    bool preCheck();
    void designChains();
    bool analyseSpectrum();
    bool pickOnsets (std::vector<int>& onsets);
    bool passesFluxGate() const;
    bool findRiseCandidates();
    bool filterSignal();
    bool differentiate();
    void selectPeaks (std::vector<int>& onsets);

    OnsetExtractor* extractor;
    SpectralProcessor<ProcessJob> spectralProcessor { *this, fftSize, overlap };
    juce::AudioBuffer<float> monoBuffer;
    Chain firstChain, secondChain;
    int skipExtraction = 0;
    int useSecondChain = 0;
    std::vector<float> bandEnergy;
    std::vector<float> spectralFlux;
    std::array<float, numChainBins> previousSpectrum {};
    std::array<float, numChainBins> chainWeights {};
    std::vector<float> centreWeights;
    std::vector<int> riseCandidates;
    std::vector<float> derivative;

    // The signal being analysed: monoBuffer or the sample's first channel.
    const float* data = nullptr;
    int length = 0;
    double sampleRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE (ProcessJob)
};

} // namespace korvel
