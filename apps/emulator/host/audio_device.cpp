/*
 * Picks the device behind a stream by its id: the null id gets the null device, which never
 * touches error, and every other id goes to RtAudio.
 */
#include "apps/emulator/host/audio_device.h"

#include "apps/emulator/host/null_audio_device.h"
#include "apps/emulator/host/rtaudio_device.h"

std::unique_ptr<AudioDevice> openAudioDevice(const std::string& id, AudioFlow flow, uint32_t bufferFrames,
                                             AudioDevice::Process process, std::string& error) {
    if (id == kNullAudioEndpointId) return makeNullAudioDevice(flow, bufferFrames, std::move(process));
    return openRtAudioDevice(id, flow, bufferFrames, std::move(process), error);
}
