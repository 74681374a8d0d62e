// An open audio device stream of either direction, as the stream threads of HostAudioOutput and
// HostAudioInput drive it. Every stream exchanges 48,000 Hz interleaved stereo 32-bit float
// frames. The device calls `process` on its own thread for every buffer it wants filled
// (render) or has filled (capture).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "apps/emulator/host/audio_endpoint.h"

constexpr uint32_t kStreamRate = 48000;
constexpr uint32_t kStreamChannels = 2;

class AudioDevice {
public:
    // out: frames x 2 floats to fill (render; null for capture); in: frames x 2 floats recorded
    // (capture; null for render).
    using Process = std::function<void(float* out, const float* in, uint32_t frames)>;

    virtual ~AudioDevice() = default;  // stops and closes the stream
    // Starts the stream; false with the reason in error.
    virtual bool start(std::string& error) = 0;
    // False, with the reason in error, once the device has reported a failure.
    virtual bool healthy(std::string& error) = 0;
    // Sample rate of the device behind the stream (its own mix rate); 0 when unknown.
    virtual int mixRate() const = 0;
};

// Opens the endpoint `id` of a listing (empty: the system default) for the direction, with a
// buffer of about bufferFrames. Null, with "device not found" or the system's reason in error,
// when it cannot be opened.
std::unique_ptr<AudioDevice> openAudioDevice(const std::string& id, AudioFlow flow, uint32_t bufferFrames,
                                             AudioDevice::Process process, std::string& error);
