#pragma once

#include "common/Object.h"
#include "kit/SampleSource.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <functional>
#include <memory>
#include <vector>

namespace korvel
{

/** Collects the samples of a kit being saved, gives each distinct sample a unique name
    inside the archive, and writes them into the archive. A sample whose source cannot be
    opened is rebuilt from the pad's decoded audio when a pad writer is given. Given a
    format manager, only bytes that one of its formats can read count as a sample, so a
    reference to some other file never carries that file into a kit. */
class SampleStoragePool : public Object
{
public:
    /** Writes pad `pad`'s loaded sample as a WAV file; false when the pad has none. Empty
        when no voice dispatcher is at hand. */
    using PadSampleWriter = std::function<bool (int pad, const juce::File& destination)>;

    explicit SampleStoragePool (PadSampleWriter padWriter = {}, juce::AudioFormatManager* formats = nullptr);
    ~SampleStoragePool() override;

    juce::String getClassName() const override { return "SampleStoragePool"; }

    /** Adds a sample; returns its archive name, or empty when it can be neither read nor
        rebuilt. An equal source with the same MD5 shares the earlier entry. */
    juce::String add (const SampleSource& source, int pad, juce::String md5);

    /** Adds every entry to the builder, uncompressed, dated now. */
    bool write (juce::ZipFile::Builder& archive);

    int getNumEntries() const noexcept { return (int) entries.size(); }

    /** 32 lowercase hex digits of the MD5 of the stream's whole content. */
    static juce::String md5Of (juce::InputStream& stream);

private:
    struct Entry
    {
        SampleSource source;
        juce::String md5;
        juce::String name;
        int pad = -1;
        std::unique_ptr<juce::TemporaryFile> rebuilt;
    };

    std::unique_ptr<juce::TemporaryFile> rebuildFromPad (int pad);
    /** A folder only this user can read, made on first use and removed with the pool: the
        rebuilt samples are the user's audio. */
    juce::File privateTemporaryFolder();
    std::unique_ptr<juce::InputStream> openSample (const SampleSource& source) const;
    /** The entry path a source asks for: its own path for a sample stored in a kit's
        "Samples/" folder, else "Samples/" and its file name. */
    static juce::String preferredName (const SampleSource& source);
    /** The candidate, or on a clash its stem with "_2", "_3" … in the same folder. */
    juce::String uniqueName (const juce::String& candidate) const;
    bool isNameTaken (const juce::String& name) const;

    PadSampleWriter padWriter;
    juce::AudioFormatManager* formats;
    juce::File privateFolder;
    std::vector<Entry> entries;
};

} // namespace korvel
