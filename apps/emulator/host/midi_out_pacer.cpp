/*
 * Delays MIDI bytes so that they go out in step with the audio being played. While pacing is on,
 * take queues a byte stamped with the frames produced so far; otherwise it goes straight to the
 * sink. The thread calls pass about every millisecond to release bytes whose stamp the estimated
 * play position has reached, and setFramesPlayed supplies the position and time for that estimate.
 */
#include "apps/emulator/host/midi_out_pacer.h"

#include <algorithm>
#include <chrono>

// Without a counter, now returns nanoseconds, so the frequency is 1e9 and counterFrequency is
// ignored.
MidiOutPacer::MidiOutPacer(Sink sink, Counter counter, int64_t counterFrequency)
    : m_sink(std::move(sink)),
      m_counter(std::move(counter)),
      m_frequency(m_counter ? static_cast<double>(counterFrequency) : 1e9) {}

MidiOutPacer::~MidiOutPacer() { stopThread(); }

int64_t MidiOutPacer::now() const {
    if (m_counter) return m_counter();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MidiOutPacer::take(uint8_t byte, const std::atomic<uint64_t>* framesProduced) {
    if (framesProduced && paced.load(std::memory_order_acquire)) {
        queue(framesProduced->load(std::memory_order_acquire), byte);
    } else if (m_sink) {
        m_sink(byte);
    }
}

void MidiOutPacer::queue(uint64_t frameStamp, uint8_t byte) {
    // Read before the lock, so time spent waiting for it counts towards the byte's delay.
    const int64_t t = now();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fifo.push_back({frameStamp, byte, t});
}

void MidiOutPacer::setFramesPlayed(uint64_t frames) {
    framesPlayed.exchange(frames);
    framesPlayedAt.exchange(now());
}

void MidiOutPacer::pass() {
    // m_due is used outside the lock, so pass must not run on two threads at once.
    m_due.clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!paced.load(std::memory_order_acquire)) {
            // With pacing switched off, what is still queued goes out in this pass whatever its
            // stamp, and is left out of the delay figures.
            for (const PendingMidiByte& p : m_fifo) m_due.push_back(p.byte);
            m_fifo.clear();
        } else if (!m_fifo.empty()) {
            const int64_t t = now();
            const double sinceRender = static_cast<double>(t - framesPlayedAt.load()) / m_frequency;
            // The position runs on from the last report by the time passed since, but by
            // kMaxCarrySeconds at most, so the limit stands still when reports stop coming.
            const double limit = static_cast<double>(framesPlayed.load()) - kLeadFrames +
                                 std::min(kMaxCarrySeconds, sinceRender) * kFrameRate;
            // Only the front is tested: bytes leave in the order they were queued, and one not yet
            // due holds back those behind it.
            while (!m_fifo.empty() && static_cast<double>(m_fifo.front().frameStamp) <= limit) {
                delaySumMs.fetch_add(static_cast<double>(t - m_fifo.front().sentAt) * 1000.0 / m_frequency);
                delayCount.fetch_add(1);
                m_due.push_back(m_fifo.front().byte);
                m_fifo.pop_front();
            }
        }
    }
    // The sink runs without the lock, so a slow one does not hold up a thread that queues bytes.
    if (m_sink)
        for (uint8_t b : m_due) m_sink(b);
}

void MidiOutPacer::startThread() {
    if (m_thread.joinable()) return;
    m_stop = false;
    m_thread = std::thread([this] {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (m_stop) break;
            pass();
        }
    });
}

// Bytes still queued are not sent; they stay in m_fifo for a later pass.
void MidiOutPacer::stopThread() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

double MidiOutPacer::meanDelayMs() const {
    const uint64_t n = delayCount.load();
    return n ? delaySumMs.load() / static_cast<double>(n) : 0.0;
}
