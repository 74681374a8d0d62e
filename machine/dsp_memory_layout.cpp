/*
 * Builds one host address range in which several windows show the same memory. A table pairs each
 * part of the range with a part of the backing store, in bytes; mapMirrored() maps these views in
 * order and accepts the result only if aliasSelfTest() finds a test word in all four windows. A
 * failure at any step releases everything and returns null, so the caller never holds a half-made
 * layout.
 */
#include "machine/dsp_memory_layout.h"

#include "dsp56k/core/mmu_helper.h"

namespace dsp_memory {

namespace {

constexpr size_t kAreaBytes = size_t{kWordsPerArea} * 4;  // 64 MiB
constexpr size_t kDramBytes = 4 << 20;                    // 1M words
// The store holds P, X, low Y, the DRAM once and high Y: 64+64+16+4+32 = 180 MiB. The reserved
// range has 192 MiB; the difference is the three repeated windows of 4 MiB.
constexpr uint64_t kYStore = 2 * uint64_t{kAreaBytes};
constexpr uint64_t kDramStore = kYStore + (16 << 20);
constexpr uint64_t kHighYStore = kDramStore + kDramBytes;

// Volatile: the views alias behind the compiler's back, so no access may be reordered
// against another or folded.
volatile uint32_t* word(uint32_t* base, size_t area, uint32_t address) { return base + area * kWordsPerArea + address; }

}  // namespace

// Range offsets are word addresses times four: Y:$500000 begins 20 MiB into Y. The four DRAM rows
// differ only in that offset.
const View kViews[8] = {
    {0, kAreaBytes, 0},                                     // P
    {kAreaBytes, kAreaBytes, kAreaBytes},                   // X
    {kYStore, 16 << 20, 2 * kAreaBytes},                    // Y:$000000-$3FFFFF
    {kDramStore, kDramBytes, 2 * kAreaBytes + (16 << 20)},  // Y:$400000-$4FFFFF
    {kDramStore, kDramBytes, 2 * kAreaBytes + (20 << 20)},  // Y:$500000-$5FFFFF
    {kDramStore, kDramBytes, 2 * kAreaBytes + (24 << 20)},  // Y:$600000-$6FFFFF
    {kDramStore, kDramBytes, 2 * kAreaBytes + (28 << 20)},  // Y:$700000-$7FFFFF
    {kHighYStore, 32 << 20, 2 * kAreaBytes + (32 << 20)},   // Y:$800000-$FFFFFF
};
static_assert(kHighYStore + (32 << 20) == kStoreBytes);

bool aliasSelfTest(uint32_t* base) {
    constexpr size_t P = 0, X = 1, Y = 2;
    *word(base, Y, 0x490000) = 0x123400;
    *word(base, Y, 0x3FFFFF) = 0x111100;
    *word(base, Y, 0x800000) = 0x222200;
    // Expects X and P to read 0 beforehand, as fresh mappings do. The result is kept until the
    // test words are cleared, which would spoil the comparison.
    const bool pass = *word(base, Y, 0x590000) == 0x123400 && *word(base, Y, 0x690000) == 0x123400 &&
                      *word(base, Y, 0x790000) == 0x123400 && *word(base, X, 0x490000) == 0 &&
                      *word(base, P, 0x490000) == 0;
    *word(base, Y, 0x490000) = 0;
    *word(base, Y, 0x3FFFFF) = 0;
    *word(base, Y, 0x800000) = 0;
    return pass;
}

uint32_t* mapMirrored(dsp56k::MmuHelper& mmu) {
    auto* range = static_cast<uint8_t*>(mmu.reserveAddressRange(kReservedBytes));
    bool ok = range != nullptr && mmu.createBackingStore(kStoreBytes);
    for (const View& v : kViews) {
        if (!ok) break;
        // A view placed anywhere but at the requested address counts as a failure, because the
        // layout depends on fixed distances.
        ok = mmu.mapRegion(v.storeOffset, v.bytes, range + v.rangeOffset) == range + v.rangeOffset;
    }
    auto* base = reinterpret_cast<uint32_t*>(range);
    if (ok && aliasSelfTest(base)) return base;
    mmu.release();
    return nullptr;
}

}  // namespace dsp_memory
