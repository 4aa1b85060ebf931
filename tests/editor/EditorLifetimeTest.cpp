/*
 * Opens and destroys editors while their processor lives on, and checks what is left afterwards.
 * One test cycles editors against a real audio thread and running sample loads, one gives two
 * processors an editor each and follows the holder counts of the shared look and feel and icons,
 * and one destroys an editor with work still queued. The state tree links the steps: sound nodes
 * go into it, and results are read back through the pads or the voice dispatcher. Late callbacks
 * can only show themselves once an editor is gone, so the message loop runs again after that
 * point.
 */
#include "analysis/DrumLoopFixture.h"
#include "editor/EditorFixture.h"
#include "editor/IconLoader.h"
#include "editor/PopupMenu.h"
#include "engine/ApplicationCommands.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace korvel;

namespace
{
/** Calls the processor's audio callback on a thread of its own until stopped, as a host
    does, with a note on a different pad every few blocks. */
class AudioThread
{
public:
    // Keeps a reference only, so the processor must outlive this object.
    explicit AudioThread (AudioProcessor& p)
        : processor (p)
    {
        // Preparing comes before the thread starts, so that no block is rendered by an unprepared
        // processor.
        processor.prepareToPlay (48000.0, 256);
        thread = std::thread (
            [this]
            {
                juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 256);
                juce::MidiBuffer midi;
                for (int block = 0; !stop.load(); ++block)
                {
                    midi.clear();
                    // Every fourth block starts a note, going round notes 36 to 51: block 20 gives
                    // 36 + 5 % 16 = 41, and block 64 is back at 36.
                    if (block % 4 == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (block / 4) % 16, (juce::uint8)100), 0);
                    buffer.clear();
                    processor.processBlock (buffer, midi);
                    ++blocks;
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
    }

    ~AudioThread()
    {
        // The flag has to be set before the join, or the loop would never end. Once join()
        // returns, no processBlock() call is running any more and the processor may go.
        stop = true;
        thread.join();
    }

    // Counted on the audio thread and read on the test's thread, hence atomic.
    std::atomic<int> blocks{0};

private:
    AudioProcessor& processor;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Builds the state tree's node for one pad. The location is a URL string, not a plain path, and
// the name drops the extension, so "10.wav" is called "10".
juce::ValueTree soundNode (int slot, const juce::File& file)
{
    return juce::ValueTree (Keys::sound, {{Keys::slot, slot},
                                          {Keys::name, file.getFileNameWithoutExtension()},
                                          {Keys::location, juce::URL (file).toString (false)}});
}

// A pad without a sound counts as not loaded, so this can be polled before a load has delivered
// anything.
bool allSoundsLoaded (AudioProcessorEditor& editor, int count)
{
    for (int i = 0; i < count; ++i)
    {
        auto sound = editor.getPadRow().getPad (i)->getSound();
        if (sound == nullptr || !sound->isLoaded())
            return false;
    }
    return true;
}

// Goes by the dynamic type, which tells the plug-in's own class from JUCE's default look and feel.
bool isOurLookAndFeel (juce::LookAndFeel& lookAndFeel) { return dynamic_cast<LookAndFeel*> (&lookAndFeel) != nullptr; }
} // namespace

TEST (EditorLifetime, OpenAndClose200TimesWhileAudioRendersAndPadsLoad)
{
    test::ScopedKitFolders folders;
    test::TemporaryFolder samples;
    auto processor = test::makeProcessor();
    // Declared after the processor and so destroyed before it: rendering has stopped by the time
    // the processor is destroyed.
    AudioThread audio (*processor);
    auto sounds = processor->getStateTree().getChildWithName (Keys::sounds);

    for (int i = 0; i < 200; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (processor->getActiveEditor(), editor.get());
        // A pad gets a new sample every tenth editor; its load runs on while editors come
        // and go.
        if (i % 10 == 0)
        {
            // Editors 0, 10, ... 190 use slots 0 to 15 and then 0 to 3 again (i = 160 gives 16 %
            // 16 = 0). Every pad gets a sample, and four are replaced.
            const auto slot = (i / 10) % 16;
            const auto file = samples[juce::String (i) + ".wav"];
            ASSERT_TRUE (test::writeAudioFile (file, test::makeDecayingSine (1, 2205 + 10 * i, 44100.0), 44100.0, 16));
            // The old node goes first so that a slot never has two; the final count of 16 nodes
            // after 20 appends depends on it.
            if (auto old = sounds.getChildWithProperty (Keys::slot, slot); old.isValid())
                sounds.removeChild (old, nullptr);
            sounds.appendChild (soundNode (slot, file), nullptr);
        }
        // Some editors live long enough for timers and posted calls to run, some do not.
        if (i % 3 == 0)
            test::runMessageLoopFor (i % 2 == 0 ? 1 : 15);
        // The processor has to forget the editor while it still exists, otherwise
        // getActiveEditor() would go on returning a deleted object.
        processor->editorBeingDeleted (editor.get()); // as a host's wrapper does
        editor.reset();
        ASSERT_EQ (processor->getActiveEditor(), nullptr);
    }

    EXPECT_EQ (processor->getCommandManager().getFirstCommandTarget (ApplicationCommands::newKit), nullptr)
        << "the closed editor no longer answers commands";
    // Checked before another editor is opened, since a new one would hold the look and feel again.
    EXPECT_EQ (SharedSingleton<LookAndFeel>::getNumHolders(), 0);
    EXPECT_FALSE (isOurLookAndFeel (juce::LookAndFeel::getDefaultLookAndFeel())) << "no default left dangling";

    // The last editor finds every sample the closed ones left loading, and audio went on.
    std::unique_ptr<juce::AudioProcessorEditor> last (processor->createEditorIfNeeded());
    auto& editor = dynamic_cast<AudioProcessorEditor&> (*last);
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return allSoundsLoaded (editor, 16); }, 20000));
    EXPECT_EQ (sounds.getNumChildren(), 16);
    EXPECT_GT (audio.blocks.load(), 200);
    // The last editor is declared after the processor and is destroyed first, so it is signed off
    // here like those in the loop.
    processor->editorBeingDeleted (last.get());
}

TEST (EditorLifetime, TwoProcessorsWithEditorsShareTheLookAndFeelAndIcons)
{
    auto first = std::make_unique<test::EditorFixture>();
    auto second = std::make_unique<test::EditorFixture>();
    auto& shared = first->editor->getLookAndFeel();
    EXPECT_TRUE (isOurLookAndFeel (shared));
    EXPECT_EQ (&second->editor->getLookAndFeel(), &shared);
    EXPECT_EQ (SharedSingleton<LookAndFeel>::getNumHolders(), 2);
    // At least, not exactly: the test leaves open how many icon handles one editor holds. Only the
    // final zero is exact.
    EXPECT_GE (IconLoader::Handle::getNumHolders(), 2);

    // Each processor's commands reach its own editor.
    const auto target = [] (test::EditorFixture& f)
    { return f.processor->getCommandManager().getFirstCommandTarget (ApplicationCommands::newKit); };
    // The cast gives both sides the same pointer type, the base class that the command manager
    // returns.
    EXPECT_EQ (target (*first), static_cast<juce::ApplicationCommandTarget*> (first->editor.get()));
    EXPECT_EQ (target (*second), static_cast<juce::ApplicationCommandTarget*> (second->editor.get()));

    // Closing one editor leaves the other its look and feel, icons and commands.
    first.reset();
    EXPECT_EQ (SharedSingleton<LookAndFeel>::getNumHolders(), 1);
    // The default must still be the shared object after the first editor has gone, not merely some
    // valid look and feel.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &second->editor->getLookAndFeel());
    EXPECT_GE (IconLoader::Handle::getNumHolders(), 1);
    EXPECT_EQ (target (*second), static_cast<juce::ApplicationCommandTarget*> (second->editor.get()));
    const auto image = second->editor->createComponentSnapshot (second->editor->getLocalBounds());
    EXPECT_EQ (image.getPixelAt (460, 2), second->editor->findColour (juce::ResizableWindow::backgroundColourId))
        << "the remaining editor still paints with the shared look and feel";

    second.reset();
    EXPECT_EQ (SharedSingleton<LookAndFeel>::getNumHolders(), 0);
    EXPECT_EQ (IconLoader::Handle::getNumHolders(), 0);
    EXPECT_FALSE (isOurLookAndFeel (juce::LookAndFeel::getDefaultLookAndFeel()));
}

TEST (EditorLifetime, DestroyedWithPostedCallsAMenuAndASampleLoadPending)
{
    test::EditorFixture f;
    test::TemporaryFolder samples;
    const auto loop = samples["Loop.wav"];
    ASSERT_TRUE (
        test::writeAudioFile (loop, test::makeDrumTrain (2.0, 44100.0, test::evenHits (0.1, 0.5, 2.0)), 44100.0, 16));

    // A host state that cannot be read leaves its failure for the editor to show.
    const juce::String unreadable ("<project/>");
    f.processor->setStateInformation (unreadable.toRawUTF8(), (int)unreadable.getNumBytesAsUTF8());
    ASSERT_TRUE (f.processor->hasPendingLoadFailure());

    auto menu = f.editor->createHamburgerMenu (false);
    const auto rows = test::menuRows (*menu);
    const auto* whiteKeys = test::findRow (rows, "MIDI Map Presets > White Keys");
    ASSERT_NE (whiteKeys, nullptr);

    // update() posts its call, the pad row starts a load that offers slicing when it ends;
    // the editor goes before either has run and before the menu's result arrives.
    f.editor->update();
    f.editor->getPadRow().loadSample (*f.editor->getPadRow().getPad (3), SampleSource (loop), "Loop", true);
    f.editor.reset();

    auto sounds = f.processor->getStateTree().getChildWithName (Keys::sounds);
    EXPECT_TRUE (test::runMessageLoopUntil (
        [&]
        {
            // The pads went with the editor, so the outcome is read from the processor: slot 3
            // needs both its node in the state and a loaded sound in the dispatcher.
            const auto node = sounds.getChildWithProperty (Keys::slot, 3);
            auto sound = f.processor->getVoiceDispatcher().soundAt (3);
            return node.isValid() && sound != nullptr && sound->isLoaded();
        },
        20000))
        << "the load finishes without the editor";
    // Gives calls posted at the end of the load, such as the slicing offer, time to run with no
    // editor there.
    test::runMessageLoopFor (200);
    EXPECT_TRUE (f.processor->hasPendingLoadFailure()) << "kept for the next editor to show";

    const auto mapping = f.processor->getStateTree().getChildWithName (Keys::mapping);
    // Taken after the editor is gone, so a difference can only come from the menu result delivered
    // next.
    const auto before = mapping.toXmlString();
    menu->modalStateFinished (whiteKeys->id);
    EXPECT_EQ (mapping.toXmlString(), before) << "a menu result after the editor is gone does nothing";
}
