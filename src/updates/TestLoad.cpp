#include "updates/TestLoad.h"
#include "updates/UpdateQuery.h"

namespace korvel
{

TestLoad::TestLoad (juce::URL u) : juce::Thread ("UrlTestLoad"), url (std::move (u)) {}

TestLoad::~TestLoad()
{
    stopThread (UpdateQuery::stopTimeoutMs);
    cancelPendingUpdate();
}

void TestLoad::run()
{
    int status = 0;
    const auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                   .withConnectionTimeoutMs (UpdateQuery::connectionTimeoutMs)
                                                   .withStatusCode (&status));
    succeeded = stream != nullptr && status == 200;
    triggerAsyncUpdate();
}

} // namespace korvel
