// The rings between the DSP link and the hosts: the output ring of stereo frames the DSP
// transmits, and the two AUDIO IN rings of float samples the hosts feed. Each ring has one
// producer and one consumer, which store their own index after the data they publish or
// take (release), and read the other's with acquire.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// One stereo frame: the left sample in bits 31-0, the right in bits 63-32, each a signed
// 32-bit integer holding a sign-extended 24-bit value (full scale +-2^23).
struct OutputFrame {
    uint64_t bits = 0;

    static OutputFrame of(int32_t left, int32_t right) {
        return {(uint64_t{static_cast<uint32_t>(right)} << 32) | static_cast<uint32_t>(left)};
    }
    int32_t left() const { return static_cast<int32_t>(static_cast<uint32_t>(bits)); }
    int32_t right() const { return static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)); }
    static constexpr double kScale = 1.0 / 8388608.0;  // to floating point
};

struct OutputRing {
    static constexpr uint32_t kFrames = 32768;
    static constexpr uint32_t kMask = kFrames - 1;

    std::array<OutputFrame, kFrames> frames{};
    std::atomic<uint32_t> write{0};
    std::atomic<uint32_t> read{0};
    std::atomic<uint64_t> overflows{0};

    uint32_t fill() const { return write.load(std::memory_order_acquire) - read.load(std::memory_order_acquire); }
    // Producer: false (and counted) when the ring is full.
    bool push(OutputFrame f) {
        const uint32_t w = write.load(std::memory_order_relaxed);
        if (w - read.load(std::memory_order_acquire) >= kFrames) {
            overflows.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        frames[w & kMask] = f;
        write.store(w + 1, std::memory_order_release);
        return true;
    }
    // Consumer: false when empty.
    bool pop(OutputFrame& f) {
        const uint32_t r = read.load(std::memory_order_relaxed);
        if (r == write.load(std::memory_order_acquire)) return false;
        f = frames[r & kMask];
        read.store(r + 1, std::memory_order_release);
        return true;
    }
};

struct InputRing {
    static constexpr uint32_t kSamples = 16384;
    static constexpr uint32_t kMask = kSamples - 1;
    static constexpr uint32_t kMaxBehind = 9600;   // 200 ms at 48 kHz: the reader skips ahead
    static constexpr uint32_t kSkipBehind = 3840;  // to 80 ms behind the writer

    std::atomic<uint32_t> write{0};
    std::atomic<uint32_t> read{0};
    uint64_t underruns = 0;
    uint64_t skips = 0;
    std::atomic<uint8_t> active{0};
    std::array<float, kSamples> samples{};

    // Host side: false (the sample is dropped) when the ring is full.
    bool push(float v) {
        const uint32_t w = write.load(std::memory_order_relaxed);
        if (w - read.load(std::memory_order_acquire) >= kSamples) return false;
        samples[w & kMask] = v;
        write.store(w + 1, std::memory_order_release);
        return true;
    }
    // DSP side: the next sample, 0 when the ring is inactive or empty.
    float pop() {
        if (!active.load(std::memory_order_acquire)) return 0.0f;
        const uint32_t w = write.load(std::memory_order_acquire);
        uint32_t r = read.load(std::memory_order_relaxed);
        if (w - r > kMaxBehind) {
            ++skips;
            r = w - kSkipBehind;
        }
        if (r == w) {
            read.store(r, std::memory_order_release);
            ++underruns;
            return 0.0f;
        }
        const float v = samples[r & kMask];
        read.store(r + 1, std::memory_order_release);
        return v;
    }
};
