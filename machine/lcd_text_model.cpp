#include "machine/lcd_text_model.h"

#include <cstring>

LcdTextModel::LcdTextModel() { std::memset(m_ddram, ' ', sizeof m_ddram); }

void LcdTextModel::command(uint8_t c) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (c & 0x80) {
        m_address = c & 0x7F;  // set DDRAM address
    } else if (c & 0x40) {
        // CGRAM address: later data bytes go to CGRAM, which this text view does not keep.
    } else if (c == 0x01) {
        std::memset(m_ddram, ' ', sizeof m_ddram);
        m_address = 0;
        m_increment = true;
    } else if ((c & 0xFE) == 0x02) {
        m_address = 0;
    } else if ((c & 0xFC) == 0x04) {
        m_increment = (c & 0x02) != 0;
    }
}

void LcdTextModel::data(uint8_t b) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ddram[m_address & 0x7F] = static_cast<char>(b);
    m_address = static_cast<uint8_t>((m_address + (m_increment ? 1 : 0x7F)) & 0x7F);
}

LcdTextSnapshot LcdTextModel::snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    LcdTextSnapshot s;
    std::memcpy(s.line1.data(), m_ddram + 0x00, 16);
    std::memcpy(s.line2.data(), m_ddram + 0x40, 16);
    s.line1[16] = s.line2[16] = '\0';
    return s;
}

LcdTextModel& lcdTextModel() {
    static LcdTextModel model;
    return model;
}
