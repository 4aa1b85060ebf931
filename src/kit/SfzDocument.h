#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace korvel
{

/** What an SFZ instrument file says, headers resolved: every region with the opcodes it
    holds and inherits, and what was found outside the regions. Made by SfzParser; turning
    it into a kit is the importer's job. */
class SfzDocument
{
public:
    struct Region
    {
        /** Its own opcodes over those of its group, master and global headers. A `key`
            opcode is held as the `lokey`, `hikey` and `pitch_keycenter` it stands for. */
        std::map<juce::String, juce::String> opcodes;
        /** The sample as written, after the default path of its time, with "/" separators. */
        juce::String sample;
        /** The file and line of its header. */
        juce::File file;
        int line = 0;

        /** The opcode's value; `fallback` when the region has none. */
        juce::String get (const juce::String& name, const juce::String& fallback = {}) const;
        bool has (const juce::String& name) const { return opcodes.count (name) > 0; }
    };

    /** The instrument file the parse started from. */
    juce::File file;
    std::vector<Region> regions;
    /** Opcodes that no region takes (in `<control>` or before any header, besides the
        default path), by name, each with the number of times it was given. */
    std::map<juce::String, int> otherOpcodes;
    /** Headers whose content no region takes (`<curve>`, `<effect>`, `<midi>` ...), by
        name with angle brackets, each with its count. */
    std::map<juce::String, int> otherHeaders;

    /** Where a region's sample lies: an absolute path as it is, anything else from the
        instrument file's folder. */
    juce::File sampleFile (const Region& region) const;

    /** A path as an instrument writes it ("/" separators): from the root when it starts with
        "/", else from `folder`; "." and ".." segments are followed. A leading "~" is a plain
        character here, not a home folder. */
    static juce::File resolve (const juce::File& folder, const juce::String& path);
};

} // namespace korvel
