// Seeded random programs with transfers of control through the differential harness: straight
// runs of translated instructions, broken by BRA, Bcc, JMP, Jcc (short, long, absolute-ea and
// register forms), bit-test branches and jumps on memory, peripherals and registers (taken or
// not), subroutine calls (JSR, BSR, JScc, BScc, JSCLR, BSSET, ...) into two subroutines after
// the STOP, one ending with RTS and one with RTI, REP in every form (an immediate count of 0 to
// 13, a count in R5, in X:$5 and in X:(R4)), and DO and DOR loops (immediate or register count,
// nested up to three deep, with BRKcc inside). Every transfer goes forward or into a
// subroutine, so every program ends.
//   VQ4K_JITSEEDS=<n>  runs n seeds per variant (a longer run by hand)
//   VQ4K_BRFORM=<k>    makes every transfer of form k (the cases of randomTransfer), by hand
//   VQ4K_BRCALL=0|1    makes every transfer a jump (0) or a call (1), by hand

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/dsp56k/jit/env_numbers.h"
#include "tests/dsp56k/jit/jit_programs.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace jit_branches_random {
constexpr TWord g_stop = 0x000087, g_rts = 0x00000C, g_rti = 0x000004;
constexpr TWord g_moveLongR5 = 0x65F400;  // MOVE #>xxxxxx,R5

// A unit of the program: words, and for a transfer the unit it goes to (patched at layout).
struct Unit {
    std::vector<TWord> words;
    int target = -1;  // unit index, -2 the RTS subroutine, -3 the RTI subroutine
    enum Patch { None, ExtRelative, ExtAbsolute, Short12, Short9, R5Relative, R5Absolute, LoopEnd, LoopEndRelative } patch =
        None;
    uint32_t patchWord = 0;  // the word that receives the target
};

// Register-field values that are safe to read in a bit test: X0, X1, Y0, Y1, A, B, R0-R7.
TWord bitTestRegister(std::mt19937_64& rng) {
    static const TWord codes[] = {4, 5, 6, 7, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    return codes[rng() % (sizeof(codes) / sizeof(codes[0]))];
}

// Bit 5 of a bit-test branch (whether it branches on a set or on a clear bit). Every draw of a
// word is a statement of its own, so that a seed makes the same program whichever compiler
// built the test.
TWord bitSet(std::mt19937_64& rng) { return static_cast<TWord>(rng() & 1) << 5; }

// Straight-line words that leave the control state alone: no write of SR's mode byte, LA, LC,
// SP, SSH, SSL, SC or an M register, no read of SSH, no P writes (so that the transfers stay
// where they are; the random straight-line tests cover those).
std::vector<std::vector<TWord>> straightRuns(uint64_t seed, size_t instructions) {
    const RandomProgram p = makeJitProgram(seed, instructions, ProgramMix::Translated);
    const OpcodeMatcher matcher;
    std::vector<std::vector<TWord>> out;
    constexpr RegisterMask bad = (RegisterMask(1) << RegLA) | (RegisterMask(1) << RegLC) |
                                 (RegisterMask(1) << RegSSH) | (RegisterMask(1) << RegSSL) |
                                 (RegisterMask(1) << RegSP) | (RegisterMask(1) << RegSC) |
                                 (RegisterMask(1) << RegMR) | (RegisterMask(1) << RegEMR) |
                                 (RegisterMask(1) << RegPC) | (RegisterMask(1) << RegVBA) |
                                 (((RegisterMask(1) << 8) - 1) << RegM0);
    for (size_t i = 0; i + 1 < p.words.size();) {
        const TWord op = p.words[i];
        const uint32_t n = std::max<uint32_t>(1, matcher.getOpWordCount(op));
        Instruction first = InstructionNone, second = InstructionNone;
        matcher.getInstructionTypes(op, first, second);
        uint64_t w = 0, r = 0;
        matcher.getRegistersForOpcode(w, r, op);
        bool keep = !(w & bad) && !(r & (RegisterMask(1) << RegSSH));
        for (Instruction inst : {first, second})
            if (inst == Movem_ea || inst == Movem_aa || inst == Movep_ppP || inst == Movep_qqP) keep = false;
        if (keep) out.emplace_back(p.words.begin() + static_cast<long>(i), p.words.begin() + static_cast<long>(i + n));
        i += n;
    }
    return out;
}

// A random transfer to a later unit (or a call of a subroutine).
Unit randomTransfer(std::mt19937_64& rng, int self, int units) {
    Unit u;
    const int forward = self + 1 + static_cast<int>(rng() % 6);
    u.target = std::min(forward, units - 1);
    const TWord cc = static_cast<TWord>(rng() % 16);
    const TWord n = static_cast<TWord>(rng() % 24);
    const TWord s = static_cast<TWord>((rng() & 1) << 6);
    const TWord aa = static_cast<TWord>(rng() % 64) << 8;
    bool call = (rng() % 4) == 0;
    if (const char* c = std::getenv("VQ4K_BRCALL")) call = *c == '1';
    if (call) u.target = (rng() & 1) ? -2 : -3;
    uint64_t form = rng() % (call ? 9 : 17);
    if (const char* only = std::getenv("VQ4K_BRFORM")) form = std::strtoull(only, nullptr, 0);
    switch (form) {
        // calls (and, with call false, the same forms as jumps)
        case 0: u.words = {call ? 0x0D1080u : 0x0D10C0u, 0}; u.patch = Unit::ExtRelative; break;       // BSR/BRA xxxx
        case 1: u.words = {call ? 0x0D1000u | cc : 0x0D1040u | cc, 0}; u.patch = Unit::ExtRelative; break;  // BScc/Bcc xxxx
        case 2: u.words = {call ? 0x0D0000u : 0x0C0000u}; u.patch = Unit::Short12; break;               // JSR/JMP xxx
        case 3: u.words = {call ? 0x0F0000u | (cc << 12) : 0x0E0000u | (cc << 12)}; u.patch = Unit::Short12; break;  // JScc/Jcc xxx
        case 4: u.words = {call ? 0x0BF080u : 0x0AF080u, 0}; u.patch = Unit::ExtAbsolute; break;        // JSR/JMP ea (absolute)
        case 5: u.words = {call ? 0x0BF0A0u | cc : 0x0AF0A0u | cc, 0}; u.patch = Unit::ExtAbsolute; break;  // JScc/Jcc ea
        case 6:  // JSR/JMP (R5) or JScc/Jcc (R5)+
            u.words = {g_moveLongR5, 0, (rng() & 1) ? (call ? 0x0BE580u : 0x0AE580u) : (call ? 0x0BDDA0u | cc : 0x0ADDA0u | cc)};
            u.patch = Unit::R5Absolute;
            u.patchWord = 1;
            break;
        case 7:  // BSR/BRA R5, BScc/Bcc R5
            u.words = {g_moveLongR5, 0, (rng() & 1) ? (call ? 0x0D1D80u : 0x0D1DC0u) : (call ? 0x0D1D00u | cc : 0x0D1D40u | cc)};
            u.patch = Unit::R5Relative;
            u.patchWord = 1;
            break;
        case 8:  // JSCLR / JSSET / BSCLR / BSSET #n,X:aa or JCLR / JSET / BRCLR / BRSET
            if (rng() & 1) {
                u.words = {(call ? 0x0B0080u : 0x0A0080u) | aa | s | (static_cast<TWord>(rng() & 1) << 5) | n, 0};
                u.patch = Unit::ExtAbsolute;
            } else {
                u.words = {(call ? 0x0D8080u : 0x0C8080u) | aa | s | (static_cast<TWord>(rng() & 1) << 5) | n, 0};
                u.patch = Unit::ExtRelative;
            }
            break;
        // jumps only
        case 9:  // BRA xxx, Bcc xxx (9-bit displacement, forward and short)
            u.words = {(rng() & 1) ? 0x050C00u : 0x050400u | (cc << 12)};
            u.patch = Unit::Short9;
            break;
        case 10: {  // BRCLR / BRSET #n,X:pp
            const TWord pp = static_cast<TWord>(rng() % 64) << 8;
            u.words = {0x0CC000u | pp | s | bitSet(rng) | n, 0};
            u.patch = Unit::ExtRelative;
            break;
        }
        case 11: {  // BRCLR / BRSET #n,X:qq
            const TWord qq = static_cast<TWord>(rng() % 64) << 8;
            u.words = {0x048000u | qq | s | bitSet(rng) | n, 0};
            u.patch = Unit::ExtRelative;
            break;
        }
        case 12: {  // JCLR / JSET #n,S
            const TWord reg = bitTestRegister(rng) << 8;
            u.words = {0x0AC000u | reg | bitSet(rng) | n, 0};
            u.patch = Unit::ExtAbsolute;
            break;
        }
        case 13: {  // BRCLR / BRSET #n,S
            const TWord reg = bitTestRegister(rng) << 8;
            u.words = {0x0CC080u | reg | bitSet(rng) | n, 0};
            u.patch = Unit::ExtRelative;
            break;
        }
        case 14: {  // BRCLR / BRSET #n,X:(Rn)+ (Rn from the straight code: anywhere in X)
            const TWord rn = static_cast<TWord>(rng() % 8) << 8;
            u.words = {0x0C8000u | (3u << 11) | rn | s | bitSet(rng) | n, 0};
            u.patch = Unit::ExtRelative;
            break;
        }
        case 15: {  // JCLR / JSET #n,X:pp
            const TWord pp = static_cast<TWord>(rng() % 64) << 8;
            u.words = {0x0A8080u | pp | s | bitSet(rng) | n, 0};
            u.patch = Unit::ExtAbsolute;
            break;
        }
        default: {  // JCLR / JSET #n,X:qq
            const TWord qq = static_cast<TWord>(rng() % 64) << 8;
            u.words = {0x018080u | qq | s | bitSet(rng) | n, 0};
            u.patch = Unit::ExtAbsolute;
            break;
        }
    }
    return u;
}

struct BranchProgram {
    std::vector<TWord> words;
    TWord stop = 0;
};

BranchProgram makeBranchProgram(uint64_t seed) {
    std::mt19937_64 rng(seed * 0x2545F4914F6CDD1Dull + 7);
    auto runs = straightRuns(seed, 160);
    std::vector<Unit> units;
    size_t next = 0;
    auto straight = [&](size_t count) {
        for (size_t i = 0; i < count && next < runs.size(); ++i) units.push_back({runs[next++]});
    };
    const OpcodeMatcher matcher;
    // REP of the next straight instruction, the count immediate, in R5, in X:$5 or in X:(R4)
    auto repeated = [&] {
        while (next < runs.size() && !JitOps::isRepeatable(matcher, runs[next][0])) units.push_back({runs[next++]});
        if (next >= runs.size()) return;
        const TWord n = static_cast<TWord>(rng() % 9);
        switch (rng() % 5) {
            case 0: units.push_back({{0x0600A0u | ((n & 0xFF) << 8)}}); break;              // REP #n
            case 1: units.push_back({{0x0600A0u | (((n + 5) & 0xFF) << 8)}}); break;        // REP #n (loop)
            case 2: units.push_back({{g_moveLongR5, n, 0x06D520u}}); break;                 // REP R5
            case 3: units.push_back({{g_moveLongR5, n, 0x657000u, 5, 0x060520u}}); break;   // REP X:$5
            default: units.push_back({{g_moveLongR5, n, 0x657000u, 5, 0x64F400u, 5, 0x066420u}}); break;  // REP X:(R4)
        }
        units.push_back({runs[next++]});
    };
    std::vector<bool> insideLoop;
    // a DO or DOR loop (count immediate or in R5) around straight code, perhaps a BRKcc and a
    // nested loop; the patch of the loop instruction names the unit of its last word
    std::function<void(int)> loop = [&](int depth) {
        const TWord n = static_cast<TWord>(rng() % 5);
        const bool relative = rng() & 1;
        const size_t at = units.size();
        if (rng() & 1) {
            units.push_back({{(relative ? 0x060090u : 0x060080u) | (n << 8), 0}});
        } else {
            units.push_back({{g_moveLongR5, n, relative ? 0x06D510u : 0x06D500u, 0}});
            units.back().patchWord = 3;
        }
        units[at].patch = relative ? Unit::LoopEndRelative : Unit::LoopEnd;
        if (!units[at].patchWord) units[at].patchWord = 1;
        straight(1 + rng() % 2);
        if (rng() % 3 == 0) units.push_back({{0x000210u | static_cast<TWord>(rng() % 16)}});  // BRKcc
        if (depth < 2 && rng() % 2 == 0) loop(depth + 1);
        units.push_back({{0x000000}});  // the last word of the body, a NOP
        units[at].target = static_cast<int>(units.size()) - 1;
        // no transfer lands inside the body: one that would goes to the word after the loop
        if (depth == 0)
            for (size_t k = at + 1; k < units.size(); ++k) insideLoop.resize(units.size() + 1), insideLoop[k] = true;
    };
    while (next < runs.size() && units.size() < 120) {
        straight(1 + rng() % 4);
        if (rng() % 3 == 0) repeated();
        if (rng() % 3 == 0) loop(0);
        units.push_back(randomTransfer(rng, static_cast<int>(units.size()), 1 << 30));
    }
    units.push_back({{g_stop}});
    const int stopUnit = static_cast<int>(units.size()) - 1;
    const size_t subRts = units.size();
    straight(2);
    units.push_back({{g_rts}});
    const size_t subRti = units.size();
    straight(2);
    units.push_back({{g_rti}});

    std::vector<TWord> address(units.size());
    TWord a = 0x100;
    for (size_t i = 0; i < units.size(); ++i) {
        address[i] = a;
        a += static_cast<TWord>(units[i].words.size());
    }
    BranchProgram p;
    p.stop = address[static_cast<size_t>(stopUnit)];
    for (size_t i = 0; i < units.size(); ++i) {
        Unit& u = units[i];
        if (u.patch == Unit::None) {
            p.words.insert(p.words.end(), u.words.begin(), u.words.end());
            continue;
        }
        int target = std::min(u.target, stopUnit);
        while (target >= 0 && static_cast<size_t>(target) < insideLoop.size() && insideLoop[static_cast<size_t>(target)])
            ++target;
        const TWord to = u.target == -2 ? address[subRts]
                         : u.target == -3 ? address[subRti]
                                          : address[static_cast<size_t>(std::min(target, stopUnit))];
        if (u.patch == Unit::LoopEnd || u.patch == Unit::LoopEndRelative) {
            const size_t last = static_cast<size_t>(u.target);
            const TWord lastWord = address[last] + static_cast<TWord>(units[last].words.size()) - 1;
            const TWord loopAt = address[i] + u.patchWord - 1;
            u.words[u.patchWord] = u.patch == Unit::LoopEnd ? lastWord : ((lastWord - loopAt) & g_mask24);
            p.words.insert(p.words.end(), u.words.begin(), u.words.end());
            continue;
        }
        const TWord at = address[i] + (u.patch == Unit::R5Absolute || u.patch == Unit::R5Relative ? 2 : 0);
        const TWord d = (to - at) & g_mask24;
        switch (u.patch) {
            case Unit::ExtRelative: u.words[1] = d; break;
            case Unit::ExtAbsolute: u.words[1] = to; break;
            case Unit::Short12: u.words[0] |= to & 0xFFF; break;
            case Unit::Short9:
                if (d < 256)
                    u.words[0] |= ((d >> 5) & 0xF) << 6 | (d & 0x1F);
                else
                    u.words = {0x000000};  // too far for the short form: a NOP
                break;
            case Unit::R5Relative: u.words[u.patchWord] = d; break;
            case Unit::R5Absolute: u.words[u.patchWord] = to; break;
            default: break;
        }
        p.words.insert(p.words.end(), u.words.begin(), u.words.end());
    }
    return p;
}

TEST(JitProgramControlRandom, TransfersOfControlAndRepeatsMatchTheInterpreter) {
    QuietLog quiet;
    const uint64_t seeds = seedCount(40);
    for (uint32_t perBlock : {0u, 1u}) {
        for (uint64_t seed = 1; seed <= seeds; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (perBlock ? ", one instruction per block" : ""));
            const BranchProgram p = makeBranchProgram(seed);
            JitHarness h([&](JitSettings& s) {
                s.maxInstructionsPerBlock = perBlock;
                // a move may load Mn with 0: Rn then walks with reverse carry in both engines
                s.bitReverseAgu = 1;
            });
            h.setSeed(seed);
            h.program(0x100, p.words);
            std::mt19937_64 rng(seed);
            std::vector<TWord> v(24);
            for (TWord& w : v) w = static_cast<TWord>(rng()) & g_mask24;
            h.both([&](Bench& b) {
                DspRegs& r = b.dsp.regs;
                r.x = makeReg48(v[0], v[1]);
                r.y = makeReg48(v[2], v[3]);
                r.a = makeAcc(0, v[4], v[5]);
                r.b = makeAcc(0xFF, v[6], 0);
                for (int i = 0; i < 8; ++i) {
                    r.r[i] = v[8 + i] & 0xFFF;
                    r.n[i] = v[16 + i] & 0xFF;
                }
                for (TWord i = 0; i < 0x1000; ++i) {
                    b.mem.set(MemArea_X, i, (i * 0x9E3779u) & g_mask24);
                    b.mem.set(MemArea_Y, i, (i * 0x7F4A7Cu + 0x123) & g_mask24);
                }
                b.px.values[0xFFFFB3] = 0x002000;
                b.px.values[0xFFFFC5] = 0x0000AA;
                b.dsp.setSR(0x000300 | (v[7] & 0xFF));
            });
            h.setPC(0x100);
            h.modeChanged();
            if (!h.runTo(p.stop, static_cast<uint32_t>(p.words.size() * 4 + 64))) break;
            EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();
        }
    }
}

}  // namespace jit_branches_random
