// The board hooks the runner installs on a booted machine: the knob, switch and LED devices
// to the host's callbacks (with caches that answer when the host gives no reader), the two
// routes by which the firmware's LCD traffic leaves the board (the MCU's ports through the
// GPIO LCD adapter, the serial panel stream through the PanelMpBridge) to the LCD text
// model, the LCD controller model, the LCD observer and the boot-progress flags, the
// serial-port set-up to a log line, the port data writes to an optional trace, and the MIDI
// interface to the host.
//
// The runner owns one BoardHooks; the hooks capture it, so it must outlive the machine it
// installs them on. Every hook runs on the thread that steps the machine.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/board/lcd_controller.h"
#include "core/shared/machine_status.h"
#include "core/shared/panel_enums.h"
#include "machine/panel_mp_bridge.h"
#include "machine/vq4k_runner.h"

class H8S2350Emulator;

namespace VQ4400 {

class BoardHooks {
public:
    static constexpr uint16_t kKnobDefault = 2048;
    static constexpr size_t kKnobs = 32;
    static constexpr size_t kButtons = 64;

    // `callbacks` and `status` are the runner's and live as long as it; `lcdMirrorChanged`
    // refreshes the runner's copy of the LCD lines (may be empty).
    BoardHooks(const Vq4kRunner::Callbacks& callbacks, MachineStatus& status, std::function<void()> lcdMirrorChanged);

    // Installs the hooks on the machine, logging each step through the log-line callback.
    // A second call keeps the LCD controller and the bridge (and their hooks) and installs
    // every other hook again.
    void install(H8S2350Emulator& machine, bool cleanBoot = true);

    // The caches the hooks answer from without a host reader (the panel validation and the
    // hosts' panel setters write them from their own threads).
    void pressButton(uint32_t id) { setButton(id, true); }
    void releaseButton(uint32_t id) { setButton(id, false); }
    void setButton(uint32_t id, bool pressed);
    bool button(uint32_t id) const;
    // Stored as value AND 0xFFF; channels above 31 are ignored.
    void setKnob(uint32_t channel, uint16_t value);
    // 2048 for channels above 31.
    uint16_t knob(uint32_t channel) const;

    mcu::LcdController* lcdController() const { return m_lcd.get(); }
    PanelMpBridge* panelMpBridge() const { return m_bridge.get(); }

    // The hooks themselves, as installed (for the runner's other routes and for tests).
    uint16_t knobHook(VR channel);
    bool switchHook(VQ4400Button id);
    void portLcdCommand(uint8_t c);
    void portLcdData(uint8_t d);
    uint8_t portLcdRead(H8S2350Emulator& machine, bool rs);
    void streamLcdCommand(uint8_t c);
    void streamLcdCharacter(uint8_t d);
    void sciConfigured(int channel, bool transmitEnable, bool clockedMode, uint32_t baud);
    // The port-trace hook: with VQ4K_PORTTRACE on, a "[PORT-NOT-LCD] ..." line on standard
    // output for each of the first 64 port data writes of the process; nothing after them.
    static void portTraced(uint8_t value, bool fromP5);

private:
    void log(const char* text) const;

    const Vq4kRunner::Callbacks& m_callbacks;
    MachineStatus& m_status;
    std::function<void()> m_lcdMirrorChanged;
    std::array<std::atomic<uint16_t>, kKnobs> m_knobs;
    std::array<std::atomic<bool>, kButtons> m_buttons;
    std::unique_ptr<mcu::LcdController> m_lcd;
    std::unique_ptr<PanelMpBridge> m_bridge;
};

}  // namespace VQ4400
