// Update-check replies from arbitrary bytes: the signature header's value and the body go
// through the same check and parse as a reply from the network.
//
// Input: one flag byte, then the header value up to the first line feed, then the body.
// With the flag's lowest bit set the check is skipped and the body goes straight to the
// parser, which a valid signature would otherwise have to reach.

#include "FuzzSupport.h"

#include "updates/UpdateQuery.h"
#include "updates/UpdateServer.h"
#include "updates/UpdateSignature.h"

#include <cstring>
#include <memory>

using namespace korvel;

namespace
{
// A key pair of the fuzzer's own (exponent 65537, 2048 bits); the seeds are signed with it.
const char* const publicKey =
    "10001,"
    "c80fb7b57d28ae494e4fbf09e4d44ece0c76e836fb4a312789353cf9390605eff20b3a7c75da9e0db19df62c8eee1900a08bb6090efd202c65"
    "d951b82947c6723ca970589a4b6155dc9edef560609b8e103d5be4c3e49ca5c313698722d8c3721d9efe942a8b5d03029d19e5a368e6501a45"
    "f47e1f5e16f6bdc1741c3a810fadff106cd696a23360bff2abceecb17dd41eff664407163a98d1fadd358f6e5336fdb0bc933ba3f07657e4ad"
    "d4d9f1fe48548f709383501e6e074c8503b3a961e1007bffc5be818669f820895c7fe1e19eede18b468e251ffe4b2b38eb13a744599427ae08"
    "128a661f3a1efd714306961ecb7bc607fb4165e5a8e612a0d581d26b";
// Hexadecimal, and the counterpart of publicKey: with only one of the two replaced, sign() makes
// values that the check cannot match.
const char* const privateExponent =
    "1bb7d1c41b6b1f7a989703e8e3036747b5026479f9a6f5d87c721bd88bc601dc94b4698e04e61d2fd884022f7a3e12c8bb759feaf160b0ac76"
    "0ffdfa7dfdabc8f80ea1ba24e67cbde0ab4248cce995a3c12c3f271adcf9b71da7fadef63d0217357369e22d62d1a8311c831205e9eabefe64"
    "e2d2f6959aa8e4f1809cc89e49059ba1dd7e6b443edb50d1edc1feaf36869947fc3cdcf6dc637dadd2f0184ad879f4fbcbaaa5a4fcf0ede415"
    "6d42348190821c93bb6f7316673792c0ba1c148d11f3600334d33d9bd33c299d693fe6de8583f4932b1874b7d31e52ccca81099d023c7af773"
    "e2bb2d430f0b2182175a034f42c9caa6910216d86d56abdb29419601";
// The query is given this id and the seeds carry it as their uuid, so both take it from here; only
// the other-installation seed departs from it.
const juce::String installationId = "3d0a3e6c-5a55-4e3b-9d34-2c1f0b5e7a10";

struct Fuzzer
{
    fuzz::Environment environment;
    std::unique_ptr<UpdateQuery> query;

    Fuzzer()
    {
        // The permission and the key are set before the query is built, so they are in place
        // whether they are looked up at construction or at the first reply.
        UpdateServer::allowTestVariables (true);
        setenv (UpdateServer::publicKeyVariable, publicKey, 1);
        query = std::make_unique<UpdateQuery>();
        query->setInstallationId (installationId);
    }
};

Fuzzer* fuzzer = nullptr;

// Plain RSA signing: the body's digest value is raised to the private exponent modulo the public
// key's modulus, and the result is written in hexadecimal as the header value. The digest comes
// from UpdateSignature, so its form is not repeated here.
juce::String sign (const juce::MemoryBlock& body)
{
    const auto key = UpdateSignature::Key::fromText (publicKey);
    juce::BigInteger d;
    d.parseString (privateExponent, 16);
    auto value = UpdateSignature::digestValue (body);
    value.exponentModulo (d, key->modulus);
    return value.toString (16);
}

// Writes each reply as two seeds, one signed and one that goes straight to the parser. The
// signature is made over the same bytes that are written after the line feed, so the body must not
// be altered between the two steps.
void writeReply (const juce::File& seeds, const juce::String& name, const juce::String& text)
{
    const juce::MemoryBlock body (text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::MemoryOutputStream input;
    input.writeByte (0);
    input << sign (body) << "\n";
    input.write (body.getData(), body.getSize());
    fuzz::writeSeed (seeds, name, input.getData(), input.getDataSize());

    juce::MemoryOutputStream unchecked;
    unchecked.writeByte (1);
    // The header is empty here, but its line feed must stay: without it the whole JSON text would
    // be taken as the header and the body would be empty.
    unchecked << "\n";
    unchecked.write (body.getData(), body.getSize());
    fuzz::writeSeed (seeds, name + "-unchecked", unchecked.getData(), unchecked.getDataSize());
}

void writeSeeds (const juce::File& seeds)
{
    const auto uuid = "\"uuid\": \"" + installationId + "\"";
    // 65546 is 0x01000A, the bytes 1, 0 and 10, in line with the 1.0.10 in the file names; the
    // own-version seed offers 65545, one lower.
    const juce::String version =
        "\"status\": \"ok\", \"version_available\": 65546, \"release_notes\": "
        "\"https://updates.korvel.audio/notes/1.0.10\", \"whitelist\": [\"https://korvel.audio/*\"], "
        "\"download\": \"https://updates.korvel.audio/Korvel-1.0.10.zip\", \"sha256\": "
        "\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\", \"signature\": \"ab\", "
        "\"file_name\": \"Korvel-1.0.10.zip\", \"after_download_action\": \"install_update\"";
    // The two entries differ in shape: the first has an id and a whitelist, the second has neither
    // but brings a download with its hash.
    const juce::String messages = "\"messages\": [{\"id\": 4, \"url\": \"https://korvel.audio/news/4\", \"whitelist\": "
                                  "[\"https://korvel.audio/news/*\"]}, {\"url\": \"https://korvel.audio/news/x\", "
                                  "\"download\": \"https://korvel.audio/f.pdf\", \"sha256\": \"00\"}]";
    writeReply (seeds, "version", "{" + uuid + ", " + version + "}");
    writeReply (seeds, "announcements", "{" + uuid + ", " + messages + "}");
    writeReply (seeds, "both", "{" + uuid + ", " + version + ", " + messages + "}");
    writeReply (seeds, "own-version", "{" + uuid + ", \"status\": \"ok\", \"version_available\": 65545}");
    writeReply (seeds, "other-installation", "{\"uuid\": \"x\", " + version + "}");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    static Fuzzer instance;
    fuzzer = &instance;
    fuzz::makeSeedsIfAsked (*argc, *argv, writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The flag byte has to exist before it is read. A lone flag byte is still a case: header and
    // body are then both empty.
    if (size == 0)
        return 0;
    const bool unchecked = (data[0] & 1) != 0;
    const auto* rest = reinterpret_cast<const char*> (data + 1);
    const auto restSize = size - 1;
    // For the six bytes 0, 'a', 'b', line feed, '{', '}' restSize is 5, lineEnd lies 2 past rest,
    // headerSize is 2 and bodyStart 3, which leaves the two braces as the body. Later line feeds
    // belong to the body.
    const auto* lineEnd = static_cast<const char*> (std::memchr (rest, '\n', restSize));
    const auto headerSize = lineEnd != nullptr ? (size_t)(lineEnd - rest) : restSize;
    const auto header = UpdateQuery::replyText (juce::MemoryBlock (rest, headerSize));
    // The extra 1 steps over the line feed. With none found, bodyStart equals restSize, so the
    // body is empty and the subtraction below cannot wrap.
    const auto bodyStart = lineEnd != nullptr ? headerSize + 1 : restSize;
    const juce::MemoryBlock body (rest + bodyStart, restSize - bodyStart);

    // The parser gets decoded text, while handleReply gets the raw body bytes, the form in which
    // sign() takes the digest.
    if (unchecked)
        fuzzer->query->parse (UpdateQuery::replyText (body));
    else
        fuzzer->query->handleReply (header, body);
    return 0;
}
