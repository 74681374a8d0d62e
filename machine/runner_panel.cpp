// The runner's panel inputs, LCD readers, power and mute, and panel recording and replay.
#include <cstdio>
#include <cstring>

#include "core/board/lcd_controller.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/board_hooks.h"
#include "machine/env_switches.h"
#include "machine/lcd_text_model.h"
#include "machine/machine.h"
#include "machine/vq4k_runner.h"

namespace VQ4400 {

namespace {

// Carries the panel's inputs to the board and the LCD text back out, and runs panel recording and
// replay. Named knobs and buttons go through the hooks, while setSwitchInput and setKnobInput
// reach the board directly under m_machineGuard. LCD text lives in the mirrored lines, guarded by
// m_lcdMirrorMutex, and in the LCD text model; setPower updates both. Order matters for the CPU
// part of a recording or replay: its file name comes from the path that startPanelRecording or
// loadReplay stored before.
bool lcdTraceOn() {
    static const bool on = machine_env::on("VQ4K_LCDTRACE");
    return on;
}

// The lines the LCD trace printed last (process-wide, like the trace switch).
char g_tracedLines[2][17] = {};

// Makes the 16 visible cells printable: codes 32 to 126 stay, 0 to 7 become digits, and the rest
// show as dots. For example, 0x03 prints as 3 and 0xFF as a dot.
std::string tracedLine(const std::array<char, 17>& line) {
    std::string out(16, '.');
    for (int i = 0; i < 16; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 32 && c <= 126)
            out[i] = static_cast<char>(c);
        else if (c <= 7)
            out[i] = static_cast<char>('0' + c);
    }
    return out;
}

// Exactly 16 characters, one LCD row, because setPower indexes it from 0 to 15.
constexpr const char kPowerOffText[] = "   POWER OFF    ";

}  // namespace

void Vq4kRunner::setKnob(VR knob, uint16_t value) { m_hooks->setKnob(static_cast<uint32_t>(knob), value); }

uint16_t Vq4kRunner::getKnob(VR knob) const { return m_hooks->knob(static_cast<uint32_t>(knob)); }

void Vq4kRunner::pressButton(VQ4400Button id) { m_hooks->pressButton(static_cast<uint32_t>(id)); }

void Vq4kRunner::releaseButton(VQ4400Button id) { m_hooks->releaseButton(static_cast<uint32_t>(id)); }

bool Vq4kRunner::isButtonPressed(VQ4400Button id) const { return m_hooks->button(static_cast<uint32_t>(id)); }

void Vq4kRunner::setSwitchInput(uint32_t row, uint32_t column, bool pressed) {
    std::lock_guard<std::mutex> lock(m_machineGuard);
    if (m_machine) m_machine->board().setSwitchInput(row, column, pressed);
}

void Vq4kRunner::setKnobInput(uint32_t group, uint32_t input, uint16_t value) {
    std::lock_guard<std::mutex> lock(m_machineGuard);
    if (m_machine) m_machine->board().setKnobInput(group, input, value);
}

mcu::LedDutySnapshot Vq4kRunner::snapshotLedDuty() {
    std::lock_guard<std::mutex> lock(m_machineGuard);
    if (!m_machine) return {};
    return m_machine->board().snapshotLedDuty();
}

LcdSnapshot Vq4kRunner::getLcdSnapshot() const { return lcdTextModel().snapshot(); }

std::string Vq4kRunner::getLcdLines() const {
    // The lock keeps a reader from getting one line from before a copy and the other from after
    // it.
    std::lock_guard<std::mutex> lock(m_lcdMirrorMutex);
    return std::string(m_lcdLine1) + "\n" + std::string(m_lcdLine2);
}

void Vq4kRunner::updateLcdMirror() {
    if (lcdTraceOn()) {
        const LcdSnapshot s = lcdTextModel().snapshot();
        if (std::memcmp(g_tracedLines[0], s.line1.data(), 17) != 0 ||
            std::memcmp(g_tracedLines[1], s.line2.data(), 17) != 0) {
            std::memcpy(g_tracedLines[0], s.line1.data(), 17);
            std::memcpy(g_tracedLines[1], s.line2.data(), 17);
            std::printf("[LCD-TEXT] [%s] / [%s]\n", tracedLine(s.line1).c_str(), tracedLine(s.line2).c_str());
            std::fflush(stdout);
        }
    }
    mcu::LcdController* lcd = m_hooks->lcdController();
    if (!lcd) return;
    copyControllerLines(*lcd);
    // Clearing the flag after the copy tells mirrorLcdFromController that there is nothing new, so
    // it does not send this text to the model again.
    lcd->changed = false;
}

void Vq4kRunner::copyControllerLines(const mcu::LcdController& lcd) {
    // The lines are fetched before the lock is taken, so the mutex covers only the copy. Each must
    // hold at least 16 characters, as memcpy reads that many without a check.
    const std::string l0 = lcd.getLine(0);
    const std::string l1 = lcd.getLine(1);
    std::lock_guard<std::mutex> lock(m_lcdMirrorMutex);
    std::memcpy(m_lcdLine1, l0.data(), 16);
    std::memcpy(m_lcdLine2, l1.data(), 16);
    m_lcdLine1[16] = m_lcdLine2[16] = '\0';
}

void Vq4kRunner::setPower(bool on) {
    // A repeated call with the same state ends here, so it cannot clear what the firmware has
    // drawn since.
    if (on == m_power) return;
    m_power = on;
    if (mcu::LcdController* lcd = m_hooks->lcdController()) {
        LcdTextModel& model = lcdTextModel();
        // Command 0x01 clears the display. The same bytes go to the controller and to the model,
        // which keeps the two texts equal.
        lcd->write(false, 0x01);
        model.command(0x01);
        if (!on) {
            // Command 0x80 sets the write address to the start of the first row, where the standby
            // text goes.
            lcd->write(false, 0x80);
            model.command(0x80);
            for (int i = 0; i < 16; ++i) {
                lcd->write(true, static_cast<uint8_t>(kPowerOffText[i]));
                model.data(static_cast<uint8_t>(kPowerOffText[i]));
            }
        }
        updateLcdMirror();
        log(on ? "[POWER] System powered ON - LCD cleared for firmware control\n"
               : "[POWER] System powered OFF - LCD showing standby message\n");
    }
    m_status.setStatusText(std::string("Power: ") + (on ? "ON" : "OFF"));
}

void Vq4kRunner::setMute(bool on) {
    if (on == m_mute) return;
    m_mute = on;
    if (m_hooks->lcdController() && m_power) log(on ? "[MUTE] Audio muted\n" : "[MUTE] Audio unmuted\n");
    m_status.setStatusText(std::string("Mute: ") + (on ? "ON" : "OFF"));
}

// ---------------------------------------------------------------------------- recording

void Vq4kRunner::startPanelRecording(const std::string& path) {
    m_recordingPath = path;
    m_recordingFlag = true;
    m_recorder.start();
    // The capture carries the deterministic state the recording starts from, so that its
    // replay starts from the same seed and clock.
    m_recorder.setState(m_deterministic.snapshot());
    log("[RECORD] Panel recorder started\n");
    m_status.setRecording(true);
    m_status.setRecordingPath(path);
    if (m_hooks->panelMpBridge()) logf("[RECORD] Started recording to %s\n", path.c_str());
}

void Vq4kRunner::startCpuRecording() {
    if (!m_machine || m_recordingPath.empty()) return;
    const std::string file = m_recordingPath + ".cpu.mrec";
    logf("[RECORD] Starting CPU recording to: %s\n", file.c_str());
    log(m_machine->startRecording(file) ? "[RECORD] CPU recording started\n"
                                        : "[RECORD] ERROR: CPU startRecording failed\n");
}

bool Vq4kRunner::stopPanelRecording() {
    // Without an active recorder there is nothing to save, and that counts as success.
    if (!m_recorder.isActive()) return true;
    bool saved = true;
    m_recorder.stop();
    if (m_machine) m_machine->stopRecording();
    m_status.setRecording(false);
    if (!m_recordingPath.empty()) {
        logf("[RECORD] Attempting to save recording to: %s\n", m_recordingPath.c_str());
        saved = m_recorder.write(m_recordingPath);
        if (saved)
            logf("[RECORD] Saved recording to %s\n", m_recordingPath.c_str());
        else
            log("[RECORD] ERROR: Failed to save recording\n");
    }
    // The path is cleared even when the save failed, and startCpuRecording does nothing while it
    // is empty.
    m_recordingPath.clear();
    m_recordingFlag = false;
    return saved;
}

bool Vq4kRunner::loadReplay(const std::string& path) {
    if (!m_recorder.read(path)) {
        logf("[REPLAY] ERROR: Failed to load %s (%s)\n", path.c_str(), m_recorder.lastError().c_str());
        return false;
    }
    // A capture without a state leaves the current seed and clock in place.
    if (m_recorder.getHasState()) {
        m_deterministic.restore(m_recorder.getState());
        logf("[REPLAY] Restored deterministic state (seed=%llu)\n",
             static_cast<unsigned long long>(m_deterministic.getSeedUsed()));
    }
    m_player.load(m_recorder.getCaptures());
    logf("[REPLAY] Loaded %s (%zu captures)\n", path.c_str(), m_recorder.count());
    // The stored path later gives startCpuReplay its file name: for a capture named take1 it opens
    // take1.cpu.mrec.
    m_recordingPath = path;
    return true;
}

void Vq4kRunner::startCpuReplay() {
    const std::string file = m_recordingPath + ".cpu.mrec";
    logf("[REPLAY] Starting CPU replay to: %s\n", file.c_str());
    if (!m_machine->startReplay(file)) logf("[REPLAY] ERROR: CPU replay of %s not started\n", file.c_str());
}

void Vq4kRunner::startReplay() {
    m_recordingFlag = false;
    m_player.start();
    // Before init there is no machine yet: init starts the CPU replay once it has one.
    if (m_machine)
        startCpuReplay();
    else
        m_replayPending = true;
    m_status.setReplaying(true);
    m_status.setReplayState(m_deterministic.getSeedUsed(), m_deterministic.getDrawCount());
    log("[REPLAY] Playback started\n");
}

void Vq4kRunner::stopReplay() {
    m_player.stop();
    // Without this, a replay stopped before init would still start its CPU part once init has a
    // machine.
    m_replayPending = false;
    if (m_machine) m_machine->stopReplay();
    m_status.setReplaying(false);
    log("[REPLAY] Playback stopped\n");
}

}  // namespace VQ4400
