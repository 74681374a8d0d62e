/*
 * Hands out host registers while a block is translated, through holder objects that give them back
 * when released. Registers come from three places: the block's scratch pools, the DSP register
 * cache (temporary slots and slots of DSP registers, kept in place by the cache's lock bits) and
 * fixed registers such as rcx and rax, tracked by flags on the block. All of this bookkeeping
 * happens at translation time; the running code sees only the loads, moves, pushes and pops
 * emitted on the way. Moving a holder passes on its duty to give back or unlock, so each duty is
 * carried out once.
 */
#include "dsp56k/jit/scratch_pool.h"

#include <algorithm>
#include <stdexcept>

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/dsp_value.h"
#include "dsp56k/jit/host_abi.h"

namespace dsp56k {
namespace {
[[noreturn]] void throwNoTemporary() { throw std::runtime_error("DSP JIT: no more temporary registers left"); }
}  // namespace

// ---- ScratchRegPool ----

ScratchRegPool::ScratchRegPool(std::vector<x86::Reg> registers) : m_registers(std::move(registers)) {
    m_free.reserve(m_registers.size());
    reset();
}

// The list is stored reversed because take() pops from the back: registers {a, b, c} become {c, b,
// a}, and a is handed out first. Holders are not told about a reset, so none may still have a
// register when it runs.
void ScratchRegPool::reset() {
    m_free.assign(m_registers.rbegin(), m_registers.rend());
    m_spillable.clear();
}

// The pool must not be empty here; ScratchReg::acquire() checks that first.
x86::Reg ScratchRegPool::take() {
    x86::Reg r = m_free.back();
    m_free.pop_back();
    return r;
}

// Compares group and id rather than the whole operand, so views of different width of one register
// match. A register that the pool does not manage counts as not held.
bool ScratchRegPool::isHeld(const x86::Reg& reg) const {
    const auto same = [&](const x86::Reg& r) { return r.group() == reg.group() && r.id() == reg.id(); };
    if (std::none_of(m_registers.begin(), m_registers.end(), same)) return false;
    return std::none_of(m_free.begin(), m_free.end(), same);
}

void ScratchRegPool::removeSpillable(ScratchReg* holder) {
    m_spillable.erase(std::remove(m_spillable.begin(), m_spillable.end(), holder), m_spillable.end());
}

// ---- ScratchReg ----

ScratchReg::ScratchReg(JitBlock& block, bool acquireNow, bool spillable)
    : m_block(&block), m_pool(&block.gpPool()), m_spillable(spillable) {
    if (acquireNow) acquire();
}

ScratchReg::ScratchReg(JitBlock& block, XmmTag) : m_block(&block), m_pool(&block.xmmPool()) { acquire(); }

ScratchReg::ScratchReg(JitBlock& block, ScratchRegPool& pool, bool acquireNow) : m_block(&block), m_pool(&pool) {
    if (acquireNow) acquire();
}

ScratchReg::ScratchReg(ScratchReg&& other) noexcept
    : m_reg(other.m_reg),
      m_block(other.m_block),
      m_pool(other.m_pool),
      m_acquired(other.m_acquired),
      m_spillable(other.m_spillable) {
    // The spillable list stores the addresses of holders, so the entry has to follow the object;
    // otherwise a later spill would release through the moved-from holder.
    if (m_acquired && m_spillable) {
        m_pool->removeSpillable(&other);
        m_pool->addSpillable(this);
    }
    other.m_acquired = false;
}

ScratchReg& ScratchReg::operator=(ScratchReg&& other) noexcept {
    if (this == &other) return *this;
    // Gives up this holder's own register first. m_pool is not taken over, so both holders must
    // draw from the same pool.
    release();
    m_reg = other.m_reg;
    m_acquired = other.m_acquired;
    m_spillable = other.m_spillable;
    if (m_acquired && m_spillable) {
        other.m_pool->removeSpillable(&other);
        m_pool->addSpillable(this);
    }
    other.m_acquired = false;
    return *this;
}

void ScratchReg::acquire() {
    if (m_acquired) return;
    if (m_pool->empty()) {
        // A spillable holder never takes a register from another one; it fails when the pool is
        // empty. Only a non-spillable holder may evict.
        if (m_spillable) throwNoTemporary();
        ScratchReg* victim = m_pool->oldestSpillable();
        if (!victim) throwNoTemporary();
        // The victim loses its register without its value being saved, so the owner of a spillable
        // holder must check that it still has the register before relying on the content.
        victim->release();
        if (m_pool->empty()) throw std::runtime_error("DSP JIT: unable to spill a temporary register");
    }
    m_reg = m_pool->take();
    m_block->stack().addUsed(m_reg);
    if (m_spillable) m_pool->addSpillable(this);
    m_acquired = true;
}

void ScratchReg::release() {
    if (!m_acquired) return;
    m_pool->giveBack(m_reg);
    if (m_spillable) m_pool->removeSpillable(this);
    m_acquired = false;
    m_reg = x86::Reg();
}

// ---- PoolTempReg ----

PoolTempReg::PoolTempReg(JitBlock& block, bool acquireNow) : m_block(&block) {
    if (acquireNow) acquire();
}

PoolTempReg::PoolTempReg(PoolTempReg&& other) noexcept
    : m_block(other.m_block), m_slot(other.m_slot), m_reg(other.m_reg) {
    other.m_slot = -1;
    other.m_reg = x86::Gp();
}

PoolTempReg& PoolTempReg::operator=(PoolTempReg&& other) noexcept {
    if (this == &other) return *this;
    release();
    m_slot = other.m_slot;
    m_reg = other.m_reg;
    other.m_slot = -1;
    other.m_reg = x86::Gp();
    return *this;
}

void PoolTempReg::acquire() {
    if (m_slot >= 0) return;
    DspRegisterCache& cache = m_block->regs();
    const int32_t s = cache.allocTemp();
    // The slot is locked once it has its register, so that later cache requests cannot evict it
    // while this holder uses it. m_slot is set last, so an exception on the way leaves the holder
    // empty.
    m_reg = cache.getPlain(static_cast<uint32_t>(s));
    cache.lock(static_cast<uint32_t>(s));
    m_slot = s;
}

void PoolTempReg::release() {
    if (m_slot < 0) return;
    DspRegisterCache& cache = m_block->regs();
    cache.unlock(static_cast<uint32_t>(m_slot));
    cache.freeTemp(m_slot);
    m_slot = -1;
    m_reg = x86::Gp();
}

// ---- RegPushGuard, ArgRegGuard, RcxClaim, LazyRcxClaim ----

RegPushGuard::RegPushGuard(JitBlock& block, const x86::Gp& reg) : m_block(block), m_reg(x86::gpq(reg.id())) {
    // rbx is the base of all DspRegs field accesses, and a mapped register holds a live DSP value,
    // so either is saved around the guard's use. The cache still counts the slot as being in that
    // register, so the slot must not be accessed through the cache until the pop.
    if (m_reg.id() == x86::Gp::kIdBx || block.regs().isHostRegUsed(m_reg)) {
        block.stack().push(m_reg);
        m_pushed = true;
    }
}

RegPushGuard::~RegPushGuard() {
    // Follows the decision taken at construction, not the mapping of now, so pushes and pops stay
    // balanced. Guards must end in reverse order of their creation.
    if (m_pushed) m_block.stack().pop(m_reg);
}

ArgRegGuard::ArgRegGuard(JitBlock& block, uint32_t index)
    : RegPushGuard(block, hostAbi::g_argRegs[index & 3]), m_index(index & 3) {
    block.stack().claimArg(m_index);
}

// Runs before the base class destructor, so the claim ends before the register is popped.
ArgRegGuard::~ArgRegGuard() { m_block.stack().unclaimArg(m_index); }

RcxClaim::RcxClaim(JitBlock& block) : RegPushGuard(block, x86::rcx) { block.rcxInUse = true; }

RcxClaim::~RcxClaim() { m_block.rcxInUse = false; }

void LazyRcxClaim::acquire() {
    if (!m_claim) m_claim = std::make_unique<RcxClaim>(*m_block);
}

// ---- RaxClaim ----

RaxClaim::RaxClaim(JitBlock& block, bool claimNow) : m_block(&block) {
    if (claimNow) acquire();
}

RaxClaim::RaxClaim(RaxClaim&& other) noexcept : m_block(other.m_block), m_held(other.m_held) { other.m_held = false; }

RaxClaim& RaxClaim::operator=(RaxClaim&& other) noexcept {
    if (this == &other) return *this;
    if (other.m_held) {
        other.m_held = false;
        m_held = true;
        m_block->raxInUse = true;
    }
    return *this;
}

void RaxClaim::acquire() {
    if (m_held) return;
    // Unlike rcx, rax is not pushed: a second claim is an error instead of a save.
    if (m_block->raxInUse) throw std::runtime_error("DSP JIT: rax is already claimed");
    m_block->raxInUse = true;
    m_held = true;
}

void RaxClaim::release() {
    if (!m_held) return;
    m_block->raxInUse = false;
    m_held = false;
}

// ---- DspRegHandle ----

DspRegHandle::DspRegHandle(JitBlock& block, int32_t slot, bool read, bool write, bool acquireNow)
    : m_block(&block), m_read(read), m_write(write), m_slot(slot) {
    if (acquireNow) acquire();
}

DspRegHandle::DspRegHandle(DspRegHandle&& other) noexcept
    : m_block(other.m_block),
      m_read(other.m_read),
      m_write(other.m_write),
      m_acquired(other.m_acquired),
      m_lockedByMe(other.m_lockedByMe),
      m_slot(other.m_slot),
      m_reg(other.m_reg) {
    other.m_acquired = false;
    other.m_lockedByMe = false;
    other.m_reg = x86::Gp();
}

DspRegHandle& DspRegHandle::operator=(DspRegHandle&& other) noexcept {
    if (this == &other) return *this;
    // With both handles on one slot, releasing first could drop the lock while the register stays
    // in use. Example: this handle locked slot 5 and the other found it locked; the merged flag is
    // true || false, so this handle still unlocks slot 5 later.
    const bool sameSlot = m_acquired && other.m_acquired && m_slot == other.m_slot;
    const bool lockedByEither = m_lockedByMe || other.m_lockedByMe;
    if (m_acquired && !sameSlot) release();
    m_read = other.m_read;
    m_write = other.m_write;
    m_acquired = other.m_acquired;
    m_slot = other.m_slot;
    m_reg = other.m_reg;
    m_lockedByMe = sameSlot ? lockedByEither : other.m_lockedByMe;
    other.m_acquired = false;
    other.m_lockedByMe = false;
    other.m_reg = x86::Gp();
    return *this;
}

void DspRegHandle::acquire() {
    if (m_acquired || m_slot < 0) return;
    DspRegisterCache& cache = m_block->regs();
    m_reg = cache.get(static_cast<uint32_t>(m_slot), m_read, m_write);
    m_acquired = true;
    // Only the handle that set the lock removes it; a lock set earlier, for instance by
    // lockUsed(), outlives this handle.
    if (!cache.isLocked(static_cast<uint32_t>(m_slot))) {
        cache.lock(static_cast<uint32_t>(m_slot));
        m_lockedByMe = true;
    }
}

void DspRegHandle::release() {
    if (!m_acquired) return;
    if (m_lockedByMe) m_block->regs().unlock(static_cast<uint32_t>(m_slot));
    m_lockedByMe = false;
    m_reg = x86::Gp();
    m_acquired = false;
}

void DspRegHandle::markWritten() {
    m_write = true;
    // Called for its side effect of marking the slot written; without that, the cache would not
    // store the new value.
    if (m_acquired) m_block->regs().get(static_cast<uint32_t>(m_slot), m_read, true);
}

// ---- AluRegHandle ----

AluRegHandle::AluRegHandle(JitBlock& block, uint32_t acc, bool read, bool write)
    : m_block(block), m_read(read), m_write(write), m_acc(acc & 1) {}

AluRegHandle::~AluRegHandle() {
    if (m_lockedByMe && !m_isCopy) m_block.regs().unlock(slot::alu(m_acc));
}

const x86::Gpq& AluRegHandle::get() {
    if (m_valid) return m_reg;
    DspRegisterCache& cache = m_block.regs();
    const uint32_t accSlot = slot::alu(m_acc);
    const uint32_t copySlot = slot::aluCopy(m_acc);
    // The move part of the parallel instruction must still see the old accumulator, so the result
    // goes to the write copy, merged later by mergeWriteCopy(). With a move mask of 0x02, a write
    // to A (0x07) goes to the copy, while B (0x38) is written directly.
    if (m_write && cache.moveUsesAcc(m_acc)) {
        const bool copyWasLocked = cache.isLocked(copySlot);
        x86::Gpq accReg;
        bool accLockedHere = false;
        if (m_read) {
            accReg = cache.get(accSlot, true, false);
            if (!cache.isLocked(accSlot)) {
                // Keeps the accumulator's register from being evicted while the copy gets its own.
                cache.lock(accSlot);
                accLockedHere = true;
            }
        }
        m_reg = cache.get(copySlot, false, true);
        if (!copyWasLocked) cache.lock(copySlot);
        if (m_read) {
            // A copy that was already locked holds an earlier result of this instruction, which
            // the old accumulator value must not overwrite. The copy's lock is left set when this
            // handle ends.
            if (!copyWasLocked) m_block.asm_().mov(m_reg, accReg);
            if (accLockedHere) cache.unlock(accSlot);
        }
        m_isCopy = true;
    } else {
        m_reg = cache.get(accSlot, m_read, m_write);
        if (!cache.isLocked(accSlot)) {
            cache.lock(accSlot);
            m_lockedByMe = true;
        }
    }
    m_valid = true;
    return m_reg;
}

// ---- AluValueGuard ----

AluValueGuard::AluValueGuard(JitBlock& block, uint32_t acc, bool readOnly)
    : m_block(block), m_scratch(block), m_readOnly(readOnly), m_acc(acc & 1) {
    block.regs().read(m_scratch.r64(), slot::alu(m_acc));
}

// Writes the scratch register back as the new 56-bit accumulator, so edits made through the guard
// take effect only here. noexcept(false) lets an error thrown while emitting this reach the caller
// rather than end the program.
AluValueGuard::~AluValueGuard() noexcept(false) {
    if (!m_readOnly) {
        DspValue v(std::move(m_scratch), DspValue::Temp56);
        m_block.regFile().setALU(m_acc, v);
    }
}
}  // namespace dsp56k
