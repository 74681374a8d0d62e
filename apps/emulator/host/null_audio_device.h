// The null endpoint's device: no sound; a thread of its own asks for (render) or delivers
// silent (capture) buffers at 48,000 frames per second of the steady clock.
#pragma once

#include "apps/emulator/host/audio_device.h"

std::unique_ptr<AudioDevice> makeNullAudioDevice(AudioFlow flow, uint32_t bufferFrames, AudioDevice::Process process);
