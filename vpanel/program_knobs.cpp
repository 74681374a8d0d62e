// Program parameters to knob positions.
#include "vpanel/program_knobs.h"

#include <algorithm>

namespace VPanel {

namespace {

// Integer scaling with rounding to nearest: 63 is half the divisor. The top bit is masked off, so
// the result stays within 0..1023; 64 gives 65535 / 127 = 516.
unsigned scale127(std::uint8_t b) { return ((b & 0x7Fu) * 1023u + 63u) / 127u; }

// Knob slot and timbre byte of every knob that follows a plain 0..127 timbre parameter.
struct TimbreKnob {
    int slot;
    int byte;
};
constexpr TimbreKnob kTimbreKnobs[] = {
    {22, 46}, {17, 47}, {16, 52}, {19, 53}, {18, 54}, {20, 55}, {21, 56}, {31, 58}, {26, 59},
    {28, 60}, {30, 62}, {27, 63}, {25, 64}, {4, 68},  {6, 69},  {2, 70},  {0, 71},  {7, 72},
    {1, 73},  {5, 74},  {3, 75},  {12, 77}, {14, 80}, {15, 83}, {8, 85},  {11, 87}, {9, 89},
};

constexpr int kSemitoneSlot = 23;
constexpr int kSemitoneByte = 51;
constexpr int kTempoSlot = 24;
constexpr int kGateSlot = 29;
constexpr int kTimbre2Base = 108;

}  // namespace

void programToKnobs(const std::uint8_t program[kProgramSize], bool timbre2, std::uint16_t values[32], bool valid[32]) {
    std::fill(valid, valid + 32, false);
    // Bits 4 and 5 select the voice mode. At 0x30 every valid flag stays false and values is
    // untouched; at 0 there is one timbre, so timbre2 is ignored.
    const unsigned mode = program[16] & 0x30u;
    if (mode == 0x30) return;
    const int base = (mode != 0 && timbre2) ? kTimbre2Base : 0;
    auto set = [&](int slot, unsigned value) {
        values[slot] = static_cast<std::uint16_t>(value);
        valid[slot] = true;
    };
    for (const TimbreKnob& k : kTimbreKnobs) set(k.slot, scale127(program[base + k.byte]));

    // The lower clamp keeps the unsigned subtraction from wrapping. The constant is 40 x 1023 less
    // 24 for rounding, so 40, 64 and 88 give 0, 512 and 1023.
    const unsigned semitone = std::clamp<unsigned>(program[base + kSemitoneByte], 40, 88);
    set(kSemitoneSlot, (semitone * 1023u - 40896u) / 48u);

    // Tempo is stored high byte first and, like the gate, is read without the timbre base. 120
    // gives 102440 / 280 = 365.
    const unsigned tempo = std::clamp<unsigned>(static_cast<unsigned>(program[30]) << 8 | program[31], 20, 300);
    set(kTempoSlot, (tempo * 1023u - 20320u) / 280u);

    const unsigned gate = std::min<unsigned>(program[34], 100);
    set(kGateSlot, (gate * 1023u + 50u) / 100u);
}

}  // namespace VPanel
