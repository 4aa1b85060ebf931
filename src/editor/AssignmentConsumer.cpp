/*
 * Ties a control to its stored MIDI assignment and paints the learn overlay over it. The shared
 * dispatcher knows which consumer is current and signals changes; consumers select themselves
 * there and withdraw when destroyed. The assignment is looked up in the state tree whenever it is
 * needed, so no copy can go stale. Without a dispatcher, a consumer takes no part in learning.
 */
#include "editor/AssignmentConsumer.h"
#include "editor/AssignmentDispatcher.h"
#include "editor/Palette.h"
#include "engine/AudioProcessor.h"
#include "kit/Keys.h"

#include <cmath>

namespace korvel
{

AssignmentConsumer::AssignmentConsumer (std::shared_ptr<AssignmentDispatcher> d)
    : dispatcher (std::move (d))
{
    // Passing this object as observer ends the connection with it, so the captured pointer is not
    // called afterwards.
    if (dispatcher != nullptr)
        dispatcher->assignmentsChanged.connect (this, [this] { assignmentsChanged(); });
}

AssignmentConsumer::~AssignmentConsumer()
{
    // Events that arrive later must not reach a control that is gone.
    if (dispatcher != nullptr && dispatcher->getCurrentConsumer() == this)
        dispatcher->setCurrentConsumer (nullptr);
}

juce::ValueTree AssignmentConsumer::findItem() const
{
    if (dispatcher == nullptr)
        return {};
    // A missing level yields an invalid tree, and further lookups on that stay invalid, so the
    // steps need no checks between them.
    return dispatcher->getProcessor()
        .getStateTree()
        .getChildWithName (Keys::mapping)
        .getChildWithName (mapType)
        .getChildWithProperty (keyProperty, keyValue);
}

juce::String AssignmentConsumer::assignmentText() const
{
    const auto item = findItem();
    return item.isValid() ? MidiLearnReceiver::Event::fromItem (item).describe() : juce::String();
}

void AssignmentConsumer::makeCurrent()
{
    if (dispatcher == nullptr)
        return;
    // Set before the signal goes out, so that slots asking isCurrent() already see the new choice.
    dispatcher->setCurrentConsumer (this);
    dispatcher->assignmentsChanged.emit();
}

bool AssignmentConsumer::isCurrent() const noexcept
{
    return dispatcher != nullptr && dispatcher->getCurrentConsumer() == this;
}

bool AssignmentConsumer::takesPart() const
{
    if (dispatcher == nullptr)
        return false;
    // These two maps take part only in the standalone build; other map types do so in every
    // wrapper.
    const bool controllerList = mapType == Keys::parameterMap || mapType == Keys::padSelectMap;
    return !controllerList || dispatcher->getProcessor().isStandaloneWrapper();
}

// takesPart() must come first, as it also rules out a null dispatcher.
bool AssignmentConsumer::isLearning() const { return takesPart() && dispatcher->isLearning(); }

void AssignmentConsumer::paintOverlay (juce::Graphics& g, const juce::Component& component,
                                       juce::Rectangle<int> area) const
{
    if (!isLearning())
        return;

    const auto colour = component.findColour (learnOverlayColourId);
    g.setColour (colour.withAlpha (overlayAlpha));
    g.fillRect (area);

    const auto x0 = (float)area.getX() + 2.0f;
    const auto y0 = (float)area.getY() + 2.0f;
    // Two pixels are left free on each side; the limit keeps tiny areas from giving negative
    // sizes.
    const auto w = (float)juce::jmax (0, area.getWidth() - 4);
    const auto h = (float)juce::jmax (0, area.getHeight() - 4);

    if (isCurrent())
    {
        juce::Path marks;
        const auto corner = [&marks] (float ax, float ay, float cx, float cy, float bx, float by)
        {
            marks.startNewSubPath (ax, ay);
            marks.lineTo (cx, cy);
            marks.lineTo (bx, by);
        };
        // Each call draws an L through its middle point. For an area of 40 by 20 at the origin,
        // the top right mark runs (33, 2), (38, 2), (38, 7).
        corner (x0, y0 + 5.0f, x0, y0, x0 + 5.0f, y0);
        corner (x0 + w - 5.0f, y0, x0 + w, y0, x0 + w, y0 + 5.0f);
        corner (x0 + w, y0 + h - 5.0f, x0 + w, y0 + h, x0 + w - 5.0f, y0 + h);
        corner (x0 + 5.0f, y0 + h, x0, y0 + h, x0, y0 + h - 5.0f);
        g.setColour (Palette::black);
        g.strokePath (marks, juce::PathStrokeType (1.0f));
    }

    const auto text = assignmentText();
    if (text.isEmpty())
        return;

    const auto font = g.getCurrentFont().withHeight (11.0f);
    const auto innerWidth = juce::jmax (0.0f, w - 6.0f);
    const auto innerHeight = juce::jmax (0.0f, h - 6.0f);
    const auto badgeHeight = juce::jmin (innerHeight, 13.0f);
    // The badge sits at the bottom right and is capped by the inner area. In that 40 by 20 area,
    // text 17.3 wide gives 18 + 4 = 22, so the badge spans x 13 to 35 and y 5 to 15.
    const auto badgeWidth = juce::jmin (innerWidth, std::ceil (font.getStringWidthFloat (text)) + 4.0f);
    const juce::Rectangle<float> badge (x0 + 3.0f + innerWidth - badgeWidth, y0 + 3.0f + innerHeight - badgeHeight,
                                        badgeWidth, badgeHeight);
    g.setColour (Palette::white);
    g.fillRect (badge);
    // The cast selects the byte overload, where 0xff is opaque; a plain int would be ambiguous
    // with the float one.
    g.setColour (colour.withAlpha ((juce::uint8)0xff));
    g.drawRect (badge, 1.0f);
    g.setColour (Palette::black);
    g.setFont (font);
    // The last argument allows an ellipsis, needed when the cap makes the badge narrower than its
    // text.
    g.drawText (text, badge, juce::Justification::centred, true);
}

} // namespace korvel
