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
    // (terminate fills the ring only once this source has been used; a terminate that came
    // after the caller's test but before this store is seen here)
    m_rxRingUsed.store(true);
    if (isTerminating()) return;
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
    // blocking again. Only the default source blocks on an empty receive ring:
    // where it was never used (a port whose frames come from elsewhere), nothing
    // waits there, and the ring's megabytes are not made for nothing.
    constexpr uint64_t half = RingSize / 2;
    while (m_txRing.size() > half) {
        TxFrame discard;
        m_txRing.pop(discard);
    }
    if (!m_rxRingUsed.load()) return;
    const RxFrame empty;
    while (m_rxRing.size() < half) m_rxRing.push(empty);
}
}  // namespace dsp56k
