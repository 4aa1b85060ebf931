#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace korvel
{

/** The CRC-32 and uncompressed size that an archive's central directory records for each of
    its entries. The framework's zip reader reads neither, so a damaged entry would unpack as
    whatever its bytes inflate to; the update helper compares what it unpacked with these. */
class ZipEntryChecksums
{
public:
    struct Record
    {
        juce::uint32 crc = 0;
        juce::int64 size = 0;
    };

    /** The records by entry name. Nothing when the directory cannot be read, or names an
        entry twice (which of the two would be unpacked is then anyone's guess). */
    static std::optional<std::map<juce::String, Record>> read (const juce::File& archive);

    /** The zip format's CRC-32, continued over more bytes (start from 0). */
    static juce::uint32 update (juce::uint32 crc, const void* data, size_t size) noexcept;
};

} // namespace korvel
