/*
 * Holds a host project in memory and serves it through plain functions found by name. A plug-in
 * handed a FakeReaperHostContext asks queryInterface for the extension interface, fetches function
 * pointers through getReaperApi, which ends in FakeReaper::lookUp, and then calls them. Those
 * functions carry no instance, so they reach the tracks and sends through FakeReaper::current and
 * need a live FakeReaper. Track handles are raw FakeTrack pointers: they survive insertion and
 * reordering, because the vector owns the tracks through unique_ptr, but not deletion of the
 * track.
 */
#include "host/FakeReaper.h"

#include <algorithm>
#include <cstring>

namespace korvel::test
{

// Null except between construction and destruction of a FakeReaper.
FakeReaper* FakeReaper::current = nullptr;

namespace
{
using Track = void;

FakeReaper& host()
{
    return *FakeReaper::current;
}

FakeTrack* track (Track* t)
{
    return static_cast<FakeTrack*> (t);
}

bool is (const char* a, const char* b)
{
    return std::strcmp (a, b) == 0;
}

// A negative category searches the receives of t, zero or above its sends, and index counts within
// that filtered list in creation order. With sends A to B, C to B and A to D, (A, 0, 1) gives A to
// D and (B, -1, 1) gives C to B.
FakeSend* sendOf (Track* t, int category, int index)
{
    auto list = category < 0 ? host().receivesOf (track (t)) : host().sendsOf (track (t));
    return index >= 0 && index < (int) list.size() ? list[(size_t) index] : nullptr;
}

bool isReaper() { return true; }

double getMediaTrackInfoValue (Track* t, const char* parameter)
{
    if (is (parameter, "I_NCHAN"))
        return track (t)->channels;
    // Track numbers are one-based: index 2 reads as 3. A track that is not in the project reads as
    // 0, because indexOf gives -1.
    if (is (parameter, "IP_TRACKNUMBER"))
        return host().indexOf (track (t)) + 1;
    return 0.0;
}

bool setMediaTrackInfoValue (Track* t, const char* parameter, double value)
{
    if (! is (parameter, "I_NCHAN"))
        return false;
    track (t)->channels = (int) value;
    return true;
}

// A null value reads and any other writes. Both return the address of the field itself, so the
// caller sees later changes through it. The value must point to a bool for B_MAINSEND and to an
// int for I_NCHAN.
void* getSetMediaTrackInfo (Track* t, const char* parameter, void* value)
{
    if (is (parameter, "B_MAINSEND"))
    {
        if (value != nullptr)
            track (t)->mainSend = *static_cast<bool*> (value);
        return &track (t)->mainSend;
    }
    if (is (parameter, "I_NCHAN"))
    {
        if (value != nullptr)
            track (t)->channels = *static_cast<int*> (value);
        return &track (t)->channels;
    }
    return nullptr;
}

bool getSetMediaTrackInfoString (Track* t, const char* parameter, char* text, bool set)
{
    // Only writing the name is supported; a read returns false and leaves the text buffer
    // untouched.
    if (! is (parameter, "P_NAME") || ! set)
        return false;
    track (t)->name = juce::String::fromUTF8 (text);
    return true;
}

int getNumTracks()
{
    return (int) host().tracks.size();
}

Track* getTrack (void* project, int index)
{
    // Null stands for the current project; otherwise the handle must be the one getReaperParent
    // gives out for 3.
    if (project != nullptr && project != &host())
        return nullptr;
    return index >= 0 && index < getNumTracks() ? host().tracks[(size_t) index].get() : nullptr;
}

void insertTrackAtIndex (int index, bool)
{
    // Clamping keeps the insert position inside the vector, so an index past the end appends.
    host().insertTrack (std::clamp (index, 0, getNumTracks()), {});
}

void deleteTrack (Track* t)
{
    auto& sends = host().sends;
    // Sends point at tracks without owning them, so those touching t in either direction go before
    // the track is freed.
    sends.erase (std::remove_if (sends.begin(), sends.end(),
                                 [t] (auto& s) { return s->source == t || s->destination == t; }),
                 sends.end());
    auto& tracks = host().tracks;
    tracks.erase (std::remove_if (tracks.begin(), tracks.end(), [t] (auto& own) { return own.get() == t; }),
                  tracks.end());
}

int createTrackSend (Track* source, Track* destination)
{
    host().addSend (*track (source), *track (destination), 0);
    // addSend appends, so the new send is the last one of this source: the sixteenth send returns
    // index 15.
    return (int) host().sendsOf (track (source)).size() - 1;
}

bool setTrackSendInfoValue (Track* t, int category, int index, const char* parameter, double value)
{
    auto* send = sendOf (t, category, index);
    if (send == nullptr || ! is (parameter, "I_SRCCHAN"))
        return false;
    send->sourceChannel = (int) value;
    return true;
}

double getTrackSendInfoValue (Track* t, int category, int index, const char* parameter)
{
    auto* send = sendOf (t, category, index);
    // A missing send or another parameter reads as 0, the same as a send that starts at channel 0.
    return send != nullptr && is (parameter, "I_SRCCHAN") ? send->sourceChannel : 0.0;
}

void* getSetTrackSendInfo (Track* t, int category, int index, const char* parameter, void*)
{
    auto* send = sendOf (t, category, index);
    return send != nullptr && is (parameter, "P_SRCTRACK") ? send->source : nullptr;
}

int getTrackNumSends (Track* t, int category)
{
    return (int) (category < 0 ? host().receivesOf (track (t)) : host().sendsOf (track (t))).size();
}

int getTrackNumMediaItems (Track* t)
{
    return track (t)->mediaItems;
}

int trackFxGetInstrument (Track* t)
{
    return track (t)->instrument ? 0 : -1;
}

bool isTrackSelected (Track* t)
{
    return track (t)->selected;
}

void setOnlyTrackSelected (Track* t)
{
    // A null t deselects every track, as no entry equals it.
    for (auto& each : host().tracks)
        each->selected = each.get() == t;
}

void setTrackSelected (Track* t, bool selected)
{
    track (t)->selected = selected;
}

/** Moves the selected tracks, in order, before the first unselected track at or after
    `before` in the current order (to the end when there is none). */
bool reorderSelectedTracks (int before, int)
{
    auto& tracks = host().tracks;
    FakeTrack* anchor = nullptr;
    // The anchor is kept as a pointer because indices shift once the selected tracks are taken
    // out.
    for (int i = std::max (0, before); i < (int) tracks.size() && anchor == nullptr; ++i)
        if (! tracks[(size_t) i]->selected)
            anchor = tracks[(size_t) i].get();

    // For A, B, C, D with B and D selected, before 0 anchors on A and gives B, D, A, C; before 3
    // finds no anchor and gives A, C, B, D. The entries of tracks are null from this loop until
    // the final assignment.
    std::vector<std::unique_ptr<FakeTrack>> moving, staying;
    for (auto& t : tracks)
        (t->selected ? moving : staying).push_back (std::move (t));
    // A null anchor matches nothing here, so the search ends at end() and the selected tracks are
    // appended.
    auto at = std::find_if (staying.begin(), staying.end(), [anchor] (auto& t) { return t.get() == anchor; });
    const auto position = at - staying.begin();
    staying.insert (staying.begin() + position, std::make_move_iterator (moving.begin()),
                    std::make_move_iterator (moving.end()));
    tracks = std::move (staying);
    return true;
}

bool setTrackMidiNoteNameEx (void* project, Track* t, int note, int channel, const char* name)
{
    // Unlike getTrack, this rejects a null project. Only channel 0 and notes 0 to 127 are
    // accepted.
    if (project != &host() || channel != 0 || note < 0 || note > 127)
        return false;
    track (t)->noteNames[note] = juce::String::fromUTF8 (name);
    return true;
}
} // namespace

FakeReaper::FakeReaper()
{
    jassert (current == nullptr);
    current = this;
    // The cast to void* drops the signature, so a caller must cast back to exactly the type of the
    // function listed here; the compiler checks neither side.
    functions = {
        { "IsREAPER", (void*) &isReaper },
        { "GetMediaTrackInfo_Value", (void*) &getMediaTrackInfoValue },
        { "SetMediaTrackInfo_Value", (void*) &setMediaTrackInfoValue },
        { "GetSetMediaTrackInfo", (void*) &getSetMediaTrackInfo },
        { "GetSetMediaTrackInfo_String", (void*) &getSetMediaTrackInfoString },
        { "GetNumTracks", (void*) &getNumTracks },
        { "GetTrack", (void*) &getTrack },
        { "InsertTrackAtIndex", (void*) &insertTrackAtIndex },
        { "DeleteTrack", (void*) &deleteTrack },
        { "CreateTrackSend", (void*) &createTrackSend },
        { "SetTrackSendInfo_Value", (void*) &setTrackSendInfoValue },
        { "GetTrackSendInfo_Value", (void*) &getTrackSendInfoValue },
        { "GetSetTrackSendInfo", (void*) &getSetTrackSendInfo },
        { "GetTrackNumSends", (void*) &getTrackNumSends },
        { "GetTrackNumMediaItems", (void*) &getTrackNumMediaItems },
        { "TrackFX_GetInstrument", (void*) &trackFxGetInstrument },
        { "IsTrackSelected", (void*) &isTrackSelected },
        { "SetOnlyTrackSelected", (void*) &setOnlyTrackSelected },
        { "SetTrackSelected", (void*) &setTrackSelected },
        { "ReorderSelectedTracks", (void*) &reorderSelectedTracks },
        { "SetTrackMIDINoteNameEx", (void*) &setTrackMidiNoteNameEx },
    };
}

FakeReaper::~FakeReaper()
{
    current = nullptr;
}

FakeTrack& FakeReaper::addTrack (const juce::String& name)
{
    return insertTrack ((int) tracks.size(), name);
}

// The index must lie between 0 and the track count.
FakeTrack& FakeReaper::insertTrack (int index, const juce::String& name)
{
    auto t = std::make_unique<FakeTrack>();
    t->name = name;
    // Taken before the move; it stays valid because only the pointer moves into the vector, not
    // the track.
    auto& result = *t;
    tracks.insert (tracks.begin() + index, std::move (t));
    return result;
}

void FakeReaper::addSend (FakeTrack& source, FakeTrack& destination, int sourceChannel)
{
    sends.push_back (std::make_unique<FakeSend> (FakeSend { &source, &destination, sourceChannel }));
}

int FakeReaper::indexOf (const FakeTrack* t) const
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].get() == t)
            return (int) i;
    return -1;
}

// The position in this list is the send index that the host functions take and return.
std::vector<FakeSend*> FakeReaper::sendsOf (const FakeTrack* t)
{
    std::vector<FakeSend*> result;
    for (auto& s : sends)
        if (s->source == t)
            result.push_back (s.get());
    return result;
}

std::vector<FakeSend*> FakeReaper::receivesOf (const FakeTrack* t)
{
    std::vector<FakeSend*> result;
    for (auto& s : sends)
        if (s->destination == t)
            result.push_back (s.get());
    return result;
}

juce::StringArray FakeReaper::trackNames() const
{
    juce::StringArray names;
    for (auto& t : tracks)
        names.add (t->name);
    return names;
}

juce::StringArray FakeReaper::selectedNames() const
{
    juce::StringArray names;
    for (auto& t : tracks)
        if (t->selected)
            names.add (t->name);
    return names;
}

void* FakeReaper::lookUp (const std::string& name) const
{
    // Checked before the table, so a test can hide a function that is registered.
    if (missing.count (name) > 0)
        return nullptr;
    const auto found = functions.find (name);
    return found != functions.end() ? found->second : nullptr;
}

Steinberg::tresult PLUGIN_API FakeReaperHostContext::queryInterface (const Steinberg::TUID iid, void** object)
{
    // The array parameter decays to a pointer, so the size comes from the type and not from iid.
    if (std::memcmp (iid, Host::Reaper::reaperHostApplicationIid(), sizeof (Steinberg::TUID)) == 0)
    {
        // The caller receives a reference of its own and must release it; the tests check the
        // count.
        addRef();
        *object = static_cast<Host::Reaper::IReaperHostApplication*> (this);
        return Steinberg::kResultOk;
    }
    *object = nullptr;
    return Steinberg::kNoInterface;
}

void* PLUGIN_API FakeReaperHostContext::getReaperParent (Steinberg::uint32 what)
{
    // 1 yields the plug-in's own track, null until a test sets it, and 3 yields the project handle
    // that getTrack and setTrackMidiNoteNameEx compare against.
    if (what == 1)
        return reaper.ownTrack;
    if (what == 3)
        return &reaper;
    return nullptr;
}

Steinberg::tresult PLUGIN_API FakePlainHostContext::queryInterface (const Steinberg::TUID, void** object)
{
    ++queries;
    *object = nullptr;
    return Steinberg::kNoInterface;
}

} // namespace korvel::test
