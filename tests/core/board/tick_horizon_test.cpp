// The batching keeps what it worked out between ticks (the TPU's next event, the horizon
// after a register access), ticks a batch together with the instruction that ends it, leaves
// the timer and serial stages behind on ticks they do not need and batches the instruction of
// a register access when the new horizon allows: a register write that moves an event must
// make it come when a tick after every instruction makes it come, and with every stage at work
// each event, flag and interrupt must come where the plain batching makes it come.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "core/board/peripheral_timing.h"
#include "tests/support/fake_dsp_link.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using namespace periph_test;

constexpr uint32_t kTcr1 = 0xFFFFE0, kTier1 = 0xFFFFE4, kTsr1 = 0xFFFFE5, kTcnt1 = 0xFFFFE6, kTgr1a = 0xFFFFE8;
constexpr uint32_t kTcr4 = 0xFFFE90, kTier4 = 0xFFFE94, kTsr4 = 0xFFFE95, kTcnt4 = 0xFFFE96, kTgr4a = 0xFFFE98;
constexpr uint32_t kTstr = 0xFFFFC0;

TEST(TickHorizon, TimerEventMovedByARegisterWriteComesOnTime) {
    auto m = makeMachine();
    m->restoreCcr(0x80);  // the request stays pending: the test looks at it
    captured([&] {
        m->writeWord(kTgr1a, 1000);
        m->writeByte(kTcr1, 0x20);  // clear on TGRA, phi/1
        m->writeByte(kTier1, 0x01);
        m->writeByte(kTstr, 0x02);
    });
    // Instructions of 4 states: the horizon (the match at 1000) is worked out at the first
    // tick and kept while they are batched.
    for (int i = 0; i < 10; ++i) m->tickInstructionCycles(4);
    EXPECT_FALSE(m->irqPending(40));
    // The match moves to 100 counts: the write flushes the batch (TCNT reads 40) ...
    captured([&] { m->writeWord(kTgr1a, 100); });
    EXPECT_EQ(m->tpu[0].tcnt, 40);
    // ... so 15 more instructions reach 100 and the 15th raises the match.
    for (int i = 0; i < 14; ++i) m->tickInstructionCycles(4);
    EXPECT_FALSE(m->irqPending(40));
    m->tickInstructionCycles(4);
    EXPECT_TRUE(m->irqPending(40));
    EXPECT_EQ(m->tpu[0].tcnt, 100);
}

using Entry = InterruptEntry;

struct RewritesOutcome {
    std::vector<Entry> entries;
    std::vector<uint16_t> reads;
    uint16_t tcnt1 = 0, tcnt4 = 0;
    uint64_t ticked = 0;
};

enum class Hand { EachInstruction, Batched, StepLoop };

// Two timers whose compare values, counters, prescaler and run bits the main program keeps
// rewriting between (and inside) its instructions; each instruction's cycles go to
// tickPeripheralsNow (each), tickPeripherals (batched) or tickInstructionCycles (the step
// paths' form, which looks at the horizon again after a register access).
RewritesOutcome runRewrites(Hand how) {
    auto m = makeMachine();
    for (uint32_t v = 0; v < 128; ++v) setVector(*m, v, kHandlers + 16 * v);
    mode2(*m, 0);
    captured([&] {
        m->writeByte(0xFFFEC9, 0x03);  // IPRF: TPU1 level 3
        m->writeByte(0xFFFECB, 0x50);  // IPRH: TPU4 level 5
        m->writeWord(kTgr1a, 700);
        m->writeByte(kTcr1, 0x20);  // clear on TGRA, phi/1
        m->writeByte(kTier1, 0x01);
        m->writeWord(kTgr4a, 0x0200);
        m->writeByte(kTcr4, 0x01);   // phi/4, free running
        m->writeByte(kTier4, 0x11);  // TCIEV, TGIEA
        m->writeByte(kTstr, 0x12);
    });
    RewritesOutcome out;
    std::mt19937 rng(2024);
    uint64_t handed = 0;
    auto hand = [&](uint32_t cycles) {
        handed += cycles;
        m->addCycles(cycles);
        if (how == Hand::EachInstruction)
            m->tickPeripheralsNow(cycles);
        else if (how == Hand::Batched)
            m->tickPeripherals(cycles);
        else
            m->tickInstructionCycles(cycles);
        if (m->irqPendingCount() != 0) m->irqTryService();
    };
    m->pc = kMainPc;
    const uint64_t ticked0 = m->m_tickedCycles;
    captured([&] {
        for (uint32_t i = 0; i < 40000; ++i) {
            const uint32_t cycles = 2 + rng() % 11;
            if (m->pc >= kHandlers) {
                const uint32_t v = (m->pc - kHandlers) / 16;
                out.entries.push_back({i, v, m->getCycles()});
                if (v == 40) m->writeByte(kTsr1, 0xFE);
                if (v == 56) m->writeByte(kTsr4, 0xFE);
                if (v == 58) m->writeByte(kTsr4, 0xEF);
                m->executeRTE();
                m->pc = kMainPc;
                hand(cycles);
                continue;
            }
            if (i % 211 == 0) {
                // An instruction whose register write moves an event.
                switch ((i / 211) % 6) {
                    case 0: m->writeWord(kTgr1a, static_cast<uint16_t>(150 + rng() % 900)); break;
                    case 1: m->writeWord(kTcnt1, static_cast<uint16_t>(rng() % 120)); break;
                    case 2: m->writeByte(kTcr4, static_cast<uint8_t>(rng() % 4)); break;
                    case 3: m->writeWord(kTcnt4, static_cast<uint16_t>(0xFF00 + rng() % 0x100)); break;
                    case 4: m->writeByte(kTstr, 0x02); break;
                    default: m->writeWord(kTgr4a, static_cast<uint16_t>(rng())); m->writeByte(kTstr, 0x12);
                }
            }
            if (i % 37 == 0) out.reads.push_back(m->readWord(kTcnt4));
            hand(cycles);
        }
        m->flushPeripheralCycles();
    });
    out.tcnt1 = m->tpu[0].tcnt;
    out.tcnt4 = m->tpu[2].tcnt;
    out.ticked = m->m_tickedCycles - ticked0;
    EXPECT_EQ(out.ticked, handed);
    return out;
}

TEST(TickHorizon, RewrittenTimersSameAsATickAfterEveryInstruction) {
    const RewritesOutcome each = runRewrites(Hand::EachInstruction);
    ASSERT_GT(each.entries.size(), 200u);
    size_t perVector[64] = {};
    for (const Entry& e : each.entries) ++perVector[e.vector & 63];
    EXPECT_GT(perVector[40], 0u);
    EXPECT_GT(perVector[56], 0u);
    EXPECT_GT(perVector[58], 0u);
    for (Hand how : {Hand::Batched, Hand::StepLoop}) {
        const RewritesOutcome o = runRewrites(how);
        const char* name = how == Hand::Batched ? "batched" : "step loop";
        EXPECT_EQ(o.entries, each.entries) << name;
        EXPECT_EQ(o.reads, each.reads) << name;
        EXPECT_EQ(o.tcnt1, each.tcnt1) << name;
        EXPECT_EQ(o.tcnt4, each.tcnt4) << name;
        EXPECT_EQ(o.ticked, each.ticked) << name;
    }
}

// ---------------------------------------------------------------------------- every stage

constexpr uint32_t kSmr0 = 0xFFFF78, kBrr0 = 0xFFFF79, kScr0 = 0xFFFF7A, kTdr0 = 0xFFFF7B, kSsr0 = 0xFFFF7C;
constexpr uint32_t kSmr1 = 0xFFFF80, kBrr1 = 0xFFFF81, kScr1 = 0xFFFF82, kTdr1 = 0xFFFF83, kSsr1 = 0xFFFF84,
                   kRdr1 = 0xFFFF85;
constexpr uint32_t kAdcsr = 0xFFFF98;

// The plain batching, which the other forms must match: at the horizon (or with something
// due) the batch is flushed, the instruction's cycles get a tick of their own with every
// stage, and the new horizon is worked out; the instruction of a register access always
// ticks (the access dropped the horizon).
void tickAsBefore(H8S2350Emulator& m, uint32_t cycles) {
    if (cycles < m.peripheralHorizon && !m.mustTickPeripheralsNow()) {
        m.batchPeripheralCycles(cycles);
        return;
    }
    m.flushPeripheralCycles();
    m.tickPeripheralsNow(cycles);
    m.renewPeripheralHorizon();
}

enum class Form { AsBefore, Batched, StepLoop };

struct Seen {
    uint32_t instruction;
    uint32_t what;  // a vector, or 1000 + a DSP link call
    uint64_t cycle;
    bool operator==(const Seen&) const = default;
};

struct MixedOutcome {
    std::vector<Seen> seen;
    std::vector<uint16_t> reads;
    std::vector<uint64_t> rdrfSet;  // the receive flag's peripheral time at each receive interrupt
    uint64_t ticked = 0;
    uint64_t tickCalls = 0;
    size_t linkEvents = 0;
};

// Every stage at work while the main program and its handlers touch their registers, some in
// the middle of an instruction (a handler's own states before the access): two timers, MIDI
// in from the schedule and from the host, MIDI out paced by its transmit interrupt, SCI0
// exchanging bytes with a DSP link whose sample boundaries end batches, the A/D converter
// scanning with its interrupt. Each instruction's cycles go to the plain batching
// (tickAsBefore), to tickPeripherals or to tickInstructionCycles.
MixedOutcome runMixed(Form form) {
    ::setenv("VQ4K_MIDIIN", "0.0004:90 3C 64;0.0011:80 3C 00;0.0023:B0 07 64 0A 40;0.0031:C0 05", 1);
    auto m = makeMachine();
    auto* link = new vq4k_test::FakeDspLink;
    link->cycleSource = &m->m_cycles;
    m->dsp = BoardOwned<mcu::DspLink>(link, std::default_delete<mcu::DspLink>());
    for (uint32_t v = 0; v < 128; ++v) setVector(*m, v, kHandlers + 16 * v);
    mode2(*m, 0);
    captured([&] {
        m->writeByte(0xFFFEC8, 0x02);  // IPRE: A/D level 2
        m->writeByte(0xFFFEC9, 0x03);  // IPRF: TPU1 level 3
        m->writeByte(0xFFFECB, 0x50);  // IPRH: TPU4 level 5
        m->writeByte(0xFFFECE, 0x40);  // IPRK: SCI1 level 4
        m->writeWord(kTgr1a, 900);
        m->writeByte(kTcr1, 0x21);  // clear on TGRA, phi/4
        m->writeByte(kTier1, 0x01);
        m->writeByte(kTcr4, 0x02);   // phi/16, free running
        m->writeByte(kTier4, 0x10);  // TCIEV
        m->writeByte(kTstr, 0x12);
        m->writeByte(kSmr1, 0x00);
        m->writeByte(kBrr1, 9);     // 31,250 bit/s
        m->writeByte(kScr1, 0x70);  // TE, RE, RIE
        m->writeByte(kSmr0, 0x80);  // clocked synchronous
        m->writeByte(kBrr0, 0x03);
        m->writeByte(kScr0, 0x20);   // TE
        m->writeByte(kAdcsr, 0x75);  // ADIE, ADST, SCAN, AN4-AN5
    });
    const uint64_t calls0 = periph_timing::statistics().tickCalls;
    MixedOutcome out;
    std::mt19937 rng(77);
    uint64_t handed = 0;
    uint32_t txLeft = 0;
    uint32_t i = 0;
    auto tick = [&](uint32_t cycles) {
        handed += cycles;
        if (form == Form::AsBefore)
            tickAsBefore(*m, cycles);
        else if (form == Form::Batched)
            m->tickPeripherals(cycles);
        else
            m->tickInstructionCycles(cycles);
        m->addCycles(cycles);
        if (m->irqPendingCount() != 0) m->irqTryService();
    };
    // An access made after `part` of the instruction's states (the instruction starts again
    // at its start for its tick).
    auto inside = [&](uint32_t part, auto&& access) {
        m->addCycles(part);
        access();
        m->m_cycles -= part;
    };
    auto noteLink = [&] {
        for (; out.linkEvents < link->events.size(); ++out.linkEvents) {
            const auto& e = link->events[out.linkEvents];
            out.seen.push_back({i, 1000u + static_cast<uint32_t>(e.kind) * 256u + e.byte, e.cycle});
        }
    };
    m->pc = kMainPc;
    const uint64_t ticked0 = m->m_tickedCycles;
    captured([&] {
        for (; i < 60000; ++i) {
            const uint32_t cycles = 2 + rng() % 11;
            const uint32_t part = rng() % cycles;
            noteLink();
            if (m->pc >= kHandlers) {
                const uint32_t v = (m->pc - kHandlers) / 16;
                out.seen.push_back({i, v, m->getCycles()});
                switch (v) {
                    case 28:
                        inside(part, [&] { m->writeByte(kAdcsr, static_cast<uint8_t>(m->readByte(kAdcsr) & 0x7F)); });
                        break;
                    case 40: m->writeByte(kTsr1, 0xFE); break;
                    case 58: inside(part, [&] { m->writeByte(kTsr4, 0xEF); }); break;
                    case 84: m->writeByte(kSsr1, static_cast<uint8_t>(m->readByte(kSsr1) & ~0x38)); break;
                    case 85:
                        out.rdrfSet.push_back(m->rdrf1SetCycle);
                        inside(part, [&] {
                            out.reads.push_back(m->readByte(kSsr1));
                            out.reads.push_back(m->readByte(kRdr1));
                            m->writeByte(kSsr1, 0xBF);
                        });
                        break;
                    case 86:
                        if (txLeft != 0) {
                            --txLeft;
                            inside(part, [&] { m->writeByte(kTdr1, static_cast<uint8_t>(0x80 + txLeft)); });
                        } else {
                            m->writeByte(kScr1, 0x70);  // TIE off
                        }
                        break;
                    default: break;
                }
                m->executeRTE();
                m->pc = kMainPc;
                tick(cycles);
                continue;
            }
            if (i % 211 == 0) {
                switch ((i / 211) % 4) {
                    case 0: m->writeWord(kTgr1a, static_cast<uint16_t>(150 + rng() % 900)); break;
                    case 1: inside(part, [&] { m->writeWord(kTcnt1, static_cast<uint16_t>(rng() % 120)); }); break;
                    case 2: m->writeByte(kTcr4, static_cast<uint8_t>(rng() % 4)); break;
                    default: inside(part, [&] { m->writeWord(kTcnt4, static_cast<uint16_t>(0xFF00 + rng() % 0x100)); });
                }
            }
            if (i % 1733 == 0) {
                const uint8_t bytes[3] = {0x90, static_cast<uint8_t>(i & 0x7F), 0x40};
                m->appendMidiIn(bytes, 3);
            }
            if (i % 2999 == 0 && txLeft == 0) {
                txLeft = 5;
                m->writeByte(kScr1, 0xF0);  // TIE: the interrupt comes while TDRE is set
            }
            if (i % 97 == 0) {
                inside(part, [&] {
                    const uint8_t ssr = m->readByte(kSsr0);
                    out.reads.push_back(ssr);
                    if (ssr & 0x80) {
                        m->writeByte(kTdr0, static_cast<uint8_t>(i));
                        m->writeByte(kSsr0, 0x7F);
                    }
                });
            }
            if (i % 37 == 0) out.reads.push_back(m->readWord(kTcnt1));
            tick(cycles);
        }
        m->flushPeripheralCycles();
        noteLink();
    });
    ::unsetenv("VQ4K_MIDIIN");  // read by the first tick
    out.ticked = m->m_tickedCycles - ticked0;
    out.tickCalls = periph_timing::statistics().tickCalls - calls0;
    EXPECT_EQ(out.ticked, handed);
    return out;
}

TEST(TickHorizon, EveryStageSameAsTheBatchingBefore) {
    const MixedOutcome before = runMixed(Form::AsBefore);
    size_t count[2000] = {};
    for (const Seen& s : before.seen) ++count[s.what < 2000 ? s.what : 1999];
    for (uint32_t v : {28u, 40u, 58u, 85u, 86u}) EXPECT_GT(count[v], 0u) << "vector " << v;
    EXPECT_GT(count[1000 + 256 * static_cast<uint32_t>(vq4k_test::FakeDspLink::Kind::Sync)], 0u);
    EXPECT_GE(before.rdrfSet.size(), 30u);
    for (Form form : {Form::Batched, Form::StepLoop}) {
        const MixedOutcome o = runMixed(form);
        const char* name = form == Form::Batched ? "batched" : "step loop";
        EXPECT_EQ(o.seen, before.seen) << name;
        EXPECT_EQ(o.reads, before.reads) << name;
        EXPECT_EQ(o.rdrfSet, before.rdrfSet) << name;
        EXPECT_EQ(o.ticked, before.ticked) << name;
        EXPECT_EQ(o.tickCalls, before.tickCalls) << name;
    }
}

// A scheduled MIDI-in message falls due inside an instruction, after its start and before
// its register access, while the instruction before it also made one: the access's flush
// holds only that instruction's cycles (the step loop batched them in place of their tick),
// and the message is taken by the tick it was taken by before, not by the flush.
TEST(TickHorizon, ScheduledMidiInDueBeforeAnAccessComesAsBefore) {
    constexpr uint64_t kDue = 1000;  // 0.0001 s
    for (uint32_t early = 1; early <= 3; ++early) {
        std::vector<uint64_t> seen[2];
        for (int f = 0; f < 2; ++f) {
            ::setenv("VQ4K_MIDIIN", "0.0001:90 3C", 1);
            auto m = makeMachine();
            captured([&] {
                m->writeByte(kBrr1, 9);
                m->writeByte(kScr1, 0x30);  // TE, RE, no interrupt
                m->tickPeripheralsNow(0);   // the schedule is read by the first tick
            });
            ::unsetenv("VQ4K_MIDIIN");
            ASSERT_LT(m->getCycles(), kDue - 100);
            // Instructions of 4 states that read SSR1 after 3 of them; one of them starts
            // `early` states before the message is due.
            m->addCycles(static_cast<uint32_t>((kDue - early - m->getCycles()) % 4));
            captured([&] {
                uint8_t last = 0;
                for (int i = 0; i < 3000; ++i) {
                    m->addCycles(3);
                    const uint8_t ssr = m->readByte(kSsr1);
                    if (ssr & 0x40) m->writeByte(kSsr1, 0xBF);
                    m->m_cycles -= 3;
                    if ((ssr ^ last) & 0x40) seen[f].push_back(m->getCycles());
                    last = ssr;
                    if (f == 0)
                        tickAsBefore(*m, 4);
                    else
                        m->tickInstructionCycles(4);
                    m->addCycles(4);
                }
            });
            seen[f].push_back(m->rdrf1SetCycle);
        }
        EXPECT_GE(seen[0].size(), 5u) << early;
        EXPECT_EQ(seen[1], seen[0]) << early;
    }
}

}  // namespace
