// MidiOutPacer: holds the machine's MIDI OUT bytes back so that they leave in step with the
// audio the listener hears. Each byte is stamped with the DSP's produced-frame count when the
// firmware sent it; the render callback reports the frames played; a pacer thread, woken every
// millisecond, releases a byte once the audio device has been handed the frames up to its stamp,
// less 20 ms, plus up to 50 ms for the time since the last render callback. Bytes never overtake
// each other. Without pacing (no audio running) bytes leave within about 1 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct PendingMidiByte {
    uint64_t frameStamp;  // frames the DSP had produced when the firmware sent the byte
    uint8_t byte;
    int64_t sentAt;  // counter value when the byte was queued
};

class MidiOutPacer {
public:
    using Sink = std::function<void(uint8_t byte)>;  // HostMidiOut::send in the program
    using Counter = std::function<int64_t()>;        // high-resolution counter

    static constexpr double kLeadFrames = 960;  // 20 ms
    static constexpr double kMaxCarrySeconds = 0.05;
    static constexpr double kFrameRate = 48000;

    // counter empty: the steady clock in nanoseconds (counterFrequency is then ignored).
    explicit MidiOutPacer(Sink sink, Counter counter = {}, int64_t counterFrequency = 1000000000);
    ~MidiOutPacer();
    MidiOutPacer(const MidiOutPacer&) = delete;
    MidiOutPacer& operator=(const MidiOutPacer&) = delete;

    // One byte of the machine's MIDI OUT (emulation thread). framesProduced is the DSP's
    // produced-frame counter, null without a DSP: then, or while not paced, the byte goes to
    // the sink at once.
    void take(uint8_t byte, const std::atomic<uint64_t>* framesProduced);
    // Queues a byte stamped with frameStamp.
    void queue(uint64_t frameStamp, uint8_t byte);
    // The render callback: frames handed to the device so far (produced minus still queued).
    void setFramesPlayed(uint64_t frames);

    // One pass of the pacer thread: releases what is due (everything when not paced).
    void pass();
    void startThread();
    void stopThread();

    // Mean delay of the paced bytes in milliseconds; 0 before the first.
    double meanDelayMs() const;

    std::atomic<bool> paced{false};
    std::atomic<double> delaySumMs{0};
    std::atomic<uint64_t> delayCount{0};
    std::atomic<uint64_t> framesPlayed{0};
    std::atomic<int64_t> framesPlayedAt{0};

private:
    int64_t now() const;

    Sink m_sink;
    Counter m_counter;
    double m_frequency;
    std::mutex m_mutex;
    std::deque<PendingMidiByte> m_fifo;
    std::vector<uint8_t> m_due;  // reused by pass (pacer thread only)
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
