#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace korvel
{

/** Where the update server lives and which key signs its replies. The address is kept here
    only; the settings file may name another server, and the environment may override both
    (the tests point the program at a server of their own). */
class UpdateServer
{
public:
    static constexpr const char* defaultAddress = "https://updates.korvel.audio";
    /** Settings key naming another server ("http://host:port", no trailing slash needed). */
    static constexpr const char* settingsKey = "UpdateServer";
    static constexpr const char* addressVariable = "KORVEL_UPDATE_SERVER";
    /** Replaces the public key the program carries ("exponent,modulus" in hexadecimal), in
        tests only (see testVariable). */
    static constexpr const char* publicKeyVariable = "KORVEL_UPDATE_PUBLIC_KEY";

    /** The tests' environment variables that replace what the program trusts (the key above,
        the update helper): read only while the process allows it, which nothing in the
        plug-in or the application does; empty otherwise. */
    static juce::String testVariable (const char* name);
    /** Lets `testVariable` read the environment (tests and fuzzers only). */
    static void allowTestVariables (bool);

    /** The server's address without a trailing slash: the environment, then the settings
        file (may be null), then the default. */
    static juce::String address (const juce::PropertiesFile* settings);
    /** The address with a path appended. */
    static juce::URL url (const juce::PropertiesFile* settings, const juce::String& path);
    /** The public half of the key the server signs with. */
    static juce::String publicKey();
};

} // namespace korvel
