#pragma once

#include "kit/SfzDocument.h"

#include <functional>

namespace korvel
{

/** Reads an SFZ instrument file and the files it includes into an SfzDocument. Headers
    pass their opcodes down (`<global>`, then `<master>`, then `<group>`, then the region's
    own), `#define` variables are replaced wherever a `$NAME` appears after them, and
    `#include` reads another file from the including file's folder as if its text stood
    there. Text that is not UTF-8 is read as Latin-1. A hostile file cannot make it run
    away: an include loop, too deep an include chain, too many bytes read or too many
    regions end the parse with an error. */
class SfzParser
{
public:
    struct Limits
    {
        /** Bytes read over all files, an included file counted each time it is read. */
        juce::int64 maximumBytes = 32 * 1024 * 1024;
        int maximumRegions = 100000;
        int maximumIncludeDepth = 32;
        /** Files read, an included file counted each time it is read. */
        int maximumFiles = 10000;
    };

    SfzParser() = default;
    explicit SfzParser (Limits limitsToUse)
        : limits (limitsToUse)
    {
    }

    /** Called now and then during a parse; returning true ends it with an error. */
    std::function<bool()> shouldStop;

    /** Fills `document` from the file; false with getError() when it cannot. */
    bool parse (const juce::File& sfzFile, SfzDocument& document);
    /** The same from text standing in for `asFile` (its folder is where includes and
        samples are found). */
    bool parseText (const juce::String& text, const juce::File& asFile, SfzDocument& document);

    /** Why the last parse failed, naming the file (and line) concerned. */
    const juce::String& getError() const noexcept { return error; }

    /** Text of a file's bytes: UTF-8 (a byte-order mark dropped) when valid, else Latin-1;
        NUL bytes read as spaces. */
    static juce::String decodeText (const juce::MemoryBlock& bytes);

private:
    class Reader;

    Limits limits;
    juce::String error;
};

} // namespace korvel
