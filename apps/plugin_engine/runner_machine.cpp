#include "apps/plugin_engine/runner_machine.h"

#include <algorithm>
#include <cstring>

#include "core/h8s/h8s2350_emulator.h"
#include "machine/boot_gates.h"
#include "machine/crash_handler.h"
#include "dsp56k/core/logging.h"
#include "machine/lcd_text_model.h"
#include "machine/log_ring.h"
#include "machine/machine.h"

namespace vq4kplugin {

namespace {

constexpr const char* kStartFailed = "The machine did not start (ROM load / init failed).";
constexpr uint32_t kRamFirst = 0x400000, kRamLast = 0x7FFFFF;
constexpr size_t kEventsReserved = 256;

void ringLogSink(const std::string& line) { LogRing::instance().pushText(2, line.c_str()); }

}  // namespace

VQ4400::Vq4kRunner::Config RunnerMachine::configFor(const MachineStartRequest& request) {
    VQ4400::Vq4kRunner::Config c;
    c.machineFolder = request.folder;
    c.romPath = "flash.bin";
    c.stepsPerTick = 20000;
    c.sampleRate = 48000;
    c.quietBoot = true;
    c.dspThread = request.dspThread;
    // The plug-in never writes flash.bin or the flash-state files: changed flash travels in
    // the host's project. Project flash, when the project says what the flash is, replaces the
    // folder's saved flash state.
    c.saveFlashState = false;
    c.restoreFlashState = !request.projectFlashPending;
    if (request.projectFlashPending && request.projectFlashMask != 0) {
        c.projectFlashMask = request.projectFlashMask;
        c.projectFlash = request.projectFlash;
    }
    return c;
}

MachineStartResult RunnerMachine::launch(const MachineStartRequest& request) {
    MachineStartResult result;
    // Inside a host the signal handlers and the terminate hook are the host's.
    CrashHandler::setProcessHandlersAllowed(false);
    // The DSP's lines come from the host's audio thread (the DSP runs inside render): they go
    // through the module's log ring, not straight to the error stream.
    dsp56k::setLogSink(&ringLogSink);
    // A new machine is a power-on: the module's LCD text and boot record start empty.
    lcdTextModel().clear();
    BootGates::instance().reset();

    VQ4400::Vq4kRunner::Callbacks callbacks;
    callbacks.logLine = [](const char*) {};
    auto runner = std::make_unique<VQ4400::Vq4kRunner>(configFor(request), callbacks);
    if (request.midiOut) runner->setMidiOutCallback(request.midiOut);
    if (!runner->init() || !runner->startManual()) {
        runner->stop();
        result.error = kStartFailed;
        return result;
    }
    result.machine.reset(new RunnerMachine(std::move(runner)));
    return result;
}

RunnerMachine::RunnerMachine(std::unique_ptr<VQ4400::Vq4kRunner> runner) : m_runner(std::move(runner)) {
    VQ4400::Machine* machine = m_runner->machine();
    m_board = &machine->board();
    m_dsp = machine->dsp();
    m_events.reserve(kEventsReserved);
}

RunnerMachine::~RunnerMachine() { stop(); }

void RunnerMachine::setKnobInput(int group, int input, uint16_t value) {
    if (m_stopped) return;
    m_runner->setKnobInput(static_cast<uint32_t>(group), static_cast<uint32_t>(input), std::min<uint16_t>(value, 1023));
}

void RunnerMachine::setSwitch(int row, int column, bool down) {
    if (m_stopped) return;
    m_runner->setSwitchInput(static_cast<uint32_t>(row), static_cast<uint32_t>(column), down);
}

void RunnerMachine::setAudioInLevels(float in1, float in2, bool mic2) {
    if (m_dsp && !m_stopped) m_dsp->setInputLevels(in1, in2, mic2);
}

void RunnerMachine::setDac20(bool on) {
    if (m_dsp && !m_stopped) m_dsp->dac20.store(on ? 1 : 0);
}

void RunnerMachine::pushAudioIn(int channel, const float* samples, size_t count) {
    if (m_dsp && !m_stopped) m_dsp->pushInput(channel & 1, samples, count);
}

uint32_t RunnerMachine::flashSectorMask() const {
    if (m_stopped) return 0;
    return m_runner->copyFlash().sectorMask & 0x7FFFF;
}

EngineMachine::FlashCopy RunnerMachine::copyFlash() {
    FlashCopy out;
    if (m_stopped) return out;
    VQ4400::Vq4kRunner::FlashCopy c = m_runner->copyFlash();
    out.sectorMask = c.sectorMask & 0x7FFFF;
    out.image = std::move(c.image);
    return out;
}

void RunnerMachine::pushMidi(const uint8_t* bytes, size_t count) {
    if (!m_stopped && count > 0) m_runner->pushMidi(bytes, count);
}

uint32_t RunnerMachine::render(float* left, float* right, uint32_t frames, const MachineMidiEvent* events, size_t count,
                               uint8_t* valid) {
    if (m_stopped) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        if (valid) std::fill(valid, valid + frames, uint8_t{0});
        return frames;
    }
    m_events.clear();
    for (size_t i = 0; i < count; ++i) {
        VQ4400::Vq4kRunner::MidiEvent e;
        e.frame = events[i].frame;
        e.length = std::min<uint8_t>(events[i].length, 3);
        std::memcpy(e.data, events[i].data, sizeof e.data);
        if (e.length > 0) m_events.push_back(e);
    }
    return m_runner->render(left, right, frames, m_events.data(), m_events.size(), valid);
}

uint64_t RunnerMachine::framesProduced() const { return m_dsp && !m_stopped ? m_dsp->framesProduced() : 0; }

EngineMachine::Readings RunnerMachine::readings() {
    Readings r;
    if (m_stopped) return r;
    r.pc = m_board->getPC() & 0xFFFFFF;
    r.cycles = m_board->getCycles();
    r.silenceFrames = m_runner->underrunFrames();
    return r;
}

mcu::LedDutySnapshot RunnerMachine::ledLevels() { return m_runner->snapshotLedDuty(); }

LcdSnapshot RunnerMachine::lcdSnapshot() { return m_runner->getLcdSnapshot(); }

void RunnerMachine::readRam(uint32_t address, uint8_t* bytes, size_t count) {
    // The DRAM as it is at this moment (the firmware may be writing it meanwhile); the bytes
    // are read from the board's store, without the bus and its side effects.
    for (size_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t{address} + i;
        const bool inRam = !m_stopped && at >= kRamFirst && at <= kRamLast && at < m_board->external.size();
        bytes[i] = inRam ? m_board->external[static_cast<size_t>(at)] : 0;
    }
}

void RunnerMachine::stop() {
    if (m_stopped) return;
    m_stopped = true;
    m_runner->setMidiOutCallback({});
    m_runner->stop();
    m_board = nullptr;
    m_dsp = nullptr;
}

MachineLauncher defaultMachineLauncher() { return &RunnerMachine::launch; }

}  // namespace vq4kplugin
