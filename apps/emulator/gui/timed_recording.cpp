// The timed recording of VQ4K_GUI_REC.
#include "apps/emulator/gui/timed_recording.h"

#include <cstdio>

#include "apps/emulator/gui/wav_recorder.h"

// Parses a start time and a length, then moves through a one-way state as update() is called, so
// one object records at most once.
TimedRecording::TimedRecording(const char* value) {
    if (!value) return;
    double start = 0, length = 0;
    const int n = std::sscanf(value, "%lf:%lf", &start, &length);
    if (n < 1) return;
    m_start = start;
    m_length = n >= 2 ? length : 0.0;
}

void TimedRecording::update(double seconds, WavRecorder& recorder) {
    if (m_state == 0 && seconds >= m_start) {
        recorder.start();
        m_state = 1;
        // Stopping waits for a later call, even with length 0.
        return;
    }
    if (m_state == 1 && seconds >= m_start + m_length) {
        recorder.stop();
        m_state = 2;
    }
}
