#pragma once

#include "common/Object.h"
#include "overview/AntiAliasedThumbnail.h"

#include <memory>

namespace korvel
{

class SampledSound;

/** The waveform of a sound's first channel at a given width: the whole sample, or with
    `trimmedRange` the sound's effective region (for a reversed sound the mirrored frames,
    in file order, drawn mirrored). Summarised on first use and kept; summarise() may run
    on any thread since a loaded sound's buffer never changes. */
class SampledSoundThumbnail : public Object, public AntiAliasedThumbnail
{
public:
    SampledSoundThumbnail (std::shared_ptr<SampledSound> sound, int resolution, bool trimmedRange);

    juce::String getClassName () const override { return "SampledSoundThumbnail"; }

    /** First stored frame of the summarised frames. */
    int getFirstFrame () const noexcept { return firstFrame; }

    /** Fills the columns now, for callers that want the work off the message thread. */
    void summariseNow () { summarise (); }

protected:
    void summarise () override;

private:
    std::shared_ptr<SampledSound> sound;
    int firstFrame = 0;
    int numFrames = 0;
    bool summarised = false;
};

} // namespace korvel
