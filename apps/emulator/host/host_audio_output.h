// HostAudioOutput: one render stream that plays what a render callback produces, 48,000 Hz
// interleaved stereo floats. Frames the callback does not supply are played as silence and
// counted in underrunFrames. The stream ends by itself on a device failure or after 2 seconds
// without buffer requests (AudioStreamThread); the owner sees `ended` and decides to reopen.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "apps/emulator/host/audio_stream_thread.h"

class HostAudioOutput {
public:
    // Fills up to `frames` interleaved stereo frames and returns how many it wrote.
    using RenderCallback = std::function<uint32_t(float* buffer, uint32_t frames)>;

    // Starts a stream on the endpoint `deviceId` (from listRenderEndpoints; empty: the system
    // default) with a buffer of bufferMs milliseconds, stopping a running one first. An empty
    // callback plays silence, every frame an underrun.
    bool start(const std::string& deviceId, RenderCallback render, int bufferMs);
    void stop();
    bool ended() const { return m_stream.ended(); }
    std::string lastError() const { return m_stream.lastError(); }
    bool running() const { return m_stream.running(); }

    std::atomic<uint64_t> underrunFrames{0};
    std::atomic<int32_t> deviceMixRate{0};  // the device's own sample rate; 0 until known
    int bufferMs = 20;

private:
    void serve(float* out, uint32_t frames);

    RenderCallback m_render;
    AudioStreamThread m_stream{AudioFlow::Render};
};
