#include <gtest/gtest.h>

#include <sstream>

#include "dsp56k/core/dsp_test_support.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

std::string fakeDisassemble(Disassembler&, TWord pc, TWord op, TWord) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "op%06x@%06x", op, pc);
    return buf;
}

TEST(DspDiagnostics, TraceLineOfAOneWordNop) {
    Rig rig;
    EXPECT_EQ(rig.dsp.traceLine(0x10, 0, 0x123456, 1), "p:$000010 000000        = dc $000000");
    EXPECT_EQ(rig.dsp.traceLine(0x10, 0x0C0040, 0x123456, 2), "p:$000010 0c0040 123456 = dc $0c0040");
    rig.dsp.traceFlags = 4;
    rig.dsp.regs.sp = 2;
    EXPECT_EQ(rig.dsp.traceLine(0x10, 0, 0, 1), "p:$000010 000000        = \t\tdc $000000");
}

TEST(DspDiagnostics, RegisterDumpLayoutAndChangeMarks) {
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.recordRegisterChanges();
    const auto lines = splitLines(dsp.formatRegisters());
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], "   x=       $000000000000    y=       $000000000000");
    EXPECT_EQ(lines[1], "   a=     $00000000000000    b=     $00000000000000");
    EXPECT_EQ(lines[6], std::string(41, ' ') + "r3=$000000 n3=$000000 m3=$ffffff");
    EXPECT_EQ(lines[7], "  pc=$000000   sr=$c00300  omr=$000000   r2=$000000 n2=$000000 m2=$ffffff");
    EXPECT_EQ(lines[14], "  cyc=   000000   ictr=   000000");
    for (const auto& l : lines) EXPECT_EQ(l.find('{'), std::string::npos) << l;

    dsp.regs.r[3] = 5;
    dsp.regs.a = makeAcc(0xFF, 0x123456, 0xABCDEF);
    dsp.instructions = 1234567;
    const auto changed = splitLines(dsp.formatRegisters());
    EXPECT_EQ(changed[6], std::string(41, ' ') + "r3={$000005} n3=$000000 m3=$ffffff");
    EXPECT_EQ(changed[1], "   a=     {$ff123456abcdef}    b=     $00000000000000");
    EXPECT_NE(changed[4].find("a2=    {$ff}"), std::string::npos);
    EXPECT_EQ(changed[14], "  cyc=   000000   ictr=   {1234567}");

    dsp.recordRegisterChanges();
    EXPECT_FALSE(dsp.regChanges.empty());
    bool sawR3 = false;
    for (const auto& c : dsp.regChanges)
        if (c.reg == DspRegR3) {
            sawR3 = true;
            EXPECT_EQ(c.oldValue, 0u);
            EXPECT_EQ(c.newValue, 5u);
        }
    EXPECT_TRUE(sawR3);
    EXPECT_EQ(dsp.formatRegisters().find('{'), std::string::npos);
}

TEST(DspDiagnostics, RegistersByIndex) {
    CountingPeripherals px;
    Rig rig(&px);
    DSP& dsp = rig.dsp;
    TWord w = 1;
    EXPECT_TRUE(dsp.readRegisterByIndex(DspRegBCR, w));
    EXPECT_EQ(w, 0u);
    px.iprc = 0x123;
    EXPECT_TRUE(dsp.readRegisterByIndex(DspRegIPRC, w));
    EXPECT_EQ(w, 0x123u);
    EXPECT_FALSE(dsp.readRegisterByIndex(DspRegX, w));
    EXPECT_FALSE(dsp.readRegisterByIndex(DspRegCount, w));

    const TWord srBefore = dsp.regs.sr;
    EXPECT_FALSE(dsp.writeRegisterByIndex(DspRegSR, 0));
    EXPECT_EQ(dsp.regs.sr, srBefore);
    EXPECT_FALSE(dsp.writeRegisterByIndex(DspRegSSH, 1));

    EXPECT_TRUE(dsp.writeRegisterByIndex(DspRegM4, 7));
    EXPECT_EQ(dsp.regs.moduloMask[4], 7u);
    EXPECT_EQ(dsp.regs.moduloSize[4], 8u);
    EXPECT_TRUE(dsp.writeRegisterByIndex(DspRegA1, 0x123456));
    EXPECT_TRUE(dsp.writeRegisterByIndex(DspRegX1, 0xABCDEF));
    EXPECT_TRUE(dsp.writeRegisterByIndex56(DspRegB, -2));
    EXPECT_FALSE(dsp.writeRegisterByIndex56(DspRegX, 1));

    uint64_t v = 0;
    EXPECT_TRUE(dsp.getRegisterValue(DspRegA, v));
    EXPECT_EQ(v, 0x00123456000000u);
    EXPECT_TRUE(dsp.getRegisterValue(DspRegB, v));
    EXPECT_EQ(v, 0xFFFFFFFFFFFFFEu);
    EXPECT_TRUE(dsp.getRegisterValue(DspRegX, v));
    EXPECT_EQ(v, 0xABCDEF000000u);
    EXPECT_TRUE(dsp.getRegisterValue(DspRegB2, v));
    EXPECT_EQ(v, 0xFFu);

    dsp.instructions = 0x1234567;
    EXPECT_TRUE(dsp.readRegisterByIndex(DspRegICTR, w));
    EXPECT_EQ(w, 0x234567u);

    const DSP::State s = dsp.getState();
    EXPECT_EQ(s.b, -2);
    EXPECT_EQ(s.x, value56From48(0xABCDEF000000));
    EXPECT_EQ(s.words.front().first, static_cast<uint32_t>(DspRegX0));
    EXPECT_EQ(s.words.back().first, static_cast<uint32_t>(DspRegCNT4));
}

TEST(DspDiagnostics, CoreDumpAndNotImplemented) {
    LogCapture log;
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.setDisassembler(reinterpret_cast<Disassembler*>(&rig), &fakeDisassemble);
    rig.load(0x40, {opJsr(0x80), opNop});
    rig.load(0x80, {0x0AF080, 0x001000});  // a two-word instruction (JMP ea, absolute)
    dsp.regs.sp = 1;
    dsp.regs.ss[1] = makeReg48(0x41, 0xC00300);
    dsp.pcCurrent = 0x80;
    dsp.errNotImplemented("TEST");
    EXPECT_EQ(dsp.regs.pc, 0x82u);  // skipped the whole two-word instruction
    ASSERT_EQ(LogCapture::lines().size(), 1u);
    const auto lines = splitLines(LogCapture::lines()[0]);
    EXPECT_EQ(lines[0], "errNotImplemented@1628: Not Implemented: TEST");
    EXPECT_EQ(lines[1], "Current Instruction: op0af080@000080");
    EXPECT_EQ(lines[2], "Current Opcode: $0af080 ($001000)");
    EXPECT_EQ(lines[3], "Stack:");
    EXPECT_EQ(lines[4], "$01: $000041:$c00300 - pc:$000040 - op0d0080@000040");
    EXPECT_EQ(lines[5], "$00: $000000:$000000 - pc:$000000 - op000000@000000");
    EXPECT_EQ(lines[6], "Registers:");
    EXPECT_EQ(lines.size(), 7u + 16u);
}

TEST(DspDiagnostics, LogHelpers) {
    LogCapture log;
    Rig rig;
    DSP& dsp = rig.dsp;
    dsp.regs.sc = 2;
    dsp.regs.sp = 2;
    dsp.pcCurrent = 0x10;
    dsp.regs.pc = 0x40;
    dsp.instructions = 0x1000005;
    dsp.logSC("execDOLoop");
    EXPECT_TRUE(LogCapture::lines().empty());
    dsp.logSC("op_Jsr");
    ASSERT_EQ(LogCapture::lines().size(), 1u);
    EXPECT_EQ(LogCapture::lines()[0], "logSC@531: \t\t SC=000002 pcOld=10 pcNew=40 ictr=5 func=op_Jsr");

    LogCapture::lines().clear();
    dsp.regs.sr = (dsp.regs.sr & ~0xFFu) | SR_C | SR_Z;
    dsp.dumpCCCC();
    ASSERT_EQ(LogCapture::lines().size(), 16u);
    EXPECT_EQ(LogCapture::lines()[0], "dumpCCCC@602: CCCC Carry Clear        0");
    EXPECT_EQ(LogCapture::lines()[8], "dumpCCCC@610: CCCC Carry Set (lower)  1");
    EXPECT_EQ(LogCapture::lines()[10], "dumpCCCC@612: CCCC ==                 1");
    EXPECT_EQ(LogCapture::lines()[15], "dumpCCCC@617: CCCC <=                 1");
}
}  // namespace
