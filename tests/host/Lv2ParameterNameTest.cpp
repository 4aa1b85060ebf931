#include "engine/AudioProcessor.h"
#include "engine/PadParameters.h"
#include "host/Lv2ParameterName.h"
#include "kit/Keys.h"
#include "kit/ParameterIds.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace korvel
{
namespace
{

/** What the LV2 wrapper makes of a name: URL escaping, then every character that may
    not stand there in a Turtle local name replaced by '_'. A name that comes through
    unchanged is a name the wrapper publishes as it is. */
bool survivesTheWrapper (const juce::String& name)
{
    if (juce::URL::addEscapeChars (name, true) != name || name.isEmpty())
        return false;
    if (! juce::CharacterFunctions::isLetter (name[0]) && name[0] != '_')
        return false;
    return name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.");
}

TEST (Lv2ParameterName, EveryParameterGetsItsOwnNameThatTheWrapperKeeps)
{
    std::set<juce::String> names;
    for (auto& parameter : createParameterLayout())
    {
        const auto id = parameter->getParameterID();
        const auto name = Lv2ParameterName::fromParameterId (id);
        EXPECT_TRUE (survivesTheWrapper (name)) << id << " -> " << name;
        // Hosts and our metadata check see the parameter's name part at the end.
        EXPECT_TRUE (name.endsWith ("_" + id.fromFirstOccurrenceOf (":", false, false))) << name;
        names.insert (name);
    }
    EXPECT_EQ (names.size(), (size_t) ParameterIds::numParameters);
    EXPECT_EQ (Lv2ParameterName::fromParameterId ("9:volume"), "pad9_volume");
    EXPECT_EQ (Lv2ParameterName::fromParameterId ("15:reserved5"), "pad15_reserved5");
}

TEST (Lv2ParameterName, OtherTextsPassUnchanged)
{
    for (auto* text : { "Korvel.so", "volume", ":volume", "3:", "x3:volume", "3:vol ume", "1:2:3", "" })
        EXPECT_EQ (Lv2ParameterName::fromParameterId (text), juce::String (text)) << text;
}

/** A state saved by a processor of another format restores into a processor made by the
    LV2 wrapper with every parameter of every pad in place: the state's parameters do not
    depend on the names the LV2 build publishes. */
TEST (Lv2ParameterName, StatesRestoreAcrossFormats)
{
    test::TemporaryFolder folder;
    const auto sample = folder["hit.wav"];
    ASSERT_TRUE (test::writeAudioFile (sample, test::makeDecayingSine (1, 480, 48000.0), 48000.0, 24));

    const int pads[] = { 0, 3, 9, 10, 15 };
    auto saving = test::makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    for (int pad : pads)
    {
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, pad, nullptr);
        node.setProperty (Keys::location, juce::URL (sample).toString (false), nullptr);
        node.setProperty (Keys::name, "pad " + juce::String (pad), nullptr);
        saving->getStateTree().getChildWithName (Keys::sounds).appendChild (node, nullptr);
    }
    auto& parameters = saving->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        // Distinct values throughout; switches take one of their two.
        const auto value = (float) ((i * 37) % 101) / 100.0f;
        const bool isSwitch = parameters[i]->getNumSteps() == 2;
        parameters[i]->setValueNotifyingHost (isSwitch ? (float) (i % 2) : value);
    }

    juce::MemoryBlock blob;
    saving->getStateInformation (blob);
    auto restored = test::makeProcessor (juce::AudioProcessor::wrapperType_LV2);
    restored->setStateInformation (blob.getData(), (int) blob.getSize());
    test::runMessageLoopFor (50);

    for (int pad : pads)
        for (auto& name : ParameterIds::mainParameterNames())
        {
            const auto id = parameterId (pad, name);
            auto* before = saving->getParameterState().getParameter (id);
            auto* after = restored->getParameterState().getParameter (id);
            ASSERT_NE (after, nullptr) << id;
            EXPECT_NEAR (after->getValue(), before->getValue(), 1e-5f) << id;
        }
}

} // namespace
} // namespace korvel
