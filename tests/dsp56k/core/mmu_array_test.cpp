/*
 * Checks a table whose uncommitted pages all show one shared, pre-filled template, and which gives
 * a page its own writable storage on request. A test calls init, reads anywhere, then calls
 * commitPage on an index before writing to that index's page; a write without that step faults.
 * After an init with size zero the same object works as a growing array instead, and commitPage
 * extends it.
 */
#include <gtest/gtest.h>

#include "dsp56k/core/mmu_array.h"

namespace dsp56k {
namespace {
constexpr uint64_t sentinel = 0x0123456789ABCDEFull;
constexpr uint64_t perPage = MmuArray<uint64_t>::elementsPerPage;
}  // namespace

TEST(MmuArray, SixteenMillionEntriesReadTheInitialValueBeforeAnyCommit) {
    MmuArray<uint64_t> table;
    ASSERT_TRUE(table.init(0x1000000, sentinel));
    EXPECT_TRUE(table.usesMmu());
    EXPECT_EQ(table.pages(), 1024u);
    EXPECT_EQ(table.size(), 0x1000000u);
    EXPECT_EQ(table[0], sentinel);
    EXPECT_EQ(table[0x1000000 - 1], sentinel);
    for (uint64_t page = 0; page < table.pages(); page += 37) EXPECT_EQ(table[page * perPage + 123], sentinel);
}

TEST(MmuArray, ACommitTouchesOnlyItsPage) {
    MmuArray<uint64_t> table;
    ASSERT_TRUE(table.init(0x1000000, sentinel));
    const uint64_t index = 5 * perPage + 77;
    EXPECT_FALSE(table.isCommitted(index));
    ASSERT_TRUE(table.commitPage(index));
    EXPECT_TRUE(table.isCommitted(5 * perPage));
    EXPECT_FALSE(table.isCommitted(4 * perPage + perPage - 1));
    EXPECT_FALSE(table.isCommitted(6 * perPage));
    EXPECT_EQ(table[index], sentinel);  // initialised again

    // Filling the page from first to last entry would show in the neighbours if the commit had
    // mapped too much or made the shared template writable.
    for (uint64_t i = 0; i < perPage; ++i) table[5 * perPage + i] = i;
    EXPECT_EQ(table[5 * perPage - 1], sentinel);
    EXPECT_EQ(table[6 * perPage], sentinel);
    EXPECT_EQ(table[0x1000000 - 1], sentinel);
    EXPECT_EQ(table[77], sentinel);

    // A page committed once is left alone by later commits.
    EXPECT_FALSE(table.commitPage(5 * perPage));
    EXPECT_EQ(table[index], 77u);
    EXPECT_FALSE(table.commitPage(table.size()));  // beyond the table

    ASSERT_TRUE(table.commitPage(table.size() - 1));
    table[table.size() - 1] = 1;
    EXPECT_EQ(table[index], 77u);
    EXPECT_EQ(table[table.size() - perPage - 1], sentinel);
}

TEST(MmuArray, WriteToAnUncommittedPageFaults) {
    MmuArray<uint64_t> table;
    ASSERT_TRUE(table.init(4 * perPage, sentinel));
    ASSERT_TRUE(table.commitPage(0));
    table[1] = 2;
    // The death test runs its statement in a child process, so the fault ends only the child and
    // the parent can go on reading. The empty pattern accepts any error output.
    EXPECT_DEATH({ table[2 * perPage + 1] = 5; }, "");
    EXPECT_EQ(table[2 * perPage + 1], sentinel);
    EXPECT_EQ(table[3 * perPage + 1], sentinel);
}

TEST(MmuArray, PageCountRoundsUp) {
    MmuArray<uint64_t> table;
    ASSERT_TRUE(table.init(0x1000001, uint64_t(0)));
    EXPECT_EQ(table.pages(), 1025u);
    // One entry more than 1024 pages of 0x4000 entries needs a 1025th page: 1025 * 0x4000 =
    // 0x1004000.
    EXPECT_EQ(table.size(), 0x1004000u);
    EXPECT_EQ(table.requested(), 0x1000001u);
    EXPECT_EQ(table.templateOffset(), 1025u * perPage * sizeof(uint64_t));
}

TEST(MmuArray, LargerElementsAndACustomInitialiser) {
    struct Cell {
        uint64_t a, b;
    };
    MmuArray<Cell> cells;
    int runs = 0;
    ASSERT_TRUE(cells.init(100000, [&runs](Cell* first, uint64_t n) {
        ++runs;
        for (uint64_t i = 0; i < n; ++i) first[i] = Cell{i, 7};
    }));
    EXPECT_EQ(runs, 1);  // the template only
    EXPECT_EQ(cells[99999].b, 7u);
    // i counts from the start of the block the initialiser is handed, so entry 99999 holds 99999 -
    // 6 * 16384 = 1695, not its table index.
    EXPECT_EQ(cells[99999].a, 99999 % perPage);
    ASSERT_TRUE(cells.commitPage(99999));
    EXPECT_EQ(runs, 2);
    cells[99999].b = 8;
    EXPECT_EQ(cells[99999 - perPage].b, 7u);
}

TEST(MmuArray, FallbackGrowsOnCommit) {
    MmuArray<uint64_t> table;
    EXPECT_FALSE(table.init(0, sentinel));
    EXPECT_FALSE(table.usesMmu());
    EXPECT_EQ(table.size(), 0u);
    int changes = 0;
    table.setOnChange([&] { ++changes; });
    // Committing entry 100 grows the array to exactly 101 entries and reports one change. Entry 50
    // then already exists, so its commit returns false and reports nothing.
    ASSERT_TRUE(table.commitPage(100));
    EXPECT_EQ(table.size(), 101u);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(table[0], sentinel);
    EXPECT_EQ(table[100], sentinel);
    EXPECT_FALSE(table.commitPage(50));
    EXPECT_EQ(changes, 1);
    table.release();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.data(), nullptr);
}

TEST(MmuArray, ReleaseAndInitAgain) {
    MmuArray<uint64_t> table;
    ASSERT_TRUE(table.init(2 * perPage, sentinel));
    table.commitPage(0);
    table[0] = 9;
    table.release();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.usesMmu());
    ASSERT_TRUE(table.init(2 * perPage, uint64_t(3)));
    EXPECT_EQ(table[0], 3u);
    EXPECT_FALSE(table.isCommitted(0));
}
}  // namespace dsp56k
