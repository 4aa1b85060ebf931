/*
 * Gives the program typed access to functions that the host offers only by name. One macro list
 * drives both the pointer declarations in Api and the lookups in its constructor, so a new
 * function needs just one more entry in the list. The pointers are filled once, and callers must
 * test each for null before use. Track and Project are both void, so the compiler cannot tell the
 * two kinds of handle apart, and the argument order needs care.
 */
#pragma once

#include "host/HostAccess.h"

#include <memory>

namespace korvel::Host::Reaper
{

using Track = void;
using Project = void;

// The host functions the program calls: name, result, parameters.
#define KORVEL_REAPER_FUNCTIONS(X)                                                                     \
    X (IsREAPER, bool, ())                                                                             \
    X (GetMediaTrackInfo_Value, double, (Track*, const char*))                                         \
    X (SetMediaTrackInfo_Value, bool, (Track*, const char*, double))                                   \
    X (GetSetMediaTrackInfo, void*, (Track*, const char*, void*))                                      \
    X (GetSetMediaTrackInfo_String, bool, (Track*, const char*, char*, bool))                          \
    X (GetNumTracks, int, ())                                                                          \
    X (GetTrack, Track*, (Project*, int))                                                              \
    X (InsertTrackAtIndex, void, (int, bool))                                                          \
    X (DeleteTrack, void, (Track*))                                                                    \
    X (CreateTrackSend, int, (Track*, Track*))                                                         \
    X (SetTrackSendInfo_Value, bool, (Track*, int, int, const char*, double))                          \
    X (GetTrackSendInfo_Value, double, (Track*, int, int, const char*))                                \
    X (GetSetTrackSendInfo, void*, (Track*, int, int, const char*, void*))                             \
    X (GetTrackNumSends, int, (Track*, int))                                                           \
    X (GetTrackNumMediaItems, int, (Track*))                                                           \
    X (TrackFX_GetInstrument, int, (Track*))                                                           \
    X (IsTrackSelected, bool, (Track*))                                                                \
    X (SetOnlyTrackSelected, void, (Track*))                                                           \
    X (SetTrackSelected, void, (Track*, bool))                                                         \
    X (ReorderSelectedTracks, bool, (int, int))                                                        \
    X (SetTrackMIDINoteNameEx, bool, (Project*, Track*, int, int, const char*))

/** The host's functions, looked up by name once when the host access arrives, and the
    access itself. A function the host does not provide stays null. */
class Api
{
public:
    // The access must not be null, since the constructor calls it at once for every listed
    // function.
    explicit Api (std::unique_ptr<HostAccess> access);

    /** True when the host provides IsREAPER and it answers true. */
    bool isReaper() const;

    // Asks the host anew on each call and may return null.
    Track* getOwnTrack() const { return access->getOwnTrack(); }
    Project* getProject() const { return access->getProject(); }

// Turns an entry into a function pointer member: GetNumTracks becomes int(*GetNumTracks) () =
// nullptr. The looked-up address is cast to this type unchecked, so result and parameters must
// match the host's function exactly.
#define KORVEL_REAPER_DECLARE(name, result, parameters) result(*name) parameters = nullptr;
    KORVEL_REAPER_FUNCTIONS (KORVEL_REAPER_DECLARE)
#undef KORVEL_REAPER_DECLARE

private:
    // Owned here, so it lives as long as the Api that asks it for the track and the project.
    std::unique_ptr<HostAccess> access;
};

} // namespace korvel::Host::Reaper
