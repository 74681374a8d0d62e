#pragma once

// The DSP register cache of one block under compilation: which host register holds which DSP
// register (a slot, numbered as in jit_types.h). It emits the loads from DspRegs when a value
// is first needed, the stores back when a written value leaves its host register, the moves
// that park a value in an XMM register when the nine general-purpose cache registers run
// out and the moves that bring it back, and it keeps the write copies of A and B that let
// the two halves of a parallel instruction see the accumulators from before the instruction.
// Generated code never consults the cache: it only sees the instructions the cache emits.
//
// X and Y are held as three slots each: the whole register (a read copy, never stored from a
// general-purpose register) and its two words (written words are stored through the pair).
// Writing a word drops the whole register's copy, so that no stale copy can be read later.

#include <array>
#include <cstdint>
#include <vector>

#include <asmjit/x86.h>

#include "dsp56k/jit/jit_types.h"
#include "dsp56k/jit/reg_pair.h"

namespace dsp56k {
namespace x86 = asmjit::x86;
class DspValue;

// Which host register of one kind (general-purpose or XMM) each slot is mapped to, the free
// registers (allocation takes the first) and the order in which mapped slots are evicted
// (from the front).
class HostRegMap {
public:
    explicit HostRegMap(uint32_t slots = slot::Count);

    void reset(const std::vector<x86::Reg>& freeRegisters);
    // Maps the slot (taking the first free register) unless it is mapped; front places it at
    // the front of the eviction order instead of the back. False when no register is free.
    bool acquire(x86::Reg& out, uint32_t slot, bool front);
    // Unmaps the slot; its register goes to the front (or back) of the free list.
    bool release(x86::Reg& out, uint32_t slot, bool front);

    bool isMapped(uint32_t slot) const { return m_map[slot].isValid(); }
    const x86::Reg& get(uint32_t slot) const { return m_map[slot]; }
    // The slot mapped to the register with this id, or -1.
    int32_t slotOf(uint32_t regId) const;
    bool hasFree() const { return !m_free.empty(); }
    const std::vector<x86::Reg>& freeRegisters() const { return m_free; }
    // Takes a free register out of the free list (until the next reset).
    bool take(const x86::Reg& reg);
    const std::vector<uint32_t>& order() const { return m_order; }

private:
    std::vector<x86::Reg> m_map;
    std::vector<x86::Reg> m_free;
    std::vector<uint32_t> m_order;
};

class DspRegisterCache;

// Freezes the mapping of the register cache for its lifetime.
class FrozenRegisterCache {
public:
    explicit FrozenRegisterCache(DspRegisterCache& cache);
    ~FrozenRegisterCache();
    FrozenRegisterCache(const FrozenRegisterCache&) = delete;
    FrozenRegisterCache& operator=(const FrozenRegisterCache&) = delete;

private:
    DspRegisterCache& m_cache;
};

class DspRegisterCache {
public:
    explicit DspRegisterCache(JitBlock& block);
    ~DspRegisterCache();
    DspRegisterCache(const DspRegisterCache&) = delete;
    DspRegisterCache& operator=(const DspRegisterCache&) = delete;

    // Empties the maps and masks and refills the free lists (not the list of noted XMM
    // registers).
    void reset();

    // The host register (64-bit) that holds the slot. read loads the DSP register's value
    // when it is not cached; write marks the slot written. With a target, a parked slot that
    // is only read is copied into the target and the target is returned.
    x86::Gpq get(uint32_t slot, bool read, bool write, const x86::Gp& target = x86::Gp());
    // target (64-bit) = the slot's value.
    void read(const x86::Gp& target, uint32_t slot);
    // Makes the value the slot's new content and marks the slot written.
    void write(uint32_t slot, const DspValue& value);

    // Gives the slot's host register back (storing it when written); false for a locked slot.
    bool release(uint32_t slot);
    void releaseAll();
    void releaseMask(uint64_t mask);
    // Forgets a written value without storing it.
    void discard(uint32_t slot);
    // End of a block: every unlocked slot released (written ones stored), XMM registers that
    // generated code never read dropped from the block's used registers, then reset.
    void clear();
    // Stores every cached slot to DspRegs without changing any state of the cache.
    void writeBackAll();

    // ---- loops inside a block ----
    // Which host register holds each slot (general-purpose ids, then XMM ids; -1 for none).
    struct Mapping {
        std::array<int8_t, slot::Count> gp;
        std::array<int8_t, slot::Count> xmm;
        bool operator==(const Mapping& o) const { return gp == o.gp && xmm == o.xmm; }
    };
    Mapping mapping() const;
    // Loads the slots (as many as the general-purpose cache registers hold) and marks them
    // written, so that code which runs again from here with the registers still mapped stores
    // every value it may have changed when it gives a register up. Returns the slots loaded.
    uint32_t preload(const uint32_t* slots, uint32_t count, uint32_t limit);
    // Emits the code that brings the registers from the current mapping back to the one at a
    // loop head (written values that move or leave are stored, values of the head that are
    // elsewhere are loaded into their head registers); the cache state does not change. False,
    // with nothing emitted, when a slot was parked at the head. The slots of deadAtHead (bits
    // by slot) are written at the head before anything reads them: they are neither stored
    // nor loaded.
    bool emitRestore(const Mapping& head, uint64_t deadAtHead = 0);
    bool canRestore(const Mapping& head) const;
    // Code that stores every slot a mapping holds (in a general-purpose or an XMM register)
    // into DspRegs, and code that loads them all back into their registers; rax and r10 are
    // their scratch registers, and the cache state does not change. Only for mappings without
    // a whole X or Y, a write copy or a temporary (canStoreMapping).
    static bool canStoreMapping(const Mapping& m);
    void emitStoreMapping(const Mapping& m);
    void emitLoadMapping(const Mapping& m);

    // The whole translation-time state (which slot is where, written, locked, parked), so that
    // code for another path through a point already passed can be emitted later with the state
    // of that point. The list of XMM registers that generated code reads is not part of it (it
    // only grows).
    struct State {
        uint64_t locked, written, loaded, parked, staleWhole;
        HostRegMap gp, xmm;
        std::array<asmjit::BaseNode*, slot::Count> parkMove;
        std::array<x86::Gpq, slot::Count> parkGp;
        std::vector<int32_t> freeTemps;
        bool parallel;
        uint64_t moveMask;
        bool evictFront;
    };
    State state() const;
    void setState(const State& s);
    // Code elsewhere reads the XMM registers of the parked slots (as they are now): the moves
    // that parked them stay in the stream from here on.
    void pinParkedValues();

    void lock(uint32_t slot) { m_locked |= bit(slot); }
    void unlock(uint32_t slot);
    void unlockAll(const std::vector<uint32_t>& slots) {
        for (uint32_t s : slots) unlock(s);
    }
    bool isLocked(uint32_t slot) const { return m_locked & bit(slot); }
    // Gets and locks every slot an instruction reads or writes (decoder register masks);
    // returns the slots that this call locked.
    std::vector<uint32_t> lockUsed(uint64_t reads, uint64_t writes);

    bool isCached(uint32_t slot) const { return m_gp.isMapped(slot) || m_xmm.isMapped(slot); }
    bool isParked(uint32_t slot) const { return m_parked & bit(slot); }
    bool isWritten(uint32_t slot) const { return m_written & bit(slot); }
    bool isInGp(uint32_t slot) const { return m_gp.isMapped(slot); }
    // Takes a free non-volatile general-purpose register away from the cache until the next
    // reset (the last one the cache would hand out); an invalid register when none is free.
    x86::Gpq reserveGp();
    // The general-purpose cache registers that no slot holds.
    uint32_t freeGpCount() const { return static_cast<uint32_t>(m_gp.freeRegisters().size()); }
    // The general-purpose register that holds the slot, or an invalid register; the cache
    // state does not change.
    x86::Gpq gpRegOf(uint32_t slot) const { return m_gp.isMapped(slot) ? x86::gpq(m_gp.get(slot).id()) : x86::Gpq(); }
    // Some slot is mapped to this general-purpose register.
    bool isHostRegUsed(const x86::Reg& reg) const;
    // Some parked slot lives in this XMM register.
    bool isXmmUsed(uint32_t xmmId) const { return m_xmm.slotOf(xmmId) >= 0; }
    // target64 = the slot's value when cached; false (nothing emitted) otherwise.
    bool copyIfCached(uint32_t slot, const x86::Gp& target);

    void mergeWriteCopy(uint32_t acc, uint32_t copy);
    void mergeWriteCopies() {
        mergeWriteCopy(slot::A, slot::ACopy);
        mergeWriteCopy(slot::B, slot::BCopy);
    }

    // Per instruction: whether a parallel instruction is translated and its move part's
    // decoder register-use mask (bits 0-2 A, 3-5 B).
    void setParallel(bool parallel, uint64_t moveMask) {
        m_parallel = parallel;
        m_moveMask = moveMask;
    }
    bool isParallel() const { return m_parallel; }
    uint64_t moveMask() const { return m_moveMask; }
    // Whether the move part of the current parallel instruction uses accumulator acc.
    bool moveUsesAcc(uint32_t acc) const { return m_parallel && (m_moveMask & (acc ? 0x38u : 0x07u)); }
    void setEvictionFront(bool front) { m_evictFront = front; }

    // Temporary slots 38-45.
    int32_t allocTemp();
    void freeTemp(int32_t slot);

    DspRegPair& pair(bool y) { return y ? m_pairY : m_pairX; }

    uint64_t registerUseMask(uint32_t slot, bool write) const;

    // ---- field access, [rbx + d] ----
    void loadPtr32(const x86::Gp& reg, int32_t field);
    void storePtr32(int32_t field, const x86::Gp& reg);
    void loadPtr64(const x86::Gp& reg, int32_t field);
    void storePtr64(int32_t field, const x86::Gp& reg);
    void loadPtr8(const x86::Gp& reg, int32_t field);
    void storePtr8(int32_t field, const x86::Gp& reg);

    void noteXmmUsed(uint32_t xmmId);

    // ---- used by the pair code and the holders ----
    void setWritten(uint32_t slot) { m_written |= bit(slot); }
    void clearWritten(uint32_t slot) { m_written &= ~bit(slot); }
    // The whole X (Y) copy is older than one of its words and must not be read.
    bool isWholeStale(uint32_t wholeSlot) const { return m_staleWhole & bit(wholeSlot); }
    // A register for a slot that is neither read nor written (temporary slots).
    x86::Gpq getPlain(uint32_t slot) { return get(slot, false, false); }

    JitBlock& block() { return m_block; }

    // Inside code that generated code may or may not run (a path of a branch the translator
    // emits itself), the mapping must not change: no slot may be loaded, parked or released.
    // While frozen, such a change is a code-generation error.
    void freeze() { ++m_frozen; }
    void thaw() { --m_frozen; }

private:
    void checkNotFrozen(uint32_t slot) const;
    static constexpr uint64_t bit(uint32_t s) { return uint64_t(1) << s; }

    void makeRoom(uint32_t key);
    void park(uint32_t slot, const x86::Xmm& xmm, const x86::Gpq& gp);
    void unparkToGp(uint32_t slot, const x86::Gpq& gp);
    void load(const x86::Gpq& reg, uint32_t slot);
    // reg = the slot's value in DspRegs, nothing else emitted and the cache unchanged
    void loadFromRegs(const x86::Gpq& reg, uint32_t slot);
    void loadAccumulator(const x86::Gpq& reg, uint32_t acc, uint32_t copy);
    void storeGp(uint32_t slot, const x86::Gpq& reg);
    void storeXmm(uint32_t slot, const x86::Xmm& xmm);
    void copySlot(uint32_t dst, uint32_t src);
    void removeParkMove(uint32_t slot);
    void dropWholeCopy(uint32_t halfSlot);
    // The DspRegs field of a slot with a plain 32-bit or 64-bit load and store; -1 for none.
    static int32_t fieldOf(uint32_t slot);

    JitBlock& m_block;
    uint64_t m_locked = 0;
    uint64_t m_written = 0;
    uint64_t m_loaded = 0;
    uint64_t m_parked = 0;
    uint64_t m_staleWhole = 0;
    HostRegMap m_gp;
    HostRegMap m_xmm;
    std::array<asmjit::BaseNode*, slot::Count> m_parkMove{};
    std::array<x86::Gpq, slot::Count> m_parkGp{};
    std::vector<int32_t> m_freeTemps;
    std::vector<uint32_t> m_xmmRead;
    bool m_parallel = false;
    uint64_t m_moveMask = 63;
    bool m_evictFront = false;
    uint32_t m_frozen = 0;
    DspRegPair m_pairX;
    DspRegPair m_pairY;
};
}  // namespace dsp56k
