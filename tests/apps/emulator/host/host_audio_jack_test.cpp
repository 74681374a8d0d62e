// Host audio streams through a real sound system: a JACK server with its dummy driver, started
// by the test where the machine has the server program. Shows the system default entry, a
// render and a capture stream running on it, and a render stream ending by itself when the
// server goes away.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "apps/emulator/host/audio_endpoint.h"
#include "wait_until.h"
#include "apps/emulator/host/host_audio_input.h"
#include "apps/emulator/host/host_audio_output.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

bool hasJackEndpoint() {
    for (const AudioEndpoint& e : listRenderEndpoints())
        if (e.id.rfind("jack:", 0) == 0) return true;
    return false;
}

// A JACK server of this test alone, on the dummy driver at 48,000 Hz. One fixed name: the
// server registry keeps a slot per name, and CTest runs this test on its own (resource lock).
class DummyJackServer {
public:
    DummyJackServer() {
        const std::string name = "vq4k_test_jack";
        ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const char* argv[] = {"jackd", "--no-realtime", "-n", name.c_str(), "-d",   "dummy",
                              "-r",    "48000",         "-p", "256",        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "jackd", &actions, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; m_pid > 0 && i < 100 && !hasJackEndpoint(); ++i) std::this_thread::sleep_for(50ms);
    }
    ~DummyJackServer() { stop(); }
    bool up() const { return m_pid > 0 && hasJackEndpoint(); }
    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        // A server that does not go within five seconds is killed, so the test never hangs.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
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
    ASSERT_TRUE(waitUntil([&] { return played.load() > 9600 && captured.load() > 9600; }, 10s))
        << out.lastError() << " / " << in.lastError();
    EXPECT_EQ(out.deviceMixRate.load(), 48000);
    EXPECT_EQ(out.underrunFrames.load(), 0u);
    in.stop();

    testing::internal::CaptureStdout();
    server.stop();
    ASSERT_TRUE(waitUntil([&] { return out.ended(); }, 10s));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(out.lastError().empty());
    EXPECT_EQ(printed, "[HOST-AUDIO] output stream ended: " + out.lastError() + "\n");
    std::printf("%s", printed.c_str());
}

}  // namespace
