#pragma once

#include "common/Signal.h"
#include "editor/AssignmentConsumer.h"
#include "editor/Label.h"
#include "editor/MuteSoloButton.h"
#include "editor/PadComponentAnimationStrip.h"
#include "engine/VoiceDispatcher.h"
#include "kit/SampleSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace korvel
{

class AudioProcessor;
class PopupMenu;

/** One pad of the pad row: shows one slot of the kit, plays and selects it on clicks,
    takes dropped files and starts pad drags. While MIDI learn runs a click picks it to
    learn the next note. */
class PadComponent : public juce::Component,
                     public juce::DragAndDropContainer,
                     public juce::FileDragAndDropTarget,
                     public AssignmentConsumer
{
public:
    static constexpr double flashMilliseconds = 350.0;
    /** The strip at the bottom of a pad with a sound that the learn overlay leaves free. */
    static constexpr int learnOverlayBottomGap = 11;

    PadComponent (AudioProcessor&, int index, std::shared_ptr<AssignmentDispatcher> = nullptr);
    ~PadComponent () override;

    juce::String getClassName () const override { return "PadComponent"; }

    Signal<PadComponent*> padClicked;
    Signal<int> padSelectClicked;
    Signal<PadComponent*> loadSampleRequested;
    /** "Add Layer..." was chosen. */
    Signal<PadComponent*> addLayerRequested;
    Signal<PadComponent*, juce::Point<int>> dragMoved;
    Signal<PadComponent*, SampleSource> sampleSourceChosen;
    Signal<PadComponent*, int> fileDragEntered;
    Signal<PadComponent*> dragFinished;
    Signal<> fileDragExited;
    Signal<PadComponent*, juce::StringArray> filesDroppedOnPad;

    int getIndex () const noexcept { return index; }
    VoiceDispatcher::SoundPointer getSound () const noexcept { return sound; }
    void setSound (VoiceDispatcher::SoundPointer);
    bool isSelected () const noexcept { return selected; }
    void setSelected (bool);
    bool hasInsertHighlight () const noexcept { return insertHighlight; }
    void setInsertHighlight (bool);
    /** Hides mute and solo while a reorder badge covers their place. */
    void setBadgesHidden (bool hidden);

    double getLastTriggerTime () const noexcept { return lastTriggerTime; }
    void setLastTriggerTime (double milliseconds) noexcept { lastTriggerTime = milliseconds; }
    bool isFlashOn () const noexcept { return flashOn; }
    void setFlashOn (bool on) noexcept { flashOn = on; }

    /** The pad's `sound` node in the state tree (invalid when the slot is empty). */
    juce::ValueTree getSoundNode () const;

    /** The context menu as it would be shown now. */
    std::unique_ptr<PopupMenu> createContextMenu ();
    void showContextMenu ();
    void populateGMMenu (PopupMenu&);
    void populateGroupMenu (PopupMenu&, juce::ValueTree group, bool listSelf);
    void showNameEditor ();
    juce::TextEditor* getNameEditor () const noexcept { return nameEditor.get (); }

    MuteSoloButton& getMuteButton () noexcept { return muteButton; }
    MuteSoloButton& getSoloButton () noexcept { return soloButton; }
    Label& getNameLabel () noexcept { return nameLabel; }

    /** Reveals a file in the system's file browser; tests replace it. */
    static std::function<void (const juce::File&)>& revealFile ();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized () override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;

    void assignmentsChanged () override { repaint (); }
    /** The area the learn overlay covers. */
    juce::Rectangle<int> learnOverlayArea () const;

    /** The menu a right click shows while MIDI learn runs. */
    std::unique_ptr<PopupMenu> createLearnMenu ();

    /** The dropped files a pad would load: existing files with a registered audio format
        and, when `checkReadable`, a header that format can read. */
    juce::StringArray audioFilesOf (const juce::StringArray&, bool checkReadable = false) const;

private:
    void updateControls ();
    void closeNameEditor ();
    juce::File sampleFile () const;

    AudioProcessor& processor;
    const int index;
    VoiceDispatcher::SoundPointer sound;
    bool selected = false;
    bool insertHighlight = false;
    bool badgesHidden = false;
    double lastTriggerTime = -1.0;
    bool flashOn = false;
    bool dragging = false;
    PadComponentAnimationStrip::Handle strip;
    Label nameLabel;
    MuteSoloButton muteButton;
    MuteSoloButton soloButton;
    std::unique_ptr<juce::TextEditor> nameEditor;
    /** The node being renamed and its name before, for the edit history. */
    juce::ValueTree renamedNode;
    juce::var nameBeforeRenaming;
    detail::ObjectCore soundObserver;
};

} // namespace korvel
