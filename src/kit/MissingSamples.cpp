/*
 * Connects a kit's tree with the sample search. The find method collects nodes whose file is gone,
 * as judged by the function passed in, and wantedOf turns them into search input. Relinking then
 * writes the found files back into the same nodes. Samples and matches are paired by index alone,
 * so the list must keep its order between these calls.
 */
#include "kit/MissingSamples.h"
#include "kit/Keys.h"
#include "kit/SampleSource.h"

namespace korvel
{

std::vector<MissingSamples::Sample> MissingSamples::find (const juce::ValueTree& top, const MissingFile& missingFile)
{
    std::vector<Sample> missing;
    for (const auto& sound : top.getChildWithName (Keys::sounds))
    {
        if (!sound.hasType (Keys::sound))
            continue;
        // The pad number and name are read from the sound and also given to its layers' entries.
        const int pad = sound[Keys::slot];
        const auto padName = sound[Keys::name].toString();
        if (const auto file = missingFile (sound); file != juce::File())
            missing.push_back ({sound, pad, 0, file, sound[Keys::md5].toString(), padName});

        // The first layer child describes the pad's own sample; the others name their own.
        int layer = 0;
        for (const auto& node : sound.getChildWithName (Keys::layers))
        {
            if (!node.hasType (Keys::layer))
                continue;
            if (layer++ == 0)
                continue;
            // The counter has already moved on: the second layer node is stored as layer 1, which
            // describe shows as layer 2.
            if (const auto file = missingFile (node); file != juce::File())
                missing.push_back ({node, pad, layer - 1, file, node[Keys::md5].toString(), padName});
        }
    }
    // A stable sort keeps a pad's own sample ahead of its layers, and the layers in tree order.
    std::stable_sort (missing.begin(), missing.end(), [] (const Sample& a, const Sample& b) { return a.pad < b.pad; });
    return missing;
}

MissingSamples::MissingFile MissingSamples::inLiveState (KitManager* kits)
{
    // The function holds the bare pointer, so the manager must outlive it. An empty file as the
    // result means that nothing is missing.
    return [kits] (const juce::ValueTree& node)
    {
        const auto location = node[Keys::location].toString();
        if (location.isEmpty())
            return juce::File();
        const auto source = SampleSource::fromURL (location, kits);
        // Only a failure of the kind missing counts; a file that fails to open for another reason
        // is not reported.
        if (!source.isFile() || source.getPath().isEmpty() ||
            source.openFailure() != SampleSource::OpenFailure::missing)
            return juce::File();
        const auto alternate = node[Keys::alternate].toString();
        if (alternate.isNotEmpty() &&
            SampleSource::fromURL (alternate, kits).openFailure() == SampleSource::OpenFailure::none)
            return juce::File();
        return source.getFile();
    };
}

std::vector<MissingSampleSearch::Wanted> MissingSamples::wantedOf (const std::vector<Sample>& samples)
{
    std::vector<MissingSampleSearch::Wanted> wanted;
    for (const auto& sample : samples)
        wanted.push_back ({sample.file, sample.md5});
    return wanted;
}

int MissingSamples::relink (const std::vector<Sample>& samples, const std::vector<MissingSampleSearch::Match>& matches,
                            juce::UndoManager* undoManager)
{
    // A pad's sound reads its layers when it is built, which a new location of its own
    // sample does at once: the layers are relinked first, and a pad whose own sample
    // stays is built again once its layers have moved.
    int relinked = 0;
    juce::Array<juce::ValueTree> padsWithLayers, padsRelinked;
    for (const auto layers : {true, false})
    {
        for (size_t i = 0; i < samples.size() && i < matches.size(); ++i)
        {
            // An offered match is passed over, so its node keeps the old location.
            if (matches[i].outcome != MissingSampleSearch::Outcome::found || (samples[i].layer > 0) != layers)
                continue;
            // A ValueTree copy refers to the same node, so setting the property changes the kit's
            // tree although the samples are const.
            auto node = samples[i].node;
            node.setProperty (Keys::location, SampleSource (matches[i].file).toURL().toString (false), undoManager);
            ++relinked;
            // Two levels up from a layer, past its layers node, is the pad's sound. A pad with two
            // moved layers is listed once, though both count as relinked.
            if (layers)
                padsWithLayers.addIfNotAlreadyThere (node.getParent().getParent());
            else
                padsRelinked.add (node);
        }
    }
    // The message makes listeners react as if the location had changed, while its value stays.
    // Pads relinked themselves are left out, as their own change came after their layers'.
    for (auto sound : padsWithLayers)
        if (!padsRelinked.contains (sound))
            sound.sendPropertyChangeMessage (Keys::location);
    return relinked;
}

juce::String MissingSamples::describe (const Sample& sample)
{
    auto text = juce::translate ("pad") + " " + juce::String (sample.pad + 1);
    if (sample.padName.isNotEmpty())
        text << " (" << sample.padName << ")";
    if (sample.layer > 0)
        text << ", " << juce::translate ("layer") << " " << juce::String (sample.layer + 1);
    return text + ": " + sample.file.getFileName();
}

// Zero takes the plural form too.
juce::String MissingSamples::countText (int missing)
{
    return missing == 1 ? juce::translate ("1 sample is missing.")
                        : juce::String (missing) + " " + juce::translate ("samples are missing.");
}

} // namespace korvel
