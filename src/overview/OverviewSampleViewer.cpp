/*
 * Draws a sample's waveform and lets the user set its trims, pick detected slices and page through
 * sample files. setSound ties the viewer to a sound, its value tree and its slice hints; the two
 * handles follow the stored trims, except during a drag, when they hold the new ones until
 * release. Trim edits go through writeTrims into the tree within an EditHistory step, and the
 * sound's analyses run afterwards. updateBrowsing collects the neighbouring files and starts
 * background searches past the folder's ends; paging then asks for a load by signal. Direction 0
 * means previous and 1 means next throughout.
 */
#include "overview/OverviewSampleViewer.h"
#include "overview/FadeImageCache.h"

#include "analysis/SliceToPads.h"
#include "analysis/TrimHandleSnapping.h"
#include "analysis/ZeroCrossingFinder.h"
#include "editor/AudioProcessorEditor.h"
#include "editor/DirectoryBrowser.h"
#include "editor/IconLoader.h"
#include "editor/Palette.h"
#include "editor/PopupMenu.h"
#include "engine/ApplicationCommands.h"
#include "engine/AudioProcessor.h"
#include "engine/SampledSound.h"
#include "kit/EditHistory.h"
#include "kit/Keys.h"
#include "overview/DirectoryTraversingSampleSearchJob.h"
#include "overview/OSDLookAndFeel.h"

#include <cmath>

namespace korvel
{

namespace
{
// Gives 0 without a sound, so the coordinate code can treat a missing sound and an empty one
// alike.
int loadedLength (const std::shared_ptr<SampledSound>& sound)
{
    return sound != nullptr ? sound->getLengthInSamples () : 0;
}

/** The waveform outside the trimmed range: the accent without saturation, darkened. */
const juce::Colour outsideGrey{0xffb6b6b6};
// Pixels the mouse may travel from the last press before mouseMove forgets that point.
constexpr int sliceHoverReach = 10;
} // namespace

/** Reports the mouse over the paging buttons: the display moves its knobs aside meanwhile. */
class OverviewSampleViewer::PagingEnterExitListener : public juce::MouseListener
{
public:
    explicit PagingEnterExitListener (OverviewSampleViewer& v)
        : viewer (v)
    {
    }
    void mouseEnter (const juce::MouseEvent&) override { hovered (true); }
    void mouseExit (const juce::MouseEvent&) override { hovered (false); }

private:
    // The overlay lights up here, while the display learns of the hover through the signal.
    void hovered (bool over)
    {
        viewer.buttonOverlay.setHighlighted (over);
        viewer.pagingHovered.emit (over);
    }
    OverviewSampleViewer& viewer;
};

/** A paging button: the arrow icon, or three pulsing dots while its search still runs. */
class OverviewSampleViewer::PagingButton : public juce::Button, private juce::Timer
{
public:
    PagingButton (const juce::String& iconName)
        : juce::Button (iconName)
        , icon (IconLoader::Handle ()->getDrawable (iconName))
    {
    }

    // Restarts the dots from their first phase at each call, even when the button was already
    // waiting. The timer runs at about 12 repaints a second and only while waiting, so an idle
    // button costs nothing.
    void setWaiting (bool shouldWait)
    {
        waiting = shouldWait;
        waitStart = juce::Time::getMillisecondCounter ();
        if (waiting)
            startTimer (83);
        else
            stopTimer ();
        repaint ();
    }
    bool isWaiting () const noexcept { return waiting; }

    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        const auto area = getLocalBounds ().toFloat ().reduced (2.0f);
        if (waiting)
        {
            g.setColour (OverviewColours::accent.withAlpha ((juce::uint8)0xcc));
            // Both counters are unsigned 32-bit, so the difference stays right when the
            // millisecond counter wraps around.
            const auto t = (juce::Time::getMillisecondCounter () - waitStart) / 1000.0;
            for (int i = 0; i < 3; ++i)
            {
                // The radius swings between 0.5 and 2.5 pixels and repeats every two seconds. The
                // dots are a third of a quarter turn apart: at t = 0 the sines are 0, 0.5 and
                // 0.87, giving radii of 0.5, 1.5 and about 2.2.
                const auto r = (float)(std::abs (std::sin (t * juce::MathConstants<double>::halfPi +
                                                           i / 3.0 * juce::MathConstants<double>::halfPi)) *
                                           2.0 +
                                       0.5);
                // Centres the dots at one, three and five sixths of the width.
                const auto x = area.getX () + area.getWidth () / 6.0f + (float)i * area.getWidth () / 3.0f;
                g.fillEllipse (x - r, area.getCentreY () - r, 2 * r, 2 * r);
            }
            return;
        }
        if (icon != nullptr)
            icon->drawWithin (g, area, juce::RectanglePlacement::centred,
                              !isEnabled ()  ? 0.3f
                              : over || down ? 1.0f
                                             : 0.8f);
    }

private:
    void timerCallback () override { repaint (); }

    std::unique_ptr<juce::Drawable> icon;
    bool waiting = false;
    juce::uint32 waitStart = 0;
};

OverviewSampleViewer::OverviewSampleViewer (AudioProcessor& p)
    : processor (p)
{
    // Pairs with alphaChanged at the end, which leaves repainting during a fade to the same cache.
    FadeImageCache::attachTo (*this);
    for (auto* handle : {&startHandle, &endHandle})
    {
        // Added hidden: placeHandles decides when the handles show.
        addChildComponent (*handle);
        // A handle receives the mouse in its own coordinates, so the position is converted before
        // it is compared with both handles.
        handle->moved.connect (this, [this] (const juce::MouseEvent& e)
                               { raiseNearerHandle (e.getEventRelativeTo (this).x); });
        handle->pressed.connect (this, [this, handle] (const juce::MouseEvent& e) { handlePressed (*handle, e); });
        handle->dragged.connect (this, [this, handle] (const juce::MouseEvent& e) { handleDragged (*handle, e); });
        handle->released.connect (this, [this, handle] (const juce::MouseEvent&) { handleReleased (*handle); });
    }
    // Registered once for the viewer's life. setSound points these values at another tree with
    // referTo, which keeps the listeners.
    startValue.addListener (this);
    endValue.addListener (this);

    leftButton = std::make_unique<PagingButton> ("Left.svg");
    rightButton = std::make_unique<PagingButton> ("Right.svg");
    leftButton->onClick = [this] { browsePrevious (); };
    rightButton->onClick = [this] { browseNext (); };
    pagingListener = std::make_unique<PagingEnterExitListener> (*this);
    for (auto* button : {leftButton.get (), rightButton.get ()})
    {
        button->addMouseListener (pagingListener.get (), false);
        buttonOverlay.addAndMakeVisible (*button);
    }
    sampleLabel.pressed.connect (this, [this] { showSampleBrowser (); });
    directoryLabel.pressed.connect (this, [this] { showSampleBrowser (); });
    browseOverlay.addAndMakeVisible (sampleLabel);
    browseOverlay.addAndMakeVisible (directoryLabel);
    browseOverlay.setRoundedCorners (DisplayOverlay::topLeft | DisplayOverlay::topRight);
    addChildComponent (browseOverlay);
    addChildComponent (buttonOverlay);

    // The commands take the same path as a click on the buttons, so they too wait for a search
    // that is still running.
    addCommand (ApplicationCommands::previousSample).invoked.connect (this, [this] { browsePrevious (); });
    addCommand (ApplicationCommands::nextSample).invoked.connect (this, [this] { browseNext (); });

    if (auto* settings = processor.getSettings ())
        settings->addChangeListener (this);
}

OverviewSampleViewer::~OverviewSampleViewer ()
{
    if (auto* settings = processor.getSettings ())
        settings->removeChangeListener (this);
    stopSearches ();
    // The buttons hold a plain pointer to the listener, so it is taken off them before either goes
    // away.
    for (auto* button : {leftButton.get (), rightButton.get ()})
        button->removeMouseListener (pagingListener.get ());
}

// Whether paging past the last file wraps to the first one of the same folder. True when there are
// no settings or the key is absent; otherwise paging may go on into another folder.
bool OverviewSampleViewer::pagingCyclesDir () const
{
    auto* settings = const_cast<AudioProcessor&> (processor).getSettings ();
    return settings == nullptr || settings->getBoolValue ("PagingCyclesDir", true);
}

juce::ValueTree OverviewSampleViewer::viewState () const
{
    // Gives an invalid tree while the state has no such child, and creates nothing; the snapping
    // item of the context menu adds the child when first used.
    return processor.getStateTree ().getChildWithName (Keys::viewState);
}

// Moves the viewer to another sound, or to none with null. The old sound and hints are
// disconnected before the pointers are replaced, as they may live on elsewhere and would keep
// calling this viewer. Setting the same sound again returns early, without refreshing the
// neighbours in the folder.
void OverviewSampleViewer::setSound (std::shared_ptr<SampledSound> newSound)
{
    if (newSound == sound)
        return;
    if (sound != nullptr)
    {
        sound->previewStarted.disconnect (this);
        sound->previewEnded.disconnect (this);
    }
    if (hints != nullptr)
        hints->hintsChanged.disconnect (this);

    sound = std::move (newSound);
    hints = nullptr;
    playheadTimer.stop ();
    // These indexes count the old sound's slices and would mark the wrong parts of the new one; -1
    // stands for no slice.
    playedSlice = hoverSlice = pressedSlice = -1;

    if (sound != nullptr)
    {
        // The hints are attached to the sound, so showing it again finds them there instead of
        // making a second set.
        hints = sound->getSliceHints ();
        if (hints == nullptr)
        {
            hints = std::make_shared<SliceHints> (*pool, sound);
            sound->attachSliceHints (hints);
        }
        // Connected before the extraction starts, so its result cannot arrive unnoticed.
        hints->hintsChanged.connect (this, [this] { repaint (); });
        hints->extract (true);

        auto node = sound->getTree ();
        startValue.referTo (node.getPropertyAsValue (Keys::sampleStart, nullptr));
        endValue.referTo (node.getPropertyAsValue (Keys::sampleEnd, nullptr));
        sound->previewStarted.connect (this, [this] { playheadTimer.start (40); });
        sound->previewEnded.connect (this,
                                     [this]
                                     {
                                         playheadTimer.stop ();
                                         playedSlice = -1;
                                         repaint ();
                                     });
    }
    else
    {
        // Referring to a fresh value lets go of the old sound's tree, whose later changes then no
        // longer reach valueChanged.
        startValue.referTo (juce::Value ());
        endValue.referTo (juce::Value ());
    }
    placeHandles ();
    updateBrowsing ();
    repaint ();
}

void OverviewSampleViewer::setThumbnail (std::shared_ptr<AntiAliasedThumbnail> newThumbnail)
{
    thumbnail = std::move (newThumbnail);
    repaint ();
}

// Coordinates -----------------------------------------------------------------------------

int OverviewSampleViewer::sampleForPixel (int x) const
{
    // Gives the sample under a pixel, or -1 outside the waveform, without a sound, or in a view
    // too small to show one. With 400 pixels between the insets and 80000 samples, a pixel covers
    // 200 samples, so x = inset + 10 gives 2000. Callers must test for -1 or limit x first.
    const int w = getWidth () - 2 * inset;
    if (sound == nullptr || w <= 0 || getHeight () <= 1 || x < inset || x >= w + inset)
        return -1;
    return (int)((double)loadedLength (sound) / w * (x - inset));
}

// The inverse of sampleForPixel, unrounded and not limited to the view. The position equal to the
// length lands on getWidth () - inset, one pixel past the last x that sampleForPixel accepts. An
// empty sound maps everything to the left inset, which avoids dividing by zero.
double OverviewSampleViewer::pixelForSample (int sample) const
{
    const int length = loadedLength (sound);
    if (length <= 0)
        return inset;
    return (double)(getWidth () - 2 * inset) / length * sample + inset;
}

// Trims -----------------------------------------------------------------------------------

void OverviewSampleViewer::placeHandles ()
{
    // A drag keeps the handles visible although handlePressed hides the other overlays; for that,
    // draggedHandle must be set before showOverlays runs.
    const bool shown = sound != nullptr && (overlaysShown || draggedHandle != nullptr) && !sound->hasLoadError ();
    if (sound != nullptr)
    {
        const auto trims = sound->getTrimRange ();
        // A pressed handle belongs to the pointer: taking the stored trim here would pull it back
        // in the middle of a drag.
        if (!startHandle.isMouseButtonDown ())
            startHandle.setPosition (trims.start);
        if (!endHandle.isMouseButtonDown ())
            endHandle.setPosition (trims.end);
    }
    const int h = std::max (0, getHeight () - 2 * inset);
    for (auto* handle : {&startHandle, &endHandle})
    {
        handle->setBounds (handleX (*handle), inset, TrimHandle::handleWidth, h);
        handle->setVisible (shown);
    }
}

int OverviewSampleViewer::handleX (const TrimHandle& handle) const
{
    // An end handle without a position marks the end of the waveform.
    const double pixel =
        handle.getPosition () < 0 ? (double)(getWidth () - inset) : pixelForSample (handle.getPosition ());
    // A handle's bounds include its flag, so the line's offset is taken off to put the line itself
    // on the pixel. dragReadoutBounds adds the same offset to find the line again.
    return (int)std::round (pixel) - TrimHandle::lineOffset (handle.getKind ());
}

void OverviewSampleViewer::writeTrims (SliceHints::Region range)
{
    // The sound clamps its start to its end at each write: a start beyond the stored end
    // goes in after the new end, or it would be pulled back to the old one.
    auto node = sound->getTree ();
    auto* undo = processor.getEditHistory ().getUndoManager ();
    const int storedEnd = node.getProperty (Keys::sampleEnd, -1);
    // Going from 100-200 to 300-400, the new start 300 lies beyond the stored 200, so 400 is
    // written first. A missing end reads as -1 and takes the normal order. The sound must not be
    // null, and callers open the EditHistory step that joins the two writes.
    if (storedEnd >= 0 && range.first > storedEnd)
    {
        node.setProperty (Keys::sampleEnd, range.second, undo);
        node.setProperty (Keys::sampleStart, range.first, undo);
        return;
    }
    node.setProperty (Keys::sampleStart, range.first, undo);
    node.setProperty (Keys::sampleEnd, range.second, undo);
}

// Applies a range chosen by other means than the handles, as one history step together with the
// flag that tells whether it came from slices. An unchanged range returns early, leaving the flag
// and the analyses alone. It emits no signal: the mouse code announces the change itself.
void OverviewSampleViewer::setTrims (SliceHints::Region range, bool sliced)
{
    if (sound == nullptr)
        return;
    const auto trims = sound->getTrimRange ();
    if (trims.start == range.first && trims.end == range.second)
        return;

    startHandle.setPosition (range.first);
    endHandle.setPosition (range.second);
    auto& history = processor.getEditHistory ();
    const EditHistory::Edit edit (history, juce::translate ("Trim Sample"));
    writeTrims (range);
    auto node = sound->getTree ();
    node.setProperty (Keys::sliced, sliced, history.getUndoManager ());
    placeHandles ();
    sound->runAnalyses ();
    repaint ();
}

// Runs when a trim property changes in the tree, whether written here or elsewhere, as by an undo.
void OverviewSampleViewer::valueChanged (juce::Value&)
{
    placeHandles ();
    repaint ();
}

// Moves a position to a zero crossing within the width of 20 pixels, so the reach on screen stays
// the same for long and short samples: 80000 samples over 400 pixels give 4000. Shift turns this
// off. The found flag is not used; what the finder returns is taken either way.
int OverviewSampleViewer::snapped (int sample, bool shift) const
{
    if (shift || sound == nullptr)
        return sample;
    const int w = std::max (1, getWidth () - 2 * inset);
    ZeroCrossingFinder finder (sound, (int)((double)loadedLength (sound) / w * 20));
    bool found = false;
    return finder.find (sample, found);
}

void OverviewSampleViewer::handlePressed (TrimHandle& handle, const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu ())
    {
        showContextMenu ();
        return;
    }
    // The name and paging buttons make way; the handles stay, the pressed one in front.
    draggedHandle = &handle;
    showOverlays (false);
    handle.toFront (false);
    // Kept for the release: handleDragged changes the flag outside the history, so this is the
    // value an undo has to bring back.
    slicedBeforeDrag = sound != nullptr ? sound->getTree ()[Keys::sliced] : juce::var ();
}

// Moves the handles alone; the trims stay unwritten until handleReleased, and paint reads the
// handles meanwhile. This keeps the many steps of a drag out of the history and puts off the
// analyses until its end.
void OverviewSampleViewer::handleDragged (TrimHandle& handle, const juce::MouseEvent& e)
{
    if (sound == nullptr || e.mods.isPopupMenu ())
        return;
    // The handle moves under the mouse during the drag, so its own coordinates would shift with
    // it; the viewer's do not.
    const auto pixel = (double)e.getEventRelativeTo (this).x;
    TrimHandleSnapping::PixelMapping mapping{[this] (int s) { return pixelForSample (s); },
                                             [this] (double x)
                                             {
                                                 // The snapping needs a sample for any pixel, so the
                                                 // -1 from outside the waveform becomes the start on
                                                 // the left and the full length elsewhere.
                                                 const int s = sampleForPixel ((int)x);
                                                 return s >= 0 ? s : x < inset ? 0 : loadedLength (sound);
                                             }};
    ZeroCrossingFinder finder (sound, TrimHandleSnapping::zeroCrossingRadius);
    const auto result =
        TrimHandleSnapping::snap (pixel, e.mods.isShiftDown (), TrimHandleSnapping::snapsToSliceHints (viewState ()),
                                  hints.get (), sound->isReversed (), mapping, finder);
    // Snapping may not push a handle off the sample; the length itself is allowed, as the end is
    // exclusive.
    const int position = juce::jlimit (0, loadedLength (sound), result.position);

    handle.setPosition (position);
    // The end handle on a detected hit ends the sound just before the next one.
    if (&handle == &endHandle)
    {
        auto node = sound->getTree ();
        // Written without the undo manager, as it can flip many times during one drag. The release
        // records the change as a single one.
        node.setProperty (Keys::sliced, result.fromSliceHint, nullptr);
    }
    // A handle dragged past the other pushes it along.
    if (&handle == &startHandle && endHandle.getPosition () < position)
        endHandle.setPosition (position);
    if (&handle == &endHandle && startHandle.getPosition () > position)
        startHandle.setPosition (position);
    // Both are moved, since the other handle may have been pushed along.
    for (auto* h : {&startHandle, &endHandle})
        h->setTopLeftPosition (handleX (*h), inset);
    repaint ();
}

// Formats a position for reading: at 44100 Hz, 22050 frames give "500 ms" and 66150 with one
// decimal give "1.5 s". The unit is chosen before rounding, so 44099 frames read "1000 ms". An
// unknown sample rate of 0 gives "0 ms".
juce::String OverviewSampleViewer::positionText (int frames, double sampleRate, int decimals)
{
    const auto seconds = sampleRate > 0.0 ? frames / sampleRate : 0.0;
    if (seconds < 1.0)
        return juce::String (juce::roundToInt (seconds * 1000.0)) + " ms";
    return juce::String (seconds, decimals) + " s";
}

juce::String OverviewSampleViewer::getDragReadout () const
{
    if (draggedHandle == nullptr || sound == nullptr)
        return {};
    return positionText (draggedHandle->getPosition (), sound->getSampleRate ());
}

juce::Rectangle<int> OverviewSampleViewer::dragReadoutBounds () const
{
    if (draggedHandle == nullptr)
        return {};
    // Beside the line, on the side the flag points to, turned inwards at the edges.
    const int width = 64, height = 16;
    const int line = draggedHandle->getX () + TrimHandle::lineOffset (draggedHandle->getKind ());
    int x = draggedHandle->getKind () == TrimHandle::start ? line + TrimHandle::handleWidth + 2
                                                           : line - TrimHandle::handleWidth - 2 - width;
    if (x + width > getWidth () - inset)
        x = line - TrimHandle::handleWidth - 2 - width;
    // Tested last, so in a view too narrow for either side the box keeps clear of the left edge
    // rather than the right.
    if (x < inset)
        x = line + TrimHandle::handleWidth + 2;
    return {x, inset + 2, width, height};
}

void OverviewSampleViewer::handleReleased (TrimHandle&)
{
    // Cleared first, so that showOverlays and paint below go back to the stored trims, and also
    // when the sound has gone during the drag.
    draggedHandle = nullptr;
    if (sound == nullptr)
        return;
    // Written before the overlays come back: placing the handles reads the sound's trims.
    // The drag is one step: the flag set while dragging joins the trims written now.
    auto& history = processor.getEditHistory ();
    {
        // The inner block closes the history step before the signal and the analyses, so what they
        // set off stays out of it.
        const EditHistory::Edit edit (history, juce::translate ("Trim Sample"));
        history.recordPropertyChange (sound->getTree (), Keys::sliced, slicedBeforeDrag);
        writeTrims ({startHandle.getPosition (), endHandle.getPosition ()});
    }
    showOverlays (isMouseOver (true));
    trimsChanged.emit ();
    sound->runAnalyses ();
}

// Slices ----------------------------------------------------------------------------------

std::vector<int> OverviewSampleViewer::slicePositions () const
{
    // Empty without a sound or hints, which lets hasSlices stand in for both null tests. The list
    // is fetched from the hints at each call, so it follows a finished extraction or a reversal
    // without being refreshed.
    if (hints == nullptr || sound == nullptr)
        return {};
    return hints->positions (sound->isReversed () ? SliceHints::reversedMode : 0);
}

bool OverviewSampleViewer::hasSlices () const { return !slicePositions ().empty (); }

// Numbers the slice under a pixel by counting the positions at or before it. With positions 100
// and 500, sample 50 is in slice 0, sample 300 in slice 1 and sample 500 in slice 2, so n
// positions make n + 1 slices. A pixel outside the waveform counts as slice 0; callers that care
// limit x or test it first.
int OverviewSampleViewer::sliceAt (int x) const
{
    const int sample = sampleForPixel (x);
    int count = 0;
    for (auto p : slicePositions ())
        if (p <= sample)
            ++count;
    return count;
}

// Turns a slice number from sliceAt back into samples. With positions 100 and 500 and a length of
// 800, slice 0 is 0-100, slice 1 is 100-500 and slice 2 is 500-800. A number above 0 needs at
// least one position: paint and mouseDrag test hasSlices beforehand.
juce::Range<int> OverviewSampleViewer::sliceSpan (int slice) const
{
    const auto positions = slicePositions ();
    const int n = (int)positions.size ();
    const int start = slice <= 0 ? 0 : positions[(size_t)std::min (slice, n) - 1];
    const int end = slice >= n ? loadedLength (sound) : positions[(size_t)slice];
    return {start, std::max (start, end)};
}

// Tells whether a press lands on a real selection, as opposed to trims that cover nearly the whole
// sample. Trims that reach the end and start within the first tenth do not count: of 1000 samples,
// 50-1000 is no selection, while 150-1000 is. Without this exception the slices of a barely
// trimmed sample could not be hovered or picked. The sound must not be null.
bool OverviewSampleViewer::isInsideSelection (int sample) const
{
    const auto trims = sound->getTrimRange ();
    const int length = loadedLength (sound);
    const bool partial = trims.end != 0 && !(trims.end == length && length > 0 && (double)trims.start / length < 0.1);
    return partial && sample >= trims.start && sample < trims.end;
}

// Selects from the slice pressed to the one under the mouse, in either direction. With positions
// 100 and 500 and a length of 800, pressing slice 2 and dragging to slice 1 gives 100-800.
void OverviewSampleViewer::selectSlicesTo (int slice)
{
    const int lo = std::min (pressedSlice, slice), hi = std::max (pressedSlice, slice);
    const int start = sliceSpan (lo).getStart ();
    const int end = sliceSpan (hi).getEnd ();
    setTrims ({start, std::max (start, end)}, true);
    sliceSelected.emit ();
}

void OverviewSampleViewer::previewRegion (int start, int end)
{
    // A sound without a slot, as a further layer is, has no pad to play it through, so nothing
    // happens.
    if (sound != nullptr && sound->getSlot () >= 0)
        processor.getVoiceDispatcher ().preview (sound->getSlot (), start, end);
}

void OverviewSampleViewer::updatePlayedSlice ()
{
    if (sound == nullptr || !hasSlices ())
        return;
    const int position = sound->getPlayPosition ().load ();
    // Counts as sliceAt does, so the result fits sliceSpan. A repaint follows only when the
    // playhead enters another slice.
    int slice = 0;
    for (auto p : slicePositions ())
        if (p <= position)
            ++slice;
    if (slice != playedSlice)
    {
        playedSlice = slice;
        repaint ();
    }
}

// Mouse -----------------------------------------------------------------------------------

void OverviewSampleViewer::showOverlays (bool shown)
{
    // Set before placeHandles, which reads it to decide whether the handles show.
    overlaysShown = shown;
    browseOverlay.setVisible (shown && sound != nullptr);
    buttonOverlay.setVisible (shown && sound != nullptr);
    placeHandles ();
    repaint ();
}

void OverviewSampleViewer::mouseEnter (const juce::MouseEvent&) { showOverlays (true); }

void OverviewSampleViewer::mouseExit (const juce::MouseEvent&)
{
    // Moving onto a handle or a button also leaves the viewer itself. Counting the children keeps
    // the overlays from vanishing just as the mouse reaches them.
    if (!isMouseOver (true))
    {
        showOverlays (false);
        if (hoverSlice != -1)
        {
            hoverSlice = -1;
            repaint ();
        }
    }
}

void OverviewSampleViewer::raiseNearerHandle (int x)
{
    // Overlapping handles: the one nearer the mouse takes the press (on one line, the start
    // handle's flag points right and the end handle's left).
    if (!startHandle.getBounds ().intersects (endHandle.getBounds ()))
        return;
    const auto distance = [x] (const TrimHandle& h) { return std::abs (x - h.getBounds ().getCentreX ()); };
    // A tie goes to the start handle. The order is then changed only if the nearer one is not
    // already in front, as this runs at each mouse move.
    auto& nearer = distance (startHandle) <= distance (endHandle) ? startHandle : endHandle;
    auto& other = &nearer == &startHandle ? endHandle : startHandle;
    if (getIndexOfChildComponent (&nearer) < getIndexOfChildComponent (&other))
        nearer.toFront (false);
}

void OverviewSampleViewer::mouseMove (const juce::MouseEvent& e)
{
    raiseNearerHandle (e.x);
    if (sound == nullptr || !hasSlices ())
        return;
    if (pressPoint.x >= 0 && e.getPosition ().getDistanceFrom (pressPoint) > sliceHoverReach)
        pressPoint = {-1, -1};
    const int sample = sampleForPixel (e.x);
    // A selection shows no hover, because a press inside it plays the sound rather than picking a
    // slice.
    const int slice = sample >= 0 && !isInsideSelection (sample) ? sliceAt (e.x) : -1;
    if (slice != hoverSlice)
    {
        hoverSlice = slice;
        repaint ();
    }
}

// Starts one of two ways to select. Without slices, the press sets the anchor of a free range and
// auditions the sound. With slices, a press on the selection auditions it, and one elsewhere
// selects the region under the mouse and previews it, or with Shift extends the trims to it.
void OverviewSampleViewer::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu ())
    {
        showContextMenu ();
        return;
    }
    if (sound == nullptr || !sound->isLoaded ())
        return;
    const int sample = sampleForPixel (e.x);
    if (sample < 0)
        return;
    // A press and the drag after it select one range: one step of the history.
    pressEdit = std::make_unique<EditHistory::Edit> (processor.getEditHistory (), juce::translate ("Trim Sample"));

    if (!hasSlices ())
    {
        dragAnchor = snapped (sample, e.mods.isShiftDown ());
        auditionRequested.emit ();
        return;
    }

    if (isInsideSelection (sample))
    {
        auditionRequested.emit ();
        return;
    }
    pressPoint = e.getPosition ();
    // Set before the region is looked up, so a drag can still select slices when the press itself
    // hit no region.
    pressedSlice = sliceAt (e.x);
    const auto regions = hints->regions (sound->isReversed () ? SliceHints::reversedMode : 0);
    const auto region = std::find_if (regions.begin (), regions.end (),
                                      [sample] (const auto& r) { return sample >= r.first && sample < r.second; });
    if (region == regions.end ())
        return;
    auto range = *region;
    if (e.mods.isShiftDown ())
    {
        const auto trims = sound->getTrimRange ();
        // The smallest range that holds both: trims of 100-200 and a region of 400-500 give
        // 100-500, including the gap between them.
        range = {std::min (range.first, trims.start), std::max (range.second, trims.end)};
    }
    setTrims (range, true);
    sliceSelected.emit ();
    if (!e.mods.isShiftDown ())
    {
        // Read back after setTrims, so the preview plays what the sound now has in effect rather
        // than the raw region.
        const auto effective = sound->effectiveRegion ();
        previewRegion (effective.start, effective.end);
    }
}

void OverviewSampleViewer::mouseDrag (const juce::MouseEvent& e)
{
    if (sound == nullptr || !sound->isLoaded () || e.mods.isPopupMenu ())
        return;
    if (hasSlices ())
    {
        if (pressedSlice >= 0)
            selectSlicesTo (sliceAt (juce::jlimit (inset, getWidth () - inset - 1, e.x)));
        return;
    }
    const int x = juce::jlimit (inset, getWidth () - 2 * inset, e.x);
    const int current = snapped (std::max (0, sampleForPixel (x)), e.mods.isShiftDown ());
    // The anchor may end up on either side of the mouse, so the two are ordered here. The range is
    // set at each drag step, which keeps the handles and the waveform up to date.
    setTrims ({std::min (dragAnchor, current), std::max (dragAnchor, current)}, false);
    // Makes mouseUp announce the new trims once, instead of at each step.
    selectionDragging = true;
}

void OverviewSampleViewer::mouseUp (const juce::MouseEvent&)
{
    // Ends the history step opened by the press before trimsChanged goes out, so that edits made
    // in answer to the signal do not join it.
    pressEdit.reset ();
    pressedSlice = -1;
    if (selectionDragging)
    {
        selectionDragging = false;
        trimsChanged.emit ();
    }
}

// Context menu ----------------------------------------------------------------------------

std::unique_ptr<PopupMenu> OverviewSampleViewer::createContextMenu ()
{
    if (sound == nullptr)
        return nullptr;
    auto menu = std::make_unique<PopupMenu> ();
    // The menu may stay open longer than this viewer exists, so its actions check this pointer
    // before they do anything.
    const juce::Component::SafePointer<OverviewSampleViewer> self (this);
    const auto s = sound;
    const int length = std::max (0, loadedLength (sound));

    if (sound->isPreviewing ())
        menu->addItem (TRANS ("Stop Preview"),
                       [self]
                       {
                           if (self)
                               self->stopPreviewRequested.emit ();
                       });
    else
        menu->addItem (TRANS ("Play Whole Sample"),
                       [self, length]
                       {
                           if (self)
                               self->previewRegion (0, length);
                       });

    menu->addItem (TRANS ("Select Whole Sample"),
                   [self, length]
                   {
                       if (self)
                           self->setTrims ({0, length}, false);
                   });
    menu->addItem (
        TRANS ("Reverse Sample"),
        [self, s, length]
        {
            // The menu holds on to the sound it was made for. If the viewer has moved on to
            // another one meanwhile, its trims and length no longer fit and the action is dropped.
            if (!self || self->sound != s)
                return;
            const auto trims = s->getTrimRange ();
            auto node = s->getTree ();
            auto& history = self->processor.getEditHistory ();
            const EditHistory::Edit edit (history, juce::translate ("Reverse Sample"));
            node.setProperty (Keys::reversed, !s->isReversed (), history.getUndoManager ());
            // Mirrors the trims so the same audio stays selected: in 1000 samples, 100-400 becomes
            // 600-900. It shares the history step with the flag, so an undo brings both back.
            self->writeTrims ({length - trims.end, length - trims.start});
            s->runAnalyses ();
        },
        // The reverse flag is the pad's, for all its layers: a further layer has no slot.
        sound->getSlot() >= 0, sound->isReversed());
    menu->addSeparatorItem ();

    const bool canSnap = hasSlices ();
    menu->addItem (
        TRANS ("Snap to Detected Drum Sounds"),
        [self]
        {
            if (!self)
                return;
            auto state = self->processor.getStateTree ().getOrCreateChildWithName (Keys::viewState, nullptr);
            // Toggles a view preference, not an edit of the sample, so it bypasses the undo
            // history.
            state.setProperty (Keys::snapToSliceHints, !TrimHandleSnapping::snapsToSliceHints (state), nullptr);
        },
        canSnap, canSnap && TrimHandleSnapping::snapsToSliceHints (viewState ()));

    std::vector<juce::ValueTree> slices;
    // Built when the menu is made, and the action gets this same list, so what it does matches
    // what decided whether the item is enabled.
    if (hints != nullptr)
        slices = SliceToPads::buildSlices (*sound, *hints);
    menu->addItem (
        TRANS ("Slice to Pads"),
        [self, slices]
        {
            // The pad row places the slices and tells what did not fit, as for its own offer.
            if (auto* editor = self != nullptr ? self->findParentComponentOfClass<AudioProcessorEditor>() : nullptr)
                editor->getPadRow().sliceToPads (slices);
        },
        SliceToPads::canSlice (slices));
    return menu;
}

void OverviewSampleViewer::showContextMenu ()
{
    if (auto menu = createContextMenu ())
        PopupMenu::show (std::move (menu), juce::PopupMenu::Options ().withTargetComponent (this));
}

// Browsing --------------------------------------------------------------------------------

juce::Button& OverviewSampleViewer::getPagingButton (int direction) noexcept
{
    return direction == 0 ? *leftButton : *rightButton;
}

// Makes a browser of the folder the sample lies in, or null when the sound has no file. A chosen
// source is passed on through chooseLoadRequested.
juce::ReferenceCountedObjectPtr<DirectoryBrowser> OverviewSampleViewer::createSampleBrowser ()
{
    const auto file = sound != nullptr ? sound->getSource ().getFile () : juce::File ();
    if (file == juce::File ())
        return nullptr;
    juce::ReferenceCountedObjectPtr<DirectoryBrowser> browser (
        new DirectoryBrowser (file.getParentDirectory ().getFullPathName (), processor.getKitManager ()));
    const juce::Component::SafePointer<OverviewSampleViewer> self (this);
    browser->sourceChosen.connect (browser.get (),
                                   [self] (SampleSource source)
                                   {
                                       if (self != nullptr)
                                           self->chooseLoadRequested.emit (source);
                                   });
    return browser;
}

void OverviewSampleViewer::showSampleBrowser ()
{
    // A click on the name or the folder while the browser is open closes it instead of opening a
    // second one.
    if (openBrowser != nullptr && openBrowser->isShowing ())
    {
        juce::PopupMenu::dismissAllActiveMenus ();
        openBrowser = nullptr;
        return;
    }
    auto browser = createSampleBrowser ();
    if (browser == nullptr)
        return;
    openBrowser = browser.get ();
    auto menu = std::make_unique<PopupMenu> ();
    menu->add (std::make_shared<PopupMenuCustomComponentItem> (browser));
    PopupMenu::show (std::move (menu), juce::PopupMenu::Options ().withTargetComponent (&browseOverlay));
}

bool OverviewSampleViewer::isSearching (int direction) const
{
    // Until its answer is delivered: a finished search may still have its result queued.
    return searchJobs[direction] != nullptr;
}

void OverviewSampleViewer::stopSearch (int direction)
{
    // The pool is asked to stop the job with a wait of 0, so this returns at once and an answer
    // may still arrive. Clearing the entry below makes setBrowsingResult ignore it. Calling this
    // without a running search does no harm, and it also ends the button's waiting state.
    if (auto* job = searchJobs[direction]; job != nullptr)
        pool->removeJob (static_cast<juce::ThreadPoolJob*> (job), true, 0);
    searchJobs[direction] = nullptr;
    (direction == 0 ? previousTimeout : nextTimeout).stop ();
    (direction == 0 ? leftButton : rightButton)->setWaiting (false);
}

void OverviewSampleViewer::stopSearches ()
{
    stopSearch (0);
    stopSearch (1);
}

// Looks for a file beyond the folder on the pool, as walking directories can take long. The sound
// must be set and come from a file, as updateBrowsing ensures. The rising ticket number tells this
// search's answer from that of an earlier one in the same direction.
void OverviewSampleViewer::startSearch (int direction)
{
    const auto file = sound->getSource ().getFile ();
    auto* job = new DirectoryTraversingSampleSearchJob (
        *this, file, direction, processor.getFormatManager ().getWildcardForAllFormats (), ++searchTickets[direction]);
    searchJobs[direction] = job;
    // The flag makes the pool delete the job when it has finished, so the entry in searchJobs does
    // not own it.
    pool->addJob (job, true);
    (direction == 0 ? previousTimeout : nextTimeout).start (searchTimeoutMs);
}

// Works out what the paging buttons lead to, from scratch. Searches for the former file are
// stopped first, and the cleared fields remain if there is no file on disk, so a folderCount of 0
// disables paging.
void OverviewSampleViewer::updateBrowsing ()
{
    stopSearches ();
    previousInFolder = nextInFolder = SampleSource ();
    previousAcross = nextAcross = juce::File ();
    folderCount = 0;
    folderPosition = 0.0f;
    browseRequested[0] = browseRequested[1] = false;
    sampleLabel.setText ({});
    directoryLabel.setText ({});

    const auto file =
        sound != nullptr && sound->getSource ().isFile () ? sound->getSource ().getFile () : juce::File ();
    if (sound != nullptr)
    {
        sampleLabel.setText (sound->getSource ().getDisplayName ());
        directoryLabel.setPath (file);
    }
    if (file == juce::File () || !file.existsAsFile ())
    {
        // Laying out again also updates whether the paging buttons are enabled, which depends on
        // the folder's count.
        resized ();
        return;
    }

    const auto listing = DirectoryTraversingSampleSearchJob::listSamples (
        file.getParentDirectory (), processor.getFormatManager ().getWildcardForAllFormats ());
    const int n = listing.size ();
    const int i = listing.indexOf (file);
    if (i >= 0)
    {
        const bool cycles = pagingCyclesDir ();
        // Both ends wrap: of three files, the first has the third before it and the second after
        // it. These are also the fallback when a search beyond the folder finds nothing.
        previousInFolder = SampleSource (listing[i > 0 ? i - 1 : n - 1]);
        nextInFolder = SampleSource (listing[i < n - 1 ? i + 1 : 0]);
        // A search is needed only at the folder's edge and when paging may leave it. A folder with
        // one file is at both edges and starts two.
        if (i == 0 && !cycles)
            startSearch (0);
        if (i == n - 1 && !cycles)
            startSearch (1);
        folderCount = n;
        // The share of the folder up to and including this file, for the bar at the top: the third
        // of four files gives 0.75.
        folderPosition = (float)(i + 1) / (float)n;
    }
    resized ();
}

// Paging within a folder of fewer than two files would only load the same sample again.
bool OverviewSampleViewer::arePagingButtonsEnabled () const { return !(pagingCyclesDir () && folderCount < 2); }

void OverviewSampleViewer::browse (int direction)
{
    if (sound == nullptr || folderCount == 0)
        return;
    if (isSearching (direction))
    {
        // The answer is not known yet, so the click is kept and carried out by setBrowsingResult.
        // Further clicks meanwhile set the same flag and do not add up.
        browseRequested[direction] = true;
        (direction == 0 ? leftButton : rightButton)->setWaiting (true);
        return;
    }
    const auto& across = direction == 0 ? previousAcross : nextAcross;
    if (across != juce::File () && !pagingCyclesDir ())
        browseLoadRequested.emit (SampleSource (across));
    else
        browseLoadRequested.emit (direction == 0 ? previousInFolder : nextInFolder);
}

void OverviewSampleViewer::browsePrevious () { browse (0); }
void OverviewSampleViewer::browseNext () { browse (1); }

// Takes a search's answer, with an empty file meaning nothing was found. An answer counts only if
// its ticket is the latest and its search is still awaited: the ticket rejects an older search
// that a new one replaced, the null entry one that was stopped without a successor.
void OverviewSampleViewer::setBrowsingResult (int direction, const juce::File& sample, int ticket)
{
    if (ticket != searchTickets[direction] || searchJobs[direction] == nullptr)
        return;
    (direction == 0 ? previousTimeout : nextTimeout).stop ();
    (direction == 0 ? previousAcross : nextAcross) = sample;
    // Cleared before browse is called below, which would otherwise see a search still running and
    // wait again with nothing left to wake it.
    searchJobs[direction] = nullptr;
    (direction == 0 ? leftButton : rightButton)->setWaiting (false);
    // Reads and clears the kept click in one go, so that it pages once.
    if (std::exchange (browseRequested[direction], false))
        browse (direction);
}

void OverviewSampleViewer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The settings file changed; a new PagingCyclesDir changes where paging goes.
    updateBrowsing ();
}

// Layout and painting ---------------------------------------------------------------------

void OverviewSampleViewer::resized ()
{
    placeHandles ();
    const auto area = getLocalBounds ().reduced (inset);
    // The name and folder sit on the bottom edge at the left, the paging buttons at the right.
    const int labelWidth = std::max (0, std::min (220, area.getWidth () / 2));
    // The labels take half the width up to 220 pixels: an area 300 wide gives 150, one 500 wide
    // gives 220. That leaves room for the paging buttons on the right.
    browseOverlay.setBounds (area.getX (), area.getBottom () - 34, labelWidth, 34);
    sampleLabel.setBounds (2, 2, std::max (0, labelWidth - 4), 16);
    directoryLabel.setBounds (2, 17, std::max (0, labelWidth - 4), 15);
    buttonOverlay.setBounds (area.getRight () - 58, area.getBottom () - pagingButtonsHeight, 56,
                             pagingButtonsHeight - 2);
    // Two buttons of 24 pixels with a gap of 4 and margins of 2 fill the overlay's 56.
    leftButton->setBounds (2, 2, 24, 24);
    rightButton->setBounds (30, 2, 24, 24);
    const bool enabled = arePagingButtonsEnabled ();
    leftButton->setEnabled (enabled);
    rightButton->setEnabled (enabled);
}

void OverviewSampleViewer::paint (juce::Graphics& g)
{
    if (sound == nullptr || thumbnail == nullptr)
        return;
    const auto area = getLocalBounds ().reduced (inset).toFloat ();
    // While a handle is dragged the waveform shows the trims under the pointer.
    auto trims = sound->getTrimRange ();
    if (draggedHandle != nullptr)
        trims = {startHandle.getPosition (), endHandle.getPosition ()};
    // The edges of the trimmed part in pixels, shared by both passes over the waveform.
    const auto x0 = (float)pixelForSample (trims.start), x1 = (float)pixelForSample (trims.end);

    const auto fillSlice = [&] (int slice, juce::Colour colour)
    {
        if (slice < 0)
            return;
        const auto span = sliceSpan (slice);
        const auto a = (float)pixelForSample (span.getStart ()), b = (float)pixelForSample (span.getEnd ());
        g.setColour (colour);
        g.fillRect (a, area.getY (), b - a, area.getHeight ());
    };
    if (hasSlices ())
    {
        fillSlice (hoverSlice, juce::Colours::white.withAlpha ((juce::uint8)0x26));
        fillSlice (playedSlice, Palette::highlightColour.withAlpha ((juce::uint8)0x26));
    }

    {
        juce::Graphics::ScopedSaveState state (g);
        // The waveform is drawn in two passes with opposite clips, grey outside the trims and
        // coloured inside. Both round the same rectangle, so the passes meet without a gap or an
        // overlap.
        g.excludeClipRegion (juce::Rectangle<float> (x0, 0.0f, x1 - x0, (float)getHeight ()).toNearestInt ());
        thumbnail->draw (g, area, outsideGrey.withAlpha ((juce::uint8)127));
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (x0, 0.0f, x1 - x0, (float)getHeight ()).toNearestInt ());
        thumbnail->draw (g, area, OverviewColours::lightenedAccent.withAlpha ((juce::uint8)204));
    }

    const bool handleHovered = startHandle.isMouseOver () || endHandle.isMouseOver ();
    // Shift drags a handle without snapping, so the slice marks go away while it is held over one.
    if (!(handleHovered && juce::ModifierKeys::currentModifiers.isShiftDown ()))
        for (auto p : slicePositions ())
        {
            const bool inside = p >= trims.start && p < trims.end;
            auto colour = OverviewColours::lightenedAccent.withAlpha ((juce::uint8)102);
            g.setColour (inside ? colour : colour.withSaturation (0.0f));
            // Rounded down to a whole pixel, so a mark stays a sharp line instead of blurring over
            // two columns.
            g.fillRect ((float)std::floor (pixelForSample (p)), area.getY (), 1.0f, area.getHeight ());
        }

    if (overlaysShown && !handleHovered && folderCount > 0)
    {
        g.setColour (OverviewColours::accent.withAlpha ((juce::uint8)0x66));
        // Shows where the sample stands in its folder: with a folderPosition of 0.75 the bar
        // covers three quarters of the width.
        g.fillRect (area.getX (), 0.0f, area.getWidth () * folderPosition, (float)std::min (getHeight (), 3));
    }

    // The text is empty unless a handle is being dragged, which also keeps the box away at other
    // times.
    if (const auto readout = getDragReadout (); readout.isNotEmpty ())
    {
        const auto box = dragReadoutBounds ().toFloat ();
        g.setColour (findColour (darkFillColourId).withAlpha ((juce::uint8)0x99));
        g.fillRoundedRectangle (box, 2.0f);
        g.setColour (OverviewColours::lightenedAccent);
        g.setFont (12.0f);
        g.drawText (readout, box, juce::Justification::centred, false);
    }
}

void OverviewSampleViewer::alphaChanged () { FadeImageCache::repaintFaded (*this); }

} // namespace korvel
