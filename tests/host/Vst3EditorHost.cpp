// A small VST3 host built on the framework's own VST3 hosting: it loads the bundle given
// on the command line, checks what the bundle describes, renders a few blocks with notes,
// and opens the plug-in's editor in a window of its own. With "--wait" it prints the line
// "editor open" and keeps the editor open until a line arrives on its input, so a script
// can look at the screen. It then closes the editor and opens and closes it again a number
// of times, with blocks rendered in between, and releases the plug-in. Every failed check
// prints "FAIL: ..." and ends with status 1; passed checks print "ok: ...".

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace
{
int failures = 0;

void check (bool condition, const juce::String& what)
{
    std::printf ("%s: %s\n", condition ? "ok" : "FAIL", what.toRawUTF8());
    std::fflush (stdout);
    if (!condition)
        ++failures;
}

void runFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

bool runUntil (const std::function<bool()>& condition, int limitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        runFor (5);
    }
    return true;
}

/** The window the host puts a plug-in editor in. */
class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow ("Korvel VST3", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (editor, true);
        setTopLeftPosition (40, 40);
        setVisible (true);
    }
    ~EditorWindow() override { clearContentComponent(); }
};

/** Renders blocks with a note every fourth block, as a host's audio callback would. */
void render (juce::AudioPluginInstance& plugin, int blocks)
{
    juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                     512);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        midi.clear();
        if (i % 4 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (i / 4) % 16, (juce::uint8)100), 0);
        buffer.clear();
        plugin.processBlock (buffer, midi);
    }
}

int run (const juce::String& bundlePath, bool wait, int cycles)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath);
    check (types.size() == 1, "the bundle describes " + juce::String (types.size()) + " plug-in(s), expected 1");
    if (types.isEmpty())
        return 1;
    const auto& description = *types.getFirst();
    check (description.name == "Korvel" && description.isInstrument,
           "the bundle describes an instrument named Korvel (" + description.name + ", " + description.category + ")");

    juce::String error;
    auto plugin = format.createInstanceFromDescription (description, 48000.0, 512, error);
    check (plugin != nullptr, "the plug-in is instantiated" + (error.isEmpty() ? juce::String() : ": " + error));
    if (plugin == nullptr)
        return 1;
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);
    render (*plugin, 16);
    check (plugin->hasEditor(), "the plug-in says it has an editor");

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor == nullptr)
        {
            check (false, "the plug-in made an editor (cycle " + juce::String (cycle + 1) + ")");
            break;
        }
        auto window = std::make_unique<EditorWindow> (editor.get());
        if (cycle == 0)
        {
            // The plug-in's view reports its size once it is attached to the window.
            const auto sized = runUntil ([&] { return editor->getWidth() == 920 && editor->getHeight() == 350; }, 5000);
            check (sized, "the editor opens at 920x350 (it is " + juce::String (editor->getWidth()) + "x" +
                              juce::String (editor->getHeight()) + ")");
            check (window->getPeer() != nullptr && window->isShowing(), "the editor's window is on the screen");
            if (wait)
            {
                std::printf ("editor open\n");
                std::fflush (stdout);
                std::atomic<bool> lineRead{false};
                std::thread reader (
                    [&]
                    {
                        std::string line;
                        std::getline (std::cin, line);
                        lineRead = true;
                    });
                runUntil ([&] { return lineRead.load(); }, 60000);
                if (!lineRead)
                    std::fclose (stdin);
                reader.join();
            }
        }
        else
        {
            runFor (cycle % 2 == 0 ? 0 : 50);
        }
        window.reset();
        editor.reset();
        render (*plugin, 4);
    }
    check (plugin->getActiveEditor() == nullptr, "no editor is left open after " + juce::String (cycles) + " cycles");

    runFor (100);
    render (*plugin, 4);
    plugin->releaseResources();
    plugin.reset();
    runFor (100);
    check (true, "the plug-in is released");
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    const auto wait = args.contains ("--wait");
    args.removeString ("--wait");
    if (args.size() < 1 || args.size() > 2)
    {
        std::fprintf (stderr, "usage: korvel_vst3_editor_host BUNDLE [CYCLES] [--wait]\n");
        return 2;
    }
    const auto cycles = args.size() == 2 ? juce::jmax (1, args[1].getIntValue()) : 10;
    juce::ScopedJuceInitialiser_GUI gui;
    return run (args[0], wait, cycles);
}
