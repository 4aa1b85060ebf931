/*
 * Shows a notice strip inside a target component and runs a dismiss action on "Ok" or on a
 * mouse-down elsewhere in the target. show() makes the strip a child of the target and starts
 * listening to its mouse events; the destructor undoes both. Each added item or width change lays
 * the grid out again in resized(), which also stores the rectangle that paint() fills with the
 * message.
 */
#include "editor/OverlayAlert.h"
#include "editor/Palette.h"

namespace korvel
{

OverlayAlert::OverlayAlert (const juce::String& text, juce::Component& targetComponent)
    : target (&targetComponent), dismissButton (juce::translate ("Ok"))
{
    message.setText (text);
    message.setWordWrap (juce::AttributedString::byWord);
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (dismissButton);
    dismissButton.clickedSignal.connect (this, [this] { dismiss(); });
    setVisible (false);
}

// The target holds a plain pointer to the listener, so it must be taken off before that member
// dies; the target may already be gone, hence the null test. The look and feel is a member too and
// is detached first.
OverlayAlert::~OverlayAlert()
{
    if (listening && target != nullptr)
        target->removeMouseListener (&dismissListener);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    setLookAndFeel (nullptr);
}

void OverlayAlert::setOnDismiss (std::function<void()> action) { onDismiss = std::move (action); }

void OverlayAlert::dismiss()
{
    if (onDismiss)
    {
        // The action usually deletes this strip.
        auto action = onDismiss;
        // Runs the copy, so the closure outlives the strip if the call deletes it. Nothing here
        // may touch a member afterwards.
        action();
    }
}

void OverlayAlert::addButton (std::shared_ptr<juce::Button> button) { addItem (std::move (button)); }

void OverlayAlert::addItem (std::shared_ptr<juce::Component> item)
{
    addAndMakeVisible (*item);
    buttons.push_back (std::move (item));
    resized();
}

void OverlayAlert::setButtonWidth (juce::Grid::TrackInfo width)
{
    buttonWidth = width;
    resized();
}

void OverlayAlert::show()
{
    if (target == nullptr)
        return;
    setVisible (true);
    target->addAndMakeVisible (this);
    setBounds (0, 0, target->getWidth(), height);
    shadower.setOwner (this);
    // The flag keeps a second show() from registering the listener twice; "true" also brings
    // events from the target's nested children.
    if (!listening)
    {
        target->addMouseListener (&dismissListener, true);
        listening = true;
    }
}

void OverlayAlert::resized()
{
    using Track = juce::Grid::TrackInfo;
    grid = {};
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::stretch;
    grid.alignContent = juce::Grid::AlignContent::stretch;
    grid.columnGap = grid.rowGap = juce::Grid::Px (10);
    grid.templateRows = {Track (juce::Grid::Fr (1))};
    grid.templateColumns = {Track (juce::Grid::Fr (1)), buttonWidth};
    // The empty first item reserves the flexible message column. With two extra buttons in a 400
    // px strip, 380 px remain inside the margins; three 50 px columns and three 10 px gaps leave
    // the message 200 px.
    grid.items = {juce::GridItem(), juce::GridItem (dismissButton)};
    for (auto& button : buttons)
    {
        grid.templateColumns.add (buttonWidth);
        grid.items.add (juce::GridItem (*button));
    }
    grid.performLayout (getLocalBounds().reduced (10));
    messageBounds = grid.items.getReference (0).currentBounds.getSmallestIntegerContainer();
}

void OverlayAlert::paint (juce::Graphics& g)
{
    g.fillAll (findColour (alertBackgroundColourId));
    auto text = message;
    text.setColour (findColour (alertTextColourId));
    text.setFont (juce::Font (12.0f));
    text.setJustification (juce::Justification::centredLeft);
    juce::TextLayout layout;
    layout.createLayout (text, (float)messageBounds.getWidth(), 10000000.0f);
    layout.draw (g, messageBounds.toFloat());
}

void OverlayAlert::DismissListener::mouseDown (const juce::MouseEvent& e)
{
    // Walks up from the clicked component, so a click on a button inside a strip counts as inside
    // it.
    for (auto* c = e.eventComponent; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<OverlayAlert*> (c) != nullptr)
            return;
    alert.dismiss();
}

OverlayAlert::OALookAndFeel::OALookAndFeel()
{
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff5f5f5));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff5f5f5));
}

void OverlayAlert::OALookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                        bool highlighted, bool down)
{
    const auto c = button.findColour (juce::TextButton::textColourOnId);
    const auto area = button.getLocalBounds().toFloat().reduced (2.0f);
    if (down)
    {
        g.setColour (c.withAlpha ((juce::uint8)0x33));
        g.fillRoundedRectangle (area, 5.0f);
    }
    g.setColour (highlighted ? Palette::lightened (c) : c);
    g.drawRoundedRectangle (area, 5.0f, 1.0f);
}

} // namespace korvel
