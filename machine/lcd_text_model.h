// The process-wide 16 x 2 text view of the LCD, fed with the controller's instruction and
// data bytes on the thread that steps the machine and read by the hosts through snapshots.
// Every operation holds the model's mutex for its whole duration.
//
// Display addresses: 0x00-0x0F are line 1, columns 0-15; 0x40-0x4F are line 2; any other
// address maps to line 1, column 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

// A plain copy of the model (112 bytes; crash records store it byte for byte).
struct LcdSnapshot {
    std::array<char, 17> line1{};  // 16 characters and a terminating zero
    std::array<char, 17> line2{};
    bool displayOn = false;
    bool cursorOn = false;
    bool blinkOn = false;
    uint8_t zero[3] = {};
    int32_t cursorOnLine2 = 0;  // 1 when the address counter is 0x40-0x4F
    int32_t cursorColumn = 0;   // address for 0x00-0x0F, address - 0x40 for 0x40-0x4F, else 0
    std::array<uint8_t, 64> cgram{};
};
static_assert(std::is_standard_layout_v<LcdSnapshot> && std::is_trivially_copyable_v<LcdSnapshot>);
static_assert(sizeof(LcdSnapshot) == 112);
static_assert(offsetof(LcdSnapshot, line2) == 17 && offsetof(LcdSnapshot, displayOn) == 34);
static_assert(offsetof(LcdSnapshot, cursorOnLine2) == 40 && offsetof(LcdSnapshot, cursorColumn) == 44);
static_assert(offsetof(LcdSnapshot, cgram) == 48);

using LcdTextSnapshot = LcdSnapshot;  // the older name

class LcdTextModel {
public:
    struct Cell {
        int line;
        int column;
    };

    void command(uint8_t instruction);
    void data(uint8_t byte);
    LcdSnapshot snapshot() const;
    // Both lines to spaces, address 0, CGRAM mode off, CGRAM address 0.
    void clear();
    // One step of the address counter as data() takes it.
    void advanceAddress();
    static Cell addressToCell(uint8_t address);

    uint8_t addressCounter() const;
    int64_t lastUpdateMs() const;

private:
    void clearLocked();
    void advanceLocked();

    mutable std::mutex m_mutex;
    char m_lines[2][16] = {};  // zero until the first clear
    uint8_t m_address = 0;
    bool m_increment = true;
    bool m_displayOn = false;
    bool m_cursorOn = false;
    bool m_blinkOn = false;
    bool m_cgramMode = false;
    uint8_t m_cgramAddress = 0;
    uint8_t m_cgram[64] = {};
    int64_t m_lastUpdateMs = 0;
};

// The one text model of the process.
LcdTextModel& lcdTextModel();
