/*
 * Builds a new kit document in memory while a foreign kit is imported, together with the list of
 * sample files to pack and a tally of what could not be taken over. The constructor lays down the
 * `korvel`, `kit` and `sounds` nodes that the other methods look up. Pads come first: `addPad`
 * returns a tree handle that shares its data with the document, so parameters and layers set
 * through it land there directly. The report methods at the end read the finished document and the
 * tally.
 */
#include "kit/KitImport.h"

#include "analysis/SampleLoadJob.h"
#include "engine/PadParameters.h"
#include "kit/CollectPadParameters.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/ParameterIds.h"
#include "kit/SampleSource.h"
#include "kit/StateSerialiser.h"

namespace korvel
{

namespace
{
/** Range and default of pad 0's parameter of that name, read once from the layout the
    processor uses. */
struct ParameterRange
{
    double low = 0, high = 0, defaultValue = 0;
};

ParameterRange rangeOf (const juce::Identifier& stored)
{
    // Built once, since creating the whole parameter layout for each lookup would be wasteful.
    static const auto ranges = []
    {
        std::map<juce::String, ParameterRange> all;
        for (auto& parameter : PadParameters::createParameterLayout())
        {
            int pad = -1;
            const auto name = parseParameterId (parameter->getParameterID(), &pad);
            if (pad != 0)
                continue;
            // The parameter keeps its default as a 0 to 1 position, which is converted to real
            // units here: on a linear range of 0 to 10, a default of 0.5 becomes 5.
            const auto& range = parameter->getNormalisableRange();
            all[name.toString()] = {range.start, range.end, range.convertFrom0to1 (parameter->getDefaultValue())};
        }
        return all;
    }();
    const auto found = ranges.find (stored.toString());
    // An unknown name gets a range of 0 to 0, so `setParameter` would clamp any value for it to 0,
    // `mute` excepted.
    return found != ranges.end() ? found->second : ParameterRange();
}

/** Names as the parameter block stores them: pan and tone under their reserved names. */
const juce::Identifier& storedName (const juce::Identifier& name)
{
    // Without a mapping the argument itself is returned by reference, so it has to outlive the
    // result.
    return name == Keys::pan ? Keys::reserved0 : (name == Keys::tone ? Keys::reserved1 : name);
}

// The inverse of `storedName`. Ranges are looked up by stored name, child nodes of the document by
// this one.
const juce::Identifier& documentName (const juce::Identifier& stored)
{
    return stored == Keys::reserved0 ? Keys::pan : (stored == Keys::reserved1 ? Keys::tone : stored);
}

juce::String withNumber (const juce::String& path, int number)
{
    const auto slash = path.lastIndexOfChar ('/');
    const auto dot = path.lastIndexOfChar ('.');
    // The dot counts only inside the file name and not as its first character. "a/kick.wav" with 2
    // gives "a/kick_2.wav", while "v1.0/kick" gives "v1.0/kick_2" and ".wav" gives ".wav_2".
    if (dot <= slash + 1)
        return path + "_" + juce::String (number);
    return path.substring (0, dot) + "_" + juce::String (number) + path.substring (dot);
}
} // namespace

KitImport::KitImport (const juce::String& kitName)
    : document (Keys::korvel)
{
    document.setProperty (Keys::version, StateSerialiser::currentVersion, nullptr);
    document.setProperty (Keys::creator, StateSerialiser::creatorText, nullptr);
    juce::ValueTree kit (Keys::kit);
    kit.setProperty (Keys::label, kitName, nullptr);
    kit.appendChild (juce::ValueTree (Keys::sounds), nullptr);
    document.appendChild (kit, nullptr);
}

juce::ValueTree KitImport::getKitNode() const { return document.getChildWithName (Keys::kit); }

juce::String KitImport::getKitName() const { return getKitNode()[Keys::label].toString(); }

// Does not look for an existing pad in the slot; `getPad` finds the first one, so each slot should
// be added once.
juce::ValueTree KitImport::addPad (int slot, const juce::String& name)
{
    auto sounds = getKitNode().getChildWithName (Keys::sounds);
    juce::ValueTree sound (Keys::sound);
    sound.setProperty (Keys::slot, slot, nullptr);
    sound.setProperty (Keys::name, name, nullptr);

    // Every parameter is written: a kit opened over another keeps the values of those it
    // does not name.
    juce::ValueTree parameters (Keys::parameters);
    for (const auto& stored : ParameterIds::mainParameterNames())
        if (const auto node = PadParameterNodes::create (stored, rangeOf (stored).defaultValue); node.isValid())
            parameters.appendChild (node, nullptr);
    sound.appendChild (parameters, nullptr);
    sounds.appendChild (sound, nullptr);
    return sound;
}

juce::ValueTree KitImport::getPad (int slot) const
{
    return getKitNode().getChildWithName (Keys::sounds).getChildWithProperty (Keys::slot, slot);
}

int KitImport::getNumPads() const { return getKitNode().getChildWithName (Keys::sounds).getNumChildren(); }

// Takes either form of the name. The old node is removed before the new one is added, so repeated
// calls do not pile up nodes of the same name.
void KitImport::setParameter (juce::ValueTree sound, const juce::Identifier& name, double value)
{
    const auto& stored = storedName (name);
    const auto range = rangeOf (stored);
    auto parameters = sound.getOrCreateChildWithName (Keys::parameters, nullptr);
    parameters.removeChild (parameters.getChildWithName (documentName (stored)), nullptr);
    // `mute` goes through as given; other values are held to the parameter's range, so 1.5 on a
    // range of 0 to 1 is written as 1.
    const auto clamped = stored == Keys::mute ? value : juce::jlimit (range.low, range.high, value);
    if (const auto node = PadParameterNodes::create (stored, clamped); node.isValid())
        parameters.appendChild (node, nullptr);
}

double KitImport::parameterValue (const juce::ValueTree& sound, const juce::Identifier& name)
{
    const auto parameters = sound.getChildWithName (Keys::parameters);
    const auto node = parameters.getChildWithName (documentName (storedName (name)));
    // These two are switches told by the presence of their node, whatever it contains.
    if (name == Keys::mute || name == Keys::solo)
        return node.isValid() ? 1.0 : 0.0;
    if (name == Keys::pan)
        return textToPan (node[Keys::position].toString());
    // The unit depends on the parameter, so the first of the three properties found on the node is
    // taken as its value. A missing node has none of them and falls through to the default.
    for (const auto* key : {&Keys::db, &Keys::macro, &Keys::ct})
        if (node.hasProperty (*key))
            return node[*key];
    return rangeOf (storedName (name)).defaultValue;
}

juce::String KitImport::entryFor (const SampleFile& sample)
{
    // Layers that share a source path share one entry, so the file is packed once.
    if (const auto known = entriesByPath.find (sample.path); known != entriesByPath.end())
        return known->second;

    // A sample outside the source folder (a path with "..") goes in under its file name.
    auto path = sample.path;
    if (!SampleSource::isPlainEntryPath (Kit::samplesFolder + path))
        path = sample.file.getFileName();
    auto entry = Kit::samplesFolder + path;
    // Numbers are always applied to the original path, giving kick_2.wav and then kick_3.wav, not
    // kick_2_3.wav. With "../a/kick.wav" and "../b/kick.wav", both reduced to their file name, the
    // second goes in as "Samples/kick_2.wav".
    for (int n = 2; !SampleSource::isPlainEntryPath (entry) ||
                    std::any_of (samples.begin(), samples.end(),
                                 [&] (const SampleFile& s) { return Kit::samplesFolder + s.path == entry; });
         ++n)
        entry = Kit::samplesFolder + withNumber (path.isNotEmpty() ? path : juce::String ("sample"), n);

    // `samples` records the name inside the archive, while the map is keyed by the path as it was
    // asked for; the two differ after a rename.
    samples.push_back ({sample.file, entry.substring (juce::String (Kit::samplesFolder).length())});
    entriesByPath[sample.path] = entry;
    return entry;
}

bool KitImport::addLayer (juce::ValueTree sound, const SampleFile& sample, LayerTable::Range range, double gainDb,
                          double cents)
{
    auto layers = sound.getOrCreateChildWithName (Keys::layers, nullptr);
    // Tested before `entryFor`, so a refused layer does not leave an unused sample in the kit.
    if (layers.getNumChildren() >= LayerTable::maximumLayers)
        return false;

    const auto entry = entryFor (sample);
    juce::ValueTree layer (Keys::layer);
    // The first layer's sample belongs to the pad itself and is written on the sound; only further
    // layers carry their own `internal`.
    if (layers.getNumChildren() == 0)
        sound.setProperty (Keys::internal, entry, nullptr);
    else
        layer.setProperty (Keys::internal, entry, nullptr);
    const auto clamped = LayerTable::clampedRange (range.low, range.high);
    layer.setProperty (Keys::velocityLow, clamped.low, nullptr);
    layer.setProperty (Keys::velocityHigh, clamped.high, nullptr);
    layer.setProperty (Keys::gainDb, gainDb, nullptr);
    layer.setProperty (Keys::tuning, cents, nullptr);
    layers.appendChild (layer, nullptr);
    return true;
}

int KitImport::getNumLayers (const juce::ValueTree& sound)
{
    const auto layers = sound.getChildWithName (Keys::layers);
    // A pad without a `layers` node still has one layer if it has a sample. An existing but empty
    // node counts as 0.
    return layers.isValid() ? layers.getNumChildren() : (sound.hasProperty (Keys::internal) ? 1 : 0);
}

void KitImport::setLayerSelection (juce::ValueTree sound, LayerTable::Selection selection)
{
    // Velocity is expressed by leaving the property out, so switching back to it has to remove an
    // earlier choice.
    if (selection == LayerTable::Selection::velocity)
        sound.removeProperty (Keys::layerSelection, nullptr);
    else
        sound.setProperty (Keys::layerSelection, LayerTable::nameOf (selection), nullptr);
}

void KitImport::chokeEachOther (const std::vector<int>& slots)
{
    for (const auto slot : slots)
    {
        // The pads have to exist already: for an unused slot `getPad` gives an invalid tree, which
        // takes no children.
        auto group = getPad (slot).getOrCreateChildWithName (Keys::chokeGroup, nullptr);
        // Each pad lists the others, not itself: slots 0, 1 and 2 give pad 0 the items 1 and 2.
        // Items already present are skipped, so overlapping calls merge their groups.
        for (const auto other : slots)
            if (other != slot && !group.getChildWithProperty (Keys::index, other).isValid())
            {
                juce::ValueTree item (Keys::item);
                item.setProperty (Keys::index, other, nullptr);
                group.appendChild (item, nullptr);
            }
    }
}

void KitImport::mapGeneralMidiNote (int slot, int note)
{
    auto map = getKitNode()
                   .getOrCreateChildWithName (Keys::generalMidiMapping, nullptr)
                   .getOrCreateChildWithName (Keys::triggerMap, nullptr);
    juce::ValueTree item (Keys::item);
    // A note outside the MIDI range is moved to its nearest end, so 130 becomes 127. Calling again
    // for the same slot adds a further note.
    item.setProperty (Keys::midiNote, juce::jlimit (0, 127, note), nullptr);
    item.setProperty (Keys::slot, slot, nullptr);
    map.appendChild (item, nullptr);
}

void KitImport::setMeta (const juce::Identifier& key, const juce::String& text)
{
    // Blank text is ignored, so it neither creates an empty `meta` node nor erases a value set
    // before.
    if (text.trim().isNotEmpty())
        getKitNode().getOrCreateChildWithName (Keys::meta, nullptr).setProperty (key, text.trim(), nullptr);
}

bool KitImport::readsAudio (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (SampleSource::checkRegularFile (file) != SampleSource::OpenFailure::none)
        return false;
    // As a load reads it: by content, whatever the extension says (an AIFF file named .wav).
    char head[4] = {};
    // A file with fewer than four bytes has no complete signature to compare and is turned down.
    if (juce::FileInputStream (file).read (head, 4) != 4)
        return false;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! SampleLoadJob::mayHold (*format, head))
            continue;
        // Each format gets a fresh stream from the start of the file. It is deleted by the call if
        // the format refuses it, and by the reader otherwise.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (new juce::FileInputStream (file), true));
        // A reader without samples does not count, and the remaining formats are still tried.
        if (reader != nullptr && reader->lengthInSamples > 0)
            return true;
    }
    return false;
}

void KitImport::leaveOut (const juce::String& what, const juce::String& item)
{
    auto found = std::find_if (leftOut.begin(), leftOut.end(), [&] (const LeftOut& l) { return l.name == what; });
    // `insert` returns the position of the new element, which is needed because growing the vector
    // invalidates the old iterator. Names stay in the order they were first met.
    if (found == leftOut.end())
        found = leftOut.insert (leftOut.end(), LeftOut{what, 0, {}});
    ++found->count;
    // Unnamed items are counted but not listed, so `count` can be larger than the number of items.
    if (item.isNotEmpty())
        found->items.add (item);
}

juce::StringArray KitImport::padReport() const
{
    juce::StringArray lines;
    for (const auto& sound : getKitNode().getChildWithName (Keys::sounds))
    {
        const auto layers = getNumLayers (sound);
        // Slots count from 0 and the report from 1: slot 0 with one sample reads "Pad 1 Kick: 1
        // layer".
        lines.add ("Pad " + juce::String ((int)sound[Keys::slot] + 1) + " " + sound[Keys::name].toString() + ": " +
                   juce::String (layers) + (layers == 1 ? " layer" : " layers"));
    }
    return lines;
}

juce::StringArray KitImport::leftOutReport() const
{
    juce::StringArray lines;
    // Two pads left out under one name read "Reverb: 2 (Pad 1, Pad 3)"; without items the brackets
    // are omitted.
    for (const auto& l : leftOut)
        lines.add (l.name + ": " + juce::String (l.count) +
                   (l.items.isEmpty() ? juce::String() : " (" + l.items.joinIntoString (", ") + ")"));
    return lines;
}

juce::var KitImport::toJson() const
{
    auto* report = new juce::DynamicObject();
    report->setProperty ("kit", getKitName());
    juce::Array<juce::var> pads, lines;
    for (const auto& sound : getKitNode().getChildWithName (Keys::sounds))
    {
        auto* pad = new juce::DynamicObject();
        pad->setProperty ("pad", (int)sound[Keys::slot] + 1);
        pad->setProperty ("name", sound[Keys::name]);
        pad->setProperty ("layers", getNumLayers (sound));
        pads.add (juce::var (pad));
    }
    for (const auto& l : leftOut)
    {
        auto* line = new juce::DynamicObject();
        line->setProperty ("name", l.name);
        line->setProperty ("count", l.count);
        juce::Array<juce::var> items;
        for (const auto& item : l.items)
            items.add (item);
        line->setProperty ("items", items);
        lines.add (juce::var (line));
    }
    // Setting the property copies the array into a var, so both lists have to be complete by now.
    report->setProperty ("pads", pads);
    report->setProperty ("leftOut", lines);
    if (failed())
        report->setProperty ("error", error);
    // `juce::DynamicObject` is reference-counted, and this var becomes the first owner of the
    // report.
    return juce::var (report);
}

} // namespace korvel
