/*
 * Checks the opcode table against its own bit patterns, then the matcher and the field table that
 * are built on it. The first tests derive masks from each pattern and compare flags of chosen
 * rows. Later ones check how the matcher splits the rows into plain, move and ALU lists, and
 * search for words that two rows of one list would both accept. The rest confirm that table
 * lookups work at compile time and that the field table agrees with a direct search of the
 * patterns.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/opcode_fields.h"
#include "dsp56k/core/opcode_table.h"

using namespace dsp56k;

TEST(OpcodeTable, MasksFollowThePatterns) {
    for (const OpcodeEntry& e : g_opcodes) {
        SCOPED_TRACE(e.syntax);
        const std::string p = e.pattern;
        ASSERT_EQ(p.size(), 24u);
        uint32_t m0 = 0, m1 = 0;
        for (size_t i = 0; i < 24; ++i) {
            // The first pattern character is bit 23, so position i maps to 0x800000 >> i. Letters
            // enter neither mask, which leaves those bits free for operand fields.
            if (p[i] == '0') m0 |= 0x800000u >> i;
            if (p[i] == '1') m1 |= 0x800000u >> i;
        }
        EXPECT_EQ(e.mask0, m0);
        EXPECT_EQ(e.mask1, m1);
        EXPECT_EQ(e.mask0 & e.mask1, 0u);
        // Comparing addresses proves that an Instruction value finds its own row; a row inserted
        // out of enum order fails here.
        EXPECT_EQ(&getOpcodeEntry(e.instruction), &e);
    }
}

TEST(OpcodeTable, InternalRowsAndPatternsAreDistinct) {
    for (Instruction i : {ResolveCache, Parallel}) {
        // Every bit of these rows is fixed to zero, so no word other than 0 can fit them.
        EXPECT_EQ(getOpcodeEntry(i).mask0, 0xFFFFFFu);
        EXPECT_EQ(getOpcodeEntry(i).mask1, 0u);
        EXPECT_EQ(getOpcodeEntry(i).extensionWordType, 0u);
        EXPECT_EQ(getOpcodeEntry(i).flags, 0u);
    }
    // the all-zero opcode fits three rows by masks alone
    for (Instruction i : {Nop, ResolveCache, Parallel}) EXPECT_TRUE(fitsFixedBits(getOpcodeEntry(i), 0));

    std::set<std::string> seen;
    // Both loops share one set, so a pattern repeated across the two ranges is caught too. Nop and
    // the rows from ResolveCache on stay out because they share the all-zero pattern.
    for (int i = 0; i < Nop; ++i) EXPECT_TRUE(seen.insert(g_opcodes[i].pattern).second) << g_opcodes[i].syntax;
    for (int i = Nop + 1; i < ResolveCache; ++i)
        EXPECT_TRUE(seen.insert(g_opcodes[i].pattern).second) << g_opcodes[i].syntax;
}

TEST(OpcodeTable, Flags) {
    EXPECT_EQ(getOpcodeEntry(And_xxxx).flags, 0u);
    EXPECT_EQ(getOpcodeEntry(And_xx).flags, uint32_t(OpFlagWritesCcr));
    for (Instruction i : {Btst_ea, Btst_aa, Btst_pp, Btst_qq, Btst_D, BRKcc, Debugcc})
        EXPECT_EQ(getOpcodeEntry(i).flags, 0u) << getInstructionName(i);
    for (Instruction i : {Do_ea, Do_aa, Do_xxx, Do_S, DoForever, Dor_ea, Dor_aa, Dor_xxx, Dor_S, DorForever})
        EXPECT_EQ(getOpcodeEntry(i).flags, 0x482u) << getInstructionName(i);
    for (Instruction i : {Lra_Rn, Lra_xxxx, Vsl})
        EXPECT_EQ(getOpcodeEntry(i).flags, uint32_t(OpFlagWritesCcr)) << getInstructionName(i);
    EXPECT_EQ(getOpcodeEntry(Rti).flags, uint32_t(OpFlagReturn | OpFlagReturnFromInterrupt));
    EXPECT_TRUE(OpcodeMatcher::isRepeat(getOpcodeEntry(Rep_xxx)));
    EXPECT_TRUE(OpcodeMatcher::isRepeat(getOpcodeEntry(Rep_S)));
    EXPECT_FALSE(OpcodeMatcher::isRepeat(getOpcodeEntry(Do_S)));
    EXPECT_EQ(getOpcodeEntry(Movex_ea).extensionWordType, uint32_t(ExtWordEa | ExtWordImmediate));
    EXPECT_EQ(getOpcodeEntry(Jclr_ea).extensionWordType, uint32_t(ExtWordAbsolute));
    EXPECT_EQ(getOpcodeEntry(Movex_Rnxxxx).extensionWordType, uint32_t(ExtWordRelative));
    EXPECT_STREQ(getOpcodeEntry(Nop).syntax, "NOP");
    EXPECT_STREQ(getOpcodeEntry(Debugcc).syntax, "DEBUGcc");
}

TEST(OpcodeTable, MatcherLists) {
    const OpcodeMatcher m;
    auto has = [](const OpcodeMatcher::List& l, Instruction i) {
        for (const OpcodeEntry* e : l)
            if (e->instruction == i) return true;
        return false;
    };
    // The lists together hold one entry fewer than the table; the next check shows that
    // ResolveCache is the row left out.
    EXPECT_EQ(m.plainList().size() + m.moveList().size() + m.aluList().size(), size_t(InstructionCount - 1));
    EXPECT_FALSE(has(m.plainList(), ResolveCache));
    EXPECT_TRUE(has(m.plainList(), Parallel));
    for (Instruction i : {Move, Ifcc, Ifcc_U, Movexy, Movex_ea, Movel_aa})
        EXPECT_TRUE(has(m.moveList(), i)) << getInstructionName(i);
    for (Instruction i : {Abs, Mac_S1S2, Tst, Max}) EXPECT_TRUE(has(m.aluList(), i)) << getInstructionName(i);
    // table order inside each list
    for (const auto* l : {&m.plainList(), &m.moveList(), &m.aluList()})
        for (size_t i = 1; i < l->size(); ++i) EXPECT_LT((*l)[i - 1]->instruction, (*l)[i]->instruction);
}

// No opcode word fits two rows of one list once the field checks are applied, apart from the
// all-zero word (NOP before the internal Parallel row). Every pair of rows whose fixed bits are
// compatible is searched over all values of the bits that neither fixes.
TEST(OpcodeTable, NoTwoRowsMatchOneWord) {
    const OpcodeMatcher m;
    std::vector<std::string> ambiguous;
    for (const auto* list : {&m.plainList(), &m.moveList(), &m.aluList()}) {
        // Plain rows are tried only with words that are not parallel, move and ALU rows only with
        // parallel ones. An overlap outside a list's own kind of word is therefore not counted.
        const bool plainList = list == &m.plainList();
        for (size_t i = 0; i < list->size(); ++i) {
            for (size_t j = i + 1; j < list->size(); ++j) {
                const OpcodeEntry& a = *(*list)[i];
                const OpcodeEntry& b = *(*list)[j];
                // If one row needs a 1 where the other needs a 0, no word can fit both and the
                // pair needs no search.
                if ((a.mask1 & b.mask0) || (b.mask1 & a.mask0)) continue;
                const uint32_t base = a.mask1 | b.mask1;
                const uint32_t freeBits = ~(a.mask0 | a.mask1 | b.mask0 | b.mask1) & 0xFFFFFF;
                // Steps through every subset of the free bits in falling order. With freeBits 101
                // binary, s takes 101, 100, 001 and 000.
                for (uint32_t s = freeBits;; s = (s - 1) & freeBits) {
                    const uint32_t op = base | s;
                    if (isParallelOpcode(op) != plainList && OpcodeMatcher::matchOpcodeEntry(a, op) &&
                        OpcodeMatcher::matchOpcodeEntry(b, op)) {
                        ambiguous.push_back(std::string(getInstructionName(a.instruction)) + "/" +
                                            getInstructionName(b.instruction));
                        // One shared word is enough to report the pair, so each pair appears at
                        // most once in the result.
                        break;
                    }
                    // The exit has to come after zero was tested: (0 - 1) & freeBits gives
                    // freeBits again and the loop would never end.
                    if (s == 0) break;
                }
            }
        }
    }
    EXPECT_EQ(ambiguous, std::vector<std::string>{"Nop/Parallel"});

    // 0x0A70CE fits JCLR's fixed bits but JCLR has no absolute ea: it is MOVE X:(Rn+xxxx)
    EXPECT_TRUE(fitsFixedBits(getOpcodeEntry(Jclr_ea), 0x0A70CE));
    Instruction a, b;
    // Going through the whole matcher shows that the field checks turn JCLR down. The second
    // result stays InstructionNone because the word is not a parallel one and has no separate ALU
    // part.
    m.getInstructionTypes(0x0A70CE, a, b);
    EXPECT_EQ(a, Movex_Rnxxxx);
    EXPECT_EQ(b, InstructionNone);
}

namespace {
// the table and the field positions are usable as template arguments
template <Instruction I>
constexpr uint32_t fixedBits() {
    // Bits fixed to either value; a row without letters, such as Nop, gives 0xFFFFFF.
    return getOpcodeEntry(I).mask0 | getOpcodeEntry(I).mask1;
}
template <uint32_t Mask>
struct MaskHolder {
    static constexpr uint32_t value = Mask;
};
// These assertions stop the build, not a test run, if the table or the field lookups cease to be
// constant expressions.
static_assert(MaskHolder<fixedBits<Nop>()>::value == 0xFFFFFF);
static_assert(MaskHolder<getOpcodeEntry(Movex_ea).mask1>::value == 0x404000);
static_assert(getFieldInfo(Movex_ea, Field_MMM).shift == 11);
// Bits 15 to 12 of 0x0E5123 are 0101, so the condition field reads 5.
static_assert(getFieldValue<Jcc_xxx, Field_CCCC>(0x0E5123) == 5);
}  // namespace

TEST(OpcodeTable, CompileTimeUse) { EXPECT_EQ(MaskHolder<fixedBits<Rts>()>::value, 0xFFFFFFu); }

// The field table, built in one pass over each pattern, holds for every row and field kind what
// a search of the pattern for the first run of exactly that letter and length finds.
TEST(OpcodeTable, FieldTableIsTheFirstRunOfEachLetterAndLength) {
    for (std::size_t i = 0; i < InstructionCount; ++i) {
        for (std::size_t f = 0; f < FieldCount; ++f) {
            const auto& def = fieldDetail::g_fieldDefs[f];
            // The slow search serves as the reference. Rows that lack a field are compared as
            // well, so both methods must also agree on how absence is expressed.
            const FieldInfo want = fieldDetail::findField(g_opcodes[i].pattern, def.letter, def.width);
            const FieldInfo& got = g_fieldTable[i][f];
            EXPECT_TRUE(got.shift == want.shift && got.width == want.width && got.mask == want.mask)
                << g_opcodes[i].syntax << " field " << getFieldName(static_cast<Field>(f)) << ": shift "
                << got.shift << " width " << got.width << ", the search gives shift " << want.shift << " width "
                << want.width;
        }
    }
}
