// Our test images as the tests see them: where the build put them, the DSP program's
// words read from a56's load file, the bootstrap stream the firmware must send (made here
// from the load file, independently of the build's converter), and the byte-pair swap of
// a firmware image.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/a56_load_file.h"
#include "tests/support/temp_dir.h"  // readFile

namespace vq4k_test {

inline std::string testImagePath(const std::string& name) {
    return std::string(VQ4K_FIXTURE_DIR) + "/firmware/" + name;
}

// The program as one block from its lowest to its highest word (gaps are 0).
struct ProgramBlock {
    uint32_t address = 0;
    std::vector<uint32_t> words;
};

inline ProgramBlock programBlock(const std::map<uint32_t, uint32_t>& p) {
    ProgramBlock b;
    if (p.empty()) return b;
    b.address = p.begin()->first;
    b.words.assign(p.rbegin()->first - b.address + 1, 0);
    for (const auto& [a, w] : p) b.words[a - b.address] = w;
    return b;
}

inline ProgramBlock toneProgram() { return programBlock(loadFileWords(testImagePath("tone_program.lod"))); }

// Word count, load address, the words: 24-bit words, most significant byte first.
inline std::vector<uint8_t> bootstrapStream(const ProgramBlock& b) {
    std::vector<uint32_t> words{static_cast<uint32_t>(b.words.size()), b.address};
    words.insert(words.end(), b.words.begin(), b.words.end());
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int shift = 16; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(w >> shift));
    return bytes;
}

// The image with the two bytes of every 16-bit word exchanged: how a swapped dump of the
// flash chip reads, and the rule that brings it back (an image whose tag at 0x800 reads
// "ATIV" is swapped).
inline std::vector<uint8_t> swapBytePairs(std::vector<uint8_t> image) {
    for (size_t i = 0; i + 1 < image.size(); i += 2) std::swap(image[i], image[i + 1]);
    return image;
}
inline bool looksSwapped(const std::vector<uint8_t>& image) {
    return image.size() >= 0x804 && image[0x800] == 'A' && image[0x801] == 'T' && image[0x802] == 'I' &&
           image[0x803] == 'V';
}

// Tone program: its status word, its state in X memory and its commands.
constexpr uint32_t kStatusTag = 0xA5;
constexpr uint32_t kXPhase = 0x10, kXIncrement = 0x11, kXNote = 0x13, kXWords = 0x14, kXFrames = 0x18, kXKnobs = 0x40;
inline uint32_t noteOnWord(unsigned note, unsigned velocity) { return 0x010000 | note << 8 | velocity; }
inline uint32_t noteOffWord(unsigned note) { return 0x020000 | note << 8; }
inline uint32_t knobWord(unsigned knob, unsigned value) { return 0x030000 | knob << 10 | value; }
constexpr uint32_t kAllNotesOff = 0x040000;
constexpr int32_t kToneAmplitude = 0x200000;

}  // namespace vq4k_test
