#pragma once

#include "engine/SampledSound.h"
#include "engine/VoiceDispatcher.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

namespace korvel::test
{

/** A processor whose pads hold synthesised samples, loaded and ready for the viewers. */
class OverviewFixture : public ::testing::Test
{
protected:
    void SetUp () override { processor = makeProcessor (); }

    VoiceDispatcher& dispatcher () { return processor->getVoiceDispatcher (); }
    juce::ValueTree sounds () { return processor->getStateTree ().getChildWithName (Keys::sounds); }

    /** Puts `sample` (a float WAV) on pad `pad` with extra `sound` properties and waits
        until the sound is loaded with those trims. */
    std::shared_ptr<SampledSound> addPad (int pad, const juce::AudioBuffer<float>& sample, double sampleRate,
                                          std::initializer_list<std::pair<juce::Identifier, juce::var>> properties = {})
    {
        const auto file = folder["pad" + juce::String (pad) + ".wav"];
        EXPECT_TRUE (writeAudioFile (file, sample, sampleRate, 32));

        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, pad, nullptr);
        node.setProperty (Keys::location, juce::URL (file).toString (false), nullptr);
        for (const auto& [key, value] : properties)
            node.setProperty (key, value, nullptr);
        sounds ().appendChild (node, nullptr);

        EXPECT_TRUE (runMessageLoopUntil (
            [&]
            {
                auto sound = dispatcher ().soundAt (pad);
                return sound != nullptr && sound->isLoaded () && sound->getTrimRange ().end != 0;
            }));
        return dispatcher ().soundAt (pad);
    }

    /** Gives every sound the same known analyses (flat make-ups of 1, the default tone
        corners, a -20 dB threshold) once its own have arrived, so that what a voice plays
        follows from the parameters alone. */
    void settleAnalyses ()
    {
        ASSERT_TRUE (runMessageLoopUntil (
            [this]
            {
                for (const auto& node : sounds ())
                {
                    auto sound = dispatcher ().soundAt ((int)node[Keys::slot]);
                    if (sound == nullptr || !sound->hasAllAnalysisResults ())
                        return false;
                }
                return true;
            }));

        SampledSound::MakeupCurve flat;
        for (int i = 0; i < flat.size (); ++i)
            flat[i] = {(double)i / (flat.size () - 1), 1.0f, 1.0};
        for (const auto& node : sounds ())
        {
            auto sound = dispatcher ().soundAt ((int)node[Keys::slot]);
            sound->publishShapeMakeup (flat);
            sound->publishCompressionMakeup (flat);
            sound->publishToneResult ({});
            sound->setCompressionThreshold (-20.0f);
        }
    }

    void setParameter (int pad, const juce::Identifier& name, float value)
    {
        auto* p = processor->getParameterState ().getParameter (parameterId (pad, name));
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** The value the engine reads, after the parameter's own rounding. */
    float parameter (int pad, const juce::Identifier& name)
    {
        return processor->getParameterState ().getRawParameterValue (parameterId (pad, name))->load ();
    }

    /** Plays pad `pad` (note 36 + pad, full velocity) for `frames` frames in blocks of 256
        and returns the first channel of the main output. Voices of earlier calls are
        stopped first: a note played lower lasts longer than the call that started it. */
    std::vector<float> play (int pad, int frames)
    {
        constexpr int block = 256;
        std::vector<float> result ((size_t)frames, 0.0f);
        juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels (), block);
        dispatcher ().stopAllVoices ();
        for (int flushed = 0; flushed < 8; ++flushed)
        {
            juce::MidiBuffer none;
            processor->processBlock (buffer, none);
        }
        for (int done = 0; done < frames; done += block)
        {
            juce::MidiBuffer midi;
            if (done == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (juce::uint8)127), 0);
            buffer.clear ();
            processor->processBlock (buffer, midi);
            const int n = std::min (block, frames - done);
            std::copy_n (buffer.getReadPointer (0), n, result.begin () + done);
        }
        return result;
    }

    TemporaryFolder folder;
    std::unique_ptr<AudioProcessor> processor;
};

/** Saves a picture as a PNG in the artefact folder; true when written. */
inline bool savePng (const juce::Image& image, const juce::String& name);

/** Where test pictures go: a folder in the build tree, kept after the run. */
inline juce::File artefactFolder ()
{
    // The test program sits in build/test/tests; pictures go to build/test/test-artefacts.
    auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getParentDirectory ()
                   .getSiblingFile ("test-artefacts");
    dir.createDirectory ();
    return dir;
}

inline bool savePng (const juce::Image& image, const juce::String& name)
{
    const auto file = artefactFolder ().getChildFile (name + ".png");
    file.deleteFile ();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk () && png.writeImageToStream (image, out);
}

} // namespace korvel::test
