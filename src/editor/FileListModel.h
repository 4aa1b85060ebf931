#pragma once

#include "common/Object.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace korvel
{

/** A list-box model of file paths, each row showing the file's icon and name. */
class FileListModel : public juce::ListBoxModel, public Object
{
public:
    juce::String getClassName () const override { return "FileListModel"; }

    void add (const juce::String& path) { paths.add (path); }
    const juce::StringArray& getPaths () const noexcept { return paths; }

    int getNumRows () override { return paths.size (); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;

    /** The name shown for a path: the text after its last separator (the whole path when
        it holds none). */
    static juce::String displayName (const juce::String& path);

private:
    juce::StringArray paths;
};

} // namespace korvel
