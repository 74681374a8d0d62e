// The DSP's memory as the board has it: P, X and Y of 16M words each, one 32-bit slot per
// word, in one reserved host range (P, then X, then Y). Y:$400000-$7FFFFF is the external
// DRAM chip of 1M words, which its address decoding shows four times: the four 1M-word
// windows are views of one part of a shared backing store, so a word written at Y:$4xxxxx
// reads back at Y:$5xxxxx, Y:$6xxxxx and Y:$7xxxxx.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dsp56k {
class MmuHelper;
}

namespace dsp_memory {

constexpr uint32_t kWordsPerArea = 0x1000000;
constexpr size_t kReservedBytes = 3 * size_t{kWordsPerArea} * 4;  // 201,326,592
constexpr uint64_t kStoreBytes = 188743680;

struct View {
    uint64_t storeOffset;
    size_t bytes;
    size_t rangeOffset;  // from the start of the reserved range
};

// The eight views in the order they are mapped: P, X, Y:$000000-$3FFFFF, the four DRAM
// windows, Y:$800000-$FFFFFF.
extern const View kViews[8];

// Maps the mirrored layout on `mmu` (reserve, backing store, the eight views) and runs the
// alias self-test. Returns the base of the P array, or null after releasing whatever was
// made (the caller then uses the flat layout).
uint32_t* mapMirrored(dsp56k::MmuHelper& mmu);

// The self-test on mapped words: Y:$490000 must show at Y:$590000, $690000 and $790000 and
// not at X:$490000 or P:$490000, with Y:$3FFFFF and Y:$800000 written as neighbours. The
// written words are set back to 0 either way.
bool aliasSelfTest(uint32_t* base);

}  // namespace dsp_memory
