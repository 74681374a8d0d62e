// The DSP link's WAV files: audio input read whole into interleaved stereo floats (PCM of
// 8 to 32 bits or 32-bit float, mono played on both channels, any rate played as it is),
// and the output recording written as 48 kHz stereo 32-bit PCM.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace wav_file {

struct Input {
    std::vector<float> samples;  // left, right, left, ...
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint16_t formatTag = 0;  // 1 integer PCM, 3 float (the real tag of an extensible file)
    size_t frames = 0;
};

enum class ReadResult { Loaded, NotWave, Unsupported };

// Parses a whole RIFF/WAVE file held in memory. Unsupported: no data chunk found before the
// end, a data chunk before a usable format, a channel count of 0, a format other than PCM
// and float, or fewer than 8 bits per sample.
ReadResult parse(const std::vector<uint8_t>& file, Input& out);

// Reads the file at path and parses it; a file that cannot be read is NotWave.
ReadResult read(const std::string& path, Input& out);

// The recording's 44-byte header for `dataBytes` bytes of samples: PCM, 2 channels,
// 48,000 Hz, 32 bits.
std::array<uint8_t, 44> recordingHeader(uint32_t dataBytes);

// The recording's bytes: a 44-byte header (PCM, 2 channels, 48,000 Hz, 32 bits) and each
// sample, a sign-extended 24-bit value, shifted left by 8, little-endian.
std::vector<uint8_t> recordingBytes(const std::vector<int32_t>& samples);

// Writes the recording through a temporary file that then replaces `path`.
bool writeRecording(const std::string& path, const std::vector<int32_t>& samples);

}  // namespace wav_file
