// Host audio streams through a real sound system: a JACK server with its dummy driver, started
// by the test where the machine has the server program. Shows the system default entry, a
// render and a capture stream running on it, and a render stream ending by itself when the
// server goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "apps/emulator/host/audio_endpoint.h"
#include "wait_until.h"
#include "apps/emulator/host/host_audio_input.h"
#include "apps/emulator/host/host_audio_output.h"

namespace {

using namespace std::chrono_literals;

bool hasJackEndpoint() {
    for (const AudioEndpoint& e : listRenderEndpoints())
        if (e.id.rfind("jack:", 0) == 0) return true;
    return false;
}

// A JACK server of this test alone, on the dummy driver at 48,000 Hz, named after the test's
// process so that suites run side by side each have their own. The server registry keeps a
// slot per name until the server leaves it at a clean exit (a server of the same name takes
// over a dead one's slot, a new name never does): the server is ended with SIGTERM, and it
// gets SIGTERM also when the test's process is killed first.
class DummyJackServer {
public:
    DummyJackServer() : m_name("vq4k_test_jack_" + std::to_string(::getpid())) {
        ::setenv("JACK_DEFAULT_SERVER", m_name.c_str(), 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(126);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const char* argv[] = {"jackd", "--no-realtime", "-n", m_name.c_str(), "-d",   "dummy",
                                  "-r",    "48000",         "-p", "256",          nullptr};
            ::execvp("jackd", const_cast<char**>(argv));
            ::_exit(127);
        }
        // Up once its endpoint is listed; a server that ended (it could not start) is not waited
        // for. A minute as the last guard.
        if (m_pid > 0)
            vq4k_test::waitUntil(
                [&] {
                    if (::waitpid(m_pid, nullptr, WNOHANG) != 0) m_pid = -1;
                    return m_pid <= 0 || hasJackEndpoint();
                },
                60s);
    }
    ~DummyJackServer() { stop(); }
    bool up() const { return m_pid > 0 && hasJackEndpoint(); }
    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        // A server that has not gone after a minute is killed, so the test never hangs.
        if (!vq4k_test::waitUntil([&] { return ::waitpid(m_pid, nullptr, WNOHANG) != 0; }, 60s)) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        // The semaphore files the server made for its clients stay behind; they carry its name.
        const std::string prefix = "jack_sem." + std::to_string(::getuid()) + "_" + m_name + "_";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec))
            if (e.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(e.path(), ec);
    }

private:
    const std::string m_name;
    pid_t m_pid = -1;
};

bool haveJackd() { return std::system("command -v jackd > /dev/null 2>&1") == 0; }

using vq4k_test::waitUntil;

TEST(HostAudioJack, StreamsRunOnTheServerAndEndWhenItGoesAway) {
    if (!haveJackd()) GTEST_SKIP() << "skipped: no JACK server program";
    DummyJackServer server;
    ASSERT_TRUE(server.up());

    const auto list = listRenderEndpoints();
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[0].id, "");
    EXPECT_EQ(list[0].name.rfind("System default (", 0), 0u) << list[0].name;

    std::atomic<uint64_t> played{0}, captured{0};
    HostAudioOutput out;
    out.start(
        "", [&](float*, uint32_t n) { return played += n, n; }, 20);
    HostAudioInput in;
    in.start("", [&](const float*, uint32_t n) { captured += n; });
    ASSERT_TRUE(waitUntil([&] { return played.load() > 9600 && captured.load() > 9600; }, 60s))
        << out.lastError() << " / " << in.lastError();
    EXPECT_EQ(out.deviceMixRate.load(), 48000);
    EXPECT_EQ(out.underrunFrames.load(), 0u);
    in.stop();

    testing::internal::CaptureStdout();
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return out.ended(); }, 60s));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(out.lastError().empty());
    EXPECT_EQ(printed, "[HOST-AUDIO] output stream ended: " + out.lastError() + "\n");
    std::printf("%s", printed.c_str());
}

}  // namespace
