// The test-tone audio pump: a small consumer thread that, once per block period, asks its
// producer for one block, takes up to one block of packed 16-bit stereo frames out of its
// ring (counting an underrun when the ring held less) and runs it through a smoothed gain
// with 16-bit clamping. It has no output device: the processed block is dropped. It
// exercises the producer, the ring and the gain stage at the audio block pace without any
// sound hardware.
//
// The thread is joined by stop and by the destructor, so it never outlives its pump.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "machine/tone_ring.h"

class AudioPump {
public:
    using Producer = std::function<void(uint64_t frames)>;

    AudioPump() = default;
    ~AudioPump() { stop(); }
    AudioPump(const AudioPump&) = delete;
    AudioPump& operator=(const AudioPump&) = delete;

    // Stores the four values and starts the pump thread; false when the pump already runs
    // (the producer is then discarded) or when the rate or the block length is 0 or the
    // block period under a microsecond, which would leave the thread without a period. A thread that cannot be created raises
    // std::system_error.
    bool start(uint32_t sampleRate, uint32_t blockFrames, Producer producer, ToneRing* ring);
    // Clears the running flag and joins the thread, which ends after its current block.
    void stop();
    bool running() const { return m_running.load() != 0; }

    // blockFrames x 1000 / sampleRate with a ring, else 0.
    uint32_t latencyMs() const;
    // 0 when muted or not enabled, else the volume.
    float targetGain() const { return (m_muted || !m_enabled) ? 0.0f : m_volume; }
    // Moves up to n words from the ring into the buffer and fills the rest with 0; the
    // number of words taken.
    uint32_t popRing(uint32_t* buffer, uint32_t n);
    // The gain ramp over n samples of both channels.
    void applyGain(int16_t* left, int16_t* right, uint32_t n);
    // The block period in microseconds (integer division).
    uint32_t periodUs() const;

    uint64_t underruns() const { return m_underruns.load(); }
    float currentGain() const { return m_currentGain; }
    uint32_t sampleRate() const { return m_sampleRate; }
    uint32_t blockFrames() const { return m_blockFrames; }

    // The owner's settings (the runner leaves them at volume 0, gain 0, disabled, muted).
    void setVolume(float v) { m_volume = v; }
    void setEnabled(bool on) { m_enabled = on; }
    void setMuted(bool on) { m_muted = on; }
    void setCurrentGain(float g) { m_currentGain = g; }
    // For tests: the four values start would store, without a thread.
    void configure(uint32_t sampleRate, uint32_t blockFrames, ToneRing* ring);
    // One pass of the thread's loop body without the sleep.
    void processBlock(std::vector<uint32_t>& buffer);

private:
    void threadMain();

    std::atomic<uint8_t> m_running{0};
    std::atomic<uint64_t> m_underruns{0};
    uint32_t m_sampleRate = 0;
    uint32_t m_blockFrames = 0;
    Producer m_producer;
    ToneRing* m_ring = nullptr;
    float m_volume = 0.0f;
    float m_currentGain = 0.0f;
    uint8_t m_enabled = 0;
    uint8_t m_muted = 1;
    std::thread m_thread;
};
