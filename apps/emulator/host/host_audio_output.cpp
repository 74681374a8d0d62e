/*
 * Plays what the render callback supplies and pads the rest of each buffer with silence; start
 * stops the old stream before it replaces the callback that stream uses.
 */
#include "apps/emulator/host/host_audio_output.h"

#include <algorithm>
#include <cstring>

bool HostAudioOutput::start(const std::string& deviceId, RenderCallback render, int ms) {
    m_stream.stop();
    m_render = std::move(render);
    bufferMs = ms;
    underrunFrames = 0;
    deviceMixRate = 0;
    // 20 ms gives 20 x 48 = 960 frames; zero or a negative time counts as 1 ms, 48 frames.
    const uint32_t frames = static_cast<uint32_t>(std::max(1, ms)) * (kStreamRate / 1000);
    return m_stream.start(
        deviceId, frames, [this](float* out, const float*, uint32_t n) { serve(out, n); }, &deviceMixRate);
}

void HostAudioOutput::stop() { m_stream.stop(); }

void HostAudioOutput::serve(float* out, uint32_t frames) {
    const uint32_t written = m_render ? std::min(m_render(out, frames), frames) : 0;
    if (written < frames) {
        // With 900 of 960 frames written, the last 60 are cleared, from float 1,800 on.
        std::memset(out + size_t{written} * kStreamChannels, 0, sizeof(float) * kStreamChannels * (frames - written));
        underrunFrames.fetch_add(frames - written, std::memory_order_relaxed);
    }
}
