#pragma once

#include "host/MultiOut.h"
#include "host/ReaperApi.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace korvel::Host::Reaper
{

/** The per-pad track layout in the host that offers its functions by name: with the
    per-pad outputs on, the plug-in's track gets 32 channels and no parent send, and each
    pad a track right after it that receives the pad's channel pair and carries its name.
    Pad tracks are recognised by their shape alone. While the own track is narrow, a
    periodic check notices the user widening it and turns the per-pad outputs on. */
class MultiOut : public Host::MultiOut, private juce::Timer
{
public:
    static constexpr int numPads = 16;
    static constexpr int focusWatchIntervalMs = 250;

    MultiOut (AudioProcessor& processor, Api& api);
    ~MultiOut() override;

    juce::String getClassName() const override { return "Reaper::MultiOut"; }

    void setMultiOutEnabled (bool enabled) override;
    void setTrackName (int pad, const juce::String& name) override;
    void swapPadTracks (int a, int b) override;

    /** Builds the layout once the host has its project loaded (retrying every 10 ms). */
    void tryEnable();
    /** Builds the layout: missing pad tracks are created, every pad track named. */
    void setEnabled();

    /** The track that belongs to the pad by its shape, or null; `index` gets its position. */
    Track* findPadTrack (int pad, int* index = nullptr) const;

    bool isWatchingFocus() const { return isTimerRunning(); }

private:
    void removePadTracks();
    void timerCallback() override;

    int numChannels (Track*) const;
    void setOwnTrackLayout (bool mainSend, int channels);
    juce::String padName (int pad) const;
    std::vector<Track*> selectedTracks() const;
    void moveOnlyTrackBefore (Track*, int index);

    bool hostSeen = false;
    AudioProcessor& processor;
    Api& api;
    Project* project = nullptr;
    Track* ownTrack = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MultiOut)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiOut)
};

} // namespace korvel::Host::Reaper
