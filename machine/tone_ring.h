// The test-tone ring and its generator: packed 16-bit stereo frames (left in bits 15-0,
// right in bits 31-16) in a power-of-two ring with one entry always left free, and the
// runner's 440 Hz test tone at 5 % of full scale written into it. Both ends of the ring run
// on the audio pump's thread (the generator is the pump's producer); only the dropped count
// is read elsewhere, so it alone is atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

struct ToneRing {
    static constexpr uint64_t kCapacity = 2048;

    uint32_t sampleRate = 48000;
    uint64_t writeIndex = 0;
    uint64_t readIndex = 0;
    uint64_t mask = kCapacity - 1;
    std::array<uint32_t, kCapacity> words{};
    std::atomic<uint64_t> dropped{0};

    // Stores one frame, or counts it as dropped when the ring is full.
    void push(int16_t left, int16_t right) {
        const uint64_t next = (writeIndex + 1) & mask;
        if (next == readIndex) {
            dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        words[writeIndex] = static_cast<uint16_t>(left) | (uint32_t{static_cast<uint16_t>(right)} << 16);
        writeIndex = next;
    }
    uint64_t fill() const { return (writeIndex - readIndex) & mask; }
    // The dropped count, reset to zero in the same step.
    uint64_t takeDropped() { return dropped.exchange(0); }
};

// The test tone: appends `count` frames of a 440 Hz sine at 5 % of full scale (the same
// value in both halves of each entry) at the ring's sample rate. Its phase (seconds modulo
// one second) is kept per process, so successive runners continue the same tone.
void generateTestTone(ToneRing& ring, uint64_t count);
