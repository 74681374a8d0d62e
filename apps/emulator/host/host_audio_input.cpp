/*
 * Passes captured buffers to the sink and counts their frames; start stops the old stream first
 * because its device thread still uses m_sink.
 */
#include "apps/emulator/host/host_audio_input.h"

bool HostAudioInput::start(const std::string& deviceId, Sink sink) {
    m_stream.stop();
    m_sink = std::move(sink);
    capturedFrames = 0;
    return m_stream.start(
        deviceId, kBufferFrames,
        [this](float*, const float* in, uint32_t n) {
            if (m_sink) m_sink(in, n);
            capturedFrames.fetch_add(n, std::memory_order_relaxed);
        },
        nullptr);
}

void HostAudioInput::stop() { m_stream.stop(); }
