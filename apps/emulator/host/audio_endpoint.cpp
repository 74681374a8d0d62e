/*
 * Takes the endpoints RtAudio reports for the direction and appends the null endpoint last, so the
 * list is never empty, even without a sound card.
 */
#include "apps/emulator/host/audio_endpoint.h"

#include "apps/emulator/host/rtaudio_device.h"

std::vector<AudioEndpoint> listAudioEndpoints(AudioFlow flow) {
    std::vector<AudioEndpoint> list = rtaudioEndpoints(flow);
    list.push_back({kNullAudioEndpointId, flow == AudioFlow::Render ? "Null output (silent, paced by the clock)"
                                                                    : "Null input (silence, paced by the clock)"});
    return list;
}
