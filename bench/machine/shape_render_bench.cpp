// Our DSP programs of every loop shape (the tone program; the heavy program with modulo and
// with linear delay lines, a DO over one MAC; the filter programs: a REP FIR bank, a FIR bank
// with four MACs a DO pass, a biquad cascade, a delay-line network, thirteen variants of a
// DO over one multiply), in one run, with a table at its end:
//   - the whole machine rendering offline on each DSP engine (machine_render.h: a child
//     process each, one thread pinned to one core, a note in the middle half), the engines in
//     turn for each program and the programs in turn for each round, so that a drift of the
//     machine's speed falls on both: each engine's emulated seconds per wall-clock second (the
//     median over the rounds), the median of the rounds' quotients, and whether every render of
//     a program gave the same samples;
//   - where the DSP's cycles go, on the DSP alone with the tone sounding, interpreted in single
//     steps (program_profile.h): the share in the bodies of the program's innermost loops;
//   - the recompiler's host instructions per DSP instruction, counted with callgrind
//     (host_instructions.h; valgrind must be installed): over the whole program on the DSP
//     alone, and over its main loop alone, the bank called over and over on a DSP of its own
//     (routine_dsp.h), which start-up, interrupts and idle time do not blur.
// A program of its own rather than heavy_render_bench widened: that one keeps the figures the
// heavy program's MAC loop was measured with (the loop alone, per MAC).
//
//   shape_render_bench [seconds of emulated time a render, default 4] [rounds, default 3]
//                      [programs, comma-separated, default all]
//   shape_render_bench --dsp-run <program> <frames>
//   shape_render_bench --bank-run <program> <thousands of DSP instructions>
//       (what the counts run under callgrind: the recompiled DSP alone for that many frames
//       after its start-up, or the bank alone; they print "dsp_instructions=<n>" and end
//       without tearing the DSP down)
//   shape_render_bench --bank-listing <program> <thousands of DSP instructions>
//       (the bank's run, then the host code of every block it compiled)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/machine/heavy_dsp.h"
#include "bench/machine/host_instructions.h"
#include "bench/machine/machine_render.h"
#include "bench/machine/program_profile.h"
#include "bench/machine/routine_dsp.h"
#include "dsp56k/jit/jit.h"

namespace {

using namespace vq4k_bench;

struct Shape {
    const char* name;
    const char* image;    // in VQ4K_TEST_IMAGES_DIR
    const char* program;  // its load file and listing, without the extension
};
const Shape kShapes[] = {
    {"tone", "flash.bin", "tone_program"},
    {"heavy_modulo", "flash_heavy.bin", "heavy_program"},
    {"heavy_linear", "flash_heavy_linear.bin", "heavy_linear"},
    {"rep_fir", "flash_rep_fir.bin", "rep_fir"},
    {"quad_fir", "flash_quad_fir.bin", "quad_fir"},
    {"biquad", "flash_biquad.bin", "biquad"},
    {"delay_net", "flash_delay_net.bin", "delay_net"},
    {"mac_variants", "flash_mac_variants.bin", "mac_variants"},
};

std::string imagesPath(const std::string& file) { return std::string(VQ4K_TEST_IMAGES_DIR) + "/" + file; }
std::map<uint32_t, uint32_t> programWords(const Shape& s) {
    return vq4k_test::loadFileWords(imagesPath(std::string(s.program) + ".lod"));
}
std::optional<uint32_t> symbol(const Shape& s, const char* name) {
    return listingSymbol(imagesPath(std::string(s.program) + ".lst"), name);
}

const Shape* shapeNamed(const char* name) {
    for (const Shape& s : kShapes)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

// The counted runs end here, leaving the DSP as it is: what is counted is the work, and a
// fault in the teardown does not lose the count.
[[noreturn]] void endCountedRun(uint64_t instructions) {
    std::printf("dsp_instructions=%llu\n", static_cast<unsigned long long>(instructions));
    std::fflush(stdout);
    std::_Exit(0);
}

[[noreturn]] void dspRun(const Shape& s, uint64_t frames) {
    HeavyDsp* dsp = nullptr;
    {
        Silenced quiet;
        dsp = new HeavyDsp(programWords(s), DspEngine::Recompiler);
        if (!dsp->recompiled()) std::_Exit(1);
        startWithTone(*dsp);
        dsp->runCycles(frames * kFrameCycles);
    }
    endCountedRun(dsp->dsp().instructions);
}

[[noreturn]] void bankRun(const Shape& s, uint64_t thousands, bool listing) {
    const std::optional<uint32_t> loop = symbol(s, "loop"), bank = symbol(s, "bank");
    if (!loop || !bank) std::_Exit(1);
    RoutineDsp* dsp = nullptr;
    {
        Silenced quiet;
        dsp = new RoutineDsp(programWords(s), *loop, *bank, DspEngine::Recompiler);
        if (!dsp->ready(DspEngine::Recompiler)) std::_Exit(1);
        if (listing) static_cast<dsp56k::Jit*>(dsp->recompiler())->setCaptureListings(true);
        dsp->run(thousands * 1000);
    }
    if (listing) std::fputs(blockListings(dsp->recompiler()).c_str(), stdout);
    endCountedRun(dsp->instructions());
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "?" : one;
}

std::string counted(const char* mode, const Shape& s, uint64_t n) {
    const auto args = [&](uint64_t k) { return std::vector<std::string>{mode, s.name, std::to_string(k)}; };
    const auto perInstruction = hostInstructionsPerDspInstruction(args, n);
    if (!perInstruction) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *perInstruction);
    return text;
}

struct Row {
    std::vector<double> factor[2], quotient;
    std::vector<uint64_t> hashes;
    std::vector<std::string> endings;
    LoopProfile profile;
    std::string perProgram = "-", perBank = "-";
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (std::strcmp(argv[1], "--dsp-run") == 0 || std::strcmp(argv[1], "--bank-run") == 0 ||
                      std::strcmp(argv[1], "--bank-listing") == 0)) {
        const Shape* s = shapeNamed(argv[2]);
        if (!s) return 2;
        const uint64_t n = std::strtoull(argv[3], nullptr, 10);
        if (argv[1][2] == 'd') dspRun(*s, n);
        bankRun(*s, n, std::strcmp(argv[1], "--bank-listing") == 0);
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::vector<Shape> shapes;
    if (argc > 3) {
        std::string list = std::string(argv[3]) + ",";
        for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
            const Shape* s = shapeNamed(list.substr(at, comma - at).c_str());
            if (!s) {
                std::fprintf(stderr, "shape_render_bench: no program named '%s'\n", list.substr(at, comma - at).c_str());
                return 2;
            }
            shapes.push_back(*s);
        }
    } else {
        shapes.assign(std::begin(kShapes), std::end(kShapes));
    }
    if (!(seconds > 0) || rounds < 1 || argc > 4) {
        std::fprintf(stderr, "usage: shape_render_bench [seconds of emulated time a render] [rounds] [programs]\n");
        return 2;
    }
    const bool pinned = pinToOneCore();
    const std::string loadBefore = loadAverage();
    std::printf("our DSP programs of every loop shape: whole machine, offline render of %.1f s of emulated time, "
                "blocks of 256 frames%s; %d rounds, the engines in turn for each program; load average %s\n",
                seconds, pinned ? ", pinned to one core" : "", rounds, loadBefore.c_str());
    const char* engines[2] = {"interpreter", "recompiler"};
    std::vector<Row> rows(shapes.size());
    std::vector<std::unique_ptr<BenchFolder>> folders;
    for (const Shape& s : shapes) {
        folders.push_back(std::make_unique<BenchFolder>(imagesPath(s.image), VQ4K_TEST_BOOT_ROM));
        if (!folders.back()->ok()) {
            std::printf("RESULT %s: the machine folder could not be made\n", s.name);
            return 2;
        }
    }
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < rows.size(); ++k) {
            Row& row = rows[k];
            double factor[2] = {};
            for (int e = 0; e < 2; ++e) {
                const ChildRender c = renderInChild(engines[e], folders[k]->path(), seconds);
                const RenderResult& r = c.result;
                factor[e] = r.wallSeconds > 0 ? r.emulatedSeconds / r.wallSeconds : 0;
                row.factor[e].push_back(factor[e]);
                row.hashes.push_back(r.samplesHash);
                if (!c.ending.empty()) row.endings.push_back(std::string(engines[e]) + ": the render's process " + c.ending);
                std::printf("round %d %-12s %-11s %6.2fx real time (%.2f s emulated in %.2f s wall), %llu of %llu frames "
                            "from the DSP, peak %.3f\n",
                            round + 1, shapes[k].name, engines[e], factor[e], r.emulatedSeconds, r.wallSeconds,
                            static_cast<unsigned long long>(r.framesFromDsp),
                            static_cast<unsigned long long>(r.framesFromDsp + r.silentFrames), r.peak);
                std::fflush(stdout);
            }
            if (factor[0] > 0) row.quotient.push_back(factor[1] / factor[0]);
        }
    }
    const std::string loadAfterRenders = loadAverage();

    for (size_t k = 0; k < rows.size(); ++k) {
        Silenced quiet;
        rows[k].profile = profileLoops(programWords(shapes[k]));
    }
    const bool counts = callgrindAvailable();
    if (counts) {
        for (size_t k = 0; k < rows.size(); ++k) {
            rows[k].perProgram = counted("--dsp-run", shapes[k], 200);
            if (symbol(shapes[k], "bank")) rows[k].perBank = counted("--bank-run", shapes[k], 500);
        }
    }

    std::printf("\nload average %s before, %s after the renders, %s at the end\n", loadBefore.c_str(),
                loadAfterRenders.c_str(), loadAverage().c_str());
    std::printf("       %-13s %11s %11s %8s %8s %9s %13s %11s\n", "program", "interpreter", "recompiler", "rec/int",
                "same", "in loops", "host/DSP: all", "main loop");
    for (size_t k = 0; k < rows.size(); ++k) {
        const Row& row = rows[k];
        bool same = !row.hashes.empty();
        for (uint64_t h : row.hashes) same = same && h == row.hashes.front();
        char loops[32];
        std::snprintf(loops, sizeof loops, "%.1f%%", 100 * row.profile.loopCycles);
        std::printf("RESULT %-13s %10.2fx %10.2fx %8.2f %8s %9s %13s %11s\n", shapes[k].name, median(row.factor[0]),
                    median(row.factor[1]), median(row.quotient), same ? "yes" : "NO", loops, row.perProgram.c_str(),
                    row.perBank.c_str());
        for (const std::string& e : row.endings) std::printf("RESULT %-13s %s\n", shapes[k].name, e.c_str());
    }
    std::printf("(interpreter, recompiler: emulated seconds per wall-clock second, the median of %d rounds; rec/int: "
                "the median of the rounds' quotients; same: every render gave the same samples; in loops: the DSP's "
                "cycles in the bodies of innermost loops; host/DSP: the recompiler's host instructions per DSP "
                "instruction over the whole program on the DSP alone and over its main loop, the bank alone%s)\n",
                rounds, counts ? "" : "; valgrind is not installed, so none");
    for (size_t k = 0; k < rows.size(); ++k)
        std::printf("RESULT %-13s DSP cycles: %.1f%% in %zu innermost loops, %.1f%% idle, %.1f%% elsewhere\n",
                    shapes[k].name, 100 * rows[k].profile.loopCycles, rows[k].profile.loops,
                    100 * rows[k].profile.idleCycles,
                    100 * (1 - rows[k].profile.loopCycles - rows[k].profile.idleCycles));
    return 0;
}
