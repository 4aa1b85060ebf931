#include "updates/TestLoad.h"
#include "updates/UpdateQuery.h"

namespace korvel
{

TestLoad::TestLoad (juce::URL u) : WebStreamThread ("UrlTestLoad", std::move (u)) {}

TestLoad::~TestLoad()
{
    stop();
}

void TestLoad::prepare (juce::WebInputStream& stream)
{
    stream.withConnectionTimeout (UpdateQuery::connectionTimeoutMs);
}

void TestLoad::transfer (juce::WebInputStream& stream)
{
    succeeded = stream.connect (nullptr) && ! threadShouldExit() && stream.getStatusCode() == 200;
}

} // namespace korvel
