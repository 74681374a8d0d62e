/*
 * Emits the stack code of a compiled block: saving and restoring registers, calls to host
 * functions, and the prologue. m_pushed and m_pushedBytes mirror at compile time what the emitted
 * code will have on the stack, and pops and call alignment are computed from them. While the body
 * is emitted, registers are recorded in m_used and calls are counted; insertPrologue then goes
 * back to the block's start and saves what those records demand. The restore code must be emitted
 * after that, from the entries it adds.
 */
#include "dsp56k/jit/jit_stack.h"

#include <algorithm>

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/host_abi.h"

namespace dsp56k {
namespace {
// Compares group and id but not size, so eax and rax count as the same register.
bool sameReg(const x86::Reg& a, const x86::Reg& b) { return a.group() == b.group() && a.id() == b.id(); }
uint32_t sizeOf(const x86::Reg& r) { return r.isXmm() ? 16 : 8; }
}  // namespace

JitStackHelper::JitStackHelper(JitBlock& block) : m_block(block) {
    m_pushed.reserve(32);
    m_used.reserve(32);
}

JitStackHelper::~JitStackHelper() = default;

// Saves the full 64-bit register whatever width was passed. The recorded offset is the total after
// this push, so the slot lies at rsp + (m_pushedBytes - offset).
void JitStackHelper::push(const x86::Gp& reg) {
    m_block.asm_().push(x86::gpq(reg.id()));
    m_pushedBytes += 8;
    m_pushed.push_back({m_pushedBytes, x86::gpq(reg.id())});
}

// Takes 16 bytes of stack but stores only the low 64 bits; the upper half is not preserved.
void JitStackHelper::pushXmm(const x86::Xmm& reg) {
    auto& a = m_block.asm_();
    a.sub(x86::rsp, 16);
    a.movq(x86::qword_ptr(x86::rsp), reg);
    m_pushedBytes += 16;
    m_pushed.push_back({m_pushedBytes, reg});
}

// Removes the newest entry without comparing it to reg, so callers must pop in exact reverse order
// of their pushes.
void JitStackHelper::pop(const x86::Reg& reg) {
    auto& a = m_block.asm_();
    if (reg.isXmm()) {
        m_pushed.pop_back();
        m_pushedBytes -= 16;
        a.movq(reg.as<x86::Xmm>(), x86::qword_ptr(x86::rsp));
        a.add(x86::rsp, 16);
    } else if (reg.isGp()) {
        m_pushed.pop_back();
        m_pushedBytes -= 8;
        a.pop(x86::gpq(reg.id()));
    }
}

void JitStackHelper::popLast() {
    if (m_pushed.empty()) return;
    pop(m_pushed.back().reg);
}

void JitStackHelper::popAll() {
    if (m_pushed.empty()) return;
    emitPops(m_pushed, m_pushedBytes);
    m_pushedBytes = 0;
    m_pushed.clear();
}

// Restores the given entries without touching m_pushed, which is left to the caller. With
// general-purpose registers only, plain pops in reverse order suffice. Once an XMM register is
// among them, each is loaded from its own slot and rsp is raised once at the end: after rbx
// (offset 8) and an XMM register (offset 24), the loads use rsp + 0 for the XMM register and rsp +
// 16 for rbx.
void JitStackHelper::emitPops(const std::vector<Pushed>& pushed, uint32_t pushedBytes) {
    auto& a = m_block.asm_();
    const bool anyXmm = std::any_of(pushed.begin(), pushed.end(), [](const Pushed& p) { return p.reg.isXmm(); });
    if (!anyXmm) {
        for (auto it = pushed.rbegin(); it != pushed.rend(); ++it) a.pop(x86::gpq(it->reg.id()));
        return;
    }
    std::vector<Pushed> entries = pushed;
    std::sort(entries.begin(), entries.end(), [](const Pushed& l, const Pushed& r) { return l.offset > r.offset; });
    for (const Pushed& e : entries) {
        const int32_t disp = static_cast<int32_t>(pushedBytes - e.offset);
        if (e.reg.isXmm())
            a.movq(e.reg.as<x86::Xmm>(), x86::qword_ptr(x86::rsp, disp));
        else
            a.mov(x86::gpq(e.reg.id()), x86::qword_ptr(x86::rsp, disp));
    }
    if (pushedBytes) a.add(x86::rsp, pushedBytes);
}

// These bytes are not added to m_pushedBytes, so they must be released before anything below them
// is popped, and call() does not see them when it aligns the stack.
void JitStackHelper::stackAlloc(uint32_t n) {
    if (n) m_block.asm_().sub(x86::rsp, n);
}

void JitStackHelper::stackRelease(uint32_t n) {
    if (n) m_block.asm_().add(x86::rsp, n);
}

void JitStackHelper::addUsed(const x86::Reg& reg) {
    if (!reg.isGp() && !reg.isXmm()) return;
    if (!isUsed(reg)) m_used.push_back(reg);
}

bool JitStackHelper::isUsed(const x86::Reg& reg) const {
    return std::any_of(m_used.begin(), m_used.end(), [&](const x86::Reg& r) { return sameReg(r, reg); });
}

// A register removed here is no longer saved by insertPrologue.
void JitStackHelper::removeUsed(const x86::Reg& reg) {
    m_used.erase(std::remove_if(m_used.begin(), m_used.end(), [&](const x86::Reg& r) { return sameReg(r, reg); }),
                 m_used.end());
}

bool JitStackHelper::isClaimedArg(const x86::Gp& reg) const {
    const int i = hostAbi::argIndexOf(reg.id());
    return reg.isGp() && i >= 0 && m_claimedArgs.count(static_cast<uint32_t>(i));
}

// At most four arguments are considered, even for a larger count.
bool JitStackHelper::isArgRegister(const x86::Gp& reg, uint32_t count) {
    const int i = hostAbi::argIndexOf(reg.id());
    return reg.isGp() && i >= 0 && static_cast<uint32_t>(i) < std::min(count, 4u);
}

bool JitStackHelper::isNonVolatile(const x86::Reg& reg) {
    if (reg.isXmm()) return hostAbi::isNonVolatileXmm(reg.id());
    if (reg.isGp()) return hostAbi::isNonVolatileGp(reg.id());
    return false;
}

bool JitStackHelper::needsPrologueSave(const x86::Reg& reg) {
    if (reg.isXmm()) return hostAbi::isNonVolatileXmm(reg.id());
    if (reg.isGp()) return hostAbi::needsSaveInBlock(reg.id());
    return true;
}

// Clears the records only and emits no code.
void JitStackHelper::reset() {
    m_used.clear();
    m_pushed.clear();
    m_pushedBytes = 0;
    m_callCount = 0;
    m_claimedArgs.clear();
}

void JitStackHelper::call(const void* func) {
    call([this, func] { m_block.asm_().call(asmjit::imm(func)); });
}

// Saves the volatile registers in use, emits the call through the callback and restores them in
// reverse. The pushes go through push and pushXmm, so the alignment below accounts for them.
void JitStackHelper::call(const std::function<void()>& emitCall) {
    auto& a = m_block.asm_();
    DspRegisterCache& cache = m_block.regs();

    // 1. volatile XMM registers in use
    std::vector<x86::Xmm> savedXmm;
    for (uint32_t id = 2; id <= 15; ++id) {
        if (hostAbi::isNonVolatileXmm(id)) continue;
        if (cache.isXmmUsed(id)) savedXmm.push_back(x86::xmm(id));
    }
    if (m_block.xmmPool().isHeld(x86::xmm1)) savedXmm.push_back(x86::xmm1);
    if (isUsed(x86::xmm0)) savedXmm.push_back(x86::xmm0);
    for (const auto& x : savedXmm) pushXmm(x);

    // 2. volatile general-purpose registers in use
    std::vector<x86::Gpq> savedGp;
    auto consider = [&](const x86::Gpq& r) {
        // Claimed argument registers are left out, as are registers the callee preserves.
        if (hostAbi::isNonVolatileGp(r.id()) || isClaimedArg(r)) return;
        savedGp.push_back(r);
    };
    for (const auto& r : hostAbi::g_cacheGps)
        if (cache.isHostRegUsed(r)) consider(r);
    for (const auto& r : hostAbi::g_scratchGps)
        if (m_block.gpPool().isHeld(r)) consider(r);
    consider(x86::rbx);
    for (const auto& r : savedGp) push(r);

    // 3. alignment and shadow space
    const uint32_t a0 = m_pushedBytes;
    // Makes a0 + b leave a remainder of 8 modulo 16, which together with the 8-byte return address
    // aligns rsp to 16 at the call, and keeps b at 32 or more for the shadow space. For a0 = 0, b
    // is 40; for a0 = 8, it is 32. This relies on the prologue saving a multiple of 16 bytes.
    const uint32_t b = ((a0 + 23) & ~15u) - a0 + 24;
    a.sub(x86::rsp, b);
    emitCall();
    a.add(x86::rsp, b);
    ++m_callCount;

    for (auto it = savedGp.rbegin(); it != savedGp.rend(); ++it) pop(*it);
    for (auto it = savedXmm.rbegin(); it != savedXmm.rend(); ++it) pop(*it);
    m_block.noteUnforeseenTime();
}

// Uses the same alignment as call() but saves nothing, so no volatile register may hold a value
// needed afterwards.
void JitStackHelper::callHoldingNothing(const void* func) {
    auto& a = m_block.asm_();
    const uint32_t a0 = m_pushedBytes;
    const uint32_t b = ((a0 + 23) & ~15u) - a0 + 24;
    a.sub(x86::rsp, b);
    a.call(asmjit::imm(func));
    a.add(x86::rsp, b);
    ++m_callCount;
}

// Must run after the body is emitted, since m_used and m_callCount are final only then.
void JitStackHelper::insertPrologue(asmjit::BaseNode* position) {
    auto& a = m_block.asm_();
    asmjit::BaseNode* const end = a.cursor();
    a.setCursor(position);

    std::vector<x86::Reg> regs;
    uint32_t s = 0;
    x86::Reg lastGp;
    for (const x86::Reg& r : m_used) {
        if (!needsPrologueSave(r)) continue;
        regs.push_back(r);
        s += sizeOf(r);
        if (r.isGp()) lastGp = r;
    }
    // Pads the save area to a multiple of 16 when the block makes calls, by saving the last
    // general-purpose register twice: three of them take 24 bytes and become 32. Both slots hold
    // the same value, so restoring both is harmless. XMM saves take 16 bytes each and never cause
    // the odd 8.
    if (m_callCount && (s & 15) && lastGp.isGp() && lastGp.id() < 16) {
        regs.push_back(lastGp);
        s += 8;
    }

    const bool anyXmm = std::any_of(regs.begin(), regs.end(), [](const x86::Reg& r) { return r.isXmm(); });
    if (anyXmm) {
        if (s) a.sub(x86::rsp, s);
        m_pushedBytes += s;
        uint32_t o = 0;
        for (const x86::Reg& r : regs) {
            // Slots are filled upwards from rsp, so the first register gets the highest offset;
            // emitPops then computes exactly o as its displacement.
            m_pushed.push_back({m_pushedBytes - o, r});
            if (r.isXmm())
                a.movq(x86::qword_ptr(x86::rsp, static_cast<int32_t>(o)), r.as<x86::Xmm>());
            else
                a.mov(x86::qword_ptr(x86::rsp, static_cast<int32_t>(o)), x86::gpq(r.id()));
            o += sizeOf(r);
        }
    } else {
        for (const x86::Reg& r : regs) {
            a.push(x86::gpq(r.id()));
            m_pushedBytes += 8;
            m_pushed.push_back({m_pushedBytes, r});
        }
    }
    // Back to the end of the code. When the end was the position itself, the inserted nodes
    // now follow it, so the last of them is the new end.
    a.setCursor(end == position ? a.cursor() : end);
}
}  // namespace dsp56k
