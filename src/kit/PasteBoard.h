#pragma once

#include "common/Signal.h"

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

/** The process-wide holder for copied material: one tree and a signal telling that it
    changed. Command targets share one instance through SharedSingleton<PasteBoard>, so
    it lives from the first command target to the last. */
class PasteBoard : public Object
{
public:
    Signal<> changed;

    juce::String getClassName () const override { return "PasteBoard"; }

    const juce::ValueTree& getTree () const noexcept { return tree; }

    /** Keeps the tree and tells the listeners. */
    void setTree (const juce::ValueTree& newTree);

    void clear () { setTree ({}); }

private:
    juce::ValueTree tree;
};

} // namespace korvel
