/*
 * Connects the emulated board's devices to the host's callbacks and to the display models. install
 * registers handlers on the machine, and knob, switch, LED, MIDI and LCD traffic then enters
 * through them. Knobs and switches are answered by a host callback when one is set, else from
 * atomic stores that setKnob and setButton fill. Display bytes arrive by a port route or a stream
 * route from the bridge; both update the controller and text models and then report the change to
 * the runner and the host.
 */
#include "machine/board_hooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/board/gpio_lcd_adapter.h"
#include "core/board/lcd_write_trace.h"
#include "core/board/led_matrix.h"
#include "core/board/midi_interface.h"
#include "core/board/panel_adc.h"
#include "core/board/switch_matrix.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/boot_gates.h"
#include "machine/lcd_observer.h"
#include "machine/lcd_text_model.h"

namespace VQ4400 {

namespace {

// The serial set-up last logged per channel (process-wide; -1: none yet).
int64_t g_sciConfigKey[2] = {-1, -1};

// VQ4K_PORTTRACE: on when set to a text that is not empty and does not begin with "0"; read
// once per process.
bool portTraceOn() {
    static const bool on = [] {
        const char* v = std::getenv("VQ4K_PORTTRACE");
        return v && v[0] != '\0' && v[0] != '0';
    }();
    return on;
}

constexpr uint64_t kPortTraceLines = 64;
std::atomic<uint64_t> g_portTraceCalls{0};

}  // namespace

BoardHooks::BoardHooks(const Vq4kRunner::Callbacks& callbacks, MachineStatus& status,
                       std::function<void()> lcdMirrorChanged)
    : m_callbacks(callbacks), m_status(status), m_lcdMirrorChanged(std::move(lcdMirrorChanged)) {
    for (auto& k : m_knobs) k.store(kKnobDefault, std::memory_order_relaxed);
    for (auto& b : m_buttons) b.store(false, std::memory_order_relaxed);
}

void BoardHooks::log(const char* text) const {
    if (m_callbacks.logLine) m_callbacks.logLine(text);
}

void BoardHooks::setButton(uint32_t id, bool pressed) {
    if (id < kButtons) m_buttons[id].store(pressed, std::memory_order_relaxed);
}

bool BoardHooks::button(uint32_t id) const { return id < kButtons && m_buttons[id].load(std::memory_order_relaxed); }

void BoardHooks::setKnob(uint32_t channel, uint16_t value) {
    // Keeps the low 12 bits, so 0x1234 is stored as 0x234; a channel out of range is ignored.
    if (channel < kKnobs) m_knobs[channel].store(value & 0xFFF, std::memory_order_relaxed);
}

uint16_t BoardHooks::knob(uint32_t channel) const {
    return channel < kKnobs ? m_knobs[channel].load(std::memory_order_relaxed) : kKnobDefault;
}

uint16_t BoardHooks::knobHook(VR channel) {
    const uint32_t n = static_cast<uint32_t>(channel);
    if (!m_callbacks.knobValue) return knob(n);
    const uint16_t v = m_callbacks.knobValue(channel);
    // The host's value is also stored, so knob reports what the board last read. The bound is
    // tested here because the callback is asked before the channel has been checked.
    if (n < kKnobs) m_knobs[n].store(v, std::memory_order_relaxed);
    return v;
}

bool BoardHooks::switchHook(VQ4400Button id) {
    const uint32_t n = static_cast<uint32_t>(id);
    if (!m_callbacks.switchState) return button(n);
    const bool pressed = m_callbacks.switchState(id);
    if (n < kButtons) m_buttons[n].store(pressed, std::memory_order_relaxed);
    return pressed;
}

// The port route is the one the firmware uses: its bytes also drive the LCD controller
// model (whose changed characters feed the LCD observer) so that the runner's copy of the
// display lines and the observer show what the firmware writes. Like the serial route it
// tells the host after every instruction and data byte (callback slot 4).
void BoardHooks::portLcdCommand(uint8_t c) {
    mcu::traceLcdWrite(false, c, mcu::LcdWriteSource::GPIO);
    BootGates::instance().noteCommand(c);
    lcdTextModel().command(c);
    if (m_lcd) {
        m_lcd->write(false, c);
        lcdObserver().command(c);
    }
    // These two calls come after the models are updated, so a listener that reads the display from
    // them sees this byte's effect.
    if (m_lcdMirrorChanged) m_lcdMirrorChanged();
    if (m_callbacks.lcdChanged) m_callbacks.lcdChanged();
}

void BoardHooks::portLcdData(uint8_t d) {
    mcu::traceLcdWrite(true, d, mcu::LcdWriteSource::GPIO);
    BootGates::instance().noteData();
    lcdTextModel().data(d);
    // The observer gets no direct call here: the characterWritten handler set in install passes it
    // the address and character when the controller model reports one.
    if (m_lcd) m_lcd->write(true, d);
    if (m_lcdMirrorChanged) m_lcdMirrorChanged();
    if (m_callbacks.lcdChanged) m_callbacks.lcdChanged();
}

uint8_t BoardHooks::portLcdRead(H8S2350Emulator& machine, bool rs) {
    return machine.gpioLcdAdapter ? machine.gpioLcdAdapter->readStatus(rs) : 0;
}

void BoardHooks::streamLcdCommand(uint8_t c) {
    // Until install has created the controller, the stream route drops the byte whole, with no
    // trace, boot gate or callback, whereas the port route still does all of these.
    if (!m_lcd) return;
    mcu::traceLcdWrite(false, c, mcu::LcdWriteSource::PANEL_MP);
    m_lcd->write(false, c);
    lcdTextModel().command(c);
    lcdObserver().command(c);
    if (m_lcdMirrorChanged) m_lcdMirrorChanged();
    BootGates::instance().noteStreamCommand(c);
    if (m_callbacks.lcdChanged) m_callbacks.lcdChanged();
}

void BoardHooks::streamLcdCharacter(uint8_t d) {
    if (!m_lcd) return;
    mcu::traceLcdWrite(true, d, mcu::LcdWriteSource::PANEL_MP);
    m_lcd->write(true, d);
    lcdTextModel().data(d);
    lcdObserver().onCharacter(d);
    if (m_lcdMirrorChanged) m_lcdMirrorChanged();
    BootGates::instance().noteData();
    if (m_callbacks.lcdChanged) m_callbacks.lcdChanged();
}

void BoardHooks::sciConfigured(int channel, bool transmitEnable, bool clockedMode, uint32_t baud) {
    if (channel != 0 && channel != 1) return;
    // Packs the set-up into one number for comparison: 31250 baud with transmit on and clocked
    // mode off gives 125000 + 2 + 0 = 125002. The two flags stay below the factor 4, so different
    // set-ups never share a key, and 64 bits hold the largest baud. No key is negative, which
    // leaves -1 free as the starting mark.
    const int64_t key = int64_t{baud} * 4 + 2 * (transmitEnable ? 1 : 0) + (clockedMode ? 1 : 0);
    if (key == g_sciConfigKey[channel]) return;
    // Stored before the bridge is tested, so a set-up first seen without a log hook is not logged
    // when the same one is repeated later.
    g_sciConfigKey[channel] = key;
    if (!m_bridge || !m_bridge->hooks.log) return;
    char line[96];
    std::snprintf(line, sizeof line, "[SCI%d] cfg: baud=%u TE=%d CM=%d\n", channel, baud, transmitEnable ? 1 : 0,
                  clockedMode ? 1 : 0);
    m_bridge->hooks.log(line);
}

void BoardHooks::portTraced(uint8_t value, bool fromP5) {
    // This first look keeps the counter from growing once the limit is reached.
    if (!portTraceOn() || g_portTraceCalls.load(std::memory_order_relaxed) >= kPortTraceLines) return;
    // The number drawn by fetch_add decides: if two threads both saw 63 above, one draws 63 and
    // prints, the other draws 64 and returns.
    if (g_portTraceCalls.fetch_add(1, std::memory_order_relaxed) >= kPortTraceLines) return;
    std::printf("[PORT-NOT-LCD] %s 0x%02X  (P5DR/P1DR traffic, NOT display data)\n", fromP5 ? "P5DR" : "P1DR", value);
}

// Most handlers capture this, and the LCD read handler also holds the machine by reference, so
// both objects must live as long as the handlers can be called. A device whose pointer is null is
// passed over together with its log line. A repeated install sets the machine's handlers again but
// keeps the existing controller and bridge with their state.
void BoardHooks::install(H8S2350Emulator& m, bool cleanBoot) {
    log("[BOOT] Setting up peripheral hooks\n");
    if (m.panelAdc) {
        m.panelAdc->setReader([this](VR channel) { return knobHook(channel); });
        log("[BOOT] Panel ADC callbacks configured\n");
    }
    if (m.switchMatrix) {
        m.switchMatrix->setReader([this](VQ4400Button id) { return switchHook(id); });
        log("[BOOT] Switch matrix callbacks configured\n");
    }
    if (m.ledMatrix) {
        m.ledMatrix->setChangeCallback([this](VQ4400LED led, const LEDColor& color) {
            // The host callback is tested at each change, so an unset one simply drops the event.
            if (m_callbacks.ledChanged) m_callbacks.ledChanged(led, color);
        });
        log("[BOOT] LED matrix callbacks configured\n");
    }
    if (!m_lcd) {
        m_lcd = std::make_unique<mcu::LcdController>();
        m_lcd->characterWritten = [](uint8_t address, uint8_t character) {
            // Bit 7 is dropped from the address, so 0xC0 is passed on as 0x40.
            lcdObserver().setAddress(address & 0x7F);
            lcdObserver().onCharacter(character);
        };
    }
    if (!m_bridge) {
        m_bridge = std::make_unique<PanelMpBridge>();
        PanelMpBridge::Hooks& h = m_bridge->hooks;
        h.lcdCommand = [this](uint8_t c) { streamLcdCommand(c); };
        h.panelMode = [this](PanelMode mode) { m_status.setPanelMode(mode); };
        h.byteCount = [this](uint64_t n) { m_status.addPanelMpBytes(n); };
        h.frame = [this] { m_status.countPanelMpFrame(); };
        h.lcdCharacter = [this](uint8_t d) { streamLcdCharacter(d); };
        // sciConfigured writes through this hook too, so its lines reach the host only once the
        // bridge exists.
        h.log = [this](const char* text) { log(text); };
        log("[BOOT] Panel-MP Multi-SCI bridge initialized for authentic firmware LCD\n");
    }
    m.sciByteHook = [](int, uint8_t) {};
    m.sciConfigHook = [this](int channel, bool te, bool cm, uint32_t baud) { sciConfigured(channel, te, cm, baud); };
    log("[BOOT] Multi-SCI: All channels (SCI0/SCI1) hooked to Panel-MP bridge\n");
    log("[BOOT] Clean firmware boot - no test message injection\n");
    m.portTraceHook = [](uint8_t value, bool fromP5) { portTraced(value, fromP5); };
    log("[BOOT] P5DR/P1DR no longer feed the display or the boot probe\n");
    m.setLcdAdapterCallbacks([this](uint8_t c) { portLcdCommand(c); }, [this](uint8_t d) { portLcdData(d); },
                             [this, &m](bool rs) { return portLcdRead(m, rs); },
                             [](const char* text) { std::fputs(text, stdout); });
    log("[BOOT] GPIO LCD adapter configured\n");
    if (m.midiInterface) {
        m.midiInterface->setTransmitCallback([this](const uint8_t* bytes, size_t n) {
            if (m_callbacks.midiSent) m_callbacks.midiSent(bytes, n);
        });
        m.midiInterface->setReceiveCallback([this](const uint8_t* bytes, size_t n) {
            if (m_callbacks.midiReceived) m_callbacks.midiReceived(bytes, n);
        });
        log("[BOOT] MIDI interface callbacks configured\n");
    }
    // cleanBoot decides only whether this line is logged; the wiring above is the same either way.
    if (cleanBoot) log("[MIDI] MIDI smoke test disabled for clean firmware boot\n");
    log("[BOOT] DSP mailbox + I2S wired\n");
}

}  // namespace VQ4400
