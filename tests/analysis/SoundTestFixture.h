#pragma once

#include "common/Object.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/KitManager.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

namespace korvel::test
{

/** A processor, a kit library and a temporary folder, for building sounds the way the
    voice dispatcher will, and waiting for their loads on the message loop. */
class SoundTest : public ::testing::Test
{
protected:
    /** Counts a sound's load outcome. */
    struct LoadWatch : Object
    {
        int finished = 0;
        int failed = 0;
        bool done () const { return finished + failed > 0; }
    };

    static juce::ValueTree soundNode (int slot, const juce::File& file, bool newSample = false)
    {
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, slot, nullptr);
        node.setProperty (Keys::location, juce::URL (file).toString (false), nullptr);
        node.setProperty (Keys::name, file.getFileNameWithoutExtension (), nullptr);
        if (newSample)
            node.setProperty (Keys::newSample, true, nullptr);
        return node;
    }

    std::unique_ptr<SampledSound> makeSound (const juce::ValueTree& node)
    {
        return std::make_unique<SampledSound> (node, SampledSound::Services::of (*processor, &kits));
    }

    /** Builds a sound and runs the message loop until its load has finished or failed. */
    std::unique_ptr<SampledSound> loadSound (const juce::ValueTree& node)
    {
        watch.finished = watch.failed = 0;
        auto sound = makeSound (node);
        sound->loadFinished.connect (&watch, [this] { ++watch.finished; });
        sound->loadFailed.connect (&watch, [this] { ++watch.failed; });
        EXPECT_TRUE (runMessageLoopUntil ([this] { return watch.done (); }, 20000));
        return sound;
    }

    /** Loads and expects failure: the error flag, one `loadFailed`, nothing loaded. */
    void expectLoadFails (const juce::ValueTree& node, const juce::String& what)
    {
        watch = {};
        auto sound = loadSound (node);
        EXPECT_TRUE (sound->hasLoadError ()) << what;
        EXPECT_FALSE (sound->isLoaded ()) << what;
        EXPECT_EQ (watch.failed, 1) << what;
        EXPECT_EQ (watch.finished, 0) << what;
    }

    std::unique_ptr<AudioProcessor> processor = makeProcessor ();
    KitManager kits;
    TemporaryFolder folder;
    LoadWatch watch;
};

} // namespace korvel::test
