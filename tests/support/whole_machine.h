// The whole machine as the runner builds it, for tests: the machine object with its real
// DSP link (boot ROM from the test images), the board hooks feeding the process-wide LCD
// text model, MIDI OUT collected with its MCU cycle, the firmware loaded through the
// machine's loader, reset, and stepped in runs of steps as the runner's manual mode does.
// The DSP's output frames are taken from the link's output ring after every run (audio
// output enabled), so the ring never overflows.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace vq4k_test
