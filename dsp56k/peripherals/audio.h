#pragma once

// Common base of the serial audio ports: the frame that crosses between the
// port (DSP thread) and the host, the bounded rings that carry frames by
// default, and the replaceable frame sink and source.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dsp56k/peripherals/core_access.h"

namespace dsp56k {
// Bounded single-producer/single-consumer ring of C values (C a power of two).
// 'used' counts values ready to pop, 'free' counts free places; push and pop
// block on them. Large rings keep their values on the heap, made by the first push
// (a port whose frames go to a sink of their own never fills its rings, and the
// rings of a serial audio port take tens of megabytes); small ones inline.
template <typename T, size_t C, bool OnHeap = (sizeof(T) * C > 65536)>
class RingBuffer {
    static_assert(C > 0 && (C & (C - 1)) == 0, "ring capacity must be a power of two");

    struct HeapStore {
        // (the consumer reaches a value only after the push that made the store)
        void make() {
            if (!values) values = std::make_unique<T[]>(C);
        }
        T& operator[](size_t i) { return values[i]; }
        const T& operator[](size_t i) const { return values[i]; }
        std::unique_ptr<T[]> values;
    };
    struct InlineStore {
        void make() {}
        T& operator[](size_t i) { return values[i]; }
        const T& operator[](size_t i) const { return values[i]; }
        std::array<T, C> values{};
    };

public:
    static constexpr size_t Capacity = C;

    RingBuffer() : m_used(0), m_free(static_cast<int32_t>(C)) {}
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    void push(const T& value) {
        m_free.wait();
        m_data.make();
        const uint64_t w = m_write.load(std::memory_order_relaxed);
        m_data[w & (C - 1)] = value;
        m_write.store(w + 1, std::memory_order_release);
        m_used.notify();
    }

    void pop(T& out) {
        m_used.wait();
        const uint64_t r = m_read.load(std::memory_order_relaxed);
        out = m_data[r & (C - 1)];
        m_read.store(r + 1, std::memory_order_release);
        m_free.notify();
    }

    // The oldest value, left in place; only the consumer may call it, and only
    // while the ring is not empty.
    const T& front() const { return m_data[m_read.load(std::memory_order_relaxed) & (C - 1)]; }

    uint64_t size() const { return m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire); }
    bool full() const { return size() > C - 1; }
    bool empty() const { return m_read.load(std::memory_order_acquire) == m_write.load(std::memory_order_acquire); }
    static constexpr size_t capacity() { return C; }

private:
    std::conditional_t<OnHeap, HeapStore, InlineStore> m_data;
    std::atomic<uint64_t> m_write{0};
    std::atomic<uint64_t> m_read{0};
    Semaphore m_used;
    Semaphore m_free;
};

class Audio {
public:
    static constexpr size_t MaxSlots = 32;
    static constexpr size_t RingSize = 32768;
    static constexpr size_t TxWords = 6;
    static constexpr size_t RxWords = 4;

    // One frame of a serial audio port: entry i is slot i, word j of an entry
    // belongs to transmitter/receiver j. Copies move only 'count' entries.
    template <typename E>
    struct Frame {
        std::array<E, MaxSlots> entries{};
        uint32_t count = 0;

        Frame() = default;
        Frame(const Frame& other) { copyFrom(other); }
        Frame& operator=(const Frame& other) {
            if (this != &other) copyFrom(other);
            return *this;
        }

        void clear() { count = 0; }

    private:
        void copyFrom(const Frame& other) {
            const uint32_t n = other.count < MaxSlots ? other.count : static_cast<uint32_t>(MaxSlots);
            for (uint32_t i = 0; i < n; ++i) entries[i] = other.entries[i];
            count = other.count;
        }
    };

    using RxEntry = std::array<uint32_t, RxWords>;
    using TxEntry = std::array<uint32_t, TxWords>;
    using RxFrame = Frame<RxEntry>;
    using TxFrame = Frame<TxEntry>;
    using Callback = std::function<void(Audio*)>;
    using RxFrameSource = std::function<void(uint64_t&, RxFrame&)>;
    using TxFrameSink = std::function<void(uint64_t&, const TxFrame&)>;

    explicit Audio(bool drainOnTerminate = true);
    ~Audio() = default;
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Installs a new host callback. Earlier callbacks stay alive until the port
    // is destroyed, so a call running on the DSP thread keeps a valid target.
    void setCallback(const Callback& f);

    // Releases a DSP thread blocked in the default sink or source and stops all
    // further frame traffic.
    void terminate();

    bool isTerminating() const { return m_terminating.load(std::memory_order_acquire); }

    void readRxFrame(RxFrame& f) {
        if (!isTerminating()) rxFrameSource(rxFrameCount, f);
    }

    void writeTxFrame(const TxFrame& f) {
        if (!isTerminating()) txFrameSink(txFrameCount, f);
    }

    RingBuffer<RxFrame, RingSize>& getRxRing() { return m_rxRing; }
    RingBuffer<TxFrame, RingSize>& getTxRing() { return m_txRing; }

    uint64_t getRxFrameCount() const { return rxFrameCount; }
    uint64_t getTxFrameCount() const { return txFrameCount; }

    // Replaceable frame ends. A replacement increments the counter it is given
    // once per call; the source sets the frame's count (0: no receive data).
    RxFrameSource rxFrameSource;
    TxFrameSink txFrameSink;

private:
    void defaultTxSink(uint64_t& counter, const TxFrame& frame);
    void defaultRxSource(uint64_t& counter, RxFrame& frame);

    std::atomic<Callback*> m_callback{nullptr};
    std::vector<std::unique_ptr<Callback>> m_callbacks;
    bool m_drainOnTerminate = true;
    RingBuffer<RxFrame, RingSize> m_rxRing;
    RingBuffer<TxFrame, RingSize> m_txRing;
    std::atomic<bool> m_terminating{false};
    // the default source has been used (a DSP thread may block on its ring)
    std::atomic<bool> m_rxRingUsed{false};

    uint64_t rxFrameCount = 0;
    uint64_t txFrameCount = 0;
};

// The operations through which the sample clock drives a serial audio port.
class Esxi : public Audio {
public:
    using Audio::Audio;

    virtual void execTX() = 0;
    virtual void execRX() = 0;
    virtual uint32_t getTxEnable() const = 0;
    virtual uint32_t getRxEnable() const = 0;

protected:
    ~Esxi() = default;
};
}  // namespace dsp56k
