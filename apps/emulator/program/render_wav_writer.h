// The offline render's WAV file, written as it is rendered: 48,000 Hz stereo 32-bit PCM whose
// samples carry 24 significant bits in their top 24 bits. The file grows under a temporary
// name beside the target and replaces it only when it is complete, so a failed render never
// leaves a truncated file where an earlier one was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class RenderWavWriter {
public:
    static constexpr uint32_t kRate = 48000;
    static constexpr uint32_t kHeaderBytes = 44;
    // The most frames one file can hold: its sizes are 32-bit.
    static constexpr uint64_t kMaxFrames = (0xFFFFFFFFull - 36) / 8;

    RenderWavWriter() = default;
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
    const std::string& temporaryPath() const { return m_tempPath; }

private:
    bool fail(const std::string& what);

    std::FILE* m_file = nullptr;
    std::string m_path;
    std::string m_tempPath;
    uint64_t m_frames = 0;
    std::string m_error;
};
