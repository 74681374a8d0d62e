// The offline render's WAV file, written as it is rendered: 48,000 Hz stereo 32-bit PCM whose
// samples carry 24 significant bits in their top 24 bits. The file grows under a temporary
// name beside the target (mcu::ReplacingWrite) and replaces it only when it is complete, so a
// failed render never leaves a truncated file where an earlier one was. Only a regular file
// is replaced (a link is written through to the file it leads to); a folder or a device at
// the path refuses the render before it starts. Opening also removes the temporary files that
// earlier renders to the same file left when they were killed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mcu {
class ReplacingWrite;
}

class RenderWavWriter {
public:
    static constexpr uint32_t kRate = 48000;
    static constexpr uint32_t kHeaderBytes = 44;
    // The most frames one file can hold: its sizes are 32-bit.
    static constexpr uint64_t kMaxFrames = (0xFFFFFFFFull - 36) / 8;

    RenderWavWriter();
    ~RenderWavWriter();  // discards an unfinished file
    RenderWavWriter(const RenderWavWriter&) = delete;
    RenderWavWriter& operator=(const RenderWavWriter&) = delete;

    // Creates the temporary file; false with the reason in error().
    bool open(const std::string& path);
    // One frame of two 24-bit samples (clamped to the 24-bit range).
    bool appendFrame(int32_t left24, int32_t right24);
    // Writes the sizes, flushes the file to disk and renames it over the target.
    bool finish();

    uint64_t frames() const { return m_frames; }
    const std::string& error() const { return m_error; }
    std::string temporaryPath() const;
    // The stale temporary files open removed.
    const std::vector<std::string>& removedLeftovers() const { return m_removed; }

private:
    bool flushBuffer();
    // (a frame beyond kMaxFrames: the file is given up)
    [[gnu::cold, gnu::noinline]] bool refuseFull();

    std::unique_ptr<mcu::ReplacingWrite> m_file;
    std::vector<uint8_t> m_buffer;  // kBufferBytes, of which the first m_fill are to be written
    size_t m_fill = 0;
    uint64_t m_frames = 0;
    std::string m_error;
    std::vector<std::string> m_removed;
};
