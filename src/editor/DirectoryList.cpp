/*
 * Builds the rows of the sample browser, draws them and turns a click into a signal. Three static
 * builders produce the rows: starting places, a folder's content, or the sounds stored in a kit.
 * They read the disk once, and a list then keeps those rows unchanged. Which field of a row is
 * filled decides its kind: a path makes it a location, a label makes it a header, otherwise its
 * source is used. Drawing, text and clicks all branch on that, so a builder must fill just one of
 * the three.
 */
#include "editor/DirectoryList.h"
#include "editor/IconLoader.h"
#include "kit/Keys.h"
#include "kit/Kit.h"
#include "kit/KitManager.h"
#include "kit/RecentlyUsedList.h"
#include "kit/StateLoader.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

namespace juce
{
// The operating system's icon for a file (the framework's own file lists use it).
Image juce_createIconForFile (const File& file);
} // namespace juce

namespace korvel
{

namespace
{
const juce::Colour lineColour (0xFFD3D3D3);

bool isKitFile (const juce::File& file) { return file.hasFileExtension (Kit::fileExtension); }
} // namespace

// A file source needs a path. A source inside a kit needs a non-empty entry name as well, since
// without one there is no sample to point at.
bool DirectoryList::Row::hasValidSource () const
{
    if (source.isFile ())
        return source.getPath ().isNotEmpty ();
    return !source.isEmpty () && source.getEntry ().isNotEmpty ();
}

DirectoryList::DirectoryList (std::vector<Row> r)
    : rows (std::move (r))
{
}

bool DirectoryList::canBeEntered (const juce::String& path)
{
    // juce::File expects an absolute path, so relative and empty strings are turned away before
    // one is constructed.
    if (!juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    return file.isDirectory () || (file.existsAsFile () && isKitFile (file));
}

juce::String DirectoryList::lastComponent (const juce::String& path)
{
    // "/Samples/Kicks" gives "Kicks". A root such as "/" has nothing after its last separator, so
    // the whole path is returned and the row still shows text.
    const auto name = path.fromLastOccurrenceOf (juce::File::getSeparatorString (), false, false);
    return name.isNotEmpty () ? name : path;
}

juce::String DirectoryList::rowText (const Row& row)
{
    if (row.isLocation ())
        return lastComponent (row.path);
    if (row.hasValidSource ())
        return row.source.getShortName ();
    return row.label.getText ();
}

std::vector<DirectoryList::Row> DirectoryList::listLocations (const juce::String& startFolder)
{
    std::vector<Row> rows;
    const auto location = [] (const juce::File& file, bool separator = false)
    {
        Row row;
        row.path = file.getFullPathName ();
        row.separator = separator;
        return row;
    };

    // The start may also be a file, such as a kit: the loop then skips the file itself and lists
    // the folders above it.
    if (juce::File::isAbsolutePath (startFolder) && juce::File (startFolder).exists ())
    {
        // Walks upwards and stops at the root, which is its own parent. For "/a/b" this adds
        // "/a/b" and "/a"; "/" comes from the root list below, so it isn't listed twice.
        for (juce::File f (startFolder); f != f.getParentDirectory (); f = f.getParentDirectory ())
            if (f.isDirectory ())
                rows.push_back (location (f));
    }
    else
    {
        rows.push_back (location (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
    }

    juce::Array<juce::File> roots;
    juce::File::findFileSystemRoots (roots);
    // The first root gets a line above it only when there are several, to set the group of drives
    // apart from the folders.
    for (int i = 0; i < roots.size (); ++i)
        rows.push_back (location (roots[i], i == 0 && roots.size () >= 2));

    RecentlyUsedList recent (KitManager::recentlyUsedSampleFoldersFile ());
    recent.load ();
    const auto paths = recent.getPaths ();
    if (!paths.isEmpty ())
    {
        Row header;
        auto& lf = juce::LookAndFeel::getDefaultLookAndFeel ();
        header.label.append (juce::translate ("RECENTLY USED"), lf.getPopupMenuFont ().boldened (),
                             lf.findColour (juce::PopupMenu::headerTextColourId));
        header.label.setJustification (juce::Justification::centredLeft);
        rows.push_back (header);
        for (int i = 0; i < juce::jmin (maximumRecentFolders, paths.size ()); ++i)
            rows.push_back (location (juce::File (paths[i])));
    }
    return rows;
}

std::vector<DirectoryList::Row> DirectoryList::listFolder (const juce::String& path, KitManager* kits,
                                                           const juce::String& audioWildcard)
{
    if (!juce::File::isAbsolutePath (path))
        return {};
    const juce::File folder (path);
    // The directory test comes first, so a folder whose name ends in the kit extension is still
    // listed as a folder.
    if (!folder.isDirectory () && isKitFile (folder))
        return listKitSamples (path, kits);
    if (!folder.isDirectory ())
        return {};

    // Kit files are always listed beside the audio files. An empty wildcard string leaves an empty
    // token, which is removed below.
    auto patterns = juce::StringArray::fromTokens (audioWildcard + ";*.korvel", ";", "");
    patterns.trim ();
    patterns.removeEmptyStrings ();

    // Patterns of the form "*.ext" are matched by the name's extension, which is far
    // cheaper than a wildcard match per pattern and name in a folder of thousands.
    juce::StringArray extensions, wildcards;
    for (const auto& pattern : patterns)
    {
        // "*.wav" becomes the extension "wav". "*.tar.gz" stays a wildcard, because names are
        // compared only by what follows their last dot, and so does "*.*".
        const auto extension = pattern.fromFirstOccurrenceOf ("*.", false, false);
        if (pattern.startsWith ("*.") && !extension.containsAnyOf ("*?.[]"))
            extensions.add (extension.toLowerCase ());
        else
            wildcards.add (pattern);
    }
    const auto matches = [&extensions, &wildcards] (const juce::String& name)
    {
        const auto dot = name.lastIndexOfChar ('.');
        if (dot >= 0 && extensions.contains (name.substring (dot + 1).toLowerCase ()))
            return true;
        for (const auto& pattern : wildcards)
            if (name.matchesWildcard (pattern, true))
                return true;
        return false;
    };

    // Sorted by name: every entry shares the folder's path, which a comparison of full
    // paths would walk again each time.
    using Entry = std::pair<juce::String, juce::File>;
    std::vector<Entry> folders, files;
    // The directory's own entry types: a plain file costs no status call (the framework's
    // iterator asks for the status and access rights of every entry).
    std::error_code error;
    namespace fs = std::filesystem;
    // Errors go into the error code instead of being thrown. A folder that can't be opened gives
    // no rows, and a failure midway ends the loop with the entries found so far.
    for (fs::directory_iterator it (fs::path (path.toStdString ()), fs::directory_options::skip_permission_denied,
                                    error),
         end;
         !error && it != end; it.increment (error))
    {
        const auto& entry = *it;
        juce::String name (juce::CharPointer_UTF8 (entry.path ().filename ().c_str ()));
        // Names starting with a dot are hidden, folders included.
        if (name.startsWithChar ('.'))
            continue;
        // Has its own error code, so that one entry whose type can't be read doesn't end the loop;
        // it is then matched by name like a file.
        std::error_code typeError;
        if (entry.is_directory (typeError))
            folders.emplace_back (name, folder.getChildFile (name));
        else if (matches (name))
            files.emplace_back (name, folder.getChildFile (name));
    }
    // Natural order ignoring case: "Kick 2" comes before "kick 10". The directory iterator itself
    // promises no order.
    const auto byName = [] (const Entry& a, const Entry& b) { return a.first.compareNatural (b.first, false) < 0; };
    std::sort (folders.begin (), folders.end (), byName);
    std::sort (files.begin (), files.end (), byName);

    std::vector<Row> rows;
    rows.reserve ((size_t)(folders.size () + files.size ()));
    for (const auto* list : {&folders, &files})
        for (const auto& entry : *list)
        {
            Row row;
            row.path = entry.second.getFullPathName ();
            rows.push_back (std::move (row));
        }
    return rows;
}

std::vector<DirectoryList::Row> DirectoryList::listKitSamples (const juce::String& path, KitManager* kits)
{
    const juce::File file (path);
    // Without a manager the kit is opened directly from the file. A kit that fails to load, has no
    // state or can't be restored gives an empty list.
    const auto kit = kits != nullptr ? kits->kitForFile (file) : std::make_shared<Kit> (file);
    if (kit == nullptr || !kit->load ())
        return {};
    auto stream = kit->createStateStream ();
    if (stream == nullptr)
        return {};

    // A scratch tree that lives only for this call, so listing a kit leaves the state of the
    // loaded one alone.
    juce::ValueTree state (Keys::state);
    StateLoader loader (state, kits, StateLoader::Options::all ());
    if (!loader.restoreState (*stream, kit))
        return {};

    std::vector<Row> rows;
    for (const auto& sound : state.getChildWithName (Keys::sounds))
    {
        auto source = SampleSource::fromURL (sound[Keys::location].toString(), kits);
        // The file a sound was originally made from is preferred while it still exists on this
        // machine; otherwise the stored location stands.
        const juce::URL origin (sound[Keys::origin].toString ());
        if (origin.isLocalFile () && origin.getLocalFile ().existsAsFile ())
            source = SampleSource (origin.getLocalFile ());
        Row row;
        row.source = source;
        if (row.hasValidSource ())
            rows.push_back (std::move (row));
    }
    return rows;
}

void DirectoryList::listBoxItemClicked (int row, const juce::MouseEvent&) { choose (row); }

void DirectoryList::choose (int index)
{
    if (!juce::isPositiveAndBelow (index, (int)rows.size ()))
        return;
    // A copy, because a slot may replace this list while the signal is running, and the emitted
    // path or source must outlive that.
    const auto row = rows[(size_t)index];
    if (row.isLocation ())
    {
        if (canBeEntered (row.path))
            folderChosen.emit (row.path);
        else
            sampleChosen.emit (SampleSource (juce::File (row.path)));
    }
    else if (!row.isHeader () && row.hasValidSource ())
    {
        sampleChosen.emit (row.source);
    }
}

void DirectoryList::paintListBoxItem (int index, juce::Graphics& g, int width, int height, bool selected)
{
    if (!juce::isPositiveAndBelow (index, (int)rows.size ()))
        return;
    const auto& row = rows[(size_t)index];
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel ();
    if (row.isHeader () || row.separator)
    {
        g.setColour (lineColour);
        g.fillRect (0, 0, width, 1);
    }
    if (row.isHeader ())
    {
        juce::TextLayout layout;
        layout.createLayout (row.label, (float)width);
        layout.draw (g, juce::Rectangle<float> (0.0f, 0.0f, (float)width, (float)height));
        return;
    }

    if (selected)
        g.fillAll (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId));
    // The side of the square kept free at both ends of a row. With width 200 and height 24, c is
    // 23: the icon starts at 2, the text runs from 25 to 175 and the arrow from 181 to 196.
    const auto c = juce::jmin (width, height - 1);
    const auto placement = juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize;
    const juce::Rectangle<float> iconArea (2.0f, 1.0f, (float)juce::jmax (0, c - 2), (float)juce::jmax (0, height - 2));
    IconLoader::Handle icons;
    if (row.isLocation ())
    {
        // The system's icon is tried first, and the bundled drawings stand in when there is none.
        // Icons are only ever shrunk to fit, never enlarged.
        const auto icon = juce::juce_createIconForFile (juce::File (row.path));
        if (icon.isValid ())
            g.drawImage (icon, iconArea, placement);
        else if (auto folder =
                     icons->getDrawable (juce::File (row.path).isDirectory () ? "Folder.svg" : "PadSample.svg"))
            folder->drawWithin (g, iconArea, placement, 1.0f);
        if (canBeEntered (row.path))
            if (auto arrow = icons->getDrawable ("BrowseChild.svg"))
                arrow->drawWithin (g,
                                   juce::Rectangle<float> ((float)(width - c + 4), 4.0f, (float)juce::jmax (0, c - 8),
                                                           (float)juce::jmax (0, height - 8)),
                                   placement, 1.0f);
    }
    else if (auto sample = icons->getDrawable ("PadSample.svg"))
    {
        sample->drawWithin (g, iconArea, placement, 1.0f);
    }

    g.setColour (lf.findColour (selected ? juce::PopupMenu::highlightedTextColourId : juce::PopupMenu::textColourId));
    g.setFont (lf.getPopupMenuFont ());
    // Room for the arrow is kept on rows without one too, so that long names are cut off at the
    // same place in every row.
    g.drawText (rowText (row), c + 2, 0, juce::jmax (0, width - 2 * c - 4), height, juce::Justification::centredLeft,
                true);
}

} // namespace korvel
