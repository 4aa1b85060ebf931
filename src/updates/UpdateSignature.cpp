#include "updates/UpdateSignature.h"

#include <juce_cryptography/juce_cryptography.h>

namespace korvel
{

std::optional<juce::BigInteger> UpdateSignature::parseHex (const juce::String& text)
{
    const auto digits = text.trim();
    // The framework's parser skips characters it does not know; a signature with any is not ours.
    if (digits.isEmpty() || !digits.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;
    juce::BigInteger value;
    value.parseString (digits, 16);
    return value;
}

std::optional<UpdateSignature::Key> UpdateSignature::Key::fromText (const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text, ",", {});
    if (parts.size() != 2)
        return std::nullopt;
    auto exponent = parseHex (parts[0]);
    auto modulus = parseHex (parts[1]);
    if (!exponent || !modulus || modulus->isZero())
        return std::nullopt;
    return Key{*exponent, *modulus};
}

bool UpdateSignature::isTrustedKey (const Key& key)
{
    // `getHighestBit` counts from zero, so a 2048-bit modulus reports 2047.
    return key.exponent == juce::BigInteger (requiredExponent) && key.modulus.getHighestBit() + 1 >= minimumModulusBits;
}

int UpdateSignature::maximumDigitsFor (const Key& key) { return key.modulus.getHighestBit() / 4 + 1; }

juce::BigInteger UpdateSignature::digestValue (const juce::MemoryBlock& body)
{
    juce::BigInteger value;
    // The first digest byte lands in the lowest bits: bytes 01 02 contribute 0x0201.
    value.loadFromMemoryBlock (juce::SHA256 (body).getRawData());
    return value;
}

bool UpdateSignature::matchesDigest (const Key& key, const juce::String& signatureHex, const juce::MemoryBlock& body)
{
    // The length first: parsing a number takes time that grows with the square of its
    // digits, and a signature has no more digits than the modulus.
    if (signatureHex.trim().length() > maximumDigitsFor (key))
        return false;
    auto value = parseHex (signatureHex);
    // A value at or above the modulus is not a signature: reduced, it would stand for another.
    if (!value || key.modulus.isZero() || (*value).compare (key.modulus) >= 0)
        return false;
    value->exponentModulo (key.exponent, key.modulus);
    return *value == digestValue (body);
}

bool UpdateSignature::verify (const juce::String& keyText, const juce::String& signatureHex,
                              const juce::MemoryBlock& body)
{
    const auto key = Key::fromText (keyText);
    // `matchesDigest` alone takes weak keys, so the strength test must stay ahead of it.
    return key && isTrustedKey (*key) && matchesDigest (*key, signatureHex, body);
}

} // namespace korvel
