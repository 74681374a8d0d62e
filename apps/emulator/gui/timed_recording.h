// A recording that starts and stops by itself at set times after the window's first frame,
// from the value of VQ4K_GUI_REC: "start:length" in seconds (a missing length is 0).
#pragma once

class WavRecorder;

class TimedRecording {
public:
    // Never, when the value is null or holds no start time.
    explicit TimedRecording(const char* value);

    // Called once per frame with the seconds since the first frame: starts the recorder
    // when the start time is reached and stops it at start + length; then nothing more.
    void update(double seconds, WavRecorder& recorder);

    double startTime() const { return m_start; }
    double length() const { return m_length; }
    int state() const { return m_state; }  // 0 waiting, 1 recording, 2 done

private:
    double m_start = 1e9;
    double m_length = 0.0;
    int m_state = 0;
};
