#pragma once

#include "common/Object.h"
#include "kit/MappingPreset.h"

#include <map>
#include <vector>

namespace korvel
{

/** Lists, stores and deletes the user's mapping presets, small XML files in the preset
    folders. Presets read once are cached by id for the manager's life. */
class CustomMappingPresetManager : public Object
{
public:
    /** Where presets are listed from, in order (on equal base names the earlier folder wins),
        and the folder new presets are written to. */
    struct Folders
    {
        juce::Array<juce::File> search;
        juce::File store;
    };

    /** "Mapping Presets" below the install folder, then below the user data folder; presets
        are stored in the latter. */
    static Folders standardFolders();

    CustomMappingPresetManager();
    explicit CustomMappingPresetManager (Folders);

    juce::String getClassName() const override { return "CustomMappingPresetManager"; }

    /** Every preset whose file exists, sorted by name in natural order ignoring case. Picks up
        files added since the last call; files already read keep their cached content. */
    std::vector<MappingPreset> getPresets();

    /** Writes `mapping` (without its `preset`) under `name` and returns the new preset's id.
        A name that maps to the file of another preset gets a numbered sibling file instead.
        A failed write leaves any earlier file as it was and returns an empty id. */
    juce::String storePreset (const juce::ValueTree& mapping, const juce::String& name);

    /** Deletes the file of a cached user preset; other ids are ignored. */
    void deletePreset (const juce::String& id);

    static juce::String presetIdForFile (const juce::File&);

    /** The accepted `korvelMappingPreset` tree of a preset file's text, or an invalid tree:
        the text must parse as XML with that root, a `version` of 0 and a `mapping` child. */
    static juce::ValueTree parsePresetDocument (const juce::String& xmlText);

    /** The same for raw file bytes in any text encoding the framework reads (UTF-8 with or
        without byte-order mark, UTF-16 with one, otherwise Windows-1252). */
    static juce::ValueTree parsePresetDocument (const void* data, size_t numBytes);

    /** The file content for `mapping` stored under `name`. */
    static juce::ValueTree createPresetDocument (const juce::ValueTree& mapping, const juce::String& name);

    static const juce::String fileExtension;
    static const juce::String userIdPrefix;

private:
    void loadPresetFile (const juce::File&);
    juce::File chooseFileForPreset (const juce::String& name);
    bool isHeldByOtherPreset (const juce::File&, const juce::String& name) const;
    static bool writePresetFile (const juce::File&, const juce::ValueTree& document);

    Folders folders;
    std::map<juce::String, MappingPreset> cache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomMappingPresetManager)
};

} // namespace korvel
