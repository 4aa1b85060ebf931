/*
 * Unpacks plain or gzip-compressed tar archives and recognises them by their first bytes.
 * Extraction runs the same walk over the archive twice: the first pass has no target folder and
 * only checks headers, names, limits and that the data is complete, the second one writes. Each
 * pass opens the file anew and moves forward only, so all helpers share one stream position. Every
 * entry must therefore consume exactly its data and the padding after it, or the next 512 bytes
 * read would not be a header.
 */
#include "common/TarArchive.h"

#include "common/Utf8.h"

#include <cstring>
#include <vector>

namespace korvel
{

namespace
{
constexpr int blockSize = 512;

struct Entry
{
    juce::String name;
    char type = '0';
    juce::int64 size = 0;
    juce::int64 dataStart = 0;
};

// Parses a numeric header field up to a NUL, a space or its full length, so "0000644" gives 420
// and an empty field 0. A byte outside '0' to '7' gives -1, which callers take as damage. The cap
// of 2^40 is tested after each digit, so the value cannot overflow however long the field is.
juce::int64 octal (const char* field, int length)
{
    juce::int64 value = 0;
    for (int i = 0; i < length && field[i] != 0 && field[i] != ' '; ++i)
    {
        if (field[i] < '0' || field[i] > '7')
            return -1;
        value = value * 8 + (field[i] - '0');
        if (value > (juce::int64 (1) << 40))
            return -1;
    }
    return value;
}

// A name that fills its field has no terminating NUL, hence the bounded length.
juce::String textOf (const char* field, size_t maximum) { return Utf8::fromBytes (field, strnlen (field, maximum)); }

// The sum covers all 512 header bytes as unsigned values, with the eight bytes of the checksum
// field itself counted as spaces. A block of zeros thus sums to 8 * 32 = 256 while its stored
// value reads 0, so it never matches.
bool checksumMatches (const char* header)
{
    const auto stored = octal (header + 148, 8);
    juce::int64 sum = 0;
    for (int i = 0; i < blockSize; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : (unsigned char)header[i];
    return stored == sum;
}

/** The "path" record of a POSIX extended header ("27 path=some/long/name\n"). */
juce::String paxPath (const juce::MemoryBlock& records)
{
    const auto* data = static_cast<const char*> (records.getData());
    size_t pos = 0;
    while (pos < records.getSize())
    {
        // The leading number counts the whole record: digits, space, text and newline. For "12
        // path=a/b\n" the digits end at 2, the text starts at 3 and takes 12 - 2 - 1 = 9 bytes,
        // and the next record starts at 12.
        size_t length = 0, digits = pos;
        while (digits < records.getSize() && data[digits] >= '0' && data[digits] <= '9')
            length = length * 10 + (size_t)(data[digits++] - '0');
        // A malformed or cut-off record ends the search with an empty result, and the caller then
        // falls back to the name in the entry's own header.
        if (length == 0 || pos + length > records.getSize() || digits >= records.getSize() || data[digits] != ' ')
            break;
        const auto record = Utf8::fromBytes (data + digits + 1, pos + length - digits - 1).trimEnd();
        if (record.startsWith ("path="))
            return record.substring (5);
        pos += length;
    }
    return {};
}

bool isSafeName (const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar ('/'))
        return false;
    // Whole segments are compared, so "a/../b" is refused while "a..b" passes.
    juce::StringArray segments;
    segments.addTokens (name, "/", {});
    return !segments.contains ("..");
}

/** Reads the whole (decompressed) stream's headers; data stays in the stream. */
class Reader
{
public:
    Reader (juce::InputStream& source, const std::atomic<bool>* stopFlag)
        : in (source)
        , stop (stopFlag)
    {
    }

    bool stopped() const { return stop != nullptr && stop->load(); }

    bool readBlock (char* block) { return in.read (block, blockSize) == blockSize; }

    // Loads the data of a long-name entry into memory, which is why it refuses more than 1 MiB. On
    // success the padding is consumed too and the stream stands at the next header.
    bool readData (juce::int64 size, juce::MemoryBlock& out)
    {
        if (size > (juce::int64)1 << 20)
            return false;
        out.setSize ((size_t)size);
        if (in.read (out.getData(), (int)size) != (int)size)
            return false;
        return skip (padding (size));
    }

    // Moves on by reading and discarding, which works alike for plain and compressed streams.
    // False means a requested stop or a stream that ended early; zero bytes succeed at once.
    bool skip (juce::int64 bytes)
    {
        char buffer[16384];
        while (bytes > 0)
        {
            if (stopped())
                return false;
            const auto n = in.read (buffer, (int)juce::jmin ((juce::int64)sizeof (buffer), bytes));
            if (n <= 0)
                return false;
            bytes -= n;
        }
        return true;
    }

    // Checks the stop flag before each chunk of up to 64 KiB. The padding is left to the caller.
    bool copy (juce::int64 bytes, juce::OutputStream& out)
    {
        char buffer[65536];
        while (bytes > 0)
        {
            if (stopped())
                return false;
            const auto n = in.read (buffer, (int)juce::jmin ((juce::int64)sizeof (buffer), bytes));
            if (n <= 0 || !out.write (buffer, (size_t)n))
                return false;
            bytes -= n;
        }
        return true;
    }

    // Data is filled up to whole blocks: 1000 bytes leave 488 in the last block and need 24 more.
    // The outer remainder turns 512 into 0 for sizes such as 1024.
    static juce::int64 padding (juce::int64 size) { return (blockSize - size % blockSize) % blockSize; }

private:
    juce::InputStream& in;
    const std::atomic<bool>* stop;
};

std::unique_ptr<juce::InputStream> openDecompressed (const juce::File& archive)
{
    auto file = std::make_unique<juce::FileInputStream> (archive);
    if (!file->openedOk())
        return nullptr;
    unsigned char magic[2] = {};
    const auto isGzip = file->read (magic, 2) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    // The two bytes read for the test belong to the content, so both kinds of stream must start
    // again from the beginning.
    file->setPosition (0);
    if (!isGzip)
        return file;
    // The decompressor takes ownership of the file stream and deletes it with itself.
    return std::make_unique<juce::GZIPDecompressorInputStream> (file.release(), true,
                                                                juce::GZIPDecompressorInputStream::gzipFormat);
}

/** One pass over the archive: with `folder` null it only lists and checks the names. */
juce::Result walk (const juce::File& archive, const juce::File* folder, const std::atomic<bool>* stop)
{
    auto stream = openDecompressed (archive);
    if (stream == nullptr)
        return juce::Result::fail ("the archive cannot be opened");
    Reader reader (*stream, stop);

    // Holds the name from a preceding 'L' or 'x' entry until the next ordinary entry uses it.
    juce::String longName;
    juce::int64 total = 0;
    int entries = 0;
    char header[blockSize];
    for (;;)
    {
        if (reader.stopped())
            return juce::Result::fail ("stopped");
        // Running out of blocks after at least one entry counts as a normal end, so closing zero
        // blocks are not required.
        if (!reader.readBlock (header))
            return entries > 0 ? juce::Result::ok() : juce::Result::fail ("not a tar archive");
        // Must come before the checksum test, which a zero block fails. The first zero block ends
        // the walk.
        if (std::all_of (header, header + blockSize, [] (char c) { return c == 0; }))
            return entries > 0 ? juce::Result::ok() : juce::Result::fail ("the archive is empty");
        if (!checksumMatches (header))
            return juce::Result::fail (entries > 0 ? "the archive is damaged" : "not a tar archive");

        const auto size = octal (header + 124, 12);
        if (size < 0)
            return juce::Result::fail ("the archive is damaged");
        const auto type = header[156];

        if (type == 'L' || type == 'x')
        {
            juce::MemoryBlock data;
            if (!reader.readData (size, data))
                return juce::Result::fail ("the archive is damaged");
            longName = type == 'L'
                           ? Utf8::fromBytes (data.getData(),
                                              strnlen (static_cast<const char*> (data.getData()), data.getSize()))
                           : paxPath (data);
            continue;
        }
        if (type == 'g')
        {
            if (!reader.skip (size + Reader::padding (size)))
                return juce::Result::fail ("the archive is damaged");
            continue;
        }

        // Taken and cleared together, so that a long name applies to one entry and does not leak
        // into the following ones.
        auto name = longName;
        longName.clear();
        if (name.isEmpty())
        {
            name = textOf (header, 100);
            // The ustar format splits a longer path in two: prefix "a/b" and name "c.txt" give
            // "a/b/c.txt".
            if (std::memcmp (header + 257, "ustar", 5) == 0 && header[345] != 0)
                name = textOf (header + 345, 155) + "/" + name;
        }
        // Archives made from "." carry this prefix: "./a/b" becomes "a/b", and the root entry "./"
        // becomes empty and is passed over below.
        while (name.startsWith ("./"))
            name = name.substring (2);
        const auto isFolder = type == '5';
        if (isFolder || name.endsWithChar ('/'))
            name = name.trimCharactersAtEnd ("/");
        if (name.isEmpty() || name == ".")
        {
            if (!reader.skip (size + Reader::padding (size)))
                return juce::Result::fail ("the archive is damaged");
            continue;
        }
        if (!isSafeName (name))
            return juce::Result::fail ("the archive names a file outside its folder: " + name);
        if (++entries > TarArchive::maximumEntries)
            return juce::Result::fail ("the archive holds too many files");
        // Each size is at most 2^40 and the limit is tested after every addition, so the sum
        // cannot overflow. The sizes come from the headers, before any data is read.
        total += size;
        if (total > TarArchive::maximumUnpackedBytes)
            return juce::Result::fail ("the archive is too large");

        // Type 0 is how older archives mark a regular file, and '7' is a contiguous file, stored
        // the same way.
        const auto isFile = type == '0' || type == 0 || type == '7';
        if (folder != nullptr && isFolder && !folder->getChildFile (name).createDirectory())
            return juce::Result::fail ("cannot create " + folder->getChildFile (name).getFullPathName());
        if (folder != nullptr && isFile)
        {
            const auto target = folder->getChildFile (name);
            if (!target.getParentDirectory().createDirectory())
                return juce::Result::fail ("cannot create " + target.getParentDirectory().getFullPathName());
            juce::FileOutputStream out (target);
            // A file output stream starts at the end of an existing file, so without truncating,
            // old content would stay in front of the new.
            if (!out.openedOk() || !out.truncate() || !reader.copy (size, out) || !reader.skip (Reader::padding (size)))
                return juce::Result::fail (reader.stopped() ? "stopped" : "the archive is damaged");
            // Output is buffered, so a failed write may show only after flushing.
            out.flush();
            if (out.getStatus().failed())
                return juce::Result::fail ("cannot write " + target.getFullPathName());
            continue;
        }
        // Links, devices, and everything on the checking pass: the data is passed over.
        if (!reader.skip (size + Reader::padding (size)))
            return juce::Result::fail ("the archive is damaged");
    }
}
} // namespace

juce::Result TarArchive::extract (const juce::File& archive, const juce::File& folder, const std::atomic<bool>* stop)
{
    // Checked whole first, so that a refused archive leaves nothing behind.
    if (const auto checked = walk (archive, nullptr, stop); checked.failed())
        return checked;
    if (!folder.createDirectory())
        return juce::Result::fail ("cannot create " + folder.getFullPathName());
    // The folder itself is created only after the check has passed. Files finished before a stop
    // or a failure in this second pass stay in place.
    return walk (archive, &folder, stop);
}

bool TarArchive::looksLikeArchive (const juce::File& file)
{
    juce::FileInputStream in (file);
    // Zeroed so that a file shorter than one block is still summed over defined bytes.
    char header[blockSize] = {};
    if (!in.openedOk() || in.read (header, blockSize) < 2)
        return false;
    if ((unsigned char)header[0] == 0x1f && (unsigned char)header[1] == 0x8b)
        return true;
    return checksumMatches (header);
}

} // namespace korvel
