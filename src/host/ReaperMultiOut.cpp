/*
 * Builds, names, reorders and removes the host tracks that receive the pads' channel pairs. No
 * list of pad tracks is kept: each operation finds them again through findPadTrack, so tracks the
 * user moved are still recognised. The project and own track handles are fetched once at
 * construction. Enabling goes through tryEnable, which waits for the host, to setEnabled, which
 * may run repeatedly because it adds only what it does not find. A timer leads to the same place
 * when the user widens the own track.
 */
#include "host/ReaperMultiOut.h"
#include "common/Log.h"
#include "engine/AudioProcessor.h"
#include "kit/Keys.h"

#include <algorithm>

namespace korvel::Host::Reaper
{

namespace
{
// Category argument of the host's send functions: a pad track is examined through its receives,
// the own track is set up through its sends.
constexpr int receives = -1, sends = 0;
// 16 pads with two channels each make 32. A track with mainChannels or fewer counts as narrow.
constexpr int multiOutChannels = 32, mainChannels = 2;
constexpr int retryDelayMs = 10;
} // namespace

MultiOut::MultiOut (AudioProcessor& p, Api& a)
    : Host::MultiOut (p), processor (p), api (a), project (a.getProject()), ownTrack (a.getOwnTrack())
{
    // A track that is already wide is not watched, as the first timer tick would take it for a
    // change by the user.
    if (numChannels (ownTrack) <= mainChannels)
        startTimer (focusWatchIntervalMs);
}

MultiOut::~MultiOut()
{
    stopTimer();
}

void MultiOut::setMultiOutEnabled (bool enabled)
{
    if (enabled)
        tryEnable();
    else
        removePadTracks();
}

// Returns 0 when the track or the function is missing, which callers treat as narrow or not loaded
// yet.
int MultiOut::numChannels (Track* track) const
{
    if (track == nullptr || api.GetMediaTrackInfo_Value == nullptr)
        return 0;
    return (int) api.GetMediaTrackInfo_Value (track, "I_NCHAN");
}

void MultiOut::tryEnable()
{
    if (! hostSeen && (numChannels (ownTrack) <= 0 || api.GetNumTracks == nullptr || api.GetNumTracks() <= 0))
    {
        // The host has not finished loading its project yet.
        juce::Timer::callAfterDelay (retryDelayMs, [weak = juce::WeakReference<MultiOut> (this)] {
            // This object may be destroyed during the delay, so the callback holds only a weak
            // reference.
            if (weak != nullptr)
                weak->tryEnable();
        });
        return;
    }
    setEnabled();
}

void MultiOut::setEnabled()
{
    hostSeen = true;
    if (ownTrack == nullptr || api.GetMediaTrackInfo_Value == nullptr || api.SetMediaTrackInfo_Value == nullptr)
        return;

    const int ownNumber = (int) api.GetMediaTrackInfo_Value (ownTrack, "IP_TRACKNUMBER");
    // Must come before the loop: setTrackName does nothing while the own track is narrow.
    api.SetMediaTrackInfo_Value (ownTrack, "I_NCHAN", multiOutChannels);

    for (int pad = 0; pad < numPads; ++pad)
    {
        if (findPadTrack (pad) == nullptr && api.InsertTrackAtIndex != nullptr && api.GetTrack != nullptr
            && api.CreateTrackSend != nullptr && api.SetTrackSendInfo_Value != nullptr)
        {
            // The own track's number is one-based, so this index is the slot right after
            // it plus the pad: the pad tracks follow the own track in pad order.
            api.InsertTrackAtIndex (ownNumber + pad, false);
            // InsertTrackAtIndex returns nothing, so the new track is fetched by its index. With
            // own number 3, pad 0 is at index 3 and pad 5 at index 8.
            if (auto* track = api.GetTrack (project, ownNumber + pad))
            {
                const int sendIndex = api.CreateTrackSend (ownTrack, track);
                KORVEL_LOG ("sendIndex", sendIndex);
                // Channel offsets count from zero: pad 5 is sent from offset 10, the eleventh
                // channel. findPadTrack later recognises the track by this value.
                api.SetTrackSendInfo_Value (ownTrack, sends, sendIndex, "I_SRCCHAN", 2 * pad);
            }
        }
        setTrackName (pad, padName (pad));
    }
    setOwnTrackLayout (false, multiOutChannels);
}

// Searches afresh for each pad, so the index shifts caused by earlier deletions do no harm. A
// track that has gained media items or an instrument no longer matches and is kept.
void MultiOut::removePadTracks()
{
    hostSeen = true;
    if (api.DeleteTrack != nullptr)
        for (int pad = 0; pad < numPads; ++pad)
            if (auto* track = findPadTrack (pad))
                api.DeleteTrack (track);
    setOwnTrackLayout (true, mainChannels);
}

void MultiOut::setOwnTrackLayout (bool mainSend, int channels)
{
    if (ownTrack == nullptr || api.GetSetMediaTrackInfo == nullptr)
        return;
    // This function takes a pointer to the value, so the variable's type must be the one the host
    // expects: bool for the send switch, int for the channel count.
    api.GetSetMediaTrackInfo (ownTrack, "B_MAINSEND", &mainSend);
    api.GetSetMediaTrackInfo (ownTrack, "I_NCHAN", &channels);
}

juce::String MultiOut::padName (int pad) const
{
    const auto sounds = processor.getStateTree().getChildWithName (Keys::sounds);
    for (const auto& sound : sounds)
        if ((int) sound[Keys::slot] == pad)
            return sound[Keys::name].toString();
    return emptyPadMarker();
}

// A pad track has exactly one receive, coming from the own track at offset 2 * pad, and neither
// media items nor an instrument. The first match in track order wins. Null also results when a
// needed host function is missing.
Track* MultiOut::findPadTrack (int pad, int* index) const
{
    if (ownTrack == nullptr || api.GetNumTracks == nullptr || api.GetTrack == nullptr
        || api.GetTrackNumSends == nullptr || api.GetTrackNumMediaItems == nullptr
        || api.TrackFX_GetInstrument == nullptr || api.GetSetTrackSendInfo == nullptr
        || api.GetTrackSendInfo_Value == nullptr)
        return nullptr;

    const int count = api.GetNumTracks();
    for (int i = 0; i < count; ++i)
    {
        auto* track = api.GetTrack (project, i);
        if (track == nullptr || api.GetTrackNumSends (track, receives) != 1 || api.GetTrackNumMediaItems (track) != 0
            || api.TrackFX_GetInstrument (track) >= 0)
            continue;
        if (api.GetSetTrackSendInfo (track, receives, 0, "P_SRCTRACK", nullptr) != ownTrack
            || (int) api.GetTrackSendInfo_Value (track, receives, 0, "I_SRCCHAN") != 2 * pad)
            continue;
        if (index != nullptr)
            *index = i;
        return track;
    }
    return nullptr;
}

void MultiOut::setTrackName (int pad, const juce::String& name)
{
    if (numChannels (ownTrack) <= mainChannels || api.GetSetMediaTrackInfo_String == nullptr)
        return;
    if (auto* track = findPadTrack (pad))
    {
        // The host function takes a writable char pointer, hence the local copy; the last
        // argument, true, makes it set the name instead of reading it.
        auto text = ("Korvel: " + name).toStdString();
        api.GetSetMediaTrackInfo_String (track, "P_NAME", text.data(), true);
    }
}

std::vector<Track*> MultiOut::selectedTracks() const
{
    std::vector<Track*> selected;
    if (api.GetNumTracks == nullptr || api.GetTrack == nullptr || api.IsTrackSelected == nullptr)
        return selected;
    const int count = api.GetNumTracks();
    for (int i = 0; i < count; ++i)
        if (auto* track = api.GetTrack (project, i); track != nullptr && api.IsTrackSelected (track))
            selected.push_back (track);
    return selected;
}

// The host reorders whatever is selected, so the track must first be the only selection. This
// overwrites the user's selection, which swapPadTracks saves and restores.
void MultiOut::moveOnlyTrackBefore (Track* track, int index)
{
    api.SetOnlyTrackSelected (track);
    api.ReorderSelectedTracks (index, 0);
}

void MultiOut::swapPadTracks (int a, int b)
{
    if (api.SetTrackSendInfo_Value == nullptr || api.SetOnlyTrackSelected == nullptr
        || api.SetTrackSelected == nullptr || api.ReorderSelectedTracks == nullptr)
        return;

    const int lo = std::min (a, b), hi = std::max (a, b);
    const auto selected = selectedTracks();

    // Both tracks are looked up before either is changed: once loTrack reads hi's channels, a
    // search for hi could return the wrong one.
    int i = -1, j = -1;
    auto* loTrack = findPadTrack (lo, &i);
    auto* hiTrack = findPadTrack (hi, &j);
    if (loTrack == nullptr || hiTrack == nullptr)
        return;

    // Each track follows its sound to the other pad's channels, then the two change places.
    api.SetTrackSendInfo_Value (loTrack, receives, 0, "I_SRCCHAN", 2 * hi);
    api.SetTrackSendInfo_Value (hiTrack, receives, 0, "I_SRCCHAN", 2 * lo);
    // With loTrack at 5 and hiTrack at 7, loTrack goes before 8 and lands at 7, which pushes
    // hiTrack to 6; hiTrack then goes before 5. The tracks between keep their order. This relies
    // on loTrack standing above hiTrack, as setEnabled lays them out.
    moveOnlyTrackBefore (loTrack, j + 1);
    moveOnlyTrackBefore (hiTrack, i);

    if (! selected.empty())
    {
        // Clears the selection left by the moves before the loop adds the saved tracks again.
        api.SetOnlyTrackSelected (selected.front());
        for (auto* track : selected)
            api.SetTrackSelected (track, true);
    }
}

void MultiOut::timerCallback()
{
    if (numChannels (ownTrack) <= mainChannels)
        return;

    // The user widened the track in the host: turn the per-pad outputs on, which builds
    // the layout through the state, and build it once more in case that was already on.
    stopTimer();
    processor.getStateTree().getChildWithName (Keys::sounds).setProperty (Keys::multiOut, true, nullptr);
    // Called directly rather than through tryEnable, because a channel count above two shows that
    // the host already answers for the track.
    setEnabled();
}

} // namespace korvel::Host::Reaper
