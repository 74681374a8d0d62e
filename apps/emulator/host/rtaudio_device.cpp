/*
 * Finds devices across the sound systems RtAudio was built with and runs a stream on the chosen
 * one. findDevice is the shared search: rtaudioEndpoints lets it visit everything to build the
 * list, while openRtAudioDevice stops it at the wanted device. The opened RtAudioDevice hands each
 * buffer to the process function on the stream's own thread. Errors arrive as exceptions or
 * through onError, which finds the device through t_device and keeps the text for open, start and
 * healthy to report.
 */
#include "apps/emulator/host/rtaudio_device.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>

#include <RtAudio.h>

namespace {

// Sound systems in the order their default device is preferred: the sound servers, which mix
// and convert, before direct ALSA devices. ALSA is asked only where the machine has sound
// devices at all (without them the library only prints its failed probes).
std::vector<RtAudio::Api> systems() {
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    std::vector<RtAudio::Api> out;
    for (RtAudio::Api want : {RtAudio::LINUX_PULSE, RtAudio::UNIX_JACK, RtAudio::LINUX_ALSA}) {
        if (want == RtAudio::LINUX_ALSA && ::access("/dev/snd", F_OK) != 0) continue;
        for (RtAudio::Api a : compiled)
            if (a == want) out.push_back(a);
    }
    return out;
}

std::unique_ptr<RtAudio> client(RtAudio::Api api) {
    try {
        auto audio = std::make_unique<RtAudio>(api);
        // Keeps the library from printing its warnings to stderr while devices are probed.
        audio->showWarnings(false);
        return audio;
    } catch (const RtAudioError&) {
        return nullptr;
    }
}

unsigned channelsOf(const RtAudio::DeviceInfo& info, AudioFlow flow) {
    return flow == AudioFlow::Render ? info.outputChannels : info.inputChannels;
}

// A search result; index counts within the device list of its own api and means nothing for
// another.
struct Found {
    RtAudio::Api api;
    unsigned index;
    RtAudio::DeviceInfo info;
};

// Visits every probed stereo-capable device of the direction; stops when visit returns true.
template <class Visit>
std::optional<Found> findDevice(AudioFlow flow, Visit visit) {
    for (RtAudio::Api api : systems()) {
        std::unique_ptr<RtAudio> audio = client(api);
        if (!audio) continue;
        const unsigned count = audio->getDeviceCount();
        for (unsigned i = 0; i < count; ++i) {
            RtAudio::DeviceInfo info;
            try {
                info = audio->getDeviceInfo(i);
            } catch (const RtAudioError&) {
                continue;
            }
            // probed is false when the library could not query the device, and its other fields
            // then say nothing useful.
            if (!info.probed || channelsOf(info, flow) < kStreamChannels) continue;
            if (visit(api, info)) return Found{api, i, info};
        }
    }
    return std::nullopt;
}

bool isDefault(const RtAudio::DeviceInfo& info, AudioFlow flow) {
    return flow == AudioFlow::Render ? info.isDefaultOutput : info.isDefaultInput;
}

// rtaudioEndpoints hands this string out and openRtAudioDevice compares against it, so both must
// build it here. After a change of format, ids kept from before match nothing.
std::string endpointId(RtAudio::Api api, const RtAudio::DeviceInfo& info) {
    return RtAudio::getApiName(api) + ":" + info.name;
}

class RtAudioDevice;
// RtAudio reports errors through a plain function without a user pointer; they come on the
// thread that called into the library or on the stream's own thread, so each of those threads
// notes the device it serves.
thread_local RtAudioDevice* t_device = nullptr;

class RtAudioDevice final : public AudioDevice {
public:
    RtAudioDevice(std::unique_ptr<RtAudio> audio, Process process, int mixRate)
        : m_audio(std::move(audio)), m_process(std::move(process)), m_mixRate(mixRate) {}

    ~RtAudioDevice() override {
        // Stopping and closing may report errors through onError on this thread, which ignores
        // them when no device is noted. It is cleared afterwards so that t_device does not point
        // at a destroyed object.
        t_device = this;
        try {
            if (m_audio->isStreamRunning()) m_audio->stopStream();
            if (m_audio->isStreamOpen()) m_audio->closeStream();
        } catch (const RtAudioError&) {}
        t_device = nullptr;
    }

    bool open(const Found& device, AudioFlow flow, uint32_t bufferFrames, std::string& error) {
        t_device = this;
        RtAudio::StreamParameters params;
        params.deviceId = device.index;
        params.nChannels = kStreamChannels;
        RtAudio::StreamOptions options;
        options.streamName = "VQ4400 emulator";
        // openStream takes the size by pointer and may change it. The callback is told the frame
        // count of each buffer, so the result is not kept.
        unsigned frames = bufferFrames;
        try {
            m_audio->openStream(flow == AudioFlow::Render ? &params : nullptr,
                                flow == AudioFlow::Capture ? &params : nullptr, RTAUDIO_FLOAT32, kStreamRate, &frames,
                                &RtAudioDevice::callback, this, &options, &RtAudioDevice::onError);
        } catch (const RtAudioError& e) {
            error = e.getMessage();
        }
        t_device = nullptr;
        // An error sent to onError need not throw, so the stream's own state decides success. The
        // reason comes from the exception, else from the noted error, else from a general text.
        if (!m_audio->isStreamOpen()) {
            if (error.empty()) error = failure();
            if (error.empty()) error = "cannot open " + device.info.name;
            return false;
        }
        // A preferred rate of 0 means the device reported none; the rate of the open stream then
        // takes its place.
        if (m_mixRate == 0) m_mixRate = static_cast<int>(m_audio->getStreamSampleRate());
        return true;
    }

    bool start(std::string& error) override {
        t_device = this;
        try {
            m_audio->startStream();
        } catch (const RtAudioError& e) {
            error = e.getMessage();
        }
        t_device = nullptr;
        if (m_audio->isStreamRunning()) return true;
        if (error.empty()) error = failure();
        if (error.empty()) error = "stream start failed";
        return false;
    }

    bool healthy(std::string& error) override {
        if (!m_failed) return true;
        error = failure();
        return false;
    }

    int mixRate() const override { return m_mixRate; }

private:
    static int callback(void* out, void* in, unsigned frames, double, RtAudioStreamStatus, void* user) {
        auto* self = static_cast<RtAudioDevice*>(user);
        // Set here because the stream's thread belongs to the library; errors raised later on that
        // thread then find this device.
        t_device = self;
        self->m_process(static_cast<float*>(out), static_cast<const float*>(in), frames);
        return 0;
    }

    static void onError(RtAudioError::Type type, const std::string& text) {
        if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING || !t_device) return;
        std::lock_guard<std::mutex> lock(t_device->m_errorMutex);
        // Later errors do not replace the first. m_failed is set after the text, so healthy finds
        // the reason once it sees the flag.
        if (t_device->m_error.empty()) t_device->m_error = text;
        t_device->m_failed = true;
    }

    std::string failure() {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        return m_error;
    }

    std::unique_ptr<RtAudio> m_audio;
    Process m_process;
    int m_mixRate;
    std::atomic<bool> m_failed{false};
    std::mutex m_errorMutex;
    std::string m_error;
};

}  // namespace

std::vector<AudioEndpoint> rtaudioEndpoints(AudioFlow flow) {
    std::vector<AudioEndpoint> devices;
    std::optional<AudioEndpoint> fallbackDefault;
    findDevice(flow, [&](RtAudio::Api api, const RtAudio::DeviceInfo& info) {
        // Several systems can each have a default; the first in systems() order wins.
        // openRtAudioDevice resolves the empty id in the same order, so both settle on the same
        // device while the set of devices is unchanged.
        if (isDefault(info, flow) && !fallbackDefault)
            fallbackDefault = AudioEndpoint{"", "System default (" + info.name + ")"};
        devices.push_back({endpointId(api, info), info.name});
        // False keeps the search going, so the list covers all systems.
        return false;
    });
    std::vector<AudioEndpoint> out;
    if (fallbackDefault) out.push_back(*fallbackDefault);
    out.insert(out.end(), devices.begin(), devices.end());
    return out;
}

std::unique_ptr<AudioDevice> openRtAudioDevice(const std::string& id, AudioFlow flow, uint32_t bufferFrames,
                                               AudioDevice::Process process, std::string& error) {
    const std::optional<Found> device = findDevice(flow, [&](RtAudio::Api api, const RtAudio::DeviceInfo& info) {
        return id.empty() ? isDefault(info, flow) : endpointId(api, info) == id;
    });
    if (!device) {
        error = "device not found";
        return nullptr;
    }
    // The clients used by findDevice are gone by now, so the stream gets one of its own, which
    // RtAudioDevice then owns.
    std::unique_ptr<RtAudio> audio = client(device->api);
    if (!audio) {
        error = "device not found";
        return nullptr;
    }
    auto stream = std::make_unique<RtAudioDevice>(std::move(audio), std::move(process),
                                                  static_cast<int>(device->info.preferredSampleRate));
    if (!stream->open(*device, flow, bufferFrames, error)) return nullptr;
    return stream;
}
