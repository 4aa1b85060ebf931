/*
 * Turns a document that is already in the current version into the tree StateLoader applies to its
 * target. It works on a copy of the state, moves each sound's parameter elements into one flat
 * block of PARAM nodes keyed by parameter id, and puts that block in place of any the copy held.
 * Numbers from the document are checked against the ranges of the plugin's own parameter layout on
 * the way.
 */
#include "kit/StateDeserialiser.h"
#include "engine/PadParameters.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "kit/StateSerialiser.h"

#include <cmath>
#include <map>

namespace korvel
{

namespace
{
/** Appends p:name; a void value leaves the entry to be completed from the parameter's
    current value. */
juce::ValueTree addParam (juce::ValueTree& block, int pad, const juce::Identifier& name, const juce::var& value)
{
    // ValueTree is a handle to shared data, so a caller can still change the returned node after
    // it has joined the block.
    juce::ValueTree param (Keys::PARAM);
    param.setProperty (Keys::id, parameterId (pad, name), nullptr);
    if (! value.isVoid())
        param.setProperty (Keys::value, value, nullptr);
    block.appendChild (param, nullptr);
    return param;
}

/** Range and default of a pad parameter, in real-world units, by name. */
struct Limits
{
    double start = 0.0, end = 1.0, defaultValue = 0.0;
};

Limits limitsOf (const juce::Identifier& name)
{
    // Built once, on first use. Only pad 0 is read, so its ranges serve for all pads, and a name
    // not in the table gets 0 to 1 with default 0.
    static const auto table = []
    {
        std::map<juce::String, Limits> limits;
        for (const auto& parameter : createParameterLayout())
        {
            int pad = -1;
            const auto name = parseParameterId (parameter->getParameterID(), &pad);
            if (pad != 0 || name.isNull())
                continue;
            const auto& range = parameter->getNormalisableRange();
            // getDefaultValue is normalised to 0..1, while start and end are real-world units, so
            // the default is converted to match them.
            limits[name.toString()] = {range.start, range.end, range.convertFrom0to1 (parameter->getDefaultValue())};
        }
        return limits;
    }();
    const auto found = table.find (name.toString());
    return found != table.end() ? found->second : Limits();
}

/** A document's number for a parameter: a value that is not finite (nan, inf) gives the
    parameter's default, anything else is clamped to its range. */
juce::var numberOf (const juce::ValueTree& node, const juce::Identifier& property, const juce::Identifier& parameter)
{
    // The void result makes addParam write the id without a value.
    if (! node.hasProperty (property))
        return {};
    const auto limits = limitsOf (parameter);
    const auto value = (double) node[property];
    // Clamping cannot catch nan, because every comparison with it is false and jlimit would pass
    // it through.
    if (! std::isfinite (value))
        return limits.defaultValue;
    return juce::jlimit (limits.start, limits.end, value);
}

void addPadParameters (juce::ValueTree& block, int pad, const juce::ValueTree& parameters)
{
    // Both are written as 0 up front, so they are in the block even when the sound has no such
    // element. The mere presence of a mute or solo element then sets 1, whatever its attributes
    // say.
    auto mute = addParam (block, pad, Keys::mute, 0);
    auto solo = addParam (block, pad, Keys::solo, 0);

    for (const auto& node : parameters)
    {
        if (node.hasType (Keys::volume))
            addParam (block, pad, Keys::volume, numberOf (node, Keys::db, Keys::volume));
        else if (node.hasType (Keys::shape))
            addParam (block, pad, Keys::shape, numberOf (node, Keys::macro, Keys::shape));
        else if (node.hasType (Keys::compression))
            addParam (block, pad, Keys::compression, numberOf (node, Keys::macro, Keys::compression));
        else if (node.hasType (Keys::tuning))
            addParam (block, pad, Keys::tuning, numberOf (node, Keys::ct, Keys::tuning));
        else if (node.hasType (Keys::pan))
            addParam (block, pad, Keys::reserved0, textToPan (node[Keys::position].toString()));
        else if (node.hasType (Keys::tone))
            addParam (block, pad, Keys::reserved1, numberOf (node, Keys::macro, Keys::reserved1));
        else if (node.hasType (Keys::mute))
            mute.setProperty (Keys::value, 1, nullptr);
        else if (node.hasType (Keys::solo))
            solo.setProperty (Keys::value, 1, nullptr);
    }

    if (pad >= 0 && pad < ParameterIds::numPads)
        for (const auto& name : ParameterIds::reservedParameterNames())
            addParam (block, pad, name, 0);
}
} // namespace

StateDeserialiser::StateDeserialiser (const juce::ValueTree& documentRoot)
    : root (documentRoot)
{
}

juce::ValueTree StateDeserialiser::deserialiseState() const
{
    auto top = root.getChildWithName (Keys::state);
    if (! top.isValid())
        top = root.getChildWithName (Keys::kit);
    if (! top.isValid())
        return {};

    // Sounds are edited below, and a plain ValueTree assignment would share its nodes with the
    // caller's document.
    auto copy = top.createCopy();
    juce::ValueTree block (Keys::parameters);

    for (auto sound : copy.getChildWithName (Keys::sounds))
    {
        if (! sound.hasType (Keys::sound))
            continue;
        const int pad = sound.getProperty (Keys::slot, -1);
        // A sound without this child gives an invalid tree: the loop over it runs zero times and
        // the removal below does nothing.
        const auto parameters = sound.getChildWithName (Keys::parameters);
        addPadParameters (block, pad, parameters);
        // The live form keeps parameter values in the block only.
        sound.removeChild (parameters, nullptr);
    }

    // getChildWithName returns the first match, so a block left in the copy would hide the new one
    // from StateLoader.
    copy.removeChild (copy.getChildWithName (Keys::parameters), nullptr);
    copy.appendChild (block, nullptr);
    StateSerialiser::expandHomeFolder (copy);
    return copy;
}

} // namespace korvel
