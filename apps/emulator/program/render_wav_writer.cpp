#include "apps/emulator/program/render_wav_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/wav_file.h"

namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

RenderWavWriter::~RenderWavWriter() {
    if (m_file) {
        std::fclose(m_file);
        ::unlink(m_tempPath.c_str());
    }
}

bool RenderWavWriter::fail(const std::string& what) {
    m_error = what + ": " + std::strerror(errno);
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
        ::unlink(m_tempPath.c_str());
    }
    return false;
}

bool RenderWavWriter::open(const std::string& path) {
    m_path = path;
    m_tempPath = path + ".tmp" + std::to_string(::getpid());
    m_frames = 0;
    m_file = std::fopen(m_tempPath.c_str(), "wb");
    if (!m_file) return fail("cannot create " + m_tempPath);
    const auto h = wav_file::recordingHeader(0);
    if (std::fwrite(h.data(), 1, h.size(), m_file) != h.size()) return fail("cannot write " + m_tempPath);
    return true;
}

bool RenderWavWriter::appendFrame(int32_t left24, int32_t right24) {
    if (!m_file) return false;
    if (m_frames >= kMaxFrames) {
        errno = EFBIG;
        return fail("the WAV file is full (" + std::to_string(kMaxFrames) + " frames)");
    }
    auto word = [](int32_t v) {
        if (v > 0x7FFFFF) v = 0x7FFFFF;
        if (v < -0x800000) v = -0x800000;
        return static_cast<uint32_t>(v) << 8;
    };
    uint8_t b[8];
    put32(b, word(left24));
    put32(b + 4, word(right24));
    if (std::fwrite(b, 1, sizeof b, m_file) != sizeof b) return fail("cannot write " + m_tempPath);
    ++m_frames;
    return true;
}

bool RenderWavWriter::finish() {
    if (!m_file) {
        if (m_error.empty()) m_error = "the file was not opened";
        return false;
    }
    const auto h = wav_file::recordingHeader(static_cast<uint32_t>(m_frames * 8));
    if (std::fseek(m_file, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), m_file) != h.size())
        return fail("cannot write " + m_tempPath);
    if (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0) return fail("cannot write " + m_tempPath);
    if (std::fclose(m_file) != 0) {
        m_file = nullptr;
        ::unlink(m_tempPath.c_str());
        m_error = "cannot write " + m_tempPath + ": " + std::strerror(errno);
        return false;
    }
    m_file = nullptr;
    if (std::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(m_tempPath.c_str());
        errno = saved;
        m_error = "cannot replace " + m_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
