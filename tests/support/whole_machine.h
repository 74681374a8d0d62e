// The whole machine as the runner builds it, for tests: the machine object with its real
// DSP link (boot ROM from the test images), the board hooks feeding the process-wide LCD
// text model, MIDI OUT collected with its MCU cycle, the firmware loaded through the
// machine's loader, reset, and stepped in runs of steps as the runner's manual mode does.
// The DSP's output frames are taken from the link's output ring after every run (audio
// output enabled), so the ring never overflows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/h8s/diag/trace_settings.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/board_hooks.h"
#include "machine/boot_gates.h"
#include "machine/lcd_text_model.h"
#include "machine/machine.h"

namespace vq4k_test {

class WholeMachine {
public:
    struct Frame {
        int32_t left, right;
        bool operator==(const Frame&) const = default;
    };
    struct MidiByte {
        uint8_t value;
        uint64_t cycle;
        bool operator==(const MidiByte&) const = default;
    };
    struct Setup {
        std::string firmware;    // image path
        std::string bootRomDir;  // folder searched for the boot ROM image
        bool dspThread = false;  // the DSP on its own thread
        VQ4400::Machine::Options options;
    };

    explicit WholeMachine(Setup setup) : hooks(callbacks, status, nullptr) {
        mcu::h8s_trace::setQuiet(true);
        // The text model and the boot flags are the process's: a machine made earlier in
        // this process left its text there.
        lcdTextModel().clear();
        BootGates::instance().reset();
        setup.options.dsp.bootRomFolder = setup.bootRomDir;
        quietly([&] {
            machine = VQ4400::Machine::create(setup.options);
            m = &machine->board();
            m->setRunnerTraceFlags(false, true);
            loaded = machine->loadFirmwareFile(setup.firmware);
            hooks.install(*m);
            m->setMidiOutCallback([this](uint8_t b) { midiOut.push_back({b, m->getCycles()}); });
            m->reset();
            if (Dsp56362Wrapper* d = machine->dsp()) {
                d->enableAudioOutput();
                if (setup.dspThread) d->startThread();
            }
        });
    }
    ~WholeMachine() {
        quietly([&] { machine.reset(); });
    }

    Dsp56362Wrapper* dsp() const { return machine->dsp(); }

    // Runs at least `cycles` MCU cycles.
    void run(uint64_t cycles) {
        const uint64_t target = m->getCycles() + cycles;
        quietly([&] {
            while (m->getCycles() < target && !m->halted) step();
        });
    }
    void runMs(double ms) { run(static_cast<uint64_t>(ms * 10000)); }
    // Runs until `done` holds (checked after every run of steps); false when it did not
    // within `cycles`.
    bool runUntil(const std::function<bool()>& done, uint64_t cycles) {
        const uint64_t target = m->getCycles() + cycles;
        bool met = done();
        quietly([&] {
            while (!met && m->getCycles() < target && !m->halted) {
                step();
                met = done();
            }
        });
        return met;
    }

    void pushMidi(const std::vector<uint8_t>& bytes) { m->appendMidiIn(bytes.data(), bytes.size()); }
    std::vector<uint8_t> midiOutBytes() const {
        std::vector<uint8_t> out;
        for (const MidiByte& b : midiOut) out.push_back(b.value);
        return out;
    }
    // A line of the LCD text model (16 characters).
    static std::string lcdLine(int n) {
        const LcdSnapshot s = lcdTextModel().snapshot();
        return std::string(n == 0 ? s.line1.data() : s.line2.data());
    }
    static std::string padded(const std::string& text) { return text + std::string(16 - text.size(), ' '); }

    uint32_t dspX(uint32_t address) const { return dsp()->memory()->get(dsp56k::MemArea_X, address); }

    // The DSP caught up with the MCU, and the frames it sent meanwhile taken.
    void syncFrames() {
        Dsp56362Wrapper& d = *dsp();
        d.sync();
        int32_t l, r;
        while (d.popOutputFrame(l, r)) frames.push_back({l, r});
    }

    // What a run left, for comparing the DSP engines: the frames, MIDI OUT, X:$10-$7F (where
    // our DSP programs keep their state and the knobs), the counters, the DSP's PC and the
    // display.
    struct EndState {
        std::vector<Frame> frames;
        std::vector<MidiByte> midi;
        std::vector<uint32_t> dspState;
        uint64_t mcuCycles = 0, dspCycles = 0, dspInstructions = 0, blocks = 0;
        uint32_t pc = 0;
        std::string lcd;
        bool failed = false;
    };
    // After syncFrames().
    EndState endState() {
        syncFrames();
        Dsp56362Wrapper& d = *dsp();
        EndState e;
        e.frames = frames;
        e.midi = midiOut;
        for (uint32_t a = 0x10; a < 0x80; ++a) e.dspState.push_back(dspX(a));
        e.mcuCycles = m->getCycles();
        e.dspCycles = d.dsp()->cycles;
        e.dspInstructions = d.dsp()->instructions;
        e.blocks = d.recompilerStats().blocks;
        e.pc = d.dsp()->getPC();
        e.lcd = lcdLine(0) + "/" + lcdLine(1);
        e.failed = d.engineFailed();
        return e;
    }

    std::unique_ptr<VQ4400::Machine> machine;
    H8S2350Emulator* m = nullptr;
    bool loaded = false;
    VQ4400::Vq4kRunner::Callbacks callbacks;
    MachineStatus status;
    VQ4400::BoardHooks hooks;
    std::vector<MidiByte> midiOut;
    std::vector<Frame> frames;
    std::string output;  // what the machine printed

private:
    static constexpr uint32_t kStepsPerRun = 1000;  // as the runner's render steps

    void step() {
        m->execute(kStepsPerRun);
        if (Dsp56362Wrapper* d = dsp()) {
            d->waitDrained();
            int32_t l = 0, r = 0;
            while (d->popOutputFrame(l, r)) frames.push_back({l, r});
        }
    }
    template <class F>
    void quietly(F&& f) {
        testing::internal::CaptureStdout();
        f();
        output += testing::internal::GetCapturedStdout();
    }
};

// A run on the recompiler against the same run on the interpreter (the reference): blocks
// were compiled, the engine never failed, and the run left the same state and frames.
inline void expectSameEndState(const WholeMachine::EndState& compiled, const WholeMachine::EndState& interpreted) {
    EXPECT_FALSE(compiled.failed);
    EXPECT_GT(compiled.blocks, 0u);
    EXPECT_EQ(compiled.mcuCycles, interpreted.mcuCycles);
    EXPECT_EQ(compiled.dspInstructions, interpreted.dspInstructions);
    EXPECT_EQ(compiled.dspCycles, interpreted.dspCycles);
    EXPECT_EQ(compiled.pc, interpreted.pc);
    EXPECT_EQ(compiled.midi, interpreted.midi);
    EXPECT_EQ(compiled.lcd, interpreted.lcd);
    EXPECT_EQ(compiled.dspState, interpreted.dspState) << "X:$10-$7F, the program's state and knobs";
    ASSERT_EQ(compiled.frames.size(), interpreted.frames.size());
    size_t differ = 0, first = compiled.frames.size();
    for (size_t i = 0; i < interpreted.frames.size(); ++i) {
        if (compiled.frames[i] == interpreted.frames[i]) continue;
        if (!differ++) first = i;
    }
    EXPECT_EQ(differ, 0u) << "of " << interpreted.frames.size() << " frames, the first at " << first << " ("
                          << compiled.frames[std::min(first, compiled.frames.size() - 1)].left << " instead of "
                          << interpreted.frames[std::min(first, interpreted.frames.size() - 1)].left << ")";
}

}  // namespace vq4k_test
