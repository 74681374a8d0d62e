// The runner's real-time thread and its test-tone audio start (threaded mode only).
#include <cstdio>

#include "machine/audio_pump.h"
#include "machine/realtime_thread.h"
#include "machine/tone_ring.h"
#include "machine/vq4k_runner.h"

namespace VQ4400 {

// Starts the two audio parts of the threaded mode, the MMCSS thread and the pump with its test
// tone, and passes on their drop and underrun counts. startAudio sets the ring's sample rate and
// clears its drop count before it starts the pump, because the pump's callback works on that same
// ring.
bool Vq4kRunner::startMmcssAudioThread() {
    m_mmcss->start({}, m_config.mmcss);
    log("[AUDIO] MMCSS audio thread started with Pro Audio priority\n");
    return true;
}

void Vq4kRunner::startAudio() {
    const AudioSettings& a = m_config.audioSettings;
    m_toneRing->sampleRate = a.audioSampleRate;
    m_toneRing->dropped.store(0);
    // The callback keeps this raw pointer, so the ring must outlive every call the pump can make.
    ToneRing* ring = m_toneRing.get();
    if (!m_audioPump->start(
            a.audioSampleRate, a.bufferFrames, [ring](uint64_t n) { generateTestTone(*ring, n); }, ring)) {
        log("[AUDIO] Failed to start I\xC2\xB2S/AK4522 pipeline\n");
        return;
    }
    logf("[AUDIO] I\xC2\xB2S/AK4522 pipeline started: SR=%u buf=%u mode=%s\n", a.audioSampleRate, a.bufferFrames,
         a.audioMode.c_str());
    char text[160];
    std::snprintf(text, sizeof text, "Audio: SR=%u buf=%u mode=%s xruns=0 fill=~50%%", a.audioSampleRate,
                  a.bufferFrames, a.audioMode.c_str());
    m_status.setStatusText(text);
}

uint64_t Vq4kRunner::takeToneDropped() { return m_toneRing->takeDropped(); }

uint64_t Vq4kRunner::audioPumpUnderruns() const { return m_audioPump->underruns(); }

}  // namespace VQ4400
