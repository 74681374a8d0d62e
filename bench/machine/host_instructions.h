// Host instructions counted with valgrind's callgrind, for the benchmarks: this machine's
// kernel gives no hardware instruction counter to programs, and callgrind counts every
// instruction the host executes, the recompiler's generated code included. A benchmark runs
// itself under callgrind twice with a hidden mode that does n and 2n units of work; the
// difference of the two counts, divided by the difference of the DSP instructions the two
// runs report, is the cost of one unit alone (start-up, compilation and teardown cancel out).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vq4k_bench {

inline bool callgrindAvailable() { return std::system("valgrind --version > /dev/null 2>&1") == 0; }

struct CountedRun {
    uint64_t hostInstructions = 0;  // callgrind's "Collected" total
    uint64_t dspInstructions = 0;   // what the run printed as "dsp_instructions=<n>"
};

// This program under callgrind with the given arguments.
inline std::optional<CountedRun> countedRun(const std::vector<std::string>& args) {
    char logName[] = "/tmp/vq4k_callgrind_XXXXXX";
    const int fd = ::mkstemp(logName);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    std::string command = "valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file=";
    command += logName;
    command += " /proc/" + std::to_string(::getpid()) + "/exe";
    for (const std::string& a : args) command += " " + a;
    command += " 2>/dev/null";
    CountedRun r;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p)) {
            unsigned long long n = 0;
            if (std::sscanf(line, "dsp_instructions=%llu", &n) == 1) r.dspInstructions = n;
        }
        if (::pclose(p) != 0) r.dspInstructions = 0;
    }
    std::ifstream log(logName);
    std::string line;
    while (std::getline(log, line)) {
        const size_t at = line.find("Collected :");
        if (at != std::string::npos) r.hostInstructions = std::strtoull(line.c_str() + at + 11, nullptr, 10);
    }
    std::remove(logName);
    if (!r.hostInstructions || !r.dspInstructions) return std::nullopt;
    return r;
}

// Host instructions per DSP instruction of the work that `args(n)` does n units of: the
// runs with n and 2n units.
template <class Args>
std::optional<double> hostInstructionsPerDspInstruction(Args args, uint64_t n) {
    const std::optional<CountedRun> one = countedRun(args(n)), two = countedRun(args(2 * n));
    if (!one || !two || two->dspInstructions <= one->dspInstructions || two->hostInstructions <= one->hostInstructions)
        return std::nullopt;
    return static_cast<double>(two->hostInstructions - one->hostInstructions) /
           static_cast<double>(two->dspInstructions - one->dspInstructions);
}

}  // namespace vq4k_bench
