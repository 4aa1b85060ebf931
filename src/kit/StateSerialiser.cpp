/*
 * Turns a live state tree into the document tree that gets saved, and rewrites home-folder
 * references in both directions. serialiseState() edits a deep copy, so the live tree stays
 * untouched: it puts the parameters into the pads, cleans and sorts them, abbreviates the
 * references, drops what a kit document leaves out and wraps the result in a versioned root.
 * Abbreviating and expanding share rewriteHomeFolder(), which swaps the search and replacement
 * texts according to the direction. toXmlText() turns a finished tree into text.
 */
#include "kit/StateSerialiser.h"
#include "kit/Keys.h"

namespace korvel
{

namespace
{
const juce::String homeMark (":home:");
const juce::String homeScheme ("home://");

/** Orders `sound` nodes by slot; pads without one go first. */
struct SlotOrder
{
    int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const
    {
        const int slotA = a.getProperty (Keys::slot, -1);
        const int slotB = b.getProperty (Keys::slot, -1);
        return slotA < slotB ? -1 : (slotA > slotB ? 1 : 0);
    }
};

void removeEmptyGroup (juce::ValueTree& sound, const juce::Identifier& group)
{
    // A group counts as empty when it has no `item` child; its properties alone do not keep it.
    auto node = sound.getChildWithName (group);
    if (node.isValid() && ! node.getChildWithName (Keys::item).isValid())
        sound.removeChild (node, nullptr);
}

void cleanSound (juce::ValueTree& sound, bool isKitDocument)
{
    if (isKitDocument)
        sound.removeProperty (Keys::wasTriggered, nullptr);
    removeEmptyGroup (sound, Keys::triggerGroup);
    removeEmptyGroup (sound, Keys::chokeGroup);
    // An absent `sliced` reads as false here, so a false value is left out of the document and a
    // true one stays.
    if (! (bool) sound.getProperty (Keys::sliced, false))
        sound.removeProperty (Keys::sliced, nullptr);
    sound.removeProperty (Keys::newSample, nullptr);
    for (auto layer : sound.getChildWithName (Keys::layers))
        layer.removeProperty (Keys::newSample, nullptr);
}

/** `text` with `from` replaced by `to` where `from` is its leading folder (followed by "/"
    or the end); otherwise `text` unchanged, so that /home/al never rewrites /home/alice. */
juce::String replaceLeadingFolder (const juce::String& text, const juce::String& from, const juce::String& to)
{
    if (from.isEmpty() || ! text.startsWith (from))
        return text;
    const auto rest = text.substring (from.length());
    if (rest.isNotEmpty() && ! rest.startsWithChar ('/') && ! from.endsWithChar ('/'))
        return text;
    return to + rest;
}

enum class Where
{
    afterScheme, // file://:home:/… : the folder follows the scheme's "//"
    wholeText    // home:///… : the folder URI starts the text
};

void replaceIn (juce::ValueTree& node, const juce::Identifier& property, const juce::String& from,
                const juce::String& to, Where where)
{
    if (! node.hasProperty (property) || from.isEmpty())
        return;
    const auto text = node[property].toString();
    // Only URIs are rewritten: bare paths and relative references stay as they are.
    if (juce::URL (text).getScheme().isEmpty())
        return;
    if (where == Where::wholeText)
    {
        node.setProperty (property, replaceLeadingFolder (text, from, to), nullptr);
        return;
    }
    const auto schemeEnd = text.indexOf ("://");
    if (schemeEnd < 0)
        return;
    const auto head = text.substring (0, schemeEnd + 3);
    node.setProperty (property, head + replaceLeadingFolder (text.substring (schemeEnd + 3), from, to), nullptr);
}
} // namespace

StateSerialiser::HomeFolder StateSerialiser::HomeFolder::of (const juce::File& folder)
{
    const auto url = juce::URL (folder).toString (false);
    return { url, url.fromFirstOccurrenceOf ("file://", false, false) };
}

StateSerialiser::HomeFolder StateSerialiser::HomeFolder::current()
{
    return of (juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

// Both members are handles to shared nodes, not snapshots, so serialiseState() writes the values
// of the moment it is called.
StateSerialiser::StateSerialiser (const juce::ValueTree& stateToWrite, const juce::ValueTree& padParametersToWrite)
    : state (stateToWrite)
    , padParameters (padParametersToWrite)
{
}

juce::ValueTree StateSerialiser::serialiseState() const
{
    auto copy = state.createCopy();
    const bool isKitDocument = copy.hasType (Keys::kit);

    copy.removeChild (copy.getChildWithName (Keys::parameters), nullptr);
    auto sounds = copy.getChildWithName (Keys::sounds);

    for (const auto& padSound : padParameters)
    {
        if (! padSound.hasType (Keys::sound))
            continue;
        // Pads are matched by slot, not by position, so the two trees may be in different order.
        // Parameters whose slot has no counterpart in the state are skipped.
        auto target = sounds.getChildWithProperty (Keys::slot, padSound.getProperty (Keys::slot, -1));
        if (! target.isValid())
            continue;

        // A sound carries one parameter block; any earlier one would shadow the current values.
        target.removeChild (target.getChildWithName (Keys::parameters), nullptr);
        juce::ValueTree block (Keys::parameters);
        // A tree node can have only one parent, so the parameters are copied. This leaves
        // `padParameters` whole for a later call.
        for (const auto& parameter : padSound.getChildWithName (Keys::parameters))
            block.appendChild (parameter.createCopy(), nullptr);
        target.appendChild (block, nullptr);
    }

    for (auto sound : sounds)
        if (sound.hasType (Keys::sound))
            cleanSound (sound, isKitDocument);

    SlotOrder order;
    // The last argument keeps nodes that compare equal, such as several without a slot, in their
    // existing order.
    sounds.sort (order, nullptr, true);

    abbreviateHomeFolder (copy);

    if (isKitDocument)
    {
        copy.removeChild (copy.getChildWithName (Keys::mapping), nullptr);
        copy.removeChild (copy.getChildWithName (Keys::importHistory), nullptr);
        copy.removeChild (copy.getChildWithName (Keys::viewState), nullptr);
        const auto meta = copy.getChildWithName (Keys::meta);
        if (meta.isValid() && meta.getNumProperties() == 0)
            copy.removeChild (meta, nullptr);
        copy.getChildWithName (Keys::kit).removeProperty (Keys::modified, nullptr);
    }

    // A kit document has lost its view state by now; the lookup then gives an invalid tree, on
    // which removing a property does nothing.
    copy.getChildWithName (Keys::viewState).removeProperty (Keys::indexChangedOverlayObject, nullptr);

    juce::ValueTree root (Keys::korvel);
    root.setProperty (Keys::version, currentVersion, nullptr);
    root.setProperty (Keys::creator, creatorText, nullptr);
    root.appendChild (copy, nullptr);
    return root;
}

juce::String StateSerialiser::toXmlText (const juce::ValueTree& document)
{
    // createXml() returns null for an invalid tree, so the text of such a document is empty.
    if (auto xml = document.createXml())
        return xml->toString();
    return {};
}

void StateSerialiser::abbreviateHomeFolder (juce::ValueTree& top, const HomeFolder& home)
{
    rewriteHomeFolder (top, home, true);
}

void StateSerialiser::expandHomeFolder (juce::ValueTree& top, const HomeFolder& home)
{
    rewriteHomeFolder (top, home, false);
}

void StateSerialiser::rewriteHomeFolder (juce::ValueTree& top, const HomeFolder& home, bool abbreviate)
{
    // Sample locations keep their scheme (file://:home:/…, kit://:home:/…); the other
    // references abbreviate the whole folder URI (home:///…).
    const auto pathFrom = abbreviate ? home.path : homeMark;
    const auto pathTo = abbreviate ? homeMark : home.path;
    const auto urlFrom = abbreviate ? home.url : homeScheme;
    const auto urlTo = abbreviate ? homeScheme : home.url;

    // The loop variables are handles to shared nodes, so edits made through them reach `top`
    // although they are taken by value.
    for (auto sound : top.getChildWithName (Keys::sounds))
    {
        if (! sound.hasType (Keys::sound))
            continue;
        const auto rewrite = [&] (juce::ValueTree& node)
        {
            replaceIn (node, Keys::location, pathFrom, pathTo, Where::afterScheme);
            replaceIn (node, Keys::alternate, pathFrom, pathTo, Where::afterScheme);
            replaceIn (node, Keys::external, urlFrom, urlTo, Where::wholeText);
            replaceIn (node, Keys::origin, urlFrom, urlTo, Where::wholeText);
        };
        rewrite (sound);
        for (auto layer : sound.getChildWithName (Keys::layers))
            rewrite (layer);
    }

    auto kitIdentity = top.getChildWithName (Keys::kit);
    // Without a `kit` child this node is invalid and has no properties, so replaceIn() returns at
    // once.
    replaceIn (kitIdentity, Keys::ref, urlFrom, urlTo, Where::wholeText);
}

} // namespace korvel
