// The CPU core's diagnostic settings that are read at program start (static
// initialisation, before the first machine exists) and never again. The derived settings
// decide which execution path runs: a trace or audit switch turns the fast path off, and a
// few switches turn the step loop's fast mode off. Switches read at first use have getters
// in cpu_switches.h.
#pragma once

#include <cstdint>
#include <string>

#include "core/h8s/bus_timing_state.h"

namespace mcu {

namespace cpu_switches {

struct Settings {
    // Derived settings.
    bool fastPathEnabled = true;       // no trace or audit switch, VQ4K_SLOWEXEC off
    bool stepFastMode = true;          // VQ4K_BOOTDIAG, VQ4K_IRQ_HACK, VQ4K_KICKSTART, VQ4K_SLOWEXEC off
    bool decodeCacheDisabled = false;  // VQ4K_DCACHE "off" or starting with '0'
    bool fusedDisabled = false;        // VQ4K_FUSED "off" or starting with '0'
    bool bootDiagEnabled = false;      // VQ4K_BOOTDIAG starting with '1'
    // Any trace switch (VQ4K_SPTRACE, RAMWATCH, PCTRACE, PCCYC, EPROBE, REGWATCH, LOOPWATCH).
    bool anyTrace = false;
    BusDataMode busDataMode = BusDataMode::Full;
    bool busTimingOff = false;  // VQ4K_BUSTIMING "off": the fetch-only model returns 0
    bool cycleLegacy = false;   // VQ4K_CYCLEGACY
    bool cycleAudit = false;    // VQ4K_CYCAUDIT
    bool opHist = false;        // VQ4K_OPHIST
    bool opCoverage = false;    // VQ4K_OPCOV names a file
    std::string opCoveragePath;
    bool pcRing = false;          // VQ4K_PCRING or VQ4K_LOOPWATCH: the slow path records the PC ring
    bool firstFault = false;      // VQ4K_FIRSTFAULT
    bool bootDebug = false;       // VQ4K_BOOTDEBUG
    bool fetchWindowOff = false;  // VQ4K_FIFOWATCH set or VQ4K_PCMREAD starting with '1'
    bool irqHack = false;         // VQ4K_IRQ_HACK exactly "on" or "1"
};

// Computes the settings from an environment lookup (nullptr = unset); the process's own
// settings are this applied to getenv at program start.
Settings readSettings(const char* (*lookup)(const char* name));

extern const Settings g_settings;

inline const Settings& settings() { return g_settings; }
inline BusDataMode busDataMode() { return g_settings.busDataMode; }
inline bool busTimingOff() { return g_settings.busTimingOff; }

}  // namespace cpu_switches

}  // namespace mcu
