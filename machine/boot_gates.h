// How far the firmware has got in bringing up the LCD (which set-up instructions it has
// issued, how many characters it has written) and a few milestones. One record per
// process, written by the thread that steps the CPU and read by the same thread and by the
// caller of the runner's stop after the CPU thread has ended: plain bytes and integers.
#pragma once

#include <cstdint>
#include <string>

struct BootGates {
    // LCD set-up flags, 0 or 1.
    uint8_t fn = 0;         // a Function Set 0x38 was seen
    uint8_t on = 0;         // Display ON
    uint8_t clr = 0;        // a Clear was seen
    uint8_t ent = 0;        // Entry Mode 0x06
    uint8_t ddram = 0;      // a DDRAM address (bit 7 set)
    int32_t dataCount = 0;  // LCD data bytes written
    int64_t origin = 0;     // steady-clock nanoseconds at process start (or the last reset)
    // Gates: nothing sets dsp, codec and panel; every housekeeping sets tick.
    uint8_t dsp = 0;
    uint8_t codec = 0;
    uint8_t panel = 0;
    uint8_t tick = 0;
    uint8_t vbr = 1;

    BootGates();
    static BootGates& instance();

    // An instruction that reached the display through the LCD port adapter: 0x38 sets fn;
    // otherwise 0x0C or 0x0D sets on; otherwise 0x01 sets clr; otherwise 0x06 sets ent;
    // otherwise a value with bit 7 set sets ddram.
    void noteCommand(uint8_t instruction);
    // The same for the serial panel stream, where only exactly 0x0C sets on.
    void noteStreamCommand(uint8_t instruction);
    void noteData() { ++dataCount; }
    // Back to the state at process start, with the origin now.
    void reset();

    // The five set-up flags as the status record keeps them (bytes 5..7 zero).
    void lcdFlags(uint8_t (&out)[8]) const;
    // "[LCD-BOOT @<stage>] seq: FN=.. ON=.. CLR=.. ENT=.. DDRAM=.. DATA=.. | gates: DSP=..
    // CODEC=.. PANEL=.. TICK=.. VBR=.." for the stages "2s" and "END".
    std::string report(const char* stage) const;
};
