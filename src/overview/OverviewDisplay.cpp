/*
 * Shows a pad's sample and, while a parameter's slider is hovered or its controller moves, fades a
 * viewer for that parameter in over it. setSound connects to the new sound and ends in refresh,
 * which gives the viewers their sounds and calls resized, where the thumbnails are rebuilt for the
 * current width. A load goes through the pad sample loader, and its result is shown once setSound
 * is called with a new sound. shownLayer picks the layer whose waveform is pictured, while the
 * parameter viewers are given the pad's own sound. Long samples are summarised on a pool and reach
 * the viewers on the message thread, where thumbnailGeneration weeds out overtaken jobs.
 */
#include "overview/OverviewDisplay.h"

#include "editor/AssignmentDispatcher.h"
#include "editor/Palette.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"

#include <cmath>

namespace korvel
{

namespace
{
juce::ComponentAnimator& animator () { return juce::Desktop::getInstance ().getAnimator (); }

// Animates the alpha alone: the component's present bounds are passed as the target, so it stays
// where it is.
void fade (juce::Component& component, float alpha, int milliseconds)
{
    animator ().animateComponent (&component, component.getBounds (), alpha, milliseconds, false, 1.0, 1.0);
}
} // namespace

/** Reports the mouse entering and leaving a slider, its text box included. */
class OverviewDisplay::SliderEnterExitListener : public juce::MouseListener, public Object
{
public:
    explicit SliderEnterExitListener (juce::Component& v)
        : viewer (&v)
    {
    }
    juce::String getClassName () const override { return "SliderEnterExitListener"; }

    Signal<juce::Component*> enteredSignal;
    Signal<> exitedSignal;
    // Turns null when the slider is deleted first, which the display's destructor checks before it
    // removes the listener.
    juce::Component::SafePointer<juce::Slider> slider;

    void mouseEnter (const juce::MouseEvent&) override { enteredSignal.emit (viewer); }
    void mouseExit (const juce::MouseEvent&) override { exitedSignal.emit (); }

private:
    // Not owned. Handed on as the signal's argument, so the viewer has to outlive this listener.
    juce::Component* viewer;
};

OverviewDisplay::OverviewDisplay (AudioProcessor& p, std::shared_ptr<SampledSound> sound, int padSlot,
                                  std::shared_ptr<AssignmentDispatcher> learn)
    : processor (p)
    , slot (padSlot)
    , learnDispatcher (std::move (learn))
    , layerStrip (p)
    , sampleViewer (p)
    , shapeViewer (p)
    , compressionViewer (p)
    , tuningViewer (p)
    , toneViewer (p)
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (sampleViewer);
    addChildComponent (layerStrip);
    layerStrip.layerSelected.connect (this, [this] (int layer) { showLayer (layer); });
    for (juce::Component* viewer : {(juce::Component*)&shapeViewer, (juce::Component*)&compressionViewer,
                                    (juce::Component*)&tuningViewer, (juce::Component*)&toneViewer})
    {
        // The viewers stay visible at alpha 0 and are shown and hidden by alpha alone, which lets
        // them fade. Being added after the sample viewer, they lie in front of it.
        viewer->setAlpha (0.0f);
        addAndMakeVisible (viewer);
    }
    addChildComponent (loadButton);
    busyIndicator.setProgress (-1.0); // endless
    addChildComponent (busyIndicator);
    addChildComponent (errorLabel);
    errorLabel.setJustificationType (juce::Justification::centred);
    durationLabel.setJustificationType (juce::Justification::bottomRight);
    durationLabel.setFont (juce::Font (10.0f));
    // The label lies over the sample viewer's corner, so clicks must pass through it.
    durationLabel.setInterceptsMouseClicks (false, false);
    durationLabel.setAlpha (0.0f);
    addAndMakeVisible (durationLabel);

    loadButton.clickedSignal.connect (this, [this] { loadRequested.emit (); });
    sampleViewer.pagingHovered.connect (this, [this] (bool hovered) { pagingHovered.emit (hovered); });
    sampleViewer.browseLoadRequested.connect (this,
                                              [this] (SampleSource source)
                                              {
                                                  // Stays set until the next setSound, which then
                                                  // connects an audition to the new sound's
                                                  // loadFinished and clears the flag.
                                                  loadedHere = true;
                                                  loadSample (source, false);
                                              });
    sampleViewer.chooseLoadRequested.connect (this,
                                              [this] (SampleSource source)
                                              {
                                                  loadedHere = true;
                                                  // Choosing passes true and starts the pad from a
                                                  // fresh node; browsing passes false and keeps the
                                                  // pad's settings.
                                                  loadSample (source, true);
                                              });
    sampleViewer.stopPreviewRequested.connect (this,
                                               [this] { processor.getVoiceDispatcher ().stopSound (currentSound); });
    sampleViewer.auditionRequested.connect (this, [this] { audition (); });
    sampleViewer.trimsChanged.connect (this, [this] { rebuildTrimmedThumbnail (); });
    sampleViewer.sliceSelected.connect (this, [this] { rebuildTrimmedThumbnail (); });
    reversedValue.addListener (this);

    if (learnDispatcher != nullptr)
        learnDispatcher->assignmentsChanged.connect (this, [this] { fadeOut (); });
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        processor.getEventMapper ().parameterControlled.connect (this, [this] (juce::AudioProcessorParameter* parameter)
                                                                 { parameterControlled (parameter); });

    // A dropped file resets the pad's parameters as a chosen one does, but leaves loadedHere
    // alone, so it asks for no audition.
    onFileDropped = [this] (const juce::File& file) { loadSample (SampleSource (file), true); };
    // Comes last because it runs refresh and resized, which use the children and connections set
    // up above.
    setSound (std::move (sound));
}

OverviewDisplay::~OverviewDisplay ()
{
    // The animator belongs to the desktop and outlives this display, so running fades are dropped
    // here, without jumping to their end.
    for (auto* c : getChildren ())
        animator ().cancelAnimation (c, false);
    for (auto& listener : sliderListeners)
        if (listener->slider != nullptr)
            listener->slider->removeMouseListener (listener.get ());
    // Sounds are shared and may live on after the display; their signals hold lambdas that capture
    // this, so they have to be disconnected.
    if (currentSound != nullptr)
    {
        currentSound->loadFinished.disconnect (this);
        currentSound->loadFailed.disconnect (this);
    }
    if (watchedSound != nullptr)
    {
        watchedSound->loadFinished.disconnect (this);
        watchedSound->loadFailed.disconnect (this);
    }
    // A component must let go of its look-and-feel before that object is destroyed.
    setLookAndFeel (nullptr);
}

// Sound and thumbnails --------------------------------------------------------------------

void OverviewDisplay::setSound (std::shared_ptr<SampledSound> sound)
{
    // The old sound may still be loading elsewhere; left connected, its signals would go on
    // refreshing this display.
    if (currentSound != nullptr)
    {
        currentSound->loadFinished.disconnect (this);
        currentSound->loadFailed.disconnect (this);
    }
    currentSound = std::move (sound);
    if (currentSound != nullptr)
    {
        currentSound->loadFinished.connect (this, [this] { refresh (); });
        currentSound->loadFailed.connect (this, [this] { refresh (); });
        if (loadedHere)
            currentSound->loadFinished.connect (this, [this] { audition (); });
        auto node = currentSound->getTree ();
        // Follows the node's reversed property, so a change made anywhere in the tree arrives in
        // valueChanged.
        reversedValue.referTo (node.getPropertyAsValue (Keys::reversed, nullptr));
    }
    else
    {
        // A fresh Value detaches the display from the previous pad's node.
        reversedValue.referTo (juce::Value ());
    }
    // The strip takes the sound first, because its band count limits shownLayer below. With
    // shownLayer 3 and two bands left, the limit is 1, so layer 1 is shown; with no bands it is 0.
    layerStrip.setSound (currentSound);
    // The same layer stays shown when the pad's sound is made again for an edit of its layers.
    shownLayer = juce::jlimit (0, juce::jmax (0, layerStrip.getNumBands() - 1), shownLayer);
    // shownLayer already holds this value, so if the strip emits layerSelected, showLayer returns
    // at once and refresh runs just once, below.
    layerStrip.selectLayer (shownLayer);
    refresh ();
    loadedHere = false;
}

// The sound whose waveform is pictured: the pad's own for layer 0 or an index beyond its layers,
// otherwise that layer's. Null when the pad is empty.
std::shared_ptr<SampledSound> OverviewDisplay::getShownSound() const
{
    if (currentSound == nullptr || shownLayer <= 0 || shownLayer >= currentSound->getNumLayers())
        return currentSound;
    return SampledSound::layerOf (currentSound, shownLayer);
}

void OverviewDisplay::showLayer (int layer)
{
    if (layer == shownLayer)
        return;
    shownLayer = layer;
    refresh();
}

// Keeps the display refreshed when a further layer finishes or fails loading. The sound is held in
// watchedSound so that it can be disconnected once another layer is shown.
void OverviewDisplay::watchShownSound()
{
    auto shown = getShownSound();
    if (shown == watchedSound)
        return;
    if (watchedSound != nullptr)
    {
        watchedSound->loadFinished.disconnect (this);
        watchedSound->loadFailed.disconnect (this);
    }
    // The pad's own sound is watched by setSound.
    watchedSound = shown != currentSound ? shown : nullptr;
    // A layer that has already loaded or failed needs no connection, as the refresh now running
    // shows its state.
    if (watchedSound != nullptr && !watchedSound->isLoaded() && !watchedSound->hasLoadError())
    {
        watchedSound->loadFinished.connect (this, [this] { refresh(); });
        watchedSound->loadFailed.connect (this, [this] { refresh(); });
    }
}

// Empty text for a null, failed or still loading sound, and for a sample rate of zero or less.
juce::String OverviewDisplay::durationText (const SampledSound* sound)
{
    if (sound == nullptr || sound->hasLoadError () || !sound->isLoaded () || sound->getSampleRate () <= 0.0)
        return {};
    return OverviewSampleViewer::positionText (sound->getLengthInSamples (), sound->getSampleRate (), 1);
}

// Brings every child in line with the current sound and shown layer. Visibility is set before
// resized runs, because the layout depends on whether the strip and the error label are visible.
void OverviewDisplay::refresh ()
{
    watchShownSound();
    const auto shown = getShownSound();
    durationLabel.setText (durationText (shown.get()), juce::dontSendNotification);
    layerStrip.setVisible (currentSound != nullptr && layerStrip.getNumBands() > 1);
    sampleViewer.setSound (shown);
    compressionViewer.setSound (currentSound);
    tuningViewer.setSound (currentSound);
    toneViewer.setSound (currentSound);
    shapeViewer.setSound (currentSound);
    errorLabel.setVisible (shown != nullptr && shown->hasLoadError());
    loadButton.setVisible (currentSound == nullptr);
    // Makes the cached width invalid, so rebuildThumbnails makes new summaries even though the
    // size is unchanged.
    thumbnailWidth = -1;
    // Called directly, since JUCE calls it by itself only when the size changes.
    resized ();
    repaint ();
}

// Ends in one of four ways: no usable sound clears the thumbnails, an unready one starts the busy
// delay, an unchanged width keeps what is there, and otherwise both thumbnails are made anew.
void OverviewDisplay::rebuildThumbnails ()
{
    busyTimer.stop ();
    const auto shown = getShownSound();
    if (shown == nullptr || shown->hasLoadError())
    {
        busyIndicator.setVisible (false);
        fullThumbnail = trimmedThumbnail = nullptr;
        thumbnailWidth = -1;
        handThumbnails ();
        return;
    }
    if (!shown->isLoaded() || getWidth() <= 0)
    {
        // The old waveform stays up during the delay, so a quick load never flashes the busy
        // indicator. Each call while loading starts the delay again.
        busyTimer.start (busyDelayMs);
        return;
    }
    busyIndicator.setVisible (false);
    // Summaries are made once per width and sound; a new size of the same width keeps them.
    if (thumbnailWidth == getWidth () && fullThumbnail != nullptr)
        return;
    thumbnailWidth = getWidth ();
    fullThumbnail = std::make_shared<SampledSoundThumbnail> (shown, getWidth(), false);
    // The pad's reverse flag applies to all its layers.
    fullThumbnail->setReversed (currentSound->isReversed ());
    rebuildTrimmedThumbnail ();
}

// Also runs alone when the trims or the selected slice change, in which case the full thumbnail is
// reused.
void OverviewDisplay::rebuildTrimmedThumbnail ()
{
    const auto shown = getShownSound();
    if (fullThumbnail == nullptr || shown == nullptr)
        return;
    const auto region = shown->effectiveRegion();
    // With nothing trimmed both pointers share one thumbnail: a region of 0 to 48000 in a
    // 48000-frame sample is not shorter than the sample, while 1000 to 48000 is 47000 frames long
    // and gets its own.
    trimmedThumbnail = region.end - region.start < shown->getLengthInSamples()
                           ? std::make_shared<SampledSoundThumbnail> (shown, thumbnailWidth, true)
                           : fullThumbnail;

    // Marks this request as the newest. If requests 5 and 6 are both on the pool, the job of 5
    // later finds 6 here and hands over nothing.
    const int generation = ++thumbnailGeneration;
    if (shown->getLengthInSamples() <= framesSummarisedInPlace)
    {
        fullThumbnail->summariseNow ();
        trimmedThumbnail->summariseNow ();
        handThumbnails ();
        return;
    }
    // Long samples are summarised on the pool; the viewers get them when done.
    const juce::Component::SafePointer<OverviewDisplay> self (this);
    // The job holds its own references to the thumbnails, so they survive if the display replaces
    // them or is deleted meanwhile.
    pool->addJob (
        [self, generation, full = fullThumbnail, trimmed = trimmedThumbnail]
        {
            full->summariseNow ();
            trimmed->summariseNow ();
            // Components may be touched only on the message thread, so the check of self and the
            // hand-over wait until they run there.
            juce::MessageManager::callAsync (
                [self, generation]
                {
                    if (self != nullptr && self->thumbnailGeneration == generation)
                        self->handThumbnails ();
                });
        });
}

// Passes on whatever the members hold now, null included, which clears the viewers' waveforms.
void OverviewDisplay::handThumbnails ()
{
    sampleViewer.setThumbnail (fullThumbnail);
    shapeViewer.setThumbnail (trimmedThumbnail);
    compressionViewer.setThumbnail (trimmedThumbnail);
}

void OverviewDisplay::busyTimerFired ()
{
    busyIndicator.setVisible (true);
    busyTimer.stop ();
    // Forgetting the thumbnail and its width ensures that the next rebuild with a loaded sound
    // makes new ones instead of returning early.
    fullThumbnail = nullptr;
    thumbnailWidth = -1;
    sampleViewer.setThumbnail (nullptr);
}

void OverviewDisplay::valueChanged (juce::Value&)
{
    // The width is unchanged when the pad is reversed, so the cached one has to be dropped or the
    // old thumbnail would stay.
    thumbnailWidth = -1;
    rebuildThumbnails ();
}

void OverviewDisplay::audition ()
{
    // An empty pad, or a sound with a negative slot, triggers nothing.
    if (currentSound != nullptr && currentSound->getSlot () >= 0)
        processor.getVoiceDispatcher ().trigger (currentSound->getSlot ());
}

// Loading ---------------------------------------------------------------------------------

void OverviewDisplay::loadSample (const SampleSource& source, bool resetParameters)
{
    // Browsing or choosing while a further layer is shown changes that layer's sample.
    if (shownLayer > 0 && currentSound != nullptr && shownLayer < currentSound->getNumLayers())
    {
        // A file is named without its extension, so "Kick.wav" gives "Kick"; other sources supply
        // their own name.
        const auto name = source.isFile() ? source.getFile().getFileNameWithoutExtension() : source.getName();
        processor.getPadSampleLoader().loadLayerSample (slot, shownLayer, source.toURL().toString (false), name);
        return;
    }

    durationLabel.setText ({}, juce::dontSendNotification);
    // A fade still running would pull the label's alpha down again after the next line sets it.
    animator ().cancelAnimation (&durationLabel, false);
    durationLabel.setAlpha (1.0f);
    durationTimer.start (durationShownMs);

    auto sounds = processor.getStateTree ().getChildWithName (Keys::sounds);
    const auto location = source.toURL ().toString (false);
    const auto name = source.isFile () ? source.getFile ().getFileNameWithoutExtension () : source.getName ();
    // The pad's node as the tree holds it now: the display may still hold a sound whose node
    // was replaced a moment ago.
    auto current = sounds.getChildWithProperty (Keys::slot, slot);
    // Comes to -1 when the pad has no node yet. The loader is given this index only if the pad
    // keeps its settings, and -1 otherwise.
    const int index = sounds.indexOf (current);

    juce::ValueTree node;
    if (!current.isValid () || resetParameters)
    {
        // A new node carries nothing but the slot here, so none of the pad's earlier settings
        // remain.
        node = juce::ValueTree (Keys::sound);
        node.setProperty (Keys::slot, slot, nullptr);
    }
    else
    {
        // Browsing keeps the pad's settings; what belonged to the old sample goes. The
        // changes are made on a copy: the old sound still watches its node and would
        // write back the trims of the old sample as they are removed.
        node = current.createCopy ();
        for (const auto& key : {Keys::alternate, Keys::origin, Keys::md5, Keys::sliced, Keys::reversed,
                                Keys::sampleStart, Keys::sampleEnd})
            node.removeProperty (key, nullptr);
    }
    node.setProperty (Keys::location, location, nullptr);
    node.setProperty (Keys::newSample, true, nullptr);
    node.setProperty (Keys::name, name, nullptr);

    // The pad changes once the new sample has loaded; one that fails leaves it as it is.
    processor.getPadSampleLoader().load (node, juce::translate ("Load Sample"), resetParameters,
                                         current.isValid() && !resetParameters ? index : -1);
}

void OverviewDisplay::fadeDurationLabel ()
{
    durationTimer.stop ();
    fade (durationLabel, 0.0f, 250);
}

// Viewers ---------------------------------------------------------------------------------

void OverviewDisplay::attachParameterSlider (juce::Slider& slider, juce::AudioProcessorParameter* parameter,
                                             juce::Component& viewer)
{
    auto listener = std::make_unique<SliderEnterExitListener> (viewer);
    listener->slider = &slider;
    listener->enteredSignal.connect (this, [this] (juce::Component* v) { hoverEntered (v); });
    listener->exitedSignal.connect (this, [this] { hideNow (); });
    // The true flag passes on events from the slider's children too, which is how its text box is
    // covered.
    slider.addMouseListener (listener.get (), true);
    sliderListeners.push_back (std::move (listener));
    // Lets parameterControlled find the viewer. Several parameters may share one viewer; attaching
    // a parameter again replaces its entry.
    viewerMap[parameter] = &viewer;
}

// Remembers the viewer and starts the hover delay. Leaving the slider calls hideNow, which stops
// that timer, so brushing past a slider shows nothing. Hovering is ignored while an assignment is
// being learnt or the sound has not loaded.
void OverviewDisplay::hoverEntered (juce::Component* viewer)
{
    if (learnDispatcher != nullptr && learnDispatcher->isLearning ())
        return;
    if (currentSound == nullptr || currentSound->isLoaded ())
    {
        pendingViewer = viewer;
        hoverTimer.start (hoverDelayMs);
    }
}

void OverviewDisplay::showPending ()
{
    // Clears away the viewer shown before, since show keeps track of one viewer only.
    hideNow ();
    show (pendingViewer);
    pendingViewer = nullptr;
}

void OverviewDisplay::show (juce::Component* viewer)
{
    currentViewer = viewer;
    if (viewer == nullptr)
        return;
    fade (*viewer, 1.0f, 100);
    if (viewer == &shapeViewer)
        fade (durationLabel, 1.0f, 100);
    // Behind the tuning and tone viewers the waveform stays faintly visible at 0.05; behind the
    // others it fades out fully.
    const bool spectral = viewer == &tuningViewer || viewer == &toneViewer;
    fade (sampleViewer, spectral ? 0.05f : 0.0f, 250);
}

// Returns to the plain waveform at once, where fadeOut takes 250 ms.
void OverviewDisplay::hideNow ()
{
    hoverTimer.stop ();
    holdTimer.stop ();
    // Running fades are stopped first, as they would overwrite the alphas set below. They jump to
    // their end because fadeOut has already forgotten its viewer: one caught halfway has to land
    // on 0 here, with currentViewer no longer pointing to it.
    for (juce::Component* c :
         {(juce::Component*)&sampleViewer, (juce::Component*)&durationLabel, (juce::Component*)&shapeViewer,
          (juce::Component*)&compressionViewer, (juce::Component*)&tuningViewer, (juce::Component*)&toneViewer})
        animator ().cancelAnimation (c, true);
    if (currentViewer != nullptr)
        currentViewer->setAlpha (0.0f);
    sampleViewer.setAlpha (1.0f);
    durationLabel.setAlpha (0.0f);
    currentViewer = nullptr;
}

void OverviewDisplay::fadeOut ()
{
    hoverTimer.stop ();
    holdTimer.stop ();
    if (currentViewer != nullptr)
    {
        fade (*currentViewer, 0.0f, 250);
        if (currentViewer == &shapeViewer)
            fade (durationLabel, 0.0f, 250);
    }
    fade (sampleViewer, 1.0f, 250);
    // Forgotten, so that the next controller move shows it again.
    currentViewer = nullptr;
}

// Shows the viewer of a parameter moved by a controller. Moves that come too soon after the last
// one handled are dropped, and a parameter without a viewer does not count as handled.
void OverviewDisplay::parameterControlled (juce::AudioProcessorParameter* parameter)
{
    const auto now = juce::Time::currentTimeMillis ();
    if (now - lastMidiShow < midiShowIntervalMs)
        return;
    const auto found = viewerMap.find (parameter);
    if (found == viewerMap.end ())
        return;
    // Further moves of the same parameter leave the picture alone and just extend its hold time,
    // so it doesn't flicker.
    if (found->second != currentViewer)
    {
        hideNow ();
        show (found->second);
    }
    holdTimer.start (holdMs);
    lastMidiShow = now;
}

// Layout, painting, drops -----------------------------------------------------------------

void OverviewDisplay::resized ()
{
    // Runs on every layout, but a change of height alone returns early there and keeps the
    // summaries.
    rebuildThumbnails ();
    auto bounds = getLocalBounds();
    // The strip takes 18 pixels off the top and is drawn 15 high, 4 in from either side. In a
    // display of 300 by 118 it lies at (4, 3) with 292 by 15, and the sample viewer gets the 100
    // rows from y = 18.
    if (layerStrip.isVisible())
        layerStrip.setBounds (bounds.removeFromTop (LayerStrip::stripHeight).reduced (4, 0).withTrimmedTop (3));
    sampleViewer.setBounds (bounds);
    const auto viewers = sampleViewer.getBounds ().reduced (4);
    for (juce::Component* viewer : {(juce::Component*)&shapeViewer, (juce::Component*)&compressionViewer,
                                    (juce::Component*)&tuningViewer, (juce::Component*)&toneViewer})
        viewer->setBounds (viewers);

    const int w = getWidth (), h = getHeight ();
    loadButton.setBounds (bounds.withSizeKeepingCentre (200, 30));
    if (errorLabel.isVisible ())
    {
        // The 50 is the label's 18, a gap of 2 and the button's 30, centred as one block: at a
        // height of 150 the label starts at 50 and the button at 70.
        errorLabel.setBounds ((w - 200) / 2, (h - 50) / 2, 200, 18);
        loadButton.setTopLeftPosition (loadButton.getX (), errorLabel.getY () + 20);
    }
    busyIndicator.setBounds (bounds.withSizeKeepingCentre (200, 20));
    // Above the paging buttons, which the sample viewer shows at its bottom right.
    const int labelWidth = std::min (150, viewers.getWidth () - 10), labelHeight = std::min (10, viewers.getHeight ());
    // In a very low display this may turn negative; the maximum with 0 below then keeps the label
    // at the top edge.
    const int bottom = viewers.getBottom () - OverviewSampleViewer::pagingButtonsHeight - 5;
    durationLabel.setBounds (viewers.getRight () - 5 - labelWidth, std::max (0, bottom - labelHeight), labelWidth,
                             labelHeight);
}

void OverviewDisplay::paint (juce::Graphics& g)
{
    const auto c = findColour (darkFillColourId);
    const auto area = getLocalBounds ().toFloat ();
    if (!dropHighlight)
    {
        g.setColour (c);
        g.fillRoundedRectangle (area, 4.0f);
        return;
    }
    // While files hover, the whole area is filled in a colour 80% of the way to the accent, and
    // the normal fill then covers all but a 5-pixel frame.
    g.setColour (c.interpolatedWith (Palette::accentColour, 0.8f));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (c);
    g.fillRect (area.reduced (5.0f)
                    .withWidth (std::max (0.0f, area.getWidth () - 10.0f))
                    .withHeight (std::max (0.0f, area.getHeight () - 10.0f)));
}

// Looks at the first item alone. A plain file is returned without a check of its extension; a
// folder is searched with its subfolders for the first file matching the wildcard. An empty File
// means nothing was found.
juce::File OverviewDisplay::firstLoadableFile (const juce::StringArray& files, const juce::String& wildcard)
{
    if (files.isEmpty ())
        return {};
    const juce::File item (files[0]);
    if (!item.isDirectory ())
        return item;
    for (const auto& entry : juce::RangedDirectoryIterator (item, true, wildcard, juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
        return entry.getFile ();
    return {};
}

bool OverviewDisplay::isInterestedInFileDrag (const juce::StringArray& files)
{
    auto& formats = processor.getFormatManager ();
    const auto wildcard = formats.getWildcardForAllFormats ();
    for (const auto& path : files)
    {
        const juce::File item (path);
        if (item.isDirectory ())
        {
            for (const auto& entry : juce::RangedDirectoryIterator (item, true, wildcard, juce::File::findFiles,
                                                                    juce::File::FollowSymlinks::noCycles))
            {
                juce::ignoreUnused (entry);
                // One match is enough, so the walk through the folder ends here; a folder without
                // a match is walked to its end.
                return true;
            }
            continue;
        }
        const int dot = path.lastIndexOfChar ('.');
        // A dot before the last backslash belongs to a folder: in "C:\kit.v2\kick" the dot is at 6
        // and the backslash at 9, so the file has no extension. The text passed on keeps its dot,
        // as in ".wav".
        if (dot > path.lastIndexOfChar ('\\') && formats.findFormatForFileExtension (path.substring (dot)) != nullptr)
            return true;
    }
    return false;
}

void OverviewDisplay::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHighlight = true;
    repaint ();
}

void OverviewDisplay::fileDragExit (const juce::StringArray&)
{
    dropHighlight = false;
    repaint ();
}

void OverviewDisplay::filesDropped (const juce::StringArray& files, int, int)
{
    // The drop ends the drag as well, so the highlight goes here just as in fileDragExit.
    dropHighlight = false;
    repaint ();
    const auto file = firstLoadableFile (files, processor.getFormatManager ().getWildcardForAllFormats ());
    // Nothing happens when no file was found or the callback has been emptied.
    if (file != juce::File () && onFileDropped)
        onFileDropped (file);
}

} // namespace korvel
