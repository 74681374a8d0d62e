// The real-time factor of the whole machine rendering offline: the runner in host-driven
// mode on our test firmware and DSP program, everything on one thread pinned to one core,
// blocks of 256 frames, a note held through the middle of the run. For each DSP engine it
// prints the emulated seconds per wall-clock second, and what the DSP delivered (an engine
// that cannot run the DSP program delivers no frames, which would make its time meaningless),
// and whether the two engines rendered the same samples. What the machine prints while it
// runs goes to /dev/null. (heavy_render_bench does the same for the heavy DSP program.)
//
//   machine_render_bench [seconds of emulated time, default 20]
#include <cstdio>
#include <cstdlib>

#include "bench/machine/machine_render.h"

int main(int argc, char** argv) {
    using namespace vq4k_bench;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const bool pinned = pinToOneCore();
    BenchFolder folder(VQ4K_TEST_FIRMWARE, VQ4K_TEST_BOOT_ROM);
    if (!folder.ok()) return 2;

    std::printf("whole machine, offline render of %.1f s of emulated time, blocks of 256 frames%s\n", seconds,
                pinned ? ", pinned to one core" : "");
    double factor[2] = {};
    uint64_t hash[2] = {};
    const char* engines[2] = {"interpreter", "recompiler"};
    for (int i = 0; i < 2; ++i) {
        const ChildRender c = renderInChild(engines[i], folder.path(), seconds);
        const RenderResult& r = c.result;
        factor[i] = r.wallSeconds > 0 ? r.emulatedSeconds / r.wallSeconds : 0;
        hash[i] = r.samplesHash;
        std::printf("RESULT %-11s %6.2fx real time (%.2f s emulated in %.2f s wall); the DSP delivered %llu of %llu frames\n",
                    engines[i], factor[i], r.emulatedSeconds, r.wallSeconds,
                    static_cast<unsigned long long>(r.framesFromDsp),
                    static_cast<unsigned long long>(r.framesFromDsp + r.silentFrames));
        if (!c.ending.empty()) std::printf("RESULT %-11s the render's process %s\n", engines[i], c.ending.c_str());
    }
    if (factor[0] > 0) std::printf("RESULT recompiler / interpreter: %.2f\n", factor[1] / factor[0]);
    std::printf("RESULT the two engines rendered %s samples\n", hash[0] == hash[1] ? "the same" : "DIFFERENT");
    return 0;
}
