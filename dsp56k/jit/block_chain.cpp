/*
 * Compiles P-memory addresses into host blocks on demand and keeps the per-address cells and the
 * entry table in step with them. A request goes through create, which clears the first
 * instruction's words, then revives a parked block or calls emit, and the result takes its cells
 * in occupyCells. While emit runs, link lookups through getLinkTarget can come back into create,
 * so m_beingGenerated marks the records that must not be destroyed. Removal runs through
 * destroyBlock, which takes away linking blocks, cells and tails before the block is parked or
 * released.
 */
#include "dsp56k/jit/block_chain.h"

#include <cassert>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/logging.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit.h"

namespace dsp56k {
namespace {
// Nesting depth of create on this thread; a link lookup made while a block is being emitted can
// enter create again.
thread_local uint32_t t_createDepth = 0;
}  // namespace

std::atomic<uint32_t> g_jitCreateDepth{0};

JitBlockChain::JitBlockChain(Jit& jit, JitDspMode mode, uint64_t commitAddress)
    : m_jit(jit), m_mode(mode), m_errorHandler(std::make_unique<AsmJitErrorHandler>()) {
    const uint64_t pSize = jit.dsp().memory.size(MemArea_P);
    m_cache.init(pSize, JitCacheEntry{});
    // With funcCreate as the default entry, the first dispatch of an address leads to its
    // compilation.
    m_entries.init(pSize, &Jit::funcCreate);
    m_entries.setOnChange([this] { publishEntryTable(); });
    if (commitAddress) m_entries.commitPage(commitAddress);
}

JitBlockChain::~JitBlockChain() {
    for (uint64_t a = 0; a < m_cache.size(); ++a) {
        if (!m_cache.isCommitted(a)) {
            // An uncommitted page holds no blocks, so the index moves to its last element and the
            // loop's increment enters the next page. With 256 elements per page, a = 256 becomes
            // 511 and then 512.
            a = (a / MmuArray<JitCacheEntry>::elementsPerPage + 1) * MmuArray<JitCacheEntry>::elementsPerPage - 1;
            continue;
        }
        if (JitBlockRuntimeData* b = m_cache[a].block) destroyBlock(b);
        // Must follow destroyBlock, which may have just parked the block in this very cell.
        clearParkedBlocks(static_cast<uint32_t>(a));
    }
    for (const auto& [pc, t] : m_tails) releaseBlock(t);
    m_tails.clear();
    // The callback captures this, so it is detached before the members go away.
    m_entries.setOnChange(nullptr);
}

const std::set<uint32_t>& JitBlockChain::hotEntries() const { return m_jit.hotEntries(); }

void JitBlockChain::publishEntryTable() {
    // Two chains can have tables, but the DSP dispatches through one; a change in a chain that is
    // not current must not replace it.
    if (m_jit.currentChain() == this) m_jit.dsp().entryTable = m_entries.data();
}

bool JitBlockChain::commitPages(uint64_t address) {
    // Both results are stored first because a direct || would skip the second commit whenever the
    // first returned true.
    const bool a = m_cache.commitPage(address);
    const bool b = m_entries.commitPage(address);
    return a || b;
}

// Packs the opcode into the high 32 bits and the extension word into the low ones. Opcode 0x0AF080
// with extension 0x000100 gives 0x000AF08000000100. A one-word block has all ones below, which no
// 24-bit extension word can equal.
uint64_t JitBlockChain::parkingKey(const JitBlockRuntimeData& b) {
    return (uint64_t(b.lastOpcode) << 32) | (b.info.words == 2 ? b.lastExtensionWord : 0xFFFFFFFFu);
}

// Also true when a block that links into this one, directly or through others, is being generated:
// destroying this block would destroy those linking blocks too, through unlinkReferences.
bool JitBlockChain::isBeingGenerated(const JitBlockRuntimeData* block) const {
    if (!block) return false;
    for (const auto& [pc, r] : m_beingGenerated)
        if (r == block) return true;
    for (uint32_t from : block->linkedFrom) {
        const JitBlockRuntimeData* b = blockAt(from);
        if (b && b != block && isBeingGenerated(b)) return true;
    }
    return false;
}

// Frees the words after the first of the instruction at pc; the cell of pc itself is not looked
// at. A two-word instruction at 0x200 checks only 0x201, and a one-word instruction succeeds at
// once. Fails when the block in the way is being generated or itself starts at pc.
bool JitBlockChain::makeRoom(uint32_t pc) {
    const uint32_t n = getInstructionWords(m_jit.dsp(), pc);
    for (uint32_t a = pc + 1; a < pc + n; ++a) {
        JitBlockRuntimeData* b = blockAt(a);
        if (!b) continue;
        if (isBeingGenerated(b) || b->info.pc == pc) {
            static thread_local uint64_t count = 0;
            if (every(count, 1024)) {
                std::stringstream s;
                s << "JitBlockChain::create: makeRoomForFirstInstruction FAILED at pc " << DSP56K_HEX(pc) << " depth "
                  << t_createDepth << " (block being generated is in the way)";
                logLine("create", 231, s.str());
            }
            return false;
        }
        static thread_local uint64_t count = 0;
        if (every(count, 1024))
            std::fprintf(stderr, "[JIT] makeRoom: create @ 0x%06X destroys block @ 0x%06X\n", pc, b->info.pc);
        destroyBlock(b);
    }
    return true;
}

bool JitBlockChain::create(uint32_t pc, bool run) {
    struct DepthGuard {
        DepthGuard() { g_jitCreateDepth = ++t_createDepth; }
        ~DepthGuard() { --t_createDepth; }
    } depthGuard;

    DSP& dsp = m_jit.dsp();
    // No code is made for an address in the hole: the DSP is stepped over it as one instruction of
    // two cycles, with the PC wrapping from 0xFFFFFF to 0. getLinkTarget turns such addresses away
    // beforehand, so a link lookup does not move the PC here.
    if (isInExternalPHole(pc)) {
        static thread_local uint64_t count = 0;
        if (every(count, 1048576))
            std::fprintf(stderr,
                         "[JIT] create: pc 0x%06X in the external-P hole - advancing; interruptFunc=%p isPeriph=%d\n",
                         pc, reinterpret_cast<void*>(dsp.execHook), dsp.execHook == dsp.execPeripherals ? 1 : 0);
        dsp.instructions += 1;
        dsp.cycles += 2;
        dsp.regs.pc = (pc + 1) & g_mask24;
        return true;
    }

    // The first instruction may have its extension word on the next page, so both pages are
    // committed before the cells are used.
    commitPages(pc + 1);
    commitPages(pc);
    if (!makeRoom(pc)) return false;

    JitCacheEntry& c = m_cache[pc];
    JitBlockRuntimeData* revived = nullptr;
    if (c.parked) {
        const TWord op = dsp.memory.get(MemArea_P, pc);
        const TWord ext = dsp.memory.peek(MemArea_P, pc + 1);
        // A two-word block is looked up first, by both words now in memory, and needs the cell of
        // pc + 1 free. Only when that key is absent is the one-word key tried.
        auto it = c.parked->find((uint64_t(op) << 32) | ext);
        if (it != c.parked->end() && !blockAt(pc + 1)) {
            revived = it->second;
            c.parked->erase(it);
        } else if (it == c.parked->end()) {
            it = c.parked->find((uint64_t(op) << 32) | 0xFFFFFFFFu);
            if (it != c.parked->end()) {
                revived = it->second;
                c.parked->erase(it);
            }
        }
    }
    // A parked block's outgoing links still hold, because unlinkReferences releases parked blocks
    // whose link target is destroyed. It has left the parked map, so the cells are now its only
    // holder.
    if (revived) {
        c.block = revived;
        occupyCells(revived);
    } else if (!emit(pc)) {
        return false;
    }

    if (run && !Jit::insideRecompiler()) exec(pc);
    return true;
}

bool JitBlockChain::createTail(uint32_t pc) {
    if (m_tails.count(pc)) return true;
    const JitBlockRuntimeData* b = blockAt(pc);
    // The address must lie strictly inside the block: with a block of four words at 0x200, 0x201
    // to 0x203 pass while 0x200 and 0x204 are refused.
    if (pc < 0x100 || !b || !b->code || pc <= b->info.pc || pc >= b->info.pc + b->info.words) return false;
    JitBlockRuntimeData* t = emit(pc, b);
    if (!t) return false;
    m_tails.emplace(pc, t);
    // Only the entry changes. The cell keeps pointing at the surrounding block, so blockAt still
    // finds that one.
    m_entries[pc] = m_jit.selectEntryFunction(*t);
    return true;
}

// Walks the ordered map over the block's address range. Entries are not reset here; destroyBlock
// has already done that through unoccupyCells.
void JitBlockChain::destroyTails(const JitBlockRuntimeData* b) {
    if (m_tails.empty()) return;
    const uint32_t first = b->info.pc;
    for (auto it = m_tails.lower_bound(first); it != m_tails.end() && it->first < first + b->info.words;) {
        m_jit.onBlockDestroyed(m_mode, *it->second);
        releaseBlock(it->second);
        it = m_tails.erase(it);
    }
}

JitBlockRuntimeData* JitBlockChain::withExitsAt(uint32_t pc) {
    JitBlockRuntimeData* covering = blockAt(pc);
    JitBlockRuntimeData* b = covering && covering->info.pc == pc ? covering : tailAt(pc);
    if (!b || !b->code || !covering) return nullptr;
    // Passing the covering block as tailOf keeps emit from occupying cells, even when pc is that
    // block's own start. After a failure the pointer stays null and the next request tries again.
    if (!b->withExits) b->withExits = emit(pc, covering, true);
    return b->withExits;
}

JitBlockRuntimeData* JitBlockChain::emit(uint32_t pc, const JitBlockRuntimeData* tailOf, bool withExits) {
    // The destructor adds the time on every way out of emit, failures included.
    struct CompileTimer {
        Jit& jit;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~CompileTimer() {
            jit.addCompileTime(static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                    .count()));
        }
    } timer{m_jit};
    Jit::EmitterBundle* bundle = m_jit.acquireEmitter(pc);
    JitBlockRuntimeData* record = m_jit.acquireRuntimeData();
    JitBlock& block = *bundle->block;
    asmjit::CodeHolder& code = bundle->code;

    m_errorHandler->block = record;
    // Emitter errors arrive at this handler as a count, which is tested after the block is emitted
    // and again after the code is added to the runtime.
    m_errorHandler->errors = 0;
    code.init(m_jit.blockRuntime().environment());
    code.setErrorHandler(m_errorHandler.get());
    if (m_jit.captureListings()) {
        bundle->logger.clear();
        code.setLogger(&bundle->logger);
    }
    code.attach(bundle->emitter.get());
    if (block.settings().validateCode)
        bundle->emitter->addDiagnosticOptions(asmjit::DiagnosticOptions::kValidateIntermediate |
                                              asmjit::DiagnosticOptions::kValidateAssembler);
    // From here until the mark is erased, makeRoom and getLinkTarget refuse to destroy this record
    // for another block.
    m_beingGenerated.emplace(pc, record);

    bool ok = false;
    std::string failure;
    try {
        block.setTailOf(tailOf);
        block.setWithExits(withExits);
        ok = block.emit(*record, this, pc, &m_cache, m_jit.volatileP(), m_jit.doLoops(), m_jit.loopEnds(),
                        m_jit.profiling());
        if (ok && m_errorHandler->errors) {
            ok = false;
            failure = "the emitter reported errors: " + m_errorHandler->lastMessage;
        }
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown exception";
    }

    if (!ok) {
        std::stringstream s;
        s << "FATAL: code generation failed for PC " << DSP56K_HEX(pc);
        if (!failure.empty()) s << ": " << failure;
        logLine("emit", 589, s.str());
        // The record's range and links are needed to undo its traces, so this comes before the
        // record is given back.
        rollBack(pc, record);
        m_jit.releaseRuntimeData(record);
        m_jit.releaseEmitter(bundle);
        m_jit.onCompileFailure(pc, failure);
        m_errorHandler->block = nullptr;
        return nullptr;
    }

    m_beingGenerated.erase(pc);
    // The passes work on the recorded instructions, so they have to run before finalize turns
    // those into machine code.
    if (block.settings().peepholePasses) m_jit.runPeepholePasses(*bundle->emitter);
    bundle->emitter->finalize();
    JitEntryFunc fn = nullptr;
    const asmjit::Error err = m_jit.blockRuntime().add(&fn, &code);
    if (err || m_errorHandler->errors) {
        std::stringstream s;
        s << "JIT failed: " << err << " - " << asmjit::DebugUtils::errorAsString(err) << "PC " << DSP56K_HEX(pc);
        logLine("emit", 613, s.str());
        // Errors may have been reported although the runtime accepted the code; that memory is
        // then given back here.
        if (fn) m_jit.blockRuntime().release(fn);
        rollBack(pc, record);
        m_jit.releaseRuntimeData(record);
        m_jit.releaseEmitter(bundle);
        m_jit.onCompileFailure(pc, "the code could not be added to the runtime");
        m_errorHandler->block = nullptr;
        return nullptr;
    }
    // The code holder and the logger's text belong to the emitter bundle, so whatever the record
    // needs from them is taken before releaseEmitter.
    record->resolveListing(fn, code);
    if (JitSourceWriter* writer = m_jit.sourceWriter(); writer && !record->listing.empty())
        writer->onBlockCompiled(*record);
    if (m_jit.captureListings()) record->hostListing = bundle->logger.data();
    // releaseBlock subtracts the same codeSize later, so it must not change while the block lives.
    // Tails and forms with exits are counted as well.
    m_codeBytes += record->codeSize;
    ++m_blockCount;
    m_errorHandler->block = nullptr;
    m_jit.releaseEmitter(bundle);
    if (!tailOf) occupyCells(record);
    m_jit.onBlockCompiled(m_mode, *record);
    return record;
}

void JitBlockChain::rollBack(uint32_t pc, JitBlockRuntimeData* record) {
    m_beingGenerated.erase(pc);
    // cells that a link lookup occupied for the record
    const uint32_t words = record->info.words;
    if (words) {
        bool occupied = false;
        for (uint32_t a = pc; a < pc + words && a < m_cache.size(); ++a) {
            if (m_cache[a].block == record) {
                occupied = true;
                break;
            }
        }
        // Run only if a cell was really taken, since it also withdraws the loop registration.
        if (occupied) unoccupyCells(record);
    }
    record->linkedFrom.clear();
    // blocks this record was going to link into carry its start in their linked-from sets
    for (uint32_t target :
         {record->linkTarget, record->linkFallThrough, record->info.branchTarget, (pc + words) & g_mask24}) {
        if (JitBlockRuntimeData* b = blockAt(target)) b->linkedFrom.erase(pc);
    }
}

// May run several times for one record: link lookups call it during emission and emit calls it
// again at the end. It overwrites cells without destroying an earlier holder, so the caller must
// have made room.
void JitBlockChain::occupyCells(JitBlockRuntimeData* b) {
    const uint32_t f = b->info.pc;
    const uint32_t n = b->info.words;
    // (the tails of the block that had these cells died with it: tailOrBlockAt relies on that)
    assert(m_tails.lower_bound(f) == m_tails.lower_bound(f + n));
    for (uint32_t a = f; a < f + n; ++a) commitPages(a);
    for (uint32_t a = f; a < f + n && a < m_cache.size(); ++a) {
        m_cache[a].block = b;
        m_entries[a] = a == f ? m_jit.selectEntryFunction(*b) : &Jit::funcRecreate;
    }
    if (b->info.loopStart != g_noAddress && b->info.loopEnd != g_noAddress)
        m_jit.addLoop(b->info.loopStart, b->info.loopEnd);
}

void JitBlockChain::unoccupyCells(JitBlockRuntimeData* b) {
    const uint32_t f = b->info.pc;
    const uint32_t n = b->info.words;
    for (uint32_t a = f; a < f + n; ++a) commitPages(a);
    for (uint32_t a = f; a < f + n && a < m_cache.size(); ++a) {
        // A cell that another block has taken over since then is left alone.
        if (m_cache[a].block != b) continue;
        m_cache[a].block = nullptr;
        m_entries[a] = &Jit::funcCreate;
    }
    if (b->info.loopStart != g_noAddress) m_jit.removeLoopOf(b->info.loopStart, b);
}

// Blocks that jump directly into b hold its code address, so they have to go before that code is
// released.
void JitBlockChain::unlinkReferences(JitBlockRuntimeData* b) {
    // Works on a copy, as destroying the linking blocks below can lead back to code that changes
    // these sets.
    const std::set<uint32_t> from = b->linkedFrom;
    b->linkedFrom.clear();
    const uint32_t first = b->info.pc;
    for (uint32_t x : from) {
        if (x >= m_cache.size()) continue;
        if (JitBlockRuntimeData* other = m_cache[x].block; other && other != b) destroyBlock(other);
        // Looked at only after the destroyBlock above, which may have parked the linking block in
        // this cell with its jump into b intact; the scan then releases it.
        JitCacheEntry& c = m_cache[x];
        if (!c.parked) continue;
        for (auto it = c.parked->begin(); it != c.parked->end();) {
            JitBlockRuntimeData* p = it->second;
            if (p->linkTarget == first || p->linkFallThrough == first) {
                it = c.parked->erase(it);
                releaseBlock(p);
            } else {
                ++it;
            }
        }
    }
}

// Takes the block out of use in order: linking blocks, cells and entries, then tails. A block of
// one instruction and at most two words is then parked if the setting allows it, and otherwise
// released.
void JitBlockChain::destroyBlock(JitBlockRuntimeData* b) {
    if (!b) return;
    m_jit.onBlockDestroyed(m_mode, *b);
    unlinkReferences(b);
    unoccupyCells(b);
    destroyTails(b);
    const uint32_t f = b->info.pc;
    if (m_jit.settings().parkSmallBlocks && b->info.words <= 2 && b->instructionCount == 1 && f < m_cache.size()) {
        if (b->withExits) {
            releaseBlock(b->withExits);
            b->withExits = nullptr;
        }
        commitPages(f);
        JitCacheEntry& c = m_cache[f];
        if (!c.parked) c.parked = new std::map<uint64_t, JitBlockRuntimeData*>();
        // If a block with the same words is already parked here, that one stays and b is released.
        if (c.parked->emplace(parkingKey(*b), b).second) return;
    }
    releaseBlock(b);
}

// Frees the block without touching cells or links, which the caller must have cleared. The host
// code may be running at this moment, so releaseCode holds it back until the outermost run has
// ended.
void JitBlockChain::releaseBlock(JitBlockRuntimeData* b) {
    if (b->withExits) {
        releaseBlock(b->withExits);
        b->withExits = nullptr;
    }
    m_codeBytes -= b->codeSize;
    --m_blockCount;
    m_jit.trampolines().releaseCode(reinterpret_cast<void*>(b->code));
    m_jit.releaseRuntimeData(b);
}

// Gives pc a block of its own when it lies inside another. The covering block goes first, and its
// remaining words compile again when they are reached.
void JitBlockChain::recreate(uint32_t pc) {
    m_jit.noteRecreate(pc);
    m_jit.destroyCoveringBlocksNotStartingAt(pc);
    create(pc, true);
}

// Returns the block a direct jump to pc may enter, or null when the jump has to go through
// dispatch.
JitBlockRuntimeData* JitBlockChain::getLinkTarget(JitBlockRuntimeData* from, uint32_t pc, bool mayCreate) {
    const JitSettings& s = m_jit.settingsFor(from ? from->info.pc : pc);
    if (!s.linkBlocks) return nullptr;
    if (from) {
        // Without linkIntoOwnRange, every target below the block's end is refused, backward ones
        // included: for four words at 0x200, anything under 0x204.
        if (!s.linkIntoOwnRange && pc < from->info.pc + from->info.words) return nullptr;
        // The unfinished block takes its cells now, so that a nested create sees them as taken by
        // a block being generated.
        occupyCells(from);
    }
    if (m_jit.volatileP().count(pc)) return nullptr;
    if (!mayCreate && pc >= m_cache.size()) return nullptr;
    if (pc >= m_cache.size() || isInExternalPHole(pc)) return nullptr;
    commitPages(pc);
    JitBlockRuntimeData* b = m_cache[pc].block;
    if (b && b->info.pc == pc) return (m_entries[pc] && isOwnEntry(pc)) ? b : nullptr;
    if (mayCreate && !isBeingGenerated(b)) {
        // This block covers pc but starts elsewhere; it gives way so that one can start at pc.
        if (b) destroyBlock(b);
        create(pc, false);
        JitBlockRuntimeData* n = m_cache[pc].block;
        if (n && n->info.pc == pc && isOwnEntry(pc)) {
            // The new block stays in the cache even if it reaches over a volatile address, but it
            // is not linked to.
            for (uint32_t a = pc; a < pc + n->info.words; ++a)
                if (m_jit.volatileP().count(a)) return nullptr;
            return n;
        }
    }
    return nullptr;
}

// True when the entry is the block's own code or entryRun. Any other entry function would be
// bypassed by a direct jump, so getLinkTarget refuses the link.
bool JitBlockChain::isOwnEntry(uint32_t a) const {
    if (a >= m_cache.size()) return false;
    const JitBlockRuntimeData* b = m_cache[a].block;
    if (!b) return false;
    const JitEntryFunc e = m_entries[a];
    return e && (e == b->code || e == &Jit::entryRun);
}

void JitBlockChain::exec(uint32_t pc) { m_jit.execOne(pc, m_entries[pc]); }

// Destroys the block even if the written word lies in its middle. Parked blocks can stay, since
// create finds them only by the words then in memory.
void JitBlockChain::notifyPMemWrite(uint32_t address, bool commit) {
    if (address < m_cache.size())
        if (JitBlockRuntimeData* b = m_cache[address].block) destroyBlock(b);
    if (commit) m_entries.commitPage(address);
}

void JitBlockChain::destroyCovering(uint32_t address) {
    if (JitBlockRuntimeData* b = blockAt(address)) destroyBlock(b);
}

void JitBlockChain::destroyCoveringNotStartingAt(uint32_t address) {
    JitBlockRuntimeData* b = blockAt(address);
    if (b && b->info.pc != address) destroyBlock(b);
}

// The cell owns the map and the blocks in it, so both are freed here.
void JitBlockChain::clearParkedBlocks(uint32_t address) {
    if (address >= m_cache.size()) return;
    JitCacheEntry& c = m_cache[address];
    if (!c.parked) return;
    for (auto& [key, b] : *c.parked) releaseBlock(b);
    delete c.parked;
    c.parked = nullptr;
}
}  // namespace dsp56k
