/*
 * Turns LCD instruction bytes into progress flags on one shared record. A flag stays set once its
 * byte has been seen, whatever follows, until reset replaces the whole record; lcdFlags and report
 * only read it.
 */
#include "machine/boot_gates.h"

#include <cstdio>

#include "machine/steady_time.h"

BootGates::BootGates() : origin(steadyNowNs()) {}

BootGates& BootGates::instance() {
    static BootGates gates;
    return gates;
}

namespace {

// Built with the program's static objects, so that the origin is the process start.
[[maybe_unused]] const BootGates& g_builtAtStart = BootGates::instance();

}  // namespace

// The bit 7 test comes last and takes a whole range: 0x80 and 0xC0 both set ddram, while an
// unlisted value such as 0x0F changes nothing.
void BootGates::noteCommand(uint8_t c) {
    if (c == 0x38)
        fn = 1;
    else if (c == 0x0C || c == 0x0D)
        on = 1;
    else if (c == 0x01)
        clr = 1;
    else if (c == 0x06)
        ent = 1;
    else if (c & 0x80)
        ddram = 1;
}

void BootGates::noteStreamCommand(uint8_t c) {
    if (c == 0x01)
        clr = 1;
    else if (c == 0x38)
        fn = 1;
    else if (c == 0x0C)
        on = 1;
    else if (c == 0x06)
        ent = 1;
    else if (c & 0x80)
        ddram = 1;
}

// A new object also zeroes dataCount and returns vbr to 1.
void BootGates::reset() { *this = BootGates(); }

void BootGates::lcdFlags(uint8_t (&out)[8]) const {
    const uint8_t flags[8] = {fn, on, clr, ent, ddram, 0, 0, 0};
    for (int i = 0; i < 8; ++i) out[i] = flags[i];
}

std::string BootGates::report(const char* stage) const {
    char line[256];
    std::snprintf(line, sizeof line,
                  "[LCD-BOOT @%s] seq: FN=%d ON=%d CLR=%d ENT=%d DDRAM=%d DATA=%d | gates: DSP=%d CODEC=%d PANEL=%d "
                  "TICK=%d VBR=%d",
                  stage, fn, on, clr, ent, ddram, dataCount, dsp, codec, panel, tick, vbr);
    return line;
}
