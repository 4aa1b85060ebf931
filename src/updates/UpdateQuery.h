#pragma once

#include "common/Object.h"
#include "common/Signal.h"
#include "updates/WebStreamThread.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

namespace korvel
{

/** Asks the update server, once, whether a newer version or an announcement exists. The
    request runs on a thread of its own; the reply is believed only when it carries a valid
    signature and echoes this installation's id. Nothing here ever waits for the network on
    the message thread. */
class UpdateQuery : public Object
{
public:
    /** The installer or file offered with a version or an announcement. */
    struct Download
    {
        juce::String url, sha256, signature, fileName, afterDownloadAction;

        /** Offered only with both an address and a checksum to test it against. */
        bool isOffered() const { return url.isNotEmpty() && sha256.isNotEmpty(); }
        static Download fromJson (const juce::var& object);
    };

    struct Announcement
    {
        int id = -1;
        juce::String url;
        juce::StringArray whitelist;
        Download download;
    };

    /** What a verified reply told: a newer version (0 when none) and announcements. */
    struct Result
    {
        int versionAvailable = 0;
        juce::String releaseNotes;
        juce::StringArray whitelist;
        Download download;
        std::vector<Announcement> announcements;

        bool hasNews() const { return versionAvailable > 0 || ! announcements.empty(); }
    };

    /** Who asks: the request's parameters that depend on the plug-in's surroundings. */
    struct Requester
    {
        juce::String pluginType, host, executable;
        static Requester current (const juce::String& pluginType);
    };

    static constexpr int connectionTimeoutMs = 1000;
    static constexpr int readSize = 512;
    /** What is taken from the network stream at a time. */
    static constexpr int readBufferSize = 64 * 1024;
    static constexpr int maximumReplySize = 2 * 1024 * 1024;
    static constexpr const char* signatureHeader = "X-Updater-Signature";
    static constexpr const char* checkPath = "/korvel/updates/check.json";

    UpdateQuery();
    ~UpdateQuery() override;

    juce::String getClassName() const override { return "UpdateQuery"; }

    /** Emitted on the message thread when a verified reply offered a newer version or at
        least one announcement. */
    Signal<> resultReady;

    /** Builds the request and starts it (message thread). */
    void execute (juce::PropertiesFile& settings, const Requester& requester);
    /** The reply has arrived or the request failed: checks and parses it. */
    void handleFinished();
    /** A whole reply with its signature header: parsed when the signature holds. */
    bool handleReply (const juce::String& signature, const juce::MemoryBlock& body);
    /** A reply's bytes as text, whatever bytes they are. */
    static juce::String replyText (const juce::MemoryBlock& body);
    /** Reads a reply's text; true when it had something to tell (and `resultReady` was emitted). */
    bool parse (const juce::String& text);

    const Result& getResult() const noexcept { return result; }
    bool isRunning() const noexcept { return downloadThread != nullptr; }
    /** True once the server has really answered: a verified reply that echoed this
        installation's id, whether or not it had news. */
    bool hasAnswered() const noexcept { return answered; }
    const juce::String& getInstallationId() const noexcept { return installationId; }
    /** The id replies must echo; `execute` sets it from the settings. */
    void setInstallationId (const juce::String& id) { installationId = id; }

    /** The settings' installation id, created (version-4 UUID) when there is none yet. */
    static juce::String installationIdOf (juce::PropertiesFile& settings);
    /** The request for the given installation, with its parameters in the server's order. */
    static juce::URL requestUrl (const juce::PropertiesFile* settings, const juce::String& installationId,
                                 const Requester& requester);
    /** This program's version as major × 65536 + minor × 256 + patch. */
    static int ownVersionCode();

    /** Fetches the request on its own thread; its end is reported on the message thread. */
    class DownloadThread : public WebStreamThread
    {
    public:
        explicit DownloadThread (juce::URL);
        ~DownloadThread() override;

        juce::String getClassName() const override { return "UpdateQuery::DownloadThread"; }

        /** Emitted on the message thread once the thread has ended, however it ended. */
        Signal<> finished;

        /** Valid after `finished`: the body was read to its end within the size limit. */
        bool isCompleted() const noexcept { return completed.load(); }
        const juce::String& getSignature() const noexcept { return signature; }
        const juce::MemoryBlock& getBody() const noexcept { return body; }
        int getStatusCode() const noexcept { return statusCode; }

        void handleAsyncUpdate() override { finished(); }

    private:
        void prepare (juce::WebInputStream&) override;
        void transfer (juce::WebInputStream&) override;

        std::atomic<bool> completed { false };
        juce::String signature;
        juce::MemoryBlock body;
        int statusCode = 0;
    };

private:
    juce::String installationId;
    juce::String publicKey;
    std::unique_ptr<DownloadThread> downloadThread;
    Result result;
    bool answered = false;
};

} // namespace korvel
