/*
 * Stores pin port registers and tells the installed callbacks about a write only when it changes
 * the value.
 */
#include "dsp56k/peripherals/gpio_port_c.h"

namespace dsp56k {
Gpio::Gpio() : dataCallback([](uint32_t) {}), configCallback([](uint32_t) {}) {}

void Gpio::setDirection(uint32_t value) {
    if (value == direction) return;
    direction = value;
    if (configCallback) configCallback(value);
}

void Gpio::setControl(uint32_t value) {
    if (value == pinMask) return;
    pinMask = value;
    if (configCallback) configCallback(value);
}

void Gpio::writeData(uint32_t value) {
    if (value == dataOut) return;
    dataOut = value;
    if (dataCallback) dataCallback(value);
}

void EsaiPortC::updateMask() {
    // Exclusive or marks the pins whose two bits differ: PRRC 0110 with PCRC 0011 gives 0101. A
    // write that leaves the mask unchanged raises no callback.
    const uint32_t mask = direction ^ PCRC;
    if (mask == pinMask) return;
    pinMask = mask;
    if (configCallback) configCallback(mask);
}

void EsaiPortC::setDirection(uint32_t value) {
    direction = value;
    updateMask();
}

void EsaiPortC::setControl(uint32_t value) {
    PCRC = value;
    updateMask();
}
}  // namespace dsp56k
