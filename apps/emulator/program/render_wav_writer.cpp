/*
 * Collects stereo frames in a 64 KB buffer and writes them to a WAV file that takes the target's
 * name on success. The calls go open, appendFrame for each frame, then finish. m_file is set while
 * a file is in progress; a failure drops it and keeps the reason in m_error, so later appends
 * return false.
 */
#include "apps/emulator/program/render_wav_writer.h"

#include <cstring>

#include "core/board/file_replace.h"
#include "machine/wav_file.h"

namespace {

constexpr size_t kBufferBytes = 64 * 1024;
// (whole frames of 8 bytes: a frame that fits never runs past the buffer's end)
static_assert(kBufferBytes % 8 == 0);

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

RenderWavWriter::RenderWavWriter() = default;

// Defined here because the header merely declares mcu::ReplacingWrite, and unique_ptr needs the
// complete type to delete it.
RenderWavWriter::~RenderWavWriter() = default;

std::string RenderWavWriter::temporaryPath() const { return m_file ? m_file->temporaryPath() : std::string(); }

bool RenderWavWriter::open(const std::string& path) {
    m_frames = 0;
    m_error.clear();
    m_buffer.assign(kBufferBytes, 0);
    m_fill = 0;
    m_removed = mcu::removeStaleTemporaries(path, mcu::Links::Follow);
    m_file = std::make_unique<mcu::ReplacingWrite>(path, mcu::Links::Follow);
    // A header with size 0 holds the place; finish overwrites it once the frame count is known.
    const auto h = wav_file::recordingHeader(0);
    if (!m_file->begin() || !m_file->write(h.data(), h.size())) {
        m_error = m_file->error();
        m_file.reset();
        return false;
    }
    return true;
}

bool RenderWavWriter::flushBuffer() {
    if (m_fill == 0) return true;
    const bool ok = m_file->write(m_buffer.data(), m_fill);
    m_fill = 0;
    if (ok) return true;
    m_error = m_file->error();
    m_file.reset();
    return false;
}

bool RenderWavWriter::appendFrame(int32_t left24, int32_t right24) {
    if (!m_file) return false;
    if (m_frames >= kMaxFrames) return refuseFull();
    auto word = [](int32_t v) {
        if (v > 0x7FFFFF) v = 0x7FFFFF;
        if (v < -0x800000) v = -0x800000;
        // The cast comes before the shift so that negative samples shift as unsigned: -1 becomes
        // 0xFFFFFF00, and 0x7FFFFF becomes 0x7FFFFF00.
        return static_cast<uint32_t>(v) << 8;
    };
    uint8_t b[8];
    put32(b, word(left24));
    put32(b + 4, word(right24));
    std::memcpy(m_buffer.data() + m_fill, b, sizeof b);
    m_fill += sizeof b;
    ++m_frames;
    // The buffer is exactly full after 8192 frames and is written then, so the next frame has
    // room.
    return m_fill < kBufferBytes || flushBuffer();
}

bool RenderWavWriter::refuseFull() {
    m_error = "the WAV file is full (" + std::to_string(kMaxFrames) + " frames)";
    m_file.reset();
    return false;
}

bool RenderWavWriter::finish() {
    if (!m_file) {
        if (m_error.empty()) m_error = "the file was not opened";
        return false;
    }
    if (!flushBuffer()) return false;
    // kMaxFrames keeps this product within 32 bits: 536870907 * 8 = 4294967256.
    const auto h = wav_file::recordingHeader(static_cast<uint32_t>(m_frames * 8));
    const bool done = m_file->writeAt(0, h.data(), h.size()) && m_file->complete() && m_file->commit();
    if (!done) m_error = m_file->error();
    m_file.reset();
    return done;
}
