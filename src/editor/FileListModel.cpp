/*
 * Paints each path as an icon and a name, giving the text the full width when no icon is
 * available.
 */
#include "editor/FileListModel.h"

namespace juce
{
// The operating system's icon for a file (the framework's own file lists use it).
Image juce_createIconForFile (const File& file);
} // namespace juce

namespace korvel
{

juce::String FileListModel::displayName (const juce::String& path)
{
    // Both separators count on every platform: "kits\kick.wav" gives "kick.wav". A path ending in
    // a separator gives empty text.
    const auto separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return separator >= 0 ? path.substring (separator + 1) : path;
}

void FileListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (!juce::isPositiveAndBelow (row, paths.size ()))
        return;
    const auto& path = paths[row];
    g.setFont (12.0f);

    juce::Rectangle<int> textArea (1, 1, width - 2, height - 2);
    const auto icon =
        juce::File::isAbsolutePath (path) ? juce::juce_createIconForFile (juce::File (path)) : juce::Image ();
    if (icon.isValid ())
    {
        // At 200 x 20, m is 20: the icon gets 16 x 14 at (3, 3), and the text starts at 21 with a
        // width of 178.
        const auto m = juce::jmin (width - 2, height);
        g.drawImageWithin (icon, 3, 3, juce::jmax (0, m - 4), juce::jmax (0, height - 6),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        textArea = {m + 1, 1, width - 2 - m, height - 2};
    }
    g.setColour (juce::Colour (0xFF000000));
    g.drawText (displayName (path), textArea, juce::Justification::centredLeft, true);
}

} // namespace korvel
