// A machine running one of our firmware images the way the runner drives it (the step
// loop's fast path, in runs of steps), with what the tests look at: every LCD byte the
// firmware sends over the port bus (and the display text a controller model makes of
// them), every MIDI OUT byte with its MCU cycle, MIDI IN pushed at the current MCU time,
// and an optional DSP link (a scripted one or the DSP bench) that the machine owns.
//
// An image whose tag at 0x800 reads "ATIV" is taken as swapped in every 16-bit word and
// swapped back before it is loaded, as the machine's firmware loader does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/board/lcd_controller.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/diag/trace_settings.h"
#include "core/board/dsp_link.h"
#include "tests/firmware/test_images.h"

namespace vq4k_test {
using namespace mcu;

class TestFirmwareMachine {
public:
    struct LcdByte {
        bool data;
        uint8_t value;
        uint64_t cycle;
        bool operator==(const LcdByte&) const = default;
    };
    struct MidiByte {
        uint8_t value;
        uint64_t cycle;
        bool operator==(const MidiByte&) const = default;
    };

    explicit TestFirmwareMachine(std::vector<uint8_t> image) {
        if (looksSwapped(image)) image = swapBytePairs(std::move(image));
        h8s_trace::setQuiet(true);
        quietly([&] {
            m = H8S2350Emulator::create();
            m->setRunnerTraceFlags(false, true);
            loaded = image.size() == m->flashChip.image.size();
            if (loaded) m->flashChip.image = image;
            m->setLcdAdapterCallbacks(
                [this](uint8_t b) {
                    lcdBytes.push_back({false, b, m->getCycles()});
                    lcd.write(false, b);
                },
                [this](uint8_t b) {
                    lcdBytes.push_back({true, b, m->getCycles()});
                    lcd.write(true, b);
                },
                [](bool) { return uint8_t{0}; }, nullptr);
            m->setMidiOutCallback([this](uint8_t b) { midiOut.push_back({b, m->getCycles()}); });
            m->reset();
        });
    }

    // The machine owns the link from here on.
    template <class Link>
    Link* attach(std::unique_ptr<Link> link) {
        Link* raw = link.release();
        m->dsp = BoardOwned<DspLink>(raw, std::default_delete<DspLink>());
        return raw;
    }

    // Runs at least `cycles` MCU cycles; `afterRun` (when set) follows every run of steps.
    void run(uint64_t cycles) {
        const uint64_t target = m->getCycles() + cycles;
        quietly([&] {
            while (m->getCycles() < target && !m->halted) {
                m->execute(kStepsPerRun);
                if (afterRun) afterRun();
            }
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
                m->execute(kStepsPerRun);
                if (afterRun) afterRun();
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

    // A display line as its 16 columns show it.
    std::string line(int n) const { return lcd.getLine(n).substr(0, 16); }
    static std::string padded(const std::string& text) { return text + std::string(16 - text.size(), ' '); }

    std::unique_ptr<H8S2350Emulator> m;
    bool loaded = false;
    LcdController lcd;
    std::vector<LcdByte> lcdBytes;
    std::vector<MidiByte> midiOut;
    std::function<void()> afterRun;
    std::string output;  // what the machine printed

private:
    static constexpr uint32_t kStepsPerRun = 2000;

    template <class F>
    void quietly(F&& f) {
        testing::internal::CaptureStdout();
        f();
        output += testing::internal::GetCapturedStdout();
    }
};

}  // namespace vq4k_test
