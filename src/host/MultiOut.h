#pragma once

#include "common/Object.h"
#include "kit/ValueTreeSignaler.h"

namespace korvel
{
class AudioProcessor;
}

namespace korvel::Host
{

/** Follows the live state and the engine's pad exchanges and turns them into the few
    operations a host's track layout for the per-pad outputs needs; a host integration
    implements those. */
class MultiOut : public Object
{
public:
    explicit MultiOut (AudioProcessor& processor);
    ~MultiOut() override;

    juce::String getClassName() const override { return "MultiOut"; }

    virtual void setMultiOutEnabled (bool enabled) = 0;
    virtual void setTrackName (int pad, const juce::String& name) = 0;
    virtual void swapPadTracks (int a, int b) = 0;

    /** What a pad without a sound is called: "(unused)", translated. */
    static juce::String emptyPadMarker();

private:
    void propertyChanged (juce::ValueTree& node, const juce::Identifier& property);
    void childAdded (juce::ValueTree& child);
    void childRemoved (juce::ValueTree& child, int index);

    ValueTreeSignaler signaler;
};

} // namespace korvel::Host
