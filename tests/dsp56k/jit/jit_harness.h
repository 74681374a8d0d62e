#pragma once

// The differential harness of the recompiler: two DSPs with the same memory and registers, one
// run by the interpreter (the reference), one by the recompiler. The recompiled DSP runs one
// dispatch at a time (one block, or a chain of linked blocks); the interpreter steps until its
// instruction counter has caught up; then the whole register block (SR with its deferred bits
// computed), the system stack, X, Y and P memory and both counters must agree, and the
// recompiled DSP must satisfy the invariants of the value forms (accumulator bits 7-0 zero,
// 24-bit registers and memory words below 2^24, X and Y below 2^48). A mismatch is reported
// with the seed, the DSP disassembly of the block and its host code.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp56k/core/disassembler.h"
#include "dsp56k/core/logging.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit.h"
#include "tests/dsp56k/interpreter/interp_harness.h"
#include "tests/dsp56k/jit/interrupt_schedule.h"

namespace dsp56k::test {
// Drops the log sink's lines for a scope (the recompiler's bracketed notices on standard error are
// not affected).
struct QuietLog {
    static void drop(const std::string&) {}
    LogSink previous = setLogSink(&drop);
    ~QuietLog() { setLogSink(previous); }
};

class JitHarness {
public:
    // xKind: the kind of both DSPs' X peripheral sets (RecordingPeripherals::KindScheduling for
    // scheduleInterrupts)
    explicit JitHarness(const std::function<void(JitSettings&)>& configure = {},
                        uint32_t xKind = IPeripherals::KindNop)
        : m_ref(xKind), m_rec(xKind) {
        m_refLog.attach(m_ref.dsp);
        m_recLog.attach(m_rec.dsp);
        m_jit = std::make_unique<Jit>(m_rec.dsp);
        m_jit->setCaptureListings(true);
        // the emitter checks every instruction: a translator fault fails the block (and the test)
        m_jit->settings().validateCode = 1;
        // run-time addresses in the peripheral range reach the peripherals, as in the interpreter
        m_jit->settings().dynamicPeripheralAccess = 1;
        if (configure) configure(m_jit->settings());
        m_rec.dsp.setEngine(DSP::Engine::Recompiler);
        m_rec.px.log.clear();
        m_rec.py.log.clear();
    }

    Bench& reference() { return m_ref; }
    Bench& recompiled() { return m_rec; }
    Jit& jit() { return *m_jit; }
    void setSeed(uint64_t seed) { m_seed = seed; }

    // ---- set-up on both DSPs ----
    void program(TWord at, const std::vector<TWord>& words) {
        for (Bench* b : {&m_ref, &m_rec}) {
            TWord a = at;
            for (TWord w : words) b->dsp.writePMemory(a++, w);
            if (a > b->programEnd) b->programEnd = a;
        }
    }
    void both(const std::function<void(Bench&)>& f) {
        f(m_ref);
        f(m_rec);
    }
    bool loadLod(const std::string& path) { return m_ref.loadLod(path) && m_rec.loadLod(path); }
    void setPC(TWord pc) {
        m_ref.dsp.setPC(pc);
        m_rec.dsp.setPC(pc);
    }
    // After registers that select the mode (M0-M7, SR) were set directly.
    void modeChanged() { m_jit->setDspMode(); }
    // Both DSPs queue the vector at the same seeded instruction counts while they run (the
    // harness made with the scheduling kind); the interrupts taken are compared with the rest.
    void scheduleInterrupts(uint64_t seed, uint32_t vector, uint32_t maxGap) {
        for (Bench* b : {&m_ref, &m_rec}) {
            b->px.schedule = InterruptSchedule(seed, vector, maxGap);
            b->px.nextExec = 0;
        }
    }
    const InterruptLog& interruptsTaken() const { return m_recLog; }

    // ---- running ----
    // One dispatch of the recompiled DSP, the interpreter up to the same instruction count,
    // then the comparison. False (with a gtest failure) on a mismatch.
    bool step() {
        const TWord pc = m_rec.dsp.regs.pc;
        m_before = m_rec.dsp.regs;
        m_rec.dsp.exec();
        uint32_t guard = 0;
        while (m_ref.dsp.instructions < m_rec.dsp.instructions && guard++ < 10000000) m_ref.dsp.interpretOne();
        // the interpreter may run ahead (a DO or REP runs in one of its steps): the recompiled
        // DSP catches up, and the states are compared once the counts meet
        guard = 0;
        while (m_rec.dsp.instructions < m_ref.dsp.instructions && guard++ < 10000000) m_rec.dsp.exec();
        ++m_steps;
        return compare(pc);
    }

    // Steps until the recompiled DSP's PC reaches stop, or maxSteps dispatches ran.
    bool runTo(TWord stop, uint32_t maxSteps = 100000) {
        for (uint32_t i = 0; i < maxSteps; ++i) {
            if (m_rec.dsp.regs.pc == stop) return true;
            if (!step()) return false;
        }
        ADD_FAILURE() << "runTo: PC " << std::hex << stop << " not reached, PC is " << m_rec.dsp.regs.pc << seedText();
        return false;
    }

    // The whole comparison (also usable after running both DSPs otherwise).
    bool compare(TWord blockPc) {
        std::string diff = differences();
        std::string inv = registerInvariantViolations(m_rec.dsp) + m_wideWords.violations(m_rec.dsp);
        if (m_jit->failureCount() != m_failuresSeen) {
            m_failuresSeen = m_jit->failureCount();
            inv += "  compilation failed at P:" + hex6(m_jit->lastFailurePc()) + ": " + m_jit->lastFailure() + "\n";
        }
        if (diff.empty() && inv.empty()) return true;
        ADD_FAILURE() << "after the block at P:" << hex6(blockPc) << " (dispatch " << m_steps << ")" << seedText()
                      << "\n"
                      << diff << inv << "address registers before:" << addressRegisters(m_before) << "\nDSP code:\n"
                      << disassembly(blockPc) << "host code:\n"
                      << hostListing(blockPc);
        return false;
    }

    std::string differences() {
        return registerDifferences(m_ref.dsp, m_rec.dsp) + InterruptLog::differences(m_refLog, m_recLog) +
               memoryDifferences(m_ref.dsp, m_rec.dsp, 8) + accessDifferences(m_ref.px.log, m_rec.px.log);
    }

    // The registers of the interpreted DSP a against the recompiled b (SR with its deferred
    // bits computed, the M registers' derived words), the system stack and both counters; the
    // counters and the PC first.
    static std::string registerDifferences(DSP& a, DSP& b) {
        std::stringstream s;
        a.flushLazyCcr();
        b.flushLazyCcr();
        const DspRegs& r = a.regs;
        const DspRegs& j = b.regs;
        auto cmp = [&](const std::string& name, uint64_t x, uint64_t y) {
            if (x != y)
                s << "  " << name << ": interpreter " << std::hex << x << ", recompiler " << y << std::dec << "\n";
        };
        cmp("instructions", a.instructions, b.instructions);
        cmp("cycles", a.cycles, b.cycles);
        cmp("PC", r.pc, j.pc);
        cmp("X", r.x, j.x);
        cmp("Y", r.y, j.y);
        cmp("A", static_cast<uint64_t>(r.a), static_cast<uint64_t>(j.a));
        cmp("B", static_cast<uint64_t>(r.b), static_cast<uint64_t>(j.b));
        for (int i = 0; i < 8; ++i) {
            const std::string n = std::to_string(i);
            cmp("R" + n, r.r[i], j.r[i]);
            cmp("N" + n, r.n[i], j.n[i]);
            cmp("M" + n, r.m[i], j.m[i]);
            cmp("moduloMask" + n, r.moduloMask[i], j.moduloMask[i]);
            cmp("moduloSize" + n, r.moduloSize[i], j.moduloSize[i]);
        }
        cmp("SR", r.sr, j.sr);
        cmp("OMR", r.omr, j.omr);
        cmp("LA", r.la, j.la);
        cmp("LC", r.lc, j.lc);
        cmp("SP", r.sp, j.sp);
        cmp("SC", r.sc, j.sc);
        for (int i = 0; i < 16; ++i) cmp("SS" + std::to_string(i), r.ss[i], j.ss[i]);
        cmp("SZ", r.sz, j.sz);
        cmp("VBA", r.vba, j.vba);
        cmp("EP", r.ep, j.ep);
        return s.str();
    }

    // P, X and Y memory of the reference against the recompiled DSP (the first `shown` differing
    // words of each).
    static std::string memoryDifferences(DSP& ref, DSP& rec, uint32_t shown) {
        std::stringstream s;
        for (EMemArea area : {MemArea_P, MemArea_X, MemArea_Y}) {
            const TWord* p = ref.memory.base(area);
            const TWord* q = rec.memory.base(area);
            const TWord size = ref.memory.size(area);
            if (std::memcmp(p, q, sizeof(TWord) * size) == 0) continue;
            uint32_t n = 0;
            for (TWord i = 0; i < size && n < shown; ++i) {
                if (p[i] == q[i]) continue;
                s << "  "
                  << "PXY"[area] << ":" << hex6(i) << ": interpreter " << hex6(p[i]) << ", recompiler " << hex6(q[i])
                  << "\n";
                ++n;
            }
        }
        return s.str();
    }

    // The X peripheral accesses of the two DSPs.
    static std::string accessDifferences(const std::vector<RecordingPeripherals::Access>& la,
                                         const std::vector<RecordingPeripherals::Access>& lb) {
        if (la.size() == lb.size() && std::equal(la.begin(), la.end(), lb.begin())) return {};
        return "  X peripheral accesses differ (" + std::to_string(la.size()) + " and " + std::to_string(lb.size()) +
               ")\n";
    }

    static std::string registerInvariantViolations(DSP& d) {
        std::stringstream s;
        const DspRegs& r = d.regs;
        if (r.a & 0xFF) s << "  A has bits 7-0 set: " << std::hex << r.a << std::dec << "\n";
        if (r.b & 0xFF) s << "  B has bits 7-0 set: " << std::hex << r.b << std::dec << "\n";
        if (r.x >> 48) s << "  X above 48 bits\n";
        if (r.y >> 48) s << "  Y above 48 bits\n";
        auto w24 = [&](const char* n, uint32_t v) {
            if (v >> 24) s << "  " << n << " above 24 bits: " << std::hex << v << std::dec << "\n";
        };
        for (int i = 0; i < 8; ++i) {
            w24("R", r.r[i]);
            w24("N", r.n[i]);
            w24("M", r.m[i]);
        }
        w24("SR", r.sr);
        w24("OMR", r.omr);
        w24("PC", r.pc);
        w24("LA", r.la);
        w24("LC", r.lc);
        w24("SZ", r.sz);
        w24("VBA", r.vba);
        w24("EP", r.ep);
        for (uint64_t e : r.ss)
            if (e >> 48) s << "  a stack entry above 48 bits\n";
        return s.str();
    }

    // The invariants of the registers and of every word of P, X and Y memory.
    static std::string invariantViolations(DSP& d) {
        std::string s = registerInvariantViolations(d);
        for (EMemArea area : {MemArea_P, MemArea_X, MemArea_Y}) {
            const TWord size = d.memory.size(area);
            const TWord at = firstWideWord(d.memory.base(area), 0, size);
            if (at != size) s += wideWordLine(area, at);
        }
        return s;
    }

    // The first word of p[from, to) with bits above 24 (to when none): the words of a block are
    // ORed and only a block with such a bit is searched, since the harness looks at the whole
    // memory after every dispatch, in unoptimised test builds too.
    static TWord firstWideWord(const TWord* p, TWord from, TWord to) {
        constexpr TWord kRun = 64;
        for (TWord at = from; at < to; at += kRun) {
            const TWord end = std::min(to, at + kRun);
            TWord any = 0;
            for (TWord i = at; i < end; ++i) any |= p[i];
            if ((any >> 24) == 0) continue;
            for (TWord i = at; i < end; ++i)
                if (p[i] >> 24) return i;
        }
        return to;
    }

    static std::string wideWordLine(EMemArea area, TWord at) {
        return std::string("  ") + "PXY"[area] + ":" + hex6(at) + " above 24 bits\n";
    }

    // The memory invariant of one DSP after each dispatch, looking only at the blocks of memory
    // that changed since the last look (found by memcmp against a copy): a block that held a
    // word above 24 bits is not copied, so it is reported again at the next look, as a look at
    // the whole memory would.
    class WideWordWatch {
    public:
        std::string violations(DSP& d) {
            std::string s;
            for (EMemArea area : {MemArea_P, MemArea_X, MemArea_Y}) {
                const TWord* p = d.memory.base(area);
                const TWord size = d.memory.size(area);
                if (m_size[area] != size) {
                    // zeroed by calloc: pages of memory that stay zero are never touched
                    m_seen[area].reset(static_cast<TWord*>(std::calloc(size ? size : 1, sizeof(TWord))));
                    if (!m_seen[area]) throw std::bad_alloc();
                    m_size[area] = size;
                    m_clean[area] = false;
                }
                TWord* seen = m_seen[area].get();
                const bool wasClean = m_clean[area];
                TWord first = size;
                for (TWord at = 0; at < size && first == size; at += kBlock) {
                    const TWord n = std::min(kBlock, size - at);
                    if (wasClean && std::memcmp(p + at, seen + at, n * sizeof(TWord)) == 0) continue;
                    const TWord wide = firstWideWord(p, at, at + n);
                    if (wide != at + n) {
                        first = wide;
                        break;
                    }
                    std::memcpy(seen + at, p + at, n * sizeof(TWord));
                }
                m_clean[area] = first == size;
                if (first != size) s += wideWordLine(area, first);
            }
            return s;
        }

    private:
        struct Free {
            void operator()(TWord* p) const { std::free(p); }
        };
        static constexpr TWord kBlock = 1024;
        std::unique_ptr<TWord[], Free> m_seen[MemArea_COUNT];
        TWord m_size[MemArea_COUNT] = {};
        bool m_clean[MemArea_COUNT] = {};
    };

    std::string disassembly(TWord pc) {
        Disassembler d(m_ref.dsp.getOpcodeMatcher());
        std::stringstream s;
        const JitBlockRuntimeData* b = m_jit->currentChain() ? m_jit->currentChain()->blockAt(pc) : nullptr;
        const uint32_t words = b ? b->info.words : 8;
        for (uint32_t a = pc; a < pc + words;) {
            std::string text;
            TWord op, ext;
            m_ref.dsp.memory.getOpcode(a, op, ext);
            const uint32_t n = d.disassemble(text, op, ext, a);
            s << "  P:" << hex6(a) << "  " << hex6(op) << "  " << text << "\n";
            a += n ? n : 1;
        }
        return s.str();
    }

    // The host code of the block that starts at pc (in any chain: the block may have switched
    // the mode).
    std::string hostListing(TWord pc) {
        std::string text;
        m_jit->forEachBlock([&](JitDspMode mode, const JitBlockRuntimeData& b) {
            if (b.info.pc == pc && text.empty()) text = "mode " + hex6(mode) + ":\n" + b.hostListing;
        });
        return text.empty() ? std::string("  (no block at this address any more)\n") : text;
    }

    std::string seedText() const { return m_seed ? " [seed " + std::to_string(m_seed) + "]" : std::string(); }

    static std::string addressRegisters(const DspRegs& r) {
        std::stringstream s;
        for (int i = 0; i < 8; ++i)
            s << " R" << i << "=" << hex6(r.r[i]) << " N" << i << "=" << hex6(r.n[i]) << " M" << i << "="
              << hex6(r.m[i]);
        s << " SR=" << hex6(r.sr);
        return s.str();
    }

    static std::string hex6(uint64_t v) {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%06llx", static_cast<unsigned long long>(v));
        return buf;
    }

private:
    Bench m_ref;
    Bench m_rec;
    InterruptLog m_refLog, m_recLog;
    std::unique_ptr<Jit> m_jit;
    uint64_t m_seed = 0;
    uint64_t m_steps = 0;
    uint64_t m_failuresSeen = 0;
    DspRegs m_before{};
    WideWordWatch m_wideWords;
};

// A block written by hand in a test: the test emits into `block` (with its register cache,
// scratch pool and stack as a translator would use them), then run() clears the register cache,
// adds the prologue and the epilogue and executes the code once on the bench's DSP at P:$100.
struct HandBuiltBlock {
    Bench bench;
    Jit jit{bench.dsp};
    Jit::EmitterBundle* bundle = jit.acquireEmitter(0x100);
    JitBlock& block = *bundle->block;

    HandBuiltBlock() {
        bundle->code.init(jit.blockRuntime().environment());
        bundle->code.attach(bundle->emitter.get());
    }
    ~HandBuiltBlock() { jit.releaseEmitter(bundle); }

    void run() {
        block.regs().clear();
        block.stack().insertPrologue(nullptr);
        block.stack().popAll();
        block.asm_().ret();
        block.asm_().finalize();
        JitEntryFunc fn = nullptr;
        ASSERT_EQ(jit.blockRuntime().add(&fn, &bundle->code), asmjit::kErrorOk);
        jit.trampolines().execOne(&bench.dsp.regs, 0x100, fn);
        jit.blockRuntime().release(fn);
    }
};

// The interpreter steps until its instruction counter equals the recompiled DSP's.
inline void catchUp(JitHarness& h) {
    DSP& ref = h.reference().dsp;
    while (ref.instructions < h.recompiled().dsp.instructions) ref.interpretOne();
}

}  // namespace dsp56k::test
