/*
 * Finds hit positions in a sample on a thread pool and reports them on the message thread. start()
 * queues a ProcessJob, whose runJob() calls extract(), stores the hits in the owning extractor and
 * triggers an asynchronous update that ends in resultReady. extract() runs in a fixed order:
 * mixDown sets the signal pointer, preCheck may reject the material and picks one of two filter
 * chains, analyseSpectrum fills energy and flux per frame, and pickOnsets turns these into
 * positions. The steps share member vectors, so each relies on what the one before left there. A
 * false return means the job was asked to exit, while rejected material gives true and an empty
 * list.
 */
#include "analysis/OnsetExtractor.h"
#include "engine/Dsp/BandShelf.h"
#include "engine/SampledSound.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>

namespace korvel
{

namespace
{
constexpr int mixDownBlock = 2048;

// Pre-check: material length limits, loudness blocks and their jump ratios.
constexpr double shortestSeconds = 1.0;
constexpr double rescanBelowSeconds = 15.0;
constexpr double longestSeconds = 30.0;
constexpr float audibleLevel = 0.1f;
// Counted in samples, not time: 20 ms at 44.1 kHz, but about 9 ms at 96 kHz.
constexpr int rmsBlock = 882;
constexpr float firstChainJump = 2.0f;
constexpr float secondChainJump = 1.8f;
constexpr double lowestScore = 0.1;

// Spectrum: bins up to this frequency make up the band energy.
constexpr double bandTopHz = 16000.0;

// Peak picking.
constexpr int fluxGroup = 5;
// Quiet groups are raised to this value, so the ratios in passesFluxGate never divide by zero and
// tiny changes near silence do not count as jumps.
constexpr float fluxFloor = 0.00008f;
constexpr float fluxJump = 5.0f;
constexpr double attackSeconds = 0.02;
constexpr double releaseSeconds = 0.16;
constexpr int smoothingReach = 25;
constexpr double smoothingWidth = 3.0625;
// Relative to the steepest slope of the sample, since differentiate() scales the curve to a
// largest magnitude of 1.
constexpr float peakSlope = 0.07f;
constexpr double candidateToleranceSeconds = 0.005;
constexpr double shortestSpacingSeconds = 0.05;
constexpr size_t fewestOnsets = 3;
// A frame's energy stands for the middle of its window, not for its first sample: counted
// from the frame start, every hit would come out most of a window early.
constexpr int frameCentre = OnsetExtractor::ProcessJob::fftSize / 2;

// Second-order high-pass; the denominator terms are passed before the numerator terms. The
// numerator sums to zero, so a constant offset is removed completely.
Dsp::Biquad highPass (double sampleRate, double hz, double q)
{
    const auto w0 = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
    const auto cs = std::cos (w0);
    const auto alpha = std::sin (w0) / (2.0 * q);
    return Dsp::Biquad::fromUnnormalised (1.0 + alpha, -2.0 * cs, 1.0 - alpha, (1.0 + cs) / 2.0, -(1.0 + cs),
                                          (1.0 + cs) / 2.0);
}

/** Number of places where the curve starts from nothing or rises by more than `ratio`. */
int countJumps (const std::vector<float>& curve, float ratio)
{
    // The near-zero test comes first and so also guards the division. Levels 0, 0.1, 0.3 with
    // ratio 2 give two jumps: one for the start from nothing, one for 0.3 / 0.1. In a silent
    // stretch each block that has a successor counts.
    int jumps = 0;
    for (size_t i = 0; i + 1 < curve.size(); ++i)
        if (std::abs (curve[i]) < FLT_EPSILON || curve[i + 1] / curve[i] > ratio)
            ++jumps;
    return jumps;
}
} // namespace

//==============================================================================
OnsetExtractor::OnsetExtractor (juce::ThreadPool& poolToUse, std::shared_ptr<SampledSound> soundToAnalyse)
    : pool (poolToUse)
    , sound (std::move (soundToAnalyse))
{
}

// The running job reads `sound` and writes `onsets` of this object, so it has to be gone before
// the members are.
OnsetExtractor::~OnsetExtractor()
{
    if (job == nullptr)
        return;
    // Wait first, cancel second: a job that is still running could post an update after an earlier
    // cancel.
    pool.removeJob (job.get(), true, -1);
    job->cancelPendingUpdate();
    job.reset();
}

void OnsetExtractor::start (bool wait)
{
    if (job != nullptr)
    {
        // The pool must let go of the old job before it is deleted; its destructor then drops an
        // update it may have posted, so an outdated result is not announced.
        pool.removeJob (job.get(), true, -1);
        job.reset();
    }

    job = std::make_unique<ProcessJob> (this);
    job->jobFinished.connect (this, [this] { resultReady.emit(); });
    // False keeps ownership with `job`; the pool must not delete it.
    pool.addJob (job.get(), false);

    // Delivering here consumes the pending update, so the result is not announced a second time.
    // After a timeout the update arrives later through the message queue. No member may be touched
    // after this call.
    if (wait && pool.waitForJobToFinish (job.get(), waitMs))
        job->handleUpdateNowIfNeeded(); // may delete this extractor
}

std::vector<int> OnsetExtractor::findOnsets (const juce::AudioBuffer<float>& buffer, int length, double sampleRate)
{
    std::vector<int> found;
    // With no owner and no pool, only extract() is used; the hits come back through `found` and no
    // signal is emitted.
    ProcessJob job (nullptr);
    job.extract (buffer, length, sampleRate, found);
    return found;
}

//==============================================================================
double OnsetExtractor::ProcessJob::Stage::process (double x, double antiDenormal) noexcept
{
    const auto& c = coefficients;
    // The offset is added to the returned value only, not to this stage's own state; it keeps the
    // following stage from being fed exact silence.
    const auto y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y + antiDenormal;
}

double OnsetExtractor::ProcessJob::Stage::magnitudeAt (double cyclesPerSample) const noexcept
{
    // Evaluates the transfer function on the unit circle, where 0.5 cycles per sample is half the
    // sample rate. It reads coefficients only, so the filter state left by preCheck has no
    // influence.
    const auto& c = coefficients;
    const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * cyclesPerSample);
    const auto z2 = z1 * z1;
    return std::abs (c.b0 + c.b1 * z1 + c.b2 * z2) / std::abs (1.0 + c.a1 * z1 + c.a2 * z2);
}

OnsetExtractor::ProcessJob::ProcessJob (OnsetExtractor* owner)
    : juce::ThreadPoolJob ("SlicingPreProcessJob")
    , extractor (owner)
{
}

// An AsyncUpdater must not be destroyed with an update still pending.
OnsetExtractor::ProcessJob::~ProcessJob() { cancelPendingUpdate(); }

juce::ThreadPoolJob::JobStatus OnsetExtractor::ProcessJob::runJob()
{
    if (extractor == nullptr)
        return jobHasFinished;

    const auto sound = extractor->sound; // keeps the sample alive while we read it
    std::vector<int> found;

    // A missing or unloaded sound falls through with an empty list, so listeners still get their
    // signal. Only an interrupted extraction leaves without one.
    if (sound != nullptr && sound->isLoaded()
        && ! extract (sound->getSampleBuffer(), sound->getLengthInSamples(), sound->getSampleRate(), found))
        return jobHasFinished;

    // Store before triggering: receivers of resultReady read the list through getOnsets().
    extractor->onsets = std::move (found);
    triggerAsyncUpdate();
    return jobHasFinished;
}

void OnsetExtractor::ProcessJob::handleAsyncUpdate() { jobFinished.emit(); }

bool OnsetExtractor::ProcessJob::extract (const juce::AudioBuffer<float>& buffer, int lengthToRead, double rate,
                                          std::vector<int>& onsets)
{
    length = juce::jmin (lengthToRead, buffer.getNumSamples());
    sampleRate = rate;
    skipExtraction = 0;
    useSecondChain = 0;

    // Later steps divide by the sample rate and read channel 0, so unusable input ends here as a
    // finished run without hits.
    if (buffer.getNumChannels() < 1 || length < 1 || sampleRate <= 0.0)
    {
        skipExtraction = 1;
        onsets.clear();
        return true;
    }

    if (! mixDown (buffer) || ! preCheck())
        return false;

    // Hits are gathered in a local list and moved out at the end, which leaves the caller's list
    // untouched when a step is interrupted.
    std::vector<int> found;
    if (! skipExtraction && (! analyseSpectrum() || ! pickOnsets (found)))
        return false;

    onsets = std::move (found);
    return true;
}

bool OnsetExtractor::ProcessJob::mixDown (const juce::AudioBuffer<float>& buffer)
{
    // No copy is made here: `data` points into the caller's buffer, which must stay valid and
    // unchanged until extract() returns.
    if (buffer.getNumChannels() != 2)
    {
        data = buffer.getReadPointer (0);
        return true;
    }

    monoBuffer.setSize (1, length, false, false, true);
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);
    auto* mono = monoBuffer.getWritePointer (0);

    for (int start = 0; start < length; start += mixDownBlock)
    {
        if (shouldExit())
            return false;
        const auto end = juce::jmin (length, start + mixDownBlock);
        for (int i = start; i < end; ++i)
            mono[i] = 0.5f * left[i] + 0.5f * right[i];
    }

    data = monoBuffer.getReadPointer (0);
    return true;
}

bool OnsetExtractor::ProcessJob::preCheck()
{
    auto duration = length / sampleRate;
    auto frames = length;

    // A short sample is judged by its audible part only.
    if (duration < rescanBelowSeconds)
    {
        // Searches backwards for the last sample above the level. At 44.1 kHz, a 5 s file whose
        // last such sample is number 66150 counts as 1.5 s. `length` stays as it is, so the
        // spectrum still covers the whole file.
        for (int i = length - 1; i >= 1; --i)
        {
            if (data[i] > audibleLevel)
            {
                duration = i / sampleRate;
                frames = i + 1;
                break;
            }
        }
        if (duration < shortestSeconds)
        {
            skipExtraction = 1;
            return true;
        }
    }

    if (duration > longestSeconds)
    {
        skipExtraction = 1;
        return true;
    }

    // Also resets the filter states, so it has to come before the loop below.
    designChains();

    std::vector<float> levels[2];
    double sums[2] = {};
    double sign = 1.0e-8;
    int inBlock = 0;

    for (int i = 0; i < frames; ++i)
    {
        if (inBlock == 0 && shouldExit())
            return false;

        double x[2] = { data[i], data[i] };
        for (auto& stage : firstChain)
            x[0] = stage.process (x[0], sign);
        for (auto& stage : secondChain)
            x[1] = stage.process (x[1], sign);
        // Alternating the sign keeps the tiny offset from building up as a constant level.
        sign = -sign;

        sums[0] += x[0] * x[0];
        sums[1] += x[1] * x[1];

        // The last block may be shorter; dividing by its real size keeps its level comparable.
        if (++inBlock == rmsBlock || i == frames - 1)
        {
            for (int c = 0; c < 2; ++c)
            {
                levels[c].push_back ((float) std::sqrt (sums[c] / inBlock));
                sums[c] = 0.0;
            }
            inBlock = 0;
        }
    }

    const auto firstJumps = countJumps (levels[0], firstChainJump);
    const auto secondJumps = countJumps (levels[1], secondChainJump);
    // A tie goes to the second chain.
    useSecondChain = secondJumps >= firstJumps ? 1 : 0;
    const auto jumps = (double) (useSecondChain ? secondJumps : firstJumps);

    // Rewards many jumps, longer material and a dense rate of jumps. Over 10 s, 4 jumps give 0.4 *
    // 1 * 0.27 = 0.11 and pass, while 3 give 0.3 * 1 * 0.2 = 0.06 and are skipped. The duration is
    // at least one second here, so the division is sound.
    const auto score = std::min (1.0, jumps / 10.0) * std::sqrt (juce::jlimit (0.166666, 1.0, duration / 10.0))
                       * std::min (1.0, jumps / duration / 1.5);
    if (score < lowestScore)
        skipExtraction = 1;
    return true;
}

void OnsetExtractor::ProcessJob::designChains()
{
    using Dsp::RBJ::Design::BandShelf;

    const auto lowCut = highPass (sampleRate, 34.0, 0.75);
    // Assigning new stages zeroes s1 and s2, so nothing carries over from an earlier run.
    firstChain = { Stage { lowCut }, Stage { BandShelf::design (sampleRate, 500.0, -15.0, 1.3) },
                   Stage { BandShelf::design (sampleRate, 10000.0, 10.0, 0.7) } };
    secondChain = { Stage { lowCut }, Stage { BandShelf::design (sampleRate, 5000.0, -15.0, 1.3) },
                    Stage { BandShelf::design (sampleRate, 19000.0, 15.0, 0.7) } };
}

double OnsetExtractor::ProcessJob::chainMagnitude (int chain, double cyclesPerSample) const noexcept
{
    const auto& stages = chain == 0 ? firstChain : secondChain;
    // Filters in series multiply their magnitudes.
    double magnitude = 1.0;
    for (const auto& stage : stages)
        magnitude *= stage.magnitudeAt (cyclesPerSample);
    return magnitude;
}

bool OnsetExtractor::ProcessJob::analyseSpectrum()
{
    const auto numFrames = (size_t) spectralProcessor.getNumFrames (length);
    // processFrame writes by frame index without a bounds check, so both curves need their full
    // size before processing starts.
    bandEnergy.assign (numFrames, 0.0f);
    spectralFlux.assign (numFrames, 0.0f);
    // The first frame's flux is therefore measured against silence.
    previousSpectrum.fill (0.0f);

    // Bins up to 16 kHz, weighted towards their middle; never more bins than the FFT has.
    const auto numBandBins = juce::jlimit (0, fftSize, juce::roundToInt (bandTopHz / (sampleRate / fftSize)));
    // At 44.1 kHz there are 186 bins, so the middle is 93 and the spread 92, and bin 0 still
    // weighs about 0.6. The lower limit of 1 on the spread avoids a division by zero when there
    // are few bins.
    const auto middle = numBandBins / 2;
    const auto spread = (double) juce::jmax (1, middle - 1);
    centreWeights.resize ((size_t) numBandBins);
    for (int j = 0; j < numBandBins; ++j)
        centreWeights[(size_t) j] = (float) std::exp (-0.5 * std::pow ((j - middle) / spread, 2.0));

    // The spectrum is taken from the unfiltered signal; the chosen chain is applied as a weight
    // per bin instead. The 0 or 1 in useSecondChain doubles as the chain index.
    for (int k = 0; k < numChainBins; ++k)
        chainWeights[(size_t) k] = (float) chainMagnitude (useSecondChain, (double) k / fftSize);

    return spectralProcessor.process (data, length);
}

void OnsetExtractor::ProcessJob::processFrame (int frame, const float* magnitudes) noexcept
{
    constexpr float scale = 1.0f / (float) numChainBins;

    float energy = 0.0f;
    for (size_t k = 0; k < centreWeights.size(); ++k)
        energy += std::sqrt (magnitudes[k] * scale) * centreWeights[k];

    // Squared, so falling bins add to the flux as much as rising ones. Frames must arrive in
    // order, because each is compared with the one stored before it.
    float flux = 0.0f;
    for (size_t k = 0; k < (size_t) numChainBins; ++k)
    {
        const auto weighted = magnitudes[k] * scale * chainWeights[k];
        const auto change = weighted - previousSpectrum[k];
        flux += change * change;
        previousSpectrum[k] = weighted;
    }

    bandEnergy[(size_t) frame] = energy;
    spectralFlux[(size_t) frame] = flux;
}

bool OnsetExtractor::ProcessJob::pickOnsets (std::vector<int>& onsets)
{
    onsets.clear();
    if (! passesFluxGate())
        return true;

    // The order matters: rise candidates need the raw band energy, which filterSignal then
    // overwrites with the smoothed curve that differentiate reads.
    if (! findRiseCandidates() || ! filterSignal() || ! differentiate())
        return false;

    selectPeaks (onsets);
    return true;
}

bool OnsetExtractor::ProcessJob::passesFluxGate() const
{
    std::vector<float> groups;
    for (size_t start = 0; start < spectralFlux.size(); start += fluxGroup)
    {
        const auto end = std::min (spectralFlux.size(), start + fluxGroup);
        double sum = 0.0;
        for (auto i = start; i < end; ++i)
            sum += (double) spectralFlux[i] * spectralFlux[i];
        // Root mean square of up to five frames; the last group divides by its own size.
        groups.push_back (std::max (fluxFloor, (float) std::sqrt (sum / (double) (end - start))));
    }

    if (groups.size() <= 3)
        return false;

    int jumps = 0;
    // Starts by comparing the fourth group with the third, so a burst at the very beginning does
    // not count. A rise from the floor of 0.00008 to 0.0005 is a ratio of 6.25 and does.
    for (size_t j = 2; j + 2 <= groups.size(); ++j)
        if (groups[j + 1] / groups[j] > fluxJump)
            ++jumps;
    return jumps >= 2;
}

bool OnsetExtractor::ProcessJob::findRiseCandidates()
{
    riseCandidates.clear();
    const auto frameRate = sampleRate / hopSize;
    // Share of the old distance kept per frame. At 44.1 kHz this is about 0.87 for attack and 0.98
    // for release, so the envelope climbs quickly and sinks slowly.
    const auto attack = std::exp (-1.0 / (attackSeconds * frameRate));
    const auto release = std::exp (-1.0 / (releaseSeconds * frameRate));

    double envelope = 0.0;
    bool wasRising = false;
    for (size_t j = 0; j < bandEnergy.size(); ++j)
    {
        if (shouldExit())
            return false;

        const double x = std::abs (bandEnergy[j]);
        const auto rising = x > envelope;
        envelope = x + (envelope - x) * (rising ? attack : release);
        // Only the first frame of a rise is recorded. Positions come out ascending, which the
        // binary search in selectPeaks needs.
        if (rising && ! wasRising)
            riseCandidates.push_back ((int) (j + 1) * hopSize + frameCentre);
        wasRising = rising;
    }
    return true;
}

bool OnsetExtractor::ProcessJob::filterSignal()
{
    std::array<double, 2 * smoothingReach> kernel;
    for (int t = -smoothingReach; t < smoothingReach; ++t)
        kernel[(size_t) (t + smoothingReach)] = std::exp (-0.5 * std::pow (t / smoothingWidth, 2.0));

    // The loop overwrites bandEnergy while later frames still need the original neighbours.
    const auto copy = bandEnergy;
    const auto count = (int) copy.size();
    for (int j = 0; j < count; ++j)
    {
        if (shouldExit())
            return false;

        const auto from = std::max (0, j - smoothingReach), to = std::min (count, j + smoothingReach);
        double sum = 0.0;
        for (int k = from; k < to; ++k)
            sum += copy[(size_t) k] * kernel[(size_t) (k - j + smoothingReach)];
        // Divides by the number of frames covered, not by the kernel's sum, so the curve shrinks
        // overall; differentiate() rescales the slopes afterwards.
        bandEnergy[(size_t) j] = (float) (sum / (to - from));
    }
    return true;
}

bool OnsetExtractor::ProcessJob::differentiate()
{
    const auto count = bandEnergy.size();
    derivative.assign (count, 0.0f);

    float largest = 0.0f;
    for (size_t j = 0; j + 1 < count; ++j)
    {
        if (shouldExit())
            return false;
        derivative[j] = bandEnergy[j + 1] - bandEnergy[j];
        largest = std::max (largest, std::abs (derivative[j]));
    }

    // A flat curve keeps its zero slopes instead of being divided by zero.
    if (largest > 0.0f)
        for (size_t j = 0; j + 1 < count; ++j)
            derivative[j] /= largest;
    return true;
}

void OnsetExtractor::ProcessJob::selectPeaks (std::vector<int>& onsets)
{
    const auto count = (int) derivative.size();
    if (count < 4)
        return;

    const auto& d = derivative;
    const auto tolerance = (int) std::floor (candidateToleranceSeconds * sampleRate);
    std::vector<int> peaks;

    // Stops where the right neighbour is the last real difference; the final entry is a zero
    // filler. Equal neighbouring slopes do not make a peak.
    for (int i = 1; i <= count - 3; ++i)
    {
        const auto slope = d[(size_t) i];
        if (! (slope > peakSlope && slope > d[(size_t) i - 1] && slope > d[(size_t) i + 1]))
            continue;

        // Move the nominal position back to where the energy started to rise, when near.
        auto position = (i + 1) * hopSize + hopSize / 2 + frameCentre;
        // At 44.1 kHz the tolerance is 220 samples. Slope 10 has the nominal position 11 * 128 +
        // 64 + 256 = 1728; a candidate at 1664 is 64 samples earlier, so the hit moves there.
        // Erasing it keeps two peaks from sharing one candidate.
        const auto next = std::lower_bound (riseCandidates.begin(), riseCandidates.end(), position);
        if (next != riseCandidates.begin() && position - *std::prev (next) < tolerance)
        {
            const auto candidate = std::prev (next);
            position = *candidate;
            riseCandidates.erase (candidate);
        }
        // The centre offset can push a late peak past the end of the signal.
        peaks.push_back (std::min (position, length - 1));
    }

    if (peaks.size() < 2)
        return;

    // The loop cannot test index 0, as it has no left neighbour. This hit is added after the check
    // above and so does not help to reach two peaks.
    if (d[0] > peakSlope)
        peaks.insert (peaks.begin(), 0);

    const auto spacing = shortestSpacingSeconds * sampleRate;
    onsets.push_back (peaks.front());
    // Measured from the previous peak even if that one was dropped. With a spacing of 2205, peaks
    // at 0, 2000, 4000 and 8000 leave 0 and 8000.
    for (size_t j = 1; j < peaks.size(); ++j)
        if ((double) (peaks[j] - peaks[j - 1]) > spacing)
            onsets.push_back (peaks[j]);

    std::sort (onsets.begin(), onsets.end());
    if (onsets.size() < fewestOnsets)
        onsets.clear();
}

} // namespace korvel
