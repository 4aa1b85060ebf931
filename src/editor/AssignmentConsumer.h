#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace korvel
{

class AssignmentDispatcher;

/** A control MIDI learn can assign a note or controller to: it names its own entry in one
    list of the active mapping and draws the learn overlay over its component. */
class AssignmentConsumer : public Object
{
public:
    /** The overlay's fill alpha over the learn colour. */
    static constexpr juce::uint8 overlayAlpha = 0x4c;

    /** A null dispatcher gives a control that never learns. */
    explicit AssignmentConsumer (std::shared_ptr<AssignmentDispatcher>);
    ~AssignmentConsumer() override;

    juce::String getClassName() const override { return "AssignmentConsumer"; }

    /** The dispatcher's assignments or learn state changed: the control repaints. */
    virtual void assignmentsChanged() = 0;

    const std::shared_ptr<AssignmentDispatcher>& getDispatcher() const noexcept { return dispatcher; }
    const juce::Identifier& getMapType() const noexcept { return mapType; }
    const juce::Identifier& getKeyProperty() const noexcept { return keyProperty; }
    const juce::var& getKeyValue() const noexcept { return keyValue; }
    void setKeyValue (const juce::var& value) { keyValue = value; }

    /** This control's entry in its list of the active mapping; invalid when there is none. */
    juce::ValueTree findItem() const;
    /** The assigned note or controller as the badge shows it; empty when unassigned. */
    juce::String assignmentText() const;

    /** Makes this control the one that learns the next event. */
    void makeCurrent();
    bool isCurrent() const noexcept;
    /** Whether learning runs for this control: controllers are learned only by the
        standalone application, so in a plug-in only pads take part. */
    bool isLearning() const;

    /** Draws the learn overlay over `area` of `component` while learning runs: a tint, the
        corner marks of the current control and the assignment badge. */
    void paintOverlay (juce::Graphics&, const juce::Component&, juce::Rectangle<int> area) const;

protected:
    void setMapType (const juce::Identifier& list, const juce::Identifier& key)
    {
        mapType = list;
        keyProperty = key;
    }

private:
    bool takesPart() const;

    std::shared_ptr<AssignmentDispatcher> dispatcher;
    juce::Identifier mapType;
    juce::Identifier keyProperty;
    juce::var keyValue;
};

} // namespace korvel
