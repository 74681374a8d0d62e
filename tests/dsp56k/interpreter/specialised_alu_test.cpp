// The specialised ABS and AND S,D instances: which opcode selects which instance, and that each
// instance leaves the DSP exactly as the generic handler does.

#include <gtest/gtest.h>

#include <random>

#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/interpreter/handlers.h"
#include "tests/dsp56k/interpreter/interp_machine.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
// One expected pairing: the low byte of an opcode, its instruction, and the function lookupHandler
// must return for it.
struct Selection {
    TWord aluByte;
    Instruction inst;
    Handler instance;
};

// The template arguments follow bits of the ALU byte: bit 3, the destination accumulator, is the
// first, and for AND bits 5-4, the source, are the second. So $6E = 0110 1110 gives destination 1
// and source 2, op_And_SD<1, 2>.
const Selection g_selections[] = {
    {0x26, Abs, &op_Abs<0>},          {0x2E, Abs, &op_Abs<1>},          {0x46, And_SD, &op_And_SD<0, 0>},
    {0x4E, And_SD, &op_And_SD<1, 0>}, {0x56, And_SD, &op_And_SD<0, 1>}, {0x5E, And_SD, &op_And_SD<1, 1>},
    {0x66, And_SD, &op_And_SD<0, 2>}, {0x6E, And_SD, &op_And_SD<1, 2>}, {0x76, And_SD, &op_And_SD<0, 3>},
    {0x7E, And_SD, &op_And_SD<1, 3>},
};

// move parts: none, an XY move, an X:ea move, an immediate move
constexpr TWord g_moveParts[] = {0x2000, 0xF098, 0x56E0, 0x2C12};

void randomise(DSP& dsp, std::mt19937_64& rng) {
    // The low eight bits stay clear because the 56-bit accumulator occupies the top of the 64-bit
    // word.
    dsp.regs.a = asSigned(rng()) & ~int64_t(0xFF);
    dsp.regs.b = asSigned(rng()) & ~int64_t(0xFF);
    // Random bits would hardly ever hit the one value whose magnitude does not fit, so about half
    // of the rounds force it into A.
    if (rng() & 1) dsp.regs.a = INT64_MIN;  // the most negative value
    dsp.regs.x = rng() & g_mask48;
    dsp.regs.y = rng() & g_mask48;
    dsp.setSR(static_cast<TWord>(0x000300 | (rng() & 0xFF) | ((rng() & 1) ? TWord(SR_SM) : TWord(0))));
}
}  // namespace

TEST(SpecialisedAlu, AluBytesSelectTheirInstancesWhateverTheMovePart) {
    for (const Selection& s : g_selections)
        for (TWord move : g_moveParts) {
            const TWord op = (move << 8) | s.aluByte;
            EXPECT_EQ(lookupHandler(s.inst, op), s.instance) << std::hex << op;
        }
}

TEST(SpecialisedAlu, InstancesMatchTheGenericHandlers) {
    std::mt19937_64 rng(1234);
    InterpMachine generic, special;
    for (const Selection& s : g_selections)
        for (int i = 0; i < 200; ++i) {
            randomise(generic.dsp, rng);
            special.dsp.regs = generic.dsp.regs;
            // Flags can be pending here as well as set in the SR, so equal registers alone would
            // not give both machines the same start.
            special.dsp.lazyCcr = generic.dsp.lazyCcr;
            const TWord op = 0x200000 | s.aluByte;
            // The name covers the plain function and the template; the cast to Handler picks the
            // plain one.
            const Handler genericHandler =
                s.inst == Abs ? static_cast<Handler>(&op_Abs) : static_cast<Handler>(&op_And_SD);
            genericHandler(generic.dsp, op);
            s.instance(special.dsp, op);
            EXPECT_EQ(generic.dsp.regs.a, special.dsp.regs.a);
            EXPECT_EQ(generic.dsp.regs.b, special.dsp.regs.b);
            EXPECT_EQ(generic.dsp.lazyCcr.dirty, special.dsp.lazyCcr.dirty);
            EXPECT_EQ(generic.dsp.lazyCcr.result, special.dsp.lazyCcr.result);
            EXPECT_EQ(generic.dsp.getSR(), special.dsp.getSR());
        }
}

TEST(SpecialisedAlu, AndKeepsA2AndA0) {
    InterpMachine m;
    m.dsp.regs.b = makeAcc(0x12, 0xFFFFFF, 0x345678);
    m.dsp.regs.x = makeReg48(0x0F0F0F, 0);
    // The opcode argument is 0, so the operands come from the template arguments alone.
    op_And_SD<1, 2>(m.dsp, 0);  // AND X1,B
    EXPECT_EQ(m.dsp.regs.b, makeAcc(0x12, 0x0F0F0F, 0x345678));
}

TEST(SpecialisedAlu, AbsWithoutMoveRunsAsTheSlotHandler) {
    InterpMachine m;
    m.loadP(0x100, {0x200026});
    m.dsp.regs.a = toShifted(-5);
    m.step();
    EXPECT_EQ(m.dsp.opcodeSlot(0x100).handler, &op_Abs<0>);
    EXPECT_EQ(m.a56(), 5);
}

TEST(SpecialisedAlu, RewrittenWordSelectsTheNewInstance) {
    InterpMachine m;
    m.loadP(0x100, {0x200046});  // AND X0,A
    m.step();
    EXPECT_EQ(m.dsp.opcodeSlot(0x100).handler, (&op_And_SD<0, 0>));
    m.dsp.writePMemory(0x100, 0x20007E);  // AND Y1,B
    m.dsp.regs.b = makeAcc(0, 0xFFFFFF, 0);
    m.dsp.regs.y = makeReg48(0x00FF00, 0);
    m.step();
    // A slot kept from the first step would still hold the AND X0,A instance and leave B1 at
    // $FFFFFF.
    EXPECT_EQ(m.dsp.opcodeSlot(0x100).handler, (&op_And_SD<1, 3>));
    EXPECT_EQ(m.dsp.regs.b, makeAcc(0, 0x00FF00, 0));
}

TEST(SpecialisedAlu, ParallelAndWithAMoveIntoTheSameAccumulatorKeepsTheAluResult) {
    InterpMachine m;
    // and x0,a x:(r0),a
    m.loadP(0x100, {0x56E046});
    m.memory.set(MemArea_X, 0x10, 0x123456);
    m.dsp.regs.r[0] = 0x10;
    m.dsp.regs.a = makeAcc(0, 0xFFFFFF, 0);
    m.dsp.regs.x = makeReg48(0, 0x0F0F0F);
    m.step();
    // With a move beside it, the instance sits in the slot's alu member. Both parts write A, and
    // the AND result, $FFFFFF & $0F0F0F, must survive over the loaded $123456.
    EXPECT_EQ(m.dsp.opcodeSlot(0x100).alu, (&op_And_SD<0, 0>));
    EXPECT_EQ(m.dsp.regs.a, makeAcc(0, 0x0F0F0F, 0));
}

TEST(SpecialisedAlu, AslHasNoInstances) {
    // The words cover both destination accumulators and an XY move part.
    for (TWord op : {0x200032u, 0x20003Au, 0xF0983Au}) EXPECT_EQ(lookupHandler(Asl_D, op), &op_Asl_D);
}
