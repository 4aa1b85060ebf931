#pragma once

#include "common/Signal.h"
#include "kit/SampleSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace korvel
{

class KitManager;

/** The rows of one list of the directory browser: places, the content of a folder, or
    the samples stored in a kit file. Clicking a folder or kit file asks to enter it;
    clicking an audio file or a stored sample chooses it. */
class DirectoryList : public juce::ListBoxModel, public Object
{
public:
    struct Row
    {
        /** A folder, a kit file or an audio file; empty for source and header rows. */
        juce::String path;
        /** A sample of a kit's listing. */
        SampleSource source;
        /** Only a section header has a label. */
        juce::AttributedString label;
        /** Draw a line above the row. */
        bool separator = false;

        bool isLocation () const { return path.isNotEmpty (); }
        bool isHeader () const { return label.getText ().isNotEmpty (); }
        bool hasValidSource () const;
    };

    explicit DirectoryList (std::vector<Row> rows);

    juce::String getClassName () const override { return "DirectoryList"; }

    Signal<SampleSource> sampleChosen;
    Signal<juce::String> folderChosen;

    const std::vector<Row>& getRows () const noexcept { return rows; }

    int getNumRows () override { return (int)rows.size (); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    /** What a click on a row does (also without a mouse). */
    void choose (int row);

    /** The places to start from: the folder and its parents (or the home folder), the
        file-system roots, and the first five recently used sample folders. */
    static std::vector<Row> listLocations (const juce::String& startFolder);
    /** The subfolders, audio files and kit files of a folder; the samples of a kit file. */
    static std::vector<Row> listFolder (const juce::String& path, KitManager*, const juce::String& audioWildcard);
    static std::vector<Row> listKitSamples (const juce::String& path, KitManager*);

    /** True for a path that is a folder or a file with the kit extension. */
    static bool canBeEntered (const juce::String& path);
    /** The last component of a path (the whole path when it has none, as for a root). */
    static juce::String lastComponent (const juce::String& path);
    /** The text a row shows. */
    static juce::String rowText (const Row&);

    static constexpr int maximumRecentFolders = 5;

private:
    std::vector<Row> rows;
};

} // namespace korvel
