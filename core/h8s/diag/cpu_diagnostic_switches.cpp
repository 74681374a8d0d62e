#include "core/h8s/diag/cpu_diagnostic_switches.h"

#include <cstdlib>

#include "core/h8s/switches.h"

namespace mcu {

namespace cpu_switches {

Settings readSettings(const char* (*lookup)(const char* name)) {
    const auto sw = [lookup](const char* name) { return EnvSwitch::fromValue(name, lookup(name)); };
    Settings s;
    const bool slowExec = sw("VQ4K_SLOWEXEC").onUnlessZeroPrefix();
    for (const char* name : {"VQ4K_SPTRACE", "VQ4K_RAMWATCH", "VQ4K_PCTRACE", "VQ4K_PCCYC", "VQ4K_EPROBE",
                             "VQ4K_REGWATCH", "VQ4K_LOOPWATCH"})
        if (sw(name).nonEmpty()) s.anyTrace = true;

    const EnvSwitch busData = sw("VQ4K_BUSDATA");
    if (busData.equals("off"))
        s.busDataMode = BusDataMode::Off;
    else if (busData.equals("count"))
        s.busDataMode = BusDataMode::Count;
    else
        s.busDataMode = BusDataMode::Full;
    s.busTimingOff = sw("VQ4K_BUSTIMING").equals("off");

    s.cycleLegacy = sw("VQ4K_CYCLEGACY").nonEmpty();
    s.cycleAudit = sw("VQ4K_CYCAUDIT").nonEmpty();
    s.opHist = sw("VQ4K_OPHIST").nonEmpty();
    const EnvSwitch opcov = sw("VQ4K_OPCOV");
    s.opCoverage = opcov.nonEmpty();
    s.opCoveragePath = opcov.value();
    s.pcRing = sw("VQ4K_PCRING").nonEmpty() || sw("VQ4K_LOOPWATCH").nonEmpty();
    s.firstFault = sw("VQ4K_FIRSTFAULT").nonEmpty();
    s.bootDebug = sw("VQ4K_BOOTDEBUG").nonEmpty();
    s.fetchWindowOff = sw("VQ4K_FIFOWATCH").isSet() || sw("VQ4K_PCMREAD").startsWith('1');
    const EnvSwitch irqHack = sw("VQ4K_IRQ_HACK");
    s.irqHack = irqHack.equals("on") || irqHack.equals("1");
    s.decodeCacheDisabled = sw("VQ4K_DCACHE").isOff(true);
    s.fusedDisabled = sw("VQ4K_FUSED").isOff(true);
    s.bootDiagEnabled = sw("VQ4K_BOOTDIAG").startsWith('1');

    const EnvSwitch panelRelease = sw("VQ4K_PANELRELEASE");
    s.fastPathEnabled =
        !(slowExec || s.anyTrace || sw("VQ4K_PCRING").nonEmpty() || s.firstFault || s.bootDebug || s.cycleAudit ||
          s.cycleLegacy || s.busDataMode == BusDataMode::Count || panelRelease.onUnlessZeroPrefix());
    s.stepFastMode = !(s.bootDiagEnabled || s.irqHack || sw("VQ4K_KICKSTART").onUnlessZeroPrefix() || slowExec);
    return s;
}

const Settings g_settings = readSettings([](const char* name) -> const char* { return std::getenv(name); });

}  // namespace cpu_switches

}  // namespace mcu
