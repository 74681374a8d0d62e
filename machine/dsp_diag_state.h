// What the DSP link's diagnostics remember between calls: the state of one link (its
// boot-ROM tracker, register shadows, report timers, cycle profile, program-ID latch) and
// the state of the process (line budgets, the start-PC ring, the interrupt counts of the
// last report, the PC histogram, the job-length and ISRBUSY statistics). There is one
// machine per process, so only one thread writes the process's part at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

// One link's part.
struct DspLinkDiag {
    static constexpr uint32_t kBootRomStart = 0xFF0000;

    uint32_t bootRomPc = kBootRomStart;  // the PC at the last boot-ROM check
    uint32_t bootRomEntries = 0;
    // Shadows of PCTL and of the ESAI's TCR, TCCR, RCR and RCCR.
    uint32_t pctl = 0, tcr = 0, tccr = 0, rcr = 0, rccr = 0;
    uint64_t nextStatusAt = 0;  // MCU cycles
    uint64_t lastReportedFrames = 0;
    bool framesReported = false;
    uint32_t periodicCalls = 0;
    std::array<uint64_t, 64> irqbPhaseHistogram{};

    // The once-per-second status line.
    uint64_t statusSeconds = 0;  // once-per-second checks so far
    uint64_t overrunsAtLastSecond = 0;
    int64_t wallStartNs = 0;

    // VQ4K_DSPLOAD: cycles and instructions per step start PC inside the window.
    struct Cost {
        uint64_t cycles = 0, instructions = 0;
    };
    std::map<uint32_t, Cost> cycleProfile;
    bool cycleProfilePrinted = false;
    uint64_t windowCycles = 0;
    struct Bucket {
        bool started = false;
        double from = 0;
        uint64_t cycles = 0, mainLoop = 0, dmaPath = 0, dmaEntries = 0;
    } bucket;

    // VQ4K_DSPYWATCH: the watched word's last value.
    bool watchPrimed = false;
    uint32_t watchValue = 0;

    // The program-ID latch: armed by the request word, used at the next word's first byte.
    bool latchArmed = false;
    uint64_t latchMcuCycles = 0, latchDspCycles = 0;
};

// The process's part.
struct DspProcessDiag {
    static constexpr uint32_t kStartPcs = 400;

    // Line budgets.
    uint32_t leftBootRomLines = 0;     // 16
    uint32_t registerChangeLines = 0;  // 40
    bool saturationWarned = false;     // once
    uint32_t txFrameLines = 0;         // 12
    uint32_t yWatchReports = 0;        // 40
    uint32_t pcWatchLines = 0;         // VQ4K_DSPPCWATCH_N
    uint32_t shiTraceFrames = 0;       // VQ4K_SHITRACE_N
    bool d0FailDone = false;           // once
    uint32_t isrBusyLines = 0;         // 3,000
    bool longJobReported = false;      // once
    uint64_t irqdLines = 0;            // VQ4K_IRQDLOG
    bool overflowHookInstalled = false;

    // The PCs at the start of the last 400 steps of the YWatch loop.
    std::array<uint32_t, kStartPcs> startPcs{};
    uint32_t startPcIndex = 0;

    // Taken interrupts per vector at the last [INTCOUNT] line.
    std::array<uint64_t, 256> intCounts{};

    // VQ4K_DSPDUMP entries done, the census, the PC histogram.
    std::vector<bool> dumpDone;
    bool censusDone = false;
    std::map<uint32_t, uint64_t> pcHistogram;
    uint64_t pcHistSamples = 0;
    bool pcHistReported = false;

    // VQ4K_ISRBUSY: IRQB edges in windows of 100,000 MCU cycles.
    uint64_t isrWindow = 0;  // the window's start / 100,000
    uint64_t isrEdges = 0, isrJobRunning = 0, isrStillPending = 0;
    // VQ4K_ISRBUSY: jobs of the DSP program between the edges of HDR bit 5.
    bool hdrBit5 = false;
    uint64_t jobStart = 0;
    uint64_t jobs = 0, jobSum = 0, jobMax = 0, jobsLong = 0;
    std::array<uint32_t, 24> jobHistogram{};

    // The DSP cycle counter at the last eight IRQB edges.
    std::array<uint64_t, 8> irqbTimes{};
    uint32_t irqbTimesIndex = 0;
};

DspProcessDiag& dspProcessDiag();
