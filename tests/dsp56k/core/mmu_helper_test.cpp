#include <gtest/gtest.h>

#include <sys/mman.h>

#include "dsp56k/core/log_capture.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/mmu_helper.h"

namespace dsp56k {
namespace {
constexpr size_t MB = 1024 * 1024;

uint32_t* words(void* base, size_t byteOffset) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(base) + byteOffset);
}

// The protection of the mapping that holds p ("" when nothing is mapped there).
std::string mappingAt(const void* p) {
    FILE* f = std::fopen("/proc/self/maps", "r");
    if (!f) return "?";
    char line[512];
    const auto a = reinterpret_cast<uintptr_t>(p);
    std::string perms;
    while (std::fgets(line, sizeof(line), f)) {
        uintptr_t lo, hi;
        char pr[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &lo, &hi, pr) == 3 && a >= lo && a < hi) {
            perms = pr;
            break;
        }
    }
    std::fclose(f);
    return perms;
}

bool isReservedHole(const void* p) { return mappingAt(p).rfind("---", 0) == 0; }
}  // namespace

TEST(MmuHelper, AliasedViewsShareWritesOtherOffsetsDoNot) {
    MmuHelper mmu;
    const size_t page = MmuHelper::pageSize();
    void* base = mmu.reserveAddressRange(8 * page);
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(mmu.createBackingStore(4 * page));

    // Pages 0 and 3 show store page 1, page 5 shows store page 2.
    ASSERT_EQ(mmu.mapRegion(page, page, words(base, 0)), words(base, 0));
    ASSERT_EQ(mmu.mapRegion(page, page, words(base, 3 * page)), words(base, 3 * page));
    ASSERT_EQ(mmu.mapRegion(2 * page, page, words(base, 5 * page)), words(base, 5 * page));
    EXPECT_EQ(mmu.views().size(), 3u);

    words(base, 0)[7] = 0x123456;
    EXPECT_EQ(words(base, 3 * page)[7], 0x123456u);
    EXPECT_EQ(words(base, 5 * page)[7], 0u);
    words(base, 5 * page)[1] = 0xABCDEF;
    EXPECT_EQ(words(base, 0)[1], 0u);
    EXPECT_EQ(words(base, 3 * page)[1], 0u);
    EXPECT_TRUE(isReservedHole(words(base, page)));
}

TEST(MmuHelper, UnmappedViewBecomesAHoleAndCanBeMappedAgain) {
    MmuHelper mmu;
    const size_t page = MmuHelper::pageSize();
    void* base = mmu.reserveAddressRange(4 * page);
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(mmu.createBackingStore(2 * page));
    void* at = words(base, page);
    ASSERT_EQ(mmu.mapRegion(0, page, at), at);
    words(at, 0)[0] = 42;

    EXPECT_TRUE(mmu.unmapRegion(at));
    EXPECT_TRUE(mmu.views().empty());
    EXPECT_TRUE(isReservedHole(at));
    EXPECT_FALSE(mmu.unmapRegion(at));                     // no longer a view
    EXPECT_FALSE(mmu.unmapRegion(words(base, 2 * page)));  // never was one

    ASSERT_EQ(mmu.mapRegion(0, page, at), at);
    EXPECT_EQ(words(at, 0)[0], 42u);  // the store kept the word
}

TEST(MmuHelper, MappingThatCannotLandExactlyReturnsNullAndRecordsNothing) {
    test::LogCapture capture;
    MmuHelper mmu;
    const size_t page = MmuHelper::pageSize();
    EXPECT_EQ(mmu.mapRegion(0, page, reinterpret_cast<void*>(0x10000000)), nullptr);  // no store yet

    void* base = mmu.reserveAddressRange(4 * page);
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(mmu.createBackingStore(2 * page));
    ASSERT_EQ(mmu.mapRegion(0, 2 * page, base), base);

    // Over an existing view, partly or wholly.
    EXPECT_EQ(mmu.mapRegion(0, page, words(base, page)), nullptr);
    EXPECT_EQ(mmu.mapRegion(0, 2 * page, words(base, page)), nullptr);
    // Beyond the store.
    EXPECT_EQ(mmu.mapRegion(page, 2 * page, words(base, 2 * page)), nullptr);
    // Across the end of the reserved range.
    EXPECT_EQ(mmu.mapRegion(0, 2 * page, words(base, 3 * page)), nullptr);
    // Outside the range onto memory that is in use (this test's own stack).
    int local = 0;
    auto* onStack = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(&local) & ~(page - 1));
    EXPECT_EQ(mmu.mapRegion(0, page, onStack), nullptr);
    local = 1;
    EXPECT_EQ(local, 1);

    EXPECT_EQ(mmu.views().size(), 1u);
    const auto lines = test::LogCapture::take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("mapRegion@180: MmuHelper: Failed to create memory mapping, err ", 0), 0u) << lines[0];
}

TEST(MmuHelper, ReleaseIsRepeatableAndTheObjectReusable) {
    MmuHelper never;
    never.release();
    never.release();
    EXPECT_EQ(never.base(), nullptr);

    MmuHelper mmu;
    const size_t page = MmuHelper::pageSize();
    void* base = mmu.reserveAddressRange(2 * page);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(mmu.reserveAddressRange(page), nullptr);  // already reserved
    ASSERT_TRUE(mmu.createBackingStore(page));
    ASSERT_EQ(mmu.mapRegion(0, page, base), base);
    mmu.release();
    EXPECT_EQ(mappingAt(base), "");  // the whole range is given back
    EXPECT_EQ(mappingAt(words(base, page)), "");
    EXPECT_EQ(mmu.base(), nullptr);
    EXPECT_FALSE(mmu.hasBackingStore());
    EXPECT_TRUE(mmu.views().empty());
    mmu.release();

    base = mmu.reserveAddressRange(2 * page);
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(mmu.createBackingStore(page));
    ASSERT_EQ(mmu.mapRegion(0, page, words(base, page)), words(base, page));
    EXPECT_EQ(words(base, page)[0], 0u);  // a new store starts zeroed
}

// The DSP link's mirrored layout of the board: one 192 MB range with P, X and Y of 16M words
// each, the 4 MB DRAM block seen four times in Y.
TEST(MmuHelper, BoardLayoutMirrorsTheDramBlockFourTimesInY) {
    MmuHelper mmu;
    auto* base = static_cast<uint8_t*>(mmu.reserveAddressRange(201326592));
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(mmu.createBackingStore(188743680));

    struct View {
        uint64_t offset;
        size_t size;
        size_t at;
    };
    const View views[] = {
        {0, 64 * MB, 0},                // P
        {64 * MB, 64 * MB, 64 * MB},    // X
        {128 * MB, 16 * MB, 128 * MB},  // Y $000000-$3FFFFF
        {144 * MB, 4 * MB, 144 * MB},   // Y $400000-$4FFFFF
        {144 * MB, 4 * MB, 148 * MB},   // Y $500000-$5FFFFF
        {144 * MB, 4 * MB, 152 * MB},   // Y $600000-$6FFFFF
        {144 * MB, 4 * MB, 156 * MB},   // Y $700000-$7FFFFF
        {148 * MB, 32 * MB, 160 * MB},  // Y $800000-$FFFFFF
    };
    for (const auto& v : views) ASSERT_EQ(mmu.mapRegion(v.offset, v.size, base + v.at), base + v.at);

    DefaultMemoryValidator validator;
    Memory mem(validator, 0x1000000, reinterpret_cast<uint32_t*>(base));
    EXPECT_EQ(mem.p(), reinterpret_cast<uint32_t*>(base));

    // The link's own check: through one mirror, back through the other three, not X or P.
    ASSERT_TRUE(mem.set(MemArea_Y, 0x490000, 0x123400));
    ASSERT_TRUE(mem.set(MemArea_Y, 0x3FFFFF, 0x111100));
    ASSERT_TRUE(mem.set(MemArea_Y, 0x800000, 0x222200));
    for (uint32_t mirror : {0x590000u, 0x690000u, 0x790000u})
        EXPECT_EQ(mem.get(MemArea_Y, mirror), 0x123400u) << std::hex << mirror;
    EXPECT_EQ(mem.get(MemArea_X, 0x490000), 0u);
    EXPECT_EQ(mem.get(MemArea_P, 0x490000), 0u);

    // Each mirror writes through to the others, including the first and last words.
    mem.set(MemArea_Y, 0x7FFFFF, 0xFEDCBA);
    mem.set(MemArea_Y, 0x500000, 0x0A0B0C);
    for (uint32_t m = 0x400000; m < 0x800000; m += 0x100000) {
        EXPECT_EQ(mem.get(MemArea_Y, m + 0xFFFFF), 0xFEDCBAu);
        EXPECT_EQ(mem.get(MemArea_Y, m), 0x0A0B0Cu);
    }
    // The neighbours of the DRAM block are not aliased.
    EXPECT_EQ(mem.get(MemArea_Y, 0x3FFFFF), 0x111100u);
    EXPECT_EQ(mem.get(MemArea_Y, 0x800000), 0x222200u);
    EXPECT_EQ(mem.get(MemArea_Y, 0x0FFFFF), 0u);
    EXPECT_EQ(mem.get(MemArea_Y, 0x900000), 0u);
    EXPECT_EQ(mem.get(MemArea_X, 0x7FFFFF), 0u);
    EXPECT_EQ(mem.get(MemArea_P, 0x500000), 0u);
    // P, X and Y are apart.
    mem.set(MemArea_P, 0x123456, 1);
    mem.set(MemArea_X, 0x123456, 2);
    mem.set(MemArea_Y, 0x123456, 3);
    EXPECT_EQ(mem.get(MemArea_P, 0x123456), 1u);
    EXPECT_EQ(mem.get(MemArea_X, 0x123456), 2u);
    EXPECT_EQ(mem.get(MemArea_Y, 0x123456), 3u);
    EXPECT_EQ(mem.get(MemArea_X, 0xFFFFFF), 0u);  // the last word of every area is backed
    EXPECT_EQ(mem.get(MemArea_Y, 0xFFFFFF), 0u);
}
}  // namespace dsp56k
