// The secondary member operations of the machine: debugging helpers (breakpoint messages, a
// word listing, register and memory-map dumps, engine statistics), logging hooks for board
// updates and instruction classes, and an HD44780 command/data printer onto a connected LCD.
#include <cstdio>
#include <string>

#include "core/board/lcd_controller.h"
#include "core/board/mp_stub.h"
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

// ---------------------------------------------------------------------------- debugging helpers

void H8S2350Emulator::setBreakpoint(uint32_t address) { std::printf("Breakpoint set at 0x%x\n", address); }

void H8S2350Emulator::clearBreakpoint(uint32_t address) { std::printf("Breakpoint cleared at 0x%x\n", address); }

// Returns a heading followed by one line per 16-bit word. The step is a fixed two bytes, so count
// is a number of words: address 0x1000 with count 3 lists 0x1000, 0x1002 and 0x1004, and count 0
// gives the heading alone.
std::string H8S2350Emulator::disassemble(uint32_t address, uint64_t count) {
    char line[96];
    std::snprintf(line, sizeof line, "Disassembly at 0x%x (%llu instructions):\n", address,
                  static_cast<unsigned long long>(count));
    std::string out = line;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t at = address + static_cast<uint32_t>(2 * i);
        std::snprintf(line, sizeof line, "0x%04x: 0x%04x [TODO: decode instruction]\n", at, readWord(at));
        out += line;
    }
    return out;
}

void H8S2350Emulator::dumpRegisters() {
    std::printf("=== H8S/2350 Registers ===\n");
    std::printf("PC: 0x%x\n", pc);
    std::printf("SP: 0x%x\n", sp);
    std::printf("CCR: 0x%x\n", ccr);
    std::printf("EXR: 0x%x\n", exr);
    for (int i = 0; i < 8; ++i) std::printf("ER%d: 0x%x\n", i, er[i]);
    // The letters come from flags, not from the ccr value printed above, with C in bit 0 up to T
    // in bit 7. A value of 0x05 prints C=1 and Z=1 and zeros for the rest.
    std::printf("Flags: C=%d V=%d Z=%d N=%d H=%d U=%d I=%d T=%d\n", flags & 1, (flags >> 1) & 1, (flags >> 2) & 1,
                (flags >> 3) & 1, (flags >> 4) & 1, (flags >> 5) & 1, (flags >> 6) & 1, (flags >> 7) & 1);
    std::printf("Cycles executed: %u\n", instructionCount);
    std::printf("Halted: %s\n", halted ? "YES" : "NO");
}

// Prints fixed text and asks the machine for nothing, so a change to the memory layout has to be
// repeated here by hand. The RAM range lies inside the I/O range as printed.
void H8S2350Emulator::dumpMemoryMap() {
    std::printf("=== H8S/2350 Memory Map ===\n");
    std::printf("Flash ROM: 0x0 - 0xfffff (1048576 bytes)\n");
    std::printf("RAM: 0xfff80000 - 0xfff81fff (8192 bytes)\n");
    std::printf("I/O Space: 0xff000000 - 0xffffffff (16777216 bytes)\n");
}

void H8S2350Emulator::printEngineStats() {
    std::printf("\n=== VQ4400 H8S/2350 Instruction Engine Verification Stats ===\n");
    std::printf("Real Instructions Executed: %llu\n", static_cast<unsigned long long>(realInstructions));
    std::printf("Stub Instructions Executed: %llu\n", static_cast<unsigned long long>(stubInstructions));
    std::printf("Total Instructions Executed: %llu\n", static_cast<unsigned long long>(totalInstructions));
    // The test for zero keeps a machine that has run nothing from dividing by zero. With 750 real
    // instructions out of 1000 the ratio is 75.00%.
    const double ratio = totalInstructions == 0
                             ? 0.0
                             : 100.0 * static_cast<double>(realInstructions) / static_cast<double>(totalInstructions);
    std::printf("Real Instruction Ratio: %.2f%%\n", ratio);
    // A single real instruction is enough for the success line; the ratio plays no part in the
    // choice.
    if (realInstructions != 0)
        std::printf("\xE2\x9C\x85 SUCCESS: Real H8S/2350 instruction engine is active!\n");
    else
        std::printf("\xE2\x9D\x8C WARNING: Only stub instructions detected - real engine not active!\n");
    std::printf("%s\n", std::string(60, '=').c_str());
}

// ---------------------------------------------------------------------------- logging hooks

namespace {
// A free function cannot see the machine's members, so the caller hands in its verbose flag.
void verboseLine(bool verbose, const char* text) {
    if (verbose) std::printf("%s\n", text);
}
}  // namespace

void H8S2350Emulator::updateSwitchMatrix() { verboseLine(verbose, "Update switch matrix"); }
void H8S2350Emulator::updateLedMatrix() { verboseLine(verbose, "Update LED matrix"); }
void H8S2350Emulator::updatePotentiometers() { verboseLine(verbose, "Update potentiometers"); }
void H8S2350Emulator::updateLcdDisplay() { verboseLine(verbose, "Update LCD display"); }
void H8S2350Emulator::processMidi() { verboseLine(verbose, "Process MIDI"); }

void H8S2350Emulator::logInstructionClass(const char* text, uint8_t opcode) const {
    if (verbose) std::printf("%s instruction: 0x%x\n", text, opcode);
}

// ---------------------------------------------------------------------------- LCD printer

void H8S2350Emulator::connectLcdDisplay(LcdController* lcd) {
    // The raw pointer is kept for lcdCommand and lcdData, so the display must outlive their use of
    // it or be replaced by null, which both of them check for.
    lcdDisplay = lcd;
    if (mpStub) {
        mpStub->connectLcd(lcd);
        if (verbose) std::printf("LCD Display connected to emulator (via MP stub)\n");
    }
}

void H8S2350Emulator::connectPanelInterface(void* panel) {
    panelInterface = panel;
    if (verbose) std::printf("Panel Interface connected to emulator\n");
}

// The listed commands leave the switch by break and share the print at the end. The default case
// prints for itself and returns, because text is still null there.
void H8S2350Emulator::lcdCommand(uint8_t c) {
    const char* text = nullptr;
    switch (c) {
        case 0x01:
            text = "  LCD Command: Clear Display";
            if (lcdDisplay) lcdDisplay->clearText();
            break;
        case 0x02:
            text = "  LCD Command: Return Home";
            lcdCursor = 0;
            break;
        case 0x06: text = "  LCD Command: Entry Mode Set"; break;
        case 0x0C: text = "  LCD Command: Display ON/OFF"; break;
        case 0x38: text = "  LCD Command: Function Set (8-bit, 2-line)"; break;
        case 0x80:
            text = "  LCD Command: Set DDRAM 0x00";
            lcdCursor = 0;
            break;
        case 0xC0:
            text = "  LCD Command: Set DDRAM 0x40";
            // The cursor counts 40 cells per line and is not the DDRAM address: the second line
            // starts at DDRAM 0x40, which is 64, but at cursor 40.
            lcdCursor = 40;
            break;
        default:
            if (c >= 0x81 && c <= 0x9F) {
                // Dropping the top bit leaves the position on the first line, so 0x85 puts the
                // cursor at 5 and 0x9F puts it at 31.
                lcdCursor = c & 0x7F;
                if (verbose) std::printf("  LCD Command: Set DDRAM 0x%x\n", c & 0x7F);
            } else if (verbose) {
                std::printf("  LCD Command: Unknown 0x%x\n", c);
            }
            return;
    }
    if (verbose) std::printf("%s\n", text);
}

// Bytes outside 0x20 to 0x7E are at most logged: they draw nothing and leave the cursor alone.
// Without a connected display the cursor does not move either.
void H8S2350Emulator::lcdData(uint8_t b) {
    if (b < 0x20 || b > 0x7E) {
        if (verbose) std::printf("  LCD Data: 0x%x\n", b);
        return;
    }
    if (verbose) std::printf("  LCD Data: '%c' (0x%x)\n", b, b);
    if (!lcdDisplay) return;
    const int line = lcdCursor / 40, column = lcdCursor % 40;
    if (line < 2 && column < 20) {
        std::string text = lcdDisplay->getLine(line);
        // A line may be shorter than the column, so it is padded with spaces before the character
        // is stored: "AB" written at column 5 grows to six characters.
        if (text.size() < static_cast<size_t>(column) + 1) text.resize(column + 1, ' ');
        text[column] = static_cast<char>(b);
        lcdDisplay->setLine(line, text);
    }
    // The step from 39 to 40 moves to the second line, and 79 goes back to 0.
    lcdCursor = static_cast<uint8_t>(lcdCursor + 1 >= 80 ? 0 : lcdCursor + 1);
}
