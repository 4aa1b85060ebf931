#pragma once

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <unistd.h>

namespace korvel::test
{

/** The loopback update server of update_server.py, in a folder of its own, with the
    environment pointing the program at it for as long as it lives. */
class LocalUpdateServer
{
public:
    LocalUpdateServer()
    {
        folder.createDirectory();
        setRoutes (juce::DynamicObject::Ptr (new juce::DynamicObject()).get());
        const juce::StringArray command {"python3", juce::String (KORVEL_TESTS_DIR) + "/updates/update_server.py",
                                         routesFile().getFullPathName(), requestLog().getFullPathName(),
                                         keyFile().getFullPathName()};
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return;

        // One line: the port and the public keys (the first server on this machine makes them,
        // which takes a few seconds; later ones read them from the key file).
        juce::String line;
        char c = 0;
        while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;
        const auto info = juce::JSON::parse (line);
        port = info.getProperty ("port", 0);
        key = info.getProperty ("key", {}).toString();
        key3 = info.getProperty ("key3", {}).toString();

        previousAddress = juce::SystemStats::getEnvironmentVariable ("KORVEL_UPDATE_SERVER", {});
        previousKey = juce::SystemStats::getEnvironmentVariable ("KORVEL_UPDATE_PUBLIC_KEY", {});
        setenv ("KORVEL_UPDATE_SERVER", address().toRawUTF8(), 1);
        useKey (key);
    }

    ~LocalUpdateServer()
    {
        process.kill();
        restore ("KORVEL_UPDATE_SERVER", previousAddress);
        restore ("KORVEL_UPDATE_PUBLIC_KEY", previousKey);
        folder.deleteRecursively();
    }

    bool isRunning() const { return port > 0; }
    juce::String address() const { return "http://127.0.0.1:" + juce::String (port); }

    /** The key the program believes from now on (its query objects read it when made). */
    static void useKey (const juce::String& text) { setenv ("KORVEL_UPDATE_PUBLIC_KEY", text.toRawUTF8(), 1); }

    /** Replaces every route: an object from path to route (see update_server.py). */
    void setRoutes (const juce::var& routes)
    {
        auto temp = folder.getChildFile ("routes.tmp");
        temp.replaceWithText (juce::JSON::toString (routes));
        temp.moveFileTo (routesFile());
    }

    /** One route, for the update check's path. */
    void setCheckReply (const juce::var& route)
    {
        juce::DynamicObject::Ptr routes (new juce::DynamicObject());
        routes->setProperty ("/korvel/updates/check.json", route);
        setRoutes (routes.get());
    }

    /** The paths with their queries, in the order the server saw them. */
    juce::StringArray requests() const
    {
        juce::StringArray lines;
        lines.addLines (requestLog().loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File getFolder() const { return folder; }

    juce::String key, key3;

private:
    juce::File routesFile() const { return folder.getChildFile ("routes.json"); }
    juce::File requestLog() const { return folder.getChildFile ("requests.log"); }
    static juce::File keyFile()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvel-update-test-keys.json");
    }

    static void restore (const char* name, const juce::String& value)
    {
        if (value.isEmpty())
            unsetenv (name);
        else
            setenv (name, value.toRawUTF8(), 1);
    }

    // Named after the process: test processes started side by side would otherwise pick the
    // same free name at the same moment and share one server's routes and request log.
    juce::File folder {juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getNonexistentChildFile ("korvel-update-server-" + juce::String (getpid()), "")};
    juce::ChildProcess process;
    int port = 0;
    juce::String previousAddress, previousKey;
};

/** A route as a JSON object, from name-value pairs. */
inline juce::var route (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    for (auto& [name, value] : fields)
        object->setProperty (name, value);
    return object.get();
}

} // namespace korvel::test
