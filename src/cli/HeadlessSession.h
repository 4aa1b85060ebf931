#pragma once

#include "engine/AudioProcessor.h"

#include <functional>
#include <memory>

namespace korvel
{

class ConsoleProgressBar;

/** A processor of the tool's own, started without the factory kit and without update
    checks, into which kits and samples are loaded as the plug-in loads them. Waiting for
    the background loads runs the message loop. Message thread only. */
class HeadlessSession
{
public:
    HeadlessSession();
    ~HeadlessSession();

    AudioProcessor& getProcessor() noexcept { return *processor; }

    /** Opens a kit file as the editor opens one. False, with the reason in `error`, when the
        file is not a kit or its manifest cannot be restored. */
    bool loadKit (const juce::File& kitFile, juce::String& error);

    /** Puts a sample on a pad (0 … 15) as a drop does: the pad gets a new `sound` node for
        the file and its parameters go back to their defaults. */
    void putSample (int pad, const juce::File& sample);
    /** True when the file is a regular file that one of the processor's formats reads.
        Anything else (a pipe, a device) is never opened: opening it may never end. */
    bool readsAudio (const juce::File& sample);

    /** Runs the message loop until every pad that holds a sample has loaded it and has all
        its analysis results. False, with the pad and its sample named in `error`, when a
        sample cannot be loaded or the wait passes `limitMs`. */
    bool waitForPads (ConsoleProgressBar* progress, juce::String& error, int limitMs = 10 * 60 * 1000);

    /** A pad's description for messages: "pad 3 (Snare)". */
    juce::String describePad (int pad) const;

    /** Runs the message loop until the condition holds or the limit passes, calling `tick`
        between rounds; true when the condition held. */
    static bool runMessageLoopUntil (const std::function<bool()>& condition, int limitMs,
                                     const std::function<void()>& tick = {});

private:
    juce::ValueTree soundsNode() const;

    std::unique_ptr<AudioProcessor> processor;

    JUCE_DECLARE_NON_COPYABLE (HeadlessSession)
};

} // namespace korvel
