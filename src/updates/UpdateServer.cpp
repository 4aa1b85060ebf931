/*
 * Resolves the update server's address and public key afresh at each call. The address falls
 * through environment, settings and default, each source tried only when the one before it is
 * empty. The key can be replaced only through testVariable, which reads the environment while one
 * process-wide atomic flag is set.
 */
#include "updates/UpdateServer.h"

#include <atomic>

namespace korvel
{

namespace
{
/** The public half of the server's signing key: exponent 65537, 2048-bit modulus. */
const char* const builtInPublicKey =
    "10001,"
    "9d3856de5aec82ff926911c474eb194044d9daeabbda1f9c87256575bcfe0a2f89852b0c038656da935ecd4a188495baa57ed561f6179a02d1"
    "5337c49ae66899331f0b8e9b9f32eb04cbaabea89ebc516a8b586bd9e12582ff589b7872565e09b153b942eb1d3f475a545c8fa5d732dba2a2"
    "86111ad27912d5acb34c9ff17c0a94a1a4f6b74b3d2717ccc99cf5cba6dabd6bb1893677368414bcaa4bedf5f0e6262a26aa862a712abf5a5c"
    "7aac1fe243a2c519c95f6a11e39a863f2baf4e5472a15c4dcd7e4b9f6045940bd11086b7b096ab2facfebe3325353f57e75c769d2523a128f4"
    "00564ecf5dcfca57e58085181a22b0508461b68d4f2a92279b8ff319";

juce::String environment (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}).trim(); }

std::atomic<bool> testVariablesAllowed{false};
} // namespace

juce::String UpdateServer::testVariable (const char* name)
{
    return testVariablesAllowed.load() ? environment (name) : juce::String();
}

void UpdateServer::allowTestVariables (bool allowed) { testVariablesAllowed = allowed; }

juce::String UpdateServer::address (const juce::PropertiesFile* settings)
{
    auto chosen = environment (addressVariable);
    if (chosen.isEmpty() && settings != nullptr)
        chosen = settings->getValue (settingsKey).trim();
    if (chosen.isEmpty())
        chosen = defaultAddress;
    while (chosen.endsWithChar ('/'))
        chosen = chosen.dropLastCharacters (1);
    return chosen;
}

juce::URL UpdateServer::url (const juce::PropertiesFile* settings, const juce::String& path)
{
    return juce::URL (address (settings) + path);
}

juce::String UpdateServer::publicKey()
{
    const auto replaced = testVariable (publicKeyVariable);
    return replaced.isNotEmpty() ? replaced : juce::String (builtInPublicKey);
}

} // namespace korvel
