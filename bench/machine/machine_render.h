// The whole machine rendering offline for the benchmarks: the runner in host-driven mode on
// a machine folder with one of our test firmware images, blocks of 256 frames, a note held
// through the middle half of the run, on the DSP engine asked for. What the machine prints
// while it runs goes to /dev/null. Each render runs in a child process that hands its
// figures over before the machine is stopped and destroyed, so that a teardown that fails
// is reported without losing them.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/machine/bench_process.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/machine.h"
#include "machine/vq4k_runner.h"

namespace vq4k_bench {

struct RenderResult {
    double wallSeconds = 0;
    double emulatedSeconds = 0;
    uint64_t framesFromDsp = 0;
    uint64_t silentFrames = 0;
    uint64_t samplesHash = 1469598103934665603ull;  // FNV-1a over every rendered sample
    double peak = 0;
};

inline void hashSamples(uint64_t& h, const std::vector<float>& samples) {
    for (float f : samples) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        for (int i = 0; i < 4; ++i) h = (h ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }
}

// A temporary machine folder with the firmware image as flash.bin and the boot ROM.
class BenchFolder {
public:
    BenchFolder(const std::string& firmware, const std::string& bootRom) {
        char pattern[] = "/tmp/vq4k_bench_XXXXXX";
        if (const char* d = ::mkdtemp(pattern)) m_dir = d;
        if (m_dir.empty()) return;
        std::error_code e1, e2;
        std::filesystem::copy_file(firmware, m_dir + "/flash.bin", e1);
        std::filesystem::copy_file(bootRom, m_dir + "/boot-362.bin", e2);
        if (e1 || e2) {
            std::filesystem::remove_all(m_dir);
            m_dir.clear();
        }
    }
    ~BenchFolder() {
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    bool ok() const { return !m_dir.empty(); }
    const std::string& path() const { return m_dir; }

private:
    std::string m_dir;
};

// Renders in this process; `rendered` gets the figures before the runner stops.
template <class Rendered>
void renderWith(const char* engine, const std::string& folder, double seconds, Rendered rendered) {
    Silenced quiet;
    ::setenv("VQ4K_DSPENGINE", engine, 1);
    VQ4400::Vq4kRunner::Config config;
    config.machineFolder = folder;
    config.romPath = "flash.bin";
    config.quietBoot = true;
    config.saveFlashState = false;
    VQ4400::Vq4kRunner runner(config, VQ4400::Vq4kRunner::Callbacks{});
    RenderResult r;
    if (!runner.init() || !runner.startManual()) {
        rendered(r);
        return;
    }
    const uint32_t block = 256;
    const uint64_t total = static_cast<uint64_t>(seconds * 48000);
    std::vector<float> left(block), right(block);
    std::vector<uint8_t> valid(block);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t done = 0; done < total; done += block) {
        VQ4400::Vq4kRunner::MidiEvent e;
        size_t n = 0;
        if (done <= total / 4 && total / 4 < done + block) {
            e = {static_cast<uint32_t>(total / 4 - done), 3, {0x90, 69, 100}};
            n = 1;
        } else if (done <= 3 * total / 4 && 3 * total / 4 < done + block) {
            e = {static_cast<uint32_t>(3 * total / 4 - done), 3, {0x80, 69, 0}};
            n = 1;
        }
        runner.render(left.data(), right.data(), block, &e, n, valid.data());
        for (uint8_t v : valid) r.framesFromDsp += v;
        for (float f : left) r.peak = std::max(r.peak, static_cast<double>(std::abs(f)));
        hashSamples(r.samplesHash, left);
        hashSamples(r.samplesHash, right);
    }
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.emulatedSeconds = static_cast<double>(runner.machine()->board().getCycles()) / 1e7;
    r.silentFrames = runner.underrunFrames();
    rendered(r);
    runner.stop();
}

struct ChildRender {
    RenderResult result;
    bool rendered = false;  // the child handed its figures over
    std::string ending;     // how the child ended ("was killed by ...", "ended with ..."); "" for exit 0
};

inline ChildRender renderInChild(const char* engine, const std::string& folder, double seconds) {
    ChildRender c;
    int fds[2];
    if (::pipe(fds) != 0) {
        c.ending = "was not started (no pipe)";
        return c;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        renderWith(engine, folder, seconds, [&](const RenderResult& r) {
            [[maybe_unused]] const ssize_t n = ::write(fds[1], &r, sizeof r);
            ::close(fds[1]);
        });
        std::_Exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        c.ending = "was not started (no child process)";
        return c;
    }
    unsigned char bytes[sizeof(RenderResult)];
    c.rendered = ::read(fds[0], bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    if (c.rendered) std::memcpy(&c.result, bytes, sizeof bytes);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        c.ending = std::string("was killed by signal ") + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
                   ")" + (c.rendered ? " after rendering, at the machine's teardown" : "");
    else if (WEXITSTATUS(status) != 0)
        c.ending = "ended with exit status " + std::to_string(WEXITSTATUS(status));
    return c;
}

}  // namespace vq4k_bench
