#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace korvel
{

/** Unpacks a tar archive, plain or gzip-compressed, into a folder: regular files and
    folders only (links and devices are skipped), long names of the GNU and POSIX kinds.
    An archive naming any entry by an absolute path or with a ".." segment is refused
    as a whole before anything is written, as is one that unpacks to more than the limits.
    Names that are not UTF-8 are read as Latin-1. */
class TarArchive
{
public:
    static constexpr juce::int64 maximumUnpackedBytes = juce::int64 (4) << 30;
    static constexpr int maximumEntries = 100000;

    /** Unpacks into `folder` (created when missing); checks `stop` (may be null) between
        chunks. */
    static juce::Result extract (const juce::File& archive, const juce::File& folder,
                                 const std::atomic<bool>* stop = nullptr);

    /** True when the file starts as a gzip stream or holds a tar header at its start. */
    static bool looksLikeArchive (const juce::File& file);
};

} // namespace korvel
