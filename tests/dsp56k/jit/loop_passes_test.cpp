// The recompiler's loop passes (a DO or REP body of parallel moves and ALU operations run as a
// stretch of host passes, its pointers' walk worked out at the loop's entry) against the
// interpreter: every form of a multiply with loads through both kinds of address register, run
// one dispatch at a time and to small cycle targets (the runs end inside the loop), with sums
// that overflow in some passes; bodies of every shape the instrument's programs have (taps with
// loads before the multiply, stores with limiting, (Rn)+Nn, (Rn)-, -(Rn) and (Rn) with no update,
// X:R and R:Y moves, register moves, additions, shifts, transfers, rounding) over linear and
// modulo registers, the buffers wrapping inside a stretch or not; and the edges of the loop's
// entry checks: buffers at the first word of an area (on the memory layout with nothing mapped
// below X:0 too), registers outside their buffers or near the end of their areas, the end of the
// 24-bit range, loops too short for a stretch, and the last pass overflowing.

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/peripherals/peripherals.h"
#include "tests/dsp56k/jit/host_features.h"
#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
enum class Layout {
    Flat64K,      // one store of P, X and Y of 64K words each (the test benches')
    Flat16M,      // the same with the whole 24-bit range (the machine's sizes)
    MappedViews,  // P, X and Y as views of a mapped store, nothing mapped below X:0
};

const char* layoutName(Layout l) {
    return l == Layout::Flat64K ? "flat, 64K words" : l == Layout::Flat16M ? "flat, 2^24 words" : "mapped views";
}

// (without them, the passes shift through CL and sum their products one at a time)
const char* featuresName(bool hidden) { return hidden ? "without BMI and AVX2" : "the host's features"; }

// A page of bytes $FF just below an address, where nothing is mapped there: a word read from
// the byte below X:0 would then take ones into its low bits. Nothing when the page is taken.
class OnesBelow {
public:
    explicit OnesBelow(const void* at) {
        void* const want = static_cast<uint8_t*>(const_cast<void*>(at)) - g_page;
        void* const p = ::mmap(want, g_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                               -1, 0);
        if (p == MAP_FAILED) return;
        if (p != want) {
            ::munmap(p, g_page);
            return;
        }
        std::memset(p, 0xFF, g_page);
        m_page = p;
    }
    ~OnesBelow() {
        if (m_page) ::munmap(m_page, g_page);
    }
    OnesBelow(const OnesBelow&) = delete;
    OnesBelow& operator=(const OnesBelow&) = delete;
    bool placed() const { return m_page != nullptr; }

private:
    static constexpr size_t g_page = 4096;
    void* m_page = nullptr;
};

// One DSP of the pair.
struct Side {
    DefaultMemoryValidator validator;
    std::unique_ptr<Memory> memory;
    // (placed before anything else is mapped: the next mappings would take the page)
    std::unique_ptr<OnesBelow> onesBelowX;
    PeripheralsNop px, py;
    std::unique_ptr<DSP> dsp;

    explicit Side(Layout layout) {
        if (layout == Layout::Flat64K)
            memory = std::make_unique<Memory>(validator, 0x10000);
        else if (layout == Layout::Flat16M)
            memory = std::make_unique<Memory>(validator);
        else {
            memory = std::make_unique<Memory>(validator, 0x10000, 0x10000, 0x8000, nullptr);
            onesBelowX = std::make_unique<OnesBelow>(memory->base(MemArea_X));
        }
        dsp = std::make_unique<DSP>(*memory, &px, &py);
        installInterpreter(*dsp);
        dsp->setSR(0xC00300);
    }
};

// The interpreter (the reference) and the recompiler on the same program and state.
class Pair {
public:
    explicit Pair(Layout layout) : m_ref(layout), m_rec(layout) {
        QuietLog quiet;
        m_jit = std::make_unique<Jit>(*m_rec.dsp);
        m_jit->setCaptureListings(true);
        m_jit->settings().validateCode = 1;
        m_rec.dsp->setEngine(DSP::Engine::Recompiler);
    }
    ~Pair() { m_jit.reset(); }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    bool mapped() const { return m_ref.memory->hasMemoryBuffer(); }
    // Whether the recompiled DSP has a page of ones below its X:0 (in the mapped layout).
    bool onesBelowX() const { return m_rec.onesBelowX && m_rec.onesBelowX->placed(); }
    template <class F>
    void both(F f) {
        f(*m_ref.dsp);
        f(*m_rec.dsp);
    }

    // Runs both to the STOP at `stop`: the recompiled DSP a dispatch at a time (slice 0) or to
    // cycle targets `slice` apart, the interpreter up to the same instruction count after each;
    // "" when the registers, the counters and the words written agree after every run.
    std::string run(TWord stop, uint32_t slice) {
        DSP& ref = *m_ref.dsp;
        DSP& rec = *m_rec.dsp;
        m_jit->setDspMode();
        for (uint32_t guard = 0; guard < 100000 && rec.regs.pc != stop; ++guard) {
            const TWord pc = rec.regs.pc;
            if (slice)
                rec.execUntil(rec.cycles + slice);
            else
                rec.exec();
            while (ref.instructions < rec.instructions) ref.interpretOne();
            while (rec.instructions < ref.instructions) rec.exec();
            const std::string d = JitHarness::registerDifferences(ref, rec);
            if (!d.empty()) return "after the run from P:" + JitHarness::hex6(pc) + "\n" + d + listing();
        }
        if (rec.regs.pc != stop) return "the STOP was not reached\n";
        for (EMemArea area : {MemArea_X, MemArea_Y})
            for (TWord a = 0; a < 0x4000; ++a)
                if (m_ref.memory->get(area, a) != m_rec.memory->get(area, a))
                    return std::string("XY"[area - 1], 1) + ":" + JitHarness::hex6(a) + " differs\n";
        return "";
    }

    const DSP& reference() const { return *m_ref.dsp; }
    // Whether the host code of the block at blockPc (the loop's) holds the text.
    bool loopCodeHas(const std::string& text, TWord blockPc = 0x102) const {
        return listing(blockPc).find(text) != std::string::npos;
    }

private:
    std::string listing(TWord blockPc = 0x102) const {
        std::string text;
        m_jit->forEachBlock([&](JitDspMode, const JitBlockRuntimeData& b) {
            if (b.info.pc == blockPc && text.empty()) text = b.hostListing;
        });
        return text;
    }

    Side m_ref, m_rec;
    std::unique_ptr<Jit> m_jit;
};

constexpr TWord g_stop = 0x000087;

// DO #count at P:$100 over the instructions from P:$102, then STOP.
void loadLoop(Pair& p, uint32_t count, const std::vector<TWord>& body) {
    const TWord doWord = 0x060080 | ((count & 0xFF) << 8) | ((count >> 8) & 0xF);
    p.both([&](DSP& d) {
        TWord a = 0x100;
        d.writePMemory(a++, doWord);
        d.writePMemory(a++, 0x102 + static_cast<TWord>(body.size()) - 1);
        for (TWord w : body) d.writePMemory(a++, w);
        d.writePMemory(a, g_stop);
        d.setPC(0x100);
    });
}
void loadLoop(Pair& p, uint32_t count, TWord op) { loadLoop(p, count, std::vector<TWord>{op}); }

// MAC/MPY (k negate, accumulate) QQQ,d with X:(Rrrr)+,X0/X1 (ee) Y:(Rrr)+,Y0/Y1 (ff).
TWord multiplyWithLoads(uint32_t qqq, uint32_t d, bool negate, bool accumulate, uint32_t ee, uint32_t ff, uint32_t rrr,
                        uint32_t rr) {
    const TWord alu = 0x80 | (qqq << 4) | (d << 3) | (negate ? 4u : 0u) | (accumulate ? 2u : 0u);
    return 0x800000 | (1u << 22) | (3u << 20) | (ee << 18) | (ff << 16) | (1u << 15) | (rr << 13) | (3u << 11) |
           (rrr << 8) | alu;
}

// X:$0-$3FFF and Y:$0-$3FFF: full-scale words of either sign mostly, some small ones.
void fillData(Pair& p, uint32_t seed, bool positive = false) {
    std::mt19937 rng(seed);
    std::vector<TWord> x(0x4000), y(0x4000);
    for (auto* v : {&x, &y})
        for (TWord& w : *v) {
            const uint32_t r = rng();
            w = (r & 3) ? ((r & 4) ? 0x600000 | (r >> 11 & 0x1FFFFF) : 0x800000 | (r >> 11 & 0x1FFFFF))
                        : (r >> 8) & 0xFFFFFF;
            if (positive) w &= 0x7FFFFF;
        }
    p.both([&](DSP& d) {
        for (TWord a = 0; a < 0x4000; ++a) {
            d.memory.set(MemArea_X, a, x[a]);
            d.memory.set(MemArea_Y, a, y[a]);
        }
    });
}

// Words whose products tie at the rounding: 1/2 and -1/2 times a small number of either sign
// has its bits below A1 exactly half where the number is odd (and sums of such products too),
// with +-1/2 squared and the full-scale words, whose sums fill the accumulators' extensions.
void fillTies(Pair& p, uint32_t seed) {
    static constexpr TWord words[] = {0x400000, 0xC00000, 0x000001, 0x000002, 0x000003, 0x000006,
                                      0xFFFFFF, 0xFFFFFE, 0xFFFFFD, 0x7FFFFF, 0x800000, 0x400000};
    std::mt19937 rng(seed);
    std::vector<TWord> x(0x4000), y(0x4000);
    for (auto* v : {&x, &y})
        for (TWord& w : *v) w = words[rng() % std::size(words)];
    p.both([&](DSP& d) {
        for (TWord a = 0; a < 0x4000; ++a) {
            d.memory.set(MemArea_X, a, x[a]);
            d.memory.set(MemArea_Y, a, y[a]);
        }
    });
}
}  // namespace

// Each form of the instruction (MAC and MPY, both signs, the eight QQQ pairs, A and B, X0 or
// X1, Y0 or Y1 loaded, the X side's register of R0-R3 or of R4-R7) with the four combinations
// of linear and modulo registers, the modulo buffers wrapping inside the loop. Half of the
// accumulations start at the top of the accumulator's range.
TEST(JitLoopPasses, EveryFormMatchesTheInterpreter) {
    QuietLog quiet;
    uint32_t overflowed = 0, forms = 0;
    for (uint32_t form = 0; form < 256; ++form) {
        const uint32_t qqq = form & 7, d = (form >> 3) & 1, ee = (form >> 4) & 1, ff = (form >> 5) & 1;
        const bool negate = (form >> 6) & 1, accumulate = !((form >> 7) & 1);
        const uint32_t classes = (form * 5 + form / 8) & 3;  // bit 0 X modulo, bit 1 Y modulo
        const uint32_t rrr = form % 3 == 0 ? 4 + (form & 3) : form & 3;
        const uint32_t rr = (form >> 2) & 3;
        const uint32_t rx = rrr, ry = rrr < 4 ? rr + 4 : rr;
        const TWord op = multiplyWithLoads(qqq, d, negate, accumulate, ee, ff, rrr, rr);
        Pair p(Layout::Flat64K);
        fillData(p, form);
        for (const uint32_t slice : {0u, 13u}) {
            SCOPED_TRACE("form " + std::to_string(form) + " (" + JitHarness::hex6(op) + "), " +
                         (slice ? "to cycle targets 13 apart" : "a dispatch at a time"));
            loadLoop(p, 40, op);
            p.both([&](DSP& dsp) {
                DspRegs& r = dsp.regs;
                // X side at $1000 (a buffer of 100: M = 99, wrapping after 17 passes), Y side at $2000
                // (a buffer of 30, wrapping after 5)
                dsp.set_m(rx, classes & 1 ? 99 : 0xFFFFFF);
                r.r[rx] = classes & 1 ? 0x1000 + 99 - 17 : 0x1005;
                dsp.set_m(ry, classes & 2 ? 29 : 0xFFFFFF);
                r.r[ry] = classes & 2 ? 0x2000 + 29 - 5 : 0x2003;
                r.x = makeReg48(0x5A3C01 ^ form, 0x83A5C3 + form);
                r.y = makeReg48(0x7E1234 - form, 0x9ABCDE ^ (form << 4));
                const int64_t top = INT64_MAX & ~int64_t{0xFF};
                int64_t& acc = d ? r.b : r.a;
                acc = (form & 1) ? (negate ? -top - 256 : top) : 0;
                (d ? r.a : r.b) = static_cast<int64_t>(0x00123456789A00ull);
                dsp.setSR(0xC00300);
            });
            const std::string diff = p.run(0x103, slice);
            EXPECT_EQ(diff, "");
            if (slice == 0) {
                ++forms;
                if (p.reference().regs.sr & 0x40) ++overflowed;
            }
        }
    }
    // both ways through the passes ran (an overflow sets L, which nothing here clears)
    EXPECT_GT(overflowed, forms / 8);
    EXPECT_LT(overflowed, forms - forms / 8);
}

// The checks at the loop's entry decide whether a stretch of passes may run: where they may not
// (or only some of the time), the result must still be the interpreter's.
TEST(JitLoopPasses, TheEdgesOfTheEntryChecksMatchTheInterpreter) {
    QuietLog quiet;
    struct Case {
        const char* name;
        Layout layout;
        TWord m0, r0;  // the X side (R0)
        TWord m4, r4;  // the Y side (R4)
        uint32_t count;
        int64_t b = 0;     // the accumulator's start
        // the words loaded all 0.5 (each pass adds the same product)
        bool sameProduct = false;
        TWord sr = 0xC00300;
    };
    const int64_t nearTop = (INT64_MAX & ~int64_t{0xFF}) - (int64_t{1} << 53) * 40 + (int64_t{1} << 52);
    const Case cases[] = {
        {"an X buffer at X:0", Layout::Flat64K, 63, 40, 0xFFFFFF, 0x100, 100},
        {"an X buffer at X:0, nothing mapped below X:0", Layout::MappedViews, 63, 40, 0xFFFFFF, 0x100, 100},
        {"a linear X register from X:0, nothing mapped below X:0", Layout::MappedViews, 0xFFFFFF, 0, 0xFFFFFF, 0x100,
         50},
        {"a linear X register from X:1, nothing mapped below X:0", Layout::MappedViews, 0xFFFFFF, 1, 0xFFFFFF, 0x100,
         50},
        {"a Y buffer at Y:0", Layout::MappedViews, 0xFFFFFF, 0x200, 31, 3, 80},
        {"R0 above the top of its buffer", Layout::Flat64K, 99, 0x1000 + 110, 0xFFFFFF, 0x100, 60},
        {"R0 at the top of its buffer", Layout::Flat64K, 99, 0x1000 + 99, 0xFFFFFF, 0x100, 60},
        {"an X buffer beyond the end of X memory", Layout::Flat64K, 63, 0x10010, 0xFFFFFF, 0x100, 30},
        {"R4 runs past the end of Y memory", Layout::Flat64K, 0xFFFFFF, 0x100, 0xFFFFFF, 0x10000 - 20, 60},
        {"R4 ends at the last word of Y memory", Layout::Flat64K, 0xFFFFFF, 0x100, 0xFFFFFF, 0x10000 - 60, 60},
        {"R0 runs past the top of the 24-bit range", Layout::Flat16M, 0xFFFFFF, 0xFFFFF0, 0xFFFFFF, 0x100, 60},
        {"a buffer whose top is the last word of the 24-bit range", Layout::Flat16M, 255, 0xFFFF00 + 200, 0xFFFFFF,
         0x100, 300},
        {"R0 ends at the top of the 24-bit range", Layout::Flat16M, 0xFFFFFF, 0x1000000 - 59, 0xFFFFFF, 0x100, 60},
        {"R4 at the last word of the 24-bit range", Layout::Flat16M, 0xFFFFFF, 0x100, 0xFFFFFF, 0xFFFFFF, 40},
        {"four passes", Layout::Flat64K, 99, 0x1000 + 97, 0xFFFFFF, 0x100, 4},
        {"five passes", Layout::Flat64K, 99, 0x1000 + 97, 0xFFFFFF, 0x100, 5},
        {"six passes", Layout::Flat64K, 99, 0x1000 + 97, 0xFFFFFF, 0x100, 6},
        {"a buffer of one word", Layout::Flat64K, 1, 0x1001, 0xFFFFFF, 0x100, 30},
        {"M0 with bits above its low 16 (not modulo)", Layout::Flat64K, 0x010063, 0x1000, 0xFFFFFF, 0x100, 30},
        {"SC mode with an X buffer", Layout::Flat64K, 63, 0x1010, 0xFFFFFF, 0x100, 60, 0, false, 0xC02300},
        {"the last pass overflows, no other does", Layout::Flat64K, 0xFFFFFF, 0x100, 0xFFFFFF, 0x200, 40, nearTop, true},
    };
    for (const Case& c : cases) {
        // (one pair for the three ways of running: the loop only reads memory)
        Pair p(c.layout);
        if (c.layout == Layout::MappedViews) {
            ASSERT_TRUE(p.mapped()) << "the mapped layout could not be made";
            if (!p.onesBelowX()) std::printf("(the page below X:0 is taken: not filled with ones)\n");
        }
        fillData(p, c.count);
        p.both([&](DSP& d) {
            for (TWord a = 0xFFFF00; c.layout == Layout::Flat16M && a <= 0xFFFFFF; ++a) {
                d.memory.set(MemArea_X, a, 0x7FFFFF - a);
                d.memory.set(MemArea_Y, a, a);
            }
            // the same product in every pass: 0.5 x 0.5
            for (TWord a = 0; c.sameProduct && a < 0x100; ++a) {
                d.memory.set(MemArea_X, c.r0 + a, 0x400000);
                d.memory.set(MemArea_Y, c.r4 + a, 0x400000);
            }
        });
        for (const uint32_t slice : {0u, 7u, 37u}) {
            SCOPED_TRACE(std::string(c.name) + ", " + layoutName(c.layout) + ", " +
                         (slice ? "to cycle targets " + std::to_string(slice) + " apart" : "a dispatch at a time"));
            // mac y0,x0,b x:(r0)+,x0 y:(r4)+,y0
            loadLoop(p, c.count, multiplyWithLoads(5, 1, false, true, 0, 0, 0, 0));
            p.both([&](DSP& d) {
                d.setSR(c.sr);
                d.set_m(0, c.m0);
                d.regs.r[0] = c.r0;
                d.set_m(4, c.m4);
                d.regs.r[4] = c.r4;
                d.regs.x = makeReg48(0x123456, 0x400000);
                d.regs.y = makeReg48(0x654321, 0x400000);
                d.regs.b = c.b;
            });
            EXPECT_EQ(p.run(0x103, slice), "");
            if (c.b == nearTop) {
                EXPECT_TRUE(p.reference().regs.sr & 0x02) << "V of the last pass";
                EXPECT_TRUE(p.reference().regs.sr & 0x40) << "L";
            }
        }
    }
}

// Bodies of several multiplies with loads, each multiplying what the one before it loaded (the
// first what the last loaded): an FIR section's tap loop unrolled, and bodies that are not such
// a chain (the links broken, another accumulator or sign in one of them). All take the passes;
// they must match the interpreter with linear and modulo registers, a dispatch at a time and
// to cycle targets.
TEST(JitLoopPasses, ChainsOfTapsMatchTheInterpreter) {
    QuietLog quiet;
    // (QQQ 5 X0,Y0, 7 X1,Y1, 4 X0,Y1, 6 X1,Y0; ee/ff: the X0/X1 and Y0/Y1 loaded)
    const TWord x0y0ToX1Y1 = multiplyWithLoads(5, 1, false, true, 1, 1, 0, 0);
    const TWord x1y1ToX0Y0 = multiplyWithLoads(7, 1, false, true, 0, 0, 0, 0);
    const TWord x0y1ToX1Y0 = multiplyWithLoads(4, 0, true, true, 1, 0, 0, 0);
    const TWord x1y0ToX0Y1 = multiplyWithLoads(6, 0, true, true, 0, 1, 0, 0);
    struct Case {
        const char* name;
        std::vector<TWord> body;
    };
    const Case cases[] = {
        {"two taps", {x0y0ToX1Y1, x1y1ToX0Y0}},
        {"four taps", {x0y0ToX1Y1, x1y1ToX0Y0, x0y0ToX1Y1, x1y1ToX0Y0}},
        {"two crossed taps, subtracted into A", {x0y1ToX1Y0, x1y0ToX0Y1}},
        {"two multiplies without accumulation",
         {multiplyWithLoads(5, 1, false, false, 1, 1, 0, 0), multiplyWithLoads(7, 1, false, false, 0, 0, 0, 0)}},
        {"three taps: the first does not multiply what the last loaded", {x0y0ToX1Y1, x1y1ToX0Y0, x0y0ToX1Y1}},
        {"the second tap into the other accumulator", {x0y0ToX1Y1, multiplyWithLoads(7, 0, false, true, 0, 0, 0, 0)}},
        {"the second tap subtracted", {x0y0ToX1Y1, multiplyWithLoads(7, 1, true, true, 0, 0, 0, 0)}},
    };
    uint32_t seed = 0;
    for (const Case& c : cases) {
        for (uint32_t classes = 0; classes < 4; ++classes) {
            Pair p(Layout::Flat64K);
            fillData(p, ++seed);
            for (const uint32_t slice : {0u, 13u}) {
                SCOPED_TRACE(std::string(c.name) + ", X " + (classes & 1 ? "modulo" : "linear") + ", Y " +
                             (classes & 2 ? "modulo" : "linear") + ", " +
                             (slice ? "to cycle targets 13 apart" : "a dispatch at a time"));
                loadLoop(p, 30, c.body);
                p.both([&](DSP& dsp) {
                    DspRegs& r = dsp.regs;
                    dsp.set_m(0, classes & 1 ? 99 : 0xFFFFFF);
                    r.r[0] = classes & 1 ? 0x1000 + 99 - 17 : 0x1005;
                    dsp.set_m(4, classes & 2 ? 29 : 0xFFFFFF);
                    r.r[4] = classes & 2 ? 0x2000 + 29 - 5 : 0x2003;
                    r.x = makeReg48(0x5A3C01 + seed, 0x83A5C3 ^ seed);
                    r.y = makeReg48(0x7E1234 ^ seed, 0x9ABCDE + seed);
                    r.a = static_cast<int64_t>(0x00123456789A00ull);
                    r.b = (seed & 1) ? (INT64_MAX & ~int64_t{0xFF}) : 0;
                    dsp.setSR(0xC00300);
                });
                EXPECT_EQ(p.run(0x102 + static_cast<TWord>(c.body.size()), slice), "");
                if (slice == 0) {
                    EXPECT_TRUE(p.loopCodeHas("loop passes")) << "the passes";
                }
            }
        }
    }
}

// REP #n over a tap: all copies but the last as a stretch of passes, on the small flat layout
// and on the mapped views (far from the register block), with linear and modulo registers, a
// dispatch at a time and to cycle targets; a count too short for a stretch and a MAC with
// rounding too.
TEST(JitLoopPasses, RepeatedTapsMatchTheInterpreter) {
    QuietLog quiet;
    struct Case {
        const char* name;
        TWord op;
        uint32_t count;
    };
    const Case cases[] = {
        {"MAC X0,Y0,B loading X0,Y0", multiplyWithLoads(5, 1, false, true, 0, 0, 0, 0), 100},
        {"MAC -X1,Y0,A loading X1,Y0", multiplyWithLoads(6, 0, true, true, 1, 0, 0, 1), 200},
        {"MPY X0,Y1,B loading X0,Y1", multiplyWithLoads(4, 1, false, false, 0, 1, 4, 2), 90},
        {"MAC X0,Y0,B, five copies (too few for a stretch)", multiplyWithLoads(5, 1, false, true, 0, 0, 0, 0), 5},
        {"MACR X0,Y0,B", multiplyWithLoads(5, 1, false, true, 0, 0, 0, 0) | 1, 100},
    };
    uint32_t seed = 100;
    // (the mapped views lie far from the register block: the REP's block loads X:0's address)
    for (const bool hidden : {false, true})
    for (Layout layout : {Layout::Flat64K, Layout::MappedViews}) {
        const HostFeaturesScope features(hidden);
        for (const Case& c : cases) {
            for (uint32_t classes = 0; classes < 4; ++classes) {
                // (the mixed classes on the small layout only)
                if (layout != Layout::Flat64K && (classes == 1 || classes == 2)) continue;
                Pair p(layout);
                fillData(p, ++seed);
                const uint32_t rx = (c.op >> 8) & 7, ry = rx < 4 ? ((c.op >> 13) & 3) + 4 : (c.op >> 13) & 3;
                for (const uint32_t slice : {0u, 13u}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + layoutName(layout) + ", " + featuresName(hidden) + ", X " +
                                 (classes & 1 ? "modulo" : "linear") + ", Y " + (classes & 2 ? "modulo" : "linear") +
                                 ", " + (slice ? "to cycle targets 13 apart" : "a dispatch at a time"));
                    p.both([&](DSP& d) {
                        d.writePMemory(0x100, 0x0600A0 | ((c.count & 0xFF) << 8) | ((c.count >> 8) & 0xF));
                        d.writePMemory(0x101, c.op);
                        d.writePMemory(0x102, g_stop);
                        d.setPC(0x100);
                        DspRegs& r = d.regs;
                        d.set_m(rx, classes & 1 ? 99 : 0xFFFFFF);
                        r.r[rx] = classes & 1 ? 0x1000 + 99 - 17 : 0x1005;
                        d.set_m(ry, classes & 2 ? 29 : 0xFFFFFF);
                        r.r[ry] = classes & 2 ? 0x2000 + 29 - 5 : 0x2003;
                        r.x = makeReg48(0x5A3C01 + seed, 0x83A5C3 ^ seed);
                        r.y = makeReg48(0x7E1234 ^ seed, 0x9ABCDE + seed);
                        r.a = (seed & 1) ? (INT64_MAX & ~int64_t{0xFF}) : 0;
                        r.b = (seed & 2) ? -(INT64_MAX & ~int64_t{0xFF}) - 256 : 0;
                        d.setSR(0xC00300);
                    });
                    EXPECT_EQ(p.run(0x102, slice), "");
                    if (slice == 0) {
                        EXPECT_TRUE(p.loopCodeHas("loop passes", 0x100)) << "the passes";
                    }
                }
            }
        }
    }
}

// Bodies of the shapes the instrument's programs have, each with every address register set up
// (the Nn of either sign), linear, modulo with the buffers wrapping inside the loop, modulo far
// from a wrap, and the two mixed; a dispatch at a time and to cycle targets 13 and 41 apart.
// The accumulators start near the top of their range in half the runs, so that stores limit
// and sums overflow. (Words from the a56 assembler.)
TEST(JitLoopPasses, BodiesOfEveryShapeMatchTheInterpreter) {
    QuietLog quiet;
    struct Case {
        const char* name;
        std::vector<TWord> body;
        bool passes = true;
        // run in the machine's sizes too, where a register stepping by Nn may reach the
        // peripherals: the loop's body adds its counts as it goes, and a stretch those of its
        // passes
        bool machineSizes = false;
        // the words in memory: fillData's; halves and small numbers of either sign, whose
        // products round at a tie every other time; or fillData's made positive
        enum Data { Mixed, Ties, Positive } data = Mixed;
        uint32_t sr = 0xC00300;
        int64_t a = 0, b = 0;  // A and B at the start where not 0 (else the setup's)
    };
    const std::vector<TWord> tieBody = {
        0xF098D1,  // mpyr x0,y0,a x:(r0)+,x0 y:(r4)+,y0
        0xF5B9FB,  // macr x1,y1,b x:(r1)+,x1 y:(r5)+,y1
        0xBB18C7,  // macr -x0,y1,a a,x:(r0)+ b,y:(r4)+
        0x14DDE9,  // mpyr y0,x1,b a,x1 y:(r5)+,y0
        0xFD19A3,  // macr x1,x0,a b,x:(r1)+ y:(r4)+,y1
        0x21C79A,  // mac y0,y0,b a,y1
        0x1298DB,  // macr x0,y0,b x:(r0)+,x0 b,y0
    };
    const std::vector<TWord> biquadSection = {
        0xF58001,  // tfr b,a x:(r0),x1 y:(r4)+,y1
        0x4EDCD2,  // mac x0,y0,a y:(r4)+,y0
        0x4450F3,  // macr y1,x1,a x0,x:(r0)-
        0x4FDC32,  // asl a y:(r4)+,y1
        0xF808E8,  // mpy x1,y0,b a,x:(r0)+n0 y:(r4)+,y0
        0x1198CA,  // mac x0,y1,b x:(r0)+,x0 a,y1
        0x4EDCBB,  // macr y1,y0,b y:(r4)+,y0
    };
    const Case cases[] = {
        {"a tap, its loads before the multiply",
         {
             0xF5B900,  // move x:(r1)+,x1 y:(r5)+,y1
             0x2000FA,  // mac x1,y1,b
         }},
        {"rounded taps stepping by N4, with (R0)- and (R0)",
         {
             0xD090D3,  // macr x0,y0,a x:(r0)-,x0 y:(r4)+n4,y0
             0xE580F8,  // mpy x1,y1,b x:(r0),x1 y:(r4)-,y1
         },
         true,
         true},
        {"a store and a load of one accumulator through one register",
         {
             0x565900,  // move a,x:(r1)+
             0x56C900,  // move x:(r1)+n1,a
         }},
        {"sums with stores, -(R2)",
         {
             0x5E5D40,  // add x0,a a,y:(r5)+
             0x577A5C,  // sub y0,b b,x:-(r2)
         }},
        {"shifts with loads, (R0)-N0",
         {
             0x47C032,  // asl a x:(r0)-n0,y1
             0x4CDE2A,  // asr b y:(r6)+,x0
         }},
        {"transfers and register moves",
         {
             0x21E541,  // tfr x0,a b,x1
             0x171818,  // add a,b x1,x:(r0)+ b,y1
             0x5E4C59,  // tfr y0,b a,y:(r4)+n4
         }},
        {"X and Y as sources, a TST",
         {
             0x200020,  // add x,a
             0x44D83C,  // sub y,b x:(r0)+,x0
             0x5FCC03,  // tst a y:(r4)+n4,b
         }},
        {"X:R and R:Y moves",
         {
             0xB239DB,  // macr x0,y0,b x0,x:(r1)+ a,y:(r5)+
             0x189900,  // move x:(r1)+,a a,y0
             0x1A1D1B,  // clr b a,x:(r5)+ b,y0
             0xF439C6,  // mac -x0,y1,a x1,x:(r1)+ y:(r5)+,y0
             0x1FD500,  // move b,x1 y:(r5)-,b
             0x1349E8,  // mpy x1,y0,b a,x0 b,y:(r1)+n1
         }},
        // (more registers than the host has for a stretch: the loop runs its general passes)
        {"six address registers at once",
         {
             0xB239DB,  // macr x0,y0,b x0,x:(r1)+ a,y:(r5)+
             0x189800,  // move x:(r0)+,a a,y0
             0x1A1A1B,  // clr b a,x:(r2)+ b,y0
             0xF47BC6,  // mac -x0,y1,a x1,x:(r3)+ y:(r7)+,y0
         },
         false},
        {"a section of a biquad cascade", biquadSection},
        // (B at the start taken to A and doubled: no overflow in the passes after the first,
        // which overflows where B starts at 128 or more, and no move of A to set L again)
        {"B far from 0 at the start, taken to A and doubled",
         {
             0xF09801,  // tfr b,a x:(r0)+,x0 y:(r4)+,y0
             0x2000D2,  // mac x0,y0,a
             0x45D932,  // asl a x:(r1)+,x1
             0x2000E8,  // mpy x1,y0,b
         },
         true,
         false,
         Case::Mixed,
         0xC00300,
         0,
         int64_t{0x88} << 55},
        {"two tap sums of a delay line",
         {
             0x45CAD2,  // mac x0,y0,a x:(r2)+n2,x1
             0xF089EA,  // mac x1,y0,b x:(r1)+n1,x0 y:(r4)+,y0
         },
         true,
         true},
        {"pre-decrements, (R6)-N6 and (R5) with no update",
         {
             0x57FB00,  // move x:-(r3),b
             0x5F4600,  // move b,y:(r6)-n6
             0x4FD61C,  // sub a,b y:(r6)-,y1
             0xAD29F5,  // mpyr -y1,x1,a b,x:(r1)+n1 y1,y:(r5)-
             0x57E570,  // add y1,a x:(r5),b
         }},
        {"rounded products at ties, stores and moves of accumulators", tieBody, true, false, Case::Ties},
        {"the same, rounding in two's complement", tieBody, true, false, Case::Ties, 0xC00300 | SR_RM},
        // (the stretches kept to the passes in which A cannot overflow: a few, then one general
        // pass and another stretch, until A is too near the top for one; the products are
        // positive, so that A overflows once, soon, at the top)
        {"MACs into A near either end of its range",
         {
             0xF098D2,  // mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0
             0xF5B9F2,  // mac x1,y1,a x:(r1)+,x1 y:(r5)+,y1
             0x2000CB,  // macr x0,y1,b
         },
         true,
         false,
         Case::Positive,
         0xC00300,
         (INT64_MAX & ~int64_t{0xFF}) - (int64_t{8} << 56)},
    };
    struct Registers {
        const char* name;
        uint32_t modulo;  // bit n: Rn modulo
        bool nearWrap;    // the modulo registers a few words below their buffers' tops
    };
    const Registers setups[] = {
        {"linear", 0x00, false},
        {"modulo, wrapping", 0xFF, true},
        {"modulo, far from a wrap", 0xFF, false},
        {"even modulo, odd linear", 0x55, true},
        {"odd modulo, even linear", 0xAA, false},
    };
    uint32_t seed = 500;
    for (const Layout layout : {Layout::Flat64K, Layout::Flat16M})
    for (const Case& c : cases) {
        if (layout == Layout::Flat16M && !c.machineSizes) continue;
        for (const Registers& regs : setups)
        for (const bool hidden : {false, true}) {
            // (without the features, the setup whose buffers wrap in the loop: stretches cut by a
            // step in a register)
            if (hidden && !regs.nearWrap) continue;
            const HostFeaturesScope features(hidden);
            Pair p(layout);
            if (c.data == Case::Ties)
                fillTies(p, ++seed);
            else
                fillData(p, ++seed, c.data == Case::Positive);
            for (const uint32_t slice : {0u, 13u, 41u}) {
                SCOPED_TRACE(std::string(layoutName(layout)) + ", " + c.name + ", " + regs.name + ", " + featuresName(hidden) + ", " +
                             (slice ? "to cycle targets " + std::to_string(slice) + " apart" : "a dispatch at a time"));
                loadLoop(p, 60, c.body);
                p.both([&](DSP& dsp) {
                    DspRegs& r = dsp.regs;
                    for (uint32_t n = 0; n < 8; ++n) {
                        // Rn's words at $1000 + $200 n: a buffer of 40 + 6n words (wrapping after
                        // a few passes where near a wrap), or a linear walk from its middle
                        const TWord base = 0x1000 + 0x200 * n, size = 40 + 6 * n;
                        const bool modulo = (regs.modulo >> n) & 1;
                        dsp.set_m(n, modulo ? size - 1 : 0xFFFFFF);
                        r.r[n] = modulo ? (regs.nearWrap ? base + size - 3 - n % 3 : base + n) : base + 0x100;
                        r.n[n] = (n & 1) ? 2 + n % 3 : (modulo ? 3 : 0xFFFFFD);
                    }
                    r.x = makeReg48(0x5A3C01 + seed, 0x83A5C3 ^ seed);
                    r.y = makeReg48(0x7E1234 ^ seed, 0x9ABCDE + seed);
                    const int64_t top = INT64_MAX & ~int64_t{0xFF};
                    r.a = (seed & 1) ? top : static_cast<int64_t>(0x00123456789A00ull);
                    r.b = (seed & 2) ? -top - 256 : static_cast<int64_t>(0xFFF0ABCDEF123400ull);
                    if (c.a) r.a = (seed & 1) ? c.a : -c.a;
                    if (c.b) r.b = (seed & 2) ? c.b : -c.b;
                    dsp.setSR(c.sr);
                });
                EXPECT_EQ(p.run(0x102 + static_cast<TWord>(c.body.size()), slice), "");
                if (slice == 0) {
                    EXPECT_EQ(p.loopCodeHas("loop passes"), c.passes) << "the passes";
                }
            }
        }
    }
}
