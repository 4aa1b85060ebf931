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

/** A state saved by the processor as it was before the LV2 names existed restores into a
    processor made by the LV2 wrapper with every value in place, and saves back the same. */
TEST (Lv2ParameterName, StatesKeepTheirIdsAcrossFormats)
{
    test::TemporaryFolder folder;
    const auto sample = folder["hit.wav"];
    ASSERT_TRUE (test::writeAudioFile (sample, test::makeDecayingSine (1, 480, 48000.0), 48000.0, 24));

    auto saving = test::makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    for (int pad : { 0, 3, 9, 10, 15 })
    {
        juce::ValueTree node (Keys::sound);
        node.setProperty (Keys::slot, pad, nullptr);
        node.setProperty (Keys::location, juce::URL (sample).toString (false), nullptr);
        node.setProperty (Keys::name, "pad " + juce::String (pad), nullptr);
        saving->getStateTree().getChildWithName (Keys::sounds).appendChild (node, nullptr);
    }
    auto& parameters = saving->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost ((float) ((i * 37) % 101) / 100.0f);

    juce::MemoryBlock blob;
    saving->getStateInformation (blob);
    const auto text = blob.toString();
    for (auto* id : { "id=\"0:volume\"", "id=\"9:volume\"", "id=\"10:shape\"", "id=\"15:reserved1\"" })
        EXPECT_TRUE (text.contains (id)) << id;

    auto restored = test::makeProcessor (juce::AudioProcessor::wrapperType_LV2);
    restored->setStateInformation (blob.getData(), (int) blob.getSize());
    test::runMessageLoopFor (50);

    for (auto* id : { "0:volume", "3:tuning", "9:volume", "9:reserved0", "10:compression", "15:reserved1" })
    {
        auto* before = saving->getParameterState().getParameter (id);
        auto* after = restored->getParameterState().getParameter (id);
        ASSERT_NE (after, nullptr) << id;
        EXPECT_FLOAT_EQ (after->getValue(), before->getValue()) << id;
    }
    juce::MemoryBlock again;
    restored->getStateInformation (again);
    EXPECT_EQ (again.toString(), text);
}

} // namespace
} // namespace korvel
