/*
 * Turns an SFZ instrument into a kit import by giving each playable key a pad and each of its
 * regions a layer. Builder::run() parses the file, makes a take of every region it can use, groups
 * the takes by key, drops those that can't play and builds pads from the lowest key up. Choke
 * groups are collected while the pads are made and linked afterwards, when all pads exist.
 * Whatever the kit can't express is passed to leaveOut(), so that a loss shows in the import's
 * report. Takes point into the parsed document, which therefore must not change after parsing.
 */
#include "kit/SfzKitReader.h"

#include "common/FlacFormat.h"
#include "kit/Keys.h"
#include "kit/SfzParser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

namespace korvel
{

namespace
{
/** The opcodes a region carries over into the kit; every other one is reported. */
const std::set<juce::String>& takenOpcodes()
{
    // run() counts a layer's opcodes that are not named here as left out. An opcode newly read in
    // takeOf() has to be added here too, or it would be reported as lost although it is used.
    static const std::set<juce::String> names{
        "sample",       "lokey",  "hikey",   "pitch_keycenter", "lovel", "hivel", "seq_length",
        "seq_position", "lorand", "hirand",  "volume",          "pan",   "tune",  "transpose",
        "group",        "off_by", "trigger", "offset",          "end"};
    return names;
}

/** One region as a take of its key. */
struct Take
{
    // Points into document.regions, so it holds only while that vector is neither changed nor
    // moved.
    const SfzDocument::Region* region = nullptr;
    KitImport::SampleFile sample;
    int key = 0;
    LayerTable::Range velocity;
    bool inSequence = false;
    int seqPosition = 1;
    bool randomised = false;
    double randLow = 0, randHigh = 1;
    double volume = 0, pan = 0, cents = 0;
    int group = 0, offBy = 0;
    // Frames to trim to; `end` is one past the last frame played, and -1 means no trim at the end.
    int start = 0, end = -1;

    /** Two takes of one key sound at once unless the key plays them in turn or at random. */
    bool soundsWith (const Take& other) const
    {
        // Velocity ranges include both ends: 1-63 and 64-127 are apart, 1-64 and 64-127 overlap.
        if (velocity.high < other.velocity.low || other.velocity.high < velocity.low)
            return false;
        if (inSequence && other.inSequence && seqPosition != other.seqPosition)
            return false;
        // Random ranges may touch without overlapping, hence the <= here: 0-0.5 and 0.5-1 are
        // apart.
        if (randomised && other.randomised && (randHigh <= other.randLow || other.randHigh <= randLow))
            return false;
        return true;
    }
};

/** The number a value starts with (sign, digits, a fraction), as SFZ players read "-6" or
    "0.5"; `fallback` when it starts with none. Long runs of digits are cut, so that no value
    can overflow the parse. */
double number (const SfzDocument::Region& region, const char* name, double fallback)
{
    const auto text = region.get (name).trim();
    auto p = text.getCharPointer();
    juce::String prefix;
    if (*p == '-' || *p == '+')
        prefix << juce::String::charToString (p.getAndAdvance());
    auto digits = 0;
    // Takes one decimal point at most and stops at the first character that doesn't fit: "-6dB"
    // gives -6, "1.2.3" gives 1.2 and "1e3" gives 1. The limit of 16 characters includes the sign
    // and the point.
    for (auto seenPoint = false; prefix.length() < 16; ++p)
    {
        if (*p == '.' && !seenPoint)
            seenPoint = true;
        else if (!juce::CharacterFunctions::isDigit (*p))
            break;
        else
            ++digits;
        prefix << juce::String::charToString (*p);
    }
    // A sign or a point without any digit is no number, so "-" gives the fallback, while ".5"
    // gives 0.5.
    return digits > 0 ? prefix.getDoubleValue() : fallback;
}

// Rounds down, so "1.9" gives 1 and "-0.5" gives -1. The value is limited before the cast, because
// converting a double outside the range of int is undefined: "99999999999" gives 2147483647.
int integer (const SfzDocument::Region& region, const char* name, int fallback)
{
    constexpr auto limit = (double)std::numeric_limits<int>::max();
    return (int)juce::jlimit (-limit, limit, std::floor (number (region, name, fallback)));
}

/** The file, or where it is missing, the one whose path differs from it only in letter case:
    instruments made on systems that ignore case often name their samples in another. */
juce::File withCaseOnDisk (const juce::File& file)
{
    if (file == juce::File() || file.exists())
        return file;
    // Corrects the folders first, going up until one exists. For "Samples/KICK.WAV" where the disk
    // has "samples/kick.wav", the parent becomes "samples" and the scan below then finds
    // "kick.wav".
    const auto parent = withCaseOnDisk (file.getParentDirectory());
    if (!parent.isDirectory())
        return file;
    // If several names differ only in case, the first one the directory listing gives is taken.
    for (const auto& entry : juce::RangedDirectoryIterator (parent, false, "*", juce::File::findFilesAndDirectories))
        if (entry.getFile().getFileName().equalsIgnoreCase (file.getFileName()))
            return entry.getFile();
    // No match: the name is kept under the corrected folder. The result names no existing file,
    // and keepPlayable() reports it as missing. resolve() keeps a leading "~" in the name a plain
    // character.
    return SfzDocument::resolve (parent, file.getFileName());
}

juce::String keyText (int key) { return "key " + juce::String (key); }

/** Builds the kit: one reader per import, so that the helpers share what they found. */
class Builder
{
public:
    Builder (const juce::File& file, const std::atomic<bool>* stopFlag)
        : sfz (file)
        , stop (stopFlag)
        , import (file.getFileNameWithoutExtension())
    {
        FlacFormat::registerFormats (formats);
    }

    // Good for one call per Builder, since each return moves the import out.
    KitImport run()
    {
        SfzParser parser;
        parser.shouldStop = [this] { return stopped(); };
        if (!parser.parse (sfz, document))
        {
            import.fail (parser.getError());
            return std::move (import);
        }
        if (document.regions.empty())
        {
            import.fail (sfz.getFileName() + " holds no region");
            return std::move (import);
        }

        // An ordered map, so pads are numbered from the lowest key up: with playable takes on keys
        // 36, 38 and 42, these become pads 0, 1 and 2.
        std::map<int, std::vector<Take>> byKey;
        for (size_t i = 0; i < document.regions.size(); ++i)
        {
            // Polls the flag at regions 0, 256, 512 and so on, which keeps the check cheap in
            // large instruments.
            if ((i & 255) == 0 && stopped())
            {
                import.fail ("Stopped");
                return std::move (import);
            }
            if (auto take = takeOf (document.regions[i]))
                byKey[take->key].push_back (*take);
        }

        std::map<juce::String, int> otherOpcodes;
        for (auto& [key, takes] : byKey)
        {
            // Runs before the pad count is tested, so a key with nothing playable uses up no pad
            // and isn't reported as past the 16th.
            keepPlayable (takes);
            if (takes.empty())
                continue;
            if (import.getNumPads() == 16)
            {
                import.leaveOut ("keys past the 16th", keyText (key));
                continue;
            }
            // makePad() returns just the takes that became layers. The opcodes of a dropped take
            // are not counted here, because the take itself has been reported already.
            for (const auto& take : makePad (import.getNumPads(), key, takes))
                for (const auto& [name, value] : take.region->opcodes)
                    if (takenOpcodes().count (name) == 0)
                        ++otherOpcodes[name];
        }
        // Has to follow the loop: makePad() fills `groups` and `offBy`, and a pad may silence one
        // that was made after it.
        makeChokes();

        // leaveOut() is called once per occurrence, so an opcode counted three times is reported
        // three times.
        for (const auto* counts : {&otherOpcodes, &document.otherOpcodes, &document.otherHeaders})
            for (const auto& [name, count] : *counts)
                for (int n = 0; n < count; ++n)
                    import.leaveOut (name);

        if (import.getNumPads() == 0)
            import.fail ("No region of " + sfz.getFileName() + " has a sample that can be played");
        return std::move (import);
    }

private:
    bool stopped() const { return stop != nullptr && stop->load(); }

    std::optional<Take> takeOf (const SfzDocument::Region& region)
    {
        // A region without a trigger counts as "attack"; other triggers have no counterpart in a
        // pad and are reported by their value.
        const auto trigger = region.get ("trigger", "attack").trim().toLowerCase();
        if (trigger != "attack")
        {
            import.leaveOut ("trigger=" + trigger, region.sample);
            return {};
        }
        if (region.sample.isEmpty())
        {
            import.leaveOut ("regions without a sample");
            return {};
        }
        if (region.sample.startsWithChar ('*'))
        {
            import.leaveOut ("generated sounds", region.sample);
            return {};
        }

        // A region that names no keys spans 0 to 127 with its centre at 60, so it ends up on key
        // 60 and is reported as spanning several keys.
        const auto low = SfzKitReader::parseKey (region.get ("lokey", "0"));
        const auto high = SfzKitReader::parseKey (region.get ("hikey", "127"));
        auto centre = SfzKitReader::parseKey (region.get ("pitch_keycenter", "60"));
        if (low < 0 || high < 0 || low > high)
        {
            import.leaveOut ("regions without a key that can be read", region.sample);
            return {};
        }
        // An unreadable centre doesn't cost the region: it falls back to the lowest key, where the
        // sample plays at its own pitch.
        if (centre < 0)
            centre = low;

        Take take;
        take.region = &region;
        // The centre may lie outside the region's keys and is then moved to the nearest one: keys
        // 48-59 with a centre of 60 give key 59.
        take.key = low == high ? low : juce::jlimit (low, high, centre);
        if (low != high)
            import.leaveOut ("regions spanning several keys, played on their pitch_keycenter only",
                             region.sample + " (" + juce::String (low) + "-" + juce::String (high) + " on " +
                                 juce::String (take.key) + ")");

        take.velocity = LayerTable::clampedRange (integer (region, "lovel", 1), integer (region, "hivel", 127));
        take.inSequence = integer (region, "seq_length", 1) > 1;
        take.seqPosition = integer (region, "seq_position", 1);
        take.randLow = number (region, "lorand", 0.0);
        take.randHigh = number (region, "hirand", 1.0);
        // Narrowing either bound is enough; the full range of 0 to 1 plays on each hit and is not
        // random.
        take.randomised = take.randLow > 0.0 || take.randHigh < 1.0;
        take.volume = number (region, "volume", 0.0);
        // Halves the SFZ value: pan=-100 becomes -50.
        take.pan = number (region, "pan", 0.0) / 2.0;
        // Adds the distance between the key played and the sample's own key, 100 cents a semitone.
        // With tune=10, transpose=1, key 62 and centre 60 that makes 10 + 100 + 200 = 310.
        take.cents =
            number (region, "tune", 0.0) + 100.0 * number (region, "transpose", 0.0) + 100.0 * (take.key - centre);
        take.group = integer (region, "group", 0);
        take.offBy = integer (region, "off_by", 0);
        take.start = juce::jmax (0, integer (region, "offset", 0));
        // end=999 is stored as 1000; without an end the field keeps -1.
        if (const auto end = integer (region, "end", 0); end > 0)
            take.end = end + 1; // the last frame played, where a trim names the one after it

        take.sample.file = withCaseOnDisk (document.sampleFile (region));
        // Inside the instrument's folder the subfolders are kept ("Samples/Kick.wav"); a sample
        // from elsewhere ("../Shared/Kick.wav") goes by its file name alone.
        take.sample.path =
            take.sample.file.isAChildOf (sfz.getParentDirectory())
                ? take.sample.file.getRelativePathFrom (sfz.getParentDirectory()).replaceCharacter ('\\', '/')
                : take.sample.file.getFileName();
        return take;
    }

    /** Whether a load can read the file, asked once per file: many regions share a sample. */
    bool readable (const juce::File& file)
    {
        // Failures are remembered as well, so an unreadable file shared by many regions is tried
        // once.
        const auto known = readableFiles.find (file.getFullPathName());
        if (known != readableFiles.end())
            return known->second;
        return readableFiles[file.getFullPathName()] = KitImport::readsAudio (formats, file);
    }

    /** Drops the takes that cannot play here, saying why. */
    void keepPlayable (std::vector<Take>& takes)
    {
        std::vector<Take> kept;
        for (const auto& take : takes)
        {
            if (!take.sample.file.existsAsFile())
                import.leaveOut ("missing sample files", take.region->sample);
            else if (!readable (take.sample.file))
                import.leaveOut ("samples that cannot be read", take.region->sample);
            else
                kept.push_back (take);
        }

        // The order decides which take wins below and which one gives the pad its name, volume,
        // pan and tuning. Full ties stay in the order of the document, as the sort is stable.
        std::stable_sort (kept.begin(), kept.end(),
                          [] (const Take& a, const Take& b)
                          {
                              if (a.velocity.low != b.velocity.low)
                                  return a.velocity.low < b.velocity.low;
                              if (a.seqPosition != b.seqPosition)
                                  return a.seqPosition < b.seqPosition;
                              return a.randLow < b.randLow;
                          });

        // A pad plays one of its layers per hit: a take sounding together with another is left out.
        takes.clear();
        // Compares against the takes already accepted, not against dropped ones. Of the velocities
        // 1-80, 64-127 and 81-127 the second clashes with the first and goes; the third stays,
        // since it clashes only with the dropped one.
        for (const auto& take : kept)
        {
            const auto stacked =
                std::any_of (takes.begin(), takes.end(), [&] (const Take& other) { return take.soundsWith (other); });
            if (stacked)
                import.leaveOut ("regions sounding together with another on the same key", take.region->sample);
            else
                takes.push_back (take);
        }
    }

    /** Returns the takes that became layers. */
    std::vector<Take> makePad (int slot, int key, const std::vector<Take>& takes)
    {
        // Needs at least one take; run() skips keys that have none left.
        const auto& first = takes.front();
        auto sound = import.addPad (slot, first.sample.file.getFileNameWithoutExtension());
        const auto padName = sound[Keys::name].toString();

        KitImport::setParameter (sound, Keys::volume, first.volume);
        KitImport::setParameter (sound, Keys::pan, first.pan);
        KitImport::setParameter (sound, Keys::tuning, first.cents);
        // Read back from the pad, so that layer offsets start from the values it holds rather than
        // those asked for. With the pad at -6 dB, a layer of -3 dB gets an offset of +3.
        const auto padVolume = KitImport::parameterValue (sound, Keys::volume);
        const auto padCents = KitImport::parameterValue (sound, Keys::tuning);

        const auto inSequence = std::any_of (takes.begin(), takes.end(), [] (const Take& t) { return t.inSequence; });
        const auto randomised = std::any_of (takes.begin(), takes.end(), [] (const Take& t) { return t.randomised; });
        // A pad has one way of choosing layers, so playing in turn wins over random when the takes
        // use both.
        if (inSequence)
            KitImport::setLayerSelection (sound, LayerTable::Selection::roundRobin);
        else if (randomised)
            KitImport::setLayerSelection (sound, LayerTable::Selection::random);
        if (inSequence && randomised)
            import.leaveOut ("lorand/hirand on a pad that plays its takes in turn", padName);
        if (!inSequence && randomised && !equalWidths (takes))
            import.leaveOut ("lorand/hirand of unequal widths (the takes play equally often)", padName);

        std::vector<Take> layered;
        for (const auto& take : takes)
        {
            if (!import.addLayer (sound, take.sample, take.velocity, take.volume - padVolume, take.cents - padCents))
            {
                import.leaveOut ("layers past " + juce::String (LayerTable::maximumLayers) + " on a pad", padName);
                continue;
            }
            // Reached only by takes that got a layer; one past the limit adds neither opcodes to
            // the report nor choke groups to the pad.
            layered.push_back (take);
            auto layers = sound.getChildWithName (Keys::layers);
            // While the pad has a single layer, the trim goes on the sound itself; from the second
            // layer on it goes on the newest child. ValueTree is a handle to shared data, so
            // setting a property on the copy changes the pad.
            auto trimmed = layers.getNumChildren() == 1 ? sound : layers.getChild (layers.getNumChildren() - 1);
            if (take.start > 0)
                trimmed.setProperty (Keys::sampleStart, take.start, nullptr);
            if (take.end > 0)
                trimmed.setProperty (Keys::sampleEnd, take.end, nullptr);

            if (std::abs (take.pan - first.pan) > 1.0e-9)
                import.leaveOut ("pan differing between the layers of a pad (the first layer's is kept)", padName);
            // 0 stands for no group, here and for off_by, so pads without one never choke each
            // other.
            if (take.group != 0)
                groups[slot].insert (take.group);
            if (take.offBy != 0)
                offBy[slot].insert (take.offBy);
        }
        import.mapGeneralMidiNote (slot, key);
        return layered;
    }

    // The tolerance lets rounded thirds such as 0.333, 0.334 and 0.333 count as equal, while
    // widths of 0.5, 0.25 and 0.25 do not.
    static bool equalWidths (const std::vector<Take>& takes)
    {
        return std::all_of (
            takes.begin(), takes.end(),
            [&] (const Take& t)
            { return std::abs ((t.randHigh - t.randLow) - (takes.front().randHigh - takes.front().randLow)) < 0.02; });
    }

    /** A pad in group g silences the pads that are turned off by g. */
    void makeChokes()
    {
        // Looks at each pair of a pad with a group and a pad with an off_by. If pad 2 has group=1
        // and pad 5 has off_by=1, pad 2 gets an item with index 5.
        for (const auto& [player, playerGroups] : groups)
            for (const auto& [silenced, silencedBy] : offBy)
            {
                // A pad whose group and off_by are the same gets no entry for itself.
                if (player == silenced)
                    continue;
                // The init capture is needed because a C++17 lambda can't capture a structured
                // binding by name.
                const auto chokes = std::any_of (playerGroups.begin(), playerGroups.end(),
                                                 [&, &by = silencedBy] (int g) { return by.count (g) > 0; });
                if (!chokes)
                    continue;
                // Shared by all pads this one silences: the first match creates the list and later
                // ones add to it.
                auto group = import.getPad (player).getOrCreateChildWithName (Keys::chokeGroup, nullptr);
                juce::ValueTree item (Keys::item);
                item.setProperty (Keys::index, silenced, nullptr);
                group.appendChild (item, nullptr);
            }
    }

    const juce::File sfz;
    // Not owned and may be null; when given, it has to outlive the import.
    const std::atomic<bool>* stop;
    KitImport import;
    SfzDocument document;
    juce::AudioFormatManager formats;
    std::map<juce::String, bool> readableFiles;
    // Keyed by pad slot, not by MIDI key; the sets hold SFZ group numbers, several when the layers
    // of a pad differ.
    std::map<int, std::set<int>> groups, offBy;
};
} // namespace

KitImport SfzKitReader::read (const juce::File& sfzFile, const std::atomic<bool>* stop)
{
    return Builder (sfzFile, stop).run();
}

int SfzKitReader::parseKey (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t.isEmpty())
        return -1;
    // Digits alone are a MIDI number from 0 to 127. The length is tested first, so a long run of
    // digits never reaches the conversion. "-1" isn't all digits and fails at the letter check
    // below.
    if (t.containsOnly ("0123456789"))
        return t.length() <= 3 && t.getIntValue() <= 127 ? t.getIntValue() : -1;

    static const int semitones[] = {9, 11, 0, 2, 4, 5, 7}; // a b c d e f g
    const auto letter = t[0];
    if (letter < 'a' || letter > 'g')
        return -1;
    auto note = semitones[letter - 'a'];
    auto rest = t.substring (1);
    // An accidental shifts the note by a semitone and may cross the octave: "c#4" gives 61, "cb4"
    // gives 59. In "bb3" the first b is the note and the second the flat, which gives 58.
    if (rest.startsWithChar ('#'))
    {
        ++note;
        rest = rest.substring (1);
    }
    else if (rest.startsWithChar ('b'))
    {
        --note;
        rest = rest.substring (1);
    }
    // The sign is taken off just for the digit check; `rest` keeps it for the conversion, so "c-1"
    // is read as octave -1.
    const auto octaveText = rest.startsWithChar ('-') ? rest.substring (1) : rest;
    if (octaveText.isEmpty() || !octaveText.containsOnly ("0123456789") || octaveText.length() > 2)
        return -1;
    // Octave 4 holds middle C: "c4" gives (4 + 1) * 12 + 0 = 60. The range runs from "c-1" = 0 to
    // "g9" = 127, and "g#9" would be 128, so it gives -1.
    const auto key = (rest.getIntValue() + 1) * 12 + note;
    return key >= 0 && key <= 127 ? key : -1;
}

} // namespace korvel
