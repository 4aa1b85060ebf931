/*
 * Runs update queries against a loopback server and checks which replies they accept, what they
 * read from them and what they send. Most query tests share a fixture: a test sets the server's
 * reply, `ask` picks the trusted key, starts a query and runs the message loop until it ends, and
 * the test then reads the result, the signal count, the log or the recorded request. The reply
 * must be set before the query starts, because the server answers with whatever is set at that
 * time. Later tests call the text decoding, signature check, server address and processor
 * directly, without the fixture.
 */
#include "updates/UpdateQuery.h"
#include "kit/LogCapture.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"
#include "support/TimeLimit.h"
#include "updates/LocalUpdateServer.h"
#include "updates/UpdateServer.h"
#include "updates/UpdateSignature.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvel
{
namespace
{

// Stored as "UUID" by the fixture and echoed by `reply`, so the two match unless a case passes
// another id. It contains lower-case hex letters, which the case-sensitivity case relies on.
const juce::String installation = "6f1c2a4e-8b0d-4c3a-9e52-71d3b0a8c9f4";

/** A reply to `installation` (or another id) with the given fields after "uuid". */
juce::String reply (const juce::String& fields, const juce::String& id = installation)
{
    // The comma is added only when fields follow, so `reply ("")` is still valid JSON with "uuid"
    // as its single member.
    return "{\"uuid\": \"" + id + "\"" + (fields.isEmpty() ? "" : ", " + fields) + "}";
}

// A list of members without the enclosing braces, so that a test can append more members to it or
// leave out the id. 65546 is one above the 65545 that the program sends as its own version.
const juce::String newerVersion = "\"status\": \"ok\", \"version_available\": 65546, "
                                  "\"release_notes\": \"https://example.org/notes\", "
                                  "\"whitelist\": [\"https://example.org/*\"], "
                                  "\"download\": \"https://example.org/korvel.zip\", \"sha256\": \"ab12\", "
                                  "\"file_name\": \"korvel.zip\", \"after_download_action\": \"install_update\"";

// One row of a table for `check`: the reply to serve, the key to trust, and the outcome expected
// from the query.
struct ReplyCase
{
    const char* name;
    // Built by `test::route`; its entries set the body or file served and also how it is signed,
    // padded or delayed.
    juce::var route;
    // Selects `server.key3` as the trusted key instead of `server.key`.
    bool trustExponentThreeKey;
    // 0 when the query must report no newer version, whether the reply was refused or simply
    // offers none.
    int expectedVersion;
    size_t expectedAnnouncements;
    const char* expectedLog; // empty when no complaint is expected
};

class UpdateQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test waits for a server
        // that is not there.
        ASSERT_TRUE (server.isRunning()) << "the loopback update server did not start";
        settingsFile.getParentDirectory().createDirectory();
        settings.setValue ("UUID", installation);
    }
    void TearDown() override { settingsFile.getParentDirectory().deleteRecursively(); }

    /** Runs one query to the end, with the program trusting `keyText`. */
    const UpdateQuery::Result& ask (const juce::String& keyText)
    {
        test::LocalUpdateServer::useKey (keyText);
        query = std::make_unique<UpdateQuery>();
        // Connected before `execute`, so that a result cannot arrive unobserved.
        query->resultReady.connect (&observer, [this] { ++signals; });
        query->execute (settings, {"VST v3", "Test Host", "testhost"});
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function
        // returning void.
        EXPECT_TRUE (test::runMessageLoopUntil ([this] { return !query->isRunning(); }, 20000));
        return query->getResult();
    }

    /** Runs each case's reply through a query and checks what it made of it. */
    template <size_t n>
    void check (const ReplyCase (&cases)[n])
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            server.setCheckReply (c.route);
            // The counter belongs to the fixture and would otherwise carry over from the previous
            // case.
            signals = 0;
            // A new capture for each case, so a complaint from one reply is not counted against
            // the next.
            test::LogCapture log;
            const auto& result = ask (c.trustExponentThreeKey ? server.key3 : server.key);

            EXPECT_EQ (result.versionAvailable, c.expectedVersion);
            EXPECT_EQ (result.announcements.size(), c.expectedAnnouncements);
            // News is announced exactly once. A refused reply, or one without news, ends the query
            // silently.
            EXPECT_EQ (signals, result.hasNews() ? 1 : 0);
            if (juce::String (c.expectedLog).isNotEmpty())
            {
                EXPECT_TRUE (log.contains (c.expectedLog)) << log.lines.joinIntoString ("\n");
            }
            // Complaints the case does not expect must be absent. For "Request and response UUID
            // don't match", "UUID" is skipped because the expected text contains it, and the other
            // two phrases must not appear.
            for (auto complaint : {"UUID", "signature verification failed", "No update information"})
            {
                if (!juce::String (c.expectedLog).contains (complaint))
                {
                    EXPECT_FALSE (log.contains (complaint)) << log.lines.joinIntoString ("\n");
                }
            }
        }
    }

    // The order of these members matters: the settings file lies in the server's folder and
    // `settings` opens that file. Destruction runs in reverse, so the query goes before the
    // settings and the server it was using.
    test::LocalUpdateServer server;
    juce::File settingsFile{server.getFolder().getChildFile ("settings/Korvel.settings")};
    juce::PropertiesFile settings{settingsFile, juce::PropertiesFile::Options()};
    std::unique_ptr<UpdateQuery> query;
    Object observer;
    int signals = 0;
};

TEST_F (UpdateQueryTest, AcceptsOnlySignedRepliesForThisInstallation)
{
    using test::route;
    // A signed reply that is not valid UTF-8 (a Latin-1 byte in a text) is still read.
    const auto latin1 = server.getFolder().getChildFile ("latin1.json");
    {
        // Written byte by byte, because a juce::String would put the accented letter into the
        // stream as two UTF-8 bytes and the body would be valid UTF-8 again.
        juce::MemoryOutputStream bytes;
        bytes << "{\"uuid\": \"" << installation << "\", " << newerVersion << ", \"note\": \"caf";
        bytes.writeByte ((char)0xe9);
        bytes << "\"}";
        latin1.replaceWithData (bytes.getData(), bytes.getDataSize());
    }
    // A signed reply starting with a UTF-16 byte-order mark is bytes, not UTF-16 text.
    const auto marked = server.getFolder().getChildFile ("marked.json");
    {
        // Read singly, 0xfe and 0xff become two characters in front of the brace, so the signature
        // passes but the text is no longer JSON.
        juce::MemoryOutputStream bytes;
        bytes.writeByte ((char)0xfe);
        bytes.writeByte ((char)0xff);
        bytes << "{\"uuid\": \"" << installation << "\", " << newerVersion << "}";
        marked.replaceWithData (bytes.getData(), bytes.getDataSize());
    }
    // Unless "sign" says otherwise, the signature is good, so a refusal comes from the content.
    // The id is compared as exact text: the same UUID in upper case is refused. An empty object
    // among the messages still counts as an announcement, hence 2. With the exponent-3 key, a
    // properly made signature is refused just like the forged one.
    const ReplyCase cases[] = {
        {"not UTF-8", route ({{"file", latin1.getFullPathName()}}), false, 65546, 0, ""},
        {"byte-order mark", route ({{"file", marked.getFullPathName()}}), false, 0, 0,
         "Update reply is not valid JSON"},
        {"own version is no update", route ({{"body", reply ("\"status\": \"ok\", \"version_available\": 65545")}}),
         false, 0, 0, ""},
        {"newer version", route ({{"body", reply (newerVersion)}}), false, 65546, 0, ""},
        {"announcements",
         route ({{"body", reply ("\"messages\": [{\"id\": 7, \"url\": \"https://example.org/a\"}, {}]")}}), false, 0, 2,
         ""},
        {"other installation", route ({{"body", reply (newerVersion, "00000000-0000-4000-8000-000000000000")}}), false,
         0, 0, "Request and response UUID don't match"},
        {"id in other case", route ({{"body", reply (newerVersion, installation.toUpperCase())}}), false, 0, 0,
         "Request and response UUID don't match"},
        {"no id", route ({{"body", "{" + newerVersion + "}"}}), false, 0, 0, "No response UUID"},
        {"no signature header", route ({{"body", reply (newerVersion)}, {"sign", "none"}}), false, 0, 0,
         "No update information"},
        {"wrong signature", route ({{"body", reply (newerVersion)}, {"sign", "bad"}}), false, 0, 0,
         "signature verification failed"},
        {"forged for an exponent-3 key", route ({{"body", reply (newerVersion)}, {"sign", "forge3"}}), true, 0, 0,
         "signature verification failed"},
        {"signed with an exponent-3 key", route ({{"body", reply (newerVersion)}, {"sign", "good3"}}), true, 0, 0,
         "signature verification failed"},
        {"digest ending in a zero byte", route ({{"body", reply (newerVersion)}, {"top_zero", true}}), false, 65546, 0,
         ""},
        {"status other than 200", route ({{"body", reply (newerVersion)}, {"status", 500}}), false, 0, 0,
         "No update information"},
        {"not a JSON object", route ({{"body", "[1, 2]"}}), false, 0, 0, ""},
        // Text the framework's parser stops at an assertion on (found by the fuzzer).
        {"empty member name", route ({{"body", reply (newerVersion + ", \"\": 1")}}), false, 0, 0,
         "Update reply is not valid JSON"},
        {"member name of a NUL", route ({{"body", reply (newerVersion + ", \"\\u0000x\" : 1")}}), false, 0, 0,
         "Update reply is not valid JSON"},
        {"minus before a text", route ({{"body", reply (newerVersion + ", \"url\": -\"https://example.org\"")}}), false,
         0, 0, "Update reply is not valid JSON"},
        {"empty text values are fine",
         route ({{"body", reply (newerVersion + ", \"note\": \"\", \"x\": [\"\", \":\"]")}}), false, 65546, 0, ""},
    };

    check (cases);
}

TEST_F (UpdateQueryTest, ReadsExactlyTheSizeLimitAndNoMore)
{
    using test::route;
    // The limit is inclusive. One byte more and the whole reply is dropped; it is not cut to the
    // limit and read.
    const auto limit = UpdateQuery::maximumReplySize;
    const ReplyCase cases[] = {
        {"exactly the size limit", route ({{"body", reply (newerVersion)}, {"pad_to", limit}}), false, 65546, 0, ""},
        {"one byte over the limit", route ({{"body", reply (newerVersion)}, {"pad_to", limit + 1}}), false, 0, 0,
         "No update information"},
    };
    check (cases);
}

TEST_F (UpdateQueryTest, ForgedReplyWouldPassALowBytesComparison)
{
    // The forgery is real: its cube ends in the digest; only the whole-value check stops it.
    server.setCheckReply (test::route ({{"body", reply (newerVersion)}, {"sign", "forge3"}}));
    juce::StringPairArray headers;
    // Fetched without UpdateQuery, since the test needs the raw body and the signature header to
    // redo the arithmetic itself.
    const auto stream =
        juce::URL (server.address() + UpdateQuery::checkPath)
            .createInputStream (
                juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withResponseHeaders (&headers));
    ASSERT_NE (stream, nullptr);
    juce::MemoryBlock body;
    stream->readIntoMemoryBlock (body);
    const auto signature = headers[UpdateQuery::signatureHeader];
    const auto key = UpdateSignature::Key::fromText (server.key3);
    ASSERT_TRUE (key.has_value());

    juce::BigInteger value;
    value.parseString (signature, 16);
    // Raises the signature to the public exponent modulo the modulus, which recovers the number
    // that was signed.
    value.exponentModulo (key->exponent, key->modulus);
    // The lowest 256 bits equal the digest of the body, so a comparison limited to them would
    // accept this signature.
    EXPECT_EQ (value.getBitRange (0, 256), UpdateSignature::digestValue (body));
    // The same key and signature fail once the bits above the digest count too. `verify` must give
    // the same answer from the key's text.
    EXPECT_FALSE (UpdateSignature::matchesDigest (*key, signature, body));
    EXPECT_FALSE (UpdateSignature::verify (server.key3, signature, body));
}

TEST_F (UpdateQueryTest, ReadsTheOfferedDownloadAndAnnouncements)
{
    // The message carries its own whitelist and download, different from the top-level ones, so a
    // mix-up between the two would show. The second message has neither an id nor a download.
    server.setCheckReply (test::route (
        {{"body", reply (newerVersion +
                         ", \"messages\": [{\"id\": 3, \"url\": \"https://example.org/news\", "
                         "\"whitelist\": [\"https://example.org/news*\"], \"download\": \"https://example.org/f.pdf\", "
                         "\"sha256\": \"cd34\", \"file_name\": \"f.pdf\"}, {\"url\": \"https://example.org/b\"}]")}}));
    const auto& result = ask (server.key);

    EXPECT_EQ (result.releaseNotes, "https://example.org/notes");
    EXPECT_EQ (result.whitelist, juce::StringArray ("https://example.org/*"));
    EXPECT_EQ (result.download.url, "https://example.org/korvel.zip");
    EXPECT_EQ (result.download.sha256, "ab12");
    EXPECT_EQ (result.download.fileName, "korvel.zip");
    EXPECT_EQ (result.download.afterDownloadAction, "install_update");
    // Fatal, because the lines below index both elements.
    ASSERT_EQ (result.announcements.size(), 2u);
    EXPECT_EQ (result.announcements[0].id, 3);
    EXPECT_EQ (result.announcements[0].whitelist, juce::StringArray ("https://example.org/news*"));
    EXPECT_EQ (result.announcements[0].download.fileName, "f.pdf");
    EXPECT_TRUE (result.announcements[0].download.isOffered());
    // -1 stands for an announcement that came without an id.
    EXPECT_EQ (result.announcements[1].id, -1);
    EXPECT_FALSE (result.announcements[1].download.isOffered());
}

TEST_F (UpdateQueryTest, SendsTheInstallationAndProgramInTheServersOrder)
{
    server.setCheckReply (test::route ({{"body", reply ("")}}));
    ask (server.key);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1);
    // The server records only path and query, so a host is put in front to let juce::URL take the
    // request apart.
    const juce::URL sent ("http://localhost" + requests[0]);
    EXPECT_EQ (sent.getSubPath(), "korvel/updates/check.json");
    const juce::StringArray expected{"uuid", "platform", "plugin_type", "host", "executable", "version", "word_size"};
    // StringArray comparison respects order, so a reordered request fails here; the values below
    // are then matched to the names by index.
    EXPECT_EQ (sent.getParameterNames(), expected);
    const auto values = sent.getParameterValues();
    EXPECT_EQ (values[0], installation);
    EXPECT_EQ (values[1], juce::SystemStats::getOperatingSystemName());
    EXPECT_EQ (values[2], "VST v3");
    EXPECT_EQ (values[3], "Test Host");
    EXPECT_EQ (values[4], "testhost");
    EXPECT_EQ (values[5], "65545");
    // Holds for a 64-bit build of the tests.
    EXPECT_EQ (values[6], "64");
}

TEST_F (UpdateQueryTest, FirstRunCreatesTheInstallationIdAndLaterRunsKeepIt)
{
    // Removes the id stored by `SetUp`, to put the settings in the state of a first run.
    settings.removeValue ("UUID");
    const auto first = UpdateQuery::installationIdOf (settings);
    // The round trip holds only for the form `toString` writes: 32 hex digits without dashes.
    EXPECT_EQ (juce::Uuid (first).toString(), first);
    EXPECT_FALSE (juce::Uuid (first).isNull());
    EXPECT_EQ (settings.getValue ("UUID"), first);
    EXPECT_EQ (UpdateQuery::installationIdOf (settings), first);
}

TEST_F (UpdateQueryTest, ServerThatNeverAnswersTimesOutWhileTheMessageThreadRuns)
{
    server.setCheckReply (test::route ({{"hang", 30}}));
    test::LogCapture log;
    test::LocalUpdateServer::useKey (server.key);
    // A local query instead of `ask`, which would return only after the query had ended; this test
    // has to act while it is running.
    UpdateQuery waiting;
    waiting.resultReady.connect (&observer, [this] { ++signals; });
    waiting.execute (settings, {"VST v3", "Test Host", "testhost"});

    // The message thread goes on delivering while the request hangs.
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return delivered; }));
    // Still running after a message was delivered, so the request does not occupy the message
    // thread.
    EXPECT_TRUE (waiting.isRunning());

    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return !waiting.isRunning(); }, 20000));
    // A timeout sends no `resultReady`; whoever waits for the end has to look at `isRunning`.
    EXPECT_EQ (signals, 0);
    EXPECT_FALSE (waiting.getResult().hasNews());
    EXPECT_EQ (log.lines.size(), 2) << log.lines.joinIntoString ("\n"); // the request, then one line
}

TEST_F (UpdateQueryTest, DestroyingTheQueryStopsARequestInFlight)
{
    server.setCheckReply (test::route ({{"hang", 30}}));
    auto waiting = std::make_unique<UpdateQuery>();
    waiting->execute (settings, {"VST v3", "Test Host", "testhost"});
    // Waits until the server has recorded the request, so that the query is destroyed in the
    // middle of it and not before it was sent.
    ASSERT_TRUE (test::runMessageLoopUntil ([this] { return server.requests().size() == 1; }));
    waiting.reset();
    // Gives messages still queued for the destroyed query a chance to be delivered while the test
    // can notice. There is no expectation to fail: the test passes by getting here without a crash
    // or a hang.
    test::runMessageLoopFor (50);
}

TEST (UpdateReplyText, ReadsUtf8AsItIsAndAnythingElseByteByByte)
{
    // The fallback maps each byte to the character of the same number: 0xe9 becomes U+00E9, which
    // UTF-8 writes as c3 a9, so the second and third rows expect the same text. The overlong pair
    // c0 bc would decode to "<" if accepted; instead it gives the two characters U+00C0 and
    // U+00BC.
    const struct
    {
        const char* name;
        std::vector<unsigned char> bytes;
        juce::String expected;
    } cases[] = {
        {"plain text", {'{', '}'}, "{}"},
        {"UTF-8", {'c', 'a', 'f', 0xc3, 0xa9}, juce::String::fromUTF8 ("caf\xc3\xa9")},
        {"a Latin-1 byte", {'c', 'a', 'f', 0xe9}, juce::String::fromUTF8 ("caf\xc3\xa9")},
        {"a UTF-16 byte-order mark", {0xfe, 0xff, '{'}, juce::String::fromUTF8 ("\xc3\xbe\xc3\xbf{")},
        {"an overlong form", {0xc0, 0xbc}, juce::String::fromUTF8 ("\xc3\x80\xc2\xbc")},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (UpdateQuery::replyText (juce::MemoryBlock (c.bytes.data(), c.bytes.size())), c.expected);
    }
}

TEST (UpdateReplyText, ReplyOfTheLargestSizeThatIsNotUtf8IsReadInLinearTime)
{
    // A reply of the size limit whose text holds one byte that is not UTF-8 every few bytes.
    juce::MemoryBlock body ((size_t)UpdateQuery::maximumReplySize);
    auto* bytes = static_cast<unsigned char*> (body.getData());
    // 0xe9 opens a three-byte sequence in UTF-8, but an "a" or the end of the data follows, so
    // each one is invalid.
    for (size_t i = 0; i < body.getSize(); ++i)
        bytes[i] = i % 4 == 3 ? 0xe9 : 'a';

    const auto text = test::resultWithin (20000, [body] { return UpdateQuery::replyText (body); });
    ASSERT_TRUE (text.has_value()) << "decoding a reply of the size limit did not end within 20 s";
    // Each byte gives one character, so the length equals the byte count even though every 0xe9
    // takes two bytes as UTF-8.
    EXPECT_EQ (text->length(), UpdateQuery::maximumReplySize);
    // The literal is split because a hex escape takes in all hex digits that follow, and the next
    // "a" is one.
    EXPECT_EQ (text->substring (0, 8), juce::String::fromUTF8 ("aaa\xc3\xa9"
                                                               "aaa\xc3\xa9"));
}

TEST (UpdateSignature, SignatureLongerThanTheModulusIsRefusedBeforeItIsParsed)
{
    const auto key = UpdateSignature::Key::fromText (UpdateServer::publicKey());
    ASSERT_TRUE (key.has_value());
    const juce::MemoryBlock body ("{}", 2);
    const auto digits = UpdateSignature::maximumDigitsFor (*key);
    // Each hex digit holds 4 bits, so 512 digits correspond to a 2048-bit modulus.
    EXPECT_EQ (digits, 512);

    // Parsing a number of a million digits took minutes; the length alone says it is no signature.
    const auto refused =
        test::resultWithin (10000,
                            [body] {
                                return UpdateSignature::verify (UpdateServer::publicKey(),
                                                                juce::String::repeatedString ("1", 1000000), body);
                            });
    ASSERT_TRUE (refused.has_value()) << "checking an overlong signature did not end within 10 s";
    // `refused` holds what `verify` returned, so false means the signature was refused.
    EXPECT_FALSE (*refused);
}

TEST (UpdateServer, SettingsFileAndEnvironmentNameTheServer)
{
    // Saved and cleared, because a variable set in the surrounding environment would override the
    // default and the settings file checked below. The checks are non-fatal, so the restoring code
    // at the end is reached even when one fails.
    const auto previous = juce::SystemStats::getEnvironmentVariable (UpdateServer::addressVariable, {});
    unsetenv (UpdateServer::addressVariable);
    auto folder = juce::File::createTempFile ("settings");
    juce::PropertiesFile settings (folder.getChildFile ("Korvel.settings"), juce::PropertiesFile::Options());

    EXPECT_EQ (UpdateServer::address (nullptr), UpdateServer::defaultAddress);
    EXPECT_EQ (UpdateServer::address (&settings), UpdateServer::defaultAddress);
    settings.setValue (UpdateServer::settingsKey, "http://10.0.0.2:8080/");
    // The stored address ends in a slash and the path begins with one; the joined URL has just one
    // between them.
    EXPECT_EQ (UpdateServer::url (&settings, "/a").toString (false), "http://10.0.0.2:8080/a");
    setenv (UpdateServer::addressVariable, "http://127.0.0.1:1", 1);
    // The settings value is still present, so this shows that the environment takes precedence.
    EXPECT_EQ (UpdateServer::address (&settings), "http://127.0.0.1:1");

    if (previous.isEmpty())
        unsetenv (UpdateServer::addressVariable);
    else
        setenv (UpdateServer::addressVariable, previous.toRawUTF8(), 1);
}

TEST (UpdateQueryProcessor, ProcessorAsksHalfASecondAfterItsCreationAndFlagsTheNews)
{
    test::LocalUpdateServer server;
    ASSERT_TRUE (server.isRunning());
    test::ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_VST3);
    // The processor's own settings file holds the installation id it sends.
    AudioProcessor processor (false, true);
    auto& settings = *processor.getSettings();
    // The reply has to name the id this processor will send, so it is taken from the processor's
    // own settings before the reply is built.
    const auto id = UpdateQuery::installationIdOf (settings);
    server.setCheckReply (test::route ({{"body", reply (newerVersion, id)}}));

    int arrived = 0;
    Object observer;
    processor.updateResultArrived.connect (&observer, [&arrived] { ++arrived; });
    // The message loop has not run since the processor was created, and creation alone must not
    // send anything.
    EXPECT_TRUE (server.requests().isEmpty());
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return arrived > 0; }, 20000));

    EXPECT_TRUE (processor.hasUnseenUpdateResult());
    EXPECT_EQ (processor.getUpdateQuery().getResult().versionAvailable, 65546);
    ASSERT_EQ (server.requests().size(), 1);
    EXPECT_TRUE (server.requests()[0].contains ("uuid=" + id));
    // A space in a query string may be written as %20 or as a plus sign; either is accepted.
    EXPECT_TRUE (server.requests()[0].contains ("plugin_type=VST%20v3") ||
                 server.requests()[0].contains ("plugin_type=VST+v3"));
}

TEST (UpdateQueryProcessor, ProcessorMadeWithoutUpdateChecksAsksNothing)
{
    test::LocalUpdateServer server;
    ASSERT_TRUE (server.isRunning());
    auto processor = test::makeProcessor();
    // Longer than the half second after which a processor with update checks sends its request, so
    // a request would have shown up by now.
    test::runMessageLoopFor (800);
    EXPECT_TRUE (server.requests().isEmpty());
    EXPECT_FALSE (processor->getUpdateQuery().isRunning());
}

} // namespace
} // namespace korvel
