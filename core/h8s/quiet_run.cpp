// The quiet stretch of a plain run: steps on which none of the step loop's periodic work
// falls, with the settings of the plain fast path (see plainFastRun). An instruction whose
// decode cache entry is valid runs here inline, with the fast path's work in the fast path's
// order; any other step (a miss, a latched legacy request, the stub peripherals' pacing)
// runs as runStepInstruction<true> does it.
//
// What only readers outside the run look at is kept for them once per stretch of such
// instructions rather than per instruction: the last-instruction record (written for the
// stretch's last instruction), the fetch window's closing (nothing between two of these
// instructions reads it), the ring of recent instructions (the stretch keeps their entries
// and writes the records of the newest when it settles) and the counters that follow
// instructionCount (the executed and real/total instruction counts: only the slow path, the
// statistics and the hosts read them). The start PC of an instruction that makes no bus access is left to the settling
// too (only bus accesses, ticks and acceptances read it). The stretch is settled before
// anything else runs: a step of another kind, a peripheral tick, an interrupt acceptance,
// a notice, and the end of the run; before a tick or an acceptance without the ring's
// records (only the slow path reads them, and it runs only as a step of another kind).
//
// After an instruction without bus access that was batched (or one whose only access was a
// MOV form's store made in one go to RAM that holds no cached code), the step-entry checks
// that only a bus access, a tick or an exception can change (halted, legacy latch, stub
// pacing, stage label, pending interrupt and SCI0 receive, the vector tracker's pending pages,
// and what a cache hit asks besides the entry: the flash mode and the code generation) are
// not made again; the time is. The SP-underflow test is made again only when ER7 has changed.
#include <bit>
#include <cstdio>
#include <type_traits>

#include "core/board/peripheral_timing.h"
#include "core/h8s/diag/vector_tracker_armed.h"
#include "core/h8s/exec_common.h"
#include "core/h8s/execution_counters.h"
#include "core/h8s/fast_instruction.h"
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

namespace {

// A flash key that no entry holds: every valid key has bits 24-31 clear (a 24-bit PC), the
// key of an empty or refused slot has bits 32-63 clear.
constexpr uint64_t kNoFlashKey = 0xFFFFFFFFFF000000ull;

// The valid entry of a plain run's instruction at pc, or nullptr. Flash entries are filled
// with page stamp 0 (their expected stamp), so a flash hit needs the key alone.
// `cache` is the machine's cache array (made), `generationKey` codeGeneration << 32 and
// `flashKey` the same while the flash is in read-array mode, else kNoFlashKey.
[[gnu::always_inline]] inline const DecodeCacheEntry* quietHit(const H8S2350Emulator& m, const DecodeCacheEntry* cache,
                                                               uint64_t flashKey, uint64_t generationKey,
                                                               uint32_t pc24) {
    if (pc24 < 0x100000) {
        const DecodeCacheEntry* e = &cache[pc24 >> 1];
        return e->key == (pc24 | flashKey) ? e : nullptr;
    }
    if (!DecodeCacheState::inCodeRegion(pc24)) return nullptr;
    const DecodeCacheEntry* e = &cache[DecodeCacheState::decodeCacheSlot(pc24)];
    return e->key == (pc24 | generationKey) && e->pageStamp == m.expectedPageStamp(pc24) ? e : nullptr;
}

// The bookkeeping a stretch of inline instructions owes its readers.
struct Stretch {
    H8S2350Emulator& m;
    const DecodeCacheEntry* last = nullptr;  // the last inline instruction, its record not yet written
    uint32_t lastNextPc = 0;                 // the PC that instruction left
    uint32_t countedFrom;                    // instructionCount when the derived counters were last brought up
    uint32_t ringFrom;                       // instructionCount when the ring's records were last written
    bool windowOpen = false;                 // the fetch window of the last inline instruction is still open
    // The entries of the inline instructions since the ring's records were last written, at the
    // slots their records take (ring: the next slot); the records are written when the stretch
    // settles before a step of another kind, a notice or the end of the run (only the slow
    // path reads them; until then no entry is filled again, so these stay what ran).
    uint32_t ring;
    const DecodeCacheEntry* recent[H8S2350Emulator::kRecentSlots];

    explicit Stretch(H8S2350Emulator& machine)
        : m(machine), countedFrom(machine.instructionCount), ringFrom(machine.instructionCount),
          ring(machine.recentIndex) {}

    // What a peripheral tick or an interrupt acceptance may read, written as the
    // per-instruction path leaves it; `begun` is 1 while an instruction that has not yet been
    // added to instructionCount has begun (the per-instruction path counts it in the executed
    // and real/total counts at its start).
    void settleForTick(uint32_t begun = 0) {
        if (windowOpen) {
            m.closeInstructionWindow();
            windowOpen = false;
        }
        if (last) {
            const DecodedInstruction& d = last->decoded;
            m.instructionStartPC = d.pc;
            m.lastInstrPc = d.pc;
            m.lastInstrNextPc = lastNextPc & 0xFFFFFF;
            m.lastInstrSize = d.size;
            m.lastInstrOpcode = d.opcode;
            last = nullptr;
        }
        const uint32_t ran = m.instructionCount + begun - countedFrom;
        if (ran) {
            cpu_exec::g_counters.instructionsExecuted += ran;
            m.realInstructions += ran;
            m.totalInstructions += ran;
            countedFrom = m.instructionCount + begun;
        }
    }

    // Everything written as the per-instruction path leaves it, the ring's records included.
    void settle(uint32_t begun = 0) {
        settleForTick(begun);
        const uint32_t ran = m.instructionCount + begun - ringFrom;
        if (ran) {
            // Every instruction counted here took a slot of the ring: the newest (at most all
            // of them) get their records.
            const uint32_t kept = ran < H8S2350Emulator::kRecentSlots ? ran : H8S2350Emulator::kRecentSlots;
            for (uint32_t age = kept; age != 0; --age) {
                const uint32_t slot = (ring - age) & (H8S2350Emulator::kRecentSlots - 1);
                const DecodedInstruction& d = recent[slot]->decoded;
                m.recentInstructions[slot] = RecentInstruction{d.pc, d.opcode, d.size};
            }
            m.recentIndex = ring;
            ringFrom = m.instructionCount + begun;
        }
    }
};

// A step that does not run inline: the plain step instruction and the acceptance point.
[[gnu::noinline]] void otherStep(H8S2350Emulator& m) {
    m.runStepInstruction<true>();
    if (m.pendingCount != 0) m.irqTryService();
}

// An instruction that a run carries on past: NOP, or a register-only handler. Neither makes
// a bus access, enters an exception or moves the PC anywhere but past itself. Of the shift
// group (whose cost is the time its handler takes) only the rows are register-only, and a
// row's handler, given its own bytes in the fetch window, takes its base states.
inline bool runMember(const DecodeCacheEntry& x) {
    return x.kind == DecodeCacheEntry::kNop ||
           (x.kind == DecodeCacheEntry::kHandler && (x.traits & DecodeCacheEntry::kNoBusAccess));
}

// The fetch window of a cached handler instruction: it holds the entry's bytes.
[[gnu::always_inline]] inline void openEntryWindow(H8S2350Emulator& m, const DecodeCacheEntry& x) {
    m.fetchWindowStart = x.decoded.pc;
    m.fetchWindowLength = x.decoded.size;
    m.fetchWindowBytes = x.bytes;
    m.fetchWindowValid = true;
}

// The handler of entry x, an escaped exception reported as the step loop reports it.
[[gnu::always_inline]] inline void callHandler(H8S2350Emulator& m, const DecodeCacheEntry& x) {
    try {
        (void)x.handler(x.decoded, m);
    } catch (const std::exception& ex) {
        std::printf("Error executing instruction: %s\n", ex.what());
    }
}

// The handler of entry x with its window open (left open for the stretch to close) and no
// exception entered before it; true when its access was a MOV form's store made in one go.
[[gnu::always_inline]] inline bool callWindowedHandler(H8S2350Emulator& m, Stretch& stretch,
                                                       const DecodeCacheEntry& x) {
    openEntryWindow(m, x);
    stretch.windowOpen = true;
    m.illegalInstructionEntered = false;
    const uint32_t storesBefore = m.plainStores;
    callHandler(m, x);
    return m.plainStores != storesBefore;
}

// The entry of the instruction after x's in straight-line code: entries are 64 bytes, one
// for every two bytes of code.
[[gnu::always_inline]] inline const DecodeCacheEntry* nextEntry(const DecodeCacheEntry* x) {
    return reinterpret_cast<const DecodeCacheEntry*>(reinterpret_cast<const char*>(x) + x->decoded.size * 32u);
}

// The cost of a run member in the quiet area: its base states and its word fetches of
// `wordExtra` states each; and of a whole run the same, summed.
inline uint32_t entryCost(const DecodeCacheEntry* x, uint32_t wordExtra) {
    return static_cast<uint32_t>(x->decoded.cycles) + (x->traits & DecodeCacheEntry::kFetchCountMask) * wordExtra;
}
inline uint32_t runCost(const CodeRun& r, uint32_t wordExtra) { return r.baseCycles + r.fetchWords * wordExtra; }

// A chain may go on at the 24-bit pc: in flash, where the runs are described, and at an even
// address. A run is found by pc >> 1, which an odd pc shares with the even one below it, and
// there the step loop would stop (an instruction at an odd address is not executed).
inline bool chainContinuesAt(uint32_t pc24) { return (pc24 & ~0x0FFFFEu) == 0; }

// The run's description holds under `generation` and needs no new look.
inline bool describedUnder(const CodeRun& r, uint32_t generation) {
    return r.generation == generation && (r.complete || r.looks >= CodeRun::kMaxLooks);
}

// Describes the run of flash instructions from pc24 (whose entry hits) under the current
// generation (`generationKey` codeGeneration << 32), its cost sums for word fetches of
// `wordExtra` extra states.
[[gnu::noinline]] void describeRun(const DecodeCacheEntry* cache, uint32_t pc24, uint64_t generationKey,
                                   uint32_t generation, uint32_t wordExtra, CodeRun& r) {
    uint32_t at = pc24, base = 0, fetch = 0, length = 0;
    uint64_t sums = 0;
    bool complete = true, branches = false, trusted = true;
    while (length < CodeRun::kMaxLength) {
        if (at >= 0x100000) break;
        const DecodeCacheEntry& x = cache[at >> 1];
        if (x.key != (at | generationKey)) {
            complete = false;
            break;
        }
        const bool branch = x.kind == DecodeCacheEntry::kBcc8 || x.kind == DecodeCacheEntry::kBcc16;
        if (!branch && !runMember(x)) break;
        const uint32_t cycles = static_cast<uint32_t>(x.decoded.cycles);
        if (cycles > 0xFF) break;
        base += cycles;
        fetch += x.traits & DecodeCacheEntry::kFetchCountMask;
        if (base + fetch * wordExtra < 64) sums |= uint64_t{1} << (base + fetch * wordExtra);
        ++length;
        if (branch) {
            branches = true;
            const uint32_t next = (at + x.decoded.size) & 0xFFFFFF;
            if (x.kind == DecodeCacheEntry::kBcc8) {
                r.bccConditions = h8s_exec::kConditionTable[x.decoded.operandA & 0xF];
                r.bccTarget = (at + 2 + static_cast<uint32_t>(static_cast<int8_t>(x.bytes[1]))) & 0xFFFFFF;
            } else {
                r.bccConditions = h8s_exec::kConditionTable[x.bytes[1] >> 4];
                const int16_t disp = static_cast<int16_t>((x.bytes[2] << 8) | x.bytes[3]);
                r.bccTarget = (at + 4 + static_cast<uint32_t>(static_cast<int32_t>(disp))) & 0xFFFFFF;
            }
            r.bccNext = next;
            break;
        }
        if (!(x.traits & DecodeCacheEntry::kTrustedForm)) trusted = false;
        at = (at + x.decoded.size) & 0xFFFFFF;
    }
    // A run cut short by a miss is described again a few times under its generation.
    r.looks = r.generation == generation ? static_cast<uint8_t>(r.looks + 1) : 1;
    r.generation = generation;
    r.baseCycles = static_cast<uint16_t>(base);
    r.fetchWords = static_cast<uint16_t>(fetch);
    r.length = static_cast<uint8_t>(length);
    r.complete = complete;
    r.branches = branches;
    r.trusted = trusted;
    r.costSums = sums;
    r.sumsExtra = wordExtra < CodeRun::kNoSums && base + fetch * wordExtra < 64 ? wordExtra : CodeRun::kNoSums;
    r.chainable = describedUnder(r, generation) && length >= 2 ? generation : 0;
}

// The cost of the first `count` instructions of the run that starts at entry `head`, each
// its base states and its word fetches of `wordExtra` states.
uint32_t runPrefixCost(const DecodeCacheEntry* head, uint32_t count, uint32_t wordExtra) {
    uint32_t cost = 0;
    for (const DecodeCacheEntry* x = head; count != 0; --count, x = nextEntry(x)) cost += entryCost(x, wordExtra);
    return cost;
}

// The DMAC pace after the first `count` instructions of the run at `head`, which cost `cost`,
// batched one by one from `pace` (an idle DMAC's pace starts again at 0 when it reaches 64):
// once what is left of the cost cannot reach 64 from the pace, it is added at once.
uint32_t runPace(const DecodeCacheEntry* head, uint32_t count, uint32_t wordExtra, uint32_t pace, uint32_t cost) {
    for (const DecodeCacheEntry* x = head; count != 0; --count, x = nextEntry(x)) {
        if (pace + cost < 64) return pace + cost;
        const uint32_t c = entryCost(x, wordExtra);
        cost -= c;
        pace += c;
        if (pace >= 64) pace = 0;
    }
    return pace;
}

// The same with the common case, no wrap within the run, at once.
[[gnu::always_inline]] inline uint32_t paceAfter(const DecodeCacheEntry* head, uint32_t count, uint32_t wordExtra,
                                                 uint32_t pace, uint32_t cost) {
    return pace + cost < 64 ? pace + cost : runPace(head, count, wordExtra, pace, cost);
}

// The DMAC pace after all of run r, which cost `cost`, from `pace`: where the run's cost sums
// hold for word fetches of `wordExtra` extra states, the run costs less than 64 states, so the
// pace reaches 64 (and starts again at 0) at most once, at the first instruction whose cost
// from the run's start reaches 64 - pace, and then takes what follows that instruction.
[[gnu::always_inline]] inline uint32_t paceAfterRun(const CodeRun& r, const DecodeCacheEntry* head, uint32_t wordExtra,
                                                    uint32_t pace, uint32_t cost) {
    if (pace + cost < 64) return pace + cost;
    if (r.sumsExtra == wordExtra && pace < 64) {
        const uint32_t reach = 64 - pace;  // at most the run's cost, the last of its sums
        return cost - reach - static_cast<uint32_t>(std::countr_zero(r.costSums >> reach));
    }
    return runPace(head, r.length, wordExtra, pace, cost);
}

// What a chain of runs is given by the quiet loop, and what it hands back. A chain may take a
// store form between two runs as a step of its own (storeStep), having written first what the
// quiet loop writes after a chain; what it hands back is then what followed the last store.
struct Chain {
    const DecodeCacheEntry* cache;
    uint32_t spSeen;         // ER7 as the SP check last saw it
    uint32_t wordExtra;      // the extra states of a word fetch from the quiet area
    uint32_t left;           // steps left, the first run's first instruction among them
    uint64_t limit;          // the chain's cost since `start` stays below it (the horizon, the scheduled MIDI-in answer)
    uint64_t start;          // the time the runs since the chain's start or its last store started at
    uint64_t spent = 0;      // the cost of those runs
    uint32_t ran = 0;        // their instructions
    const DecodeCacheEntry* last = nullptr;  // the last instruction run
    const DecodeCacheEntry* lastHandler = nullptr;  // the last handler run (its fetch window to be left open)
    bool stored = false;          // a store was taken (the closed form of the fetch is to be read again)
    bool unchangedAfter = true;   // false: the last store went the byte path, the next step looks at everything
    bool tickStore = false;       // the last store's cost, storeCost, is to be ticked: it could not be batched
    uint32_t storeCost = 0;
};

// The instructions of one run from x, at most k of them; hands back how many were not run
// (none unless ER7 moved), x at the last one run, `lastHandler` at the last handler run.
[[gnu::always_inline]] inline uint32_t runBody(H8S2350Emulator& m, const DecodeCacheEntry*& x, uint32_t k,
                                               uint32_t spSeen, uint32_t& ring, const DecodeCacheEntry** recent,
                                               const DecodeCacheEntry*& lastHandler) {
    for (;;) {
        const DecodedInstruction& d = x->decoded;
        m.spWrittenFlags[0] = m.spWrittenFlags[1] = false;
        recent[ring] = x;
        ring = (ring + 1) & (H8S2350Emulator::kRecentSlots - 1);
        m.pc = (d.pc + d.size) & 0xFFFFFF;
        const uint8_t kind = x->kind;
        if (kind == DecodeCacheEntry::kHandler) [[likely]] {
            openEntryWindow(m, *x);
            lastHandler = x;
            callHandler(m, *x);
            if (x->traits & DecodeCacheEntry::kPcFixed) m.pc = (x->decoded.pc + x->decoded.size) & 0xFFFFFF;
        } else if (kind == DecodeCacheEntry::kBcc8) {
            if (h8s_exec::conditionHolds(m.flags, d.operandA))
                m.pc = (d.pc + 2 + static_cast<uint32_t>(static_cast<int8_t>(x->bytes[1]))) & 0xFFFFFF;
        } else if (kind == DecodeCacheEntry::kBcc16) {
            if (h8s_exec::conditionHolds(m.flags, x->bytes[1] >> 4)) {
                const int16_t disp = static_cast<int16_t>((x->bytes[2] << 8) | x->bytes[3]);
                m.pc = (d.pc + 4 + static_cast<uint32_t>(static_cast<int32_t>(disp))) & 0xFFFFFF;
            }
        }
        if (--k == 0) return 0;
        // ER7 moved: the next instruction looks at it in the step loop.
        if (m.er[7] != spSeen) [[unlikely]]
            return k;
        x = nextEntry(x);
    }
}

// The same for a run whose instructions but its Bcc are trusted forms, with tracing off: the
// `length` instructions from x, `branches` when the last of them is the run's Bcc. Such a
// form reads only the registers, the flags and its bytes through the window's pointer, so the
// PC is set once, when the run ends or ER7 moves, and the window is left to the caller to open
// for `lastHandler` (the last form run). Hands back how many were not run, x at the last one
// run.
[[gnu::always_inline]] inline uint32_t runTrustedBody(H8S2350Emulator& m, const DecodeCacheEntry*& x, const CodeRun& r,
                                                      uint32_t length, bool branches, uint32_t spSeen, uint32_t& ring,
                                                      const DecodeCacheEntry** recent,
                                                      const DecodeCacheEntry*& lastHandler) {
    uint32_t forms = length - (branches ? 1u : 0u);
    const DecodeCacheEntry* formEntry = nullptr;  // the last form run
    for (; forms != 0; --forms) {
        formEntry = x;
        m.spWrittenFlags[0] = m.spWrittenFlags[1] = false;
        recent[ring] = x;
        ring = (ring + 1) & (H8S2350Emulator::kRecentSlots - 1);
        m.fetchWindowBytes = x->bytes;
        callHandler(m, *x);
        if (m.er[7] != spSeen) [[unlikely]] {
            // The next instruction looks at ER7 in the step loop.
            --forms;
            if (forms != 0 || branches) {
                lastHandler = x;
                m.pc = (x->decoded.pc + x->decoded.size) & 0xFFFFFF;
                return forms + (branches ? 1u : 0u);
            }
            break;
        }
        x = nextEntry(x);
    }
    lastHandler = formEntry;
    if (!branches) {
        m.pc = (formEntry->decoded.pc + formEntry->decoded.size) & 0xFFFFFF;
        x = formEntry;
        return 0;
    }
    m.spWrittenFlags[0] = m.spWrittenFlags[1] = false;
    recent[ring] = x;
    ring = (ring + 1) & (H8S2350Emulator::kRecentSlots - 1);
    m.pc = (r.bccConditions >> (m.flags & 0xF)) & 1 ? r.bccTarget : r.bccNext;
    return 0;
}

// Runs the run r of entry e (its cost, with the chain's, below the limit), then each run
// that starts where the last one ended, taken as the step loop would take it: a flash hit
// that is a run member with ER7 unchanged, described, of two or more instructions and no
// more than the steps left, its cost with the chain's below the limit and no MIDI-in
// pending. A run described under the current generation, found at an even PC (its own start:
// an odd one would find the run below it), starts at a hit (its entries were hits under it,
// and a flash entry stays one while the generation stays; the flash stays in read-array mode,
// as the first hit found it, while nothing makes a bus access), and one of two or more
// instructions at a run member. The time, the counts and the records are the
// caller's to write; the DMAC's pace is kept here (no run member reaches the DMAC).
//
// Where a run ends at a store form, the store runs as the quiet loop runs such a step (the time
// and the counts of the runs before it written first), and the chain goes on after it when
// the step loop would take the next run as one: the store was made in one go and batched (so
// it changed nothing the next step's entry looks at), and the next run is a chainable one of
// the quiet area's closed form whose cost stays below the horizon and the MIDI-in answer.
[[gnu::noinline]] void runChain(H8S2350Emulator& m, Stretch& stretch, const DecodeCacheEntry* e, const CodeRun* r,
                                Chain& c) {
    // Held here, not in c: the handlers could reach anything whose address is out.
    const DecodeCacheEntry* const cache = c.cache;
    const CodeRun* const runs = m.codeRuns.get();
    const uint32_t generation = m.codeGeneration;
    const uint32_t spSeen = c.spSeen, wordExtra = c.wordExtra;
    bool paced = m.dmacIdleAtLastTick;
    uint32_t pace = m.dmacPaceCycles;
    // c.left and c.limit are the steps left and the limit when the runs since the last store
    // began (what the chain hands back is counted from them).
    uint32_t left = c.left, ring = stretch.ring;
    uint64_t room = c.limit;  // what the next run's cost must stay below
    const DecodeCacheEntry* lastHandler = nullptr;
    const bool quiet = h8s_trace::quiet();
    const DecodeCacheEntry* x;
    uint32_t total = runCost(*r, wordExtra);
    for (;;) {
        x = e;
        const uint32_t length = r->length;
        const uint32_t k = quiet && r->trusted
                               ? runTrustedBody(m, x, *r, length, r->branches, spSeen, ring, stretch.recent, lastHandler)
                               : runBody(m, x, length, spSeen, ring, stretch.recent, lastHandler);
        const uint32_t did = length - k;
        const uint32_t cost = k == 0 ? total : runPrefixCost(e, did, wordExtra);
        if (paced) pace = k == 0 ? paceAfterRun(*r, e, wordExtra, pace, cost) : paceAfter(e, did, wordExtra, pace, cost);
        room -= cost;
        left -= did;
        uint32_t pc = m.pc;
        if (k != 0 || !chainContinuesAt(pc) || m.er[7] != spSeen) break;
        r = &runs[pc >> 1];
        if (r->chainable != generation) {
            const DecodeCacheEntry* const st = &cache[pc >> 1];
            if (!(st->traits & DecodeCacheEntry::kStoreForm) ||
                st->key != (pc | static_cast<uint64_t>(generation) << 32) || left == 0)
                break;
            // What the quiet loop writes after a chain, for the runs so far.
            if (paced) m.dmacPaceCycles = pace;
            const uint64_t spent = c.limit - room;
            m.instructionCount += c.left - left;
            m.batchedCycles += static_cast<uint32_t>(spent);
            m.peripheralHorizon -= spent;
            m.m_cycles = c.start + spent;
            // The store, as the quiet loop runs an instruction with bus access.
            --left;
            const uint64_t start = m.m_cycles;
            const DecodedInstruction& d = st->decoded;
            m.spWrittenFlags[0] = m.spWrittenFlags[1] = false;
            stretch.recent[ring] = st;
            ring = (ring + 1) & (H8S2350Emulator::kRecentSlots - 1);
            const uint32_t base = static_cast<uint32_t>(d.cycles);
            m.pc = (d.pc + d.size) & 0xFFFFFF;
            m.recordedCount = 0;
            m.instructionStartPC = d.pc;
            m.busTimingRecording = true;
            const bool plain = callWindowedHandler(m, stretch, *st);
            if ((st->traits & DecodeCacheEntry::kPcFixed) && !m.illegalInstructionEntered)
                m.pc = (d.pc + d.size) & 0xFFFFFF;
            m.busTimingRecording = false;
            stretch.last = st;
            stretch.lastNextPc = m.pc;
            m.lastWrite.valid = false;
            const uint32_t fetches = st->traits & DecodeCacheEntry::kFetchCountMask;
            const uint32_t storeCost =
                base + static_cast<uint32_t>(m.plainSequentialFetch(d.pc)
                                                 ? m.sequentialFetchCostOf(fetches, base)
                                                 : m.instructionBusCost(d.pc, d.size, st->bytes[0], base));
            m.m_cycles = start;
            // From here on the chain hands back the runs after this store (none yet).
            c.stored = true;
            c.start = start;
            c.left = left;
            c.limit = room = 0;
            lastHandler = nullptr;
            x = st;
            if (!(storeCost < m.peripheralHorizon && !m.mustTickPeripheralsNow())) {
                c.tickStore = true;
                c.storeCost = storeCost;
                c.unchangedAfter = false;
                break;
            }
            m.batchPeripheralCycles(storeCost);
            m.m_cycles = start + storeCost;
            ++m.instructionCount;
            c.start = m.m_cycles;
            paced = m.dmacIdleAtLastTick;  // the pace as the batching left it
            pace = m.dmacPaceCycles;
            c.unchangedAfter = plain;
            pc = m.pc;
            if (!plain || !chainContinuesAt(pc) || m.er[7] != spSeen) break;
            r = &runs[pc >> 1];
            if (r->chainable != generation || r->length > left) break;
            // The next run as the quiet loop takes it: its fetches in the quiet area's closed
            // form (the fetch after the store made a sequential one), of the chain's cost per word.
            if (m.quietFetchArea(pc) != 0 || m.sequentialWordExtra != wordExtra) break;
            const uint64_t untilMidi = m.midiInScheduleDue > c.start ? m.midiInScheduleDue - c.start : 0;
            c.limit = room = untilMidi < m.peripheralHorizon ? untilMidi : m.peripheralHorizon;
        } else if (r->length > left) {
            break;
        }
        total = runCost(*r, wordExtra);
        if (total >= room || m.midiInPending.load(std::memory_order_relaxed)) break;
        e = &cache[pc >> 1];
    }
    if (paced) m.dmacPaceCycles = pace;
    stretch.ring = ring;
    c.spent = c.limit - room;
    c.ran = c.left - left;
    c.left = left;
    c.last = x;
    c.lastHandler = lastHandler;
}

}  // namespace

uint32_t H8S2350Emulator::runQuietSteps(uint32_t n, uint32_t trackerIn) {
    Stretch stretch(*this);
    // The cache is made by the first lookup that can fill it (a step of another kind here)
    // and lives as long as the machine.
    const DecodeCacheEntry* cache = decodeCache.get();
    // What a cache hit asks besides the entry, read again after every step that is not an
    // inline instruction without bus access: only a bus access (a write to the flash or to
    // code, a command to the flash chip), a peripheral tick or an exception changes it.
    uint64_t flashKey = kNoFlashKey;
    uint64_t generationKey = 0;
    // The SP-underflow notice looks at ER7 alone: an instruction that leaves ER7 as the
    // last look found it needs no second look (the notice, once printed, is never printed
    // again). Any other value than ER7's makes the first instruction look.
    uint32_t spSeen = ~er[7];
    // The area whose fetches the closed form of a plain sequential fetch costs with nothing
    // besides (refresh off, and no open DRAM page that it would close), or kNoSequentialArea;
    // and the extra states of one word fetch from it. Only a bus access, a tick or an
    // exception changes what they follow: after every cost that took another way and whenever
    // unchanged is false they are forgotten (kNoSequentialArea), and read again by the next
    // instruction without bus access.
    uint32_t quickFetchArea = kNoSequentialArea;
    uint32_t quickWordExtra = 0;
    // Read for the fetch of the instruction at pc24, which is made next: after an access that
    // leaves no idle cycle before it (a data write, say) that fetch is made sequential.
    const auto readQuickFetch = [&](uint32_t pc24) {
        quickFetchArea = quietFetchArea(pc24);
        quickWordExtra = sequentialWordExtra;
    };
    // The last batching test found nothing due but the time (no pending interrupt, no armed
    // SCI0 receive), and nothing has run since that could change that: an instruction that
    // makes no bus access then needs only the time tested again.
    bool nothingDue = false;
    // The last step was an inline instruction without bus access, or one whose access was a
    // store made in one go, that was batched: it left the halted flag, the legacy latch, the
    // stub pacing and the stage label as the step before it found them (only another bus
    // access, a peripheral tick or an exception changes them), so they need no second look.
    bool unchanged = false;
    const char* const stepEntry = "step-entry";
    periph_timing::peripheralPhase = stepEntry;
    uint32_t left = n;
    while (left != 0) {
        const DecodeCacheEntry* e;
        if (unchanged) [[likely]] {
            // The last step was a hit: the cache is made.
            e = quietHit(*this, cache, flashKey, generationKey, pc);
        } else {
            if (halted) break;
            // Only a bus access, a tick or an exception can make a page pending: once one is,
            // the stretch ends at the step after which the tracker looks next.
            if (vectorTrackerArmed()) [[unlikely]] {
                // After step `done` itself when the tracker looks there (the page became
                // pending in that step).
                const uint32_t due = stepsToTrackerLook(n - left, trackerIn);
                if (due < left) {
                    n -= left - due;  // the steps this stretch leaves to the next
                    left = due;
                }
                if (left == 0) break;
            }
            periph_timing::peripheralPhase = stepEntry;
            generationKey = static_cast<uint64_t>(codeGeneration) << 32;
            flashKey = flashChip.mode == FlashMode::ReadArray ? generationKey : kNoFlashKey;
            quickFetchArea = kNoSequentialArea;
            e = !cache || legacyInterruptLatched() || cyclesPerStubStep > 1
                    ? nullptr
                    : quietHit(*this, cache, flashKey, generationKey, pc);
        }
        --left;
        if (!e) {
            stretch.settle();
            otherStep(*this);
            nothingDue = false;
            unchanged = false;
            stretch.ring = recentIndex;
            cache = decodeCache.get();
            stretch.countedFrom = stretch.ringFrom = instructionCount;
            continue;
        }

        // A run of flash instructions that starts here, taken as one when the tests each of
        // its instructions would make come out the same for all of them: nothing that the
        // batching asks about besides the time can change while none makes a bus access, so
        // the run's cost staying below the horizon and the time staying before the scheduled
        // MIDI-in answer them for every instruction; their fetches are costed in the closed
        // form of the quiet area. Where a run ends (at its branch) another may start: runs
        // follow one another here, each making the tests its first instruction would make in
        // the step loop (a hit, a run of two or more, the time), until one cannot go; the time,
        // the counts and the records are written when the chain ends (nothing the runs'
        // instructions do reads them).
        if (pc < 0x100000 && runMember(*e) && er[7] == spSeen) {
            const CodeRun* r = &codeRuns[pc >> 1];
            if (!describedUnder(*r, codeGeneration)) [[unlikely]]
                describeRun(cache, pc, generationKey, codeGeneration, sequentialWordExtra, codeRuns[pc >> 1]);
            if (r->length >= 2 && r->length - 1u <= left &&
                (unchanged || (pendingCount == 0 && !sci0ReceiveInterruptArmed()))) {
                if (quickFetchArea != 0) readQuickFetch(pc);
                const uint32_t total = runCost(*r, quickWordExtra);
                const uint64_t start = m_cycles;
                // A run goes while the chain's cost with it stays below both the horizon and
                // the scheduled MIDI-in answer.
                const uint64_t untilMidi = midiInScheduleDue > start ? midiInScheduleDue - start : 0;
                const uint64_t limit = untilMidi < peripheralHorizon ? untilMidi : peripheralHorizon;
                if (quickFetchArea == 0 && total < limit && !midiInPending.load(std::memory_order_relaxed)) {
                    if (!unchanged) {
                        // What the step loop's full form leaves after an instruction without bus access.
                        recordedCount = 0;
                        lastWrite.valid = false;
                    }
                    // No run member enters an exception.
                    illegalInstructionEntered = false;
                    // What follows the runs (the time, the counts and the records are written
                    // once): `spent` from `from` on.
                    const auto finishRuns = [&](uint64_t from, uint64_t spent) {
                        stretch.lastNextPc = pc;
                        batchedCycles += static_cast<uint32_t>(spent);
                        peripheralHorizon -= spent;
                        // The handlers' own time is not theirs to keep (the cost is charged here).
                        m_cycles = from + spent;
                        nothingDue = true;
                        unchanged = true;
                    };
                    if (r->branches) {
                        // Another run may start where this one ends.
                        Chain c{cache, spSeen, quickWordExtra, left + 1, limit, start};
                        runChain(*this, stretch, e, r, c);
                        stretch.last = c.last;
                        if (c.lastHandler) {
                            openEntryWindow(*this, *c.lastHandler);
                            stretch.windowOpen = true;
                        }
                        instructionCount += c.ran;
                        left = c.left;
                        finishRuns(c.start, c.spent);
                        if (c.stored) [[unlikely]] {
                            // After a store the closed form of the fetch is read again.
                            quickFetchArea = kNoSequentialArea;
                            unchanged = c.unchangedAfter;
                            if (c.tickStore) {
                                // The last store's cost, as a step whose cost is not batched.
                                nothingDue = false;
                                stretch.settleForTick(1);
                                tickInstructionCycles(c.storeCost);
                                m_cycles += c.storeCost;
                                ++instructionCount;
                                if (pendingCount != 0) {
                                    stretch.settleForTick();
                                    irqTryService();
                                }
                            }
                        }
                        continue;
                    }
                    const DecodeCacheEntry* x = e;
                    const DecodeCacheEntry* lastHandler = nullptr;
                    const uint32_t k =
                        r->trusted && h8s_trace::quiet()
                            ? runTrustedBody(*this, x, *r, r->length, false, spSeen, stretch.ring, stretch.recent,
                                             lastHandler)
                            : runBody(*this, x, r->length, spSeen, stretch.ring, stretch.recent, lastHandler);
                    const uint32_t ran = r->length - k;
                    const uint32_t cost = k == 0 ? total : runPrefixCost(e, ran, quickWordExtra);
                    if (dmacIdleAtLastTick)
                        dmacPaceCycles = k == 0 ? paceAfterRun(*r, e, quickWordExtra, dmacPaceCycles, cost)
                                                : paceAfter(e, ran, quickWordExtra, dmacPaceCycles, cost);
                    stretch.last = x;
                    if (lastHandler) {
                        openEntryWindow(*this, *lastHandler);
                        stretch.windowOpen = true;
                    }
                    instructionCount += ran;
                    left -= ran - 1;
                    finishRuns(start, cost);
                    continue;
                }
            }
        }

        // The instruction of entry e up to its cost, the time it started in `start`. Lean:
        // the step before was an inline instruction without bus access that was batched, and
        // this one makes none either, so what such an instruction leaves (an empty timing
        // record, an invalid write record) is there already.
        // A handler's access was a MOV form's one store made in one go (storePlain).
        bool plainStore = false;
        const auto runInline = [&](auto leanTag, uint64_t& start) -> uint32_t {
            constexpr bool kLean = decltype(leanTag)::value;
            // What is needed after the handler is read from the entry again (d.pc is the
            // instruction's address), so that little stays live across the call.
            const DecodedInstruction& d = e->decoded;
            if (er[7] != spSeen) [[unlikely]] {
                spSeen = er[7];
                const uint32_t sp24 = spSeen & 0xFFFFFF;
                if (sp24 - 0xFFFC01 <= 0xFFFE3F - 0xFFFC01 && !spUnderflowReported) {
                    stretch.settle();
                    instructionStartPC = d.pc;
                    spUnderflowReported = true;
                    std::printf(
                        "[SP-UNDERFLOW] SP=0x%06X is %u bytes ABOVE the firmware's own stack base 0xFFFC00, at "
                        "PC=0x%06X. The stack has been popped more than it was pushed.\n",
                        sp24, sp24 - 0xFFFC00, d.pc);
                    dumpPcRing("SP-UNDERFLOW");
                    quickFetchArea = kNoSequentialArea;
                }
            }
            spWrittenFlags[0] = spWrittenFlags[1] = false;
            stretch.recent[stretch.ring] = e;
            stretch.ring = (stretch.ring + 1) & (kRecentSlots - 1);

            start = m_cycles;
            const uint8_t kind = e->kind;
            // Only the general executor gives a cost of its own; the lean form takes the
            // record's after the handler.
            uint32_t base = kLean ? 0 : static_cast<uint32_t>(d.cycles);
            pc = (d.pc + d.size) & 0xFFFFFF;
            // After an instruction without bus access the timing record is empty already.
            if (!kLean) recordedCount = 0;
            // An instruction without bus access records nothing (the timing record stays closed)
            // and leaves the instruction's start PC to the stretch's settling: only what a bus
            // access, a tick or an acceptance runs reads it.
            const bool recorded = !kLean && !(e->traits & DecodeCacheEntry::kNoBusAccess);
            if (recorded) {
                instructionStartPC = d.pc;
                busTimingRecording = true;
            }
            if (kind == DecodeCacheEntry::kHandler) [[likely]] {
                const bool stored = callWindowedHandler(*this, stretch, *e);
                if (!kLean) plainStore = stored;
                // A handler without bus access enters no exception either, so the PC-fixed
                // group needs no look at the entry flag.
                if ((e->traits & DecodeCacheEntry::kPcFixed) && (kLean || !illegalInstructionEntered))
                    pc = (d.pc + d.size) & 0xFFFFFF;
                stretch.last = e;
                // The timing record is closed before the cost is taken (the window stays open:
                // no access is made until the next instruction opens its own, or the stretch
                // settles).
                if (recorded) busTimingRecording = false;
            } else if (!kLean && kind == DecodeCacheEntry::kGeneral) {
                openEntryWindow(*this, *e);
                stretch.windowOpen = true;
                // The general executor keeps the last-instruction record itself.
                const ExecResult r = runDecoded(d, d.pc);
                if (r.cycles) base = r.cycles;
                stretch.last = nullptr;
                busTimingRecording = false;
            } else {
                // NOP and the branches read their bytes from the entry and make no access, so
                // neither the timing record nor the fetch window is opened for them (a window
                // left open by an earlier instruction is closed when the stretch settles).
                if (kind == DecodeCacheEntry::kBcc8) {
                    if (h8s_exec::conditionHolds(flags, d.operandA))
                        pc = (d.pc + 2 + static_cast<uint32_t>(static_cast<int8_t>(e->bytes[1]))) & 0xFFFFFF;
                } else if (kind == DecodeCacheEntry::kBcc16) {
                    if (h8s_exec::conditionHolds(flags, e->bytes[1] >> 4)) {
                        const int16_t disp = static_cast<int16_t>((e->bytes[2] << 8) | e->bytes[3]);
                        pc = (d.pc + 4 + static_cast<uint32_t>(static_cast<int32_t>(disp))) & 0xFFFFFF;
                    }
                }
                stretch.last = e;
            }

            if (kLean) base = static_cast<uint32_t>(d.cycles);
            const uint32_t ipc = d.pc;
            const uint8_t traits = e->traits;
            stretch.lastNextPc = pc;
            if (traits & DecodeCacheEntry::kShiftGroup) {
                // The lean form's shift row is in the PC-fixed group and has set the PC already.
                if (!kLean) pc = (ipc + d.size) & 0xFFFFFF;
                base = static_cast<uint32_t>(m_cycles - start);
            }
            // An instruction without bus access after another leaves the write record invalid.
            if (!kLean) lastWrite.valid = false;

            // Without bus access nothing was recorded: the fetch is sequential when the area is,
            // and with nothing else to do its cost is the word fetches' alone.
            const bool noBus = kLean || (traits & DecodeCacheEntry::kNoBusAccess);
            int extra;
            bool quick = noBus && ipc >> 21 == quickFetchArea;
            if (noBus && !quick) [[unlikely]] {
                // Forgotten since the last look: read again.
                readQuickFetch(ipc);
                quick = ipc >> 21 == quickFetchArea;
            }
            if (quick) [[likely]] {
                extra = static_cast<int>((traits & DecodeCacheEntry::kFetchCountMask) * quickWordExtra);
            } else {
                extra = (noBus ? sequentialFetchArea == ipc >> 21 : plainSequentialFetch(ipc))
                            ? sequentialFetchCostOf(traits & DecodeCacheEntry::kFetchCountMask, base)
                            : instructionBusCost(ipc, d.size, e->bytes[0], base);
                quickFetchArea = kNoSequentialArea;
            }
            return base + static_cast<uint32_t>(extra);
        };
        const bool lean = unchanged && (e->traits & DecodeCacheEntry::kNoBusAccess);
        uint64_t start;
        const uint32_t cost = lean ? runInline(std::true_type{}, start) : runInline(std::false_type{}, start);
        m_cycles = start;
        if (lean) [[likely]] {
            // Nothing due before it but the time: the batching asks about the time alone, and
            // the flags that say so stay as they are.
            if (cost < peripheralHorizon && !sciMustTick()) [[likely]] {
                batchPeripheralCycles(cost);
                m_cycles = start + cost;
                ++instructionCount;
                continue;
            }
        }
        const bool noBus = lean || (e->traits & DecodeCacheEntry::kNoBusAccess);
        if (!lean && cost < peripheralHorizon && !(noBus && nothingDue ? sciMustTick() : mustTickPeripheralsNow())) {
            // Nothing pending (mustTickPeripheralsNow asked), and batching raises nothing:
            // the acceptance point has nothing to do.
            batchPeripheralCycles(cost);
            m_cycles = start + cost;
            ++instructionCount;
            nothingDue = true;
            // A store made in one go changed nothing but memory that holds no cached code, and
            // the batching raised nothing: the step after it finds what this step found.
            unchanged = noBus || plainStore;
        } else {
            nothingDue = false;
            unchanged = false;
            stretch.settleForTick(1);
            tickInstructionCycles(cost);
            m_cycles += cost;
            ++instructionCount;
            if (pendingCount != 0) {
                stretch.settleForTick();
                irqTryService();
            }
        }
    }
    const uint32_t done = n - left;
    stretch.settle();
    cpu_exec::Counters& c = cpu_exec::counters();
    c.stepCalls += done;
    c.canaryCountdown -= done;
    c.statusCountdown += done;
    return done;
}
