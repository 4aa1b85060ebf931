#pragma once

#include "editor/AsyncAlert.h"
#include "editor/EditorFixture.h"
#include "editor/KitFileFlows.h"
#include "engine/SampledSound.h"
#include "kit/Keys.h"
#include "kit/KitManager.h"
#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <memory>
#include <vector>

namespace korvel::test
{

/** Catches the alerts the program shows while alive, so a test answers them by their
    buttons (and their real custom components) as the user would. */
class AlertCapture
{
public:
    AlertCapture ()
        : previous (AsyncAlert::presenter ())
    {
        AsyncAlert::presenter () = [this] (std::shared_ptr<AsyncAlert> alert, juce::Component*)
        { alerts.push_back (std::move (alert)); };
    }
    ~AlertCapture () { AsyncAlert::presenter () = previous; }

    /** The alerts not answered yet, oldest first. */
    std::vector<std::shared_ptr<AsyncAlert>> open () const
    {
        std::vector<std::shared_ptr<AsyncAlert>> result;
        for (const auto& alert : alerts)
            if (!alert->isClosed ())
                result.push_back (alert);
        return result;
    }
    /** The titles of every alert shown, joined by "|". */
    juce::String titles () const
    {
        juce::StringArray t;
        for (const auto& alert : alerts)
            t.add (alert->title);
        return t.joinIntoString ("|");
    }
    /** The newest open alert, or null. */
    std::shared_ptr<AsyncAlert> top () const
    {
        const auto o = open ();
        return o.empty () ? nullptr : o.back ();
    }

    std::vector<std::shared_ptr<AsyncAlert>> alerts;

private:
    AsyncAlert::Presenter previous;
};

/** Answers the kit file choosers with prepared files (an empty file cancels), and records
    what they were asked. */
class ChooserStub
{
public:
    ChooserStub ()
        : previous (KitFileFlows::fileChooser ())
    {
        KitFileFlows::fileChooser () =
            [this] (const KitFileFlows::ChooserRequest& request, std::function<void (juce::File)> done)
        {
            requests.push_back (request);
            const auto answer = answers.empty () ? juce::File () : answers.front ();
            if (!answers.empty ())
                answers.pop_front ();
            done (answer);
        };
    }
    ~ChooserStub () { KitFileFlows::fileChooser () = previous; }

    std::deque<juce::File> answers;
    std::vector<KitFileFlows::ChooserRequest> requests;

private:
    KitFileFlows::FileChooser previous;
};

inline juce::String kitLabel (AudioProcessor& processor)
{
    return processor.getStateTree ().getChildWithName (Keys::kit).getProperty (Keys::label).toString ();
}

/** A sound node for a pad playing a file. */
inline juce::ValueTree soundNode (int pad, const juce::File& file)
{
    juce::ValueTree sound (Keys::sound);
    sound.setProperty (Keys::slot, pad, nullptr);
    sound.setProperty (Keys::location, juce::URL (file).toString (false), nullptr);
    sound.setProperty (Keys::name, file.getFileNameWithoutExtension (), nullptr);
    return sound;
}

inline juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

/** Runs the loop until the pads' sounds have loaded (or failed) and the message thread has
    completed their loads (the md5 and trims are in the tree then). */
inline bool padsSettled (AudioProcessor& processor, std::initializer_list<int> pads)
{
    return runMessageLoopUntil (
        [&]
        {
            for (auto pad : pads)
            {
                const auto sound = processor.getVoiceDispatcher ().soundAt (pad);
                if (sound == nullptr || !(sound->isLoadCompleted () || sound->hasLoadError ()))
                    return false;
            }
            return true;
        });
}

} // namespace korvel::test
