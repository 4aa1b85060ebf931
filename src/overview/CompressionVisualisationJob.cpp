/*
 * Renders a region block by block through envelope, end fade, compressor and makeup gain,
 * collecting a thumbnail of the output and a path of the gains. compute() does the work without
 * touching the viewer; runJob() calls it on a pool thread and posts the two pictures to the
 * message thread. A null thumbnail is the sign of a cancelled run.
 */
#include "overview/CompressionVisualisationJob.h"

#include "engine/Compressor.h"
#include "engine/SampledSound.h"
#include "engine/ShapeEnvelope.h"
#include "overview/OverviewCompressionViewer.h"
#include "overview/VisualisationRegion.h"

#include <cmath>
#include <vector>

namespace korvel
{

CompressionVisualisationJob::CompressionVisualisationJob (OverviewCompressionViewer& v, std::shared_ptr<SampledSound> s,
                                                          int w, float value)
    : juce::ThreadPoolJob ("Compression Visualisation")
    , owner (&v)
    , viewer (&v)
    , sound (std::move (s))
    , width (w)
    , amount (value)
{
}

CompressionVisualisationJob::Result CompressionVisualisationJob::compute (const SampledSound& sound, int width,
                                                                          float shape, float amount,
                                                                          const std::function<bool ()>& shouldExit)
{
    const VisualisationRegion region (sound);
    const int n = region.getNumFrames ();
    const double rate = region.getSampleRate ();

    Result result;
    result.thumbnail = std::make_shared<AntiAliasedThumbnail> (width, n);
    result.gainPath = std::make_shared<juce::Path> ();
    // An empty region still returns a thumbnail and a path, so runJob() hands them over and they
    // replace the earlier picture.
    if (n == 0 || rate <= 0.0)
        return result;

    // Rounds down, whereas the thumbnail rounds to nearest: 1100 frames at width 300 give blocks
    // of 3 but columns of 4. The two need not agree, as addFrames() accepts any block size. With
    // fewer frames than pixels, the whole region is one block.
    const int blockLength = n < width ? n : n / std::max (1, width);
    result.blockLength = blockLength;

    const auto envelope = buildShapeEnvelope (shape, sound.regionDuration ());
    const auto settings = sound.compressorSettingsFor (amount);
    // NaN stands for no makeup gain and must not reach the multiplication, where it would spoil
    // every frame.
    const float makeup = std::isnan (settings.makeupGain) ? 1.0f : settings.makeupGain;
    const float shapeMakeup = VisualisationRegion::relativeShapeMakeup (sound, shape);

    // The detector's own makeup is set to 1 because the real one is applied after the gain has
    // been read.
    auto detector = settings;
    detector.kneeDb = 6.0f;
    detector.makeupGain = 1.0f;
    Compressor compressor;
    compressor.setSampleRate (rate);
    compressor.setSettings (detector);
    compressor.reset ();

    std::vector<float> block ((size_t)blockLength);
    // One compressor instance runs through the blocks in order, so they must not be skipped or
    // reordered.
    for (int done = 0, k = 0; done < n; done += blockLength, ++k)
    {
        if (shouldExit ())
            return {};
        // The last block may be shorter than the others.
        const int count = std::min (blockLength, n - done);
        region.read (block.data (), done, count);

        // The voice shapes before it compresses, so the compressor hears the shaped region.
        envelope.process (block.data (), count, done / rate, (done + count) / rate);
        // Times are seconds from the start of the region: frame 441 at 44100 Hz is 0.01.
        if (const auto* fade = region.getEndFade ())
            fade->process (block.data (), count, done / rate, (done + count) / rate);
        juce::FloatVectorOperations::multiply (block.data (), shapeMakeup, count);

        // An amount of 0 bypasses both compressor and makeup, leaving a flat gain line at 1.
        float gain = 1.0f;
        if (amount != 0.0f)
        {
            float* channels[] = {block.data ()};
            compressor.process (channels, 1, count);
            gain = compressor.getMaxGain ();
        }
        result.gainPath->lineTo ((float)k, gain);

        if (amount != 0.0f)
            juce::FloatVectorOperations::multiply (block.data (), makeup, count);
        result.thumbnail->addFrames (block.data (), count);
    }
    return result;
}

juce::ThreadPoolJob::JobStatus CompressionVisualisationJob::runJob ()
{
    // Read once, so the whole picture uses one shape value even if it changes during the run; a
    // sound without one uses 0.5.
    const float shape = sound->getShape () != nullptr ? sound->getShape ()->load () : 0.5f;
    auto result = compute (*sound, width, shape, amount, [this] { return shouldExit (); });
    if (result.thumbnail == nullptr)
        return jobHasFinished;

    juce::MessageManager::callAsync (
        [target = viewer, thumbnail = result.thumbnail]
        {
            // The viewer may have been deleted between posting and running, so it is looked up
            // here.
            if (auto* v = target.getComponent ())
                v->setCompressedThumbnail (thumbnail);
        });
    juce::MessageManager::callAsync (
        [target = viewer, path = result.gainPath]
        {
            if (auto* v = target.getComponent ())
                v->setAppliedGainPath (path);
        });
    return jobHasFinished;
}

bool CompressionVisualisationJob::Selector::isJobSuitable (juce::ThreadPoolJob* job)
{
    auto* compressionJob = dynamic_cast<CompressionVisualisationJob*> (job);
    // Compares addresses only; `owner` is never dereferenced, so it can still be matched once the
    // safe pointer has become null.
    return compressionJob != nullptr && compressionJob->owner == viewer;
}

} // namespace korvel
