/*
 * Draws three layers for a pad's compressor and keeps them current. A change to one of the watched
 * values reaches valueChanged, which defers to handleAsyncUpdate; that raises visualisationDirty,
 * and paint starts a background job when it finds the flag up. Results come in through
 * setCompressedThumbnail and setAppliedGainPath, which ask for another repaint.
 */
#include "overview/OverviewCompressionViewer.h"
#include "overview/FadeImageCache.h"

#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "overview/CompressionVisualisationJob.h"
#include "overview/OSDLookAndFeel.h"

namespace korvel
{

OverviewCompressionViewer::OverviewCompressionViewer (AudioProcessor& p)
    : processor (p)
{
    FadeImageCache::attachTo (*this);
    setInterceptsMouseClicks (false, false);
    for (auto* value : {&shapeValue, &compressionValue, &startValue, &endValue, &reversedValue})
        value->addListener (this);
}

OverviewCompressionViewer::~OverviewCompressionViewer ()
{
    // A pending update is dropped first, then the jobs made for this viewer are removed before its
    // members go.
    cancelPendingUpdate ();
    removeJobs ();
}

void OverviewCompressionViewer::removeJobs ()
{
    CompressionVisualisationJob::Selector selector (this);
    // Does not ask a running job to stop, but waits up to 500 ms for it to finish.
    pool->removeAllJobs (false, 500, &selector);
}

void OverviewCompressionViewer::setSound (std::shared_ptr<SampledSound> newSound)
{
    sound = std::move (newSound);
    if (sound != nullptr && sound->getSlot () >= 0)
    {
        auto& parameters = processor.getParameterState ();
        auto node = sound->getTree ();
        // The listeners sit on the Value members, so pointing these at another sound's data needs
        // no new registration.
        shapeValue.referTo (parameters.getParameterAsValue (parameterId (sound->getSlot (), Keys::shape)));
        compressionValue.referTo (parameters.getParameterAsValue (parameterId (sound->getSlot (), Keys::compression)));
        startValue.referTo (node.getPropertyAsValue (Keys::sampleStart, nullptr));
        endValue.referTo (node.getPropertyAsValue (Keys::sampleEnd, nullptr));
        reversedValue.referTo (node.getPropertyAsValue (Keys::reversed, nullptr));
    }
    visualisationDirty = true;
    repaint ();
}

void OverviewCompressionViewer::setThumbnail (std::shared_ptr<AntiAliasedThumbnail> dry)
{
    dryThumbnail = std::move (dry);
    repaint ();
}

void OverviewCompressionViewer::setCompressedThumbnail (std::shared_ptr<AntiAliasedThumbnail> compressed)
{
    compressedThumbnail = std::move (compressed);
    repaint ();
}

void OverviewCompressionViewer::setAppliedGainPath (std::shared_ptr<juce::Path> gainPath)
{
    if (gainPath != nullptr)
    {
        const auto h = (float)getHeight ();
        auto pixels = std::make_shared<juce::Path> (*gainPath);
        // Maps y to h - h * y and leaves x alone: at a height of 100, gain 0.75 lands at y 25. A
        // copy is transformed, so the caller's path stays unchanged.
        pixels->applyTransform (juce::AffineTransform (1.0f, 0.0f, 0.0f, 0.0f, -h, h));
        gainPath = pixels;
    }
    appliedGainPath = std::move (gainPath);
    repaint ();
}

// Several changes in a row collapse into one asynchronous update.
void OverviewCompressionViewer::valueChanged (juce::Value&) { triggerAsyncUpdate (); }

void OverviewCompressionViewer::handleAsyncUpdate ()
{
    visualisationDirty = true;
    if (getAlpha () > 0.0f)
        repaint ();
}

void OverviewCompressionViewer::startVisualisation ()
{
    // Lowered before the early return, so a missing or unloaded sound does not make each paint try
    // again; setSound raises it once more.
    visualisationDirty = false;
    removeJobs ();
    if (sound == nullptr || !sound->isLoaded ())
        return;
    const float amount = sound->getCompression () != nullptr ? sound->getCompression ()->load () : 0.0f;
    // The pool owns the job and deletes it when it is done.
    pool->addJob (new CompressionVisualisationJob (*this, sound, getWidth (), amount), true);
}

void OverviewCompressionViewer::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds ().toFloat ();
    if (dryThumbnail != nullptr)
        dryThumbnail->draw (g, area, OverviewColours::light.withAlpha ((juce::uint8)0x33));

    if (appliedGainPath != nullptr)
    {
        // The fill needs a closed shape down to the bottom edge; the copy keeps those extra edges
        // out of the stroked curve.
        juce::Path below (*appliedGainPath);
        below.lineTo ((float)getWidth (), (float)getHeight ());
        below.lineTo (0.0f, (float)getHeight ());
        below.closeSubPath ();
        g.setColour (OverviewColours::accent.withAlpha ((juce::uint8)0x33));
        g.fillPath (below);
        g.setColour (OverviewColours::accent.withAlpha ((juce::uint8)0x66));
        g.strokePath (*appliedGainPath, juce::PathStrokeType (1.5f));
    }

    if (compressedThumbnail != nullptr)
        compressedThumbnail->draw (g, area, OverviewColours::lightenedAccent.withAlpha ((juce::uint8)230));

    if (visualisationDirty)
        startVisualisation ();
}

void OverviewCompressionViewer::alphaChanged () { FadeImageCache::repaintFaded (*this); }

} // namespace korvel
