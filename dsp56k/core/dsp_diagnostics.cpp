// Diagnostics of the DSP object: registers by index, the register dump, the instruction
// trace with change recording, the core dump, the not-implemented report and the debugger
// hook. None of them changes the emulated state except errNotImplemented (which skips the
// instruction) and the by-index writes.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/logging.h"

namespace dsp56k {
// Turns a register index into a value, a name or a text field, and builds the larger reports from
// those pieces. Both tables follow the DspReg index order, and the width found here decides how
// getRegisterValue fetches a register. The formatted dump, the trace and the core dump all reach
// registers through that one call. They share prevRegs, the last recorded values: formatRegister
// marks differences from it and recordRegisterChanges updates it, so a dump has to be formatted
// before the changes are recorded.
const std::array<uint8_t, DspRegCount> g_dspRegWidths = {
    48, 48, 56, 56,                  // X Y A B
    24, 24, 24, 24,                  // X0 X1 Y0 Y1
    24, 24, 8,  24, 24, 8,           // A0 A1 A2 B0 B1 B2
    24, 24, 24, 24, 24, 24, 24, 24,  // PC SR OMR LA LC SSH SSL SP
    24, 24, 5,  24, 24, 24, 24, 24,  // EP SZ SC VBA IPRC IPRP BCR DCR
    24, 24, 24, 24,                  // AAR0-3
    24, 24, 24, 24, 24, 24, 24, 24,  // R0-R7
    24, 24, 24, 24, 24, 24, 24, 24,  // N0-N7
    24, 24, 24, 24, 24, 24, 24, 24,  // M0-M7
    24, 24, 24, 24, 24,              // HIT MISS REPLACE CYC ICTR
    24, 24, 24, 24,                  // CNT1-CNT4
};

// Parallel to g_dspRegWidths: an entry added or moved in one table must be added or moved in the
// other and in the index order, or names and widths drift apart.
const std::array<const char*, DspRegCount> g_dspRegNames = {
    "x",   "y",   "a",    "b",    "x0",      "x1",   "y0",   "y1",   "a0",   "a1",   "a2",   "b0",  "b1",   "b2",
    "pc",  "sr",  "omr",  "la",   "lc",      "ssh",  "ssl",  "sp",   "ep",   "sz",   "sc",   "vba", "iprc", "iprp",
    "bcr", "dcr", "aar0", "aar1", "aar2",    "aar3", "r0",   "r1",   "r2",   "r3",   "r4",   "r5",  "r6",   "r7",
    "n0",  "n1",  "n2",   "n3",   "n4",      "n5",   "n6",   "n7",   "m0",   "m1",   "m2",   "m3",  "m4",   "m5",
    "m6",  "m7",  "hit",  "miss", "replace", "cyc",  "ictr", "cnt1", "cnt2", "cnt3", "cnt4",
};

namespace {
// digits is a minimum width, not a limit: hex(0x1F, 6) gives "00001f", while a value needing more
// digits is printed whole. A 64-bit value takes at most 16 digits, so the widths used here fit the
// buffer.
std::string hex(uint64_t v, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%0*" PRIx64, digits, v);
    return buf;
}
}  // namespace

// ---- registers by index ----

bool DSP::readRegisterByIndex(uint32_t index, TWord& out) {
    const DspRegs& r = regs;
    switch (index) {
        case DspRegX0: out = loword(r.x); return true;
        case DspRegX1: out = hiword(r.x); return true;
        case DspRegY0: out = loword(r.y); return true;
        case DspRegY1: out = hiword(r.y); return true;
        case DspRegA0: out = acc0(r.a); return true;
        case DspRegA1: out = acc1(r.a); return true;
        case DspRegA2: out = acc2(r.a); return true;
        case DspRegB0: out = acc0(r.b); return true;
        case DspRegB1: out = acc1(r.b); return true;
        case DspRegB2: out = acc2(r.b); return true;
        case DspRegPC: out = r.pc; return true;
        // Read through the register file because E, U and N may still be deferred in the lazy CCR
        // state and missing from regs.sr.
        case DspRegSR: out = regFile.getSR(); return true;
        case DspRegOMR: out = r.omr; return true;
        case DspRegLA: out = r.la; return true;
        case DspRegLC: out = r.lc; return true;
        case DspRegSSH: out = regFile.ssh(); return true;
        case DspRegSSL: out = regFile.ssl(); return true;
        case DspRegSP: out = r.sp & g_mask24; return true;
        case DspRegEP: out = r.ep; return true;
        case DspRegSZ: out = r.sz; return true;
        case DspRegSC: out = r.sc; return true;
        case DspRegVBA: out = r.vba; return true;
        // The interrupt priority and AAR registers have no copy in regs; they are read from X
        // peripheral space at their top-of-memory addresses. The AAR addresses descend: AAR0 is at
        // $FFFFF9 and AAR3 at $FFFFF6.
        case DspRegIPRC: out = peripheralsX->read(0xFFFFFF, Nop); return true;
        case DspRegIPRP: out = peripheralsX->read(0xFFFFFE, Nop); return true;
        case DspRegAAR0: out = peripheralsX->read(0xFFFFF9, Nop); return true;
        case DspRegAAR1: out = peripheralsX->read(0xFFFFF8, Nop); return true;
        case DspRegAAR2: out = peripheralsX->read(0xFFFFF7, Nop); return true;
        case DspRegAAR3: out = peripheralsX->read(0xFFFFF6, Nop); return true;
        // These registers have no value here. They read as 0 and still report success, so dumps
        // and state snapshots list them.
        case DspRegBCR:
        case DspRegDCR:
        case DspRegHIT:
        case DspRegMISS:
        case DspRegREPLACE:
        case DspRegCYC:
        case DspRegCNT1:
        case DspRegCNT2:
        case DspRegCNT3:
        case DspRegCNT4: out = 0; return true;
        // Only the low 24 bits of the instruction counter, so the value returns to 0 after
        // $FFFFFF.
        case DspRegICTR: out = static_cast<TWord>(instructions & g_mask24); return true;
        default:
            // The R, N and M groups are mapped by subtracting the group's first index, which
            // requires each group to stay contiguous in the index order.
            if (index >= DspRegR0 && index <= DspRegR7) {
                out = r.r[index - DspRegR0];
                return true;
            }
            if (index >= DspRegN0 && index <= DspRegN7) {
                out = r.n[index - DspRegN0];
                return true;
            }
            if (index >= DspRegM0 && index <= DspRegM7) {
                out = r.m[index - DspRegM0];
                return true;
            }
            return false;
    }
}

bool DSP::getRegisterValue(uint32_t index, uint64_t& out) {
    // Must come before the width lookup, which would otherwise read past the end of the table.
    if (index >= DspRegCount) return false;
    switch (g_dspRegWidths[index]) {
        // The accumulators are held shifted inside a 64-bit integer. They are shifted back and cut
        // to 56 unsigned bits, so an accumulator of -1 is reported as $ffffffffffffff instead of a
        // sign-extended 64-bit value.
        case 56: out = mask56(asUnsigned(fromShifted(index == DspRegA ? regs.a : regs.b))); return true;
        case 48: out = (index == DspRegX ? regs.x : regs.y) & g_mask48; return true;
        case 8: out = index == DspRegA2 ? acc2(regs.a) : acc2(regs.b); return true;
        case 5: out = regs.sc; return true;
        default: {
            TWord w;
            if (!readRegisterByIndex(index, w)) return false;
            out = w;
            return true;
        }
    }
}

// Accepts fewer registers than the read side: A2, B2, SR, the stack registers and the peripheral
// registers, among others, return false and stay unchanged. Bits above 24 are dropped before the
// store.
bool DSP::writeRegisterByIndex(uint32_t index, TWord value) {
    value &= g_mask24;
    switch (index) {
        case DspRegX0: setLoword(regs.x, value); return true;
        case DspRegX1: setHiword(regs.x, value); return true;
        case DspRegY0: setLoword(regs.y, value); return true;
        case DspRegY1: setHiword(regs.y, value); return true;
        case DspRegA0: regs.a = setAcc0(regs.a, value); return true;
        case DspRegA1: regs.a = setAcc1(regs.a, value); return true;
        case DspRegB0: regs.b = setAcc0(regs.b, value); return true;
        case DspRegB1: regs.b = setAcc1(regs.b, value); return true;
        case DspRegPC: regs.pc = value; return true;
        default:
            if (index >= DspRegR0 && index <= DspRegR7) {
                regs.r[index - DspRegR0] = value;
                return true;
            }
            if (index >= DspRegN0 && index <= DspRegN7) {
                regs.n[index - DspRegN0] = value;
                return true;
            }
            if (index >= DspRegM0 && index <= DspRegM7) {
                // M registers go through set_m, unlike R and N, which are stored directly in their
                // arrays; keep it that way when adding write paths.
                set_m(index - DspRegM0, value);
                return true;
            }
            return false;
    }
}

// Whole-accumulator counterpart of the 24-bit write. Bit 55 is taken as the sign, so the unsigned
// 56-bit number getRegisterValue returns for A or B can be passed back: $80000000000000 becomes a
// negative accumulator again.
bool DSP::writeRegisterByIndex56(uint32_t index, int64_t value56) {
    if (index == DspRegA) {
        regs.a = toShifted(signExtend56(asUnsigned(value56)));
        return true;
    }
    if (index == DspRegB) {
        regs.b = toShifted(signExtend56(asUnsigned(value56)));
        return true;
    }
    return false;
}

DSP::State DSP::getState() {
    State s;
    s.x = value56From48(regs.x);
    s.y = value56From48(regs.y);
    s.a = fromShifted(regs.a);
    s.b = fromShifted(regs.b);
    // The result is not checked because each index from X0 to B2 has its own case in
    // readRegisterByIndex, so w is always set.
    for (uint32_t i = DspRegX0; i <= DspRegB2; ++i) {
        TWord w;
        readRegisterByIndex(i, w);
        s.words.emplace_back(i, w);
    }
    // Each word is stored with its index, so a register that could not be read would simply be
    // absent and the others would still be identifiable.
    for (uint32_t i = DspRegPC; i < DspRegCount; ++i) {
        TWord w;
        if (readRegisterByIndex(i, w)) s.words.emplace_back(i, w);
    }
    return s;
}

// ---- register dump ----

std::string DSP::formatRegister(uint32_t index) {
    uint64_t v = 0;
    // For an index that cannot be read, v keeps its 0 and the default case prints $000000.
    getRegisterValue(index, v);
    std::string s;
    switch (index) {
        case DspRegX:
        case DspRegY: s = "$" + hex(v, 12); break;
        case DspRegA:
        case DspRegB: s = "$" + hex(v, 14); break;
        case DspRegA2:
        case DspRegB2: s = "$" + hex(v, 2); break;
        // Counters are printed in decimal without the $ sign, padded to at least six digits.
        case DspRegHIT:
        case DspRegMISS:
        case DspRegREPLACE:
        case DspRegCYC:
        case DspRegICTR:
        case DspRegCNT1:
        case DspRegCNT2:
        case DspRegCNT3:
        case DspRegCNT4: {
            char buf[32];
            std::snprintf(buf, sizeof(buf), "%06" PRIu64, v);
            s = buf;
            break;
        }
        default: s = "$" + hex(v, 6); break;
    }
    // Braces mark a value that differs from the last recorded one: with 1 recorded for R0 and 2 in
    // it now, the text is {$000002}.
    if (index < DspRegCount && v != prevRegs[index]) return "{" + s + "}";
    return s;
}

std::string DSP::formatRegisters() {
    struct Item {
        const char* label;
        uint32_t reg;
    };
    auto line = [this](std::initializer_list<Item> items) {
        std::string s;
        for (const auto& it : items) {
            s += it.label;
            s += formatRegister(it.reg);
        }
        return s + "\n";
    };
    // Padding that keeps the R column at character 41 on rows with fewer fields. On the LA row, "
    // la=" plus seven characters is 12, "   lc=" plus seven makes 25, and 16 blanks reach 41. A
    // value in braces is two characters wider and shifts the rest of its row.
    const std::string s41(41, ' ');
    const std::string s16(16, ' ');

    std::string out;
    out += line({{"   x=       ", DspRegX}, {"    y=       ", DspRegY}});
    out += line({{"   a=     ", DspRegA}, {"    b=     ", DspRegB}});
    out += line({{"               x1=", DspRegX1},
                 {"   x0=", DspRegX0},
                 {"   r7=", DspRegR7},
                 {" n7=", DspRegN7},
                 {" m7=", DspRegM7}});
    out += line({{"               y1=", DspRegY1},
                 {"   y0=", DspRegY0},
                 {"   r6=", DspRegR6},
                 {" n6=", DspRegN6},
                 {" m6=", DspRegM6}});
    out += line({{"  a2=    ", DspRegA2},
                 {"   a1=", DspRegA1},
                 {"   a0=", DspRegA0},
                 {"   r5=", DspRegR5},
                 {" n5=", DspRegN5},
                 {" m5=", DspRegM5}});
    out += line({{"  b2=    ", DspRegB2},
                 {"   b1=", DspRegB1},
                 {"   b0=", DspRegB0},
                 {"   r4=", DspRegR4},
                 {" n4=", DspRegN4},
                 {" m4=", DspRegM4}});
    out += s41 + "r3=" + formatRegister(DspRegR3) + " n3=" + formatRegister(DspRegN3) +
           " m3=" + formatRegister(DspRegM3) + "\n";
    out += line({{"  pc=", DspRegPC},
                 {"   sr=", DspRegSR},
                 {"  omr=", DspRegOMR},
                 {"   r2=", DspRegR2},
                 {" n2=", DspRegN2},
                 {" m2=", DspRegM2}});
    out += "  la=" + formatRegister(DspRegLA) + "   lc=" + formatRegister(DspRegLC) + s16 +
           "r1=" + formatRegister(DspRegR1) + " n1=" + formatRegister(DspRegN1) + " m1=" + formatRegister(DspRegM1) +
           "\n";
    out += line({{" ssh=", DspRegSSH},
                 {"  ssl=", DspRegSSL},
                 {"   sp=", DspRegSP},
                 {"   r0=", DspRegR0},
                 {" n0=", DspRegN0},
                 {" m0=", DspRegM0}});
    out += line({{"  ep=", DspRegEP}, {"   sz=", DspRegSZ}, {"   sc=", DspRegSC}, {"  vba=", DspRegVBA}});
    out += line({{"iprc=", DspRegIPRC}, {" iprp=", DspRegIPRP}, {"  bcr=", DspRegBCR}, {"  dcr=", DspRegDCR}});
    out += line({{"aar0=", DspRegAAR0}, {" aar1=", DspRegAAR1}, {" aar2=", DspRegAAR2}, {" aar3=", DspRegAAR3}});
    out += line({{"  hit=   ", DspRegHIT}, {"   miss=   ", DspRegMISS}, {" replace=", DspRegREPLACE}});
    out += line({{"  cyc=   ", DspRegCYC}, {"   ictr=   ", DspRegICTR}});
    out += line({{" cnt1=   ", DspRegCNT1},
                 {"   cnt2=   ", DspRegCNT2},
                 {" cnt3=   ", DspRegCNT3},
                 {"  cnt4=   ", DspRegCNT4}});
    return out;
}

void DSP::dumpRegisters() { logEnqueue(formatRegisters()); }

// Appends one entry per changed register and makes the new value the reference for the next
// comparison. Overlapping registers are recorded separately, so a change of X0 yields an entry for
// X and one for X0.
void DSP::recordRegisterChanges() {
    const uint32_t ictr = static_cast<uint32_t>(instructions & g_mask24);
    for (uint32_t i = 0; i < DspRegCount; ++i) {
        uint64_t v;
        if (!getRegisterValue(i, v) || v == prevRegs[i]) continue;
        // The comparison uses the full 64-bit value, while the entry keeps the low 32 bits of the
        // old and new values. For the 48- and 56-bit registers the upper parts are found in the
        // entries of X1, Y1, A1, A2, B1 and B2.
        regChanges.push_back({i, static_cast<uint32_t>(prevRegs[i]), static_cast<uint32_t>(v), pcCurrent, ictr});
        prevRegs[i] = v;
    }
}

// One tab per stack level, from the low four bits of SP; an SP of $11 therefore gives a single
// tab.
std::string DSP::stackIndent() const { return std::string(regs.sp & 15, '\t'); }

// ---- disassembly ----

void DSP::setDisassembler(Disassembler* d, DisassembleFunc func) {
    // Kept as a plain pointer and dereferenced on each later disassembly, so the object has to
    // outlive its use here. Passing null brings back the "dc" output but does not touch the
    // symbols already given to the peripherals.
    disassembler = d;
    disassembleFunc = func;
    if (d) {
        peripheralsX->setSymbols(*d);
        peripheralsY->setSymbols(*d);
    }
}

std::string DSP::disassemble(TWord pc, TWord op, TWord ext) {
    if (disassembler && disassembleFunc) return disassembleFunc(*disassembler, pc, op, ext);
    return "dc $" + hex(op, 6);
}

// ---- trace and core dump ----

std::string DSP::traceLine(TWord pc, TWord op, TWord ext, uint32_t length) {
    std::string s = "p:$" + hex(pc, 6) + " " + hex(op, 6);
    // A one-word instruction gets seven blanks, the width of a space and six digits, so the "="
    // signs line up.
    s += length >= 2 ? " " + hex(ext, 6) : std::string(7, ' ');
    s += " = ";
    if (traceFlags & 4) s += stackIndent();
    s += disassemble(pc, op, ext);
    return s;
}

void DSP::traceOp(TWord pc, TWord op, TWord ext, uint32_t length) {
    logEnqueue(traceLine(pc, op, ext, length));
    if (traceFlags & 2) {
        // The dump comes first because recording overwrites prevRegs; in the reverse order no
        // register would appear in braces.
        dumpRegisters();
        recordRegisterChanges();
    }
}

std::string DSP::coreDumpText() {
    TWord op, ext;
    // A PC outside P memory is replaced by address 0 for the fetch, and the fetched words are then
    // zeroed, so the dump still works after a wild jump.
    memory.getOpcode(pcCurrent < memory.size(MemArea_P) ? pcCurrent : 0, op, ext);
    if (pcCurrent >= memory.size(MemArea_P)) op = ext = 0;

    std::string s = "Current Instruction: " + disassemble(pcCurrent, op, ext) + "\n";
    s += "Current Opcode: $" + hex(op, 6) + " ($" + hex(ext, 6) + ")\n";
    s += "Stack:\n";

    // Word count of the instruction at an address. Outside P it is 0, which matches neither test
    // below; a zero word counts as one without asking the matcher.
    auto wordsAt = [this](TWord a) -> uint32_t {
        if (a >= memory.size(MemArea_P)) return 0;
        const TWord w = memory.peek(MemArea_P, a);
        return w ? opcodeMatcher.getOpWordCount(w) : 1;
    };
    auto callLine = [&](uint32_t i, TWord ssh, TWord ssl, TWord at) {
        TWord o = 0, e = 0;
        if (at < memory.size(MemArea_P)) memory.getOpcode(at, o, e);
        return "$" + hex(i, 2) + ": $" + hex(ssh, 6) + ":$" + hex(ssl, 6) + " - pc:$" + hex(at, 6) + " - " +
               disassemble(at, o, e) + "\n";
    };

    // From the top of the stack down to entry 0. SSH holds a return address, so the calling
    // instruction lies one or two words before it: for $000105, a one-word instruction at $000104
    // or a two-word one at $000103. If both fit, both are printed, since memory alone cannot tell
    // which one ran.
    for (int32_t i = static_cast<int32_t>(regs.sp & 15); i >= 0; --i) {
        const TWord ssh = hiword(regs.ss[i]);
        const TWord ssl = loword(regs.ss[i]);
        bool any = false;
        // Keeps both subtractions from going below address 0.
        if (ssh > 1) {
            if (wordsAt(ssh - 1) == 1) {
                s += callLine(static_cast<uint32_t>(i), ssh, ssl, ssh - 1);
                any = true;
            }
            if (wordsAt(ssh - 2) == 2) {
                s += callLine(static_cast<uint32_t>(i), ssh, ssl, ssh - 2);
                any = true;
            }
        }
        // No plausible caller was found, so the line shows the instruction at the return address
        // itself.
        if (!any) s += callLine(static_cast<uint32_t>(i), ssh, ssl, ssh);
    }
    s += "Registers:\n" + formatRegisters();
    return s;
}

void DSP::coreDump() { DSP56K_LOG_AT(1730, coreDumpText()); }

void DSP::errNotImplemented(const char* name) {
    // Logged before PC is moved, so the register dump shows the state at the failing instruction.
    DSP56K_LOG_AT(1628, "Not Implemented: " << name << "\n" << coreDumpText());
    std::fprintf(stderr, "*** DSP errNotImplemented: %s at PC $%06X\n", name, pcCurrent);
    const TWord op = pcCurrent < memory.size(MemArea_P) ? memory.peek(MemArea_P, pcCurrent) : 0;
    const uint32_t words = op ? opcodeMatcher.getOpWordCount(op) : 1;
    // Continues after the instruction, counted from pcCurrent and not from regs.pc: a two-word
    // instruction at $0001FE resumes at $000200. A zero word or an address outside P is skipped as
    // one word, and the sum wraps at 24 bits.
    regs.pc = (pcCurrent + words) & g_mask24;
}

void DSP::logSC(const char* func) {
    // Skips each function whose name contains an upper-case "DO" anywhere, not just at the start.
    if (std::strstr(func, "DO")) return;
    DSP56K_LOG_AT(531, stackIndent() << " SC=" << DSP56K_HEX(regs.sc) << " pcOld=" << pcCurrent << " pcNew=" << regs.pc
                                     << " ictr=" << (instructions & g_mask24) << " func=" << func);
}

void DSP::dumpCCCC() {
    // Indexed by the 4-bit condition code, so the order matters. The label at i + 8 is the
    // opposite of the one at i: 2 is "!=" and 10 is "==".
    static const char* const labels[16] = {
        "CCCC Carry Clear        ", "CCCC >=                 ", "CCCC !=                 ", "CCCC Plus               ",
        "CCCC Not normalized     ", "CCCC Extension clear    ", "CCCC Limit clear        ", "CCCC >                  ",
        "CCCC Carry Set (lower)  ", "CCCC <                  ", "CCCC ==                 ", "CCCC Minus              ",
        "CCCC Normalized         ", "CCCC Extension Set      ", "CCCC Limit Set          ", "CCCC <=                 ",
    };
    for (uint32_t i = 0; i < 16; ++i) DSP56K_LOG_AT(602 + i, labels[i] << (regFile.evalCondition(i) ? 1 : 0));
}

// ---- debugger hook ----

void DSP::setDebugger(DspDebugger* hook) {
    // Setting the same hook again does nothing, so it gets no second attach or detach call.
    if (hook == debugger) return;
    if (debugger) debugger->onDetach(*this);
    // Switched between the two callbacks: the old hook is still installed during onDetach, and the
    // new one already is during onAttach. Null only detaches.
    debugger = hook;
    if (!hook) return;
    hook->onAttach(*this);
    // Follows onAttach, so the hook is attached before the recompiler calls it about blocks.
    if (jit) jit->announceBlocks(*hook);
}
}  // namespace dsp56k
