#pragma once

// The block's record of what generated code pushed, which host registers it used, which
// argument registers are claimed for a call in progress, and how many calls it emitted; with
// it, calls into host functions under the Windows x64 convention (live volatile registers
// saved, rsp 16-byte aligned at the call, 32 bytes of shadow space) and the block's prologue
// and epilogue.
//
// A block is entered with rsp 8 bytes off a multiple of 16 (as every function is). Pushes of
// guards and calls keep the pushed list a stack: the last entry pushed is popped first.

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include <asmjit/x86.h>

namespace dsp56k {
namespace x86 = asmjit::x86;
class JitBlock;

class JitStackHelper {
public:
    struct Pushed {
        uint32_t offset;  // pushed bytes right after this entry was pushed
        x86::Reg reg;
    };

    explicit JitStackHelper(JitBlock& block);
    ~JitStackHelper();
    JitStackHelper(const JitStackHelper&) = delete;
    JitStackHelper& operator=(const JitStackHelper&) = delete;

    // ---- stack operations ----
    void push(const x86::Gp& reg);
    void pushXmm(const x86::Xmm& reg);
    // Pops the register of the last entry (which must be reg).
    void pop(const x86::Reg& reg);
    void popLast();
    // The epilogue: restores everything recorded, then forgets it.
    void popAll();
    // The same restores for another way out of the block, recorded nothing.
    void emitPops(const std::vector<Pushed>& pushed, uint32_t pushedBytes);
    void stackAlloc(uint32_t n);
    void stackRelease(uint32_t n);

    // ---- bookkeeping ----
    void addUsed(const x86::Reg& reg);
    bool isUsed(const x86::Reg& reg) const;
    void removeUsed(const x86::Reg& reg);
    const std::vector<x86::Reg>& usedRegisters() const { return m_used; }

    void claimArg(uint32_t index) { m_claimedArgs.insert(index); }
    void unclaimArg(uint32_t index) { m_claimedArgs.erase(index); }
    // reg is one of rcx, rdx, r8, r9 and its index is claimed
    bool isClaimedArg(const x86::Gp& reg) const;
    // reg is one of the first min(count, 4) argument registers
    static bool isArgRegister(const x86::Gp& reg, uint32_t count);
    static bool isNonVolatile(const x86::Reg& reg);
    static bool needsPrologueSave(const x86::Reg& reg);

    uint32_t pushedBytes() const { return m_pushedBytes; }
    uint32_t callCount() const { return m_callCount; }
    const std::vector<Pushed>& pushedRegisters() const { return m_pushed; }

    void reset();

    // ---- calls into host functions ----
    // The function must be declared DSP56K_HOSTCALL; the caller has loaded the arguments
    // (claiming the argument registers) and reads the result from rax afterwards.
    void call(const void* func);
    void call(const std::function<void()>& emitCall);
    // The call alone (the stack aligned, the shadow space): for code that holds nothing in
    // registers across it, where it only stands for time that generated code does not count.
    void callHoldingNothing(const void* func);

    // ---- block frame ----
    // Inserts, at the given position (the block start), the saves of every used register that
    // a block must save itself.
    void insertPrologue(asmjit::BaseNode* position);

private:
    JitBlock& m_block;
    uint32_t m_pushedBytes = 0;
    uint32_t m_callCount = 0;
    std::vector<Pushed> m_pushed;
    std::vector<x86::Reg> m_used;
    std::set<uint32_t> m_claimedArgs;
};

// Remembers the insertion point of the block start; inserts the prologue there when
// destroyed (unless released before).
class PrologueCursor {
public:
    explicit PrologueCursor(JitStackHelper& stack, asmjit::BaseNode* position) : m_stack(stack), m_position(position) {}
    ~PrologueCursor() {
        if (m_position) m_stack.insertPrologue(m_position);
    }
    PrologueCursor(const PrologueCursor&) = delete;
    PrologueCursor& operator=(const PrologueCursor&) = delete;

private:
    JitStackHelper& m_stack;
    asmjit::BaseNode* m_position;
};
}  // namespace dsp56k
