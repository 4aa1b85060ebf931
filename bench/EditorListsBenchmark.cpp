// The lists the editor builds on the message thread: the kit selector's list with 500 user
// kits and 5 recent kits, opened the first time (every creator read from its kit file) and
// again (creators from the library's cache); and the directory browser's listing of a
// folder of 10,000 entries.

#include "editor/DirectoryList.h"
#include "editor/KitComboBox.h"
#include "engine/AudioProcessor.h"
#include "kit/KitManager.h"
#include "kit/RecentlyUsedList.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace korvel;

namespace
{
/** A home folder with 500 user kits, 5 recent kits and a folder of 10,000 samples. */
struct Library
{
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvel-lists-bench");
    juce::File large = home.getChildFile ("Large");

    Library ()
    {
        // The folder's name is fixed, so files left by an interrupted run would still be there and
        // would add to the lists being measured.
        home.deleteRecursively ();
        home.createDirectory ();
        // Both variables are set before KitManager is first asked for its paths and stay set for
        // the rest of the process; the final 1 replaces values already in the environment.
        setenv ("HOME", home.getFullPathName ().toRawUTF8 (), 1);
        setenv ("KORVEL_INSTALL_DIR", home.getChildFile ("install").getFullPathName ().toRawUTF8 (), 1);

        const auto userKits = KitManager::userKitFolder ();
        for (int i = 0; i < 500; ++i)
            writeKit (userKits.getChildFile ("Kit " + juce::String (i) + ".korvel"), "Creator " + juce::String (i));
        RecentlyUsedList recent (KitManager::recentlyUsedKitsFile ());
        for (int i = 0; i < 5; ++i)
        {
            const auto file = home.getChildFile ("Elsewhere/Recent " + juce::String (i) + ".korvel");
            writeKit (file, "Someone");
            recent.addFile (file);
        }
        // The list object dies with this constructor, so only what is written to disk here reaches
        // the processors made later.
        recent.save ();

        large.createDirectory ();
        const auto hit = home.getChildFile ("hit.wav");
        // The four bytes only make the file exist, they cannot be decoded; all 10,000 links share
        // it, so the folder has many entries but hardly any data.
        hit.replaceWithText ("RIFF");
        for (int i = 0; i < 10000; ++i)
            hit.createSymbolicLink (large.getChildFile ("hit " + juce::String (i) + ".wav"), true);
    }
    ~Library () { home.deleteRecursively (); }

    static void writeKit (const juce::File& file, const juce::String& creator)
    {
        // The creator is pasted into the attribute unescaped, so it must hold no quotes,
        // ampersands or angle brackets.
        const juce::String manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<korvel version=\"5\"><kit "
                                      "label=\"x\"><meta creator=\"" +
                                      creator + "\"/></kit></korvel>";
        juce::ZipFile::Builder builder;
        // The builder takes ownership of the stream and reads it only in writeToStream; true makes
        // the stream keep its own copy of the text. Level 0 stores the entry uncompressed.
        builder.addEntry (new juce::MemoryInputStream (manifest.toRawUTF8 (), manifest.getNumBytesAsUTF8 (), true), 0,
                          "kit1.xml", juce::Time::getCurrentTime ());
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        // Writing the file does not create missing folders, and the wipe in the constructor
        // removed them.
        file.getParentDirectory ().createDirectory ();
        file.replaceWithData (out.getData (), out.getDataSize ());
    }
};

Library& library ()
{
    // Built by the first benchmark that asks, before its timed loop, then shared; the folder is
    // deleted at program exit.
    static Library instance;
    return instance;
}

void KitSelectorFirstOpening (benchmark::State& state)
{
    // BENCHMARK_MAIN sets up no JUCE, so each benchmark does; declared first, it outlives the
    // components below.
    juce::ScopedJuceInitialiser_GUI gui;
    library ();
    for (auto _ : state)
    {
        state.PauseTiming ();
        // A new processor per iteration starts without cached creators, so the rebuild has to read
        // the kit files again.
        auto processor = std::make_unique<AudioProcessor> (false, false);
        KitComboBox box (*processor);
        state.ResumeTiming ();
        box.rebuildList ();
        benchmark::DoNotOptimize (box.getNumItems ());
        state.PauseTiming ();
        processor.reset ();
        state.ResumeTiming ();
    }
}
BENCHMARK (KitSelectorFirstOpening)->Unit (benchmark::kMillisecond)->Iterations (5);

void KitSelectorLaterOpenings (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    library ();
    auto processor = std::make_unique<AudioProcessor> (false, false);
    KitComboBox box (*processor);
    // This untimed rebuild fills the creator cache that the timed ones use.
    box.rebuildList ();
    for (auto _ : state)
    {
        box.rebuildList ();
        benchmark::DoNotOptimize (box.getNumItems ());
    }
    state.counters["items"] = box.getNumItems ();
}
BENCHMARK (KitSelectorLaterOpenings)->Unit (benchmark::kMillisecond);

void DirectoryListing10000 (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto& lib = library ();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats ();
    const auto wildcard = formats.getWildcardForAllFormats ();
    size_t rows = 0;
    for (auto _ : state)
    {
        rows = DirectoryList::listFolder (lib.large.getFullPathName (), nullptr, wildcard).size ();
        benchmark::DoNotOptimize (rows);
    }
    state.counters["rows"] = (double)rows;
}
BENCHMARK (DirectoryListing10000)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN ();
