#pragma once

#include "kit/KitImport.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace korvel
{

/** Writes an imported kit as a kit file: every sample file byte for byte under "Samples/"
    at its path relative to the source folder, then the manifest. The file either receives
    the whole kit or keeps what it held (nothing is created on failure). Runs on any thread
    but the audio thread; it reads every sample once. */
class KitImportWriter
{
public:
    /** Stops early, with nothing written, once `stop` (may be null) is set. */
    static juce::Result write (const KitImport& import, const juce::File& kitFile,
                               const std::atomic<bool>* stop = nullptr);
};

} // namespace korvel
