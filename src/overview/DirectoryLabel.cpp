/*
 * Picks the name to show: a folder's own, otherwise the parent's, and none for an empty File.
 */
#include "overview/DirectoryLabel.h"

namespace korvel
{

void DirectoryLabel::setPath (const juce::File& fileOrFolder)
{
    if (fileOrFolder == juce::File ())
        return setText ({});
    setText ((fileOrFolder.isDirectory () ? fileOrFolder : fileOrFolder.getParentDirectory ()).getFileName ());
}

} // namespace korvel
