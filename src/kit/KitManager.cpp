#include "kit/KitManager.h"
#include "common/Log.h"
#include "kit/RecentlyUsedList.h"

namespace korvel
{

namespace
{
constexpr const char* kitPattern = "*.korvel";
} // namespace

KitManager::KitManager()
{
    if (formats->getNumKnownFormats() == 0)
        formats->registerBasicFormats();

    for (auto& folder : factoryKitFolders())
        scanFolder (folder);

    userKitFolder().createDirectory();
    scanFolder (userKitFolder());
}

KitManager::~KitManager() = default;

KitManager::KitPointer KitManager::createKit (const juce::File& kitFile) const
{
    return std::make_shared<Kit> (kitFile);
}

std::vector<KitManager::KitPointer> KitManager::scanFolder (const juce::File& folder)
{
    std::vector<KitPointer> found;
    if (! folder.isDirectory())
        return found;

    for (const auto& item : juce::RangedDirectoryIterator (folder, true, kitPattern, juce::File::findFiles))
    {
        const auto file = item.getFile();
        const auto name = file.getFileNameWithoutExtension();
        const juce::ScopedLock sl (lock);
        auto& known = kits[name];
        if (known == nullptr)
            known = createKit (file);
        found.push_back (known);
    }
    return found;
}

KitManager::KitPointer KitManager::findKit (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);
    const auto it = kits.find (name);
    return it != kits.end() ? it->second : nullptr;
}

void KitManager::registerKit (const KitPointer& kit)
{
    if (kit == nullptr)
        return;
    const juce::ScopedLock sl (lock);
    kits[kit->getName()] = kit;
}

KitManager::KitPointer KitManager::defaultKit() const { return findKit (defaultKitName); }

std::vector<KitManager::KitPointer> KitManager::kitsOfKind (int kind) const
{
    std::vector<KitPointer> result;
    const juce::ScopedLock sl (lock);
    for (auto& [name, kit] : kits)
        if (kit->locationKind() == kind)
            result.push_back (kit);
    return result;
}

std::vector<KitManager::KitPointer> KitManager::rescanUserKits() { return scanFolder (userKitFolder()); }

KitManager::KitPointer KitManager::copyKitToUserKits (const juce::File& source, const juce::String& name)
{
    // Filled in with kit saving.
    juce::ignoreUnused (source, name);
    return nullptr;
}

juce::File KitManager::userDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Korvel");
}

juce::File KitManager::installFolder()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("KORVEL_INSTALL_DIR", {});
    if (fromEnvironment.isNotEmpty() && juce::File::isAbsolutePath (fromEnvironment))
        return juce::File (fromEnvironment);

    // Binaries live in <prefix>/bin (or a plug-in bundle below it); data in <prefix>/share/korvel.
    const auto binaries = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    return binaries.getParentDirectory().getChildFile ("share").getChildFile ("korvel");
}

juce::Array<juce::File> KitManager::factoryKitFolders()
{
    return { installFolder().getChildFile ("Factory Kits"), userDataFolder().getChildFile ("Factory Kits") };
}

juce::File KitManager::userKitFolder() { return userDataFolder().getChildFile ("User Kits"); }

juce::File KitManager::recentlyUsedKitsFile() { return userDataFolder().getChildFile ("RecentlyUsedKits"); }

juce::File KitManager::recentlyUsedSampleFoldersFile()
{
    return userDataFolder().getChildFile ("RecentlyUsedSampleDirectories");
}

int KitManager::locationKindOf (const juce::File& kitFile)
{
    for (auto& folder : factoryKitFolders())
        if (kitFile.isAChildOf (folder))
            return Kit::factory;
    if (kitFile.isAChildOf (userKitFolder()))
        return Kit::user;
    return Kit::external;
}

} // namespace korvel
