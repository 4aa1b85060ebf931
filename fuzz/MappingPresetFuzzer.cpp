// Mapping preset files from arbitrary bytes: parsed as raw file bytes, as text when the
// bytes are UTF-8, and listed by a preset manager from a folder holding them as a file.

#include "FuzzSupport.h"

#include "kit/CustomMappingPresetManager.h"
#include "kit/Keys.h"
#include "kit/MappingPresets.h"

#include <memory>

using namespace korvel;

namespace
{
struct Fuzzer
{
    // Declared first because members are initialised in declaration order, and the folder below is
    // taken from it.
    fuzz::Environment environment;
    juce::File folder = environment["presets"];
    juce::File presetFile = folder.getChildFile ("Input" + CustomMappingPresetManager::fileExtension);

    Fuzzer() { folder.createDirectory(); }

    static void parse (const uint8_t* data, size_t size)
    {
        CustomMappingPresetManager::parsePresetDocument (data, size);

        const auto* text = reinterpret_cast<const char*> (data);
        // The length is compared with the largest int before either cast, so a longer input goes
        // to the byte overload alone.
        if (size <= (size_t) std::numeric_limits<int>::max() && juce::CharPointer_UTF8::isValidString (text, (int) size))
            CustomMappingPresetManager::parsePresetDocument (juce::String::fromUTF8 (text, (int) size));
    }

    void list (const uint8_t* data, size_t size)
    {
        // An empty input deletes the file, so the manager then lists an empty folder. If the write
        // fails, the run stops rather than list what an earlier input left.
        if (! presetFile.replaceWithData (data, size))
            return;
        // Built anew after the file is written, so its list reflects the current input.
        CustomMappingPresetManager manager ({ { folder }, folder });
        for (const auto& preset : manager.getPresets())
            preset.mapping.createXml();
    }
};

Fuzzer* fuzzer = nullptr;

void writeSeeds (const juce::File& seeds)
{
    const std::pair<const char*, juce::ValueTree> mappings[] = {
        { "chromatic", MappingPresets::createChromaticMapping() },
        { "white-keys", MappingPresets::createWhiteKeysMapping() },
    };
    for (const auto& [name, mapping] : mappings)
    {
        // A ValueTree is a handle to shared data, so the controller item goes into a deep copy and
        // leaves the source mapping as it was.
        auto withControllers = mapping.createCopy();
        juce::ValueTree item (Keys::item);
        item.setProperty (Keys::channel, 2, nullptr);
        item.setProperty (Keys::midiCC, 7, nullptr);
        item.setProperty (Keys::id, "9:volume", nullptr);
        withControllers.getOrCreateChildWithName (Keys::parameterMap, nullptr).appendChild (item, nullptr);

        const auto document = CustomMappingPresetManager::createPresetDocument (withControllers, name);
        const auto text = document.createXml()->toString();
        fuzz::writeSeed (seeds, juce::String (name) + "-utf8.korvelMapping", text);

        // The same file as UTF-16 with a byte-order mark, as other editors may save it.
        juce::MemoryOutputStream utf16;
        // The byte-order mark contains 0xFF, which UTF-8 never uses, so parse() gives this seed to
        // the byte overload only.
        utf16.writeText (text, true, true, nullptr);
        fuzz::writeSeed (seeds, juce::String (name) + "-utf16.korvelMapping", utf16.getData(), utf16.getDataSize());
    }
    fuzz::writeSeed (
        seeds, "minimal.korvelMapping",
        "<korvelMappingPreset version=\"0\" name=\"m\"><mapping><triggerMap/></mapping></korvelMappingPreset>");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // A function-local static lives until exit, so the pointer stays valid for every later input.
    static Fuzzer instance;
    fuzzer = &instance;
    fuzz::makeSeedsIfAsked (*argc, *argv, writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Fuzzer::parse (data, size);
    fuzzer->list (data, size);
    return 0;
}
