// The DSP link's diagnostic switches: traces, watches, histograms, run-loop variants and
// fault injections, each an environment variable read once per process (the first time a
// link is built). Times are MCU seconds. With every switch unset the link runs exactly as
// without diagnostics: the run loop is the DSP's own and no per-call probe is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DspDiagSwitches {
    // How the DSP's run of one runUntil call is cut into calls; the first that applies.
    enum class RunLoop : uint8_t {
        Default,   // DSP::execUntil
        YWatch,    // VQ4K_DSPYWATCH: one step at a time, a memory word watched
        Load,      // VQ4K_DSPLOAD: one step at a time, the load and cycle profile
        Ring,      // VQ4K_DSPRING=1: one step at a time into the exec ring
        ExecLoop,  // VQ4K_DSPEXECLOOP=1: one step at a time, nothing recorded
    };

    // VQ4K_DSPDUMP: memory dumps at given times.
    struct Dump {
        double time;
        char area;  // 'Y', 'P', anything else X
        uint32_t address;
        uint32_t count;
    };
    std::vector<Dump> dumps;

    // VQ4K_DSPMEMCENSUS: the non-zero memory census at that time.
    bool memCensus = false;
    double memCensusAt = 0;

    // VQ4K_DSPPCHIST: the PC at the end of each call in [from, to).
    bool pcHist = false;
    double pcHistFrom = 0, pcHistTo = 0;

    RunLoop runLoop = RunLoop::Default;
    // VQ4K_DSPRING=1 (also when another loop won): the first SHI overrun prints the ring.
    bool ringSwitch = false;

    // VQ4K_DSPYWATCH, VQ4K_DSPYWATCH_T: the watched word (X or Y memory).
    bool yWatchX = false;
    uint32_t yWatchAddress = 0;
    double yWatchFrom = 0;
    // VQ4K_DSPPCWATCH, _T, _N (checked only in the YWatch loop).
    bool pcWatch = false;
    uint32_t pcWatchAddress = 0;
    double pcWatchFrom = 0;
    uint32_t pcWatchLines = 24;

    // VQ4K_DSPLOAD, VQ4K_DSPLOAD_BUCKET: the profile window [from, to) and the bucket.
    double loadFrom = 0, loadTo = 0;
    double loadBucket = 0.00025;

    // VQ4K_INTCOUNT=1: taken interrupts per vector, once a second.
    bool intCount = false;

    // VQ4K_SHITRACE, _N, _QUIET: the SPI frame trace from that time on.
    bool shiTrace = false;
    double shiTraceFrom = 0;
    uint32_t shiTraceFrames = 400;
    bool shiTraceQuiet = false;

    // Program-ID diagnostics: VQ4K_D0LAT=1, VQ4K_D0FAIL (seconds), VQ4K_D0FORCE=1. The
    // last two change what the firmware receives.
    bool d0Lat = false;
    bool d0Fail = false;
    double d0FailAt = 0;
    bool d0Force = false;

    // Interrupt diagnostics.
    uint64_t irqdLogLines = 0;  // VQ4K_IRQDLOG
    bool irqdTime = false;      // VQ4K_IRQDTIME=1
    bool isrBusy = false;       // VQ4K_ISRBUSY=1
    bool fsPhaseLog = false;    // VQ4K_FSPHASELOG=1

    // Derived: a probe runs at the start of every runUntil call (dumps, census).
    bool perCall = false;
    // Derived: some program-ID diagnostic looks at the latched reply.
    bool programId = false;
};

// The entries of a comma-separated list, empty ones included (none for null).
std::vector<std::string> commaList(const char* list);

// The switches as the environment holds them now.
DspDiagSwitches readDspDiagSwitches();
// The process's switches: read from the environment the first time this is called.
const DspDiagSwitches& dspDiagSwitches();
