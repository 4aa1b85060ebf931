#pragma once

#include "common/Object.h"
#include "kit/LoadError.h"
#include "kit/SampleSource.h"
#include "kit/SampleStoragePool.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <map>
#include <memory>

namespace korvel
{

class KitManager;

/** One kit file: a zip archive holding the manifest ("kit1.xml") and, optionally, the
    kit's samples under "Samples/". Validates and indexes the archive, hands out the
    manifest for restoring, serves the stored samples to sample sources, and writes a kit
    from a live state. Always made with std::make_shared: sample sources that point into
    the kit keep only a weak reference to it. */
class Kit : public Object, public SampleSource::KitArchive, public std::enable_shared_from_this<Kit>
{
public:
    struct SaveOptions
    {
        /** Drop `origin` from every pad. */
        bool stripOrigins = false;
        /** Keep samples that are plain files outside the kit, referenced by `external`. */
        bool storeRelativeLocations = false;
    };

    static constexpr const char* manifestEntry = "kit1.xml";
    static constexpr const char* legacyManifestEntry = "kit";
    static constexpr const char* stateEntry = "state";
    static constexpr const char* samplesFolder = "Samples/";
    static constexpr const char* fileExtension = ".korvel";

    explicit Kit (const juce::File& kitFile);
    ~Kit() override;

    juce::String getClassName() const override { return "Kit"; }

    /** Validates the archive and indexes its samples. `error` may be null; when given it
        is reset first and receives the reason of a failure. Once the file has opened, the
        outcome is kept: loading again returns it without reading the file again. */
    bool load (LoadError* error);
    bool load() override { return load (nullptr); }
    bool isLoaded() const;

    juce::File getFile() const override { return file; }
    int locationKind() const override;
    bool isFactoryKit() const { return locationKind() == factory; }
    bool isUserKit() const { return locationKind() == user; }

    std::weak_ptr<Kit> getWeakPointer() { return weak_from_this(); }

    /** A stream over the "state" entry, else the "kit1.xml" entry, else null. The stream
        keeps the archive open while it lives. */
    std::unique_ptr<juce::InputStream> createStateStream() const;

    /** The `creator` of the manifest's `meta`; empty when the manifest cannot be restored. */
    juce::String getCreator();

    /** Indexes a kit-entry source under its name inside "Samples/". */
    void addSample (const SampleSource& source);
    /** Names of the indexed samples in order, without the "Samples/" prefix. */
    juce::StringArray sampleNames() const;
    juce::StringArray sampleEntryPaths() const override;
    bool isFoundByName() const override { return foundByName.load(); }
    /** Set by the kit library while this kit is the one it finds under its name. */
    void setFoundByName (bool isFound) { foundByName = isFound; }
    bool hasSamplesInSubfolders() const;

    /** MD5 over the whole kit file; all zero when the file cannot be read. */
    juce::MD5 fileMD5() const;

    /** Writes a live `state` tree as this kit, with the pads' document-form parameters
        given as a `sounds` tree. The new archive is built whole before the file is
        replaced; on failure the file on disk is left untouched. A kit in a factory folder
        is never written (false). `padWriter` rebuilds samples that cannot be opened (may
        be empty); `kits` resolves kit URIs (may be null). */
    static bool saveKit (const std::shared_ptr<Kit>& kit, const juce::ValueTree& state,
                         const juce::ValueTree& padParameters, SampleStoragePool::PadSampleWriter padWriter,
                         KitManager* kits, SaveOptions options);

    /** The zip archive of a kit file, or null when the file cannot be read or its directory
        names an entry in anything but UTF-8 (the framework's reader asserts on such names
        and decodes them past their end). */
    static std::unique_ptr<juce::ZipFile> openArchive (const juce::File& kitFile);

    /** True when the audio formats the program reads include this extension (".wav"). */
    static bool isSampleExtension (const juce::String& extension);

private:
    bool fail (LoadError* error, int code, const juce::String& message = {});
    bool validateAndIndex (juce::ZipFile& archive, LoadError* error);

    const juce::File file;
    mutable juce::CriticalSection lock;
    bool loaded = false;
    LoadError outcome;
    std::map<juce::String, SampleSource> samples;
    bool samplesInSubfolders = false;
    std::atomic<bool> foundByName{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kit)
};

} // namespace korvel
