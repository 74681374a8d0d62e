// The board devices the machine object owns: the flash chip as a plain member and, each
// through a unique owning pointer, the panel MP stub, the panel ADC, the switch and LED
// matrices, the MIDI interface, the GPIO LCD adapter and the DSP link. The device classes
// are only forward-declared here; the file that creates a device includes its header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/board/flash_chip.h"
#include "core/board/panel_inputs.h"

namespace mcu {

class MpStub;
class PanelAdc;
class SwitchMatrix;
class LedMatrix;
class MidiInterface;
class GpioLcdAdapter;
class LcdController;
class H8S2350PeripheralEmulator;
class DspLink;

// Deleter that is bound where the device is created, so that the owner can be destroyed
// where the device class is incomplete. Converts from std::default_delete, so
// `owner = std::make_unique<MpStub>(...)` works as with a plain unique_ptr.
template <class T>
struct BoardDeleter {
    void (*destroy)(T*) = nullptr;

    BoardDeleter() = default;
    BoardDeleter(std::default_delete<T>) : destroy([](T* p) { delete p; }) {}  // NOLINT: implicit on purpose
    void operator()(T* p) const {
        if (destroy) destroy(p);
    }
};

template <class T>
using BoardOwned = std::unique_ptr<T, BoardDeleter<T>>;

struct BoardDeviceState {
    FlashChip flashChip;

    BoardOwned<MpStub> mpStub;
    BoardOwned<PanelAdc> panelAdc;
    BoardOwned<SwitchMatrix> switchMatrix;
    BoardOwned<LedMatrix> ledMatrix;
    BoardOwned<MidiInterface> midiInterface;
    BoardOwned<GpioLcdAdapter> gpioLcdAdapter;
    BoardOwned<DspLink> dsp;  // the DSP link; absent when the machine runs without a DSP
    // Second peripheral model; nothing attaches one, the peripheral tick skips it when empty.
    BoardOwned<H8S2350PeripheralEmulator> m_peripheral;

    // Panel inputs set by host threads: the switch mask and the 32 knob inputs.
    PanelInputs panelInputs;

    // ---- board device hooks and callbacks (LCD bus and read hooks, MIDI-out callback) ----
    // LCD bus hook of the board register page: (byte, 0) for a command, (byte, 1) for data.
    std::function<void(uint8_t, int)> lcdBusHook;
    // LCD read hook: select 0 status, 1 data.
    std::function<uint8_t(int)> lcdReadHook;
    // ---- end board devices ----
};

}  // namespace mcu
