// Decoding on a cache miss and the composition of parallel instructions.

#include <atomic>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/logging.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/interpreter/handlers.h"

namespace dsp56k {
namespace {
// Executions of undecodable words reported per process, then one closing line.
constexpr uint32_t g_undecodableReportCap = 16;

// An opcode that no row of the instruction table matches. The slot keeps this handler
// until its word changes: every execution continues after it, and the first ones per
// process report the word through the not-implemented path of the core (with its core
// dump: a program that runs through unknown words does not flood the log with them). The
// word has no known length, so it counts as one word.
void op_Undecodable(DSP& dsp, TWord) {
    static std::atomic<uint32_t> reports{0};
    const uint32_t n = reports.fetch_add(1, std::memory_order_relaxed);
    if (n < g_undecodableReportCap)
        dsp.errNotImplemented("unknown opcode");
    else if (n == g_undecodableReportCap)
        DSP56K_LOG_AT(__LINE__,
                      "UNKNOWN OPCODE REPORT CAP REACHED after "
                          << g_undecodableReportCap
                          << " lines - FURTHER UNKNOWN OPCODES ARE NOT SHOWN AND THIS IS NOT AN ABSENCE OF THEM");
    dsp.regs.pc = (dsp.pcCurrent + 1) & g_mask24;
}

void resolveAndRun(DSP& dsp, DSP::OpcodeSlot& slot, Handler handler, TWord op) {
    slot.handler = handler;
    if (handler != &op_Nop) handler(dsp, op);
}
}  // namespace

void op_Nop(DSP&, TWord) {}

void op_Wait(DSP& dsp, TWord) { dsp.waitStep(); }

void op_ResolveCache(DSP& dsp, TWord op) {
    DSP::OpcodeSlot& slot = dsp.opcodeSlot(dsp.pcCurrent);
    slot.handler = &op_Nop;
    if (op == 0) return;

    const OpcodeMatcher& matcher = dsp.opcodeMatcher;

    if (!isParallelOpcode(op)) {
        const OpcodeEntry* e = matcher.findNonParallelOpcodeInfo(op);
        if (!e) {
            resolveAndRun(dsp, slot, &op_Undecodable, op);
            return;
        }
        resolveAndRun(dsp, slot, lookupHandler(e->instruction, op), op);
        return;
    }

    const OpcodeEntry* move = matcher.findParallelMoveOpcodeInfo(op);
    if (!move) {
        resolveAndRun(dsp, slot, &op_Undecodable, op);
        return;
    }
    // an ALU byte that names no ALU instruction counts as no ALU part
    const OpcodeEntry* alu = (op & 0xFF) ? matcher.findParallelAluOpcodeInfo(op) : nullptr;

    switch (move->instruction) {
        case Ifcc:
        case Ifcc_U:
            if (!alu) return;  // nothing to execute conditionally
            slot.alu = lookupHandler(alu->instruction, op);
            resolveAndRun(dsp, slot, lookupHandler(move->instruction, op), op);
            return;
        case Move:
            if (alu) {
                const Handler h = lookupHandler(alu->instruction, op);
                const Handler fixed = joinedParallel(h, &op_Move, op);
                resolveAndRun(dsp, slot, fixed ? fixed : h, op);
            }
            return;
        default:
            if (!alu) {
                resolveAndRun(dsp, slot, lookupHandler(move->instruction, op), op);
                return;
            }
            slot.move = lookupHandler(move->instruction, op);
            slot.alu = lookupHandler(alu->instruction, op);
            if (moveTouchesAccumulators(move->instruction, op)) {
                slot.handler = &op_Parallel;
            } else {
                const Handler joined = joinedParallel(slot.alu, slot.move, op);
                slot.handler = joined ? joined : &op_ParallelPlain;
            }
            slot.handler(dsp, op);
            return;
    }
}

// The ALU part first, on the registers as they are at instruction start; then the move part
// with A and B as they were before the ALU part; an accumulator the ALU part changed keeps
// the ALU's value.
void op_Parallel(DSP& dsp, TWord op) { dsp.execParallel(op); }

// A move part that leaves A and B alone sees nothing of the ALU part's result, and the ALU
// part read its registers before the move part writes any: the plain order gives what
// op_Parallel gives.
void op_ParallelPlain(DSP& dsp, TWord op) {
    const DSP::OpcodeSlot& slot = dsp.opcodeSlot(dsp.pcCurrent);
    slot.alu(dsp, op);
    slot.move(dsp, op);
}

namespace {
// 5-bit register codes 8-15: A0, B0, A2, B2, A1, B1, A, B.
constexpr bool isAccumulatorCode(uint32_t code) { return code >= 8 && code <= 15; }
}  // namespace

bool moveTouchesAccumulators(Instruction move, TWord op) {
    switch (move) {
        case Move_ea: return false;
        case Move_xx: return isAccumulatorCode(getFieldValue(Move_xx, Field_ddddd, op));
        case Mover:
            return isAccumulatorCode(getFieldValue(Mover, Field_eeeee, op)) ||
                   isAccumulatorCode(getFieldValue(Mover, Field_ddddd, op));
        case Movex_ea:
        case Movex_aa:
        case Movey_ea:
        case Movey_aa: return isAccumulatorCode(getFieldValue(move, Field_dd, Field_ddd, op));
        case Movel_ea:
        case Movel_aa: {
            const uint32_t lll = getFieldValue(move, Field_L, Field_LL, op);
            return lll != 2 && lll != 3;  // X and Y only
        }
        case Movexy: return getFieldValue(Movexy, Field_ee, op) >= 2 || getFieldValue(Movexy, Field_ff, op) >= 2;
        default: return true;
    }
}
}  // namespace dsp56k
