// The process-wide 16 x 2 text view of the LCD, fed with the LCD's command and data bytes
// (HD44780 DDRAM addressing: line 1 at 0x00, line 2 at 0x40) and read by the hosts.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

struct LcdTextSnapshot {
    std::array<char, 17> line1{};  // zero-terminated
    std::array<char, 17> line2{};
};

class LcdTextModel {
public:
    LcdTextModel();
    void command(uint8_t byte);
    void data(uint8_t byte);
    LcdTextSnapshot snapshot() const;

private:
    mutable std::mutex m_mutex;
    char m_ddram[0x80];
    uint8_t m_address = 0;
    bool m_increment = true;
};

// The one text model of the process.
LcdTextModel& lcdTextModel();
