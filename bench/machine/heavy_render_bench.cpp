// The heavy DSP program of our test images (four cascaded FIR sections of 452 taps over
// modulo or linear delay lines, most of the DSP's cycles in MAC loops with parallel moves),
// in one run:
//   - the whole machine rendering offline on each DSP engine, one thread pinned to one core
//     (machine_render.h): emulated seconds per wall-clock second, for both kinds of delay
//     line, and whether the two engines rendered the same samples;
//   - where the DSP's cycles go, on the DSP alone (heavy_dsp.h), interpreted in single steps
//     over a quarter of a second of DSP time: in the bodies of its MAC loops, idle in WAIT,
//     elsewhere;
//   - the recompiler's host instructions per DSP instruction, counted with callgrind
//     (host_instructions.h; valgrind must be installed): in the MAC loop alone (mac_loop.h,
//     given per MAC) and over the whole DSP program on the DSP alone.
//
//   heavy_render_bench [seconds of emulated time, default 10]
//   heavy_render_bench --dsp-run <modulo|linear> <frames>
//   heavy_render_bench --mac-run <modulo|linear> <passes>
//       (what the counts run under callgrind: the recompiled DSP alone for that many frames,
//       or the MAC loop for that many passes; they print "dsp_instructions=<n>" and end
//       without tearing the DSP down)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/machine/heavy_dsp.h"
#include "bench/machine/host_instructions.h"
#include "bench/machine/mac_loop.h"
#include "bench/machine/machine_render.h"

namespace {

using namespace vq4k_bench;

struct Form {
    const char* name;
    const char* image;
    const char* program;
};
const Form kForms[] = {
    {"modulo", VQ4K_TEST_HEAVY_FIRMWARE, VQ4K_TEST_IMAGES_DIR "/heavy_program.lod"},
    {"linear", VQ4K_TEST_HEAVY_LINEAR_FIRMWARE, VQ4K_TEST_IMAGES_DIR "/heavy_linear.lod"},
};

const Form* formNamed(const char* name) {
    for (const Form& f : kForms)
        if (std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

// The counted runs end here, leaving the DSP as it is: what is counted is the work, and a
// fault in the teardown does not lose the count.
[[noreturn]] void endCountedRun(uint64_t instructions) {
    std::printf("dsp_instructions=%llu\n", static_cast<unsigned long long>(instructions));
    std::fflush(stdout);
    std::_Exit(0);
}

[[noreturn]] void dspRun(const Form& f, uint64_t frames) {
    HeavyDsp* dsp = nullptr;
    {
        Silenced quiet;
        dsp = new HeavyDsp(vq4k_test::loadFileWords(f.program), DspEngine::Recompiler);
        dsp->runCycles(frames * 2048);
    }
    endCountedRun(dsp->dsp().instructions);
}

[[noreturn]] void macRun(const Form& f, uint64_t passes) {
    MacLoop* loop = nullptr;
    {
        Silenced quiet;
        loop = new MacLoop(std::strcmp(f.name, "modulo") == 0, DspEngine::Recompiler);
        loop->run(passes * MacLoop::kPassInstructions);
    }
    endCountedRun(loop->instructions());
}

// A DO #xxx whose body words are all MAC or MACR with parallel moves: its body's addresses.
std::vector<bool> macLoopBodies(const std::map<uint32_t, uint32_t>& p, uint32_t size) {
    std::vector<bool> body(size, false);
    auto word = [&](uint32_t a) {
        const auto it = p.find(a);
        return it == p.end() ? 0u : it->second;
    };
    for (const auto& [address, w] : p) {
        if ((w & 0xFF00F0) != 0x060080) continue;  // DO #xxx,expr
        const uint32_t last = word(address + 1);
        if (last < address + 2 || last >= size) continue;
        bool macs = true;
        for (uint32_t a = address + 2; a <= last; ++a) macs = macs && word(a) >= 0x100000 && (word(a) & 0x82) == 0x82;
        if (macs)
            for (uint32_t a = address + 2; a <= last; ++a) body[a] = true;
    }
    return body;
}

struct Profile {
    double macCycles = 0, idleCycles = 0, macInstructions = 0;  // fractions
    bool found = false;
};

Profile profile(const Form& f) {
    const std::map<uint32_t, uint32_t> program = vq4k_test::loadFileWords(f.program);
    Profile r;
    if (program.empty()) return r;
    const uint32_t size = program.rbegin()->first + 1;
    const std::vector<bool> body = macLoopBodies(program, size);
    Silenced quiet;
    HeavyDsp h(program, DspEngine::Interpreter);
    dsp56k::DSP& d = h.dsp();
    h.runCycles(20 * 2048);  // start-up and the first frames
    const uint64_t c0 = d.getCycles(), i0 = d.getInstructionCounter();
    uint64_t mac = 0, idle = 0, macInstructions = 0;
    while (d.getCycles() - c0 < static_cast<uint64_t>(HeavyDsp::kCoreHz / 4)) {
        const uint64_t c = d.getCycles(), i = d.getInstructionCounter();
        d.exec();
        const uint32_t pc = d.pcCurrent;
        if (pc < size && body[pc]) {
            mac += d.getCycles() - c;
            macInstructions += d.getInstructionCounter() - i;
        } else if (pc < size && program.count(pc) && program.at(pc) == 0x000086) {  // WAIT
            idle += d.getCycles() - c;
        }
    }
    const double cycles = static_cast<double>(d.getCycles() - c0);
    r.macCycles = static_cast<double>(mac) / cycles;
    r.idleCycles = static_cast<double>(idle) / cycles;
    r.macInstructions = static_cast<double>(macInstructions) / static_cast<double>(d.getInstructionCounter() - i0);
    r.found = std::find(body.begin(), body.end(), true) != body.end();
    return r;
}

std::string counted(const char* mode, const Form& f, uint64_t n, double scale) {
    const auto args = [&](uint64_t k) { return std::vector<std::string>{mode, f.name, std::to_string(k)}; };
    const auto perInstruction = hostInstructionsPerDspInstruction(args, n);
    if (!perInstruction) return "(the count failed)";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *perInstruction * scale);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (std::strcmp(argv[1], "--dsp-run") == 0 || std::strcmp(argv[1], "--mac-run") == 0)) {
        const Form* f = formNamed(argv[2]);
        if (!f) return 2;
        const uint64_t n = std::strtoull(argv[3], nullptr, 10);
        if (argv[1][2] == 'd') dspRun(*f, n);
        macRun(*f, n);
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: heavy_render_bench [seconds of emulated time]\n");
        return 2;
    }
    const bool pinned = pinToOneCore();
    std::printf("the heavy DSP program: whole machine, offline render of %.1f s of emulated time, blocks of 256 frames%s\n",
                seconds, pinned ? ", pinned to one core" : "");
    const char* engines[2] = {"interpreter", "recompiler"};
    for (const Form& f : kForms) {
        BenchFolder folder(f.image, VQ4K_TEST_BOOT_ROM);
        if (!folder.ok()) {
            std::printf("RESULT %s: the machine folder could not be made\n", f.name);
            return 2;
        }
        double factor[2] = {};
        uint64_t hash[2] = {};
        for (int i = 0; i < 2; ++i) {
            const ChildRender c = renderInChild(engines[i], folder.path(), seconds);
            const RenderResult& r = c.result;
            factor[i] = r.wallSeconds > 0 ? r.emulatedSeconds / r.wallSeconds : 0;
            hash[i] = r.samplesHash;
            std::printf("RESULT %s %-11s %6.2fx real time (%.2f s emulated in %.2f s wall); the DSP delivered %llu of "
                        "%llu frames, peak %.3f\n",
                        f.name, engines[i], factor[i], r.emulatedSeconds, r.wallSeconds,
                        static_cast<unsigned long long>(r.framesFromDsp),
                        static_cast<unsigned long long>(r.framesFromDsp + r.silentFrames), r.peak);
            if (!c.ending.empty()) std::printf("RESULT %s %-11s the render's process %s\n", f.name, engines[i], c.ending.c_str());
        }
        if (factor[0] > 0) std::printf("RESULT %s recompiler / interpreter: %.2f\n", f.name, factor[1] / factor[0]);
        std::printf("RESULT %s the two engines rendered %s samples\n", f.name, hash[0] == hash[1] ? "the same" : "DIFFERENT");
    }

    for (const Form& f : kForms) {
        const Profile p = profile(f);
        if (!p.found) {
            std::printf("RESULT %s: no MAC loop found in %s\n", f.name, f.program);
            continue;
        }
        std::printf("RESULT %s DSP cycles: %.1f%% in the MAC loops' bodies, %.1f%% idle (WAIT), %.1f%% elsewhere; "
                    "the MAC loops take %.1f%% of the busy cycles and %.1f%% of the instructions\n",
                    f.name, 100 * p.macCycles, 100 * p.idleCycles, 100 * (1 - p.macCycles - p.idleCycles),
                    100 * p.macCycles / (1 - p.idleCycles), 100 * p.macInstructions);
    }

    if (!callgrindAvailable()) {
        std::printf("RESULT valgrind is not installed: no host instruction counts\n");
        return 0;
    }
    for (const Form& f : kForms) {
        const std::string perMac =
            counted("--mac-run", f, 1000, static_cast<double>(MacLoop::kPassInstructions) / MacLoop::kMacs);
        const std::string perInstruction = counted("--dsp-run", f, 200, 1.0);
        std::printf("RESULT %s recompiler: %s host instructions per MAC in the MAC loop, %s per DSP instruction over "
                    "the whole DSP program\n",
                    f.name, perMac.c_str(), perInstruction.c_str());
    }
    return 0;
}
