// The machine's start and stop, one machine per loaded engine module, the POWER switch on the
// master volume and the output gain.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/plugin_engine/vq4k_processor.h"

namespace {

constexpr const char* kOnlyOne = "Only one VQ4400R can run in a process.";
constexpr const char* kNoFolder =
    "The VQ4400 folder (flash.bin + boot-362.bin, the latter beside it or in its 'full FW' subfolder) was not found - "
    "Settings: Choose the VQ4400 folder.";
constexpr const char* kPoweredOff = "POWER off (Master VOLUME at its minimum)";
constexpr float kPowerOffVolume = 0.001f;

std::string absoluteFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) return path;
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

bool Vq4kProcessor::bootMachineOnce() {
    bootAttempted = true;
    if (vq4kplugin::machineClaimed().exchange(true)) {
        setStatus(kOnlyOne);
        return false;
    }
    ownsProcessMachine = true;
    const machinefolder::SearchResult search = searchMachineFolders();
    const std::string& found = search.found;
    if (found.empty()) {
        // The claim stays held, so that a folder chosen later in the editor starts the machine.
        // What each folder lacks goes on the status's second line and, once, to the console.
        const std::string searched = machinefolder::searchedFoldersText(search.passedOver);
        std::printf("[HOME] no VQ4400 folder found (flash.bin + boot-362.bin). Searched: %s\n", searched.c_str());
        std::fflush(stdout);
        setStatus(std::string(kNoFolder) + "\nSearched: " + searched);
        return false;
    }
    // The folder goes to the runner as an absolute path; the working folder stays the host's.
    machineFolder = absoluteFolder(found);
    ::setenv("VQ4K_MODEL", "R", 0);  // the rack edition, unless the user chose otherwise
    if (powerSwitchedOff()) {
        poweredOff = true;
        setStatus(kPoweredOff);
        return true;
    }
    return startMachine();
}

bool Vq4kProcessor::startMachine() {
    vq4kplugin::MachineStartRequest request;
    request.folder = machineFolder;
    request.dspThread = dspThread.load();
    request.projectFlashPending = pendingFlashValid;
    if (pendingFlashValid && pendingFlashMask != 0) {
        request.projectFlashMask = pendingFlashMask;
        request.projectFlash = pendingFlash;
    }
    request.midiOut = [this](uint8_t byte) { onMachineMidiOut(byte); };

    if (machine) stopMachine();
    vq4kplugin::MachineStartResult started = launcher ? launcher(request) : vq4kplugin::MachineStartResult{};
    if (!started.machine) {
        setStatus(started.error.empty() ? "The machine did not start (ROM load / init failed)." : started.error);
        return false;
    }
    {
        vq4kplugin::MachineUseGate::Closed replacing(machineGate);
        machine = std::move(started.machine);
        machinePresent = true;
    }
    applyPanelStateToMachine();

    std::string s =
        "running - " + machineFolder + (pendingFlashValid ? "  (flash from the project" : "  (flash from the folder");
    const uint32_t mask = machine->flashSectorMask() & 0x7FFFF;
    if (mask != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", mask);
        s += std::string(", sectors ") + hex + ")";
    } else {
        s += ", factory)";
    }
    setStatus(s);
    return true;
}

void Vq4kProcessor::stopMachine() {
    if (!machine) return;
    std::unique_ptr<vq4kplugin::EngineMachine> old;
    {
        vq4kplugin::MachineUseGate::Closed replacing(machineGate);
        old = std::move(machine);
        machinePresent = false;
    }
    // The machine's MIDI OUT stops reaching this processor before the machine goes.
    old->stop();
    old.reset();
}

void Vq4kProcessor::applyPanelStateToMachine() {
    if (!machine) return;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) machine->setKnobInput(r, c, std::min<uint16_t>(knobs[r][c], 1023));
    if (machine->hasDspLink()) {
        machine->setAudioInLevels(in1, in2, mic2);
        machine->setDac20(dac20);
    }
    updateOutputGain();
    // Row 7 is not wired; keys that are not held are not cleared here.
    for (int r = 0; r <= 6; ++r)
        for (int c = 0; c < 8; ++c)
            if (keys[r][c]) machine->setSwitch(r, c, true);
}

void Vq4kProcessor::resetStreams() {
    for (int c = 0; c < 2; ++c) {
        outFifo[c].clear();
        outInterp[c].reset();
        inFifo[c].clear();
        inInterp[c].reset();
    }
    machineMidiOut.clear();
    midiOutParser = MidiOutParser{};
    midiOutParser.sysex.reserve(kSysexReserve);
}

bool Vq4kProcessor::powerSwitchedOff() const { return powerSwitch.load() && volume <= kPowerOffVolume; }

void Vq4kProcessor::updatePowerSwitch() {
    if (!ownsProcessMachine) return;
    // Without the lock: nothing to do while the machine runs switched on, or none runs
    // switched off (the timer calls this every 10 ms; the audio thread must get its lock).
    if (powerSwitchedOff() ? !machinePresent.load() : !poweredOff.load()) return;
    std::lock_guard<std::mutex> g(runnerMutex);
    // The switch as it stands with the lock held: meanwhile the audio thread of an offline
    // render may have acted on it (booted the machine at the block that switched it on).
    const bool off = powerSwitchedOff();
    // Switched off, or switched off at a block and on again before the machine was taken down:
    // the flash it has becomes the project's pending flash, which the next machine boots with.
    if (machine && (off || poweredOff)) {
        vq4kplugin::EngineMachine::FlashCopy flash = machine->copyFlash();
        pendingFlashMask = flash.sectorMask & 0x7FFFF;
        pendingFlash = std::move(flash.image);
        pendingFlashValid = true;
        stopMachine();
        resetStreams();
    }
    if (off) {
        poweredOff = true;
        setStatus(kPoweredOff);
        return;
    }
    if (!poweredOff) return;
    poweredOff = false;
    resetStreams();
    startMachine();
}

void Vq4kProcessor::updateOutputGain() {
    const int b = std::clamp(boostDb.load(), 0, 12);
    const double v = std::clamp(static_cast<double>(volume), 0.0, 1.0);
    const double taper = v * 22000.0 / ((1.0 - v) * v * 10000.0 + 22000.0);
    outputGain.store(static_cast<float>(taper) * std::pow(10.0f, static_cast<float>(b) / 20.0f));
}
