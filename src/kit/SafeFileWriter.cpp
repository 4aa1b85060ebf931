/*
 * Replaces files by way of a temporary file and a rename. The data, text and file-copy variants
 * all wrap their bytes in a producer and go through one routine, which resolves links, creates the
 * folder, opens the temporary file, lets the producer write through a sink and then commits. A
 * failure before the rename leaves the target as it was, and the temporary file's destructor
 * cleans up. System calls report through errno, which has to be read before another call changes
 * it.
 */
#include "kit/SafeFileWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel
{

namespace
{
const char* const temporaryMarker = ".korvel-tmp-";

// Takes the reason from errno, so call it straight after the failing system call.
juce::Result systemFailure (const juce::String& what, const juce::File& file)
{
    return juce::Result::fail (what + " " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));
}

/** The file a path finally names, following symbolic links (also dangling ones, so that
    a link to a file not yet written is written through). */
juce::File resolveLinks (const juce::File& target)
{
    auto file = target;
    // The depth limit ends the walk when links form a circle.
    for (int depth = 0; depth < 40 && file.isSymbolicLink(); ++depth)
    {
        char buffer[PATH_MAX];
        // readlink adds no terminating zero, so the text is built from the returned length.
        const auto length = ::readlink (file.getFullPathName().toRawUTF8(), buffer, sizeof (buffer) - 1);
        if (length <= 0)
            break;
        const auto linked = juce::String::fromUTF8 (buffer, (int) length);
        // A relative link counts from the folder of the link itself; an absolute one replaces the
        // path.
        file = file.getParentDirectory().getChildFile (linked);
    }
    return file;
}

// One write may take fewer bytes than asked for, so it repeats from where the last one stopped. An
// interrupted call is simply tried again.
bool writeAll (int fd, const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const char*> (data);
    while (numBytes > 0)
    {
        const auto written = ::write (fd, bytes, numBytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        numBytes -= (size_t) written;
    }
    return true;
}

bool syncFolder (const juce::File& folder)
{
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // File systems that cannot sync a folder answer EINVAL, which is not treated as a failure.
    const auto synced = ::fsync (fd) == 0 || errno == EINVAL;
    ::close (fd);
    return synced;
}

/** An open temporary file beside the target, removed unless committed. */
class TemporaryFile
{
public:
    explicit TemporaryFile (const juce::File& finalTarget)
        : target (finalTarget)
    {
    }

    // Runs on every way out of a replacement. After a successful commit there is no descriptor
    // left to close and no temporary name left to remove.
    ~TemporaryFile()
    {
        if (fd >= 0)
            ::close (fd);
        if (! committed && path.isNotEmpty())
            ::unlink (path.toRawUTF8());
    }

    juce::Result open()
    {
        struct stat existing
        {
        };
        const auto exists = ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0;
        if (exists && ! S_ISREG (existing.st_mode))
            return juce::Result::fail ("not a file: " + target.getFullPathName());

        // The temporary name must itself fit the name limit; a long target name is cut.
        const auto prefix = "." + SafeFileWriter::limitToBytes (target.getFileName(), 200) + temporaryMarker;
        juce::Random random;
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            // The name takes at most 1 + 200 + 12 + 16 = 229 bytes, which fits the limit of 255.
            path = target.getSiblingFile (prefix + juce::String::toHexString (random.nextInt64())).getFullPathName();
            // O_EXCL refuses a name that is already taken, links included. When a target exists
            // the file starts as 0600, so its contents are not readable by others before the
            // target's mode is applied; a new file gets 0666 less the umask.
            fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
            if (fd >= 0)
                break;
            // Only a taken name is worth another attempt; a missing permission or a full disk
            // would fail again.
            if (errno != EEXIST)
            {
                // Nothing was created, so the destructor must find no path to remove.
                path.clear();
                return systemFailure ("cannot create a temporary file beside", target);
            }
        }
        if (fd < 0)
            return juce::Result::fail ("no free temporary name beside " + target.getFullPathName());

        // Set explicitly because the umask does not apply to fchmod: a target with mode 0640 stays
        // 0640.
        if (exists && ::fchmod (fd, existing.st_mode & 07777) != 0)
            return systemFailure ("cannot keep the mode of", target);
        return juce::Result::ok();
    }

    bool write (const void* data, size_t numBytes) { return writeAll (fd, data, numBytes); }

    // The order matters: the data is synced before the rename, so that after a crash the target's
    // name does not point to bytes that were not stored. The rename stays within one folder and
    // therefore swaps the file in a single step.
    juce::Result commit()
    {
        if (::fsync (fd) != 0)
            return systemFailure ("cannot sync", target);
        const auto closed = ::close (fd);
        // Cleared before the result is tested, so the destructor does not close the same
        // descriptor again.
        fd = -1;
        if (closed != 0)
            return systemFailure ("cannot close", target);
        if (::rename (path.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return systemFailure ("cannot replace", target);
        // From here the temporary name is gone. If the folder sync below fails, the caller gets a
        // failure although the target already has the new contents.
        committed = true;
        if (! syncFolder (target.getParentDirectory()))
            return systemFailure ("cannot sync the folder of", target);
        return juce::Result::ok();
    }

private:
    juce::File target;
    juce::String path;
    int fd = -1;
    bool committed = false;
};
} // namespace

juce::String SafeFileWriter::limitToBytes (const juce::String& text, int maximumBytes)
{
    if ((int) text.getNumBytesAsUTF8() <= maximumBytes)
        return text;
    juce::String result;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto character = *p;
        // Stops at the first character that does not fit: "aéb" cut to 2 bytes gives "a", as é
        // needs two more.
        if ((int) (result.getNumBytesAsUTF8() + juce::CharPointer_UTF8::getBytesRequiredFor (character)) > maximumBytes)
            break;
        result += juce::String::charToString (character);
    }
    return result;
}

bool SafeFileWriter::isTemporaryFile (const juce::File& file)
{
    return file.getFileName().startsWithChar ('.') && file.getFileName().contains (temporaryMarker);
}

juce::Result SafeFileWriter::replace (const juce::File& requested, const Producer& produce)
{
    if (requested == juce::File())
        return juce::Result::fail ("no file given");
    if ((int) requested.getFileName().getNumBytesAsUTF8() > maximumNameBytes)
        return juce::Result::fail ("file name too long: " + requested.getFileName());

    const auto target = resolveLinks (requested);
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        if (const auto created = folder.createDirectory(); created.failed())
            return created;

    TemporaryFile temporary (target);
    if (const auto opened = temporary.open(); opened.failed())
        return opened;

    // Tells a failed write from a failed producer: it stays 0 when the producer gave up by itself.
    auto writeError = 0;
    const Sink sink = [&temporary, &writeError] (const void* data, size_t numBytes)
    {
        if (temporary.write (data, numBytes))
            return true;
        // Saved at once, since the producer may make other calls before it returns; it is put back
        // below for the message.
        writeError = errno;
        return false;
    };
    if (! produce (sink))
    {
        errno = writeError;
        return writeError != 0 ? systemFailure ("cannot write", target)
                               : juce::Result::fail ("cannot read the data for " + target.getFullPathName());
    }
    return temporary.commit();
}

juce::Result SafeFileWriter::replaceWithData (const juce::File& target, const void* data, size_t numBytes)
{
    // With no bytes the sink is not called, so `data` may be null and the target becomes an empty
    // file.
    return replace (target, [&] (const Sink& sink) { return numBytes == 0 || sink (data, numBytes); });
}

juce::Result SafeFileWriter::replaceWithText (const juce::File& target, const juce::String& text)
{
    return replaceWithData (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::Result SafeFileWriter::replaceWithFileContents (const juce::File& target, const juce::File& source)
{
    return replace (target,
                    [&source] (const Sink& sink)
                    {
                        juce::FileInputStream in (source);
                        if (in.failedToOpen())
                            return false;
                        juce::HeapBlock<char> buffer (65536);
                        for (;;)
                        {
                            const auto n = in.read (buffer, 65536);
                            if (n < 0)
                                return false;
                            // Reading nothing counts as success only at the end of the source
                            // without an error, so a copy cut short is not committed.
                            if (n == 0)
                                return in.isExhausted() && in.getStatus().wasOk();
                            if (! sink (buffer, (size_t) n))
                                return false;
                        }
                    });
}

} // namespace korvel
