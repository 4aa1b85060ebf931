/*
 * Turns SFZ text into the regions of an SfzDocument. Both entry points build one Reader, whose
 * main loop picks out comments, headers, directives and opcodes; the last header sets the level,
 * and the level decides which opcode map a value goes into. A region is gathered in its own map
 * and merged with the maps above it only when the next header, or the end of the parse, finishes
 * it. An include re-enters the same Reader, so levels, variables, totals and an open region carry
 * on across files. A failure stores its message and returns false up through all the calls.
 */
#include "kit/SfzParser.h"

#include <algorithm>
#include <string>
#include <vector>

namespace korvel
{

namespace
{
using Opcodes = std::map<juce::String, juce::String>;

// Counts a newline as a space, so code that must stop at a line's end or count lines tests for
// '\n' separately. Bytes of non-ASCII characters do not match.
bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
// '$' belongs to the set so that an opcode name may contain a variable; opcode() replaces it after
// the name has been cut out.
bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

/** Opcodes whose value may hold spaces: it runs to the next opcode on the line. */
bool takesSpaces (const std::string& name) { return name == "sample" || name == "default_path"; }

juce::String withForwardSlashes (const juce::String& path) { return path.replaceCharacter ('\\', '/'); }

/** Part of the text being read. The text is UTF-8 and every part ends at an ASCII character,
    so the bytes are copied as they are (the framework's own check of a part can look at
    bytes past its end). */
juce::String textOf (const char* start, size_t length)
{
    return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + length));
}
} // namespace

/** One parse: the position in the text being read and what the headers so far have set. */
class SfzParser::Reader
{
public:
    Reader (const Limits& limitsToUse, const std::function<bool()>& stop, SfzDocument& doc)
        : limits (limitsToUse)
        , shouldStop (stop)
        , document (doc)
    {
    }

    // An empty `includedFrom` marks the instrument itself; the include line serves only the error
    // text. The instrument counts towards the file limit like the files it includes.
    bool readFile (const juce::File& file, const juce::File& includedFrom, int includeLine)
    {
        const auto place = includedFrom == juce::File()
                               ? juce::String()
                               : " (line " + juce::String (includeLine) + " of " + includedFrom.getFileName() + ")";
        if (!file.existsAsFile())
            return fail ("Couldn't find " + file.getFullPathName() + place);
        if (++filesRead > limits.maximumFiles)
            return fail ("Refused " + document.file.getFileName() + ": it reads more than " +
                         juce::String (limits.maximumFiles) + " files through #include");

        // The size is tested before loading, so that a file over the limit is not brought into
        // memory: with 20 MiB read and a limit of 32, a 15 MiB file is refused here. The bytes
        // actually loaded are then counted and tested again, as they may differ from the size
        // reported.
        const auto size = file.getSize();
        if (bytesRead + size > limits.maximumBytes)
            return fail (tooLarge());
        juce::MemoryBlock bytes;
        if (!file.loadFileAsData (bytes))
            return fail ("Couldn't read " + file.getFullPathName() + place);
        bytesRead += (juce::int64)bytes.getSize();
        if (bytesRead > limits.maximumBytes)
            return fail (tooLarge());
        return readText (decodeText (bytes), file);
    }

    bool readText (const juce::String& text, const juce::File& file)
    {
        // Only files still open count as a loop. Including the same file twice, one after the
        // other, is allowed, since the first reading has left the stack by then.
        for (const auto& open : includeStack)
            if (open == file)
                return fail ("Refused an #include loop: " + chainTo (file));
        // The stack does not hold the new file yet, so its size is the nesting level being
        // entered. With a limit of 32, the instrument may have 32 files nested below it and the
        // 33rd is refused.
        if ((int)includeStack.size() > limits.maximumIncludeDepth)
            return fail ("Refused " + file.getFileName() + ": #include goes deeper than " +
                         juce::String (limits.maximumIncludeDepth) + " files (" + chainTo (file) + ")");

        includeStack.push_back (file);
        const std::string bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
        const auto ok = readAll (bytes, file);
        includeStack.pop_back();
        return ok;
    }

    /** Ends the region being read, if any: it goes into the document. */
    bool finishRegion()
    {
        // Runs before each header takes effect and once after the whole text, because no header
        // follows the last region. The end of an included file does not call it: a region opened
        // there goes on taking opcodes after the #include line.
        if (level != Level::region)
            return true;
        level = Level::none;
        if ((int)document.regions.size() >= limits.maximumRegions)
            return fail (document.file.getFileName() + " holds more than " + juce::String (limits.maximumRegions) +
                         " regions");

        SfzDocument::Region r;
        // Later maps overwrite earlier ones, so the nearest level wins: volume=-6 in global and
        // volume=-3 in group give -3, unless the region sets its own. An empty value overrides
        // too.
        r.opcodes = global;
        for (const auto* layer : {&master, &group, &region})
            for (const auto& [name, value] : *layer)
                r.opcodes[name] = value;
        r.file = regionFile;
        r.line = regionLine;
        // The folder is joined as plain text, using the default_path in force when the region
        // ends. The `sample` opcode itself stays as written. With default_path=drums,
        // sample=kick\a.wav becomes drums/kick/a.wav.
        if (const auto sample = r.get ("sample"); sample.isNotEmpty())
            r.sample = defaultPath + withForwardSlashes (sample);
        document.regions.push_back (std::move (r));
        return true;
    }

    juce::String error;

private:
    // `none` holds before the first header, where opcodes are treated as under `control`. `other`
    // is a header not handled here, whose opcodes are dropped.
    enum class Level
    {
        none,
        control,
        global,
        master,
        group,
        region,
        other
    };

    bool fail (const juce::String& message)
    {
        // The first message is kept, so the error describes the original cause. Returning false
        // lets callers report and leave in one statement.
        if (error.isEmpty())
            error = message;
        return false;
    }

    juce::String tooLarge() const
    {
        return document.file.getFileName() + " is larger than " + juce::String (limits.maximumBytes / (1024 * 1024)) +
               " MiB with the files it includes";
    }

    juce::String chainTo (const juce::File& file) const
    {
        juce::StringArray names;
        for (const auto& open : includeStack)
            names.add (open.getFileName());
        names.add (file.getFileName());
        return names.joinIntoString (" -> ");
    }

    // Each branch must move `i` forward or the loop would not end. `line` belongs to this text
    // alone, so an include does not disturb the count of the file around it.
    bool readAll (const std::string& text, const juce::File& file)
    {
        const auto n = text.size();
        size_t i = 0;
        int line = 1;
        const auto startsWith = [&] (size_t at, const char* what)
        { return text.compare (at, std::char_traits<char>::length (what), what) == 0; };
        const auto skipToLineEnd = [&]
        {
            // Stops on the newline without consuming it, so that the main loop still counts the
            // line.
            while (i < n && text[i] != '\n')
                ++i;
        };

        while (i < n)
        {
            // Asks once in 4096 passes to keep the callback cheap. A pass handles a token or a
            // single space, not a fixed number of bytes, and the count runs on across included
            // files.
            if (shouldStop && (++steps & 0xfff) == 0 && shouldStop())
                return fail ("Stopped");

            const auto c = text[i];
            if (c == '\n')
            {
                ++line;
                ++i;
            }
            else if (isSpace (c))
                ++i;
            else if (startsWith (i, "//"))
                skipToLineEnd();
            else if (startsWith (i, "/*"))
            {
                const auto end = text.find ("*/", i + 2);
                const auto stop = end == std::string::npos ? n : end + 2;
                for (; i < stop; ++i)
                    line += text[i] == '\n' ? 1 : 0;
            }
            else if (c == '<')
            {
                // A header has to close on its own line; meeting the newline first makes it a
                // broken one.
                const auto end = text.find_first_of (">\n", i + 1);
                if (end == std::string::npos || text[end] != '>')
                {
                    skipToLineEnd(); // a broken header: the rest of its line means nothing
                    continue;
                }
                const auto name = text.substr (i + 1, end - i - 1);
                i = end + 1;
                if (!header (textOf (name.data(), name.size()).trim().toLowerCase(), file, line))
                    return false;
            }
            else if (c == '#')
            {
                // The directive is the whole word up to the next space and must match exactly, in
                // lower case. A line starting with any other '#' word is skipped.
                const auto start = i;
                while (i < n && !isSpace (text[i]))
                    ++i;
                const auto directive = text.substr (start, i - start);
                if (directive == "#define")
                    define (text, i);
                else if (directive == "#include")
                {
                    if (!include (text, i, file, line))
                        return false;
                }
                else
                    skipToLineEnd();
            }
            else
                opcode (text, i, line);
        }
        return true;
    }

    bool header (const juce::String& name, const juce::File& file, int line)
    {
        // Must come before the level maps or the default path change, because the finished region
        // is still merged from them.
        if (!finishRegion())
            return false;
        if (name == "control")
        {
            // A new control header forgets the earlier default_path but leaves the opcodes of
            // global, master and group in force.
            level = Level::control;
            defaultPath = {};
        }
        else if (name == "global")
        {
            // A header also clears the levels below it, so that values of an earlier group do not
            // leak into regions of the new block. The region map is cleared when the next region
            // starts.
            level = Level::global;
            global.clear();
            master.clear();
            group.clear();
        }
        else if (name == "master")
        {
            level = Level::master;
            master.clear();
            group.clear();
        }
        else if (name == "group")
        {
            level = Level::group;
            group.clear();
        }
        else if (name == "region")
        {
            level = Level::region;
            region.clear();
            regionFile = file;
            regionLine = line;
        }
        else
        {
            level = Level::other;
            ++document.otherHeaders["<" + name + ">"];
        }
        return true;
    }

    /** `#define $NAME value`: the value is the rest of the line. */
    void define (const std::string& text, size_t& i)
    {
        const auto lineEnd = std::min (text.find ('\n', i), text.size());
        auto rest = textOf (text.data() + i, lineEnd - i);
        i = lineEnd;
        if (rest.contains ("//"))
            rest = rest.upToFirstOccurrenceOf ("//", false, false);
        rest = rest.trim();
        // The name keeps its '$' and ends at the first space or tab: "$KEY 36" stores "36" under
        // "$KEY". A lone '$' is ignored. A later definition of the same name replaces the value
        // for text read from then on.
        const auto name = rest.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);
        if (!name.startsWithChar ('$') || name.length() < 2)
            return;
        defines[name] = rest.substring (name.length()).trim();
    }

    /** `#include "path"`. */
    bool include (const std::string& text, size_t& i, const juce::File& file, int line)
    {
        const auto lineEnd = std::min (text.find ('\n', i), text.size());
        const auto open = text.find ('"', i);
        // The quote search can run past this line or find nothing, so `open` is checked first;
        // adding one to npos would wrap round to the start of the text. Both quotes must lie
        // before the line's end.
        const auto close = open < lineEnd ? text.find ('"', open + 1) : std::string::npos;
        i = lineEnd;
        if (open >= lineEnd || close == std::string::npos || close >= lineEnd)
            return fail ("Line " + juce::String (line) + " of " + file.getFileName() +
                         ": #include needs a file name in double quotes");

        const auto written = substitute (textOf (text.data() + open + 1, close - open - 1));
        const auto path = withForwardSlashes (written);
        return readFile (SfzDocument::resolve (file.getParentDirectory(), path), file, line);
    }

    void opcode (const std::string& text, size_t& i, int line)
    {
        juce::ignoreUnused (line);
        const auto n = text.size();
        const auto start = i;
        while (i < n && isNameChar (text[i]))
            ++i;
        if (i == start || i >= n || text[i] != '=')
        {
            // Not an opcode: skip the word.
            while (i < n && !isSpace (text[i]) && text[i] != '<')
                ++i;
            if (i == start)
                ++i;
            return;
        }
        const auto name = text.substr (start, i - start);
        const auto valueStart = ++i;
        size_t valueEnd = valueStart;
        if (takesSpaces (name))
        {
            // Up to the line's end, a header, a comment or the next "name=".
            while (i < n && text[i] != '\n' && text[i] != '<')
            {
                // Looks ahead from a gap to decide whether the value goes on. In "sample=Kick
                // 01.wav key=36" the word after the first gap stops at '.', so it belongs to the
                // value; after the second gap "key" is followed by '=', so the value ends at "Kick
                // 01.wav". `valueEnd` moves only past non-space characters, which leaves out
                // trailing spaces and a carriage return.
                if (isSpace (text[i]))
                {
                    auto j = i;
                    while (j < n && isSpace (text[j]) && text[j] != '\n')
                        ++j;
                    if (j < n && (text.compare (j, 2, "//") == 0 || text.compare (j, 2, "/*") == 0))
                        break;
                    auto k = j;
                    while (k < n && isNameChar (text[k]))
                        ++k;
                    if (k > j && k < n && text[k] == '=')
                        break;
                    i = j;
                    continue;
                }
                ++i;
                valueEnd = i;
            }
        }
        else
        {
            // A comment start ends the value even without a space before it, unlike in a sample
            // path, where "a//b.wav" is kept whole.
            while (i < n && !isSpace (text[i]) && text[i] != '<' && text.compare (i, 2, "//") != 0 &&
                   text.compare (i, 2, "/*") != 0)
                ++i;
            valueEnd = i;
        }

        const auto opcodeName = substitute (textOf (name.data(), name.size()));
        const auto value = substitute (textOf (text.data() + valueStart, valueEnd - valueStart));
        set (opcodeName, value.trim());
    }

    void set (const juce::String& name, const juce::String& value)
    {
        Opcodes* target = nullptr;
        switch (level)
        {
        case Level::global:
            target = &global;
            break;
        case Level::master:
            target = &master;
            break;
        case Level::group:
            target = &group;
            break;
        case Level::region:
            target = &region;
            break;
        case Level::other:
            return;
        case Level::none:
        case Level::control:
            if (name == "default_path")
            {
                // The slash is added because the path is later put directly in front of the sample
                // name. An empty value stays empty, leaving samples relative.
                defaultPath = withForwardSlashes (value);
                if (defaultPath.isNotEmpty() && !defaultPath.endsWithChar ('/'))
                    defaultPath << '/';
            }
            else
                ++document.otherOpcodes[name];
            return;
        }

        // Stored as the three opcodes it stands for, so that it overrides inherited ones and the
        // order written decides: "key=36 pitch_keycenter=60" keeps 60, while the reverse order
        // ends with 36.
        if (name == "key")
        {
            for (const auto* expanded : {"lokey", "hikey", "pitch_keycenter"})
                (*target)[expanded] = value;
        }
        else
            (*target)[name] = value;
    }

    /** Replaces each `$NAME` that has been defined by its value. */
    juce::String substitute (const juce::String& text) const
    {
        if (defines.empty() || !text.containsChar ('$'))
            return text;
        juce::String result;
        auto p = text.getCharPointer();
        while (!p.isEmpty())
        {
            if (*p != '$')
            {
                result << juce::String::charToString (p.getAndAdvance());
                continue;
            }
            auto end = p;
            juce::String name;
            name << juce::String::charToString (end.getAndAdvance());
            // Takes the longest run of letters, digits and underscores as the name, so "$KEY2" is
            // not read as "$KEY" followed by 2.
            while (!end.isEmpty() && (juce::CharacterFunctions::isLetterOrDigit (*end) || *end == '_'))
                name << juce::String::charToString (end.getAndAdvance());
            const auto found = defines.find (name);
            // An unknown name is put back unchanged. An inserted value is not scanned again, so a
            // variable whose value names another, or itself, cannot cause endless replacement.
            result << (found != defines.end() ? found->second : name);
            p = end;
        }
        return result;
    }

    // These refer to the parser's members and the caller's document, which must outlive the
    // Reader.
    const Limits& limits;
    const std::function<bool()>& shouldStop;
    SfzDocument& document;

    Level level = Level::none;
    Opcodes global, master, group, region;
    juce::String defaultPath;
    std::map<juce::String, juce::String> defines;
    std::vector<juce::File> includeStack;
    // Totals over the whole parse, raised in readFile only; text handed to parseText directly is
    // not counted.
    juce::int64 bytesRead = 0;
    int filesRead = 0;
    juce::uint32 steps = 0;
    // Where the region's header stands. It is kept apart because the region may be finished while
    // another file is being read.
    juce::File regionFile;
    int regionLine = 0;
};

juce::String SfzParser::decodeText (const juce::MemoryBlock& bytes)
{
    auto data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && (unsigned char)data[0] == 0xef && (unsigned char)data[1] == 0xbb && (unsigned char)data[2] == 0xbf)
    {
        data += 3;
        size -= 3;
    }
    // A NUL byte means nothing in an instrument, and would end the text early: it reads as a space.
    std::string text (data, size);
    std::replace (text.begin(), text.end(), '\0', ' ');
    if (juce::CharPointer_UTF8::isValidString (text.data(), (int)text.size()))
        return juce::String::fromUTF8 (text.data(), (int)text.size());

    // Not UTF-8: each byte is the Latin-1 character of its code.
    std::vector<juce::juce_wchar> characters (text.size() + 1, 0);
    // The cast through unsigned char keeps bytes from 0x80 up positive: 0xe9 becomes character
    // 233. The extra zero element ends the string, and no earlier zero can cut it short since NULs
    // were replaced above.
    for (size_t i = 0; i < text.size(); ++i)
        characters[i] = (juce::juce_wchar) (unsigned char)text[i];
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

bool SfzParser::parse (const juce::File& sfzFile, SfzDocument& document)
{
    error = {};
    document = SfzDocument();
    document.file = sfzFile;
    Reader reader (limits, shouldStop, document);
    // The last region is finished only if reading succeeded. After a failure the document still
    // holds the regions completed before it.
    const auto ok = reader.readFile (sfzFile, {}, 0) && reader.finishRegion();
    error = reader.error;
    return ok;
}

bool SfzParser::parseText (const juce::String& text, const juce::File& asFile, SfzDocument& document)
{
    error = {};
    document = SfzDocument();
    document.file = asFile;
    Reader reader (limits, shouldStop, document);
    // Goes straight to readText, so `asFile` need not exist on disk. It still enters the include
    // stack, and text that includes `asFile` is refused as a loop.
    const auto ok = reader.readText (text, asFile) && reader.finishRegion();
    error = reader.error;
    return ok;
}

} // namespace korvel
