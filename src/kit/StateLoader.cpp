#include "kit/StateLoader.h"

#include "common/Log.h"
#include "common/Utf8.h"
#include "kit/Keys.h"
#include "kit/KitManager.h"
#include "kit/ParameterIds.h"
#include "kit/StateDeserialiser.h"
#include "kit/StateLoaderConversions.h"
#include "kit/StateSerialiser.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvel
{

namespace
{
// Far beyond anything the program writes (its documents nest 8 levels, hold a few
// thousand elements and use about a hundred names), and small enough that the framework's
// recursive parser and the name pool stay cheap.
constexpr int maximumDepth = 64;
constexpr int maximumElements = 100000;
constexpr int maximumAttributes = 256;
constexpr size_t maximumDistinctNames = 1024;

bool isNameByte (char c)
{
    const auto u = (unsigned char) c;
    return u >= 0x80 || juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) u) || c == '_' || c == '-'
           || c == ':' || c == '.';
}

/** The program's names are ASCII and start with a letter. The framework's parser takes
    more (names starting with digits, for one) and then asserts on them. */
bool isPlainXmlName (std::string_view name)
{
    if (std::any_of (name.begin(), name.end(), [] (char c) { return (unsigned char) c >= 0x80; }))
        return false;
    const auto first = name.front();
    return juce::CharacterFunctions::isLetter ((juce::juce_wchar) first) || first == '_' || first == ':';
}

/** A character number the parser reads as written: 1 to 12 decimal or 1 to 8 hex digits
    (its own limits) naming a character a string can hold. */
bool isCharacterNumber (std::string_view name)
{
    if (name.size() < 2 || name[0] != '#')
        return false;
    const auto hex = name[1] == 'x' || name[1] == 'X';
    const auto digits = name.substr (hex ? 2 : 1);
    if (digits.empty() || digits.size() > (hex ? 8u : 12u))
        return false;

    juce::int64 code = 0;
    for (const auto c : digits)
    {
        const auto value = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c);
        if (value < 0 || (! hex && value > 9))
            return false;
        code = code * (hex ? 16 : 10) + value;
    }
    return code > 0 && code < 0x110000 && (code < 0xd800 || code > 0xdfff);
}

/** True when every '&' in text or an attribute value starts a predefined entity or a
    character number. On any other '&' the parser reads on to the next ';', across markup
    this walk has already judged, or expands what it read as markup of its own. */
bool hasPlainReferences (std::string_view s)
{
    for (auto amp = s.find ('&'); amp != std::string_view::npos; amp = s.find ('&', amp + 1))
    {
        const auto end = s.find (';', amp);
        if (end == std::string_view::npos)
            return false;
        const auto name = s.substr (amp + 1, end - amp - 1);
        if (name != "amp" && name != "quot" && name != "apos" && name != "lt" && name != "gt"
            && ! isCharacterNumber (name))
            return false;
    }
    return true;
}

/** Walks the markup the way the framework's parser will and tells whether parsing it stays
    within the limits above. Text the parser will reject anyway (unterminated comments,
    quotes or tags) ends the walk with a yes: the parser stops there too. Document type
    declarations are refused, because the parser expands their entities without limit. */
class MarkupCheck
{
public:
    explicit MarkupCheck (std::string_view textToCheck)
        : text (textToCheck)
    {
    }

    bool isWithinLimits()
    {
        size_t textStart = 0;
        for (size_t i = text.find ('<'); i != std::string_view::npos; i = text.find ('<', i))
        {
            if (! hasPlainReferences (text.substr (textStart, i - textStart)))
                return false;

            const auto rest = text.substr (i);
            if (startsWith (rest, "<!--"))
                i = skipPast (i + 4, "-->");
            else if (startsWith (rest, "<![CDATA["))
                i = skipPast (i + 9, "]]>");
            else if (startsWith (rest, "<?"))
            {
                // Inside an element, a processing instruction followed by text sends the
                // framework's parser into an endless loop; the program writes none there.
                if (depth > 0)
                    return false;
                i = skipPast (i + 2, "?>");
            }
            else if (startsWith (rest, "<!"))
                return false;
            else if (startsWith (rest, "</"))
            {
                // The parser takes everything up to the next '>' as the end tag.
                depth = juce::jmax (0, depth - 1);
                i = skipPast (i + 2, ">");
            }
            else if (! readElement (i))
                return false;

            if (i == std::string_view::npos)
                return true;
            textStart = i;
        }
        return hasPlainReferences (text.substr (textStart));
    }

private:
    static bool startsWith (std::string_view s, std::string_view prefix) { return s.substr (0, prefix.size()) == prefix; }

    size_t skipPast (size_t from, std::string_view marker) const
    {
        const auto found = text.find (marker, from);
        return found == std::string_view::npos ? found : found + marker.size();
    }

    bool isSpace (size_t j) const { return j < text.size() && juce::CharacterFunctions::isWhitespace (text[j]); }

    void skipSpace (size_t& j) const
    {
        while (isSpace (j))
            ++j;
    }

    /** Reads a name at `j`; false when there is none, it is not a plain name, or it is one
        name too many. */
    bool readName (size_t& j)
    {
        auto end = j;
        while (end < text.size() && isNameByte (text[end]))
            ++end;
        if (end == j || ! isPlainXmlName (text.substr (j, end - j)))
            return false;
        names.emplace (text.substr (j, end - j));
        j = end;
        return names.size() <= maximumDistinctNames;
    }

    /** Reads the tag at `i` and moves `i` past it (to npos when the text ends inside it: the
        parser fails there too). Only the strict form name, then name="value" pairs, then
        ">" or "/>" is accepted: on anything else the parser may carry on in ways that differ
        from this walk. */
    bool readElement (size_t& i)
    {
        if (++elements > maximumElements)
            return false;

        auto j = i + 1;
        skipSpace (j);
        if (! readName (j))
            return j >= text.size() ? cutOff (i) : false;

        for (int attributes = 0;; ++attributes)
        {
            skipSpace (j);
            if (j >= text.size())
                return cutOff (i);
            if (text[j] == '>')
            {
                i = j + 1;
                return ++depth <= maximumDepth;
            }
            if (text[j] == '/')
            {
                if (j + 1 >= text.size())
                    return cutOff (i);
                i = j + 2;
                return text[j + 1] == '>';
            }

            if (attributes >= maximumAttributes || ! readName (j))
                return false;
            skipSpace (j);
            if (j < text.size() && text[j] != '=')
                return false;
            skipSpace (++j);
            if (j < text.size() && text[j] != '"' && text[j] != '\'')
                return false;
            if (j >= text.size())
                return cutOff (i);
            // A value left open is refused: the parser reads references inside it and
            // carries on past them in ways this walk cannot follow.
            const auto valueStart = j + 1;
            if ((j = text.find (text[j], valueStart)) == std::string_view::npos)
                return false;
            if (! hasPlainReferences (text.substr (valueStart, j - valueStart)))
                return false;
            ++j;
        }
    }

    static bool cutOff (size_t& i)
    {
        i = std::string_view::npos;
        return true;
    }

    std::string_view text;
    int depth = 0;
    int elements = 0;
    std::set<std::string_view> names;
};

/** The framework's parser asserts on declared encodings other than UTF; the text is already
    decoded here, so the declaration is dropped before parsing. */
juce::String withoutXmlDeclaration (const juce::String& text)
{
    const auto start = text.trimStart();
    if (! start.startsWith ("<?xml"))
        return text;
    const auto end = start.indexOf ("?>");
    return end < 0 ? juce::String() : start.substring (end + 2);
}

/** Elements become nodes and attributes string properties; text content is not part of
    the tree. */
juce::ValueTree treeFromXml (const juce::XmlElement& element)
{
    juce::ValueTree node { juce::Identifier (element.getTagName()) };
    for (int i = 0; i < element.getNumAttributes(); ++i)
        node.setProperty (element.getAttributeName (i), element.getAttributeValue (i), nullptr);

    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            node.appendChild (treeFromXml (*child), nullptr);
    return node;
}

juce::String newerVersionMessage (const juce::ValueTree& document)
{
    return "The project you are trying to open was created with a newer version: " + document[Keys::creator].toString()
           + ". Yours is " + StateSerialiser::versionText + ".";
}

juce::String unrecognizedVersionMessage (const juce::ValueTree& document)
{
    return "The project you are trying to open was created with an unrecognized version ("
           + document[Keys::creator].toString() + "). " + "Yours is " + StateSerialiser::versionText + ".";
}

/** Removes the sample URLs whose escapes do not decode to UTF-8, in every version's
    places: the conversions, the deserialiser, the pads and kit saves all decode them. */
void dropUndecodableUrls (juce::ValueTree node)
{
    for (auto key : { Keys::location, Keys::origin, Keys::alternate, Keys::url })
    {
        if (SampleSource::hasUtf8Escapes (node[key].toString()))
            continue;
        KORVEL_LOG ("dropped a sample URL whose escapes are not UTF-8:", node.getType(), key);
        node.removeProperty (key, nullptr);
    }
    for (auto child : node)
        dropUndecodableUrls (child);
}

/** Leaves in a current-version document only the sounds a pad takes: the first sound of
    each pad 0…15. A sound left out takes its parameters with it; kept until the parameter
    block is built, they would stay in the state (and grow it) for good. */
void keepOnlySoundsOfPads (const juce::ValueTree& document)
{
    auto top = document.getChildWithName (Keys::state);
    if (!top.isValid())
        top = document.getChildWithName (Keys::kit);
    auto sounds = top.getChildWithName (Keys::sounds);

    std::vector<juce::ValueTree> kept;
    std::uint32_t occupied = 0;
    int dropped = 0;
    for (const auto& child : sounds)
    {
        const int slot = child.getProperty (Keys::slot, -1);
        const bool takesAPad =
            child.hasType (Keys::sound) && slot >= 0 && slot < ParameterIds::numPads && (occupied & (1u << slot)) == 0;
        if (takesAPad)
            occupied |= 1u << slot;
        if (takesAPad || !child.hasType (Keys::sound))
            kept.push_back (child);
        else
            ++dropped;
    }
    if (dropped == 0)
        return;

    // A pad holds one sample: a second sound for a pad, or one for no pad, is a damaged
    // document.
    KORVEL_LOG ("dropped", dropped, "sounds that no pad takes");
    sounds.removeAllChildren (nullptr);
    for (auto& child : kept)
        sounds.appendChild (child, nullptr);
}

void replaceProperties (juce::ValueTree& target, const juce::ValueTree& source)
{
    target.removeAllProperties (nullptr);
    target.copyPropertiesFrom (source, nullptr);
}
} // namespace

StateLoader::StateLoader (juce::ValueTree targetTree, KitManager* kits, Options loaderOptions)
    : target (std::move (targetTree))
    , kitManager (kits)
    , options (loaderOptions)
{
}

juce::ValueTree StateLoader::parseDocument (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > maximumDocumentBytes)
        return {};

    const auto decoded = Utf8::decodeDocument (data, numBytes);
    if (! decoded)
        return {};
    const auto element = parseMarkup (*decoded);
    return element != nullptr ? treeFromXml (*element) : juce::ValueTree();
}

std::unique_ptr<juce::XmlElement> StateLoader::parseMarkup (const juce::String& text, juce::String* parseError)
{
    if (text.getNumBytesAsUTF8() > maximumDocumentBytes
        || ! MarkupCheck (std::string_view (text.toRawUTF8())).isWithinLimits())
        return {};

    const auto body = withoutXmlDeclaration (text);
    if (body.isEmpty())
        return {};

    juce::XmlDocument parser (body);
    auto element = parser.getDocumentElement();
    if (parseError != nullptr)
        *parseError = parser.getLastParseError();
    return element;
}

bool StateLoader::restoreState (juce::InputStream& stream, KitPointer kit)
{
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, (ssize_t) maximumDocumentBytes + 1);
    return restoreState (bytes.getData(), bytes.getSize(), std::move (kit));
}

bool StateLoader::restoreState (const void* data, size_t numBytes, KitPointer kit)
{
    const auto document = parseDocument (data, numBytes);
    if (! document.isValid())
    {
        KORVEL_LOG ("state is no valid xml document");
        fail (notAStateDocument, "Invalid project format");
        return false;
    }
    return restoreState (document, std::move (kit));
}

bool StateLoader::restoreState (const juce::ValueTree& document, KitPointer kit)
{
    if (options.requireKnownRoot && ! document.hasType (Keys::korvel) && ! document.hasType (Keys::Korvel))
    {
        KORVEL_LOG ("invalid root or root type");
        fail (notAStateDocument, "The file you tried to load was not recognized.");
        return false;
    }

    const int version = document.getProperty (Keys::version, 0);
    if (version > StateSerialiser::currentVersion)
    {
        KORVEL_LOG ("Invalid file type or version", document.getType(), version);
        fail (unusableVersion, newerVersionMessage (document));
        return false;
    }
    loadedVersion = version;

    auto tree = document.createCopy();
    dropUndecodableUrls (tree);
    for (;;)
    {
        const int step = tree.getProperty (Keys::version, -1);
        if (step == StateSerialiser::currentVersion)
            break;
        if (step < 0 || step > StateSerialiser::currentVersion)
        {
            fail (unusableVersion, unrecognizedVersionMessage (tree));
            return false;
        }
        tree = StateLoaderConversions::convert (tree, step, kitManager);
    }

    keepOnlySoundsOfPads (tree);
    apply (StateDeserialiser (tree).deserialiseState(), kit);
    return true;
}

void StateLoader::fail (int code, const juce::String& message)
{
    statusCode = code;
    statusMessage = message;
}

void StateLoader::apply (const juce::ValueTree& loaded, const KitPointer& kit)
{
    target.removeChild (target.getChildWithName (Keys::parameters), nullptr);
    const auto block = loaded.getChildWithName (Keys::parameters);
    target.appendChild (block.isValid() ? block.createCopy() : juce::ValueTree (Keys::parameters), nullptr);

    restoreSounds (loaded, kit);
    restoreMappings (loaded);

    for (auto type : { Keys::kit, Keys::meta, Keys::viewState })
    {
        auto child = target.getOrCreateChildWithName (type, nullptr);
        replaceProperties (child, loaded.getChildWithName (type));
    }

    auto history = target.getOrCreateChildWithName (Keys::importHistory, nullptr);
    history.removeAllChildren (nullptr);
    history.removeAllProperties (nullptr);
    history.copyPropertiesAndChildrenFrom (loaded.getChildWithName (Keys::importHistory), nullptr);
}

void StateLoader::restoreSounds (const juce::ValueTree& loaded, const KitPointer& kit)
{
    auto sounds = target.getOrCreateChildWithName (Keys::sounds, nullptr);
    sounds.removeAllChildren (nullptr);

    // Only sounds of pads are left (keepOnlySoundsOfPads).
    const auto loadedSounds = loaded.getChildWithName (Keys::sounds);
    for (const auto& child : loadedSounds)
    {
        if (! child.hasType (Keys::sound))
            continue;

        auto sound = child.createCopy();
        restoreSampleLocation (sound, kit);
        // Each further layer names its sample as the sound does.
        for (auto layer : sound.getChildWithName (Keys::layers))
            if (layer.hasType (Keys::layer) && (layer.hasProperty (Keys::internal) || layer.hasProperty (Keys::external)
                                                || layer.hasProperty (Keys::location)))
                restoreSampleLocation (layer, kit);

        sounds.appendChild (sound, nullptr);
    }

    if (options.restoreOutputRouting)
        replaceProperties (sounds, loadedSounds);
}

void StateLoader::restoreSampleLocation (juce::ValueTree& node, const KitPointer& kit) const
{
    if (options.resolveKitLocations)
    {
        const auto internal = node[Keys::internal].toString();
        if (kit != nullptr && internal.isNotEmpty())
        {
            if (SampleSource::isPlainEntryPath (internal))
                node.setProperty (Keys::location, kitEntryUri (*kit, internal), nullptr);
            else
                KORVEL_LOG ("refused the sample entry", internal.quoted());
        }

        if (kit != nullptr && node[Keys::external].toString().isNotEmpty())
        {
            const auto file = SampleSource::fromExternal (node[Keys::external].toString(), kit);
            if (file.isFile())
                node.setProperty (Keys::location, file.toURL().toString (false), nullptr);
        }
        node.removeProperty (Keys::internal, nullptr);
        node.removeProperty (Keys::external, nullptr);
    }

    if (kitManager != nullptr && node[Keys::location].toString().isNotEmpty())
        node.setProperty (Keys::location, resolveLocation (node, kit), nullptr);
}

juce::String StateLoader::kitEntryUri (const SampleSource::KitArchive& kit, const juce::String& entry)
{
    juce::StringArray parts;
    parts.addTokens (entry, "/", {});
    for (auto& part : parts)
        part = juce::URL::addEscapeChars (part, false);

    const auto kitUri = juce::URL (kit.getFile()).toString (false);
    return "kit:" + kitUri.fromFirstOccurrenceOf ("file:", false, false) + "/" + parts.joinIntoString ("/");
}

juce::String StateLoader::resolveLocation (const juce::ValueTree& sound, const KitPointer& kit) const
{
    const auto location = sound[Keys::location].toString();

    SampleSource source;
    if (kit != nullptr && location.startsWith ("kit:"))
    {
        // An entry of the kit being loaded stays with that kit object, even when the library
        // knows another kit of the same name.
        const auto asFile = juce::URL ("file:" + location.fromFirstOccurrenceOf ("kit:", false, false)).getLocalFile();
        const auto [kitFile, entry] = SampleSource::splitKitPath (asFile.getFullPathName());
        if (kitFile == kit->getFile() && entry.isNotEmpty())
            source = SampleSource (kit, entry);
    }

    if (source.isEmpty())
        source = kit != nullptr ? SampleSource::fromReference (location, kit, kitManager)
                                : SampleSource::fromURL (location, kitManager);

    // A place that cannot be resolved now (a kit that is not installed here) keeps its
    // reference, so that saving the state again does not lose it.
    const auto uri = source.toURL().toString (false);
    return uri.isNotEmpty() ? uri : location;
}

void StateLoader::restoreMappings (const juce::ValueTree& loaded)
{
    const auto loadedGeneralMidi = loaded.getChildWithName (Keys::generalMidiMapping);
    if (options.restoreGeneralMidiMapping)
    {
        auto generalMidi = target.getOrCreateChildWithName (Keys::generalMidiMapping, nullptr);
        generalMidi.removeAllChildren (nullptr);
        for (const auto& child : loadedGeneralMidi)
            generalMidi.appendChild (child.createCopy(), nullptr);
    }
    else
    {
        target.removeChild (target.getChildWithName (Keys::generalMidiMapping), nullptr);
    }

    auto mapping = target.getOrCreateChildWithName (Keys::mapping, nullptr);
    if (options.restoreMapping)
    {
        mapping.removeAllChildren (nullptr);
        mapping.removeAllProperties (nullptr);
        mapping.copyPropertiesAndChildrenFrom (loaded.getChildWithName (Keys::mapping), nullptr);
    }
    else if (mapping[Keys::preset].toString() == "generalMidiMapping")
    {
        if (loadedGeneralMidi.isValid())
        {
            mapping.removeAllChildren (nullptr);
            for (const auto& child : loadedGeneralMidi)
                mapping.appendChild (child.createCopy(), nullptr);
        }
        else
        {
            mapping.removeProperty (Keys::preset, nullptr);
        }
    }
}

} // namespace korvel
