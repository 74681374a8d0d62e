#pragma once

// The passes of a loop whose body is straight data-ALU code with parallel moves: a DO-loop body
// that is one block, or the instruction of a REP. Where the body is of that kind, the passes the
// general loop would make before its last one run in stretches of a form of their own, inserted
// before the loop's head (loop_passes_emit.cpp); the general body then makes the passes left and
// the last one with its condition codes, as it always does.
//
// A stretch is a run of passes in which no address register wraps and every access lies in the
// words that X and Y memory hold directly, below the peripherals. Where one starts, a call
// (stretchOf) works out how many passes that holds for, from the registers: the offset of each
// access from its register's value at a pass's start and a pass's step are each a constant plus
// a multiple of Nn, so the addresses of all passes follow from the two ends. The passes then need
// no address test, no modulo arithmetic and no peripheral path; and being passes the general
// loop makes without leaving (at most LC - 1 less the pass limit of the loop's entry, or of a
// REP all but its last), they need no test of the run's limits either. In them only the sticky
// condition codes are kept: L on an overflow or a limited move of an accumulator, S on a move of
// an accumulator whose scaling bits differ. Where the accumulators' magnitudes follow bounds
// that grow at most linearly from pass to pass (boundsOf), a stretch is also kept to the passes
// in which no ALU operation can overflow, and those then test no overflow.
//
// Supported: MPY, MPYR, MAC, MACR (S1,S2 of X0, X1, Y0, Y1, either sign), ADD, SUB, TFR (from the
// other accumulator, X, Y or a data register), ASL, ASR, CLR, TST, and no ALU part; the moves of
// the XY, X:, Y:, X:R and R:Y forms and register-to-register moves, of X0, X1, Y0, Y1, A and B,
// with (Rn), (Rn)+, (Rn)-, (Rn)+Nn, (Rn)-Nn and -(Rn) of linear and modulo registers; the move
// of an address register's update alone. Without saturation, scaling, sixteen-bit arithmetic or
// addresses, and with no move into the ALU part's destination.

#include <cstdint>
#include <optional>
#include <vector>

#include "dsp56k/core/host_call.h"

namespace dsp56k {
class DSP;

namespace loopPasses {
// The registers of a body's values.
enum Value : uint8_t { X0, X1, Y0, Y1, A, B, ValueCount, XWhole = ValueCount, YWhole, NoValue = 0xFF };

// A value of an address register relative to its value at a pass's start: c + k * Nn (Nn as a
// signed 24-bit number).
struct Offset {
    int32_t c = 0;
    int32_t k = 0;
};

// A memory access of a move.
struct Access {
    uint8_t area = 0;      // 0 X, 1 Y
    uint8_t reg = 0;       // the address register
    uint8_t plan = 0;      // its index in Plan::registers
    Offset at;             // the address
};

struct DataMove {
    enum Kind : uint8_t { Load, Store, Copy };
    Kind kind = Load;
    uint8_t value = NoValue;   // Load and Copy: written; Store: read
    uint8_t source = NoValue;  // Copy: read
    uint16_t access = 0;       // Load and Store: index into Body::accesses
};

struct Alu {
    enum Op : uint8_t { None, Multiply, Add, Subtract, Transfer, ShiftLeft, ShiftRight, Clear };
    Op op = None;
    bool accumulate = false, round = false, negate = false;
    uint8_t s1 = NoValue, s2 = NoValue;  // Multiply
    uint8_t source = NoValue;            // Add, Subtract, Transfer (a value, XWhole or YWhole)
    uint8_t d = NoValue;                 // an accumulator
};

// An update of an address register at an instruction's end (the mode's post-update; a
// pre-decrement is one before the access).
struct Update {
    uint8_t plan = 0;
    int32_t c = 0;  // +1, -1
    int32_t k = 0;  // +1, -1: by Nn
};

struct Step {
    Alu alu;
    std::vector<DataMove> moves;
    std::vector<Update> before;  // pre-decrements
    std::vector<Update> after;
};

// What the call at a stretch's start works out its passes from (kept with the block's code).
struct Plan {
    struct Register {
        uint8_t n = 0;
        bool modulo = false;
        Offset step;                   // a pass's
        // every value the register takes in a pass (its start and each update's result): a
        // modulo register must keep to its buffer with all of them
        std::vector<Offset> values;
        // where the stretch addresses through a host pointer: the area the pointer is in, and
        // whether it is indexed by the pass (a constant step, the pointer set to the value after
        // the stretch) or moved by each update (set to the value at the stretch's start)
        bool pointer = false;
        uint8_t pointerArea = 0;
        bool indexed = false;
        // whether the passes read Nn * 4 from DSP::loopPasses (a pointer moved by updates by Nn)
        bool stepRead = true;
        // a modulo register's accesses at its own values, by area (bit 0 X, bit 1 Y): the area
        // must hold its whole buffer (then they need no range of their own)
        uint8_t bufferAccessed = 0;
    };
    std::vector<Register> registers;
    struct Point {
        uint8_t plan = 0;
        uint8_t area = 0;
        Offset at;
    };
    std::vector<Point> accesses;
    // What stretchOf tests, from the two lists above: for each register, each multiple k of Nn
    // its values (a modulo register's, kept to its buffer) or its accesses of one area (kept to
    // the area) are at, the least and the greatest constant part with it. All values of a pass
    // lie between the two ends, and the ends of all passes between those of the first and the
    // last: two ends of the stretch to test, and a division only where one falls outside.
    struct Range {
        uint8_t plan = 0;
        uint8_t bound = 0;  // 0 X area, 1 Y area, 2 the register's buffer
        int32_t k = 0;
        int32_t cLow = 0, cHigh = 0;
    };
    std::vector<Range> ranges;
    // Where the body's accumulators keep within bounds that follow from their values at the
    // stretch's start (boundsOf): no ALU operation of the passes overflows while each bound
    // stays below 2^63, and the passes test no overflow. A bound of the magnitude of every
    // value an operation of pass n (from 1) gives: kA |A| + kB |B| + (base + (n - 1) growth)
    // 2^32, A and B in DspRegs' form at the start. stretchOf keeps the stretch to the passes
    // for which all hold (a retry after them), none where one fails at the first.
    struct Bound {
        uint32_t k[2] = {0, 0};
        uint64_t base = 0, growth = 0;
    };
    bool noOverflow = false;
    std::vector<Bound> bounds;
    bool repeat = false;       // the copies of a REP: all but the last; else a DO's passes
    uint32_t minPasses = 4;    // fewer are left to the general loop
    uint32_t areaLow[2] = {0, 0};
    uint32_t areaLimit[2] = {0, 0};  // one past the last word a stretch may access
    uint64_t areaBase[2] = {0, 0};   // host address of word 0
};

// A body: its instructions, their accesses and the plan of its address registers (the memory
// part of the plan is the emitter's to fill in).
struct Body {
    std::vector<Step> instructions;
    std::vector<Access> accesses;
    Plan plan;
    uint32_t read = 0;     // values read (bits by Value)
    uint32_t written = 0;  // values written
    bool rounds = false;
    bool movesAccumulator = false;  // a move reads A or B (the limit and scaling tests)
};

// The body of `instructions` one-word instructions from pc, or nothing where it is not of the
// supported kind. addressClass[n]: Mn's class (jitMode::AddressClass).
std::optional<Body> describeBody(DSP& dsp, uint32_t pc, uint32_t instructions, uint32_t words,
                                 const uint8_t (&addressClass)[8]);

// At a stretch's start, with the registers in DspRegs: the passes it makes (0 for none, or at
// least plan->minPasses). For those it moves the address registers and LC on in DspRegs and
// leaves the pointers, the steps by Nn and the count in DSP::loopPasses; retry there says that a
// modulo register's wrap ended it (or, with no passes, comes too soon for one), after which, one
// general pass on, another may follow.
uint32_t DSP56K_HOSTCALL stretchOf(DSP* dsp, const Plan* plan);

// A stretch too short for its minimum because a modulo register wraps within it is tried again
// after the wrap where the buffer holds this many times the minimum.
constexpr uint32_t g_retryPasses = 4;

// The shift of an x86 address operand's scale of 1, 2, 4 or 8 (the steps a register indexed by
// the pass may have, and those a multiply by LEA takes); -1 for any other number.
constexpr int scaleShift(int64_t s) { return s == 1 ? 0 : s == 2 ? 1 : s == 4 ? 2 : s == 8 ? 3 : -1; }

// The ranges of a plan from its registers' values and its accesses.
void addRanges(Plan& plan);

// The bounds of a body's accumulators (Plan::noOverflow and Plan::bounds), where they grow at
// most linearly from pass to pass.
void boundsOf(Body& body);
}  // namespace loopPasses
}  // namespace dsp56k
