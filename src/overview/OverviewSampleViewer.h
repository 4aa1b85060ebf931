#pragma once

#include "analysis/SliceHints.h"
#include "analysis/UIProcessingThreadPool.h"
#include "common/SharedSingleton.h"
#include "common/Signal.h"
#include "editor/ApplicationCommandTarget.h"
#include "kit/EditHistory.h"
#include "kit/SampleSource.h"
#include "overview/AntiAliasedThumbnail.h"
#include "overview/CallbackTimer.h"
#include "overview/DirectoryLabel.h"
#include "overview/DisplayOverlay.h"
#include "overview/SampleLabel.h"
#include "overview/TrimHandle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace korvel
{

class AudioProcessor;
class DirectoryBrowser;
class DirectoryTraversingSampleSearchJob;
class PopupMenu;
class SampledSound;

/** The base layer of the overview display: the pad's waveform with its trim handles and
    detected hits. The user trims by dragging the handles or the waveform, selects and
    previews slices, opens the context menu, and pages through the samples of the folder
    the sample came from; a search beyond the folder runs on the UI pool. */
class OverviewSampleViewer : public juce::Component,
                             public ApplicationCommandTarget,
                             public juce::ChangeListener,
                             public juce::Value::Listener,
                             public Object
{
public:
    /** Gap between the viewer's edge and the waveform area. */
    static constexpr int inset = 4;
    static constexpr int searchTimeoutMs = 15000;

    explicit OverviewSampleViewer (AudioProcessor&);
    ~OverviewSampleViewer () override;

    juce::String getClassName () const override { return "OverviewSampleViewer"; }

    void setSound (std::shared_ptr<SampledSound> sound);
    void setThumbnail (std::shared_ptr<AntiAliasedThumbnail> thumbnail);
    std::shared_ptr<AntiAliasedThumbnail> getThumbnail () const { return thumbnail; }

    /** The sample frame (in playing order) under pixel x, or -1 outside the waveform. */
    int sampleForPixel (int x) const;
    double pixelForSample (int sample) const;

    /** Trims the sound to [start, end) (playing order) and marks it sliced or not. */
    void setTrims (SliceHints::Region range, bool sliced);

    void browsePrevious ();
    void browseNext ();
    /** A search's answer: the sample beyond the folder in that direction (none: empty).
        Answers of searches stopped since (their ticket is old) are dropped. */
    void setBrowsingResult (int direction, const juce::File& sample, int ticket);

    /** The context menu as showContextMenu shows it; null without a sound. */
    std::unique_ptr<PopupMenu> createContextMenu ();
    void showContextMenu ();

    /** The folder browser rooted at the sample's folder; what the user picks there is
        emitted as chooseLoadRequested. Null without a sample file. */
    juce::ReferenceCountedObjectPtr<DirectoryBrowser> createSampleBrowser ();
    /** Opens the folder browser under the labels, or closes it when it is open. */
    void showSampleBrowser ();

    // State, for the display and for tests.
    TrimHandle& getStartHandle () noexcept { return startHandle; }
    TrimHandle& getEndHandle () noexcept { return endHandle; }
    /** The position shown beside a trim handle while it is dragged ("250 ms", "1.500 s");
        empty when no handle is dragged. */
    juce::String getDragReadout () const;
    /** A time as a musician reads it: milliseconds below one second, else seconds with the
        given decimals. */
    static juce::String positionText (int frames, double sampleRate, int decimals = 3);
    /** The height the paging buttons take at the bottom of the waveform area. */
    static constexpr int pagingButtonsHeight = 30;
    /** Where the readout is drawn while a handle is dragged (empty otherwise). */
    juce::Rectangle<int> dragReadoutBounds () const;
    const SampleSource& getPreviousInFolder () const noexcept { return previousInFolder; }
    const SampleSource& getNextInFolder () const noexcept { return nextInFolder; }
    const juce::File& getAcross (int direction) const noexcept { return direction == 0 ? previousAcross : nextAcross; }
    bool isSearching (int direction) const;
    int getFolderCount () const noexcept { return folderCount; }
    float getFolderPosition () const noexcept { return folderPosition; }
    bool arePagingButtonsEnabled () const;
    int getHoverSlice () const noexcept { return hoverSlice; }
    int getPlayedSlice () const noexcept { return playedSlice; }
    std::shared_ptr<SliceHints> getSliceHints () const { return hints; }
    SampleLabel& getSampleLabel () noexcept { return sampleLabel; }
    DirectoryLabel& getDirectoryLabel () noexcept { return directoryLabel; }
    juce::Button& getPagingButton (int direction) noexcept;

    Signal<bool> pagingHovered;
    Signal<> auditionRequested;
    Signal<SampleSource> browseLoadRequested;
    Signal<SampleSource> chooseLoadRequested;
    Signal<> trimsChanged;
    Signal<> sliceSelected;
    Signal<> stopPreviewRequested;

    void paint (juce::Graphics&) override;
    /** A fade blends the kept picture again; the picture stays. */
    void alphaChanged () override;
    void resized () override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    class PagingButton;
    class PagingEnterExitListener;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueChanged (juce::Value&) override;

    bool pagingCyclesDir () const;
    void updateBrowsing ();
    void stopSearches ();
    void startSearch (int direction);
    void browse (int direction);

    void placeHandles ();
    int handleX (const TrimHandle&) const;
    void raiseNearerHandle (int x);
    void handlePressed (TrimHandle&, const juce::MouseEvent&);
    void handleDragged (TrimHandle&, const juce::MouseEvent&);
    void handleReleased (TrimHandle&);
    int snapped (int sample, bool shift) const;
    bool hasSlices () const;
    std::vector<int> slicePositions () const;
    int sliceAt (int x) const;
    bool isInsideSelection (int sample) const;
    juce::Range<int> sliceSpan (int slice) const;
    void selectSlicesTo (int slice);
    void previewRegion (int start, int end);
    void updatePlayedSlice ();
    void showOverlays (bool);
    /** Writes the trims through the edit history's undo manager: an `EditHistory::Edit`
        around the call makes them a step. */
    void writeTrims (SliceHints::Region range);
    juce::ValueTree viewState () const;

    AudioProcessor& processor;
    SharedSingleton<UIProcessingThreadPool> pool;
    std::shared_ptr<SampledSound> sound;
    std::shared_ptr<SliceHints> hints;
    std::shared_ptr<AntiAliasedThumbnail> thumbnail;
    TrimHandle startHandle{TrimHandle::start}, endHandle{TrimHandle::end};
    juce::Value startValue, endValue;

    SampleSource previousInFolder, nextInFolder;
    juce::File previousAcross, nextAcross;
    DirectoryTraversingSampleSearchJob* searchJobs[2] = {nullptr, nullptr};
    int searchTickets[2] = {0, 0};
    bool browseRequested[2] = {false, false};
    int folderCount = 0;
    float folderPosition = 0.0f;
    CallbackTimer previousTimeout{[this] { stopSearch (0); }};
    CallbackTimer nextTimeout{[this] { stopSearch (1); }};
    CallbackTimer playheadTimer{[this] { updatePlayedSlice (); }};
    void stopSearch (int direction);

    bool selectionDragging = false;
    /** The `sliced` flag when a handle was pressed: a drag may set it before its trims are written. */
    juce::var slicedBeforeDrag;
    /** Makes a press on the waveform and its drag one step. */
    std::unique_ptr<EditHistory::Edit> pressEdit;
    int pressedSlice = -1, hoverSlice = -1, playedSlice = -1;
    juce::Point<int> pressPoint{-1, -1};
    int dragAnchor = 0;
    bool overlaysShown = false;
    /** The trim handle under the pointer while it is dragged: it and its line stay shown. */
    TrimHandle* draggedHandle = nullptr;

    DisplayOverlay browseOverlay, buttonOverlay;
    SampleLabel sampleLabel;
    DirectoryLabel directoryLabel;
    std::unique_ptr<PagingButton> leftButton, rightButton;
    std::unique_ptr<PagingEnterExitListener> pagingListener;
    juce::Component::SafePointer<juce::Component> openBrowser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverviewSampleViewer)
};

} // namespace korvel
