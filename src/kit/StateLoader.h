#pragma once

#include "common/Object.h"
#include "kit/SampleSource.h"

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

class KitManager;

/** The single entry point for restoring a document into a live tree: parses it, checks its
    root and version, brings older formats up to date, deserialises it and copies the result
    into the target as its options say. The target is touched only once all of that has
    worked, so a failed restore leaves it as it was. */
class StateLoader : public Object
{
public:
    struct Options
    {
        /** Copy the properties of the loaded `sounds` node (`multiOut`). */
        bool restoreOutputRouting = true;
        /** Replace the target's `mapping` by the loaded one. */
        bool restoreMapping = true;
        /** Take the loaded `generalMidiMapping`; when off the target's is removed. */
        bool restoreGeneralMidiMapping = true;
        /** Refuse documents whose root is neither `korvel` nor `Korvel`. */
        bool requireKnownRoot = true;
        /** Turn `internal` and `external` references into locations in the given kit. */
        bool resolveKitLocations = true;

        /** Everything on: plug-in state, reading a kit's creator or a kit in the browser. */
        static Options all() { return {}; }
        /** Opening a kit in the editor, the start-up kit, the converter, and the second
            restore of copying a kit to the user kits. */
        static Options openKit() { return { false, false, true, true, true }; }
        /** The first restore of copying a kit to the user kits. */
        static Options copyKitFirstPass() { return { false, false, true, true, false }; }
        /** A new kit in the editor. */
        static Options newKit() { return { false, true, true, false, true }; }
    };

    enum StatusCode
    {
        ok = 0,
        notAStateDocument = 2,
        unusableVersion = 3
    };

    /** Documents larger than this are refused as unreadable. */
    static constexpr size_t maximumDocumentBytes = 8 * 1024 * 1024;

    using KitPointer = SampleSource::KitPointer;

    /** `kitManager` may be null; it resolves sample locations into their canonical URIs. */
    StateLoader (juce::ValueTree target, KitManager* kitManager, Options options);

    juce::String getClassName() const override { return "StateLoader"; }

    /** Reads the stream whole (up to the size limit) and restores it. `kit` is the kit the
        document came from, or null. */
    bool restoreState (juce::InputStream& stream, KitPointer kit);
    /** Restores a document given as the bytes of its XML text. */
    bool restoreState (const void* data, size_t numBytes, KitPointer kit);
    /** Restores a parsed document. */
    bool restoreState (const juce::ValueTree& document, KitPointer kit);

    /** The tree of a document's XML text, or an invalid tree when the bytes are not a
        document this program could have written: not XML, too large, nested too deeply, or
        holding a document type declaration. Safe on any input. */
    static juce::ValueTree parseDocument (const void* data, size_t numBytes);
    /** Parses markup text with the limits a document is read with (size, nesting, names, no
        document type declarations); null when it is not within them or not XML. `parseError`
        (may be null) receives what the parser met, also where it made an element all the
        same (a document cut short). */
    static std::unique_ptr<juce::XmlElement> parseMarkup (const juce::String& text, juce::String* parseError = nullptr);

    int getStatusCode() const noexcept { return statusCode; }
    const juce::String& getStatusMessage() const noexcept { return statusMessage; }
    /** The version found in the document; -1 until one was read. */
    int getLoadedVersion() const noexcept { return loadedVersion; }

    const Options& getOptions() const noexcept { return options; }

private:
    void fail (int code, const juce::String& message);
    void apply (const juce::ValueTree& loaded, const KitPointer& kit);
    void restoreSounds (const juce::ValueTree& loaded, const KitPointer& kit);
    /** Turns a sound's or a layer's stored entry or outside reference into its location. */
    void restoreSampleLocation (juce::ValueTree& node, const KitPointer& kit) const;
    juce::String resolveLocation (const juce::ValueTree& sound, const KitPointer& kit) const;
    static juce::String kitEntryUri (const SampleSource::KitArchive& kit, const juce::String& entry);
    void restoreMappings (const juce::ValueTree& loaded);

    juce::ValueTree target;
    KitManager* kitManager = nullptr;
    Options options;
    int loadedVersion = -1;
    int statusCode = ok;
    juce::String statusMessage;
};

} // namespace korvel
