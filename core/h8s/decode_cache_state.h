// State of the decode cache and of the current-instruction fetch window.
// The bus and reset only bump the generation, notify code pages and clear the window;
// the cache itself (entries, lookup, dispatch) belongs to the decode cache's own files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "core/h8s/decoded_instruction.h"

namespace mcu {

// One cached instruction: one 64-byte cache line.
struct alignas(64) DecodeCacheEntry {
    enum Kind : uint8_t { kGeneral = 0, kNop = 1, kBcc8 = 2, kBcc16 = 3, kHandler = 4 };

    // What the step loop needs after the handler, fixed at fill time: the bus fetch count
    // (bits 0-2), the shift group (the PC is set after it, its cost is the time it took) and
    // the PC-fixed group; and whether it makes no bus access (NOP, the inline branches and the
    // handlers that work on registers alone), so that nothing the peripherals' batching asks
    // about besides the time can change while it runs. A trusted form is a handler of that
    // last kind that, with tracing off, reads nothing but the registers, the flags and the
    // bytes the fetch window points at, and writes nothing but the registers, the flags and
    // the time (which its caller sets): neither the PC nor the rest of the window.
    // A store form is a MOV.L store to memory bound in its trusting twin (see
    // h8s_exec::isMovLongStoreFormHandler): a chain of runs may take it between two runs.
    static constexpr uint8_t kFetchCountMask = 7, kShiftGroup = 8, kPcFixed = 16, kNoBusAccess = 32,
                             kTrustedForm = 64, kStoreForm = 128;

    // The slot holds an instruction while key is pc | generation << 32, pc being the
    // instruction's address (never a valid PC when empty) and generation codeGeneration at
    // fill time. Only fast-path PCs (even, outside the vector table) with a valid length are
    // held, so a hit needs neither test again.
    static uint64_t keyOf(uint32_t pc, uint32_t generation) { return pc | static_cast<uint64_t>(generation) << 32; }
    uint64_t key = 0xFFFFFFFF;
    uint32_t pageStamp = 0;  // stamp of the DRAM page holding pc at fill time (0 elsewhere)
    uint8_t traits = 0;
    uint8_t kind = kGeneral;
    uint8_t bytes[10] = {};                // the instruction's bytes (bytes[0] its first), 0 beyond its size
    InstructionHandler handler = nullptr;  // kind 4 only
    DecodedInstruction decoded;
};

static_assert(sizeof(DecodeCacheEntry) == 64, "a cache entry fills one cache line");

// The straight-line run of flash instructions that starts at a cached instruction: the
// instruction and those after it that make no bus access, do not branch and cost their base
// states plus their word fetches (NOP and the register-only handlers), ending with the first instruction that is not one of them when that is a Bcc (which
// then belongs to the run), else before it. Described once, at the first look, and valid
// while generation equals codeGeneration: every entry it covers was a hit under that
// generation, and a flash entry stays one while the generation stays (each flash address has
// a slot of its own).
struct CodeRun {
    uint32_t generation = 0;  // 0: not described (codeGeneration starts at 1)
    // The generation under which the run needs no new look and has two or more instructions
    // (the runs a chain may take), else 0.
    uint32_t chainable = 0;
    uint16_t baseCycles = 0;  // the instructions' base states, summed
    uint16_t fetchWords = 0;  // their bus word fetches, summed
    uint8_t length = 0;       // instructions in the run (0 or 1: none worth running as one)
    uint8_t looks = 0;        // descriptions made, for a run cut short by an entry not yet filled
    bool complete = false;    // the run ends at an instruction that is not one of it, not at a miss
    bool branches : 1 = false;  // the run's last instruction is its Bcc (another run may start where it ends)
    bool trusted : 1 = false;   // every instruction of the run but its Bcc is a trusted form
    // The DMAC's pace over a run at once: with word fetches of sumsExtra extra states each
    // (kNoSums: none), the run costs less than 64 states, and bit s of costSums is set for the
    // cost s of each of the run's first instructions (one or more).
    uint8_t sumsExtra : 6 = kNoSums;
    uint64_t costSums = 0;
    // Where the run goes when it ends at its Bcc: the Bcc's conditions (bit f set when it
    // branches with the flags' low nibble f), its target and the address after it.
    uint16_t bccConditions = 0;
    uint32_t bccTarget = 0;
    uint32_t bccNext = 0;
    static constexpr uint8_t kNoSums = 63;
    static constexpr uint32_t kMaxLength = 64;
    static constexpr uint8_t kMaxLooks = 4;
};

static_assert(sizeof(CodeRun) == 40, "a run description is ten words");

// One slot of the ring of the last ten instructions.
struct RecentInstruction {
    uint32_t pc = 0;
    uint16_t opcode = 0;
    uint8_t size = 0;
};

struct DecodeCacheState {
    static constexpr uint32_t kCodeRegionBase = 0x400000;  // DRAM that can hold code
    static constexpr uint32_t kCodeRegionEnd = 0x480000;
    static constexpr uint32_t kCodePageCount = 2048;  // 256-byte pages of the region
    static bool inCodeRegion(uint32_t address) { return address - kCodeRegionBase < kCodeRegionEnd - kCodeRegionBase; }
    static uint32_t codePageOf(uint32_t address) { return (address - kCodeRegionBase) >> 8; }

    uint32_t codeGeneration = 1;  // an increment invalidates every cached instruction

    // Per-page code flags and stamps of 0x400000-0x47FFFF; created with the cache.
    std::unique_ptr<uint32_t[]> pageStamps;
    std::unique_ptr<uint8_t[]> pageHasCode;

    // The current instruction's own bytes: served by fetchByte while the window is valid,
    // never recorded as data accesses by the bus timing (valid or not). Length 0 between
    // instructions.
    bool fetchWindowValid = false;
    uint32_t fetchWindowStart = 0;
    uint32_t fetchWindowLength = 0;
    const uint8_t* fetchWindowBytes = nullptr;

    // ---- decode cache entries, current-instruction members, recent instructions ----
    // One slot for every even address that can hold cached code: the whole flash, then the
    // DRAM code region, so that a firmware filling the flash never evicts its own code.
    static constexpr uint32_t kFlashSlots = 0x100000 / 2;
    static constexpr uint32_t kCodeRegionSlots = (kCodeRegionEnd - kCodeRegionBase) / 2;
    static constexpr uint32_t kDecodeCacheSlots = kFlashSlots + kCodeRegionSlots;
    static uint32_t decodeCacheSlot(uint32_t pc24) {
        if (pc24 < 0x100000) return pc24 >> 1;
        return kFlashSlots + (((pc24 - kCodeRegionBase) >> 1) & (kCodeRegionSlots - 1));
    }
    // The entries start zero-filled (key 0 names no fast-path PC, so an empty slot never
    // hits): the memory comes from the system untouched, and only slots that code fills cost
    // memory.
    struct FreeEntries {
        void operator()(DecodeCacheEntry* p) const { std::free(p); }
    };
    static std::unique_ptr<DecodeCacheEntry[], FreeEntries> makeDecodeCache() {
        return std::unique_ptr<DecodeCacheEntry[], FreeEntries>(
            static_cast<DecodeCacheEntry*>(std::calloc(kDecodeCacheSlots, sizeof(DecodeCacheEntry))));
    }
    std::unique_ptr<DecodeCacheEntry[], FreeEntries> decodeCache;  // created at the first cacheable lookup
    DecodedInstruction scratchDecoded;                             // the record of uncached instructions
    // The run that starts at each flash slot, made with the cache (zero-filled: nothing described).
    struct FreeRuns {
        void operator()(CodeRun* p) const { std::free(p); }
    };
    std::unique_ptr<CodeRun[], FreeRuns> codeRuns;

    // The lookup's result for the instruction being executed.
    uint8_t currentFirstByte = 0;
    const uint8_t* currentBytes = nullptr;  // nullptr for an uncached instruction
    uint8_t currentKind = 0;
    InstructionHandler currentHandler = nullptr;

    // The last instructions, the newest at recentIndex - 1 (mod 16); the reports show ten.
    static constexpr uint32_t kRecentSlots = 16;
    RecentInstruction recentInstructions[kRecentSlots];
    uint32_t recentIndex = 0;

    bool spUnderflowReported = false;  // the fast path's SP-underflow notice was printed
    bool pcOffMapReported = false;     // the slow path's off-map notice was printed

    // The runner configuration's flags, handed over at boot: the fast path needs the
    // quiet-boot flag set and the trace-CPU-always flag clear.
    bool quietBoot = false;
    bool traceCpuAlways = false;
    // ---- end decode cache ----
};

}  // namespace mcu
