/*
 * Checks the editor's basic widgets without an editor or a processor: icons, buttons, labels,
 * combo box, menus and the alert strip. The signal tests connect lambdas that append to a list or
 * raise a counter, so the order and number of the signals can be compared as well as their
 * arrival. Clicks made with triggerClick() are posted and need a short run of the message loop,
 * while mouse events built by the helpers are delivered directly. The menu tests read back the
 * underlying JUCE menu to see which items and ids it really holds.
 */
#include "editor/ComboBox.h"
#include "editor/DrawableButton.h"
#include "editor/HamburgerMenuButton.h"
#include "editor/IconLoader.h"
#include "editor/Label.h"
#include "editor/OverlayAlert.h"
#include "editor/PopupMenu.h"
#include "editor/TextButton.h"
#include "support/ComponentEvents.h"

#include <gtest/gtest.h>

using namespace korvel;

namespace
{
/** Collects log lines while alive. */
class LogCapture : public juce::Logger
{
public:
    // Takes over as the global logger and remembers the one in place, which the destructor puts
    // back. Captures must therefore end in the reverse order of their creation, and none may
    // outlive the logger it replaced.
    LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String& m) override { lines.add (m); }
    juce::StringArray lines;

private:
    // Not owned; only kept to be reinstated.
    juce::Logger* previous;
};
} // namespace

// Goes through the icons by file name and asks for each as a drawable and as an image. An icon
// must load, have non-empty bounds and paint something, since a drawing can parse well and still
// come out blank.
TEST (IconLoader, EveryIconTheEditorNamesLoads)
{
    IconLoader::Handle icons;
    for (const auto* name : {"EllipsisVertical.svg", "ExternalLink.svg", "DropDownArrow.svg", "Mute.svg", "Solo.svg",
                             "Minus.svg", "PadSample.svg", "BrowseChild.svg", "BrowseParent.svg", "Location.svg",
                             "Folder.svg", "Left.svg", "Right.svg"})
    {
        auto drawable = icons->getDrawable (name);
        ASSERT_NE (drawable, nullptr) << name;
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty()) << name;
        const auto image = icons->getImage (name);
        ASSERT_TRUE (image.isValid()) << name;
        // Comparing two JUCE images compares their shared pixel data, not their content, so
        // equality means that the second request returned the same image and did not render it
        // again.
        EXPECT_EQ (icons->getImage (name), image) << "cached: " << name;

        // Both loop conditions test the flag, so the scan stops at the first pixel that is more
        // than half opaque.
        bool inked = false;
        for (int y = 0; y < image.getHeight() && !inked; ++y)
            for (int x = 0; x < image.getWidth() && !inked; ++x)
                inked = image.getPixelAt (x, y).getAlpha() > 128;
        EXPECT_TRUE (inked) << name << " draws something";
    }
}

// An unknown name must leave a usable button: there is no image and a line in the log, and a later
// call with a valid name still sets the icon.
TEST (IconLoader, AMissingIconLogsAndLeavesTheButtonWithoutIcon)
{
    LogCapture log;
    DrawableButton button;
    button.setIcon ("NoSuchIcon.svg");
    EXPECT_EQ (button.getNormalImage(), nullptr);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("IconLoader: Could not load image"));
    button.setIcon ("Mute.svg");
    EXPECT_NE (button.getNormalImage(), nullptr);
}

// Listeners may rely on this order: text first, then the general change, then index and id. The
// item with id 7 is the second one added, so its zero-based index is 1.
TEST (Widgets, ComboBoxSignalsInOrder)
{
    ComboBox box;
    box.addItem ("One", 1);
    box.addItem ("Two", 7);
    juce::StringArray calls;
    Object observer;
    box.textChanged.connect (&observer, [&] (juce::String t) { calls.add ("text " + t); });
    box.changed.connect (&observer, [&] { calls.add ("changed"); });
    box.selectedIndexChanged.connect (&observer, [&] (int i) { calls.add ("index " + juce::String (i)); });
    box.selectedIdChanged.connect (&observer, [&] (int i) { calls.add ("id " + juce::String (i)); });

    box.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (calls, juce::StringArray ({"text Two", "changed", "index 1", "id 7"}));

    calls.clear();
    // Text that matches no item leaves nothing selected, so only the first two signals are sent.
    box.setText ("free text", juce::sendNotificationSync);
    EXPECT_EQ (calls, juce::StringArray ({"text free text", "changed"})) << "no index or id without a selection";
}

TEST (Widgets, ButtonsAndLabelsSignal)
{
    Object observer;
    TextButton toggle ("t");
    toggle.setClickingTogglesState (true);
    juce::StringArray calls;
    toggle.clickedSignal.connect (&observer, [&] { calls.add ("clicked"); });
    toggle.toggledSignal.connect (&observer, [&] (bool on) { calls.add (on ? "on" : "off"); });
    toggle.triggerClick();
    // Each posted click gets its own run of the loop, so the second starts from the state that the
    // first one left.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    toggle.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (calls, juce::StringArray ({"clicked", "on", "clicked", "off"}));

    Label label;
    juce::StringArray texts;
    int clicks = 0;
    label.textChanged.connect (&observer, [&] (juce::String t) { texts.add (t); });
    label.clicked.connect (&observer, [&] { ++clicks; });
    label.setText ("Kick", juce::sendNotificationSync);
    // The label needs a size for the click at 5, 5 to land inside it.
    label.setBounds (0, 0, 50, 20);
    test::clickOn (label, {5.0f, 5.0f});
    EXPECT_EQ (texts, juce::StringArray ({"Kick"}));
    EXPECT_EQ (clicks, 1);
    // From here a single click opens the text editor, so the click counter has to stay where it
    // was.
    label.setEditable (true);
    test::clickOn (label, {5.0f, 5.0f});
    EXPECT_EQ (clicks, 1) << "no click signal when a click edits";
}

// The request is sent on mouse-up, but only after a mouse-down on the button, and it carries
// whether Alt was held.
TEST (Widgets, MenuButtonAsksForTheMenuOnMouseUpAfterMouseDownWithAlt)
{
    HamburgerMenuButton button;
    button.setBounds (0, 0, 25, 24);
    std::vector<bool> requests;
    Object observer;
    button.menuRequested.connect (&observer, [&] (bool alt) { requests.push_back (alt); });

    // Called through juce::Component, where mouseUp() is public, whatever access the button class
    // gives it.
    static_cast<juce::Component&> (button).mouseUp (test::mouseEventOn (button, {5.0f, 5.0f}));
    EXPECT_TRUE (requests.empty()) << "a mouse-up alone does nothing";

    test::clickOn (button, {5.0f, 5.0f});
    test::clickOn (button, {5.0f, 5.0f}, juce::ModifierKeys::altModifier);
    // The extra parentheses keep the comma inside the braces from being read as a separator of
    // macro arguments.
    EXPECT_EQ (requests, (std::vector<bool>{false, true}));
}

// Ids are given out depth first over the whole menu, so a result picked in a submenu can be routed
// from the top menu.
TEST (PopupMenu, NumbersItemsAcrossSubmenusAndRoutesResults)
{
    auto sub = std::make_shared<PopupMenu>();
    juce::StringArray ran;
    sub->addItem ("A", [&] { ran.add ("A"); });
    sub->addItem ("B", [&] { ran.add ("B"); });

    PopupMenu menu;
    menu.addItem ("First", [&] { ran.add ("First"); });
    menu.addSeparatorItem();
    menu.addSubMenuItem ("Sub", sub);
    auto last = menu.addItem ("Last", [&] { ran.add ("Last"); });
    Object observer;
    int triggered = 0;
    last->triggered.connect (&observer, [&] { ++triggered; });

    // First 1, separator 2, A 3, B 4, Last 5.
    EXPECT_EQ (menu.getNextItemId(), 6);
    // The results come out of order on purpose, so what ran must follow the ids and not the menu
    // order. 99 and 0 belong to no item and must run nothing; 0 is what JUCE reports when a menu
    // is dismissed.
    for (int id : {4, 1, 5, 3, 99, 0})
        menu.handleResult (id);
    EXPECT_EQ (ran, juce::StringArray ({"B", "First", "Last", "A"}));
    // Only id 5 belongs to the last item, so its signal fires once, next to its callback.
    EXPECT_EQ (triggered, 1);

    juce::StringArray shown;
    // The iterator goes into submenus. The separator uses up number 2 but shows id 0, as does the
    // entry that opens the submenu, since neither can be chosen.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        shown.add (it.getItem().text + ":" + juce::String (it.getItem().itemID));
    EXPECT_EQ (shown, juce::StringArray ({"First:1", ":0", "Sub:0", "A:3", "B:4", "Last:5"}));
}

TEST (PopupMenu, ChangingAnItemRebuildsTheMenu)
{
    auto sub = std::make_shared<PopupMenu>();
    auto inner = sub->addItem ("Inner", {});
    PopupMenu menu;
    auto item = menu.addItem ("Before", {});
    menu.addSubMenuItem ("Sub", sub);

    // The items are changed after the submenu has been attached, so the edits must reach a menu
    // that is already built, including the one made to an item inside the submenu.
    item->setText ("After");
    item->setTicked (true);
    inner->setEnabled (false);

    juce::StringArray shown;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        shown.add (it.getItem().text + (it.getItem().isTicked ? "+" : "") + (it.getItem().isEnabled ? "" : "-"));
    EXPECT_EQ (shown, juce::StringArray ({"After+", "Sub", "Inner-"}));
}

// A command's id comes back as a menu result too. The menu must answer false to it, leaving it
// unhandled, and true to its own item, which has number 2 because the command takes up the first
// position.
TEST (PopupMenu, CommandResultsAreLeftToTheCommandManager)
{
    juce::ApplicationCommandManager manager;
    juce::ApplicationCommandInfo info (0xAFF01);
    info.setInfo ("New Kit", "Creates a new empty kit", "Application", 0);
    manager.registerCommand (info);

    PopupMenu menu;
    bool ran = false;
    menu.addCommand (manager, 0xAFF01);
    menu.addItem ("Plain", [&] { ran = true; });
    EXPECT_FALSE (menu.handleResult (0xAFF01));
    EXPECT_FALSE (ran);
    EXPECT_TRUE (menu.handleResult (2));
    EXPECT_TRUE (ran);
}

TEST (OverlayAlert, StripLayoutAndDismissing)
{
    juce::Component target;
    target.setBounds (0, 0, 600, 300);
    juce::Component elsewhere;
    target.addAndMakeVisible (elsewhere);
    elsewhere.setBounds (0, 200, 600, 100);

    auto alert = std::make_unique<OverlayAlert> ("Pads were reordered.", target);
    int dismissed = 0, extraClicks = 0;
    alert->setOnDismiss ([&] { ++dismissed; });
    auto extra = std::make_shared<TextButton> ("Undo");
    Object observer;
    extra->clickedSignal.connect (&observer, [&] { ++extraClicks; });
    alert->addButton (extra);
    // Set between the two buttons on purpose: the width must hold for the button added before it
    // and for the one added after it.
    alert->setButtonWidth (juce::Grid::Px (80));
    auto second = std::make_shared<TextButton> ("More");
    alert->addButton (second);
    alert->show();

    // The strip takes the full width of its target at the top and is 37 pixels high. With a margin
    // of 10, the message starts at x = 10 and the last extra button ends at 600 - 10 = 590.
    EXPECT_EQ (alert->getBounds(), juce::Rectangle<int> (0, 0, 600, 37));
    EXPECT_EQ (alert->getParentComponent(), &target);
    EXPECT_EQ (extra->getWidth(), 80);
    EXPECT_EQ (second->getWidth(), 80) << "a second extra button gets the same column width";
    EXPECT_EQ (alert->getDismissButton().getWidth(), 80);
    EXPECT_EQ (alert->getDismissButton().getButtonText(), "Ok");
    EXPECT_EQ (second->getRight(), 590);
    EXPECT_EQ (alert->getMessageBounds().getX(), 10);

    // The strip paints the alert colours.
    const auto image = alert->createComponentSnapshot (alert->getLocalBounds(), false);
    // The point 2, 2 lies inside the margin, clear of text and buttons, so it shows the plain
    // background.
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff0089ff));

    // A click on the strip's own button runs only that button.
    extra->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (extraClicks, 1);
    EXPECT_EQ (dismissed, 0);

    // The listener is called by hand, so the component that the event names decides the outcome: a
    // button inside the strip counts as the strip, and a sibling in the target counts as
    // elsewhere.
    OverlayAlert::DismissListener listener (*alert);
    listener.mouseDown (test::mouseEventOn (*extra, {1.0f, 1.0f}));
    EXPECT_EQ (dismissed, 0) << "a click inside a strip does not dismiss";
    listener.mouseDown (test::mouseEventOn (elsewhere, {1.0f, 1.0f}));
    EXPECT_EQ (dismissed, 1) << "a click elsewhere in the target dismisses";

    alert->getDismissButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The callback from the click elsewhere did not use the strip up; its own button still reports
    // a second dismissal.
    EXPECT_EQ (dismissed, 2);

    alert.reset();
    // Only the other child is left, so destroying the strip also removed it from the target.
    EXPECT_EQ (target.getNumChildComponents(), 1) << "the strip leaves its target";
}
