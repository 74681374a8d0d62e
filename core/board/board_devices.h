// The board devices the machine object owns: the flash chip as a plain member and, each
// through a unique owning pointer, the panel MP stub, the panel ADC, the switch and LED
// matrices, the MIDI interface, the GPIO LCD adapter and the DSP link. The device classes
// are only forward-declared here; the file that creates a device includes its header.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/board/flash_chip.h"

class MpStub;
class PanelAdc;
class SwitchMatrix;
class LedMatrix;
class MidiInterface;
class GpioLcdAdapter;
class Dsp56362Wrapper;
class LcdController;
class H8S2350PeripheralEmulator;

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
    static constexpr int kKnobInputs = 32;

    FlashChip flashChip;

    BoardOwned<MpStub> mpStub;
    BoardOwned<PanelAdc> panelAdc;
    BoardOwned<SwitchMatrix> switchMatrix;
    BoardOwned<LedMatrix> ledMatrix;
    BoardOwned<MidiInterface> midiInterface;
    BoardOwned<GpioLcdAdapter> gpioLcdAdapter;
    BoardOwned<Dsp56362Wrapper> dsp;
    // Second peripheral model; nothing attaches one, the peripheral tick skips it when empty.
    BoardOwned<H8S2350PeripheralEmulator> m_peripheral;

    // Panel inputs set by host threads.
    std::atomic<uint64_t> switchInputMask{0};
    uint16_t knobInputs[kKnobInputs] = {};

    // ---- board device hooks and callbacks (LCD bus and read hooks, MIDI-out callback) ----
    // ---- end board devices ----
};
