// Host audio streams through a real sound system: a JACK server with its dummy driver, started
// by the test where the machine has the server program. Shows the system default entry, a
// render and a capture stream running on it, and a render stream ending by itself when the
// server goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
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
#include "support/wait_for_condition.h"
#include "apps/emulator/host/host_audio_input.h"
#include "apps/emulator/host/host_audio_output.h"

namespace {

using namespace std::chrono_literals;

bool hasJackEndpoint() {
    for (const AudioEndpoint& e : listRenderEndpoints())
        if (e.id.rfind("jack:", 0) == 0) return true;
    return false;
}

// One JACK test at a time on the machine, across processes: the servers of one user share
// files under /dev/shm, and one that starts or ends beside another can take away what the
// other's clients use (seen with two suites side by side: the other test's endpoints vanished
// or its streams found no device). The lock is not passed on to the server, so a server left
// behind by a killed test does not hold it. A generous guard, as a test holds it for seconds.
class MachineWideJackLock {
public:
    MachineWideJackLock() {
        const std::string path = (std::filesystem::temp_directory_path() / "vq4k_test_jack.lock").string();
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd >= 0 &&
            !vq4k_test::waitForCondition([&] { return ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }, std::chrono::minutes(3))) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~MachineWideJackLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    MachineWideJackLock(const MachineWideJackLock&) = delete;
    MachineWideJackLock& operator=(const MachineWideJackLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The server's name: the first of a few names whose lock file no other process holds. The
// server registry has eight slots and keeps a name's slot after its server is gone (a server
// stopped while a client is connected, as here, does not give it back); a later server of the
// same name takes it over, one of a new name never does. So the names come from a small pool
// rather than from the process id, and each is held with a lock for the life of the process
// that holds it (the server inherits it, so that a server left behind keeps its name), which
// the system releases however that ends.
class ServerName {
public:
    static constexpr int kNames = 4;

    ServerName() {
        for (int k = 0; k < kNames && m_lock < 0; ++k) take(k, LOCK_EX | LOCK_NB);
        if (m_lock < 0) take(static_cast<int>(::getpid() % kNames), LOCK_EX);  // all in use: wait for one
    }
    ~ServerName() {
        if (m_lock >= 0) ::close(m_lock);
    }
    ServerName(const ServerName&) = delete;
    ServerName& operator=(const ServerName&) = delete;
    const std::string& name() const { return m_name; }

private:
    void take(int k, int how) {
        const std::string name = "vq4k_test_jack_" + std::to_string(k);
        const std::string lock = (std::filesystem::temp_directory_path() / (name + ".lock")).string();
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0666);
        if (fd < 0) return;
        if (::flock(fd, how) == 0) {
            m_lock = fd;
            m_name = name;
        } else {
            ::close(fd);
        }
    }

    int m_lock = -1;
    std::string m_name = "vq4k_test_jack_0";
};

// A JACK server of this test alone, on the dummy driver at 48,000 Hz, under a name that no
// other process uses while this one runs (ServerName), started while no other JACK test runs
// (MachineWideJackLock). It is ended with SIGTERM, and gets SIGTERM also when the test's
// process is killed first.
class DummyJackServer {
public:
    DummyJackServer() : m_name(m_serverName.name()) {
        if (!m_lock.held()) return;  // another JACK test held the machine for minutes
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
            vq4k_test::waitForCondition(
                [&] {
                    if (::waitpid(m_pid, nullptr, WNOHANG) != 0) m_pid = -1;
                    return m_pid <= 0 || hasJackEndpoint();
                },
                60s);
    }
    ~DummyJackServer() { stop(); }
    bool up() const { return m_lock.held() && m_pid > 0 && hasJackEndpoint(); }
    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        // A server that has not gone after a minute is killed, so the test never hangs.
        if (!vq4k_test::waitForCondition([&] { return ::waitpid(m_pid, nullptr, WNOHANG) != 0; }, 60s)) {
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
    const MachineWideJackLock m_lock;
    const ServerName m_serverName;
    const std::string m_name;
    pid_t m_pid = -1;
};

bool haveJackd() { return std::system("command -v jackd > /dev/null 2>&1") == 0; }

using vq4k_test::waitForCondition;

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
    ASSERT_TRUE(waitForCondition([&] { return played.load() > 9600 && captured.load() > 9600; }, 60s))
        << out.lastError() << " / " << in.lastError();
    EXPECT_EQ(out.deviceMixRate.load(), 48000);
    EXPECT_EQ(out.underrunFrames.load(), 0u);
    in.stop();

    testing::internal::CaptureStdout();
    server.stop();
    ASSERT_TRUE(waitForCondition([&] { return out.ended(); }, 60s));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(out.lastError().empty());
    EXPECT_EQ(printed, "[HOST-AUDIO] output stream ended: " + out.lastError() + "\n");
    std::printf("%s", printed.c_str());
}

}  // namespace
