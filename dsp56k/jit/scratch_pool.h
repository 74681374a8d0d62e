#pragma once

// Scoped holders of the host registers a translator needs for a short time: scratch registers
// of the block's pools, temporary slots of the register cache, the fixed registers rax and
// rcx, argument registers of a call, and the host register of one DSP register in the cache.
// Each holder takes what it needs when it is created (or first used) and gives exactly that
// back when it is released or destroyed, also when an exception leaves the translator.
// Holders are destroyed in reverse order of creation.

#include <cstdint>
#include <memory>
#include <vector>

#include <asmjit/x86.h>

namespace dsp56k {
namespace x86 = asmjit::x86;
class JitBlock;
class ScratchReg;

// A pool of host scratch registers: general-purpose r10, r14, r15 or XMM xmm1.
class ScratchRegPool {
public:
    explicit ScratchRegPool(std::vector<x86::Reg> registers);

    // Refills the free stack (the first register of the list is the first taken).
    void reset();
    bool empty() const { return m_free.empty(); }
    x86::Reg take();
    void giveBack(const x86::Reg& reg) { m_free.push_back(reg); }
    // Whether reg belongs to this pool and is currently held.
    bool isHeld(const x86::Reg& reg) const;
    size_t freeCount() const { return m_free.size(); }

    void addSpillable(ScratchReg* holder) { m_spillable.push_back(holder); }
    void removeSpillable(ScratchReg* holder);
    ScratchReg* oldestSpillable() const { return m_spillable.empty() ? nullptr : m_spillable.front(); }

private:
    std::vector<x86::Reg> m_registers;
    std::vector<x86::Reg> m_free;
    std::vector<ScratchReg*> m_spillable;
};

// One scratch register. Not copyable; moving passes the register on.
class ScratchReg {
public:
    struct XmmTag {};

    // General-purpose pool.
    explicit ScratchReg(JitBlock& block, bool acquireNow = true, bool spillable = false);
    // XMM pool, acquired at once.
    ScratchReg(JitBlock& block, XmmTag);
    ScratchReg(JitBlock& block, ScratchRegPool& pool, bool acquireNow);
    ScratchReg(ScratchReg&& other) noexcept;
    ScratchReg& operator=(ScratchReg&& other) noexcept;
    ScratchReg(const ScratchReg&) = delete;
    ScratchReg& operator=(const ScratchReg&) = delete;
    ~ScratchReg() { release(); }

    // Throws std::runtime_error "DSP JIT: no more temporary registers left" when the pool is
    // empty (and, for a non-spillable holder, no spillable holder can give its register up).
    void acquire();
    void release();
    bool isAcquired() const { return m_acquired; }

    // The register as the pool holds it (64-bit general-purpose, or XMM).
    const x86::Reg& reg() const { return m_reg; }
    x86::Gpq r64() const { return x86::gpq(m_reg.id()); }
    x86::Gpd r32() const { return x86::gpd(m_reg.id()); }
    x86::GpbLo r8() const { return x86::gpb(m_reg.id()); }
    x86::Xmm xmm() const { return x86::xmm(m_reg.id()); }
    operator x86::Gpq() const { return r64(); }
    JitBlock& block() const { return *m_block; }

private:
    x86::Reg m_reg;
    JitBlock* m_block;
    ScratchRegPool* m_pool;
    bool m_acquired = false;
    bool m_spillable = false;
};

// A temporary slot (38-45) of the register cache with the host register the cache gives it.
class PoolTempReg {
public:
    explicit PoolTempReg(JitBlock& block, bool acquireNow = true);
    PoolTempReg(PoolTempReg&& other) noexcept;
    PoolTempReg& operator=(PoolTempReg&& other) noexcept;
    PoolTempReg(const PoolTempReg&) = delete;
    PoolTempReg& operator=(const PoolTempReg&) = delete;
    ~PoolTempReg() { release(); }

    void acquire();
    void release();
    bool isAcquired() const { return m_slot >= 0; }
    int32_t slot() const { return m_slot; }
    x86::Gpq r64() const { return x86::gpq(m_reg.id()); }
    const x86::Gp& reg() const { return m_reg; }
    JitBlock& block() const { return *m_block; }

private:
    JitBlock* m_block;
    int32_t m_slot = -1;
    x86::Gp m_reg;
};

// Saves a fixed host register on the stack while it holds a cached DSP register (rbx always).
class RegPushGuard {
public:
    RegPushGuard(JitBlock& block, const x86::Gp& reg);
    ~RegPushGuard();
    RegPushGuard(const RegPushGuard&) = delete;
    RegPushGuard& operator=(const RegPushGuard&) = delete;
    const x86::Gp& get() const { return m_reg; }
    bool pushed() const { return m_pushed; }

protected:
    JitBlock& m_block;
    x86::Gp m_reg;
    bool m_pushed = false;
};

// Argument register i (0 rcx, 1 rdx, 2 r8, 3 r9) claimed for a call.
class ArgRegGuard : public RegPushGuard {
public:
    ArgRegGuard(JitBlock& block, uint32_t index);
    ~ArgRegGuard();
    uint32_t index() const { return m_index; }

private:
    uint32_t m_index;
};

// rcx claimed for a translator (variable shift counts).
class RcxClaim : public RegPushGuard {
public:
    explicit RcxClaim(JitBlock& block);
    ~RcxClaim();
};

// rcx claimed on first use.
class LazyRcxClaim {
public:
    explicit LazyRcxClaim(JitBlock& block) : m_block(&block) {}
    ~LazyRcxClaim() { reset(); }
    LazyRcxClaim(LazyRcxClaim&& other) noexcept : m_block(other.m_block), m_claim(std::move(other.m_claim)) {}
    LazyRcxClaim& operator=(LazyRcxClaim&& other) noexcept {
        reset();
        m_claim = std::move(other.m_claim);
        return *this;
    }
    void acquire();
    void reset() { m_claim.reset(); }
    bool isAcquired() const { return m_claim != nullptr; }

private:
    JitBlock* m_block;
    std::unique_ptr<RcxClaim> m_claim;
};

// rax claimed for a translator.
class RaxClaim {
public:
    explicit RaxClaim(JitBlock& block, bool claimNow = true);
    RaxClaim(RaxClaim&& other) noexcept;
    RaxClaim& operator=(RaxClaim&& other) noexcept;
    RaxClaim(const RaxClaim&) = delete;
    RaxClaim& operator=(const RaxClaim&) = delete;
    ~RaxClaim() { release(); }

    void acquire();
    void release();
    bool isAcquired() const { return m_held; }
    x86::Gp get() const { return m_held ? x86::Gp(x86::rax) : x86::Gp(); }
    JitBlock& block() const { return *m_block; }

private:
    JitBlock* m_block;
    bool m_held = false;
};

// The use of one DSP register (a register-cache slot) with its lock.
class DspRegHandle {
public:
    DspRegHandle(JitBlock& block, int32_t slot, bool read, bool write, bool acquireNow = true);
    explicit DspRegHandle(JitBlock& block) : m_block(&block) {}
    DspRegHandle(DspRegHandle&& other) noexcept;
    DspRegHandle& operator=(DspRegHandle&& other) noexcept;
    DspRegHandle(const DspRegHandle&) = delete;
    DspRegHandle& operator=(const DspRegHandle&) = delete;
    ~DspRegHandle() { release(); }

    void acquire();
    void release();
    void markWritten();
    bool isAcquired() const { return m_acquired; }
    bool lockedByMe() const { return m_lockedByMe; }
    int32_t slot() const { return m_slot; }
    bool readIntent() const { return m_read; }
    bool writeIntent() const { return m_write; }
    // The host register (64-bit view).
    const x86::Gp& get() const { return m_reg; }
    JitBlock& block() const { return *m_block; }

private:
    JitBlock* m_block;
    bool m_read = false;
    bool m_write = false;
    bool m_acquired = false;
    bool m_lockedByMe = false;
    int32_t m_slot = -1;
    x86::Gp m_reg;
};

// The use of accumulator A or B, honouring the write copies of a parallel instruction: inside
// a parallel instruction whose move part uses the accumulator, a writing handle works on the
// write copy (slot 26 or 27), so that the move part still sees the value from before.
class AluRegHandle {
public:
    AluRegHandle(JitBlock& block, uint32_t acc, bool read, bool write);
    ~AluRegHandle();
    AluRegHandle(const AluRegHandle&) = delete;
    AluRegHandle& operator=(const AluRegHandle&) = delete;

    // The accumulator's (or its copy's) 64-bit host register.
    const x86::Gpq& get();
    uint32_t acc() const { return m_acc; }

private:
    JitBlock& m_block;
    x86::Gpq m_reg;
    bool m_valid = false;
    bool m_read;
    bool m_write;
    uint32_t m_acc;
    bool m_lockedByMe = false;
    bool m_isCopy = false;
};

// A working copy of accumulator A or B in a scratch register; unless read-only it is stored
// back into the accumulator (through the write-copy rules) when the guard ends.
class AluValueGuard {
public:
    AluValueGuard(JitBlock& block, uint32_t acc, bool readOnly);
    ~AluValueGuard() noexcept(false);
    AluValueGuard(const AluValueGuard&) = delete;
    AluValueGuard& operator=(const AluValueGuard&) = delete;
    x86::Gpq get() const { return m_scratch.r64(); }

private:
    JitBlock& m_block;
    ScratchReg m_scratch;
    bool m_readOnly;
    uint32_t m_acc;
};
}  // namespace dsp56k
