#pragma once

#include "engine/LayerTable.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace korvel
{

/** What a reader makes of a kit written by another program: the kit document as a kit file
    holds it, the sample files that document names, and what could not be carried over.
    KitImportWriter turns it into a kit file.

    How a reader fills it:
    - construct it with the kit's name (the document's `kit` node gets it as `label`);
    - `addPad` for each pad (slot 0-15): a `sound` with its name and every parameter at its
      default in document form; `setParameter` then sets volume (dB), pan (-50…50),
      tuning (cents) or mute; set `layerSelection` on the sound where it is not velocity;
    - `addLayer` for each of the pad's samples in order: the first becomes the pad's own
      sample, each names its file by its path relative to the source folder, which is also
      its entry under "Samples/" in the kit file; `setLayerSelection` for round robin or random;
    - `chokeEachOther` for pads that silence each other, `mapGeneralMidiNote`, `setMeta`;
    - `leaveOut` once for every thing not carried over, named as the user knows it;
    - `fail` when nothing could be imported: the rest is then ignored.
    `keepAlive` holds what the sample files depend on (the folder an archive was unpacked
    into) until the kit has been written. */
class KitImport
{
public:
    struct SampleFile
    {
        juce::File file;
        /** Relative to the source folder, with "/" separators. */
        juce::String path;
    };

    /** One kind of thing left out: what it is, how often, and where (instrument names…). */
    struct LeftOut
    {
        juce::String name;
        int count = 0;
        juce::StringArray items;
    };

    explicit KitImport (const juce::String& kitName = {});

    /** The `korvel` document holding the `kit` node. */
    const juce::ValueTree& getDocument() const noexcept { return document; }
    juce::ValueTree getKitNode() const;
    juce::String getKitName() const;

    juce::ValueTree addPad (int slot, const juce::String& name);
    juce::ValueTree getPad (int slot) const;
    int getNumPads() const;

    /** `volume` in dB (clamped to the pad's range), `pan` in -50…50 (clamped), `tuning` in
        cents (clamped), `mute` as 0 or 1. */
    static void setParameter (juce::ValueTree sound, const juce::Identifier& name, double value);
    static double parameterValue (const juce::ValueTree& sound, const juce::Identifier& name);

    /** Adds a sample as the pad's next layer; false (nothing added) when the pad already
        holds as many layers as a pad plays. */
    bool addLayer (juce::ValueTree sound, const SampleFile& sample, LayerTable::Range range, double gainDb = 0.0,
                   double cents = 0.0);
    static int getNumLayers (const juce::ValueTree& sound);
    static void setLayerSelection (juce::ValueTree sound, LayerTable::Selection selection);

    /** Each of the pads silences the others when it starts. */
    void chokeEachOther (const std::vector<int>& slots);
    void mapGeneralMidiNote (int slot, int note);
    void setMeta (const juce::Identifier& key, const juce::String& text);

    void leaveOut (const juce::String& what, const juce::String& item = {});
    const std::vector<LeftOut>& getLeftOut() const noexcept { return leftOut; }

    /** Each distinct sample file once, in the order the layers first named them. */
    const std::vector<SampleFile>& getSamples() const noexcept { return samples; }

    /** True for a regular file that one of the formats reads (its header, not its audio):
        a reader leaves out samples that are not. */
    static bool readsAudio (juce::AudioFormatManager& formats, const juce::File& file);

    void fail (const juce::String& reason) { error = reason; }
    bool failed() const noexcept { return error.isNotEmpty(); }
    const juce::String& getError() const noexcept { return error; }

    /** Report lines: one per pad ("Pad 3 Snare: 4 layers"), then one per thing left out. */
    juce::StringArray padReport() const;
    juce::StringArray leftOutReport() const;
    /** The report as JSON: {"kit", "pads": [{"pad", "name", "layers"}], "leftOut":
        [{"name", "count", "items"}], "error"}. */
    juce::var toJson() const;

    std::shared_ptr<void> keepAlive;

private:
    juce::String entryFor (const SampleFile& sample);

    juce::ValueTree document;
    std::vector<SampleFile> samples;
    std::map<juce::String, juce::String> entriesByPath;
    std::vector<LeftOut> leftOut;
    juce::String error;
};

} // namespace korvel
