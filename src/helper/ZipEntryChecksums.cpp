/*
 * Reads the checksums and sizes out of a zip archive's directory, and computes the same checksum
 * over unpacked bytes. read() works from the back of the file: it finds the end record in the
 * tail, takes the directory's position and size from it, then walks the entries into a map. A
 * length that does not fit the data gives no result rather than a partial map. update() needs none
 * of this and can be fed one entry piece by piece.
 */
#include "ZipEntryChecksums.h"

#include <array>

namespace korvel
{

namespace
{
constexpr juce::uint32 endOfDirectorySignature = 0x06054b50;
constexpr juce::uint32 directoryEntrySignature = 0x02014b50;
constexpr int endOfDirectorySize = 22;
constexpr int directoryEntrySize = 46;
/** The end record sits within its own size plus the longest archive comment of the end. */
constexpr juce::int64 endRecordSearch = endOfDirectorySize + 0xffff;

// Zip fields are little-endian; putting them together byte by byte works at any alignment: the
// bytes 50 4b give 0x4b50.
juce::uint32 u16 (const juce::uint8* p) noexcept { return (juce::uint32) (p[0] | (p[1] << 8)); }
juce::uint32 u32 (const juce::uint8* p) noexcept { return u16 (p) | (u16 (p + 2) << 16); }

// A short read counts as a failure, so callers never parse a half-filled block.
bool readAt (juce::FileInputStream& in, juce::int64 position, juce::MemoryBlock& into, size_t size)
{
    into.setSize (size);
    return in.setPosition (position) && in.read (into.getData(), size) == (int)size;
}

const std::array<juce::uint32, 256>& crcTable() noexcept
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t{};
        for (juce::uint32 n = 0; n < 256; ++n)
        {
            auto c = n;
            // One step per bit, lowest first. For n = 128, seven shifts bring the bit down to 1
            // and the eighth step gives 0xedb88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}
} // namespace

juce::uint32 ZipEntryChecksums::update (juce::uint32 crc, const void* data, size_t size) noexcept
{
    const auto& table = crcTable();
    const auto* bytes = static_cast<const juce::uint8*> (data);
    // Undoes the inversion of the previous call's result, so the sum carries on where it stopped;
    // a start value of 0 becomes 0xffffffff.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

std::optional<std::map<juce::String, ZipEntryChecksums::Record>> ZipEntryChecksums::read (const juce::File& archive)
{
    juce::FileInputStream in (archive);
    if (!in.openedOk())
        return std::nullopt;
    const auto length = in.getTotalLength();

    // The end record: the last one in the file's tail.
    const auto tailStart = juce::jmax ((juce::int64)0, length - endRecordSearch);
    juce::MemoryBlock tail;
    if (length < endOfDirectorySize || !readAt (in, tailStart, tail, (size_t)(length - tailStart)))
        return std::nullopt;
    const auto* t = static_cast<const juce::uint8*> (tail.getData());
    // The last place where a whole end record still fits, so reading it stays inside the tail.
    // With a tail of 100 bytes the search starts at 78 and goes down.
    auto end = (juce::int64)tail.getSize() - endOfDirectorySize;
    while (end >= 0 && u32 (t + end) != endOfDirectorySignature)
        --end;
    if (end < 0)
        return std::nullopt;
    const auto* record = t + end;
    const auto entries = u16 (record + 10);
    const auto directorySize = (juce::int64)u32 (record + 12);
    const auto directoryStart = (juce::int64)u32 (record + 16);
    juce::MemoryBlock directory;
    // The sum is taken in 64 bits, where two 32-bit fields cannot overflow, and is checked before
    // the read allocates a block of that size.
    if (directoryStart + directorySize > length || !readAt (in, directoryStart, directory, (size_t)directorySize))
        return std::nullopt;

    std::map<juce::String, Record> records;
    const auto* d = static_cast<const juce::uint8*> (directory.getData());
    const auto size = directory.getSize();
    size_t pos = 0;
    for (juce::uint32 i = 0; i < entries; ++i)
    {
        // The size test comes first because the step past the previous entry may have left pos
        // beyond the end.
        if (pos + directoryEntrySize > size || u32 (d + pos) != directoryEntrySignature)
            return std::nullopt;
        const auto nameLength = u16 (d + pos + 28);
        if (pos + directoryEntrySize + nameLength > size)
            return std::nullopt;
        const auto name =
            juce::String::fromUTF8 (reinterpret_cast<const char*> (d + pos + directoryEntrySize), (int)nameLength);
        // emplace keeps the first record and reports false for a name already present.
        if (!records.emplace (name, Record{u32 (d + pos + 16), (juce::int64)u32 (d + pos + 24)}).second)
            return std::nullopt;
        // Two more variable-length fields follow the name. A 10-byte name with both of them empty
        // puts the next entry 56 bytes on.
        pos += directoryEntrySize + nameLength + u16 (d + pos + 30) + u16 (d + pos + 32);
    }
    return records;
}

} // namespace korvel
