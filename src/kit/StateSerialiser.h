#pragma once

#include "common/Object.h"

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

/** Writes the document form of a live `state` (a plug-in state) or of a `kit`-typed copy
    of it (a kit manifest): the pads' parameters moved into their `sound` nodes, run-time
    properties dropped, pads sorted by slot and the home folder abbreviated. */
class StateSerialiser : public Object
{
public:
    static constexpr int currentVersion = 5;
    static constexpr const char* creatorText = "Korvel 1.0.9";
    static constexpr const char* versionText = "1.0.9";

    /** The user's home folder as written into and read from documents. */
    struct HomeFolder
    {
        /** The folder's file URI as the URL class renders it (file:///home/someone). */
        juce::String url;
        /** The same without its leading "file://" (/home/someone). */
        juce::String path;

        static HomeFolder of (const juce::File& folder);
        static HomeFolder current();
    };

    /** `padParameters` is a copy of `sounds` whose pads carry their `parameters` children,
        as the processor collects them. */
    StateSerialiser (const juce::ValueTree& state, const juce::ValueTree& padParameters);

    juce::String getClassName() const override { return "StateSerialiser"; }

    /** The `korvel` root holding the converted copy. */
    juce::ValueTree serialiseState() const;

    /** The document's XML text in the framework's default form. */
    static juce::String toXmlText (const juce::ValueTree& document);

    /** Rewrites the sample and kit references of a `state` or `kit` node in place: the home
        folder becomes ":home:" or "home://" on the way out, and back on the way in. */
    static void abbreviateHomeFolder (juce::ValueTree& top, const HomeFolder& home = HomeFolder::current());
    static void expandHomeFolder (juce::ValueTree& top, const HomeFolder& home = HomeFolder::current());

private:
    static void rewriteHomeFolder (juce::ValueTree& top, const HomeFolder& home, bool abbreviate);

    juce::ValueTree state;
    juce::ValueTree padParameters;
};

} // namespace korvel
