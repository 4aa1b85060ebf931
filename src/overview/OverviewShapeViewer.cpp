/*
 * Draws a pad's amplitude envelope over its dry waveform and, once computed, the shaped waveform
 * on top. Changes to the shape, trims or reversal set a dirty flag through one coalesced async
 * update, and paint hands a job to the shared pool when it finds that flag set. The job's answer
 * arrives through setShapedThumbnail, which repaints without setting the flag, so a result doesn't
 * start another job.
 */
#include "overview/OverviewShapeViewer.h"
#include "overview/FadeImageCache.h"

#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "engine/ShapeEnvelope.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "overview/OSDLookAndFeel.h"
#include "overview/ShapeVisualisationJob.h"

namespace korvel
{

OverviewShapeViewer::OverviewShapeViewer (AudioProcessor& p)
    : processor (p)
{
    FadeImageCache::attachTo (*this);
    setInterceptsMouseClicks (false, false);
    for (auto* value : {&shapeValue, &startValue, &endValue, &reversedValue})
        value->addListener (this);
}

OverviewShapeViewer::~OverviewShapeViewer ()
{
    // Both steps come before the members go: an AsyncUpdater must not be destroyed with an update
    // pending, and the jobs were given a reference to this viewer.
    cancelPendingUpdate ();
    removeJobs ();
}

void OverviewShapeViewer::removeJobs ()
{
    ShapeVisualisationJob::Selector selector (this);
    // The pool is shared, so the selector narrows the removal to this viewer. A running job is not
    // interrupted but waited for, at most 500 ms.
    pool->removeAllJobs (false, 500, &selector);
}

void OverviewShapeViewer::setSound (std::shared_ptr<SampledSound> newSound)
{
    sound = std::move (newSound);
    if (sound != nullptr && sound->getSlot () >= 0)
    {
        auto node = sound->getTree ();
        // The shape is a parameter of the pad's slot, while trims and reversal live in the sound's
        // own tree. Listeners added in the constructor stay registered when referTo changes the
        // source.
        shapeValue.referTo (
            processor.getParameterState ().getParameterAsValue (parameterId (sound->getSlot (), Keys::shape)));
        startValue.referTo (node.getPropertyAsValue (Keys::sampleStart, nullptr));
        endValue.referTo (node.getPropertyAsValue (Keys::sampleEnd, nullptr));
        reversedValue.referTo (node.getPropertyAsValue (Keys::reversed, nullptr));
    }
    visualisationDirty = true;
    repaint ();
}

void OverviewShapeViewer::setThumbnail (std::shared_ptr<AntiAliasedThumbnail> dry)
{
    dryThumbnail = std::move (dry);
    repaint ();
}

void OverviewShapeViewer::setShapedThumbnail (std::shared_ptr<AntiAliasedThumbnail> shaped)
{
    shapedThumbnail = std::move (shaped);
    repaint ();
}

void OverviewShapeViewer::valueChanged (juce::Value&) { triggerAsyncUpdate (); }

void OverviewShapeViewer::handleAsyncUpdate ()
{
    visualisationDirty = true;
    // At zero alpha just the flag is kept; the next paint starts the job.
    if (getAlpha () > 0.0f)
        repaint ();
}

void OverviewShapeViewer::startVisualisation ()
{
    visualisationDirty = false;
    removeJobs ();
    if (sound == nullptr || !sound->isLoaded ())
        return;
    // Read before queueing, so the job works on a fixed shape however the parameter moves
    // meanwhile. The pool deletes the job afterwards.
    const auto shape = (float)(double)shapeValue.getValue ();
    pool->addJob (new ShapeVisualisationJob (*this, sound, getWidth (), shape), true);
}

std::vector<juce::Point<float>> OverviewShapeViewer::envelopeCurve (double shape, double duration, int width,
                                                                    int height)
{
    std::vector<juce::Point<float>> points;
    if (duration <= 0.0 || width <= 0)
        return points;

    const auto envelope = buildShapeEnvelope (shape, duration);
    const double last = std::min (duration, envelope[envelope.size () - 1].position);
    const int m = width + 1;
    std::vector<float> values ((size_t)m, 1.0f);
    // Point i is the envelope at i * L / width, so that pixel x stands for x * D / width
    // seconds, as in the waveform below it. The last point takes the gain just before L:
    // a voice's last frame lies before the region's end, where the envelope drops to its
    // final value.
    envelope.process (values.data (), width, 0.0, last);
    envelope.process (values.data () + width, 1, std::nextafter (last, 0.0), last);

    const auto h = (float)height;
    // With a duration of 2 s, L of 0.5 s and a width of 100, xScale is 0.25: point 100 lands on x
    // = 25, which is 0.5 s in the full-width waveform.
    const auto xScale = (float)(last / duration);
    for (int i = 0; i < m; ++i)
        points.emplace_back ((float)i * xScale, h - h * values[(size_t)i]);
    return points;
}

void OverviewShapeViewer::paint (juce::Graphics& g)
{
    // Returning here leaves visualisationDirty set, so a sound still loading gets its job at a
    // paint after it has loaded.
    if (sound == nullptr || !sound->isLoaded () || sound->effectiveRegion ().end <= sound->effectiveRegion ().start)
        return;

    const auto area = getLocalBounds ().toFloat ();
    if (dryThumbnail != nullptr)
        dryThumbnail->draw (g, area, OverviewColours::light.withAlpha ((juce::uint8)0x33));

    const auto curvePoints =
        envelopeCurve ((double)shapeValue.getValue (), sound->regionDuration (), getWidth (), getHeight ());
    if (!curvePoints.empty ())
    {
        juce::Path curve, fill;
        const auto h = (float)getHeight ();
        // The fill meets the baseline one point spacing past the last point.
        const auto xEnd =
            curvePoints.back ().x + (curvePoints.size () > 1 ? curvePoints[1].x - curvePoints[0].x : 0.0f);
        fill.startNewSubPath (0.0f, h);
        for (size_t i = 0; i < curvePoints.size (); ++i)
        {
            fill.lineTo (curvePoints[i]);
            if (i == 0)
                curve.startNewSubPath (curvePoints[i]);
            else
                curve.lineTo (curvePoints[i]);
        }
        fill.lineTo (xEnd, h);
        fill.closeSubPath ();
        g.setColour (OverviewColours::accent.withAlpha ((juce::uint8)0x33));
        g.fillPath (fill);
        g.setColour (OverviewColours::accent.withAlpha ((juce::uint8)0x66));
        g.strokePath (curve, juce::PathStrokeType (1.5f));
    }

    if (shapedThumbnail != nullptr)
        shapedThumbnail->draw (g, area, OverviewColours::lightenedAccent);

    if (visualisationDirty)
        startVisualisation ();
}

void OverviewShapeViewer::alphaChanged () { FadeImageCache::repaintFaded (*this); }

} // namespace korvel
