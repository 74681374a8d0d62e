#include "dsp56k/peripherals/audio.h"

namespace dsp56k {
Audio::Audio(bool /*drainOnTerminate*/) {
    // Every port drains its rings at shutdown, whatever the caller asked for.
    m_drainOnTerminate = true;
    setCallback({});
    txFrameSink = [this](uint64_t& counter, const TxFrame& frame) { defaultTxSink(counter, frame); };
    rxFrameSource = [this](uint64_t& counter, RxFrame& frame) { defaultRxSource(counter, frame); };
}

void Audio::setCallback(const Callback& f) {
    auto cb = std::make_unique<Callback>(f ? f : Callback([](Audio*) {}));
    Callback* raw = cb.get();
    m_callbacks.push_back(std::move(cb));
    m_callback.store(raw, std::memory_order_release);
}

void Audio::defaultTxSink(uint64_t& counter, const TxFrame& frame) {
    m_txRing.push(frame);
    ++counter;
    (*m_callback.load(std::memory_order_acquire))(this);
}

void Audio::defaultRxSource(uint64_t& counter, RxFrame& frame) {
    RxFrame local;
    m_rxRing.pop(local);
    frame = local;
    ++counter;
}

void Audio::terminate() {
    m_terminating.store(true, std::memory_order_release);
    setCallback({});

    if (!m_drainOnTerminate) return;

    // Leave room in the transmit ring and frames in the receive ring so that a
    // DSP thread blocked on either side runs on; the flag keeps it from
    // blocking again.
    constexpr uint64_t half = RingSize / 2;
    const RxFrame empty;
    for (;;) {
        if (m_txRing.size() > half) {
            TxFrame discard;
            m_txRing.pop(discard);
        } else if (m_rxRing.size() >= half) {
            break;
        } else {
            m_rxRing.push(empty);
        }
    }
}
}  // namespace dsp56k
