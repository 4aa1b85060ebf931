/*
 * Keeps mapping presets as XML files and serves them from a cache keyed by an id made from the
 * file's base name. getPresets() scans the search folders and reads files whose id is not cached
 * yet; storePreset() picks a file name, writes the document and reads it back into the cache.
 * deletePreset() removes just the file, so a cache entry can outlive it; listing and name choice
 * both check that the file still exists.
 */
#include "kit/CustomMappingPresetManager.h"
#include "common/Log.h"
#include "kit/Keys.h"
#include "kit/KitManager.h"
#include "kit/SafeFileWriter.h"
#include "kit/StateLoader.h"

#include <algorithm>
#include <limits>

namespace korvel
{

const juce::String CustomMappingPresetManager::fileExtension (".korvelMapping");
const juce::String CustomMappingPresetManager::userIdPrefix ("user:");

namespace
{
// Two brackets and the ten digits of the largest int, as in "(2147483647)", take 12 bytes.
constexpr int maximumNumberSuffixBytes = 12;
const char* const presetFolderName = "Mapping Presets";
} // namespace

CustomMappingPresetManager::Folders CustomMappingPresetManager::standardFolders()
{
    const auto store = KitManager::userDataFolder().getChildFile (presetFolderName);
    return { { KitManager::installFolder().getChildFile (presetFolderName), store }, store };
}

CustomMappingPresetManager::CustomMappingPresetManager()
    : CustomMappingPresetManager (standardFolders())
{
}

CustomMappingPresetManager::CustomMappingPresetManager (Folders f)
    : folders (std::move (f))
{
}

juce::String CustomMappingPresetManager::presetIdForFile (const juce::File& file)
{
    // Folder and extension do not count: "Kicks.korvelMapping" gives "user:Kicks" in whichever
    // folder it lies, so equal base names compete for one cache entry.
    return userIdPrefix + file.getFileNameWithoutExtension();
}

juce::ValueTree CustomMappingPresetManager::parsePresetDocument (const juce::String& xmlText)
{
    // The state loader's bounded parser: preset files are as untrusted as state documents,
    // and the framework's own conversion asserts on text content.
    const auto document = StateLoader::parseDocument (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    // A missing version reads as -1 and is rejected like a version other than 0.
    if (! document.hasType (Keys::korvelMappingPreset) || (int) document.getProperty (Keys::version, -1) != 0)
        return {};
    if (! document.getChildWithName (Keys::mapping).isValid())
        return {};
    return document;
}

juce::ValueTree CustomMappingPresetManager::parsePresetDocument (const void* data, size_t numBytes)
{
    // createStringFromData() takes an int size, so a larger count would not survive the cast.
    if (numBytes > (size_t) std::numeric_limits<int>::max())
        return {};
    return parsePresetDocument (juce::String::createStringFromData (data, (int) numBytes));
}

juce::ValueTree CustomMappingPresetManager::createPresetDocument (const juce::ValueTree& mapping,
                                                                  const juce::String& name)
{
    juce::ValueTree document (Keys::korvelMappingPreset);
    document.setProperty (Keys::version, 0, nullptr);
    document.setProperty (Keys::name, name, nullptr);

    // The copy leaves the caller's tree intact and has no parent, which appendChild() needs.
    auto stored = mapping.createCopy();
    stored.removeProperty (Keys::preset, nullptr);
    document.appendChild (stored, nullptr);
    return document;
}

void CustomMappingPresetManager::loadPresetFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // An unreadable or unaccepted file leaves the cache as it was, without a log entry.
    if (! file.loadFileAsData (bytes))
        return;
    const auto document = parsePresetDocument (bytes.getData(), bytes.getSize());
    if (! document.isValid())
        return;

    MappingPreset preset;
    preset.id = presetIdForFile (file);
    preset.mapping = document.getChildWithName (Keys::mapping).createCopy();
    // The id goes into the mapping as `preset`, the property that createPresetDocument() strips,
    // so it comes from the current file name and not from the file's content.
    preset.mapping.setProperty (Keys::preset, preset.id, nullptr);
    preset.name = document[Keys::name].toString();
    preset.file = file;
    cache[preset.id] = preset;
}

std::vector<MappingPreset> CustomMappingPresetManager::getPresets()
{
    for (const auto& folder : folders.search)
    {
        if (! folder.isDirectory())
            continue;

        // Files are not filtered by extension; parsePresetDocument() decides which of them are
        // presets.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            if (KitManager::isHiddenOrTemporary (entry.getFile()))
                continue;
            // Skipping cached ids makes the earlier folder win and saves rereading; files that
            // failed to parse have no entry and are tried again on each call.
            if (cache.count (presetIdForFile (entry.getFile())) == 0)
                loadPresetFile (entry.getFile());
        }
    }

    std::vector<MappingPreset> presets;
    for (const auto& [id, preset] : cache)
    {
        if (! preset.file.existsAsFile())
            continue;
        // Callers get their own trees, so editing one never changes the cache.
        auto copy = preset;
        copy.mapping = preset.mapping.createCopy();
        presets.push_back (copy);
    }

    // The cache hands out presets in id order, and the stable sort keeps that order for names that
    // compare equal.
    std::stable_sort (presets.begin(), presets.end(),
                      [] (const MappingPreset& a, const MappingPreset& b)
                      { return a.name.compareNatural (b.name, false) < 0; });
    return presets;
}

bool CustomMappingPresetManager::isHeldByOtherPreset (const juce::File& file, const juce::String& name) const
{
    const auto found = cache.find (presetIdForFile (file));
    if (found == cache.end() || ! found->second.file.existsAsFile())
        return false;
    // A different file under the same id is a preset of an earlier folder, which a stored
    // file of that base name would shadow.
    return found->second.name != name || found->second.file != file;
}

juce::File CustomMappingPresetManager::chooseFileForPreset (const juce::String& name)
{
    // File names are limited in bytes, and the name may still get a number in brackets.
    const auto legalName = SafeFileWriter::limitToBytes (
        juce::File::createLegalFileName (name),
        SafeFileWriter::maximumNameBytes - (int) fileExtension.getNumBytesAsUTF8() - maximumNumberSuffixBytes);
    auto file = folders.store.getChildFile (legalName + fileExtension);

    // A preset written earlier but not listed by this manager yet must not be overwritten
    // by a preset of another name.
    if (cache.count (presetIdForFile (file)) == 0 && file.existsAsFile())
        loadPresetFile (file);

    // Different names can end in one file: "A/B" and "AB" both become "AB", so whichever is stored
    // second gets "AB(2)".
    if (! isHeldByOtherPreset (file, name))
        return file;

    // Numbered names are taken only when no file of that name is on disk.
    for (int number = 2;; ++number)
    {
        file = folders.store.getChildFile (legalName + "(" + juce::String (number) + ")" + fileExtension);
        if (! file.exists() && ! isHeldByOtherPreset (file, name))
            return file;
    }
}

bool CustomMappingPresetManager::writePresetFile (const juce::File& file, const juce::ValueTree& document)
{
    const auto written = SafeFileWriter::replaceWithText (file, document.createXml()->toString());
    if (written.failed())
        KORVEL_LOG ("cannot write", file, written.getErrorMessage());
    return written.wasOk();
}

juce::String CustomMappingPresetManager::storePreset (const juce::ValueTree& mapping, const juce::String& name)
{
    // A failure here is only logged; the write that follows decides the result.
    const auto created = folders.store.createDirectory();
    if (created.failed())
        KORVEL_LOG ("cannot create", folders.store, created.getErrorMessage());

    const auto file = chooseFileForPreset (name);
    if (! writePresetFile (file, createPresetDocument (mapping, name)))
        return {};
    // Rereading replaces any entry under this id, so the next getPresets() shows the stored
    // content instead of the earlier cached one.
    loadPresetFile (file);
    return presetIdForFile (file);
}

void CustomMappingPresetManager::deletePreset (const juce::String& id)
{
    if (! id.startsWith (userIdPrefix))
        return;

    // An id that this manager has neither listed nor stored is not in the cache, so nothing is
    // deleted for it.
    const auto found = cache.find (id);
    if (found != cache.end())
        found->second.file.deleteFile();
}

} // namespace korvel
