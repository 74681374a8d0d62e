// What the editor reads of the running machine: LED levels, the LCD and RAM bytes.
#include <algorithm>
#include <cstring>

#include "apps/plugin_engine/vq4k_processor.h"

bool Vq4kProcessor::machineLedLevels(float levels[96]) {
    if (!machine) return false;
    const mcu::LedDutySnapshot duty = machine->ledLevels();
    std::memcpy(levels, duty.duty, sizeof duty.duty);
    return true;
}

bool Vq4kProcessor::machineLcd(LcdSnapshot& snapshot) {
    if (!machine) return false;
    snapshot = machine->lcdSnapshot();
    return true;
}

void Vq4kProcessor::readMachineRam(uint32_t address, uint8_t* bytes, size_t count) {
    if (!machine) {
        std::fill(bytes, bytes + count, uint8_t{0});
        return;
    }
    machine->readRam(address, bytes, count);
}
