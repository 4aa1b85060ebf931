#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace korvel
{

/** Replaces a file's contents so that it either holds the new bytes completely or keeps
    its old bytes: the data goes into a hidden temporary file of our own beside the target,
    every write and the flush are checked, the file is synced, renamed over the target and
    the folder is synced. A symbolic link is kept (its target is replaced) and an existing
    file keeps its permission bits. Every program file that users care about (kits, the
    recently used lists, mapping presets) is written through here. */
class SafeFileWriter
{
public:
    /** Called with a sink that appends bytes to the temporary file; returns false when the
        sink or the producer failed. */
    using Sink = std::function<bool (const void* data, size_t numBytes)>;
    using Producer = std::function<bool (const Sink&)>;

    /** The longest file name, in bytes, that the file system takes. */
    static constexpr int maximumNameBytes = 255;

    static juce::Result replaceWithData (const juce::File& target, const void* data, size_t numBytes);
    static juce::Result replaceWithText (const juce::File& target, const juce::String& text);
    /** Copies the source file's bytes. */
    static juce::Result replaceWithFileContents (const juce::File& target, const juce::File& source);
    static juce::Result replace (const juce::File& target, const Producer& produce);

    /** True for the temporary files this writer leaves behind when a process dies in the
        middle of a save; folder scans skip them. */
    static bool isTemporaryFile (const juce::File& file);

    /** Cuts a UTF-8 text to at most `maximumBytes` bytes without splitting a character. */
    static juce::String limitToBytes (const juce::String& text, int maximumBytes);
};

} // namespace korvel
