#pragma once

#include "kit/KitImport.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace korvel
{

/** Imports a kit on a thread of its own: reads the source with its reader and writes it as a
    kit file, then hands the import to the message thread. Decoding headers, unpacking
    archives and copying samples never hold up the message thread. Deleting the job stops
    the work between two chunks; nothing is delivered then. */
class KitImportJob : private juce::Thread, private juce::AsyncUpdater
{
public:
    /** Called on the message thread with the import; it has failed (with its reason) when
        no kit could be written. */
    using Done = std::function<void (KitImport&)>;

    /** Starts at once. */
    KitImportJob (const juce::File& source, const juce::File& kitFile, Done done);
    ~KitImportJob() override;

    bool hasFinished() const noexcept { return finished.load(); }
    const juce::File& getSource() const noexcept { return source; }
    const juce::File& getKitFile() const noexcept { return kitFile; }

private:
    void run() override;
    void handleAsyncUpdate() override;

    const juce::File source, kitFile;
    Done done;
    std::atomic<bool> stop{false}, finished{false};
    KitImport import;

    JUCE_DECLARE_NON_COPYABLE (KitImportJob)
};

} // namespace korvel
