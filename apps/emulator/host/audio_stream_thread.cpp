/*
 * Runs a device stream on a watching thread: loop opens and starts the device, then waits for the
 * events that onBuffer posts from the device's thread after each buffer served. The device is a
 * local of loop, so leaving loop closes it before run records the outcome. A stop requested while
 * the stream runs leaves ended false; any other exit stores its reason and sets ended.
 */
#include "apps/emulator/host/audio_stream_thread.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr auto kEventWait = std::chrono::milliseconds(200);
// The texts that loop returns say 2 s, which is this count times kEventWait, so the three change
// together.
constexpr int kMissedEventsToEnd = 10;

double stallSeconds() {
    static const double seconds = [] {
        const char* v = std::getenv("VQ4K_TEST_AUDIOSTALL");
        return v ? std::atof(v) : 0.0;
    }();
    return seconds;
}

std::atomic<bool> g_stallHappened{false};

}  // namespace

bool BufferEvents::waitFor(std::chrono::nanoseconds timeout) {
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    // The sum can exceed a second and is split again: 900,000,000 ns plus a 200 ms wait gives
    // 1,100,000,000, so one second is carried and 100,000,000 stays, within the range tv_nsec must
    // keep.
    const long long ns = static_cast<long long>(until.tv_nsec) + timeout.count();
    until.tv_sec += static_cast<time_t>(ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    // The deadline is absolute, so a wait resumed after a signal does not grow longer.
    while (::sem_clockwait(&m_semaphore, CLOCK_MONOTONIC, &until) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool AudioStreamThread::start(const std::string& deviceId, uint32_t bufferFrames, AudioDevice::Process serve,
                              std::atomic<int32_t>* mixRate) {
    // The old thread is joined before m_serve is replaced, because its device may still be calling
    // it. The events are drained after that, so the new stream does not take an old buffer for its
    // own.
    m_stopRequested = true;
    if (m_thread.joinable()) m_thread.join();
    m_serve = std::move(serve);
    m_stopRequested = false;
    m_stalling = false;
    m_events.drain();
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_lastError.clear();
    }
    // Cleared before the thread exists, since a device that fails to open can set it at once.
    m_ended = false;
    m_thread = std::thread(&AudioStreamThread::run, this, deviceId, bufferFrames, mixRate);
    return true;
}

void AudioStreamThread::stop() {
    m_stopRequested = true;
    if (m_thread.joinable()) m_thread.join();
}

std::string AudioStreamThread::lastError() const {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_lastError;
}

void AudioStreamThread::onBuffer(float* out, const float* in, uint32_t frames) {
    if (m_stalling.load(std::memory_order_relaxed)) {  // not serving the device
        if (out) std::memset(out, 0, sizeof(float) * kStreamChannels * frames);
        return;
    }
    m_serve(out, in, frames);
    m_events.post();
}

void AudioStreamThread::run(std::string deviceId, uint32_t bufferFrames, std::atomic<int32_t>* mixRate) {
    const std::string error = loop(deviceId, bufferFrames, mixRate);
    if (m_stopRequested) return;
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_lastError = error;
    }
    // Set after the text is stored, so whoever sees ended also finds the reason in lastError.
    m_ended = true;
    std::printf("[HOST-AUDIO] %s stream ended: %s\n", m_flow == AudioFlow::Render ? "output" : "input", error.c_str());
    std::fflush(stdout);
}

std::string AudioStreamThread::loop(const std::string& deviceId, uint32_t bufferFrames, std::atomic<int32_t>* mixRate) {
    const bool render = m_flow == AudioFlow::Render;
    std::string error;
    std::unique_ptr<AudioDevice> device = openAudioDevice(
        deviceId, m_flow, bufferFrames, [this](float* out, const float* in, uint32_t n) { onBuffer(out, in, n); },
        error);
    if (!device) return error;
    if (mixRate) *mixRate = device->mixRate();
    if (!device->start(error)) return error;

    const auto begin = std::chrono::steady_clock::now();
    const double stallAt = render ? stallSeconds() : 0.0;
    int missed = 0;
    while (!m_stopRequested) {
        if (stallAt > 0 && !g_stallHappened && !m_stalling &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() >= stallAt)
            m_stalling = true;
        bool event = false;
        if (m_stalling) {
            std::this_thread::sleep_for(kEventWait);
        } else {
            event = m_events.waitFor(kEventWait);
            // Buffers served in the meantime count as one event; a backlog would otherwise hide a
            // device that has gone quiet.
            m_events.drain();
        }
        // Checked after every wait, even one that brought an event, so a reported failure ends the
        // stream without ten misses.
        if (!device->healthy(error)) return error;
        if (event) {
            missed = 0;
            continue;
        }
        // Set when the tenth miss is about to be counted, so streams opened after this one do not
        // stall.
        if (m_stalling && missed == kMissedEventsToEnd - 1) g_stallHappened = true;
        if (++missed >= kMissedEventsToEnd)
            return render ? "render: no buffer event for 2 s" : "capture: no buffer event for 2 s";
    }
    return {};
}
