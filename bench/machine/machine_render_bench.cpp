// The real-time factor of the whole machine rendering offline: the runner in host-driven
// mode on our test firmware and DSP program, everything on one thread pinned to one core,
// blocks of 256 frames, a note held through the middle of the run. For each DSP engine it
// prints the emulated seconds per wall-clock second, and what the DSP delivered (an engine
// that cannot run the DSP program delivers no frames, which would make its time meaningless),
// and whether the two engines rendered the same samples. What the machine prints while it
// runs goes to /dev/null.
//
//   machine_render_bench [seconds of emulated time, default 20]
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/h8s/h8s2350_emulator.h"
#include "machine/machine.h"
#include "machine/vq4k_runner.h"

namespace {

struct Result {
    double wallSeconds = 0;
    double emulatedSeconds = 0;
    uint64_t framesFromDsp = 0;
    uint64_t silentFrames = 0;
    uint64_t samplesHash = 1469598103934665603ull;  // FNV-1a over every rendered sample
};

void hashSamples(uint64_t& h, const std::vector<float>& samples) {
    for (float f : samples) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        for (int i = 0; i < 4; ++i) h = (h ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }
}

// Standard output and error go to /dev/null while the machine runs.
class Silenced {
public:
    Silenced() {
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = ::dup(1);
        m_err = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~Silenced() {
        std::fflush(stdout);
        std::fflush(stderr);
        if (m_out >= 0) ::dup2(m_out, 1), ::close(m_out);
        if (m_err >= 0) ::dup2(m_err, 2), ::close(m_err);
    }
    Silenced(const Silenced&) = delete;
    Silenced& operator=(const Silenced&) = delete;

private:
    int m_out = -1, m_err = -1;
};

Result renderWith(const char* engine, const std::string& folder, double seconds) {
    Silenced quiet;
    ::setenv("VQ4K_DSPENGINE", engine, 1);
    VQ4400::Vq4kRunner::Config config;
    config.machineFolder = folder;
    config.romPath = "flash.bin";
    config.quietBoot = true;
    config.saveFlashState = false;
    VQ4400::Vq4kRunner runner(config, VQ4400::Vq4kRunner::Callbacks{});
    Result r;
    if (!runner.init() || !runner.startManual()) return r;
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
        hashSamples(r.samplesHash, left);
        hashSamples(r.samplesHash, right);
    }
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.emulatedSeconds = static_cast<double>(runner.machine()->board().getCycles()) / 1e7;
    r.silentFrames = runner.underrunFrames();
    runner.stop();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    // One core: the machine's only thread stays on the CPU it starts on.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    const bool pinned = sched_setaffinity(0, sizeof one, &one) == 0;

    char pattern[] = "/tmp/vq4k_bench_XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) return 2;
    std::filesystem::copy_file(VQ4K_TEST_FIRMWARE, std::string(dir) + "/flash.bin");
    std::filesystem::copy_file(VQ4K_TEST_BOOT_ROM, std::string(dir) + "/boot-362.bin");

    std::printf("whole machine, offline render of %.1f s of emulated time, blocks of 256 frames%s\n", seconds,
                pinned ? ", pinned to one core" : "");
    double factor[2] = {};
    uint64_t hash[2] = {};
    const char* engines[2] = {"interpreter", "recompiler"};
    for (int i = 0; i < 2; ++i) {
        std::fflush(stdout);
        const Result r = renderWith(engines[i], dir, seconds);
        factor[i] = r.wallSeconds > 0 ? r.emulatedSeconds / r.wallSeconds : 0;
        hash[i] = r.samplesHash;
        std::printf("RESULT %-11s %6.2fx real time (%.2f s emulated in %.2f s wall); the DSP delivered %llu of %llu frames\n",
                    engines[i], factor[i], r.emulatedSeconds, r.wallSeconds,
                    static_cast<unsigned long long>(r.framesFromDsp),
                    static_cast<unsigned long long>(r.framesFromDsp + r.silentFrames));
    }
    if (factor[0] > 0) std::printf("RESULT recompiler / interpreter: %.2f\n", factor[1] / factor[0]);
    std::printf("RESULT the two engines rendered %s samples\n", hash[0] == hash[1] ? "the same" : "DIFFERENT");
    std::filesystem::remove_all(dir);
    return 0;
}
