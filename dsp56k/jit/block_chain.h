#pragma once

// The code cache of one JitDspMode: which compiled block covers every P address, and which
// entry function dispatch calls for it (the published entry table). Compiles blocks on demand,
// destroys them when the P memory under them changes or a jump lands inside them, parks
// single-instruction blocks for reuse when the same opcode comes back at the same address, and
// answers whether a direct jump into another block may be compiled (block linking).
//
// Per address and chain: no code (entry Jit::funcCreate), start of a block (the block's entry
// function) or inside a block (Jit::funcRecreate), or inside a block with a tail of its own.
//
// A tail is a block compiled from an address inside another block to that block's end, made
// where the program goes on inside a block without jumping there: where an interrupt came back
// to, where a run ended, where the next peripheral event fell. The block it lies in stays whole
// (a loop body keeps its host loop); the tail takes the address's entry, owns no cells, links
// to nothing and nothing links to it, and it is destroyed with its block.

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "dsp56k/core/mmu_array.h"
#include "dsp56k/jit/asmjit_hooks.h"
#include "dsp56k/jit/block_info.h"
#include "dsp56k/jit/jit_types.h"

namespace dsp56k {
class Jit;

struct JitCacheEntry {
    JitBlockRuntimeData* block = nullptr;
    std::map<uint64_t, JitBlockRuntimeData*>* parked = nullptr;
};
static_assert(sizeof(JitCacheEntry) == 16);

class JitBlockChain {
public:
    JitBlockChain(Jit& jit, JitDspMode mode, uint64_t commitAddress);
    ~JitBlockChain();
    JitBlockChain(const JitBlockChain&) = delete;
    JitBlockChain& operator=(const JitBlockChain&) = delete;

    // Compiles or revives the block at pc; runs it once afterwards when asked and the thread
    // is not inside the recompiler. False when no block could be made (pc stays without code).
    bool create(uint32_t pc, bool run);
    void recreate(uint32_t pc);
    // Compiles the tail at pc, an address inside a block (after its first instruction, outside
    // the vector table), unless it has one; false when none could be made.
    bool createTail(uint32_t pc);
    JitBlockRuntimeData* tailAt(uint32_t pc) const {
        const auto it = m_tails.find(pc);
        return it == m_tails.end() ? nullptr : it->second;
    }
    size_t tailCount() const { return m_tails.size(); }
    // The tail at pc, else the block that covers pc. A tail lies inside its block, after the
    // block's first word, and is destroyed with it: where a block starts there is no tail, and
    // the map is only asked for an address inside a block.
    JitBlockRuntimeData* tailOrBlockAt(uint32_t pc) const {
        JitBlockRuntimeData* b = blockAt(pc);
        if (b && b->info.pc == pc) return b;
        JitBlockRuntimeData* t = tailAt(pc);
        return t ? t : b;
    }
    // The block (or tail) that starts at pc: its form with exits (JitBlock::setWithExits), made
    // when it is first asked for; nullptr when none can be made.
    JitBlockRuntimeData* withExitsAt(uint32_t pc);
    void destroyBlock(JitBlockRuntimeData* block);
    JitBlockRuntimeData* getLinkTarget(JitBlockRuntimeData* from, uint32_t pc, bool mayCreate);
    void exec(uint32_t pc);
    void notifyPMemWrite(uint32_t address, bool commit);
    void destroyCovering(uint32_t address);
    void destroyCoveringNotStartingAt(uint32_t address);
    void clearParkedBlocks(uint32_t address);
    bool isOwnEntry(uint32_t address) const;
    bool isBeingGenerated(const JitBlockRuntimeData* block) const;
    bool commitPages(uint64_t address);
    bool makeRoom(uint32_t pc);

    JitDspMode mode() const { return m_mode; }
    Jit& jit() const { return m_jit; }
    uint64_t tableSize() const { return m_entries.size(); }
    const JitEntryFunc* entryTable() const { return m_entries.data(); }
    JitEntryFunc entry(uint32_t address) const { return address < m_entries.size() ? m_entries[address] : nullptr; }
    uint64_t codeBytes() const { return m_codeBytes; }
    uint64_t blockCount() const { return m_blockCount; }
    const JitCacheEntry& cell(uint32_t address) const { return m_cache[address]; }
    const JitCacheEntry* cellChecked(uint32_t address) const {
        return address < m_cache.size() ? &m_cache[address] : nullptr;
    }
    JitBlockRuntimeData* blockAt(uint32_t address) const {
        return address < m_cache.size() ? m_cache[address].block : nullptr;
    }
    const MmuArray<JitCacheEntry>& cache() const { return m_cache; }
    // the Jit's forced block boundaries
    const std::set<uint32_t>& hotEntries() const;

    // Makes the current entry table the DSP's (after a fallback table moved).
    void publishEntryTable();

private:
    // Compiles the block at pc; tailOf: the block it is the tail of (nullptr: a block of its own).
    JitBlockRuntimeData* emit(uint32_t pc, const JitBlockRuntimeData* tailOf = nullptr, bool withExits = false);
    // Destroys the tails inside the block's words.
    void destroyTails(const JitBlockRuntimeData* block);
    void occupyCells(JitBlockRuntimeData* block);
    void unoccupyCells(JitBlockRuntimeData* block);
    void unlinkReferences(JitBlockRuntimeData* block);
    void releaseBlock(JitBlockRuntimeData* block);
    // Undoes what a failed emission left behind: cells occupied for the block by a link
    // lookup, the being-generated mark, the links that other blocks recorded into it.
    void rollBack(uint32_t pc, JitBlockRuntimeData* record);
    static uint64_t parkingKey(const JitBlockRuntimeData& block);

    Jit& m_jit;
    JitDspMode m_mode;
    MmuArray<JitCacheEntry> m_cache;
    MmuArray<JitEntryFunc> m_entries;
    std::map<uint32_t, JitBlockRuntimeData*> m_beingGenerated;
    std::map<uint32_t, JitBlockRuntimeData*> m_tails;
    std::unique_ptr<AsmJitErrorHandler> m_errorHandler;
    uint64_t m_codeBytes = 0;
    uint64_t m_blockCount = 0;
};
}  // namespace dsp56k
