/*
 * Computes a sound's waveform as shaped by the envelope on a pool thread and posts the result to
 * the message thread. compute works through the region block by block and knows nothing of the
 * viewer; runJob gives it the job's own exit test and delivers what it returns. Selector finds the
 * jobs of one viewer in the pool.
 */
#include "overview/ShapeVisualisationJob.h"

#include "engine/SampledSound.h"
#include "engine/ShapeEnvelope.h"
#include "overview/OverviewShapeViewer.h"
#include "overview/VisualisationRegion.h"

#include <vector>

namespace korvel
{

ShapeVisualisationJob::ShapeVisualisationJob (OverviewShapeViewer& v, std::shared_ptr<SampledSound> s, int w,
                                              float value)
    : juce::ThreadPoolJob ("Shape Visualisation")
    , owner (&v)
    , viewer (&v)
    , sound (std::move (s))
    , width (w)
    , shape (value)
{
}

std::shared_ptr<AntiAliasedThumbnail> ShapeVisualisationJob::compute (const SampledSound& sound, int width, float shape,
                                                                      const std::function<bool ()>& shouldExit)
{
    const VisualisationRegion region (sound);
    const int n = region.getNumFrames ();
    const double rate = region.getSampleRate ();
    auto thumbnail = std::make_shared<AntiAliasedThumbnail> (width, n);
    // An empty region gives an unfilled thumbnail, not null, since null means cancelled. A rate of
    // zero must not reach the divisions below.
    if (n == 0 || rate <= 0.0)
        return thumbnail;

    // A block is one column's frames, or the whole region when that number is 0, which would keep
    // the loop from advancing.
    const int blockLength = thumbnail->getFramesPerColumn () > 0 ? thumbnail->getFramesPerColumn () : n;
    const auto envelope = buildShapeEnvelope (shape, n / rate);
    const float makeup = VisualisationRegion::relativeShapeMakeup (sound, shape);

    std::vector<float> block ((size_t)blockLength);
    for (int done = 0; done < n; done += blockLength)
    {
        if (shouldExit ())
            return nullptr;
        // The last block may be shorter: 1000 frames in blocks of 300 end with 100.
        const int count = std::min (blockLength, n - done);
        region.read (block.data (), done, count);
        // Times are seconds from the start of the region, and each block begins at the time where
        // the previous one ended, so the envelope runs on without a step.
        envelope.process (block.data (), count, done / rate, (done + count) / rate);
        if (const auto* fade = region.getEndFade ())
            fade->process (block.data (), count, done / rate, (done + count) / rate);
        juce::FloatVectorOperations::multiply (block.data (), makeup, count);
        thumbnail->addFrames (block.data (), count);
    }
    return thumbnail;
}

juce::ThreadPoolJob::JobStatus ShapeVisualisationJob::runJob ()
{
    auto result = compute (*sound, width, shape, [this] { return shouldExit (); });
    if (result == nullptr)
        return jobHasFinished;

    // The lambda copies the safe pointer and the result rather than this, because the job may be
    // deleted before the message thread runs it.
    juce::MessageManager::callAsync (
        [target = viewer, result]
        {
            if (auto* v = target.getComponent ())
                v->setShapedThumbnail (result);
        });
    return jobHasFinished;
}

bool ShapeVisualisationJob::Selector::isJobSuitable (juce::ThreadPoolJob* job)
{
    auto* shapeJob = dynamic_cast<ShapeVisualisationJob*> (job);
    // The raw owner pointer is only compared, never dereferenced, so the match does not depend on
    // the viewer still existing.
    return shapeJob != nullptr && shapeJob->owner == viewer;
}

} // namespace korvel
