/*
 * Upgrades a document tree by one format version per call, so going from version 0 to 5 takes five
 * calls, each given the previous result. `convert` picks the step for the version, and the step
 * edits a deep copy, leaving the caller's tree alone. Until version 3 the pad parameters sit in
 * one flat list with "n:name" ids; the step from 3 spreads them over the sounds and wraps the
 * content in a new root. The helpers take `ValueTree` handles that share their node, so edits made
 * through them show up in the tree being built. An invalid result means that the document could
 * not be converted.
 */
#include "kit/StateLoaderConversions.h"
#include "kit/CollectPadParameters.h"
#include "kit/Keys.h"
#include "kit/KitManager.h"
#include "kit/MappingPresets.h"
#include "kit/ParameterIds.h"
#include "kit/SampleSource.h"

#include <map>

namespace korvel
{

namespace
{
// Subtracted from a note to get a pad index: note 36 is pad 0, note 40 is pad 4.
constexpr int firstPadNote = 36;

// `holder` is passed by value but refers to the same node, so the entry lands in the caller's
// tree.
void recordConversion (juce::ValueTree holder, int fromVersion)
{
    if (! holder.isValid())
        return;
    juce::ValueTree conversion (Keys::conversion);
    conversion.setProperty (Keys::version, fromVersion, nullptr);
    holder.getOrCreateChildWithName (Keys::importHistory, nullptr).appendChild (conversion, nullptr);
}

/** Records the step in the document's history and moves it to the next version. */
juce::ValueTree finishStep (juce::ValueTree tree, juce::ValueTree historyHolder, int fromVersion)
{
    // `historyHolder` may be a node below `tree`: the step from version 4 keeps its history there,
    // while the version number stays on the root.
    recordConversion (historyHolder, fromVersion);
    tree.setProperty (Keys::version, fromVersion + 1, nullptr);
    return tree;
}

/** A copy of `node` under another type, with its properties and children. */
juce::ValueTree renamed (const juce::ValueTree& node, const juce::Identifier& type)
{
    // The type of a `ValueTree` is fixed once it is created, so renaming means copying. The
    // children are cloned too, so handles into the old node do not reach the copy.
    juce::ValueTree copy (type);
    copy.copyPropertiesAndChildrenFrom (node, nullptr);
    return copy;
}

void replaceChild (juce::ValueTree& parent, const juce::ValueTree& old, const juce::ValueTree& replacement)
{
    // Taken before the removal, so that the replacement gets the old node's position among its
    // siblings.
    const auto index = parent.indexOf (old);
    parent.removeChild (old, nullptr);
    parent.addChild (replacement, index, nullptr);
}

/** Renumbers "n:name" ids from notes to pads; the trim entries of version 0 are dropped. */
void renumberParameters (juce::ValueTree& parameters)
{
    // Runs backwards because removing a child shifts the ones after it.
    for (int i = parameters.getNumChildren(); --i >= 0;)
    {
        auto param = parameters.getChild (i);
        const auto id = param[Keys::id].toString();
        const auto colon = id.indexOfChar (':');
        const auto number = id.substring (0, colon);
        const auto name = id.substring (colon + 1);

        // Ids without a colon, with nothing before or after it, or with a non-numeric prefix are
        // left as they are. With a valid one, "38:x" becomes "2:x".
        if (! param.hasType (Keys::PARAM) || colon <= 0 || name.isEmpty() || ! number.containsOnly ("0123456789"))
            continue;

        if (name == Keys::sampleStart.toString() || name == Keys::sampleEnd.toString())
            parameters.removeChild (i, nullptr);
        else
            param.setProperty (Keys::id, juce::String (number.getIntValue() - firstPadNote) + ":" + name, nullptr);
    }
}

/** The location for an old `url`: references into a kit gain the "Samples/" folder that
    kit archives use today; everything else is kept as written. */
juce::String locationForOldUrl (const juce::String& url, KitManager* kits)
{
    // Only a non-empty kit entry is rewritten, for example "a.wav" to "Samples/a.wav"; for other
    // kinds the original text is returned, not a re-encoded URL.
    const auto source = SampleSource::fromURL (url, kits);
    if (source.getKind() == SampleSource::kitEntry && ! source.isEmpty())
        return SampleSource (source.getKit(), "Samples/" + source.getEntry()).toURL().toString (false);
    return url;
}

void upgradeSound (juce::ValueTree& sound, KitManager* kits)
{
    // Must come before the removal below, which deletes the `url` this reads.
    if (sound.hasProperty (Keys::url))
        sound.setProperty (Keys::location, locationForOldUrl (sound[Keys::url].toString(), kits), nullptr);

    for (auto name : { Keys::url, juce::Identifier ("module"), juce::Identifier ("color") })
        sound.removeProperty (name, nullptr);

    const auto killGroup = sound.getChildWithName (Keys::killGroup);
    if (killGroup.isValid())
        replaceChild (sound, killGroup, renamed (killGroup, Keys::chokeGroup));
}

/** Moves the flat parameter list into the pads it names, as document nodes. */
void distributeParameters (juce::ValueTree& root, juce::ValueTree& sounds)
{
    // `emplace` keeps the first sound when two share a slot, so the parameters of that pad go to
    // the earlier one.
    std::map<int, juce::ValueTree> soundForPad;
    for (const auto& sound : sounds)
        if (sound.hasType (Keys::sound) && sound.hasProperty (Keys::slot))
            soundForPad.emplace ((int) sound[Keys::slot], sound);

    const auto parameters = root.getChildWithName (Keys::KorvelParams);
    for (const auto& param : parameters)
    {
        int pad = -1;
        const auto name = parseParameterId (param[Keys::id].toString(), &pad);
        const auto sound = soundForPad.find (pad);
        // Parameters with an unrecognised id or a pad that has no sound are dropped, as the whole
        // list is removed at the end.
        if (name.isNull() || sound == soundForPad.end())
            continue;

        const auto node = PadParameterNodes::create (name, (double) param[Keys::value]);
        if (node.isValid())
            sound->second.getOrCreateChildWithName (Keys::parameters, nullptr).appendChild (node, nullptr);
    }
    // Only after the loop, which still reads the list. Without a list, both the loop and this call
    // do nothing.
    root.removeChild (parameters, nullptr);
}
} // namespace

// Performs a single step. Any version outside 0 to 4 gives an invalid tree, including 5, the
// newest version these steps produce.
juce::ValueTree StateLoaderConversions::convert (const juce::ValueTree& document, int version, KitManager* kits)
{
    if (! document.isValid())
        return {};

    switch (version)
    {
        case 0: return fromVersion0 (document);
        case 1: return fromVersion1 (document);
        case 2: return fromVersion2 (document);
        case 3: return fromVersion3 (document, kits);
        case 4: return fromVersion4 (document);
        default: return {};
    }
}

juce::ValueTree StateLoaderConversions::fromVersion0 (const juce::ValueTree& document)
{
    auto tree = document.createCopy();

    for (auto sound : tree.getChildWithName (Keys::sounds))
    {
        if (! sound.hasType (Keys::sound))
            continue;
        sound.setProperty (Keys::slot, (int) sound[Keys::note] - firstPadNote, nullptr);
        sound.removeProperty (Keys::note, nullptr);

        const auto sampled = sound.getChildWithName (Keys::sampled);
        // The URL is lifted onto the sound before its `sampled` node goes; the step from version 3
        // later turns it into a location.
        if (sampled.hasProperty (Keys::url))
            sound.setProperty (Keys::url, sampled[Keys::url], nullptr);
        sound.removeChild (sampled, nullptr);
    }

    auto parameters = tree.getChildWithName (Keys::KorvelParams);
    auto viewState = parameters.getChildWithName (Keys::ViewState);
    if (viewState.isValid())
    {
        // A node can have only one parent, so it is detached here before being appended to the
        // root.
        parameters.removeChild (viewState, nullptr);
        if (viewState.hasProperty (Keys::selectedSlot))
            viewState.setProperty (Keys::selectedSlot, (int) viewState[Keys::selectedSlot] - firstPadNote, nullptr);
        // Drops a view state already at the root, so the one from the parameter list takes its
        // place.
        tree.removeChild (tree.getChildWithName (Keys::ViewState), nullptr);
        tree.appendChild (viewState, nullptr);
    }
    renumberParameters (parameters);

    auto history = tree.getOrCreateChildWithName (Keys::importHistory, nullptr);
    // A document may already carry an entry for version 0, which must not be recorded twice; that
    // is why this step does not end in `finishStep`.
    if (! history.getChildWithProperty (Keys::version, 0).isValid())
        recordConversion (tree, 0);

    tree.setProperty (Keys::version, 1, nullptr);
    return tree;
}

juce::ValueTree StateLoaderConversions::fromVersion1 (const juce::ValueTree& document)
{
    auto tree = document.createCopy();
    // Added at the root, where the step from version 3 picks it up and moves it into `state` with
    // the other children.
    tree.appendChild (MappingPresets::createChromaticMapping(), nullptr);
    return finishStep (tree, tree, 1);
}

juce::ValueTree StateLoaderConversions::fromVersion2 (const juce::ValueTree& document)
{
    auto tree = document.createCopy();
    // Overwrites whatever value was stored, for every pad. It relies on the flat list, which the
    // step from version 3 takes apart.
    for (auto param : tree.getChildWithName (Keys::KorvelParams))
        if (param.hasType (Keys::PARAM) && param[Keys::id].toString().endsWith (":reserved1"))
            param.setProperty (Keys::value, 0.5, nullptr);
    return finishStep (tree, tree, 2);
}

juce::ValueTree StateLoaderConversions::fromVersion3 (const juce::ValueTree& document, KitManager* kits)
{
    auto old = document.createCopy();
    auto sounds = old.getChildWithName (Keys::sounds);
    // Without sounds only the number changes: the root keeps its type and layout, and no history
    // entry is written.
    if (! sounds.isValid())
    {
        old.setProperty (Keys::version, 4, nullptr);
        return old;
    }

    // Has to run while the parameter list is still a child of `old`, before the children move to
    // `state`.
    distributeParameters (old, sounds);

    const auto viewState = old.getChildWithName (Keys::ViewState);
    if (viewState.isValid())
        replaceChild (old, viewState, renamed (viewState, Keys::viewState));

    for (auto sound : sounds)
        if (sound.hasType (Keys::sound))
            upgradeSound (sound, kits);

    const auto generalMidi = old.getChildWithName (Keys::gmMapping);
    if (generalMidi.isValid())
        replaceChild (old, generalMidi, renamed (generalMidi, Keys::generalMidiMapping));

    // Recorded on `old` before its children are moved, so the history travels into `state` with
    // them.
    recordConversion (old, 3);

    juce::ValueTree state (Keys::state);
    state.copyPropertiesFrom (old, nullptr);
    // These two belong to the new root, so they are stripped from the copied properties; `old`
    // keeps its own, and the creator is read from there below.
    state.removeProperty (Keys::version, nullptr);
    state.removeProperty (Keys::creator, nullptr);
    // Takes the first child each time until none is left, which keeps the order. Each is detached
    // before it gets its new parent.
    while (old.getNumChildren() > 0)
    {
        auto child = old.getChild (0);
        old.removeChild (0, nullptr);
        state.appendChild (child, nullptr);
    }

    juce::ValueTree root (Keys::korvel);
    root.setProperty (Keys::version, 4, nullptr);
    root.setProperty (Keys::creator, old[Keys::creator], nullptr);
    root.appendChild (state, nullptr);
    return root;
}

juce::ValueTree StateLoaderConversions::fromVersion4 (const juce::ValueTree& document)
{
    auto tree = document.createCopy();
    // The content sits under `state` or, failing that, directly under `kit`. With neither, the
    // loop finds no sounds and the history goes to the root.
    auto top = tree.getChildWithName (Keys::state);
    if (! top.isValid())
        top = tree.getChildWithName (Keys::kit);

    for (auto sound : top.getChildWithName (Keys::sounds))
    {
        if (! sound.hasType (Keys::sound))
            continue;
        // One sound without a slot fails the whole conversion, since its choke group entry could
        // not be given an index.
        if (! sound.hasProperty (Keys::slot))
            return {};

        // Each sound's choke group gains the sound's own slot: the sound in slot 3 gets an item
        // with index 3, and the group is created if missing.
        juce::ValueTree item (Keys::item);
        item.setProperty (Keys::index, (int) sound[Keys::slot], nullptr);
        sound.getOrCreateChildWithName (Keys::chokeGroup, nullptr).appendChild (item, nullptr);
    }

    // Applies to `state` documents only; a document whose top node is `kit` is not marked as
    // modified.
    if (top.hasType (Keys::state))
        top.getOrCreateChildWithName (Keys::kit, nullptr).setProperty (Keys::modified, true, nullptr);

    return finishStep (tree, top.isValid() ? top : tree, 4);
}

} // namespace korvel
