// What the editor reads of the running machine: LED levels, the LCD and RAM bytes.
#include <algorithm>
#include <cstring>

#include "apps/plugin_engine/vq4k_processor.h"

bool Vq4kProcessor::machineLedLevels(float levels[96]) {
    return withMachine([&](vq4kplugin::EngineMachine& m) {
        const mcu::LedDutySnapshot duty = m.ledLevels();
        std::memcpy(levels, duty.duty, sizeof duty.duty);
    });
}

bool Vq4kProcessor::machineLcd(LcdSnapshot& snapshot) {
    return withMachine([&](vq4kplugin::EngineMachine& m) { snapshot = m.lcdSnapshot(); });
}

void Vq4kProcessor::readMachineRam(uint32_t address, uint8_t* bytes, size_t count) {
    if (!withMachine([&](vq4kplugin::EngineMachine& m) { m.readRam(address, bytes, count); }))
        std::fill(bytes, bytes + count, uint8_t{0});
}
