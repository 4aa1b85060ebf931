#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace korvel
{

/** The "USER KITS" section header of the kit selector's list, with a link icon: clicking
    it opens the user kits folder in the system's file browser and keeps the list open. */
class UserKitHeaderComponent : public juce::PopupMenu::CustomComponent, public Object
{
public:
    UserKitHeaderComponent ();

    juce::String getClassName () const override { return "UserKitHeaderComponent"; }

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Where the icon goes in a header of the given size (with the look's bold menu font). */
    juce::Rectangle<int> iconBounds (int width, int height) const;

    /** Opens a folder in the file browser; replaced in tests. */
    static std::function<void (const juce::File&)>& folderOpener ();

private:
    std::unique_ptr<juce::Drawable> icon;
};

} // namespace korvel
