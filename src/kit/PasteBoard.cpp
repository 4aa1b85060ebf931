/*
 * Stores the new tree before emitting, so listeners already read it.
 */
#include "kit/PasteBoard.h"

namespace korvel
{

void PasteBoard::setTree (const juce::ValueTree& newTree)
{
    tree = newTree;
    changed.emit ();
}

} // namespace korvel
