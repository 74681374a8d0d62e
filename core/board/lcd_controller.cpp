/*
 * Models a two-line character display with 20 cells per line, driven by command and data bytes.
 * Commands set the address, the direction of movement and whether data goes to text or glyph
 * memory; data bytes are then stored there and advance the address. Changes to the contents are
 * reported through optional callbacks, and text changes also set a flag. Text can also be read or
 * replaced directly, and a bootstrap can issue a start-up command sequence when the display is
 * still off.
 */
#include "core/board/lcd_controller.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace mcu {

namespace {

// Declared separately to carry the attribute, which lets the compiler check the arguments against
// the format string.
void lcdLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

void lcdLog(const char* fmt, ...) {
    char text[128];
    va_list ap;
    va_start(ap, fmt);
    // Output longer than the buffer is cut at 127 characters rather than overrunning it.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::printf("[LCD] %s\n", text);
}

// Maps a DDRAM address of either line (or the 0x14-0x27 tail of line 1's address range,
// which names line 2's cells) to its cell index; -1 for addresses outside both lines.
int cellOf(int address) {
    if (address >= 0x00 && address <= 0x27) return address;
    if (address >= 0x40 && address <= 0x53) return 20 + (address - 0x40);
    return -1;
}

void sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// The result is empty for commands and data alike; neither produces a byte to hand back.
std::optional<std::uint8_t> LcdController::write(bool rs, std::uint8_t value) {
    if (rs)
        data(value);
    else
        command(value);
    return std::nullopt;
}

void LcdController::command(std::uint8_t value) {
    if (value == 0x01) {
        lcdLog("LCD Clear Display");
        m_ddram.fill(0x20);
        m_ddramAddress = 0x00;
        m_target = WriteTarget::DDRAM;
        m_step = +1;
        changed = true;
        // Called last, so a listener that reads the display back finds it already cleared.
        // characterWritten is not raised for a clear.
        if (textChanged) textChanged();
        return;
    }
    if (value == 0x02) {
        lcdLog("LCD Return Home");
        m_ddramAddress = 0x00;
        m_target = WriteTarget::DDRAM;
        return;
    }
    if ((value & 0xFC) == 0x04) {
        lcdLog("LCD Entry Mode Set, inc=%d, shift=%d", (value >> 1) & 1, value & 1);
        // The direction applies to glyph memory as well as to text.
        m_step = (value & 0x02) ? +1 : -1;
        return;
    }
    if ((value & 0xF8) == 0x08) {
        lcdLog("LCD Display ON/OFF, display=%d, cursor=%d, blinking=%d", (value >> 2) & 1, (value >> 1) & 1, value & 1);
        m_displayOn = (value & 0x04) != 0;
        m_cursorOn = (value & 0x02) != 0;
        m_blinkOn = (value & 0x01) != 0;
        return;
    }
    if ((value & 0xF3) == 0x10) {
        // The bits are recorded only; neither the address nor the visible text moves.
        m_shiftBits = (value >> 2) & 3;
        lcdLog("LCD Cursor/Display Shift, scrl=%d", m_shiftBits);
        return;
    }
    if ((value & 0xEC) == 0x28) {
        lcdLog("LCD Function Set, dl=%d, ft=%d", (value >> 4) & 1, value & 3);
        m_dataLength = (value >> 4) & 1;
        m_fontTableBits = value & 3;
        return;
    }
    if (value & 0x80) {
        const int a = value & 0x7F;
        if (a <= 0x13) {
            lcdLog("LCD Set DDRAM address line 1, addr=%d", a);
            m_ddramAddress = a;
        } else if (a >= 0x40 && a <= 0x53) {
            lcdLog("LCD Set DDRAM address line 2, addr=%d", a);
            m_ddramAddress = a;
        } else if (a >= 0x14 && a <= 0x27) {
            lcdLog("LCD Set DDRAM address line 2 wrap, addr=%d", a);
            m_ddramAddress = a + 0x2C;
        } else {
            lcdLog("LCD Set DDRAM address INVALID/ignored, addr=%d", a);
        }
        // Runs for an invalid address too: the old address stays, but data now goes to text memory
        // again.
        m_target = WriteTarget::DDRAM;
        return;
    }
    if (value & 0x40) {
        m_target = WriteTarget::CGRAM;
        // Each glyph takes eight bytes, so command 0x48 selects address 8, the first row of glyph
        // 1.
        m_cgramAddress = value & 0x3F;
        return;
    }
    lcdLog("LCD unknown command");
}

void LcdController::data(std::uint8_t value) {
    if (m_target == WriteTarget::CGRAM) {
        // Compared before the store, so rewriting a row with the same byte does not trigger
        // glyphsChanged.
        const bool differs = m_cgram[m_cgramAddress] != value;
        m_cgram[m_cgramAddress] = value;
        // The mask wraps both ways within 64 bytes: 63 + 1 gives 0, and 0 - 1 gives 63.
        m_cgramAddress = (m_cgramAddress + m_step) & 0x3F;
        if (differs && glyphsChanged) glyphsChanged();
        return;
    }

    // Kept in a local because the address moves on before the callbacks run, and characterWritten
    // must get the address that was written.
    const int a = m_ddramAddress;
    const int cell = cellOf(a);
    const bool differs = cell >= 0 && m_ddram[cell] != value;  // the one cell a write can change
    if (cell >= 0)
        m_ddram[cell] = value;
    else
        lcdLog("LCD write data to INVALID DDRAM addr %d", a);

    // Skips the gap between the lines and wraps at the ends. Going forward, 0x13 leads to 0x40 and
    // 0x53 to 0x00; going backward, 0x40 leads to 0x13 and 0x00 to 0x53.
    int n = a + m_step;
    if (n < 0)
        n = 0x53;
    else if (n >= 0x54)
        n = 0x00;
    else if (n >= 0x14 && n <= 0x3F)
        n = m_step > 0 ? 0x40 : 0x13;
    m_ddramAddress = n;

    // Writing the character already shown still moves the address but raises no callback.
    if (differs) {
        changed = true;
        if (characterWritten) characterWritten(static_cast<std::uint8_t>(a), value);
        if (textChanged) textChanged();
    }
}

// Returns the full line including padding and any NUL bytes, so use its size rather than C string
// functions. Other line numbers give an empty string.
std::string LcdController::getLine(int line) const {
    if (line != 0 && line != 1) return {};
    const auto* cells = reinterpret_cast<const char*>(m_ddram.data()) + line * kLineCells;
    return std::string(cells, kLineCells);
}

void LcdController::setLine(int line, const std::string& text) {
    if (line == 0 || line == 1) {
        // Longer text is cut to the line, and shorter text leaves the remaining cells as they
        // were. The address does not move and no callback is raised.
        const std::size_t n = std::min<std::size_t>(text.size(), kLineCells);
        std::memcpy(m_ddram.data() + line * kLineCells, text.data(), n);
    }
    changed = true;
}

// Unlike the clear command, this leaves the address, direction and write target alone and calls no
// listener.
void LcdController::clearText() {
    m_ddram.fill(0x20);
    changed = true;
}

// On a bad glyph number rows is left unwritten, so check the result first.
bool LcdController::getGlyph(int glyph, std::uint8_t rows[8]) const {
    if (glyph < 0 || glyph > 7) return false;
    std::memcpy(rows, m_cgram.data() + glyph * 8, 8);
    return true;
}

// Sleeps on the calling thread, both for the initial delay and between steps.
void LcdController::bootstrap(const LcdBootstrapConfig& config) {
    if (!config.enabled) return;
    sleepMs(config.delayMs);

    // The stored lines may hold NUL cells; print them as the bytes they are.
    auto printLine = [](const char* head, const std::string& cells) {
        std::fputs(head, stderr);
        std::fwrite(cells.data(), 1, cells.size(), stderr);
        std::fputs("'\n", stderr);
    };
    auto fullDiagnostics = [&] {
        std::fprintf(stderr, "  Display ON: %s\n", m_displayOn ? "YES" : "NO");
        printLine("  Current text line 0: '", getLine(0));
        printLine("  Current text line 1: '", getLine(1));
        std::string shown = getLine(0);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '.';
        std::fprintf(stderr, "  DDRAM content: %s\n", shown.c_str());
    };
    if (config.verbose) {
        std::fprintf(stderr, "[LCD-BOOT] Bootstrap diagnostics - BEFORE:\n");
        fullDiagnostics();
    }

    // A display that is already on is left alone, so its text is not wiped by the clear step.
    if (!m_displayOn) {
        if (config.verbose) std::fprintf(stderr, "[LCD-BOOT] Display not ON - performing full bootstrap sequence...\n");
        // Each step is judged by the state the command should leave behind.
        auto step = [&](const char* label, std::uint8_t cmd, bool ok(const LcdController&), int pauseMs) {
            write(false, cmd);
            // The check runs only in verbose mode, and a failure is printed without stopping the
            // sequence.
            if (config.verbose) std::fprintf(stderr, "[LCD-BOOT] %s - %s\n", label, ok(*this) ? "OK" : "FAILED");
            sleepMs(pauseMs);
        };
        // 0x38 has bit 4 set and the low two bits clear, hence data length 1 and font bits 0.
        step(
            "Step 1: Function Set (0x38)", 0x38,
            [](const LcdController& c) { return c.m_dataLength == 1 && c.m_fontTableBits == 0; }, 1);
        step(
            "Step 2: Display ON (0x0C)", 0x0C,
            [](const LcdController& c) { return c.m_displayOn && !c.m_cursorOn && !c.m_blinkOn; }, 1);
        // This goes through the ordinary clear command, so textChanged listeners are called during
        // the bootstrap.
        step(
            "Step 3: Clear Display (0x01)", 0x01,
            [](const LcdController& c) {
                return c.m_ddramAddress == 0 &&
                       std::all_of(c.m_ddram.begin(), c.m_ddram.end(), [](std::uint8_t b) { return b == 0x20; });
            },
            2);
        step(
            "Step 4: Entry Mode Set (0x06)", 0x06, [](const LcdController& c) { return c.m_step == +1; }, 0);
        if (config.verbose)
            std::fprintf(stderr, "[LCD-BOOT] Bootstrap sequence completed after %d ms delay\n", config.delayMs);
    } else if (config.verbose) {
        std::fprintf(stderr, "[LCD-BOOT] Display already ON - skipping bootstrap sequence\n");
    }

    if (config.verbose) {
        std::fprintf(stderr, "[LCD-BOOT] Bootstrap diagnostics - AFTER:\n");
        fullDiagnostics();
        std::fprintf(stderr, "[LCD-BOOT] Bootstrap diagnostics complete\n");
    }
}

}  // namespace mcu
