#include "apps/emulator/library/sysex_collector.h"

bool SysexCollector::feed(uint8_t byte) {
    if (byte >= 0xF8) return false;
    if (byte == 0xF0) {
        m_partial.assign(1, byte);
        m_inSysex = true;
        m_complete = false;
        return false;
    }
    if (!m_inSysex) return false;
    if (byte == 0xF7) {
        m_partial.push_back(byte);
        m_inSysex = false;
        m_complete = true;
        return true;
    }
    if (byte & 0x80) {
        m_partial.clear();
        m_inSysex = false;
        return false;
    }
    if (m_partial.size() + 1 >= m_capacity) {  // no room left for this byte and the F7
        m_partial.clear();
        m_partial.shrink_to_fit();
        m_inSysex = false;
        ++m_oversizeDrops;
        return false;
    }
    m_partial.push_back(byte);
    return false;
}

std::vector<uint8_t> SysexCollector::take() {
    if (!m_complete) return {};
    m_complete = false;
    std::vector<uint8_t> out;
    out.swap(m_partial);
    return out;
}
