#include "common/FlacFormat.h"
#include "kit/HydrogenKitReader.h"
#include "kit/KitImporter.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace korvel;

// Importing Debian's "The Black Pearl 1.0" (scripts/install-deps --test installs the
// hydrogen-drumkits package) against decoding the samples it stores once, and listing the
// installed Hydrogen kits as the kit selector does when it opens.

namespace
{
const juce::File blackPearl ("/usr/share/hydrogen/data/drumkits/The Black Pearl 1.0");

double seconds (std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - since).count();
}

/** Decodes every sample the import stores, whole, once. */
void decodeAll (const KitImport& import)
{
    juce::AudioFormatManager formats;
    FlacFormat::registerFormats (formats);
    juce::AudioBuffer<float> buffer;
    for (const auto& sample : import.getSamples())
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
            reader.reset (formats.getKnownFormat (i)->createReaderFor (new juce::FileInputStream (sample.file), true));
        if (reader == nullptr)
            continue;
        buffer.setSize ((int)reader->numChannels, (int)reader->lengthInSamples, false, false, true);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

/** The fastest of a few decodes: the baseline the import is measured against. */
double decodeBaseline (const KitImport& import)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        decodeAll (import);
        best = std::min (best, seconds (start));
    }
    return best;
}

void BM_DecodeBlackPearlSamples (benchmark::State& state)
{
    const auto import = HydrogenKitReader::read (blackPearl);
    if (import.failed())
    {
        state.SkipWithError ("The Black Pearl 1.0 is not installed");
        return;
    }
    for (auto _ : state)
        decodeAll (import);
    state.counters["samples"] = (double)import.getSamples().size();
}
BENCHMARK (BM_DecodeBlackPearlSamples)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_ImportBlackPearl (benchmark::State& state)
{
    const auto probe = HydrogenKitReader::read (blackPearl);
    if (probe.failed())
    {
        state.SkipWithError ("The Black Pearl 1.0 is not installed");
        return;
    }
    const auto baseline = decodeBaseline (probe);
    const auto out = juce::File::createTempFile (".korvel");
    double total = 0;
    int runs = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto import = KitImporter::importTo (blackPearl, out);
        total += seconds (start);
        ++runs;
        if (import.failed())
            state.SkipWithError (import.getError().toRawUTF8());
    }
    out.deleteFile();
    // The goal: at most 2.
    state.counters["xDecodeOnce"] = total / juce::jmax (1, runs) / baseline;
    state.counters["decodeMs"] = baseline * 1000.0;
}
BENCHMARK (BM_ImportBlackPearl)->Unit (benchmark::kMillisecond)->UseRealTime();

/** The reading alone (the drumkit.xml, every sample's header), without the writing. */
void BM_ReadBlackPearl (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto import = HydrogenKitReader::read (blackPearl);
        benchmark::DoNotOptimize (import.getNumPads());
    }
}
BENCHMARK (BM_ReadBlackPearl)->Unit (benchmark::kMillisecond)->UseRealTime();

/** The "Hydrogen Kits" section's list: the installed kits (fourteen from Debian's package),
    or 100 kits in a folder of our own. */
void BM_ListHydrogenKits (benchmark::State& state)
{
    const auto many = state.range (0) > 0;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kits", "");
    if (many)
        for (int i = 0; i < 100; ++i)
        {
            const auto kit = folder.getChildFile ("Kit " + juce::String (i));
            kit.createDirectory();
            kit.getChildFile (HydrogenKitReader::drumkitFileName).replaceWithText ("<drumkit_info/>");
        }
    const auto searched = many ? juce::Array<juce::File>{folder} : HydrogenKitReader::searchFolders();
    size_t found = 0;
    for (auto _ : state)
    {
        const auto kits = HydrogenKitReader::findKits (searched);
        found = (size_t)kits.size();
        benchmark::DoNotOptimize (kits.getRawDataPointer());
    }
    folder.deleteRecursively();
    state.counters["kits"] = (double)found;
}
BENCHMARK (BM_ListHydrogenKits)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
