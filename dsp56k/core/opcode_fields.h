#pragma once

// Instruction fields: the runs of letters in the instruction table's bit patterns, with their
// positions computed at compile time so that field extraction is one shift and one mask.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp56k/core/opcode_table.h"
#include "dsp56k/core/types.h"

namespace dsp56k {
enum Field : uint32_t {
    Field_a,
    Field_aaa,
    Field_aaaa,
    Field_aaaaa,
    Field_aaaaaa,
    Field_aaaaaaaaaaaa,
    Field_bbbbb,
    Field_CCCC,
    Field_d,
    Field_dd,
    Field_ddd,
    Field_dddd,
    Field_ddddd,
    Field_dddddd,
    Field_D,
    Field_DDDD,
    Field_DDDDD,
    Field_DDDDDD,
    Field_e,
    Field_ee,
    Field_EE,
    Field_eeeee,
    Field_eeeeee,
    Field_ff,
    Field_F,
    Field_ggg,
    Field_hhhh,
    Field_i,
    Field_iiiii,
    Field_iiiiii,
    Field_iiiiiiii,
    Field_J,
    Field_JJ,
    Field_JJJ,
    Field_k,
    Field_L,
    Field_LL,
    Field_mm,
    Field_MM,
    Field_MMM,
    Field_pppppp,
    Field_qq,
    Field_qqq,
    Field_q,
    Field_qqqqq,
    Field_qqqqqq,
    Field_QQ,
    Field_QQQ,
    Field_QQQQ,
    Field_rr,
    Field_RRR,
    Field_s,
    Field_sss,
    Field_ssss,
    Field_sssss,
    Field_S,
    Field_SSS,
    Field_ttt,
    Field_TTT,
    Field_w,
    Field_W,
    Field_l,
    Field_o1,
    Field_o2,
    Field_o3,
    Field_o4,
    Field_o5,
    Field_o6,
    Field_ParallelAlu,   // 8 '?': the data-ALU byte of a parallel-move form
    Field_ParallelMove,  // 16 '?': the move bits of a data-ALU form
    FieldCount
};
static_assert(FieldCount == 70);

inline constexpr std::array<const char*, FieldCount> g_fieldNames{{
    "a",           "aaa",
    "aaaa",        "aaaaa",
    "aaaaaa",      "aaaaaaaaaaaa",
    "bbbbb",       "CCCC",
    "d",           "dd",
    "ddd",         "dddd",
    "ddddd",       "dddddd",
    "D",           "DDDD",
    "DDDDD",       "DDDDDD",
    "e",           "ee",
    "EE",          "eeeee",
    "eeeeee",      "ff",
    "F",           "ggg",
    "hhhh",        "i",
    "iiiii",       "iiiiii",
    "iiiiiiii",    "J",
    "JJ",          "JJJ",
    "k",           "L",
    "LL",          "mm",
    "MM",          "MMM",
    "pppppp",      "qq",
    "qqq",         "q",
    "qqqqq",       "qqqqqq",
    "QQ",          "QQQ",
    "QQQQ",        "rr",
    "RRR",         "s",
    "sss",         "ssss",
    "sssss",       "S",
    "SSS",         "ttt",
    "TTT",         "w",
    "W",           "l",
    "o1",          "o2",
    "o3",          "o4",
    "o5",          "o6",
    "ParallelAlu", "ParallelMove",
}};

// the name of a field kind without its "Field_" prefix
constexpr const char* getFieldName(Field f) { return f < FieldCount ? g_fieldNames[f] : ""; }

struct FieldInfo {
    uint32_t shift = 0;  // position of the run's lowest bit
    uint32_t width = 0;  // run length, 0 when absent
    uint32_t mask = 0;   // (1 << width) - 1
};

namespace fieldDetail {
struct FieldDef {
    char letter;
    uint32_t width;
};

inline constexpr std::array<FieldDef, FieldCount> g_fieldDefs{{
    {'a', 1}, {'a', 3}, {'a', 4}, {'a', 5}, {'a', 6}, {'a', 12}, {'b', 5}, {'C', 4}, {'d', 1}, {'d', 2},
    {'d', 3}, {'d', 4}, {'d', 5}, {'d', 6}, {'D', 1}, {'D', 4},  {'D', 5}, {'D', 6}, {'e', 1}, {'e', 2},
    {'E', 2}, {'e', 5}, {'e', 6}, {'f', 2}, {'F', 1}, {'g', 3},  {'h', 4}, {'i', 1}, {'i', 5}, {'i', 6},
    {'i', 8}, {'J', 1}, {'J', 2}, {'J', 3}, {'k', 1}, {'L', 1},  {'L', 2}, {'m', 2}, {'M', 2}, {'M', 3},
    {'p', 6}, {'q', 2}, {'q', 3}, {'q', 1}, {'q', 5}, {'q', 6},  {'Q', 2}, {'Q', 3}, {'Q', 4}, {'r', 2},
    {'R', 3}, {'s', 1}, {'s', 3}, {'s', 4}, {'s', 5}, {'S', 1},  {'S', 3}, {'t', 3}, {'T', 3}, {'w', 1},
    {'W', 1}, {'l', 1}, {'o', 1}, {'o', 2}, {'o', 3}, {'o', 4},  {'o', 5}, {'o', 6}, {'?', 8}, {'?', 16},
}};

// The first run of exactly 'width' consecutive 'letter' characters in the pattern.
constexpr FieldInfo findField(const char* pattern, char letter, uint32_t width) {
    uint32_t count = 0;
    for (uint32_t i = 0; i <= 24; ++i) {
        const bool match = i < 24 && pattern[i] == letter;
        if (match) {
            ++count;
            continue;
        }
        if (count == width) {
            const uint32_t first = i - count;
            const uint32_t shift = 24 - first - width;
            return FieldInfo{shift, width, (1u << width) - 1};
        }
        count = 0;
    }
    return FieldInfo{};
}

using FieldTable = std::array<std::array<FieldInfo, FieldCount>, InstructionCount>;

// The same as findField for every field kind of every row, in one pass over each pattern: each
// run of one letter gives the field of that letter and length (the first such run). The table
// is built in every file that includes this header, so its steps count in every compile.
constexpr FieldTable buildFieldTable() {
    FieldTable t{};
    for (std::size_t i = 0; i < InstructionCount; ++i) {
        const char* pattern = g_opcodes[i].pattern;
        uint32_t start = 0;
        while (start < 24) {
            const char letter = pattern[start];
            uint32_t end = start + 1;
            while (end < 24 && pattern[end] == letter) ++end;
            const uint32_t width = end - start;
            if (letter != '0' && letter != '1') {
                for (std::size_t f = 0; f < FieldCount; ++f) {
                    if (g_fieldDefs[f].letter != letter || g_fieldDefs[f].width != width) continue;
                    if (t[i][f].width == 0) t[i][f] = FieldInfo{24 - end, width, (1u << width) - 1};
                    break;
                }
            }
            start = end;
        }
    }
    return t;
}
}  // namespace fieldDetail

// One entry per (Instruction, Field), fixed when the program is built.
inline constexpr fieldDetail::FieldTable g_fieldTable = fieldDetail::buildFieldTable();

constexpr const FieldInfo& getFieldInfo(Instruction inst, Field field) {
    return g_fieldTable[static_cast<std::size_t>(inst)][field];
}
constexpr bool hasField(Instruction inst, Field field) { return getFieldInfo(inst, field).width != 0; }
constexpr uint32_t getFieldValue(const FieldInfo& fi, uint32_t op) { return (op >> fi.shift) & fi.mask; }
constexpr uint32_t getFieldValue(Instruction inst, Field field, uint32_t op) {
    return getFieldValue(getFieldInfo(inst, field), op);
}

// Joins the two runs of a split field, the high run first.
constexpr uint32_t getFieldValue(Instruction inst, Field fieldHigh, Field fieldLow, uint32_t op) {
    return (getFieldValue(inst, fieldHigh, op) << getFieldInfo(inst, fieldLow).width) |
           getFieldValue(inst, fieldLow, op);
}

template <Instruction I, Field F>
constexpr uint32_t getFieldValue(uint32_t op) {
    constexpr FieldInfo fi = getFieldInfo(I, F);
    return (op >> fi.shift) & fi.mask;
}

template <Instruction I, Field FH, Field FL>
constexpr uint32_t getFieldValue(uint32_t op) {
    return (getFieldValue<I, FH>(op) << getFieldInfo(I, FL).width) | getFieldValue<I, FL>(op);
}

constexpr bool isValidBitNumber(Instruction inst, uint32_t op) {
    return !hasField(inst, Field_bbbbb) || getFieldValue(inst, Field_bbbbb, op) < 24;
}

// The 6-bit register-code rule: 0-3, 40-47 except 42 and 50-55 are reserved; the LRA and
// LUA/LEA rows accept 0-3.
constexpr bool isValidRegisterCode(Instruction inst, uint32_t code) {
    if (code < 4) return inst == Lra_Rn || inst == Lra_xxxx || inst == Lua_ea || inst == Lua_Rn;
    if (code >= 40 && code <= 47) return code == 42;
    if (code >= 50 && code <= 55) return false;
    return code < 64;
}

constexpr bool isValidRegisterField(Instruction inst, Field field, uint32_t op) {
    return isValidRegisterCode(inst, getFieldValue(inst, field, op));
}

constexpr bool isPlainInstruction(Instruction inst) {
    return !hasField(inst, Field_ParallelAlu) && !hasField(inst, Field_ParallelMove);
}

// An opcode is parallel at 0x100000 and above, and for the register-with-memory move forms below.
constexpr bool isParallelOpcode(uint32_t op) { return op >= 0x100000 || (op & 0xFE4000) == 0x080000; }

// Opcode field extraction helpers for commonly joined fields.
constexpr int32_t signExtendField(uint32_t v, uint32_t width) { return static_cast<int32_t>(signExtend(v, width)); }
}  // namespace dsp56k
