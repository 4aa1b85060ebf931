/*
 * Turns a flat list of parameter values into nodes below the pads' sounds. collect() splits each
 * parameter's id into name and pad, finds the sound with that slot and appends the node that
 * describedNode() picks: the sound model's description where there is one, otherwise the plain
 * node from create(). Writes go to a copy, so the tree passed in stays as it was.
 */
#include "kit/CollectPadParameters.h"
#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"

namespace korvel
{

namespace
{
juce::ValueTree valueNode (const juce::Identifier& type, const juce::Identifier& property, const juce::var& value)
{
    juce::ValueTree node (type);
    node.setProperty (property, value, nullptr);
    return node;
}

/** The node with the pad's sound model details, when the pad has a sound to ask. */
juce::ValueTree describedNode (const juce::Identifier& name, double value, const SampledSound* sound)
{
    if (sound != nullptr)
    {
        if (name == Keys::shape)
            return sound->describeShape (value);
        if (name == Keys::compression)
            return sound->describeCompression (value);
        // The tone goes by the name reserved1 among the parameters, and the pan by reserved0.
        if (name == Keys::reserved1)
            return sound->describeTone (value);
    }
    return PadParameterNodes::create (name, value);
}
} // namespace

juce::ValueTree PadParameterNodes::create (const juce::Identifier& name, double value)
{
    if (name == Keys::volume)
        return valueNode (Keys::volume, Keys::db, value);
    if (name == Keys::shape)
        return valueNode (Keys::shape, Keys::macro, value);
    if (name == Keys::compression)
        return valueNode (Keys::compression, Keys::macro, value);
    if (name == Keys::tuning)
        return valueNode (Keys::tuning, Keys::ct, value);
    // The pan is stored as text, unlike the numeric values around it.
    if (name == Keys::reserved0)
        return valueNode (Keys::pan, Keys::position, panToText (value));
    if (name == Keys::reserved1)
        return valueNode (Keys::tone, Keys::macro, value);
    // A switch is stored by its presence: 1.0 gives an empty node, while 0.5 falls through to the
    // invalid tree and collect() leaves it out.
    if ((name == Keys::mute || name == Keys::solo) && value > 0.5)
        return juce::ValueTree (name);
    return {};
}

juce::ValueTree PadParameterNodes::collect (const juce::ValueTree& sounds, const juce::ValueTree& parameterBlock,
                                            const VoiceDispatcher* dispatcher)
{
    auto copy = sounds.isValid() ? sounds.createCopy() : juce::ValueTree (Keys::sounds);

    for (const auto& param : parameterBlock)
    {
        int pad = -1;
        const auto name = parseParameterId (param[Keys::id].toString(), &pad);
        if (name.isNull())
            continue;

        // A ValueTree refers to shared data, so changes to this sound land in the copy. Values for
        // a slot without a sound are dropped.
        auto sound = copy.getChildWithProperty (Keys::slot, pad);
        if (! sound.isValid())
            continue;

        // Shared ownership keeps the model alive while its description is built, even if the pad
        // gets another sound meanwhile.
        std::shared_ptr<SampledSound> model;
        if (dispatcher != nullptr && pad < ParameterIds::numPads)
            model = dispatcher->soundAt (pad);

        auto node = describedNode (name, (double) param[Keys::value], model.get());
        // The child is created with the first valid node. One already in the copied sound is added
        // to, not replaced.
        if (node.isValid())
            sound.getOrCreateChildWithName (Keys::parameters, nullptr).appendChild (node, nullptr);
    }
    return copy;
}

} // namespace korvel
