// The window's WAV recorder: the machine's audio output, as the DSP produced it (before
// volume and boost), into 48,000 Hz stereo 24-bit WAV files in the folder "recordings".
// Started and stopped on the window thread, fed from the audio render thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

// Frames one WAV file can describe: its 32-bit RIFF size is data size + 36.
inline constexpr std::uint64_t kWavMaxFrames = (0xFFFFFFFFull - 36) / 6;

class WavRecorder {
public:
    struct Options {
        std::string folder = "recordings";               // created when missing, relative to the current folder
        std::uint64_t maxFramesPerFile = kWavMaxFrames;  // a file is ended and the next begun at this length
    };

    WavRecorder();
    explicit WavRecorder(Options options);
    ~WavRecorder();  // ends a running recording
    WavRecorder(const WavRecorder&) = delete;
    WavRecorder& operator=(const WavRecorder&) = delete;

    // Starts a recording in a new file "vq4400_<date>_<time>.wav" (never replacing an
    // existing file). Does nothing while recording. Returns false, with a log line, when the
    // folder or the file cannot be created.
    bool start();
    // Writes the header and closes the file; "[THIN-GUI] recorded ... s to ..." only when
    // the file was completed. Does nothing when idle.
    void stop();

    // Render thread: one stereo frame each, the low 24 bits of the DSP's output words. A
    // failed write ends the recording cleanly (the file keeps what reached it) with a log
    // line. A file that reaches its size limit is ended and the next part begun.
    void append(std::int32_t left, std::int32_t right);
    void appendFrames(const std::int32_t* leftRight, std::size_t frames);

    // Tested by the render thread without the lock before it appends.
    bool active() const { return m_active.load(std::memory_order_acquire); }
    // Seconds recorded since start (all parts).
    double seconds() const;
    // The file being written (the last one after stop).
    std::string path() const;

private:
    bool openNextFile();  // with m_lock held
    void finishFile(bool report);
    void failWrite();
    bool writeFrameBytes(const std::uint8_t* bytes, std::size_t frames);

    Options m_options;
    mutable std::mutex m_lock;
    std::FILE* m_file = nullptr;
    std::uint64_t m_frames = 0;  // frames in the current file
    std::uint64_t m_total = 0;   // frames since start
    std::string m_base;          // the recording's name without ".wav"
    int m_part = 0;
    std::string m_path;
    std::atomic<bool> m_active{false};
};

// The recorder of the process (created on first use) and the window's two controls on it.
WavRecorder& wavRecorder();
void startWavRecording();
void stopWavRecording();

// The 44-byte header of a 48,000 Hz stereo 24-bit file holding `frames` frames (sizes from
// the low 32 bits, as the format has them).
void makeWavHeader(std::uint8_t header[44], std::uint64_t frames);
