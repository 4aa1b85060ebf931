#pragma once

#include "support/AudioFixtures.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace korvel::test
{

/** Points HOME (and so the user's data and kit folders) and the factory install folder at
    fresh temporary folders while alive, so kit library tests see only their own files. */
class ScopedKitFolders
{
public:
    ScopedKitFolders()
        : previousHome (juce::SystemStats::getEnvironmentVariable ("HOME", {})),
          previousInstall (juce::SystemStats::getEnvironmentVariable ("KORVEL_INSTALL_DIR", {}))
    {
        home["home"].createDirectory();
        setenv ("HOME", home["home"].getFullPathName().toRawUTF8(), 1);
        setenv ("KORVEL_INSTALL_DIR", home["install"].getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedKitFolders()
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        if (previousInstall.isEmpty())
            unsetenv ("KORVEL_INSTALL_DIR");
        else
            setenv ("KORVEL_INSTALL_DIR", previousInstall.toRawUTF8(), 1);
    }

    juce::File operator[] (const juce::String& relativePath) const { return home[relativePath]; }

private:
    TemporaryFolder home;
    juce::String previousHome, previousInstall;
};

using ArchiveEntries = std::vector<std::pair<juce::String, juce::MemoryBlock>>;

inline juce::MemoryBlock bytesOf (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

/** Writes a zip archive of in-memory entries; `compression` 0 stores them, 9 deflates. */
inline bool writeArchive (const juce::File& archive, const ArchiveEntries& entries, int compression = 0)
{
    juce::ZipFile::Builder builder;
    for (auto& [name, data] : entries)
        builder.addEntry (new juce::MemoryInputStream (data.getData(), data.getSize(), false), compression, name,
                          juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    archive.getParentDirectory().createDirectory();
    return builder.writeToStream (out, nullptr) && archive.replaceWithData (out.getData(), out.getDataSize());
}

/** A kit manifest of the given version holding `body` inside its `kit` node. */
inline juce::String manifestText (int version, const juce::String& body = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<korvel version=\"" + juce::String (version)
           + "\" creator=\"Korvel 1.0.9\"><kit label=\"x\">" + body + "</kit></korvel>";
}

/** A kit file holding the given samples under "Samples/" and a manifest with `body`. */
inline bool writeKit (const juce::File& kitFile, const std::vector<std::pair<juce::String, juce::File>>& samples,
                      const juce::String& body)
{
    ArchiveEntries entries;
    for (auto& [name, file] : samples)
    {
        juce::MemoryBlock data;
        if (!file.loadFileAsData (data))
            return false;
        entries.emplace_back ("Samples/" + name, data);
    }
    entries.emplace_back ("kit1.xml", bytesOf (manifestText (5, body)));
    return writeArchive (kitFile, entries);
}

} // namespace korvel::test
