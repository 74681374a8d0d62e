/*
 * Turns WAV bytes into interleaved stereo floats, and 24-bit samples held in 32-bit integers into
 * a WAV recording. On the way in, read loads the whole file and hands it to parse, which walks the
 * chunks, remembers the format and converts the data chunk frame by frame. The format has to come
 * before the data, because reaching the data chunk ends the walk with a result either way. On the
 * way out, writeRecording gets its bytes from recordingBytes, which puts the samples behind the
 * block built by recordingHeader. Nothing is kept between calls.
 */
#include "machine/wav_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/board/file_replace.h"
#include "core/shared/little_endian.h"

namespace wav_file {

namespace {

uint32_t u32(const uint8_t* p) { return le::get<uint32_t>(p); }
uint16_t u16(const uint8_t* p) { return le::get<uint16_t>(p); }

// Integer samples are divided by 2^(bits - 1), so at 16 bits -32768 becomes -1.0 and 16384 becomes
// 0.5. Float samples are copied unscaled, through memcpy because p need not be aligned.
float sampleAt(const uint8_t* p, uint32_t bits, bool isFloat) {
    if (isFloat && bits == 32) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    switch (bits) {
        case 16: return static_cast<float>(static_cast<int16_t>(u16(p)) * (1.0 / 32768.0));
        case 24: {
            // The three bytes go into the top of the word so that the shift back down carries the
            // sign: FF FF FF becomes 0xFFFFFF00 and then -1.
            const int32_t v = static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (uint32_t{p[2]} << 24)) >> 8;
            return static_cast<float>(v * (1.0 / 8388608.0));
        }
        case 32: return static_cast<float>(static_cast<int32_t>(u32(p)) * (1.0 / 2147483648.0));
        default: return 0.0f;
    }
}

template <typename T>
void put(std::vector<uint8_t>& b, T v) {
    b.resize(b.size() + sizeof(T));
    // The address is taken after the resize, which may have moved the buffer.
    le::put<T>(b.data() + b.size() - sizeof(T), v);
}
void put32(std::vector<uint8_t>& b, uint32_t v) { put<uint32_t>(b, v); }
void put16(std::vector<uint8_t>& b, uint16_t v) { put<uint16_t>(b, v); }
void putText(std::vector<uint8_t>& b, const char* t) { b.insert(b.end(), t, t + std::strlen(t)); }

}  // namespace

ReadResult parse(const std::vector<uint8_t>& file, Input& out) {
    out = Input{};
    const size_t size = file.size();
    // 44 is 12 bytes of RIFF header, a 24-byte format chunk and an 8-byte data chunk header. The
    // size is tested first so that the compares stay inside a short file.
    if (size < 44 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return ReadResult::NotWave;
    size_t pos = 12;
    bool haveFormat = false;
    // pos never passes size, so this unsigned difference cannot wrap.
    while (size - pos >= 8) {
        const uint8_t* chunk = file.data() + pos;
        const uint32_t length = u32(chunk + 4);
        const size_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size - pos >= 24) {
            out.formatTag = u16(chunk + 8);
            out.channels = u16(chunk + 10);
            out.sampleRate = u32(chunk + 12);
            out.bitsPerSample = u16(chunk + 22);
            // An extensible format keeps its real tag in the first two bytes of the subformat
            // GUID, 24 bytes into the chunk body.
            if (out.formatTag == 0xFFFE && size - pos >= 34) out.formatTag = u16(chunk + 32);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // At least one channel and 8 bits make frameBytes at least 1, which the division below
            // relies on.
            if (!haveFormat || out.channels == 0 || (out.formatTag != 1 && out.formatTag != 3) || out.bitsPerSample < 8)
                return ReadResult::Unsupported;
            const size_t frameBytes = size_t{out.bitsPerSample / 8} * out.channels;
            // A length that runs past the end of the file is cut to what is there, and a partial
            // last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
            const size_t available = std::min<size_t>(length, size - body);
            out.frames = available / frameBytes;
            out.samples.resize(2 * out.frames);
            const uint32_t step = out.bitsPerSample / 8;
            const bool isFloat = out.formatTag == 3;
            for (size_t f = 0; f < out.frames; ++f) {
                const uint8_t* frame = file.data() + body + f * frameBytes;
                const float left = sampleAt(frame, out.bitsPerSample, isFloat);
                out.samples[2 * f] = left;
                out.samples[2 * f + 1] = out.channels >= 2 ? sampleAt(frame + step, out.bitsPerSample, isFloat) : left;
            }
            return ReadResult::Loaded;
        }
        // The next chunk follows the body, with a pad byte after an odd length.
        const uint64_t next = uint64_t{body} + length + (length & 1);
        // Stopping here keeps pos within the file; the sum is 64-bit so that a huge length cannot
        // wrap it.
        if (next > size) break;
        pos = static_cast<size_t>(next);
    }
    return ReadResult::Unsupported;
}

ReadResult read(const std::string& path, Input& out) {
    out = Input{};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return ReadResult::NotWave;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(bytes, out);
}

std::array<uint8_t, 44> recordingHeader(uint32_t dataBytes) {
    std::vector<uint8_t> b;
    putText(b, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    put32(b, dataBytes + 36);
    putText(b, "WAVEfmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, 2);
    put32(b, 48000);
    // Bytes per second: 48,000 frames of 8 bytes, which is 2 channels of 4 bytes.
    put32(b, 384000);
    put16(b, 8);
    put16(b, 32);
    putText(b, "data");
    put32(b, dataBytes);
    std::array<uint8_t, 44> h{};
    // The fields above add up to exactly 44 bytes; the copy has no bound of its own, so a field
    // added there must be matched in the array size.
    std::copy(b.begin(), b.end(), h.begin());
    return h;
}

std::vector<uint8_t> recordingBytes(const std::vector<int32_t>& samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 4);
    const std::array<uint8_t, 44> h = recordingHeader(dataBytes);
    std::vector<uint8_t> b(h.begin(), h.end());
    b.reserve(44 + dataBytes);
    // Shifting the unsigned value keeps negative samples well defined: -1 is stored as 00 FF FF
    // FF.
    for (int32_t s : samples) put32(b, static_cast<uint32_t>(s) << 8);
    return b;
}

bool writeRecording(const std::string& path, const std::vector<int32_t>& samples) {
    const std::vector<uint8_t> bytes = recordingBytes(samples);
    return mcu::writeFileReplacing(path, bytes.data(), bytes.size());
}

}  // namespace wav_file
