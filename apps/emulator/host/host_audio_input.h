// HostAudioInput: one capture stream that hands recorded 48,000 Hz interleaved stereo floats to
// a sink callback on the device's thread. Ends by itself by the same rule as HostAudioOutput.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "apps/emulator/host/audio_stream_thread.h"

class HostAudioInput {
public:
    using Sink = std::function<void(const float* frames, uint32_t count)>;

    // Starts a stream on the endpoint `deviceId` (from listCaptureEndpoints; empty: the system
    // default), stopping a running one first. An empty sink counts the audio and drops it.
    bool start(const std::string& deviceId, Sink sink);
    void stop();
    bool ended() const { return m_stream.ended(); }
    std::string lastError() const { return m_stream.lastError(); }
    bool running() const { return m_stream.running(); }

    std::atomic<uint64_t> capturedFrames{0};

private:
    static constexpr uint32_t kBufferFrames = kStreamRate / 50;  // 20 ms

    Sink m_sink;
    AudioStreamThread m_stream{AudioFlow::Capture};
};
