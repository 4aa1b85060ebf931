/*
 * Builds a report on a kit as a tree of juce::var values and prints it as JSON or text. describe()
 * loads the kit and restores its manifest into a bare state tree, without an audio processor; the
 * helpers then walk that tree pad by pad and layer by layer. The choice of output is made early,
 * because asText decides whether parameter values enter the report as display text or as raw
 * values.
 */
#include "cli/InfoCommand.h"
#include "cli/CliArguments.h"
#include "cli/TextReport.h"
#include "engine/LayerTable.h"
#include "engine/PadParameters.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitRelinker.h"
#include "kit/ParameterIds.h"
#include "kit/RecentlyUsedList.h"
#include "kit/StateLoader.h"

#include <ostream>

namespace korvel
{

namespace
{
using Report = juce::DynamicObject::Ptr;

/** The parameters of the report, by the names users know them by. Built on first use:
    the keys are themselves globals of another file. */
const std::vector<std::pair<const char*, juce::Identifier>>& reportedParameters()
{
    // The label is what the report shows and the key is what parameter ids are built from. They
    // differ for two entries: pan is kept under reserved0 and tone under reserved1. Changing a
    // label changes the JSON that scripts may read.
    static const std::vector<std::pair<const char*, juce::Identifier>> parameters {
        { "volume", Keys::volume }, { "pan", Keys::reserved0 },           { "tuning", Keys::tuning },
        { "shape", Keys::shape },   { "compression", Keys::compression }, { "tone", Keys::reserved1 },
        { "mute", Keys::mute },     { "solo", Keys::solo },
    };
    return parameters;
}

// A sound without the group gives an empty array, because iterating an invalid tree visits
// nothing. Children of another type or without an index are skipped.
juce::var groupMembers (const juce::ValueTree& sound, const juce::Identifier& group)
{
    juce::Array<juce::var> pads;
    for (const auto& item : sound.getChildWithName (group))
        if (item.hasType (Keys::item) && item.hasProperty (Keys::index))
            pads.add ((int) item[Keys::index]);
    return pads;
}

// Tries the three kinds of reference in a fixed order: internal, then external, then location. The
// first that is not empty wins, so a sound with both an internal and an external reference is
// reported as stored.
juce::var sampleReference (const juce::ValueTree& sound, const std::shared_ptr<Kit>& kit)
{
    Report sample = new juce::DynamicObject();
    if (const auto internal = sound[Keys::internal].toString(); internal.isNotEmpty())
    {
        sample->setProperty ("storage", "stored");
        sample->setProperty ("reference", internal);
        // A stored sample counts as found when the kit's entry list holds exactly this path; the
        // audio itself is not read.
        sample->setProperty ("found", kit->sampleEntryPaths().contains (internal));
    }
    else if (const auto external = sound[Keys::external].toString(); external.isNotEmpty())
    {
        sample->setProperty ("storage", "external");
        sample->setProperty ("reference", external);
        sample->setProperty ("found", SampleSource::fromExternal (external, kit).getFile().existsAsFile());
    }
    else
    {
        // Documents older than stored samples name the file by its location.
        const auto location = sound[Keys::location].toString();
        sample->setProperty ("storage", "location");
        sample->setProperty ("reference", location);
        const juce::URL url (location);
        // A location that is not a local file cannot be looked up on disk, so "found" is left out
        // rather than set to false. Readers of the report must allow for its absence.
        if (url.isLocalFile())
            sample->setProperty ("found", url.getLocalFile().existsAsFile());
    }
    // The returned var takes its own reference to the object, which keeps it alive after the local
    // pointer is gone.
    return sample.get();
}

// Reports each listed parameter for one pad. The layout supplies ranges, defaults and text
// formatting, while the state block supplies the stored values.
juce::var padParameters (int slot, const juce::ValueTree& block, const PadParameters::ParameterList& layout,
                         bool asText)
{
    Report values = new juce::DynamicObject();
    for (auto& [label, name] : reportedParameters())
    {
        const auto id = parameterId (slot, name);
        const auto it = std::find_if (layout.begin(), layout.end(),
                                      [&id] (auto& p) { return p->getParameterID() == id; });
        // A parameter that the layout does not know is omitted from the report.
        if (it == layout.end())
            continue;
        auto& parameter = **it;

        const auto param = block.getChildWithProperty (Keys::id, id);
        // Stored values are already in the parameter's real range, but getDefaultValue() is
        // normalised and must be converted. A parameter missing from the block, or without a
        // value, reports its default.
        const auto value = param.hasProperty (Keys::value) ? (float) (double) param[Keys::value]
                                                           : parameter.convertFrom0to1 (parameter.getDefaultValue());
        // Switches are stored as numbers too. Outside text mode anything above 0.5 becomes true,
        // so 1.0 is true and 0.5 is false.
        const bool isSwitch = name == Keys::mute || name == Keys::solo;
        // getText() expects a normalised value, so the real one is converted back first.
        if (asText)
            values->setProperty (label, parameter.getText (parameter.convertTo0to1 (value), 0));
        else if (isSwitch)
            values->setProperty (label, value > 0.5f);
        else
            values->setProperty (label, value);
    }
    return values.get();
}

// Takes two nodes because a pad's first layer keeps its sample and trims on the sound node, while
// velocity range, gain and tuning come from the layer node. For later layers both arguments are
// the same node.
juce::var describeLayer (const juce::ValueTree& sampleHolder, const juce::ValueTree& layer,
                         const std::shared_ptr<Kit>& kit)
{
    // A layer without limits covers velocities 1 to 127. The clamped range is reported, not
    // necessarily the stored numbers.
    const auto range = LayerTable::clampedRange (layer.getProperty (Keys::velocityLow, 1),
                                                 layer.getProperty (Keys::velocityHigh, 127));
    Report description = new juce::DynamicObject();
    description->setProperty ("sample", sampleReference (sampleHolder, kit));
    description->setProperty ("velocityLow", range.low);
    description->setProperty ("velocityHigh", range.high);
    description->setProperty ("gainDb", (double) layer.getProperty (Keys::gainDb, 0.0));
    description->setProperty ("tuning", (double) layer.getProperty (Keys::tuning, 0.0));
    description->setProperty ("sampleStart", (int) sampleHolder.getProperty (Keys::sampleStart, 0));
    description->setProperty ("sampleEnd", (int) sampleHolder.getProperty (Keys::sampleEnd, -1));
    return description.get();
}

/** The pad's own sample first, as the engine plays them; a pad without layers has one. */
juce::var describeLayers (const juce::ValueTree& sound, const std::shared_ptr<Kit>& kit)
{
    juce::Array<juce::var> layers;
    for (const auto& layer : sound.getChildWithName (Keys::layers))
    {
        // Only accepted layers count towards the maximum; children of other types are passed over,
        // and layers beyond the limit are not reported.
        if (! layer.hasType (Keys::layer) || layers.size() == LayerTable::maximumLayers)
            continue;
        // The list is still empty only for the first accepted layer. With three layers, the first
        // takes its sample from the sound node and the other two from their own nodes.
        layers.add (describeLayer (layers.isEmpty() ? sound : layer, layer, kit));
    }
    // An empty layer node makes every default apply: velocities 1 to 127, 0 dB and no tuning, with
    // the pad's own sample and trims.
    if (layers.isEmpty())
        layers.add (describeLayer (sound, juce::ValueTree (Keys::layer), kit));
    return layers;
}

juce::var describePad (const juce::ValueTree& sound, const std::shared_ptr<Kit>& kit, const juce::ValueTree& block,
                       const PadParameters::ParameterList& layout, bool asText)
{
    const int slot = sound[Keys::slot];
    Report pad = new juce::DynamicObject();
    // Slots are reported from 0, whereas HeadlessSession::describePad() counts from 1, so slot 2
    // here is "pad 3" there.
    pad->setProperty ("slot", slot);
    pad->setProperty ("name", sound[Keys::name].toString());
    // The same reference appears again as the sample of the first entry in "layers".
    pad->setProperty ("sample", sampleReference (sound, kit));
    pad->setProperty ("sampleStart", (int) sound.getProperty (Keys::sampleStart, 0));
    // The value is -1 when the sound stores no end.
    pad->setProperty ("sampleEnd", (int) sound.getProperty (Keys::sampleEnd, -1));
    pad->setProperty ("reversed", (bool) sound.getProperty (Keys::reversed, false));
    pad->setProperty ("sliced", (bool) sound.getProperty (Keys::sliced, false));
    pad->setProperty ("triggerGroup", groupMembers (sound, Keys::triggerGroup));
    pad->setProperty ("chokeGroup", groupMembers (sound, Keys::chokeGroup));
    // The stored text is turned into a selection and back into its name, so the report shows the
    // mode LayerTable reads from it rather than the raw text.
    pad->setProperty ("layerSelection",
                      LayerTable::nameOf (LayerTable::selectionNamed (sound[Keys::layerSelection].toString())));
    pad->setProperty ("layers", describeLayers (sound, kit));
    pad->setProperty ("parameters", padParameters (slot, block, layout, asText));
    return pad.get();
}
/** The samples kept outside the kit whose files are not there, one line each. */
juce::var missingSamples (const juce::File& kitFile)
{
    // The kit is opened a second time through the relinker, which works out what is missing. If
    // that fails the list stays empty and the rest of the report still appears.
    juce::Array<juce::var> lines;
    KitRelinker relinker (kitFile);
    juce::String ignored;
    if (relinker.open (ignored))
        for (const auto& sample : relinker.getMissing())
            lines.add (MissingSamples::describe (sample));
    return lines;
}
} // namespace

const char* InfoCommand::help()
{
    return "usage: korvel-cli info KIT.korvel [--json]\n"
           "\n"
           "Shows what a kit file holds, without loading its samples: the kit's name,\n"
           "creator, description and format version, the samples stored inside it, and\n"
           "for every pad its slot (0-15), name, sample reference (stored in the kit,\n"
           "external beside it, or an old-style location, and whether it is there),\n"
           "trims, reverse, trigger and choke groups, its layers (each with its sample\n"
           "reference, velocity range, gain in dB, tuning in cents and trims; the pad's\n"
           "own sample is the first) and how it chooses among them, and parameter values.\n"
           "Last, the samples that are missing (see korvel-cli relink to find them).\n"
           "\n"
           "  --json   print the report as JSON (parameter values as numbers in their\n"
           "           real ranges, mute and solo as true or false)\n";
}

// Sets result only on success; on failure it is left as it was and error holds the reason. The
// message omits the file name, which run() adds.
bool InfoCommand::describe (const juce::File& kitFile, bool asText, juce::var& result, juce::String& error)
{
    if (! kitFile.existsAsFile())
    {
        error = kitFile.exists() ? "is a folder, not a kit file" : "no such file";
        return false;
    }

    // Shared ownership is needed because the loader and the sample helpers all take the kit as a
    // shared_ptr.
    auto kit = std::make_shared<Kit> (kitFile);
    LoadError loadError;
    auto manifest = kit->load (&loadError) ? kit->createStateStream() : nullptr;
    if (manifest == nullptr)
    {
        // Loading may fail with its own error, or succeed and still give no manifest stream. In
        // the second case the code is still none and the default message is used.
        error = loadError.code != LoadError::none ? loadError.message : juce::String (LoadError::defaultMessage);
        return false;
    }

    // Sample references stay as the document gives them: stored, external or a location.
    auto options = StateLoader::Options::all();
    options.resolveKitLocations = false;
    juce::ValueTree state (Keys::state);
    StateLoader loader (state, nullptr, options);
    if (! loader.restoreState (*manifest, kit))
    {
        error = loader.getStatusMessage();
        return false;
    }

    // Nodes absent from the document come back as invalid trees. Their properties then read as
    // empty, so a kit without a parameters node shows defaults throughout.
    const auto meta = state.getChildWithName (Keys::meta);
    const auto block = state.getChildWithName (Keys::parameters);
    const auto layout = PadParameters::createParameterLayout();

    juce::Array<juce::var> pads;
    for (const auto& sound : state.getChildWithName (Keys::sounds))
        if (sound.hasType (Keys::sound))
            pads.add (describePad (sound, kit, block, layout, asText));
    // The nodes may stand in any order in the document, so pads are sorted by slot. Two nodes with
    // the same slot would both be listed, in no fixed order.
    std::sort (pads.begin(), pads.end(),
               [] (const juce::var& a, const juce::var& b) { return (int) a["slot"] < (int) b["slot"]; });

    Report report = new juce::DynamicObject();
    report->setProperty ("file", kitFile.getFullPathName());
    report->setProperty ("name", kit->getName());
    report->setProperty ("creator", meta[Keys::creator].toString());
    report->setProperty ("description", meta[Keys::description].toString());
    // Known only after restoreState() has read the manifest.
    report->setProperty ("formatVersion", loader.getLoadedVersion());
    report->setProperty ("storedSamples", juce::var (kit->sampleNames()));
    report->setProperty ("pads", pads);
    report->setProperty ("missingSamples", missingSamples (kitFile));
    result = report.get();
    return true;
}

int InfoCommand::run (const juce::StringArray& args, Console& console)
{
    // Looking into a kit is no use of it: the user's recently used lists stay as they are.
    const RecentlyUsedList::ScopedReadOnly leaveRecentListsAlone;
    CliArguments arguments ({ { "--json", CliArguments::Kind::flag } });
    if (! arguments.parse (args, 1))
        return console.fail ("info: " + arguments.getError() + " (see korvel-cli info --help)", Console::usageError);
    if (arguments.wantsHelp())
    {
        console.print (help());
        return Console::success;
    }
    // parse() has already refused more than one positional argument, so only a missing one is left
    // to check.
    if (arguments.positionals().isEmpty())
        return console.fail ("info: which kit? (see korvel-cli info --help)", Console::usageError);

    const auto kitFile = CliArguments::fileFrom (arguments.positionals()[0]);
    const bool json = arguments.has ("--json");
    juce::var report;
    juce::String error;
    // Text output asks for formatted parameter values and JSON for raw ones, so this flag and the
    // printing below must agree.
    if (! describe (kitFile, ! json, report, error))
        return console.fail (kitFile, error);

    console.print (json ? juce::JSON::toString (report) : TextReport::format (report));
    return Console::success;
}

} // namespace korvel
