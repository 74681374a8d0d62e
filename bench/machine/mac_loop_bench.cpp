// The heavy DSP program's MAC loop alone (mac_loop.h): a DO loop of 451 MACs with two
// parallel moves, over a modulo buffer and over a linear one. For each it prints the host
// instructions per MAC of the recompiled loop and of the interpreted one, counted with
// callgrind (host_instructions.h; valgrind must be installed), and the MACs per second of
// both engines on one pinned core.
//
//   mac_loop_bench [passes for the count, default 1000]
//   VQ4K_BENCHLISTING=1 mac_loop_bench   also prints the host code of the recompiled loops
//   mac_loop_bench --run <modulo|linear> <interpreter|recompiler> <passes>
//       (what the count runs under callgrind: the loop for that many passes; prints
//       "dsp_instructions=<n>")
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/machine/host_instructions.h"
#include "bench/machine/mac_loop.h"
#include "bench/machine/bench_process.h"

namespace {

using namespace vq4k_bench;

int runForCount(const char* form, const char* engine, uint64_t passes) {
    uint64_t instructions = 0;
    {
        Silenced quiet;
        MacLoop m(std::strcmp(form, "modulo") == 0,
              std::strcmp(engine, "recompiler") == 0 ? DspEngine::Recompiler : DspEngine::Interpreter);
        m.run(passes * MacLoop::kPassInstructions);
        instructions = m.instructions();
    }
    std::printf("dsp_instructions=%llu\n", static_cast<unsigned long long>(instructions));
    return 0;
}

double timedMacs(bool modulo, DspEngine engine, std::string& listings);

// MACs per second over about half a second of wall time.
double macsPerSecond(bool modulo, DspEngine engine) {
    std::string listings;
    double rate = 0;
    {
        Silenced quiet;
        rate = timedMacs(modulo, engine, listings);
    }
    if (!listings.empty()) std::printf("%s", listings.c_str());
    return rate;
}

double timedMacs(bool modulo, DspEngine engine, std::string& listings) {
    MacLoop m(modulo, engine);
    m.run(100 * MacLoop::kPassInstructions);  // compiled before the clock runs
    listings = m.listings();
    const uint64_t before = m.instructions();
    const auto t0 = std::chrono::steady_clock::now();
    double seconds = 0;
    while (seconds < 0.5) {
        m.run(1000 * MacLoop::kPassInstructions);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    return static_cast<double>(m.instructions() - before) * MacLoop::kMacs / MacLoop::kPassInstructions / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--run") == 0)
        return runForCount(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
    const uint64_t passes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
    const bool pinned = pinToOneCore();
    std::printf("the heavy program's MAC loop: DO #451 of mac x1,y0,b x:(r0)+,x1 y:(r4)+,y0%s\n",
                pinned ? ", pinned to one core" : "");
    const bool counting = callgrindAvailable();
    if (!counting) std::printf("RESULT valgrind is not installed: no host instruction counts\n");
    for (const bool modulo : {true, false}) {
        const char* form = modulo ? "modulo" : "linear";
        for (const DspEngine engine : {DspEngine::Recompiler, DspEngine::Interpreter}) {
            const char* name = engine == DspEngine::Recompiler ? "recompiler" : "interpreter";
            std::string perMac = "-";
            if (counting) {
                const auto args = [&](uint64_t n) {
                    return std::vector<std::string>{"--run", form, name, std::to_string(n)};
                };
                if (const auto perInstruction = hostInstructionsPerDspInstruction(args, passes)) {
                    char text[32];
                    std::snprintf(text, sizeof text, "%.1f",
                                  *perInstruction * MacLoop::kPassInstructions / MacLoop::kMacs);
                    perMac = text;
                } else {
                    perMac = "(the count failed)";
                }
            }
            std::printf("RESULT %-6s %-11s %s host instructions per MAC, %.1f M MACs per second\n", form, name,
                        perMac.c_str(), macsPerSecond(modulo, engine) / 1e6);
        }
    }
    return 0;
}
