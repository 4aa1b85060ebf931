#pragma once

#include "editor/DirectoryList.h"
#include "editor/DirectoryListBox.h"
#include "editor/DrawableButton.h"
#include "editor/Label.h"

#include <deque>
#include <memory>

namespace korvel
{

class KitManager;

/** The small file browser inside a pad's "Browse Sample" menu: starts from places near the
    pad's sample, walks into folders and kit files with a sliding animation, and hands out
    the audio file or stored sample the user picks, closing the menu. */
class DirectoryBrowser : public juce::PopupMenu::CustomComponent, public juce::ChangeListener, public Object
{
public:
    static constexpr int slideMs = 100;

    DirectoryBrowser (const juce::String& startFolder, KitManager* kits);
    ~DirectoryBrowser () override;

    juce::String getClassName () const override { return "DirectoryBrowser"; }

    Signal<SampleSource> sourceChosen;

    void enterFolder (const juce::String& path);
    void goBack ();
    void showList (std::unique_ptr<DirectoryList> list, bool backwards);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void resized () override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    DirectoryList* getCurrentList () const noexcept { return currentList.get (); }
    DirectoryListBox* getCurrentListBox () const noexcept { return currentBox.get (); }
    DrawableButton& getHeaderButton () noexcept { return headerButton; }
    Label& getHeaderLabel () noexcept { return headerLabel; }
    const std::deque<juce::String>& getHistory () const noexcept { return history; }
    bool isSliding () const noexcept { return incomingBox != nullptr; }
    /** The header's text at the top level. */
    juce::String topLevelHeader () const;
    /** The name of the header button's icon. */
    const juce::String& getHeaderIcon () const noexcept { return headerIcon; }

private:
    void chooseSource (const SampleSource&);
    void connect (DirectoryList&);
    void finishSlide ();
    std::unique_ptr<DirectoryList> listFor (const juce::String& path) const;
    bool startFolderExists () const;

    const juce::String startFolder;
    KitManager* const kits;
    DrawableButton headerButton;
    Label headerLabel;
    juce::String headerIcon;
    std::unique_ptr<DirectoryListBox> currentBox;
    std::unique_ptr<DirectoryList> currentList;
    std::unique_ptr<DirectoryListBox> incomingBox;
    std::unique_ptr<DirectoryList> incomingList;
    std::deque<juce::String> history;
    juce::ComponentAnimator animator;
    juce::String audioWildcard;
};

} // namespace korvel
