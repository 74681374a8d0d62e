// Model of the instrument's two-line HD44780-type character display controller: a 2 x 20
// cell DDRAM window, 64 bytes of CGRAM, the command set as far as the model goes and three
// change callbacks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mcu {

struct LcdBootstrapConfig {
    bool enabled = false;
    int delayMs = 25;
    bool verbose = true;
};

class LcdController {
public:
    enum class WriteTarget : int { DDRAM = 0, CGRAM = 1 };

    static constexpr int kLineCells = 20;
    static constexpr int kCells = 40;
    static constexpr int kCgramSize = 64;

    LcdController() = default;

    // rs false: one command; rs true: one data byte. The model has no read cycle, so the
    // result is always empty.
    std::optional<std::uint8_t> write(bool rs, std::uint8_t value);

    // Line 0 or 1: exactly its 20 cells as stored (NUL cells included); otherwise empty.
    std::string getLine(int line) const;
    // Copies the first min(size, 20) characters into line 0 or 1; sets changed; no callback.
    void setLine(int line, const std::string& text);
    // Both lines to spaces; sets changed; no callback.
    void clearText();
    // Glyph 0..7: copies its eight CGRAM rows and returns true; otherwise false.
    bool getGlyph(int glyph, std::uint8_t rows[8]) const;

    void bootstrap(const LcdBootstrapConfig& config);

    // Read-only views of the model's state.
    int ddramAddress() const { return m_ddramAddress; }
    int cgramAddress() const { return m_cgramAddress; }
    int shiftBits() const { return m_shiftBits; }
    int fontTableBits() const { return m_fontTableBits; }
    int dataLength() const { return m_dataLength; }
    WriteTarget writeTarget() const { return m_target; }
    bool displayOn() const { return m_displayOn; }
    bool cursorOn() const { return m_cursorOn; }
    bool blinkOn() const { return m_blinkOn; }
    int step() const { return m_step; }
    const std::array<std::uint8_t, kCells>& ddram() const { return m_ddram; }

    // Set when the text lines change; the owner tests and clears it.
    bool changed = false;
    // Called after a DDRAM character change and after Clear Display.
    std::function<void()> textChanged;
    // Called after a CGRAM byte changes.
    std::function<void()> glyphsChanged;
    // Called when a data byte changes a DDRAM cell: the cell's DDRAM address and the byte.
    std::function<void(std::uint8_t address, std::uint8_t value)> characterWritten;

private:
    void command(std::uint8_t value);
    void data(std::uint8_t value);

    int m_ddramAddress = 0x00;
    int m_cgramAddress = 0;
    int m_shiftBits = 0;
    int m_fontTableBits = 0;
    int m_dataLength = 0;
    WriteTarget m_target = WriteTarget::DDRAM;
    bool m_displayOn = true;
    bool m_cursorOn = false;
    bool m_blinkOn = false;
    int m_step = +1;
    std::array<std::uint8_t, kCgramSize> m_cgram{};
    std::array<std::uint8_t, kCells> m_ddram{};
};

}  // namespace mcu
