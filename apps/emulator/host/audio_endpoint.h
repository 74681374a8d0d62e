// The host's audio endpoints as the program lists them: the system default of a direction
// first (empty id), then every usable device, then the null endpoint, which makes no sound and
// runs on the computer's clock (for machines without a sound card, and for the tests).
#pragma once

#include <string>
#include <vector>

enum class AudioFlow { Render = 0, Capture = 1 };

struct AudioEndpoint {
    std::string id;    // empty: the system default endpoint of the direction
    std::string name;  // text to show, UTF-8
};

// Id of the null endpoint, in both directions.
constexpr const char* kNullAudioEndpointId = "null";

std::vector<AudioEndpoint> listAudioEndpoints(AudioFlow flow);
inline std::vector<AudioEndpoint> listRenderEndpoints() { return listAudioEndpoints(AudioFlow::Render); }
inline std::vector<AudioEndpoint> listCaptureEndpoints() { return listAudioEndpoints(AudioFlow::Capture); }
