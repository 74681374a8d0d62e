/*
 * Interprets the LCD controller's instruction and data bytes as a 16 x 2 text view. An instruction
 * selects where the next data byte goes, a display address or a CGRAM row, and data stores it
 * there and steps that address. Hosts read a copy made under the lock. The Locked helpers expect
 * the mutex to be held, since the same thread cannot lock it twice.
 */
#include "machine/lcd_text_model.h"

#include <cstring>

#include "machine/steady_time.h"

LcdTextModel::Cell LcdTextModel::addressToCell(uint8_t a) {
    if (a <= 0x0F) return {0, a};
    if (a >= 0x40 && a <= 0x4F) return {1, a - 0x40};
    return {0, 0};
}

// The display switches, the counting direction and the CGRAM contents survive a clear.
void LcdTextModel::clearLocked() {
    std::memset(m_lines, ' ', sizeof m_lines);
    m_address = 0;
    m_cgramMode = false;
    m_cgramAddress = 0;
}

void LcdTextModel::advanceLocked() {
    m_address = static_cast<uint8_t>(m_increment ? m_address + 1 : m_address - 1);
    if (m_address == 0x10)
        m_address = 0x40;
    else if (m_address == 0x50)
        m_address = 0x00;
}

void LcdTextModel::command(uint8_t c) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (c & 0x80) {
        m_cgramMode = false;
        m_address = c & 0x7F;
        return;
    }
    if (c & 0x40) {
        m_cgramMode = true;
        m_cgramAddress = c & 0x3F;
        return;
    }
    auto display = [this](bool on, bool cursor, bool blink) {
        m_displayOn = on;
        m_cursorOn = cursor;
        m_blinkOn = blink;
    };
    switch (c) {
        case 0x01: clearLocked(); break;
        case 0x02:
            m_address = 0;
            m_cgramMode = false;
            break;
        case 0x04: m_increment = false; break;
        case 0x06: m_increment = true; break;
        case 0x08: display(false, false, false); break;
        case 0x0C: display(true, false, false); break;
        case 0x0E: display(true, true, false); break;
        case 0x0F: display(true, true, true); break;
        default: break;  // other instructions change nothing here
    }
}

void LcdTextModel::data(uint8_t d) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cgramMode) {
        // Only the five dot bits are kept. The masks hold the address to 0-63, so after row 63
        // writing continues at row 0.
        m_cgram[m_cgramAddress] = d & 0x1F;
        m_cgramAddress = (m_cgramAddress + 1) & 0x3F;
    } else {
        const Cell cell = addressToCell(m_address);
        // The byte is stored as it came, unprintable codes included; readers decide how to show
        // it.
        m_lines[cell.line][cell.column] = static_cast<char>(d);
        advanceLocked();
    }
    // CGRAM data counts as an update too, but instructions do not, not even a clear.
    m_lastUpdateMs = nowMs();
}

LcdSnapshot LcdTextModel::snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    LcdSnapshot s;
    // Only 16 bytes are copied; the 17th stays zero from the snapshot's initialisation and ends
    // the string.
    std::memcpy(s.line1.data(), m_lines[0], 16);
    std::memcpy(s.line2.data(), m_lines[1], 16);
    s.displayOn = m_displayOn;
    s.cursorOn = m_cursorOn;
    s.blinkOn = m_blinkOn;
    if (m_address >= 0x40 && m_address <= 0x4F) {
        s.cursorOnLine2 = 1;
        s.cursorColumn = m_address - 0x40;
    } else if (m_address <= 0x0F) {
        s.cursorColumn = m_address;
    }
    std::memcpy(s.cgram.data(), m_cgram, sizeof m_cgram);
    return s;
}

void LcdTextModel::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    clearLocked();
}

void LcdTextModel::advanceAddress() {
    std::lock_guard<std::mutex> lock(m_mutex);
    advanceLocked();
}

uint8_t LcdTextModel::addressCounter() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_address;
}

int64_t LcdTextModel::lastUpdateMs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastUpdateMs;
}

LcdTextModel& lcdTextModel() {
    static LcdTextModel model;
    return model;
}
