/*
 * Imitates a sound device with a thread that calls the process function once per period. start
 * launches the thread, run paces it, and the destructor sets m_stop and joins, so no callback runs
 * after destruction. The process function is therefore called on this thread, not on the one that
 * called start.
 */
#include "apps/emulator/host/null_audio_device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class NullAudioDevice final : public AudioDevice {
public:
    // The period is half the requested buffer but at least 48 frames (1 ms): 960 gives 480 frames,
    // 60 gives 48.
    NullAudioDevice(AudioFlow flow, uint32_t bufferFrames, Process process)
        : m_flow(flow), m_period(std::max<uint32_t>(48, bufferFrames / 2)), m_process(std::move(process)) {}

    ~NullAudioDevice() override {
        m_stop = true;
        // The thread may be asleep until its next due time, so the join can wait about one period.
        // Without a start there is nothing to join.
        if (m_thread.joinable()) m_thread.join();
    }

    bool start(std::string&) override {
        m_thread = std::thread([this] { run(); });
        return true;
    }
    bool healthy(std::string&) override { return true; }
    int mixRate() const override { return static_cast<int>(kStreamRate); }

private:
    // Buffers fall due on a fixed grid from the start, so lateness does not accumulate; after a
    // hold-up of more than 200 ms the grid restarts instead of catching up in a burst.
    void run() {
        using clock = std::chrono::steady_clock;
        std::vector<float> buffer(size_t{m_period} * kStreamChannels, 0.0f);
        const auto step = std::chrono::duration_cast<clock::duration>(
            std::chrono::duration<double>(static_cast<double>(m_period) / kStreamRate));
        auto origin = clock::now();
        uint64_t count = 0;
        while (!m_stop) {
            // Counted from origin, not from the last wake: with a 10 ms step the third buffer is
            // due at origin + 30 ms even if the second was late.
            const auto due = origin + step * static_cast<int64_t>(count + 1);
            std::this_thread::sleep_until(due);
            if (m_stop) break;
            if (m_flow == AudioFlow::Render) {
                m_process(buffer.data(), nullptr, m_period);
            } else {
                std::fill(buffer.begin(), buffer.end(), 0.0f);
                m_process(nullptr, buffer.data(), m_period);
            }
            ++count;
            if (clock::now() - due > std::chrono::milliseconds(200)) {
                origin = clock::now();
                count = 0;
            }
        }
    }

    AudioFlow m_flow;
    uint32_t m_period;
    Process m_process;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<AudioDevice> makeNullAudioDevice(AudioFlow flow, uint32_t bufferFrames, AudioDevice::Process process) {
    return std::make_unique<NullAudioDevice>(flow, bufferFrames, std::move(process));
}
