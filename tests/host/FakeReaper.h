#pragma once

#include "host/ReaperHostApplication.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace korvel::test
{

/** A track of the fake host: what the layout code reads and writes. */
struct FakeTrack
{
    juce::String name;
    int channels = 2;
    bool mainSend = true;
    int mediaItems = 0;
    bool instrument = false;
    bool selected = false;
    std::map<int, juce::String> noteNames;
};

/** A send from one track to another; the destination sees it as a receive. */
struct FakeSend
{
    FakeTrack* source = nullptr;
    FakeTrack* destination = nullptr;
    int sourceChannel = 0;
};

/** The host's project held in memory, with its functions looked up by name behind the
    same access interface the plug-in meets in the real host. Tracks, sends and receives,
    media items, instruments, the selection and note names behave as the layout code
    relies on. One instance at a time (the functions are plain function pointers). */
class FakeReaper
{
public:
    FakeReaper();
    ~FakeReaper();

    FakeTrack& addTrack (const juce::String& name);
    FakeTrack& insertTrack (int index, const juce::String& name);
    void addSend (FakeTrack& source, FakeTrack& destination, int sourceChannel);

    int indexOf (const FakeTrack*) const;
    std::vector<FakeSend*> sendsOf (const FakeTrack*);
    std::vector<FakeSend*> receivesOf (const FakeTrack*);
    /** The track names in project order. */
    juce::StringArray trackNames() const;
    juce::StringArray selectedNames() const;

    void* lookUp (const std::string& name) const;

    std::vector<std::unique_ptr<FakeTrack>> tracks;
    std::vector<std::unique_ptr<FakeSend>> sends;
    FakeTrack* ownTrack = nullptr;
    /** Functions the host pretends not to have. */
    std::set<std::string> missing;

    static FakeReaper* current;

private:
    std::map<std::string, void*> functions;
};

/** The host context the VST3 wrapper hands over, answering for the extension interface. */
class FakeReaperHostContext : public Host::Reaper::IReaperHostApplication
{
public:
    explicit FakeReaperHostContext (FakeReaper& r) : reaper (r) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }

    void* PLUGIN_API getReaperApi (Steinberg::CStringA name) override { return reaper.lookUp (name); }
    void* PLUGIN_API getReaperParent (Steinberg::uint32 what) override;
    void* PLUGIN_API reaperExtended (Steinberg::uint32, void*, void*, void*) override { return nullptr; }

    int references = 1;

private:
    FakeReaper& reaper;
};

/** A host context of any other VST3 host: it knows no extension interface. */
class FakePlainHostContext : public Steinberg::FUnknown
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    int queries = 0;
};

} // namespace korvel::test
