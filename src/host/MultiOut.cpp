/*
 * Translates state tree changes and pad exchanges into three virtual calls. The constructor only
 * connects signals, so no virtual call is made before the derived class exists. Names come from
 * the sound nodes, whose slot property gives the pad.
 */
#include "host/MultiOut.h"
#include "engine/AudioProcessor.h"
#include "kit/Keys.h"

namespace korvel::Host
{

MultiOut::MultiOut (AudioProcessor& processor) : signaler (processor.getStateTree())
{
    signaler.descendantPropertyChanged.connect (this, &MultiOut::propertyChanged);
    signaler.anyChildAdded.connect (this, &MultiOut::childAdded);
    signaler.anyChildRemoved.connect (this, &MultiOut::childRemoved);
    processor.getVoiceDispatcher().padsExchanged.connect (this, [this] (int a, int b) { swapPadTracks (a, b); });
}

MultiOut::~MultiOut() = default;

juce::String MultiOut::emptyPadMarker()
{
    return "(" + TRANS ("unused") + ")";
}

void MultiOut::propertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // A name counts only on a sound node, while the multi-out switch is taken from whichever node
    // carries it.
    if (property == Keys::name && node.hasType (Keys::sound))
        setTrackName (node[Keys::slot], node[Keys::name].toString());
    else if (property == Keys::multiOut)
        setMultiOutEnabled (node[Keys::multiOut]);
}

void MultiOut::childAdded (juce::ValueTree& child)
{
    if (child.hasType (Keys::sound))
        setTrackName (child[Keys::slot], child[Keys::name].toString());
}

void MultiOut::childRemoved (juce::ValueTree& child, int)
{
    // The removed node still holds its properties, so its slot can be read.
    if (child.hasType (Keys::sound))
        setTrackName (child[Keys::slot], emptyPadMarker());
}

} // namespace korvel::Host
