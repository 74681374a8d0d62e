/*
 * Swaps one owned recording object in and out behind a pointer slot that lives elsewhere. Both
 * directions run through one start and one stop, where the mode picks the flag and path to change.
 * A start installs its new object only once the file has opened; stop and the destructor install
 * null, which destroys the object and closes its stream.
 */
#include "core/shared/cpu_record_control.h"

#include <cstdio>

CpuRecordControl::~CpuRecordControl() { replaceFile(nullptr); }

void CpuRecordControl::bindSlot(CpuRecording** slot) {
    m_slot = slot;
    if (m_slot) *m_slot = m_file.get();
}

void CpuRecordControl::replaceFile(std::unique_ptr<CpuRecording> file) {
    if (m_slot) *m_slot = nullptr;  // no writer sees the object while it goes
    // Destroys the previous object, whose destructor closes its stream.
    m_file = std::move(file);
    if (m_slot) *m_slot = m_file.get();
}

bool CpuRecordControl::start(int mode, const std::string& path) {
    const bool recording = mode == CpuRecording::Recording;
    bool& active = recording ? m_recording : m_replaying;
    if (active) {
        std::fprintf(stderr, recording ? "[RECORD] Already recording!\n" : "[REPLAY] Already replaying!\n");
        return false;
    }
    // The file object is shared: the other direction ends with it.
    (recording ? m_replaying : m_recording) = false;
    (recording ? m_replayPath : m_recordingPath).clear();
    // Opened while the old object is still installed; on success and on failure alike, replaceFile
    // then retires that one.
    auto file = std::make_unique<CpuRecording>();
    if (!file->open(path, mode)) {
        m_error = file->lastError();
        replaceFile(nullptr);
        return false;
    }
    m_error.clear();
    replaceFile(std::move(file));
    active = true;
    (recording ? m_recordingPath : m_replayPath) = path;
    std::printf(recording ? "[RECORD] Recording started: %s\n" : "[REPLAY] Replay started: %s\n", path.c_str());
    return true;
}

void CpuRecordControl::stop(int mode) {
    const bool recording = mode == CpuRecording::Recording;
    bool& active = recording ? m_recording : m_replaying;
    if (!active) return;
    // Must come before replaceFile, which destroys the object holding the error text.
    if (m_file && m_file->writeFailed())
        std::fprintf(stderr, "[RECORD] ERROR: the recording is incomplete: %s\n", m_file->lastError().c_str());
    replaceFile(nullptr);
    active = false;
    (recording ? m_recordingPath : m_replayPath).clear();
    std::printf(recording ? "[RECORD] Recording stopped.\n" : "[REPLAY] Replay stopped.\n");
}
