// The runner's diagnostic instruments: the panel timeline, the live diagnostics switch and
// the instrumentation report.
#include <filesystem>
#include <system_error>

#include "core/h8s/h8s2350_emulator.h"
#include "machine/log_ring.h"
#include "machine/machine.h"
#include "machine/panel_timeline.h"
#include "machine/soak_test.h"
#include "machine/vq4k_runner.h"

namespace VQ4400 {

// Switches the runner's diagnostics on and off and reports on them. The timeline object exists
// only while the timeline is enabled, so its pointer doubles as the on/off flag that the report,
// the exports and the status text test. Disabling destroys the object, so a timeline worth keeping
// must be exported first. The machine and the soak test are optional, and each use here checks for
// them.
void Vq4kRunner::setPanelTimeline(bool on) {
    if (on) {
        if (!m_timeline) m_timeline = std::make_unique<PanelTimeline>();
        log("[Runner] Panel timeline visualization ENABLED\n");
    } else {
        m_timeline.reset();
        log("[Runner] Panel timeline visualization DISABLED\n");
    }
}

std::string Vq4kRunner::getTimelineReport() const {
    return m_timeline ? m_timeline->timelineText() : "Timeline visualization not enabled";
}

// Without a timeline the result is false and no export is attempted.
bool Vq4kRunner::exportTimeline(const std::string& path) const {
    return m_timeline && m_timeline->exportTimeline(path);
}

bool Vq4kRunner::exportSequence(const std::string& path, uint32_t windowMs) const {
    return m_timeline && m_timeline->exportSequence(path, windowMs);
}

void Vq4kRunner::diagnosticsLive() {
    if (m_machine) m_machine->board().traceCpuAlways = true;
    m_status.setStatusText("Diag panel: LIVE");
    startPanelMonitoring();
    setPanelTimeline(true);
    m_status.setStatusText("Crash dumps: dumps");
    LogRing::instance().start();
    m_snapshotsReady = true;
    DeterministicState::Settings s = m_config.deterministic;
    // The fixed seed goes into a local copy of the settings, so each live session starts from the
    // same seed while m_config keeps its own value.
    s.seed = 0xDEADBEEF;
    s.seedFixed = true;
    m_deterministic.seed(s);
}

void Vq4kRunner::diagnosticsStop() {
    if (m_machine) m_machine->board().traceCpuAlways = false;
    m_status.setStatusText("Diag panel: STOPPED");
    stopPanelMonitoring();
    setPanelTimeline(false);
    LogRing::instance().stop();
    // This ends the machine's own recording and replay; the panel recorder and player are stopped
    // by stopPanelRecording and stopReplay.
    if (m_machine) {
        m_machine->stopRecording();
        m_machine->stopReplay();
    }
    if (m_soak) m_soak->stop();
}

void Vq4kRunner::requestFirstFaultDump() {
    if (m_machine) log("[INSTR] First-fault trace dump requested (access via emulator directly)\n");
}

void Vq4kRunner::requestBootLogDump() {
    if (m_machine) log("[INSTR] Boot log dump requested (access via emulator directly)\n");
}

void Vq4kRunner::requestStackTaintReport() {
    if (m_machine) log("[INSTR] Stack taint report requested (access via emulator directly)\n");
}

// With no timeline there is nothing to write, so the folder is not created and the result is true.
// With one, both exports run even if the first fails, and the result is true only if both succeed.
bool Vq4kRunner::exportInstrumentation(const std::string& folder) {
    bool ok = true;
    if (m_timeline) {
        // The error code overload keeps a failed directory creation from throwing; the result
        // depends on the exports alone.
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const bool timeline = m_timeline->exportTimeline(folder + "/timeline");
        const bool sequence = m_timeline->exportSequence(folder + "/sequence", 5000);
        ok = timeline && sequence;
    }
    (void)m_status.snapshot();
    if (m_soak) (void)m_soak->getResult();
    return ok;
}

bool Vq4kRunner::isInstrumentActive() const {
    const MachineStatusSnapshot s = m_status.snapshot();
    return s.recording || s.replaying || m_timeline || (m_soak && m_soak->isRunning());
}

std::string Vq4kRunner::instrumentationStatus() const {
    std::string t = "=== INSTRUMENTATION STATUS ===\n";
    const auto line = [&t](const char* name, const char* value) {
        t.append(name).append(": ").append(value).append("\n");
    };
    line("Diag Panel", m_status.snapshot().recording ? "RECORDING" : "IDLE");
    line("Timeline", m_timeline ? "ENABLED" : "DISABLED");
    line("Soak Test", (m_soak && m_soak->isRunning()) ? "RUNNING" : "STOPPED");
    line("Panel Monitor", m_validator ? "ACTIVE" : "INACTIVE");
    line("State Snapshots", m_snapshotsReady ? "READY" : "NOT INIT");
    t += "Crash Dumps: INSTALLED (auto)\n";
    t += "Async Logger: RUNNING (auto-started)\n";
    const char* replay = "OFF";
    // Replay is tested last, so it wins if the machine reports both.
    if (m_machine && m_machine->isRecording()) replay = "RECORDING";
    if (m_machine && m_machine->isReplaying()) replay = "REPLAYING";
    line("Replay Logger", replay);
    t += "Deterministic: " +
         (m_deterministic.settings().seedFixed ? "YES (seed=" + std::to_string(m_deterministic.getSeedUsed()) + ")"
                                               : std::string("NO")) +
         "\n";
    return t;
}

}  // namespace VQ4400
