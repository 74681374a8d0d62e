#include "core/shared/cpu_recording.h"

#include <cstring>

CpuRecording::~CpuRecording() { close(); }

void CpuRecording::beginRecording(std::FILE* stream) {
    close();
    m_stream = stream;
    m_events = 0;
}

void CpuRecording::close() {
    if (m_stream) std::fclose(m_stream);
    m_stream = nullptr;
}

void CpuRecording::appendEvent(uint64_t cycles, uint8_t type, const void* payload, size_t length) {
    if (!m_stream) return;
    uint8_t header[16] = {};
    std::memcpy(header, &cycles, sizeof cycles);  // little-endian host
    header[8] = type;
    std::fwrite(header, 1, sizeof header, m_stream);
    if (length) std::fwrite(payload, 1, length, m_stream);
    std::fflush(m_stream);
    ++m_events;
}
