/*
 * Builds each message in m_message, where empty means that none is open and stray bytes are
 * dropped.
 */
#include "apps/ipl_bridge/sysex_out_filter.h"

namespace ipl_bridge {

void SysexOutFilter::feed(uint8_t b, const Emit& emit) {
    if (b >= 0xF8) return;
    if (b == 0xF0) {
        m_message.assign(1, 0xF0);
        return;
    }
    if (m_message.empty()) return;
    m_message.push_back(b);
    if (b != 0xF7) return;
    if (emit) emit(m_message);
    m_message.clear();
}

}  // namespace ipl_bridge
