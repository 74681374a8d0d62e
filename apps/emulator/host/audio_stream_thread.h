// The thread that runs one audio device stream for HostAudioOutput or HostAudioInput and ends
// it by the program's rule: the stream ends by itself when the device reports a failure, or
// when ten 200 ms waits in a row pass without a buffer (2 seconds). The device's buffers are
// served on the device's own thread; this thread opens, watches and closes the device.
//
// Test switch VQ4K_TEST_AUDIOSTALL (seconds, read once per process): above 0, the first render
// stream of the process whose running time reaches that many seconds stops serving its device
// (it plays silence without asking for frames) and so ends 2 seconds later with "render: no
// buffer event for 2 s"; streams opened afterwards run normally.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "apps/emulator/host/audio_device.h"

// The buffers a device has served, counted from the device's thread for the thread that
// watches it. A POSIX semaphore: posting never blocks or takes a lock, and its timed wait
// ends at its time also on a loaded machine (the standard library's semaphore of this
// toolchain can overrun the time of a timed wait by seconds there).
class BufferEvents {
public:
    BufferEvents() { ::sem_init(&m_semaphore, 0, 0); }
    ~BufferEvents() { ::sem_destroy(&m_semaphore); }
    BufferEvents(const BufferEvents&) = delete;
    BufferEvents& operator=(const BufferEvents&) = delete;

    void post() { ::sem_post(&m_semaphore); }
    // Takes one buffer event; false when none came within `timeout`.
    bool waitFor(std::chrono::nanoseconds timeout);
    // Takes every event already posted.
    void drain() {
        while (::sem_trywait(&m_semaphore) == 0) {}
    }

private:
    sem_t m_semaphore;
};

class AudioStreamThread {
public:
    explicit AudioStreamThread(AudioFlow flow) : m_flow(flow) {}
    ~AudioStreamThread() { stop(); }
    AudioStreamThread(const AudioStreamThread&) = delete;
    AudioStreamThread& operator=(const AudioStreamThread&) = delete;

    // Stops a running stream, then starts one on the endpoint; `serve` handles every buffer on
    // the device's thread. The device id is copied for the thread. Returns true: failures to
    // open show up as `ended` with `lastError`.
    bool start(const std::string& deviceId, uint32_t bufferFrames, AudioDevice::Process serve,
               std::atomic<int32_t>* mixRate);
    // Asks the stream to stop and joins its thread (within about one 200 ms wait).
    void stop();

    bool ended() const { return m_ended.load(); }
    std::string lastError() const;
    bool running() const { return m_thread.joinable() && !m_ended.load(); }

private:
    void run(std::string deviceId, uint32_t bufferFrames, std::atomic<int32_t>* mixRate);
    std::string loop(const std::string& deviceId, uint32_t bufferFrames, std::atomic<int32_t>* mixRate);
    void onBuffer(float* out, const float* in, uint32_t frames);

    const AudioFlow m_flow;
    AudioDevice::Process m_serve;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_stalling{false};
    BufferEvents m_events;
    mutable std::mutex m_errorMutex;
    std::string m_lastError;
};
