#include "apps/emulator/host/midi_out_assembler.h"

#include "apps/emulator/host/midi_message_length.h"

void MidiOutAssembler::reset() {
    m_runningStatus = 0;
    m_count = 0;
    m_needed = 0;
    m_inSysex = false;
    m_sysex.clear();
}

void MidiOutAssembler::feed(uint8_t byte) {
    if (byte >= 0xF8) {  // real-time: at once, whatever is being assembled
        m_emit(&byte, 1);
        return;
    }
    if (byte == 0xF0) {
        m_inSysex = true;
        m_sysex.assign(1, byte);
        m_runningStatus = 0;
        return;
    }
    if (m_inSysex) {
        if (byte == 0xF7) {
            m_sysex.push_back(byte);
            m_emit(m_sysex.data(), m_sysex.size());
            m_inSysex = false;
            m_sysex.clear();
            return;
        }
        if (byte < 0x80) {
            m_sysex.push_back(byte);
            return;
        }
        m_inSysex = false;  // another status byte: the unfinished message is dropped
        m_sysex.clear();
    }
    if (byte & 0x80) {
        startStatus(byte);
        return;
    }
    if (m_runningStatus == 0) return;  // data without a status
    m_message[++m_count] = byte;
    if (m_count < m_needed) return;
    m_emit(m_message, m_needed + 1);
    m_count = 0;
    if (m_runningStatus >= 0xF0) m_runningStatus = 0;  // system common messages do not run on
}

void MidiOutAssembler::startStatus(uint8_t byte) {
    m_runningStatus = 0;
    m_count = 0;
    if (byte < 0xF0 || byte == 0xF1 || byte == 0xF2 || byte == 0xF3) {
        m_runningStatus = byte;
        m_message[0] = byte;
        m_needed = midiShortMessageLength(byte) - 1;
    } else if (byte == 0xF6) {
        m_emit(&byte, 1);
    }
    // 0xF4, 0xF5 and a lone 0xF7 send nothing.
}
