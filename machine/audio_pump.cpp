/*
 * Runs a thread that handles one audio block per period: the producer is called, then frames are
 * popped from the ring, unpacked, scaled by the smoothed gain and packed again. start stores the
 * settings before it creates the thread, and the running flag both admits a single start and ends
 * the loop. The thread sleeps to deadlines counted from its own beginning.
 */
#include "machine/audio_pump.h"

#include <algorithm>
#include <cmath>

#include "machine/realtime_thread.h"
#include "machine/steady_time.h"

bool AudioPump::start(uint32_t sampleRate, uint32_t blockFrames, Producer producer, ToneRing* ring) {
    // A period of less than a microsecond would make the thread spin.
    if (sampleRate == 0 || blockFrames == 0 || uint64_t{blockFrames} * 1000000 < sampleRate) return false;
    if (m_running.exchange(1)) return false;
    // Assigning to a std::thread that is still joinable would terminate the process.
    if (m_thread.joinable()) m_thread.join();
    configure(sampleRate, blockFrames, ring);
    m_producer = std::move(producer);
    try {
        m_thread = std::thread([this] { threadMain(); });
    } catch (...) {
        // Gives the claim back, or the next start would be refused although no thread runs.
        m_running.store(0);
        throw;
    }
    return true;
}

void AudioPump::stop() {
    m_running.exchange(0);
    // The join waits out the current block and its sleep, so stop can take about one period. The
    // producer must not call it, as a thread cannot join itself.
    if (m_thread.joinable()) m_thread.join();
}

void AudioPump::configure(uint32_t sampleRate, uint32_t blockFrames, ToneRing* ring) {
    m_sampleRate = sampleRate;
    m_blockFrames = blockFrames;
    m_ring = ring;
}

uint32_t AudioPump::latencyMs() const {
    if (!m_ring || m_sampleRate == 0) return 0;
    return static_cast<uint32_t>(uint64_t{m_blockFrames} * 1000 / m_sampleRate);
}

uint32_t AudioPump::periodUs() const {
    if (m_sampleRate == 0) return 0;
    return static_cast<uint32_t>(uint64_t{m_blockFrames} * 1000000 / m_sampleRate);
}

uint32_t AudioPump::popRing(uint32_t* buffer, uint32_t n) {
    uint32_t taken = 0;
    if (m_ring) {
        while (taken < n && m_ring->readIndex != m_ring->writeIndex) {
            buffer[taken++] = m_ring->words[m_ring->readIndex];
            m_ring->readIndex = (m_ring->readIndex + 1) & m_ring->mask;
        }
    }
    std::fill(buffer + taken, buffer + n, 0u);
    return taken;
}

void AudioPump::applyGain(int16_t* left, int16_t* right, uint32_t n) {
    if (m_sampleRate == 0) return;
    const float a = std::exp(-(static_cast<float>(n) / static_cast<float>(m_sampleRate)) / 0.005f);
    const float target = targetGain();
    auto scaled = [this](int16_t v) {
        const float x = std::nearbyint(static_cast<float>(v) * m_currentGain);
        return static_cast<int16_t>(std::clamp(x, -32768.0f, 32767.0f));
    };
    for (uint32_t i = 0; i < n; ++i) {
        // The gain moves once per frame, before either channel is scaled, so left and right share
        // it; its value carries over to the next block.
        m_currentGain = (target - m_currentGain) * (1.0f - a) + m_currentGain;
        left[i] = scaled(left[i]);
        right[i] = scaled(right[i]);
    }
}

void AudioPump::processBlock(std::vector<uint32_t>& buffer) {
    if (m_producer) m_producer(m_blockFrames);
    if (!m_ring) return;
    const uint32_t k = popRing(buffer.data(), m_blockFrames);
    if (k < m_blockFrames) m_underruns.fetch_add(1);
    // With nothing popped, the gain ramp stands still.
    if (k == 0) return;
    std::vector<int16_t> left(k), right(k);
    for (uint32_t i = 0; i < k; ++i) {
        left[i] = static_cast<int16_t>(buffer[i] & 0xFFFF);
        right[i] = static_cast<int16_t>(buffer[i] >> 16);
    }
    applyGain(left.data(), right.data(), k);
    // The casts to uint16_t stop a negative left sample from sign-extending over the right half:
    // left -1 with right 0 packs to 0x0000FFFF.
    for (uint32_t i = 0; i < k; ++i)
        buffer[i] = static_cast<uint16_t>(left[i]) | (uint32_t{static_cast<uint16_t>(right[i])} << 16);
    // No device: the block ends here.
}

void AudioPump::threadMain() {
    std::vector<uint32_t> buffer(m_blockFrames);
    int64_t deadline = steadyNowNs();
    const int64_t periodNs = int64_t{periodUs()} * 1000;
    while (m_running.load()) {
        processBlock(buffer);
        // Adding to the last deadline, not to the current time, keeps a late block from shifting
        // those after it.
        deadline += periodNs;
        sleepUntilSteadyNs(deadline);
    }
}
