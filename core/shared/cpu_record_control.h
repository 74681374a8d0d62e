// The machine's control of its CPU recording: one file object, shared by recording and
// replay, with a recording flag and path and a replaying flag and path. The interrupt
// controller's recording pointer (bound with `bindSlot`) always names the current file
// object, and the controller appends only while that object records.
//
// Start and stop run while the CPU is not being stepped, or on the stepping thread: they
// replace the object the event writers use without a lock.
#pragma once

#include <memory>
#include <string>

#include "core/shared/cpu_recording.h"

class CpuRecordControl {
public:
    CpuRecordControl() = default;
    CpuRecordControl(const CpuRecordControl&) = delete;
    CpuRecordControl& operator=(const CpuRecordControl&) = delete;
    ~CpuRecordControl();

    // The pointer the interrupt controller appends through; kept equal to file().
    void bindSlot(CpuRecording** slot);

    // "[RECORD] Already recording!" (error stream) and false while recording; otherwise a
    // new file object replaces the current one (ending a replay) and is opened for
    // recording: "[RECORD] Recording started: <path>", true. False, with no file object,
    // when the file cannot be created.
    bool startRecording(const std::string& path) { return start(CpuRecording::Recording, path); }
    void stopRecording() { stop(CpuRecording::Recording); }  // "[RECORD] Recording stopped."
    // The same for a replay, with the "[REPLAY]" texts; a recording in progress ends.
    bool startReplay(const std::string& path) { return start(CpuRecording::Replaying, path); }
    void stopReplay() { stop(CpuRecording::Replaying); }  // "[REPLAY] Replay stopped."

    bool isRecording() const { return m_recording && m_file && m_file->isRecording(); }
    bool isReplaying() const { return m_replaying && m_file && m_file->isReplaying(); }
    const std::string& recordingPath() const { return m_recordingPath; }
    const std::string& replayPath() const { return m_replayPath; }
    CpuRecording* file() const { return m_file.get(); }
    // Why the last start failed.
    const std::string& lastError() const { return m_error; }

private:
    bool start(int mode, const std::string& path);
    void stop(int mode);
    void replaceFile(std::unique_ptr<CpuRecording> file);

    CpuRecording** m_slot = nullptr;
    std::unique_ptr<CpuRecording> m_file;
    bool m_recording = false;
    bool m_replaying = false;
    std::string m_recordingPath;
    std::string m_replayPath;
    std::string m_error;
};
