#include "cli/CliFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace korvel;

namespace
{
/** Stands where a program goes for display :0 when DISPLAY is unset or empty: the abstract
    socket and the lock file an X server on :0 keeps. Counts the connections that come from
    korvel-cli and closes every connection at once. */
class FakeDisplayZero
{
public:
    // Any step that fails returns with `listening` still false; the destructor then releases
    // whatever had been opened by that point.
    FakeDisplayZero()
    {
        // The lock first, as X servers take it: a server starting meanwhile picks another display.
        lock = ::open (lockPath, O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (lock < 0)
            return;
        // The pid is padded to ten characters and followed by a newline, eleven bytes in all: 1234
        // becomes six spaces, the digits and the newline.
        const auto pid = juce::String::formatted ("%10d\n", (int)::getpid());
        (void)!::write (lock, pid.toRawUTF8(), (size_t)pid.length());

        listener = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const char name[] = "/tmp/.X11-unix/X0";
        // The name starts at the second byte. The first stays zero from the initialisation above,
        // which is what puts the address in Linux's abstract namespace.
        std::memcpy (address.sun_path + 1, name, sizeof (name) - 1);
        // Every byte within the length belongs to an abstract name, so the terminating zero is
        // left out: 2 bytes for the family, 1 for the leading zero and 17 for the name give 20.
        const auto length = (socklen_t)(offsetof (sockaddr_un, sun_path) + 1 + sizeof (name) - 1);
        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), length) != 0 || ::listen (listener, 16) != 0)
            return;
        listening = true;
        // Started last, since the thread reads `listener`, which must not change from here until
        // the join.
        thread = std::thread ([this] { serve(); });
    }

    // The thread is joined before the listener is closed, so it never polls a closed descriptor.
    // The lock file is removed only if this object created it; one that belongs to a running
    // server stays.
    ~FakeDisplayZero()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (listener >= 0)
            ::close (listener);
        if (lock >= 0)
        {
            ::close (lock);
            ::unlink (lockPath);
        }
    }

    bool isListening() const noexcept { return listening; }
    int connectionsFromTheTool() const noexcept { return fromTool.load(); }

private:
    void serve()
    {
        // /proc/PID/exe leads to the real executable, so a tool path that is itself a link is
        // followed before the two are compared.
        const auto tool = juce::File (KORVEL_CLI_PATH).getLinkedTarget().getFullPathName();
        while (!stop)
        {
            // The timeout of 20 ms bounds how long the loop takes to notice `stop` when nobody
            // connects.
            pollfd waiting{listener, POLLIN, 0};
            if (::poll (&waiting, 1, 20) <= 0)
                continue;
            const auto connection = ::accept (listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            ucred peer{};
            socklen_t size = sizeof (peer);
            if (::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
            {
                // Looked up before the connection is closed: once the peer has ended, its /proc
                // entry no longer names an executable.
                const juce::File exe ("/proc/" + juce::String ((int)peer.pid) + "/exe");
                if (exe.getLinkedTarget().getFullPathName() == tool)
                    ++fromTool;
            }
            ::close (connection);
        }
    }

    static constexpr const char* lockPath = "/tmp/.X0-lock";
    int lock = -1, listener = -1;
    bool listening = false;
    std::atomic<bool> stop{false};
    std::atomic<int> fromTool{0};
    std::thread thread;
};
} // namespace

TEST (CliDisplay, TheToolOpensNoDisplayWhenDisplayIsUnsetOrEmpty)
{
    FakeDisplayZero display;
    if (!display.isListening())
        GTEST_SKIP() << "display :0 is taken on this machine";

    test::TemporaryFolder folder;
    const auto sample = folder["Hit.wav"];
    ASSERT_TRUE (test::writeAudioFile (sample, test::makeHit (4800, 48000), 48000, 24));
    const auto kit = folder["Kit.korvel"];
    ASSERT_TRUE (
        test::writeKit (kit, {{"Hit.wav", sample}}, "<sounds>" + test::storedSound (0, "Hit.wav") + "</sounds>"));
    const auto midi = folder["notes.mid"];
    ASSERT_TRUE (test::MidiFixture::write (midi, {{0, 120.0}}, {{0, 36, 127}}));

    const std::vector<juce::StringArray> commands{
        {"render", "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--out",
         folder["out.wav"].getFullPathName()},
        {"convert", kit.getFullPathName(), folder["Converted.korvel"].getFullPathName()},
        {"info", kit.getFullPathName()},
        {"analyse", sample.getFullPathName()},
    };
    // Arguments for env: the first pair removes the variable, the second sets it to an empty
    // string. The second round writes to the same output paths as the first, so the commands must
    // also succeed when those files exist.
    const std::vector<juce::StringArray> environments{{"-u", "DISPLAY"}, {"DISPLAY="}};

    for (auto& environment : environments)
        for (auto& command : commands)
        {
            SCOPED_TRACE ((environment.joinIntoString (" ") + " korvel-cli " + command[0]).toStdString());
            const auto before = display.connectionsFromTheTool();
            // The tool waits for the server's answer on a connection, so it is counted
            // before the tool ends.
            const auto run = test::runTool (command, 120000, environment);
            EXPECT_EQ (run.status, 0) << run.err;
            EXPECT_EQ (display.connectionsFromTheTool(), before);
        }
}
