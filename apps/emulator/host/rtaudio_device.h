// The host's sound system through RtAudio (PulseAudio, JACK and ALSA): its endpoints and its
// device streams. Endpoint ids are "<system>:<device name>", e.g. "pulse:Built-in Audio".
#pragma once

#include <vector>

#include "apps/emulator/host/audio_device.h"

// The system default entry (when one exists) and every device with a stereo stream of the
// direction.
std::vector<AudioEndpoint> rtaudioEndpoints(AudioFlow flow);

std::unique_ptr<AudioDevice> openRtAudioDevice(const std::string& id, AudioFlow flow, uint32_t bufferFrames,
                                               AudioDevice::Process process, std::string& error);
