#include "core/shared/cpu_record_control.h"

#include <cstdio>

CpuRecordControl::~CpuRecordControl() { replaceFile(nullptr); }

void CpuRecordControl::bindSlot(CpuRecording** slot) {
    m_slot = slot;
    if (m_slot) *m_slot = m_file.get();
}

void CpuRecordControl::replaceFile(std::unique_ptr<CpuRecording> file) {
    if (m_slot) *m_slot = nullptr;  // no writer sees the object while it goes
    m_file = std::move(file);
    if (m_slot) *m_slot = m_file.get();
}

bool CpuRecordControl::startRecording(const std::string& path) {
    if (m_recording) {
        std::fprintf(stderr, "[RECORD] Already recording!\n");
        return false;
    }
    // The file object is shared: a replay in progress ends with it.
    m_replaying = false;
    m_replayPath.clear();
    auto file = std::make_unique<CpuRecording>();
    if (!file->open(path, CpuRecording::Recording)) {
        m_error = file->lastError();
        replaceFile(nullptr);
        return false;
    }
    m_error.clear();
    replaceFile(std::move(file));
    m_recording = true;
    m_recordingPath = path;
    std::printf("[RECORD] Recording started: %s\n", path.c_str());
    return true;
}

void CpuRecordControl::stopRecording() {
    if (!m_recording) return;
    replaceFile(nullptr);
    m_recording = false;
    m_recordingPath.clear();
    std::printf("[RECORD] Recording stopped.\n");
}

bool CpuRecordControl::startReplay(const std::string& path) {
    if (m_replaying) {
        std::fprintf(stderr, "[REPLAY] Already replaying!\n");
        return false;
    }
    m_recording = false;
    m_recordingPath.clear();
    auto file = std::make_unique<CpuRecording>();
    if (!file->open(path, CpuRecording::Replaying)) {
        m_error = file->lastError();
        replaceFile(nullptr);
        return false;
    }
    m_error.clear();
    replaceFile(std::move(file));
    m_replaying = true;
    m_replayPath = path;
    std::printf("[REPLAY] Replay started: %s\n", path.c_str());
    return true;
}

void CpuRecordControl::stopReplay() {
    if (!m_replaying) return;
    replaceFile(nullptr);
    m_replaying = false;
    m_replayPath.clear();
    std::printf("[REPLAY] Replay stopped.\n");
}
