#include "updates/UpdateQuery.h"
#include "common/JsonSyntax.h"
#include "common/Log.h"
#include "common/Utf8.h"
#include "updates/UpdateServer.h"
#include "updates/UpdateSignature.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace korvel
{

namespace
{
juce::StringArray stringsOf (const juce::var& array)
{
    juce::StringArray strings;
    if (const auto* items = array.getArray())
        for (const auto& item : *items)
            strings.add (item.toString());
    return strings;
}
} // namespace

UpdateQuery::Download UpdateQuery::Download::fromJson (const juce::var& object)
{
    return {object.getProperty ("download", {}).toString(), object.getProperty ("sha256", {}).toString(),
            object.getProperty ("signature", {}).toString(), object.getProperty ("file_name", {}).toString(),
            object.getProperty ("after_download_action", {}).toString()};
}

UpdateQuery::Requester UpdateQuery::Requester::current (const juce::String& pluginType)
{
    return {pluginType, juce::PluginHostType().getHostDescription(),
            juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName()};
}

UpdateQuery::UpdateQuery()
    : publicKey (UpdateServer::publicKey())
{
}

UpdateQuery::~UpdateQuery()
{
    if (downloadThread != nullptr)
        downloadThread->stop();
}

int UpdateQuery::ownVersionCode()
{
    const auto parts = juce::StringArray::fromTokens (KORVEL_VERSION_STRING, ".", {});
    return parts[0].getIntValue() * 65536 + parts[1].getIntValue() * 256 + parts[2].getIntValue();
}

juce::String UpdateQuery::installationIdOf (juce::PropertiesFile& settings)
{
    const juce::ScopedLock lock (settings.getLock());
    if (!settings.containsKey ("UUID"))
        settings.setValue ("UUID", juce::Uuid().toString());
    return settings.getValue ("UUID");
}

juce::URL UpdateQuery::requestUrl (const juce::PropertiesFile* settings, const juce::String& id,
                                   const Requester& requester)
{
    // No registry on this platform: the plug-in is always the 64-bit build.
    return UpdateServer::url (settings, checkPath)
        .withParameter ("uuid", id)
        .withParameter ("platform", juce::SystemStats::getOperatingSystemName())
        .withParameter ("plugin_type", requester.pluginType)
        .withParameter ("host", requester.host)
        .withParameter ("executable", requester.executable)
        .withParameter ("version", juce::String (ownVersionCode()))
        .withParameter ("word_size", "64");
}

void UpdateQuery::execute (juce::PropertiesFile& settings, const Requester& requester)
{
    installationId = installationIdOf (settings);
    const auto url = requestUrl (&settings, installationId, requester);
    KORVEL_LOG ("URL", url);

    if (downloadThread != nullptr)
        downloadThread->stop();
    downloadThread = std::make_unique<DownloadThread> (url);
    downloadThread->finished.connect (this, &UpdateQuery::handleFinished);
    downloadThread->startThread();
}

void UpdateQuery::handleFinished()
{
    // Deleted on the way out, from inside its own asynchronous update: it touches nothing after.
    auto thread = std::move (downloadThread);
    if (thread == nullptr)
        return;

    if (thread->isCompleted())
    {
        handleReply (thread->getSignature(), thread->getBody());
    }
    else
    {
        // The one line an offline machine leaves behind.
        KORVEL_LOG ("No update information, status", thread->getStatusCode());
    }
    thread->stop();
}

bool UpdateQuery::handleReply (const juce::String& signature, const juce::MemoryBlock& body)
{
    if (!UpdateSignature::verify (publicKey, signature, body))
    {
        KORVEL_LOG ("signature verification failed");
        return false;
    }
    return parse (replyText (body));
}

juce::String UpdateQuery::replyText (const juce::MemoryBlock& body)
{
    // A reply is never trusted to be well-formed text, even a signed one. (The framework's
    // reader of text data would take a leading byte-order mark for UTF-16 and read it from
    // an odd address.)
    return Utf8::fromBytes (body.getData(), body.getSize());
}

bool UpdateQuery::parse (const juce::String& text)
{
    // Only standard JSON reaches the framework's parser, which stops at assertions on some
    // of what it takes beyond that.
    if (!JsonSyntax::isAcceptable (text))
    {
        KORVEL_LOG ("Update reply is not valid JSON");
        return false;
    }
    const auto reply = juce::JSON::parse (text);
    // Only an object: the framework counts arrays as objects too.
    if (reply.getDynamicObject() == nullptr)
        return false;

    if (!reply.hasProperty ("uuid"))
    {
        KORVEL_LOG ("No response UUID");
        return false;
    }
    if (installationId.isEmpty() || reply["uuid"].toString() != installationId)
    {
        KORVEL_LOG ("Request and response UUID don't match");
        return false;
    }

    answered = true;
    result = {};
    bool news = false;

    if (reply.hasProperty ("status"))
    {
        const int version = reply.getProperty ("version_available", 0);
        if (version > ownVersionCode())
        {
            result.versionAvailable = version;
            result.releaseNotes = reply.getProperty ("release_notes", {}).toString();
            result.download = Download::fromJson (reply);
            result.whitelist = stringsOf (reply.getProperty ("whitelist", {}));
            news = true;
        }
    }

    if (const auto* messages = reply.getProperty ("messages", {}).getArray())
    {
        for (const auto& message : *messages)
        {
            Announcement a;
            a.whitelist = stringsOf (message.getProperty ("whitelist", {}));
            a.id = message.getProperty ("id", -1);
            a.url = message.getProperty ("url", {}).toString();
            a.download = Download::fromJson (message);
            result.announcements.push_back (std::move (a));
            news = true;
        }
    }

    if (news)
        resultReady();
    return news;
}

//==============================================================================
UpdateQuery::DownloadThread::DownloadThread (juce::URL u)
    : WebStreamThread ("UpdateQuery", std::move (u))
{
}

UpdateQuery::DownloadThread::~DownloadThread() { stop(); }

void UpdateQuery::DownloadThread::prepare (juce::WebInputStream& stream)
{
    stream.withConnectionTimeout (connectionTimeoutMs);
}

void UpdateQuery::DownloadThread::transfer (juce::WebInputStream& stream)
{
    if (!stream.connect (nullptr) || threadShouldExit())
        return;

    statusCode = stream.getStatusCode();
    if (statusCode != 200)
        return;

    signature = stream.getResponseHeaders()[signatureHeader];
    if (signature.isEmpty())
    {
        stream.cancel();
        return;
    }

    // The body is read in pieces of `readSize`, but through a larger buffer: the network
    // stream moves its whole remaining buffer on every read. The pieces are collected in a
    // stream that grows geometrically; appending each to the block would reallocate and copy
    // the whole body every 512 bytes.
    juce::BufferedInputStream buffered (stream, readBufferSize);
    juce::MemoryOutputStream collected;
    char piece[readSize];
    while (!threadShouldExit())
    {
        const auto got = buffered.read (piece, readSize);
        if (got > 0)
            collected.write (piece, (size_t)got);
        if (collected.getDataSize() > (size_t)maximumReplySize)
        {
            stream.cancel();
            return;
        }
        if (got <= 0)
        {
            // A read that fails before the end leaves the reply incomplete.
            body.replaceAll (collected.getData(), collected.getDataSize());
            completed = buffered.isExhausted() && !stream.isError();
            return;
        }
    }
}

} // namespace korvel
