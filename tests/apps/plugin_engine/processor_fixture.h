// A processor in the test's own process: JUCE initialised, the settings folder and the
// machine-folder search pointed at fresh folders, and a scripted machine behind the machine
// seam that records what the processor asks of it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "apps/plugin_engine/state/flash_sectors.h"
#include "apps/plugin_engine/vq4k_processor.h"
#include "support/temp_dir.h"

namespace vq4k_test {

struct MachineLog {
    int starts = 0, stops = 0, copies = 0;
    vq4kplugin::MachineStartRequest lastRequest;
    uint16_t knobInputs[4][8] = {};
    uint64_t switchMask = 0;
    float in1 = -1, in2 = -1;
    bool mic2 = false, dac20 = false;
    std::vector<uint8_t> midiIn;
    size_t audioIn[2] = {};  // AUDIO IN samples pushed per channel
    // The flash the next machine has; its sector mask.
    std::vector<uint8_t> flash = std::vector<uint8_t>(flashstate::kFlashBytes, 0xFF);
    uint32_t sectorMask = 0;
    bool failStart = false;
    // What the machine shows: LED duty, the LCD, and its RAM from 0x400000.
    mcu::LedDutySnapshot led;
    LcdSnapshot lcd;
    std::vector<uint8_t> ram;
    // Every setSwitch call in order: row, column, down.
    struct SwitchEvent {
        int row, column;
        bool down;
    };
    std::vector<SwitchEvent> switchEvents;
    // Rendering: a sine of toneHz (amplitude 0.5) at 48 kHz, or silence; the frames of each
    // render call and the events of all of them; the frames produced so far.
    double toneHz = 0.0;
    std::vector<uint32_t> renderCalls;
    std::vector<vq4kplugin::MachineMidiEvent> renderedEvents;  // every render call's, in order
    uint64_t produced = 0;
    // MIDI OUT bytes the machine sends in its next render, each at a frame of that call.
    struct OutByte {
        uint32_t frame;
        uint8_t byte;
    };
    std::vector<OutByte> midiOutScript;
    // What readings() answers: the MCU's program counter and cycles, the silent frames.
    vq4kplugin::EngineMachine::Readings readings;
};

class ScriptedMachine : public vq4kplugin::EngineMachine {
public:
    explicit ScriptedMachine(MachineLog& log) : m_log(log) {}
    ~ScriptedMachine() override { stop(); }
    void setKnobInput(int g, int i, uint16_t v) override { m_log.knobInputs[g][i] = v; }
    void setSwitch(int r, int c, bool down) override {
        const uint64_t bit = uint64_t{1} << (r * 8 + c);
        m_log.switchMask = down ? (m_log.switchMask | bit) : (m_log.switchMask & ~bit);
        m_log.switchEvents.push_back({r, c, down});
    }
    bool hasDspLink() const override { return true; }
    void setAudioInLevels(float a, float b, bool m) override { m_log.in1 = a, m_log.in2 = b, m_log.mic2 = m; }
    void setDac20(bool on) override { m_log.dac20 = on; }
    void pushAudioIn(int channel, const float*, size_t count) override { m_log.audioIn[channel & 1] += count; }
    uint32_t flashSectorMask() const override { return m_log.sectorMask; }
    FlashCopy copyFlash() override {
        ++m_log.copies;
        return {m_log.sectorMask, m_log.flash};
    }
    void pushMidi(const uint8_t* b, size_t n) override { m_log.midiIn.insert(m_log.midiIn.end(), b, b + n); }
    uint32_t render(float* l, float* r, uint32_t frames, const vq4kplugin::MachineMidiEvent* events, size_t count,
                    uint8_t*) override {
        m_log.renderCalls.push_back(frames);
        m_log.renderedEvents.insert(m_log.renderedEvents.end(), events, events + count);
        const uint64_t start = m_log.produced;
        for (uint32_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(start + i) / 48000.0;
            l[i] = r[i] = m_log.toneHz > 0 ? static_cast<float>(0.5 * std::sin(2.0 * M_PI * m_log.toneHz * t)) : 0.0f;
        }
        for (const MachineLog::OutByte& b : m_log.midiOutScript) {
            m_log.produced = start + b.frame;
            if (m_log.lastRequest.midiOut) m_log.lastRequest.midiOut(b.byte);
        }
        m_log.midiOutScript.clear();
        m_log.produced = start + frames;
        return frames;
    }
    uint64_t framesProduced() const override { return m_log.produced; }
    Readings readings() override { return m_log.readings; }
    mcu::LedDutySnapshot ledLevels() override { return m_log.led; }
    LcdSnapshot lcdSnapshot() override { return m_log.lcd; }
    void readRam(uint32_t address, uint8_t* bytes, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            const uint64_t at = uint64_t{address} + i;
            bytes[i] = at >= 0x400000 && at - 0x400000 < m_log.ram.size() ? m_log.ram[at - 0x400000] : 0;
        }
    }
    void stop() override {
        if (!m_stopped) ++m_log.stops;
        m_stopped = true;
    }

private:
    MachineLog& m_log;
    bool m_stopped = false;
};

inline vq4kplugin::MachineLauncher scriptedLauncher(MachineLog& log) {
    return [&log](const vq4kplugin::MachineStartRequest& request) {
        vq4kplugin::MachineStartResult r;
        log.lastRequest = request;
        if (log.failStart) return r;
        ++log.starts;
        // A machine built from project flash holds its sectors, as the runner's would.
        if (request.projectFlashPending) {
            log.sectorMask = request.projectFlashMask;
            if (request.projectFlashMask != 0) log.flash = request.projectFlash;
        }
        r.machine = std::make_unique<ScriptedMachine>(log);
        return r;
    };
}

// Makes a folder a machine folder.
inline void makeMachineFolder(const std::string& folder) {
    std::filesystem::create_directories(folder);
    writeText(folder + "/flash.bin", "f");
    writeText(folder + "/boot-362.bin", "b");
}

class ProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_dir.file("config").c_str(), 1);
        ::setenv("HOME", m_dir.file("home").c_str(), 1);
        ::unsetenv("VQ4K_HOME");
        ::setenv("VQ4K_PLUGIN_BINARY", m_dir.file("nowhere/bin/plugin.so").c_str(), 1);
        vq4kplugin::machineClaimed().store(false);
    }
    void TearDown() override { vq4kplugin::machineClaimed().store(false); }

    // A folder for VQ4K_HOME with the machine's files.
    std::string useMachineFolder() {
        const std::string f = m_dir.file("machine");
        makeMachineFolder(f);
        ::setenv("VQ4K_HOME", f.c_str(), 1);
        return f;
    }

    std::unique_ptr<Vq4kProcessor> scripted() { return std::make_unique<Vq4kProcessor>(scriptedLauncher(m_log)); }

    juce::ScopedJuceInitialiser_GUI m_juce;
    TempDir m_dir;
    MachineLog m_log;
};

// The host index of the parameter with this id; -1 when there is none.
inline int paramIndex(const char* id) { return hostparams::indexOf(id); }

// Counts what a processor tells the host about its parameters.
struct NotificationCounter : juce::AudioProcessorListener {
    int changes = 0, gestureBegins = 0, gestureEnds = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestureEnds; }
};

// One block of n samples without MIDI.
inline void runBlock(Vq4kProcessor& p, int n = 64) {
    juce::AudioBuffer<float> buffer(2, n);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
}

inline std::vector<uint8_t> stateOf(Vq4kProcessor& p) {
    juce::MemoryBlock mb;
    p.getStateInformation(mb);
    const auto* d = static_cast<const uint8_t*>(mb.getData());
    return std::vector<uint8_t>(d, d + mb.getSize());
}

inline void loadState(Vq4kProcessor& p, const std::vector<uint8_t>& chunk) {
    p.setStateInformation(chunk.data(), static_cast<int>(chunk.size()));
}

}  // namespace vq4k_test
