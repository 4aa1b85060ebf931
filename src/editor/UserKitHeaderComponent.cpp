/*
 * Draws a menu section header with an icon after its text, and opens the user kit folder when
 * pressed. The icon is placed by measuring the header text in the look's bold menu font, so
 * without the program's own look only the header is drawn.
 */
#include "editor/UserKitHeaderComponent.h"
#include "editor/IconLoader.h"
#include "editor/LookAndFeel.h"
#include "editor/Palette.h"
#include "kit/KitManager.h"

namespace korvel
{

// Passing false turns off automatic triggering, so a click on the header does not choose an item
// and dismiss the menu.
UserKitHeaderComponent::UserKitHeaderComponent ()
    : juce::PopupMenu::CustomComponent (false)
{
    IconLoader::Handle icons;
    icon = icons->getDrawable ("ExternalLink.svg");
}

void UserKitHeaderComponent::getIdealSize (int& idealWidth, int& idealHeight)
{
    // Zero asks for no width of its own, which leaves the menu's width to the other items.
    idealWidth = 0;
    idealHeight = 22;
}

juce::Rectangle<int> UserKitHeaderComponent::iconBounds (int width, int height) const
{
    auto* lf = dynamic_cast<LookAndFeel*> (&getLookAndFeel ());
    if (lf == nullptr)
        return {};
    const auto font = lf->getPopupMenuFont ().boldened ();
    const auto textWidth = (int)std::ceil (font.getStringWidthFloat (juce::translate ("USER KITS")));
    // With a text 70 wide in a 200 by 22 header, x is min(184, 70) + 13 = 83 and g is 17, giving a
    // box 17 wide and 9 high.
    const auto x = juce::jmin (width - 16, textWidth) + 13;
    const auto g = (int)(0.8 * height);
    return {x, 6, juce::jmax (0, g), juce::jmax (0, g - 8)};
}

void UserKitHeaderComponent::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel ();
    lf.drawPopupMenuSectionHeader (g, getLocalBounds (), juce::translate ("USER KITS"));
    if (icon == nullptr || dynamic_cast<LookAndFeel*> (&lf) == nullptr)
        return;

    const auto colour = isItemHighlighted () ? Palette::highlightColour
                                             : (lf.isColourSpecified (juce::PopupMenu::headerTextColourId)
                                                    ? lf.findColour (juce::PopupMenu::headerTextColourId)
                                                    : juce::Colours::black);
    // Recolouring changes the drawable, so it is done on a copy: the kept icon must stay black for
    // the next paint to find the colour to replace.
    auto copy = icon->createCopy ();
    copy->replaceColour (juce::Colour (0xFF000000), colour);
    copy->drawWithin (g, iconBounds (getWidth (), getHeight ()).toFloat (), juce::RectanglePlacement::centred, 1.0f);
}

std::function<void (const juce::File&)>& UserKitHeaderComponent::folderOpener ()
{
    // One function shared by all headers; a replacement stays in force until another is assigned.
    static std::function<void (const juce::File&)> open = [] (const juce::File& folder) { folder.startAsProcess (); };
    return open;
}

void UserKitHeaderComponent::mouseDown (const juce::MouseEvent&)
{
    const auto folder = KitManager::userKitFolder ();
    if (folder.isDirectory ())
        folderOpener () (folder);
}

} // namespace korvel
