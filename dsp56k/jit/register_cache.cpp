/*
 * Keeps DSP register values in host registers while a block is translated, and emits the loads and
 * stores that tie them to the DspRegs fields addressed through rbx. A request enters through get,
 * which finds the slot in a general-purpose register, fetches it from the XMM register it was
 * parked in, or loads it, evicting another slot if no register is free. Written bits decide
 * whether release emits a store, and locks hold a slot in place. The node of a parking move is
 * remembered so that an unneeded move can be removed again. Mappings and state snapshots let
 * joining code paths agree on where values live.
 */
#include "dsp56k/jit/register_cache.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/dsp_value.h"
#include "dsp56k/jit/host_abi.h"
#include "dsp56k/jit/jit_offsets.h"

namespace dsp56k {
namespace off = jitOffsets;

// ---- HostRegMap ----

HostRegMap::HostRegMap(uint32_t slots) : m_map(slots) {
    m_free.reserve(16);
    m_order.reserve(slots);
}

// Forgets the mappings without emitting any store, so values that matter have to be written back
// beforehand. The order of freeRegisters is the order in which acquire hands the registers out.
void HostRegMap::reset(const std::vector<x86::Reg>& freeRegisters) {
    std::fill(m_map.begin(), m_map.end(), x86::Reg());
    m_free = freeRegisters;
    m_order.clear();
}

// m_order runs from the first eviction candidate to the last. Without front, a hit or a new slot
// goes to the end as the most recently used. With front, a hit keeps its place and a new slot
// becomes the first candidate. False means that the free list was empty and nothing changed.
bool HostRegMap::acquire(x86::Reg& out, uint32_t slot, bool front) {
    if (isMapped(slot)) {
        if (!front) {
            m_order.erase(std::find(m_order.begin(), m_order.end(), slot));
            m_order.push_back(slot);
        }
        out = m_map[slot];
        return true;
    }
    if (m_free.empty()) return false;
    out = m_free.front();
    m_free.erase(m_free.begin());
    m_map[slot] = out;
    if (front)
        m_order.insert(m_order.begin(), slot);
    else
        m_order.push_back(slot);
    return true;
}

// With front the register becomes the next one acquire gives out, otherwise it queues behind the
// other free ones. Its contents are neither stored nor changed here, which makeRoom relies on when
// it parks the value afterwards.
bool HostRegMap::release(x86::Reg& out, uint32_t slot, bool front) {
    if (!isMapped(slot)) return false;
    out = m_map[slot];
    if (front)
        m_free.insert(m_free.begin(), out);
    else
        m_free.push_back(out);
    m_order.erase(std::find(m_order.begin(), m_order.end(), slot));
    m_map[slot] = x86::Reg();
    return true;
}

// Withdraws a free register without giving it to a slot, so acquire can't hand it out until the
// free list is replaced.
bool HostRegMap::take(const x86::Reg& reg) {
    const auto it = std::find_if(m_free.begin(), m_free.end(), [&](const x86::Reg& r) { return r.id() == reg.id(); });
    if (it == m_free.end()) return false;
    m_free.erase(it);
    return true;
}

// Ids are unique only within one register class. That is enough here because general-purpose and
// XMM registers are kept in separate maps.
int32_t HostRegMap::slotOf(uint32_t regId) const {
    for (uint32_t s : m_order)
        if (m_map[s].id() == regId) return static_cast<int32_t>(s);
    return -1;
}

// ---- DspRegisterCache ----

namespace {
std::vector<x86::Reg> cacheGps() { return {hostAbi::g_cacheGps.begin(), hostAbi::g_cacheGps.end()}; }
std::vector<x86::Reg> cacheXmms() { return {hostAbi::g_cacheXmms.begin(), hostAbi::g_cacheXmms.end()}; }
bool isHalf(uint32_t s) { return s >= slot::X0 && s <= slot::Y1; }
}  // namespace

DspRegisterCache::DspRegisterCache(JitBlock& block)
    : m_block(block), m_pairX(*this, slot::X, slot::X0, slot::X1), m_pairY(*this, slot::Y, slot::Y0, slot::Y1) {
    m_freeTemps.reserve(slot::TempCount);
    m_xmmRead.reserve(16);
    reset();
}

DspRegisterCache::~DspRegisterCache() = default;

// Drops mappings, locks and written bits without emitting code; clear writes the values back
// first. m_xmmRead is left as it is, because the instructions that use those XMM registers have
// already been emitted.
void DspRegisterCache::reset() {
    m_gp.reset(cacheGps());
    m_xmm.reset(cacheXmms());
    m_locked = m_written = m_loaded = m_parked = m_staleWhole = 0;
    m_parkMove.fill(nullptr);
    m_parkGp.fill(x86::Gpq());
    m_freeTemps.clear();
    for (uint32_t i = 0; i < slot::TempCount; ++i) m_freeTemps.push_back(static_cast<int32_t>(slot::Temp0 + i));
    // the first temporary handed out is 38: the list is taken from its end
    std::reverse(m_freeTemps.begin(), m_freeTemps.end());
    m_parallel = false;
    m_moveMask = 63;
    m_evictFront = false;
}

// Gives the offset from rbx of the field behind a slot. An accumulator and its write copy share
// one field. The words X0 to Y1 have no field of their own and give -1: they are parts of the X
// and Y fields, so callers treat them separately.
int32_t DspRegisterCache::fieldOf(uint32_t s) {
    if (s < slot::N0) return off::r(s);
    if (s < slot::M0) return off::n(s - slot::N0);
    if (s < slot::A) return off::m(s - slot::M0);
    switch (s) {
        case slot::A:
        case slot::ACopy: return off::a;
        case slot::B:
        case slot::BCopy: return off::b;
        case slot::X: return off::x;
        case slot::Y: return off::y;
        case slot::PC: return off::pc;
        case slot::SR: return off::sr;
        case slot::LC: return off::lc;
        case slot::LA: return off::la;
        default: break;
    }
    if (s >= slot::ModuloSize0 && s < slot::ModuloMask0) return off::moduloSize(s - slot::ModuloSize0);
    if (s >= slot::ModuloMask0 && s < slot::Count) return off::moduloMask(s - slot::ModuloMask0);
    return -1;
}

// Returns the register that holds the slot, mapping it first if necessary. With read the current
// value is in it; with write alone the contents are undefined until the caller fills them. A valid
// target is only a hint: it is returned, instead of a cache register, just for a read of a parked
// slot.
x86::Gpq DspRegisterCache::get(uint32_t s, bool read, bool write, const x86::Gp& target) {
    auto& a = m_block.asm_();
    if (write) {
        m_written |= bit(s);
        // A pure overwrite of an accumulator makes its write copy obsolete. The written bit is
        // cleared before the release, or the copy's old value would be stored into the field they
        // share.
        if (!read && (s == slot::A || s == slot::B)) {
            const uint32_t copy = s == slot::A ? slot::ACopy : slot::BCopy;
            if (isCached(copy)) {
                clearWritten(copy);
                release(copy);
            }
        }
        // The cached 48-bit value no longer matches once one of its words changes. This comes
        // before any load of the word, so that a copy about to become invalid isn't its source.
        if (isHalf(s)) dropWholeCopy(s);
    }

    x86::Reg r;
    if (m_gp.isMapped(s)) {
        m_gp.acquire(r, s, m_evictFront);
        return x86::gpq(r.id());
    }

    // A parked value can go straight to the caller's register. The slot stays parked, and no other
    // slot has to be evicted for a single read.
    if (isValidGp(target) && read && !write && isParked(s)) {
        const x86::Gpq t = x86::gpq(target.id());
        unparkToGp(s, t);
        return t;
    }

    // From here on the mapping changes, which is not allowed while the cache is frozen. Slots
    // already in a general-purpose register have returned above, so they remain usable in that
    // phase.
    checkNotFrozen(s);
    if (!m_gp.hasFree()) makeRoom(s);
    if (!m_gp.acquire(r, s, m_evictFront))
        throw std::runtime_error("DSP JIT: no host register left for the register cache");
    const x86::Gpq reg = x86::gpq(r.id());
    m_block.stack().addUsed(reg);

    // Three ways out of parking: a read moves the value back; an overwrite with a known parking
    // move deletes that move, since nobody needs the value; an overwrite without one leaves the
    // earlier move in the code, so the XMM register has to stay recorded as used.
    if (isParked(s)) {
        x86::Reg xr;
        m_xmm.release(xr, s, m_evictFront);
        m_parked &= ~bit(s);
        const x86::Xmm xmm = x86::xmm(xr.id());
        if (read) {
            noteXmmUsed(xmm.id());
            a.movq(reg, xmm);
        } else if (m_parkMove[s]) {
            removeParkMove(s);
        } else {
            noteXmmUsed(xmm.id());
        }
        m_parkMove[s] = nullptr;
        m_parkGp[s] = x86::Gpq();
    } else if (read) {
        load(reg, s);
    }
    return reg;
}

// get may already have placed the value in target, in which case the ids match and no second move
// is emitted.
void DspRegisterCache::read(const x86::Gp& target, uint32_t s) {
    const x86::Gpq t = x86::gpq(target.id());
    const x86::Gpq r = get(s, true, false, t);
    if (r.id() != t.id()) m_block.asm_().mov(t, r);
}

// If the value is itself the cached register of this slot, there is nothing to copy and only the
// written mark is needed. Its read intent tells get whether the present contents must be loaded
// first.
void DspRegisterCache::write(uint32_t s, const DspValue& value) {
    if (value.holdsDspReg(s)) {
        get(s, value.dspRegReadIntent(), true);
        return;
    }
    const x86::Gpq r = get(s, false, true);
    value.copyTo(r);
}

// Ends the caching of a slot, storing it only if it is written. A locked slot is left alone and
// gives false; a slot that isn't cached gives true without emitting code.
bool DspRegisterCache::release(uint32_t s) {
    if (isLocked(s)) return false;
    if (isCached(s)) checkNotFrozen(s);
    m_loaded &= ~bit(s);
    m_staleWhole &= ~bit(s);
    auto& a = m_block.asm_();
    if (m_gp.isMapped(s)) {
        const x86::Gpq reg = x86::gpq(m_gp.get(s).id());
        if (isWritten(s)) {
            storeGp(s, reg);
            clearWritten(s);
        }
        x86::Reg r;
        m_gp.release(r, s, m_evictFront);
        return true;
    }
    if (m_xmm.isMapped(s)) {
        x86::Reg xr;
        m_xmm.release(xr, s, m_evictFront);
        m_parked &= ~bit(s);
        const x86::Xmm xmm = x86::xmm(xr.id());
        if (isWritten(s)) {
            // The general-purpose register still held the value at the point of the parking move.
            // The store is therefore inserted right after that move, and the move is then deleted,
            // so the value never passes through the XMM register. The insertion has to come first
            // because the move's node marks the place.
            if (m_parkMove[s]) {
                asmjit::BaseNode* const end = a.cursor();
                a.setCursor(m_parkMove[s]);
                storeGp(s, m_parkGp[s]);
                asmjit::BaseNode* const inserted = a.cursor();
                // If emission stood exactly at the parking move, it has to continue after the
                // inserted store; otherwise it returns to where it was.
                a.setCursor(end == m_parkMove[s] ? inserted : end);
                removeParkMove(s);
            } else {
                storeXmm(s, xmm);
            }
            // An unwritten value is still in DspRegs, so a parking move that nothing has read can
            // simply disappear.
            clearWritten(s);
        } else if (m_parkMove[s]) {
            removeParkMove(s);
        }
        m_parkMove[s] = nullptr;
        m_parkGp[s] = x86::Gpq();
        return true;
    }
    return true;
}

void DspRegisterCache::releaseAll() {
    for (uint32_t s = 0; s < slot::Count; ++s)
        if (!isLocked(s)) release(s);
}

void DspRegisterCache::releaseMask(uint64_t mask) {
    for (uint32_t s = 0; s < slot::Count; ++s)
        if (mask & bit(s)) release(s);
}

// Clearing the written bit first makes release skip the store, so the value is lost on purpose.
void DspRegisterCache::discard(uint32_t s) {
    clearWritten(s);
    release(s);
}

void DspRegisterCache::clear() {
    for (uint32_t s = 0; s < slot::Count; ++s) release(s);
    // This has to follow the releases, since a store from an XMM register adds that register to
    // m_xmmRead. Registers outside the list no longer count as used by the block, because their
    // parking moves were taken out.
    for (uint32_t id = 2; id <= 15; ++id) {
        if (std::find(m_xmmRead.begin(), m_xmmRead.end(), id) == m_xmmRead.end())
            m_block.stack().removeUsed(x86::xmm(id));
    }
    reset();
}

// Stores mapped slots whether written or not and leaves the mappings and written bits unchanged.
// For a parked slot the stored value comes from the XMM register, so its parking move is forgotten
// and can't be removed later.
void DspRegisterCache::writeBackAll() {
    for (uint32_t s = 0; s < slot::Count; ++s) {
        if (m_gp.isMapped(s)) {
            storeGp(s, x86::gpq(m_gp.get(s).id()));
        } else if (m_xmm.isMapped(s)) {
            storeXmm(s, x86::xmm(m_xmm.get(s).id()));
            m_parkMove[s] = nullptr;
        }
    }
}

// Records the host register id per slot, with -1 for none, detached from written bits and locks.
DspRegisterCache::Mapping DspRegisterCache::mapping() const {
    Mapping m;
    for (uint32_t s = 0; s < slot::Count; ++s) {
        m.gp[s] = m_gp.isMapped(s) ? static_cast<int8_t>(m_gp.get(s).id()) : int8_t(-1);
        m.xmm[s] = m_xmm.isMapped(s) ? static_cast<int8_t>(m_xmm.get(s).id()) : int8_t(-1);
    }
    return m;
}

// Accepts only slots that emitStoreMapping can write back. The 48-bit copies, the accumulator
// write copies and the temporaries are refused.
bool DspRegisterCache::canStoreMapping(const Mapping& m) {
    for (uint32_t s = 0; s < slot::Count; ++s) {
        if (m.gp[s] < 0 && m.xmm[s] < 0) continue;
        if (s == slot::X || s == slot::Y || s == slot::ACopy || s == slot::BCopy || slot::isTemp(s)) return false;
        if (!isHalf(s) && fieldOf(s) < 0) return false;
    }
    return true;
}

// Stores from the given mapping alone, without consulting the cache's current state. It overwrites
// rax, r10 and the flags, so no slot of the mapping may live in those two registers.
void DspRegisterCache::emitStoreMapping(const Mapping& m) {
    auto& a = m_block.asm_();
    const x86::Gpq t = x86::r10;
    // the slot's value in a general-purpose register (an XMM one's through the scratch)
    auto valueOf = [&](uint32_t s, const x86::Gpq& scratch) {
        if (m.gp[s] >= 0) return x86::gpq(static_cast<uint32_t>(m.gp[s]));
        a.movq(scratch, x86::xmm(static_cast<uint32_t>(m.xmm[s])));
        return scratch;
    };
    auto held = [&](uint32_t s) { return m.gp[s] >= 0 || m.xmm[s] >= 0; };
    for (const auto& [lo, hi, field] : {std::tuple{slot::X0, slot::X1, off::x}, std::tuple{slot::Y0, slot::Y1, off::y}}) {
        // With both words held the field is rebuilt entirely: high 0x123456 and low 0x789ABC give
        // 0x123456789ABC. With only one held, the other is kept from memory. The words must be
        // zero-extended 24-bit values, or stray bits would spill into the neighbouring word.
        if (held(lo) && held(hi)) {
            a.mov(x86::rax, valueOf(hi, x86::rax));
            a.shl(x86::rax, 24);
            a.or_(x86::rax, valueOf(lo, t));
        } else if (held(lo)) {
            a.mov(x86::rax, x86::qword_ptr(x86::rbx, field));
            a.shr(x86::rax, 24);
            a.shl(x86::rax, 24);
            a.or_(x86::rax, valueOf(lo, t));
        } else if (held(hi)) {
            a.mov(x86::eax, x86::dword_ptr(x86::rbx, field));
            a.and_(x86::eax, 0xFFFFFF);
            a.mov(t, valueOf(hi, t));
            a.shl(t, 24);
            a.or_(x86::rax, t);
        } else {
            continue;
        }
        a.mov(x86::qword_ptr(x86::rbx, field), x86::rax);
    }
    for (uint32_t s = 0; s < slot::Count; ++s) {
        if (!held(s) || isHalf(s)) continue;
        const int32_t f = fieldOf(s);
        // Accumulators need the full 64-bit store; the remaining slots with a field are 32 bits
        // wide.
        const bool wide = s == slot::A || s == slot::B;
        if (m.gp[s] >= 0) {
            const x86::Gpq g = x86::gpq(static_cast<uint32_t>(m.gp[s]));
            if (wide)
                a.mov(x86::qword_ptr(x86::rbx, f), g);
            else
                a.mov(x86::dword_ptr(x86::rbx, f), g.r32());
        } else {
            const x86::Xmm x = x86::xmm(static_cast<uint32_t>(m.xmm[s]));
            if (wide)
                a.movq(x86::qword_ptr(x86::rbx, f), x);
            else
                a.movd(x86::dword_ptr(x86::rbx, f), x);
        }
    }
}

// The counterpart of emitStoreMapping: each word of X and Y is taken from the 48-bit field
// separately. Values meant for XMM registers pass through r10, which is overwritten.
void DspRegisterCache::emitLoadMapping(const Mapping& m) {
    auto& a = m_block.asm_();
    for (uint32_t s = 0; s < slot::Count; ++s) {
        if (m.gp[s] >= 0) {
            loadFromRegs(x86::gpq(static_cast<uint32_t>(m.gp[s])), s);
        } else if (m.xmm[s] >= 0) {
            loadFromRegs(x86::r10, s);
            a.movq(x86::xmm(static_cast<uint32_t>(m.xmm[s])), x86::r10);
        }
    }
}

// Fills free registers in the order of the list and stops at the limit or when none is free, so it
// never evicts. The skipped kinds are those a mapping can't store. The count returned includes
// slots that were already cached.
uint32_t DspRegisterCache::preload(const uint32_t* slots, uint32_t count, uint32_t limit) {
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < count && loaded < limit && m_gp.hasFree(); ++i) {
        const uint32_t s = slots[i];
        if (s == slot::X || s == slot::Y || slot::isTemp(s) || s == slot::ACopy || s == slot::BCopy) continue;
        get(s, true, false);
        // The slot counts as written although it was only loaded. emitRestore can bring a changed
        // value back in this register without storing it, so the code after the head has to store
        // it when the slot is released.
        setWritten(s);
        ++loaded;
    }
    return loaded;
}

// Looks from the end of the free list, at the registers that acquire would give out last. Only one
// that is non-volatile and needs no saving in the block qualifies; with none, an invalid register
// is returned. slot::Count stands for no particular slot in the frozen check.
x86::Gpq DspRegisterCache::reserveGp() {
    checkNotFrozen(slot::Count);
    const std::vector<x86::Reg>& free = m_gp.freeRegisters();
    for (auto it = free.rbegin(); it != free.rend(); ++it) {
        const x86::Reg reg = *it;
        if (!hostAbi::isNonVolatileGp(reg.id()) || hostAbi::needsSaveInBlock(reg.id())) continue;
        m_gp.take(reg);
        return x86::gpq(reg.id());
    }
    return x86::Gpq();
}

// The snapshot includes pointers to parking-move nodes, which are of use only while those nodes
// remain in the code. m_xmmRead and the frozen state are not part of it, so XMM uses recorded on
// one path stay recorded after setState.
DspRegisterCache::State DspRegisterCache::state() const {
    return State{m_locked,   m_written, m_loaded,    m_parked,   m_staleWhole, m_gp,        m_xmm,
                 m_parkMove, m_parkGp,  m_freeTemps, m_parallel, m_moveMask,   m_evictFront};
}

void DspRegisterCache::setState(const State& s) {
    m_locked = s.locked;
    m_written = s.written;
    m_loaded = s.loaded;
    m_parked = s.parked;
    m_staleWhole = s.staleWhole;
    m_gp = s.gp;
    m_xmm = s.xmm;
    m_parkMove = s.parkMove;
    m_parkGp = s.parkGp;
    m_freeTemps = s.freeTemps;
    m_parallel = s.parallel;
    m_moveMask = s.moveMask;
    m_evictFront = s.evictFront;
}

// Makes the parking moves emitted so far permanent. With the nodes forgotten, a later release
// stores from the XMM register instead of deleting or replacing a move.
void DspRegisterCache::pinParkedValues() {
    for (uint32_t s = 0; s < slot::Count; ++s) {
        if (!m_xmm.isMapped(s)) continue;
        noteXmmUsed(m_xmm.get(s).id());
        m_parkMove[s] = nullptr;
        m_parkGp[s] = x86::Gpq();
    }
}

// emitRestore fills general-purpose registers only, so a head with a parked slot is refused.
bool DspRegisterCache::canRestore(const Mapping& head) const {
    for (uint32_t s = 0; s < slot::Count; ++s)
        if (head.xmm[s] >= 0) return false;
    return true;
}

// Emits the code that brings values from the current mapping to the one at head, skipping slots in
// deadAtHead. The phases are ordered: stores first, while the sources are intact, then moves into
// unoccupied registers, then loads, which may overwrite registers whose values have been saved.
// The cache's mapping itself is not changed.
bool DspRegisterCache::emitRestore(const Mapping& head, uint64_t deadAtHead) {
    if (!canRestore(head)) return false;
    auto& a = m_block.asm_();
    // a parked value is read from its XMM register here: the move that parked it stays
    for (uint32_t s = 0; s < slot::Count; ++s) {
        if (!m_xmm.isMapped(s)) continue;
        noteXmmUsed(m_xmm.get(s).id());
        m_parkMove[s] = nullptr;
        m_parkGp[s] = x86::Gpq();
    }
    // A slot in another general-purpose register whose head register holds nothing now is
    // moved there: every slot of the head counts as written there, so it needs no store.
    uint64_t moved = 0;
    // A target still occupied rules the direct move out. If two slots have swapped registers,
    // neither is moved: written values go to DspRegs and both are loaded back from there, so no
    // cycle of moves has to be resolved.
    for (uint32_t s = 0; s < slot::Count; ++s) {
        if (head.gp[s] < 0 || (deadAtHead & bit(s)) || !m_gp.isMapped(s) || s == slot::X || s == slot::Y) continue;
        const uint32_t target = static_cast<uint32_t>(head.gp[s]);
        if (m_gp.get(s).id() != target && m_gp.slotOf(target) < 0) moved |= bit(s);
    }
    for (uint32_t s = 0; s < slot::Count; ++s) {
        if (!isWritten(s) || s == slot::X || s == slot::Y || ((deadAtHead | moved) & bit(s))) continue;
        if (m_gp.isMapped(s)) {
            // A head entry of -1 becomes 0xFFFFFFFF in the cast and matches no register id, so a
            // slot that the head doesn't hold is stored. A slot already in its head register needs
            // no store.
            if (m_gp.get(s).id() != static_cast<uint32_t>(head.gp[s])) storeGp(s, x86::gpq(m_gp.get(s).id()));
        } else if (m_xmm.isMapped(s) && head.gp[s] < 0) {
            storeXmm(s, x86::xmm(m_xmm.get(s).id()));
        }
    }
    for (uint32_t s = 0; s < slot::Count; ++s)
        if (moved & bit(s)) a.mov(x86::gpq(static_cast<uint32_t>(head.gp[s])), x86::gpq(m_gp.get(s).id()));
    for (uint32_t s = 0; s < slot::Count; ++s) {
        if (head.gp[s] < 0 || ((deadAtHead | moved) & bit(s)) ||
            (m_gp.isMapped(s) && m_gp.get(s).id() == static_cast<uint32_t>(head.gp[s])))
            continue;
        const x86::Gpq target = x86::gpq(static_cast<uint32_t>(head.gp[s]));
        if (m_xmm.isMapped(s))
            a.movq(target, x86::xmm(m_xmm.get(s).id()));
        else
            loadFromRegs(target, s);
    }
    return true;
}

// The 32-bit moves also clear the upper half of the register. For a high word the shift alone is
// enough, as the field's top 16 bits are zero: 0x123456789ABC >> 24 is 0x123456. Slots without a
// field emit nothing.
void DspRegisterCache::loadFromRegs(const x86::Gpq& reg, uint32_t s) {
    // (not through load: a word's load may take the whole register into the cache, and a
    // general-purpose register that holds it here may already have been given its head value)
    auto& a = m_block.asm_();
    switch (s) {
        case slot::X0:
        case slot::Y0:
            a.mov(reg, x86::qword_ptr(x86::rbx, s == slot::X0 ? off::x : off::y));
            a.and_(x86::gpd(reg.id()), 0xFFFFFF);
            return;
        case slot::X1:
        case slot::Y1:
            a.mov(reg, x86::qword_ptr(x86::rbx, s == slot::X1 ? off::x : off::y));
            a.shr(reg, 24);
            return;
        case slot::A:
        case slot::B:
        case slot::X:
        case slot::Y: a.mov(reg, x86::qword_ptr(x86::rbx, fieldOf(s))); return;
        default: break;
    }
    const int32_t f = fieldOf(s);
    if (f >= 0) a.mov(x86::gpd(reg.id()), x86::dword_ptr(x86::rbx, f));
}

// dropWholeCopy can't release a locked 48-bit copy and only marks it stale, so the release is made
// up for here.
void DspRegisterCache::unlock(uint32_t s) {
    m_locked &= ~bit(s);
    if ((m_staleWhole & bit(s)) && !isWritten(s)) release(s);
}

// Maps and locks the slots named by the two use masks, laid out as in registerUseMask. X or Y as a
// whole is taken only if both of its words are read, and never for writing. The result lists only
// the locks newly taken here, so that a caller can undo these without touching earlier ones.
std::vector<uint32_t> DspRegisterCache::lockUsed(uint64_t reads, uint64_t writes) {
    std::vector<uint32_t> locked;
    for (uint32_t s = 0; s < slot::Count; ++s) {
        const uint64_t rm = registerUseMask(s, false);
        const uint64_t wm = registerUseMask(s, true);
        bool r, w;
        if (s == slot::X || s == slot::Y) {
            r = rm && (reads & rm) == rm;
            w = false;
        } else {
            r = (rm & reads) != 0;
            w = (wm & writes) != 0;
        }
        if (!r && !w) continue;
        get(s, r, w);
        if (!isLocked(s)) {
            lock(s);
            locked.push_back(s);
        }
    }
    return locked;
}

bool DspRegisterCache::isHostRegUsed(const x86::Reg& reg) const { return reg.isGp() && m_gp.slotOf(reg.id()) >= 0; }

// Leaves mapping and eviction order unchanged and doesn't load an uncached slot, so it also works
// while the cache is frozen. On false, target has not been written.
bool DspRegisterCache::copyIfCached(uint32_t s, const x86::Gp& target) {
    const x86::Gpq t = x86::gpq(target.id());
    if (m_gp.isMapped(s)) {
        const x86::Gpq r = x86::gpq(m_gp.get(s).id());
        if (r.id() != t.id()) m_block.asm_().mov(t, r);
        return true;
    }
    if (isParked(s)) {
        unparkToGp(s, t);
        return true;
    }
    return false;
}

// Both slots must be cached, each in either kind of register. A source in XMM counts as read, so
// its parking move has to stay.
void DspRegisterCache::copySlot(uint32_t dst, uint32_t src) {
    auto& a = m_block.asm_();
    const bool dstGp = m_gp.isMapped(dst), srcGp = m_gp.isMapped(src);
    if (dstGp && srcGp) {
        a.mov(x86::gpq(m_gp.get(dst).id()), x86::gpq(m_gp.get(src).id()));
    } else if (!dstGp && srcGp) {
        const x86::Xmm xd = x86::xmm(m_xmm.get(dst).id());
        const x86::Gpq gs = x86::gpq(m_gp.get(src).id());
        a.movq(xd, gs);
        // The new move becomes the parking move of dst. At that point the source register holds
        // the same value, so release can later replace the move with a store from there.
        m_parkMove[dst] = a.cursor();
        m_parkGp[dst] = gs;
    } else if (dstGp && !srcGp) {
        const x86::Xmm xs = x86::xmm(m_xmm.get(src).id());
        noteXmmUsed(xs.id());
        a.movq(x86::gpq(m_gp.get(dst).id()), xs);
        m_parkMove[src] = nullptr;
    } else {
        const x86::Xmm xd = x86::xmm(m_xmm.get(dst).id());
        const x86::Xmm xs = x86::xmm(m_xmm.get(src).id());
        noteXmmUsed(xd.id());
        noteXmmUsed(xs.id());
        a.movdqa(xd, xs);
        m_parkMove[src] = nullptr;
        m_parkMove[dst] = nullptr;
    }
}

// Makes the result in a write copy the accumulator's value; an unlocked copy means there is
// nothing to merge. The lock is dropped first because loadAccumulator, reached through get when
// the accumulator isn't cached, ignores a locked copy and would read the old value from DspRegs.
void DspRegisterCache::mergeWriteCopy(uint32_t acc, uint32_t copy) {
    if (!isLocked(copy)) return;
    m_locked &= ~bit(copy);
    if (isCached(acc)) {
        copySlot(acc, copy);
        setWritten(acc);
    } else {
        get(acc, true, true);
    }
    // The accumulator now carries the value and its written bit, so the copy goes without a store
    // of its own.
    clearWritten(copy);
    release(copy);
}

int32_t DspRegisterCache::allocTemp() {
    if (m_freeTemps.empty()) throw std::runtime_error("DSP JIT: no more temporary registers left");
    const int32_t s = m_freeTemps.back();
    m_freeTemps.pop_back();
    return s;
}

// Temporaries have no field in DspRegs, so the release drops the value even if it is marked
// written. The slot freed last is handed out next.
void DspRegisterCache::freeTemp(int32_t s) {
    m_freeTemps.push_back(s);
    release(static_cast<uint32_t>(s));
}

// Gives the bits by which instruction use masks refer to a slot. The modulo slots share the bit of
// their modifier register, so using M2, at bit 28, also involves its derived size and mask. In a
// parallel instruction, accumulator writes are assigned to the copy while reads stay with the
// accumulator. X is 0xC0, the bits of X0 and X1 together, which lockUsed tests for.
uint64_t DspRegisterCache::registerUseMask(uint32_t s, bool write) const {
    if (s < slot::N0) return uint64_t(1) << (10 + s);
    if (s < slot::M0) return uint64_t(1) << (18 + s - slot::N0);
    if (s < slot::A) return uint64_t(1) << (26 + s - slot::M0);
    if (s >= slot::ModuloSize0 && s < slot::ModuloMask0) return uint64_t(1) << (26 + s - slot::ModuloSize0);
    if (s >= slot::ModuloMask0 && s < slot::Count) return uint64_t(1) << (26 + s - slot::ModuloMask0);
    const bool copyCase = write && m_parallel;
    switch (s) {
        case slot::A: return !copyCase ? 0x07 : 0;
        case slot::B: return !copyCase ? 0x38 : 0;
        case slot::ACopy: return copyCase ? 0x07 : 0;
        case slot::BCopy: return copyCase ? 0x38 : 0;
        case slot::X: return 0xC0;
        case slot::Y: return 0x300;
        case slot::X0: return 1u << 6;
        case slot::X1: return 1u << 7;
        case slot::Y0: return 1u << 8;
        case slot::Y1: return 1u << 9;
        case slot::PC: return uint64_t(1) << 34;
        case slot::SR: return uint64_t(7) << 44;
        case slot::LC: return uint64_t(1) << 36;
        case slot::LA: return uint64_t(1) << 35;
        default: return 0;
    }
}

// Frees a general-purpose register for key, preferably by parking the least recently used slot in
// XMM. If every slot is locked it does nothing, and get then throws.
void DspRegisterCache::makeRoom(uint32_t key) {
    if (!m_xmm.hasFree()) {
        int32_t victim = -1;
        // Unwritten parked slots go first, as dropping one needs no store. The key is passed over
        // because it may be parked itself, with its value about to be fetched by get.
        for (uint32_t s : m_xmm.order())
            if (s != key && !isWritten(s)) {
                victim = static_cast<int32_t>(s);
                break;
            }
        if (victim < 0)
            for (uint32_t s : m_xmm.order())
                if (s != key && isWritten(s)) {
                    victim = static_cast<int32_t>(s);
                    break;
                }
        if (victim >= 0) release(static_cast<uint32_t>(victim));
    }

    int32_t candidate = -1;
    for (uint32_t s : m_gp.order()) {
        if (s == key || isLocked(s) || (isHalf(s) && isWritten(s))) continue;
        candidate = static_cast<int32_t>(s);
        break;
    }
    if (candidate < 0) {
        // only written words of X and Y are left to give a register up: one of them goes back
        // to the register block (a written word is never parked)
        for (uint32_t s : m_gp.order()) {
            if (s == key || isLocked(s)) continue;
            release(s);
            return;
        }
        return;
    }
    const uint32_t s = static_cast<uint32_t>(candidate);

    if (!m_xmm.hasFree()) {
        // no parking place: the slot goes back to the register block instead
        release(s);
        return;
    }
    x86::Reg gr;
    // This releases the register in the map only, not the slot in the cache: no store is emitted
    // and the written bit survives, so the parked value is stored later if needed.
    m_gp.release(gr, s, m_evictFront);
    x86::Reg xr;
    m_xmm.acquire(xr, s, m_evictFront);
    const x86::Xmm xmm = x86::xmm(xr.id());
    m_block.stack().addUsed(xmm);
    m_parked |= bit(s);
    park(s, xmm, x86::gpq(gr.id()));
}

void DspRegisterCache::park(uint32_t s, const x86::Xmm& xmm, const x86::Gpq& gp) {
    auto& a = m_block.asm_();
    a.movq(xmm, gp);
    // After the emission the cursor is the node of the movq itself. The general-purpose register
    // is only known to hold the value at that node, since it is about to be reused.
    m_parkMove[s] = a.cursor();
    m_parkGp[s] = gp;
}

// Copies the value without ending the parking: the slot remains mapped to its XMM register. As the
// code now reads that register, the move that filled it may no longer be removed.
void DspRegisterCache::unparkToGp(uint32_t s, const x86::Gpq& gp) {
    const x86::Xmm xmm = x86::xmm(m_xmm.get(s).id());
    noteXmmUsed(xmm.id());
    m_block.asm_().movq(gp, xmm);
    m_parkMove[s] = nullptr;
    m_parkGp[s] = x86::Gpq();
}

void DspRegisterCache::removeParkMove(uint32_t s) {
    auto& a = m_block.asm_();
    asmjit::BaseNode* const node = m_parkMove[s];
    if (!node) return;
    // The cursor must not rest on a node that leaves the list, or the next instruction would be
    // attached to the removed node.
    if (a.cursor() == node) a.setCursor(node->prev());
    a.removeNode(node);
    m_parkMove[s] = nullptr;
}

void DspRegisterCache::noteXmmUsed(uint32_t xmmId) {
    if (std::find(m_xmmRead.begin(), m_xmmRead.end(), xmmId) == m_xmmRead.end()) m_xmmRead.push_back(xmmId);
}

void DspRegisterCache::dropWholeCopy(uint32_t halfSlot) {
    const uint32_t whole = halfSlot < slot::Y0 ? slot::X : slot::Y;
    if (!isCached(whole)) return;
    // Code may still be using the locked register, so the copy stays until unlock. Meanwhile the
    // stale mark keeps DspRegPair from taking words out of it.
    if (isLocked(whole))
        m_staleWhole |= bit(whole);
    else
        release(whole);
}

// Words may come from a cached 48-bit copy instead of memory. X and Y are read from DspRegs
// without regard to written words still in registers, which DspRegPair::read merges in. A write
// copy gets no load at all, so its register is undefined until written.
void DspRegisterCache::load(const x86::Gpq& reg, uint32_t s) {
    m_loaded |= bit(s);
    auto& a = m_block.asm_();
    switch (s) {
        case slot::X0: m_pairX.loadLow(reg); return;
        case slot::X1: m_pairX.loadHigh(reg); return;
        case slot::Y0: m_pairY.loadLow(reg); return;
        case slot::Y1: m_pairY.loadHigh(reg); return;
        case slot::A: loadAccumulator(reg, 0, slot::ACopy); return;
        case slot::B: loadAccumulator(reg, 1, slot::BCopy); return;
        case slot::ACopy:
        case slot::BCopy: return;
        case slot::X:
        case slot::Y: a.mov(reg, x86::qword_ptr(x86::rbx, fieldOf(s))); return;
        default: break;
    }
    const int32_t f = fieldOf(s);
    if (f >= 0) a.mov(x86::gpd(reg.id()), x86::dword_ptr(x86::rbx, f));
}

void DspRegisterCache::loadAccumulator(const x86::Gpq& reg, uint32_t acc, uint32_t copy) {
    auto& a = m_block.asm_();
    // An unlocked cached copy is newer than the field and is used instead of it. A locked copy
    // still awaits mergeWriteCopy, so until then the accumulator reads as its old value.
    if (!isLocked(copy) && isCached(copy)) {
        if (m_gp.isMapped(copy))
            a.mov(reg, x86::gpq(m_gp.get(copy).id()));
        else
            unparkToGp(copy, reg);
        // Outside a parallel instruction the accumulator takes over from the copy. It has to be
        // marked written, since the copy is released without a store and the field may still hold
        // the older value.
        if (!m_parallel) {
            clearWritten(copy);
            release(copy);
            setWritten(slot::alu(acc));
        }
        return;
    }
    a.mov(reg, x86::qword_ptr(x86::rbx, acc ? off::b : off::a));
}

// X and Y emit nothing because they are read copies; their changes are stored through the words. A
// write copy is stored into the accumulator's own field.
void DspRegisterCache::storeGp(uint32_t s, const x86::Gpq& reg) {
    auto& a = m_block.asm_();
    switch (s) {
        case slot::X:
        case slot::Y: return;
        case slot::X0: m_pairX.storeLow(reg); return;
        case slot::X1: m_pairX.storeHigh(reg); return;
        case slot::Y0: m_pairY.storeLow(reg); return;
        case slot::Y1: m_pairY.storeHigh(reg); return;
        case slot::A:
        case slot::B:
        case slot::ACopy:
        case slot::BCopy: a.mov(x86::qword_ptr(x86::rbx, fieldOf(s)), reg); return;
        default: break;
    }
    if (slot::isTemp(s) || s >= slot::Count) return;
    const int32_t f = fieldOf(s);
    if (f >= 0) a.mov(x86::dword_ptr(x86::rbx, f), x86::gpd(reg.id()));
}

void DspRegisterCache::storeXmm(uint32_t s, const x86::Xmm& xmm) {
    // Words are not stored from XMM: makeRoom parks them only while unwritten, so DspRegs already
    // has their value.
    if (isHalf(s) || slot::isTemp(s) || s >= slot::Count) return;
    auto& a = m_block.asm_();
    noteXmmUsed(xmm.id());
    const int32_t f = fieldOf(s);
    if (f < 0) return;
    if (s >= slot::A && s <= slot::Y)
        a.movq(x86::qword_ptr(x86::rbx, f), xmm);
    else
        a.movd(x86::dword_ptr(x86::rbx, f), xmm);
}

// A mapping changed on only one side of a condition would be wrong where the paths join again, so
// translation stops with an exception.
void DspRegisterCache::checkNotFrozen(uint32_t s) const {
    if (m_frozen)
        throw std::runtime_error("DSP JIT: the register cache changed inside a conditional path (slot " +
                                 std::to_string(s) + ")");
}

// Ties the frozen phase to a scope, so it also ends when an exception leaves that scope.
FrozenRegisterCache::FrozenRegisterCache(DspRegisterCache& cache) : m_cache(cache) { cache.freeze(); }
FrozenRegisterCache::~FrozenRegisterCache() { m_cache.thaw(); }

// ---- field access ----

void DspRegisterCache::loadPtr32(const x86::Gp& reg, int32_t field) {
    // These accessors go straight to DspRegs and don't consult the slots. While a slot is cached
    // and written, its field still holds an older value.
    m_block.asm_().mov(x86::gpd(reg.id()), x86::dword_ptr(x86::rbx, field));
}
void DspRegisterCache::storePtr32(int32_t field, const x86::Gp& reg) {
    m_block.asm_().mov(x86::dword_ptr(x86::rbx, field), x86::gpd(reg.id()));
}
void DspRegisterCache::loadPtr64(const x86::Gp& reg, int32_t field) {
    m_block.asm_().mov(x86::gpq(reg.id()), x86::qword_ptr(x86::rbx, field));
}
void DspRegisterCache::storePtr64(int32_t field, const x86::Gp& reg) {
    m_block.asm_().mov(x86::qword_ptr(x86::rbx, field), x86::gpq(reg.id()));
}
void DspRegisterCache::loadPtr8(const x86::Gp& reg, int32_t field) {
    // The byte is zero-extended, so the whole register is defined afterwards; the matching store
    // writes one byte and leaves its neighbours alone.
    m_block.asm_().movzx(x86::gpd(reg.id()), x86::byte_ptr(x86::rbx, field));
}
void DspRegisterCache::storePtr8(int32_t field, const x86::Gp& reg) {
    m_block.asm_().mov(x86::byte_ptr(x86::rbx, field), x86::gpb(reg.id()));
}
}  // namespace dsp56k
