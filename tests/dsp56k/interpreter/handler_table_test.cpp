// The handler table: generic places, specialisation lists and lookup.

#include <set>

#include <gtest/gtest.h>

#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/interpreter/single_moves.h"
#include "dsp56k/interpreter/xy_moves.h"

namespace dsp56k {
namespace {
TEST(HandlerTable, SizeGenericPlacesAndVariantLists) {
    const HandlerTable& t = handlerTable();
    EXPECT_EQ(t.handlers.size(), 348u);
    for (Instruction i : {Movex_ea, Movex_aa, Movey_ea, Movey_aa}) EXPECT_EQ(t.handlers[i], nullptr) << i;
    EXPECT_EQ(t.handlers[ResolveCache], &op_ResolveCache);
    EXPECT_EQ(t.handlers[Parallel], &op_Parallel);
    EXPECT_EQ(t.handlers[Wait], &op_Wait);
    EXPECT_EQ(t.handlers[Movexy], static_cast<Handler>(&op_Movexy));
    for (std::size_t i = 0; i < InstructionCount; ++i) {
        const bool family =
            i == Abs || i == And_SD || i == Movexy || i == Movex_ea || i == Movex_aa || i == Movey_ea || i == Movey_aa;
        EXPECT_EQ(t.variants[i].empty(), !family) << i;
        for (const HandlerVariant& v : t.variants[i]) {
            EXPECT_GE(v.handlerIndex, 238u);
            EXPECT_LT(v.handlerIndex, 348u);
        }
        if (!family) {
            EXPECT_NE(t.handlers[i], nullptr) << i;
        }
    }
    // every specialised position holds its own distinct handler
    std::set<Handler> seen(t.handlers.begin() + 238, t.handlers.end());
    EXPECT_EQ(seen.size(), 110u);
}

TEST(HandlerTable, FamiliesTakeTheirPositionsInOrder) {
    const HandlerTable& t = handlerTable();
    struct Family {
        Instruction inst;
        uint32_t first, count;
    };
    for (const Family& f :
         {Family{Abs, 238, 2}, Family{And_SD, 240, 8}, Family{Movexy, 248, 64}, Family{Movex_ea, 312, 16},
          Family{Movex_aa, 328, 2}, Family{Movey_ea, 330, 16}, Family{Movey_aa, 346, 2}}) {
        const auto& list = t.variants[f.inst];
        ASSERT_EQ(list.size(), f.count) << f.inst;
        for (uint32_t k = 0; k < f.count; ++k) EXPECT_EQ(list[k].handlerIndex, f.first + k) << f.inst << " entry " << k;
    }
    // XY entry k: W = k mod 2, w = k/2 mod 2, ee = k/4 mod 4, ff = k/16
    const auto& xy = t.variants[Movexy];
    for (uint32_t k = 0; k < 64; ++k) {
        ASSERT_EQ(xy[k].constraints.size(), 4u);
        EXPECT_EQ(xy[k].constraints[0].field, Field_W);
        EXPECT_EQ(xy[k].constraints[0].value, k % 2);
        EXPECT_EQ(xy[k].constraints[1].field, Field_w);
        EXPECT_EQ(xy[k].constraints[1].value, (k / 2) % 2);
        EXPECT_EQ(xy[k].constraints[2].field, Field_ee);
        EXPECT_EQ(xy[k].constraints[2].value, (k / 4) % 4);
        EXPECT_EQ(xy[k].constraints[3].field, Field_ff);
        EXPECT_EQ(xy[k].constraints[3].value, k / 16);
    }
}

TEST(HandlerTable, FieldValueAtCountsRowsOfOneInstructionAndField) {
    EXPECT_EQ(fieldValueAt(Movex_ea, Field_MMM, 7), 7u);
    EXPECT_EQ(fieldValueAt(Movex_ea, Field_MMM, 8), 0u);
    EXPECT_EQ(fieldValueAt(And_SD, Field_JJ, 3), 3u);
    EXPECT_EQ(fieldValueAt(Add_SD, Field_d, 0), 0u);
}

TEST(HandlerTable, LookupSelectsTheMatchingVariant) {
    const HandlerTable& t = handlerTable();
    // no variants: the generic handler whatever the opcode
    EXPECT_EQ(lookupHandler(Add_SD, 0x200040), &op_Add_SD);
    EXPECT_EQ(lookupHandlerIndex(Add_SD, 0xFFFFFF), static_cast<uint32_t>(Add_SD));
    // AND X1,B: JJ = 2, d = 1 -> entry 5
    EXPECT_EQ(lookupHandlerIndex(And_SD, 0x20006E), 245u);
    // ABS B
    EXPECT_EQ(lookupHandlerIndex(Abs, 0x20002E), 239u);
    // XY with W = 1, w = 0, ee = 3, ff = 2 -> entry 45
    const TWord xy = 0x800000 | (0u << 22) | (3u << 18) | (2u << 16) | (1u << 15);
    EXPECT_EQ(lookupHandlerIndex(Movexy, xy), 293u);
    EXPECT_EQ(lookupHandler(Movexy, xy), (&op_Movexy<1, 0, 3, 2>));
    // the ALU byte does not take part
    EXPECT_EQ(lookupHandlerIndex(Movexy, xy | 0x40), 293u);
    // every XY word: 248 + W + 2w + 4ee + 16ff
    for (TWord bits = 0; bits < 64; ++bits) {
        const TWord W = bits & 1, w = (bits >> 1) & 1, ee = (bits >> 2) & 3, ff = bits >> 4;
        // address fields and ALU byte set to arbitrary values
        const TWord op = 0x800000 | (w << 22) | (2u << 20) | (ee << 18) | (ff << 16) | (W << 15) | 0x5A3C;
        EXPECT_EQ(lookupHandlerIndex(Movexy, op), 248 + W + 2 * w + 4 * ee + 16 * ff);
    }
    // X:ea and Y:ea: one entry per W and MMM; X:aa and Y:aa per W
    for (TWord W = 0; W < 2; ++W) {
        for (TWord mmm = 0; mmm < 8; ++mmm) {
            const TWord ea = 0x404000 | (W << 15) | (mmm << 11);
            EXPECT_EQ(lookupHandlerIndex(Movex_ea, ea), 312 + W + 2 * mmm);
            EXPECT_EQ(lookupHandlerIndex(Movey_ea, ea | 0x080000), 330 + W + 2 * mmm);
            EXPECT_NE(lookupHandler(Movex_ea, ea), nullptr);
        }
        EXPECT_EQ(lookupHandlerIndex(Movex_aa, 0x400000 | (W << 15)), 328 + W);
        EXPECT_EQ(lookupHandlerIndex(Movey_aa, 0x480000 | (W << 15)), 346 + W);
    }
    EXPECT_EQ(t.handlers[320], (&op_Movex_ea<0, 4>));
}
}  // namespace
}  // namespace dsp56k
