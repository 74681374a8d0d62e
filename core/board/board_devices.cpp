// The board devices the machine object creates with itself, and the host side's entry for
// the GPIO LCD adapter's callbacks.
#include <cstdio>
#include <utility>

#include "core/board/board_wiring.h"
#include "core/board/gpio_lcd_adapter.h"
#include "core/board/led_matrix.h"
#include "core/board/midi_interface.h"
#include "core/board/mp_stub.h"
#include "core/board/panel_adc.h"
#include "core/board/switch_matrix.h"
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

void H8S2350Emulator::createBoardDevices() {
    mpStub = std::make_unique<MpStub>();
    panelAdc = std::make_unique<PanelAdc>();
    switchMatrix = std::make_unique<SwitchMatrix>();
    ledMatrix = std::make_unique<LedMatrix>();
    midiInterface = std::make_unique<MidiInterface>();
    gpioLcdAdapter = std::make_unique<GpioLcdAdapter>();
    panelInputs.clear();
    panelAdc->setVerbose(verbose);
    switchMatrix->setVerbose(verbose);
    ledMatrix->setVerbose(verbose);
    midiInterface->setVerbose(verbose);
    // The stub outlives every use of the connection: both are destroyed with the machine.
    connectLcdAdapterToMpStub(gpioLcdAdapter.get(), mpStub.get());
}

void H8S2350Emulator::setLcdAdapterCallbacks(std::function<void(uint8_t)> command, std::function<void(uint8_t)> data,
                                             std::function<uint8_t(bool)> statusRead,
                                             std::function<void(const char*)> log) {
    if (!gpioLcdAdapter) return;
    gpioLcdAdapter->setCommandCallback(std::move(command));
    gpioLcdAdapter->setDataCallback(std::move(data));
    gpioLcdAdapter->setStatusReadCallback(std::move(statusRead));
    gpioLcdAdapter->setLogCallback(std::move(log));
    std::printf("[H8S] GPIO LCD adapter callbacks configured\n");
}
