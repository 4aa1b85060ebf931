#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace korvel
{

/** Checks the signature an update server sends with a reply: a hexadecimal number that,
    raised to the public exponent modulo the key's modulus, gives exactly the SHA-256 digest
    of the body read as a little-endian number. The whole value must equal the digest:
    comparing only its low 32 bytes would let anyone forge replies against a small exponent
    (a number whose cube ends in a chosen digest needs no private key).

    The server signs the bare digest, with no padding scheme around it; the format is the
    server's, so the check keeps to it. Bare RSA is malleable (signatures multiply), which the
    exact comparison, the fixed exponent and the key size make hard to use but do not rule
    out; a padded scheme has to start on the server. */
class UpdateSignature
{
public:
    struct Key
    {
        juce::BigInteger exponent, modulus;

        /** Parses "exponent,modulus" in hexadecimal; nothing for any other text. */
        static std::optional<Key> fromText (const juce::String& text);
    };

    static constexpr int requiredExponent = 65537;
    static constexpr int minimumModulusBits = 2048;

    /** Only keys with exponent 65537 and a modulus of at least 2048 bits are trusted. */
    static bool isTrustedKey (const Key&);

    /** True when the signature, under the key, is exactly the body's digest. */
    static bool matchesDigest (const Key&, const juce::String& signatureHex, const juce::MemoryBlock& body);

    /** The full check: a trusted key given as text, a non-empty signature, the digest match. */
    static bool verify (const juce::String& keyText, const juce::String& signatureHex, const juce::MemoryBlock& body);

    /** The longest signature a key can have made: as many hexadecimal digits as its modulus. */
    static int maximumDigitsFor (const Key&);

    /** The body's SHA-256 digest as the number a signature must produce. */
    static juce::BigInteger digestValue (const juce::MemoryBlock& body);

private:
    static std::optional<juce::BigInteger> parseHex (const juce::String&);
};

} // namespace korvel
