#pragma once

#include "kit/MissingSamples.h"

#include <memory>

namespace korvel
{

class Kit;

/** Points the missing samples of a kit file at the files a search found, without loading
    anything: reads the kit's manifest, lists the samples kept outside the kit (beside it,
    or at a location) whose files are gone, rewrites their references and writes the kit
    again, every other entry byte for byte, through the safe file writer. Message thread. */
class KitRelinker : public Object
{
public:
    explicit KitRelinker (const juce::File& kitFile);
    ~KitRelinker() override;

    juce::String getClassName() const override { return "KitRelinker"; }

    /** Reads the kit; false, with the reason in `error`, when it is not a kit this can
        rewrite. */
    bool open (juce::String& error);

    const std::vector<MissingSamples::Sample>& getMissing() const noexcept { return missing; }

    /** Takes the found matches (one per missing sample, in order); returns how many. */
    int apply (const std::vector<MissingSampleSearch::Match>& matches);

    /** Writes the kit with its new references to `destination` (which may be the kit
        itself): references kept beside the kit are made relative to the destination's
        folder. A failed write leaves any file already there as it was. */
    juce::Result write (const juce::File& destination) const;

private:
    /** The file a node's reference names, found or not. */
    juce::File referencedFile (const juce::ValueTree& node) const;

    const juce::File file;
    std::shared_ptr<Kit> kit;
    juce::ValueTree document;
    std::vector<MissingSamples::Sample> missing;
    std::vector<std::pair<juce::ValueTree, juce::File>> relinked;
};

} // namespace korvel
