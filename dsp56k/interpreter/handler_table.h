#pragma once

// The process-wide table of interpreter handlers: the generic handler of every instruction-table
// row (positions 0-237) followed by the specialised handlers (from 238 on), and per instruction
// the list of specialised handlers with the field values that select them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp56k/core/instruction.h"
#include "dsp56k/core/opcode_fields.h"
#include "dsp56k/interpreter/handlers.h"

namespace dsp56k {
struct FieldValue {
    int32_t field;
    uint32_t value;
};

struct HandlerVariant {
    uint32_t handlerIndex;
    std::vector<FieldValue> constraints;
};

struct HandlerTable {
    std::vector<Handler> handlers;
    std::array<std::vector<HandlerVariant>, InstructionCount> variants;
};

template <std::size_t N>
struct SpecialisationEntry {
    Instruction instruction;
    Handler handler;
    std::array<FieldValue, N> constraints;
};

// The values that get a specialisation, per instruction and field, in the order in which the
// specialisations take them.
struct FieldValueRow {
    int32_t instruction;
    int32_t field;
    int32_t value;
};

inline constexpr std::array<FieldValueRow, 44> g_fieldValueTable{{
    {Abs, Field_d, 0},        {Abs, Field_d, 1},        {And_SD, Field_d, 0},     {And_SD, Field_d, 1},
    {And_SD, Field_JJ, 0},    {And_SD, Field_JJ, 1},    {And_SD, Field_JJ, 2},    {And_SD, Field_JJ, 3},
    {Movexy, Field_W, 0},     {Movexy, Field_W, 1},     {Movexy, Field_w, 0},     {Movexy, Field_w, 1},
    {Movexy, Field_ee, 0},    {Movexy, Field_ee, 1},    {Movexy, Field_ee, 2},    {Movexy, Field_ee, 3},
    {Movexy, Field_ff, 0},    {Movexy, Field_ff, 1},    {Movexy, Field_ff, 2},    {Movexy, Field_ff, 3},
    {Movex_ea, Field_W, 0},   {Movex_ea, Field_W, 1},   {Movex_ea, Field_MMM, 0}, {Movex_ea, Field_MMM, 1},
    {Movex_ea, Field_MMM, 2}, {Movex_ea, Field_MMM, 3}, {Movex_ea, Field_MMM, 4}, {Movex_ea, Field_MMM, 5},
    {Movex_ea, Field_MMM, 6}, {Movex_ea, Field_MMM, 7}, {Movex_aa, Field_W, 0},   {Movex_aa, Field_W, 1},
    {Movey_ea, Field_W, 0},   {Movey_ea, Field_W, 1},   {Movey_aa, Field_W, 0},   {Movey_aa, Field_W, 1},
    {Movey_ea, Field_MMM, 0}, {Movey_ea, Field_MMM, 1}, {Movey_ea, Field_MMM, 2}, {Movey_ea, Field_MMM, 3},
    {Movey_ea, Field_MMM, 4}, {Movey_ea, Field_MMM, 5}, {Movey_ea, Field_MMM, 6}, {Movey_ea, Field_MMM, 7},
}};

// The value of the k-th row (from 0) for the instruction and field, 0 when there are fewer rows.
constexpr uint32_t fieldValueAt(Instruction inst, Field field, uint32_t k) {
    for (const FieldValueRow& row : g_fieldValueTable) {
        if (row.instruction != inst || row.field != static_cast<int32_t>(field)) continue;
        if (k == 0) return static_cast<uint32_t>(row.value);
        --k;
    }
    return 0;
}

// Number of generic handlers and of specialised ones.
constexpr std::size_t g_genericHandlerCount = InstructionCount;
constexpr std::size_t g_specialisedHandlerCount = 110;

// The table, built during static initialisation (on first use before that).
const HandlerTable& handlerTable();

// Builds the table (once) and makes op_ResolveCache the resolver of every DSP built from now
// on. Runs during static initialisation; calling it again does nothing more.
void initHandlerTable();

// Makes op_ResolveCache the resolver of a DSP that was built before initHandlerTable ran.
void installInterpreter(DSP& dsp);

// The handler of an instruction for a concrete opcode: the first specialised handler whose
// field values the opcode has, else the generic handler.
Handler lookupHandler(Instruction inst, TWord op);

// Position in the table of the handler lookupHandler returns.
uint32_t lookupHandlerIndex(Instruction inst, TWord op);
}  // namespace dsp56k
