/*
 * Optimizes the x86-64 instruction list of an asmjit Builder in place. One forward walk turns work
 * on registers with known constants into immediate moves, another replaces reads back from XMM
 * registers with moves between general-purpose registers, and a backward walk removes instructions
 * whose results and flags are not read. The passes feed one another: once a constant is folded,
 * the instructions that built it may be unread, so peepholeAll repeats the round until nothing
 * changes. Within a run the passes share one table of instruction facts, and a rewrite must clear
 * the node's mark in it. Calls, indirect jumps and instructions with implicit registers make a
 * walk drop what it knows or count everything as live.
 */
#include "dsp56k/jit/peephole.h"

#include <array>
#include <bitset>
#include <memory>
#include <vector>

namespace dsp56k {
namespace {
using asmjit::BaseNode;
using asmjit::BaseReg;
using asmjit::CpuRWFlags;
using asmjit::Imm;
using asmjit::InstNode;
using asmjit::InstRWInfo;
using asmjit::LabelNode;
using asmjit::Operand;
using asmjit::RegGroup;
namespace x86 = asmjit::x86;
namespace Inst = x86::Inst;

// InstRWInfo has room for six operands; queryRW refuses an instruction with more, which the passes
// then treat as undescribed.
constexpr uint32_t g_maxOperands = 6;
// The capacity of LabelTable. A full table costs only knowledge: knownValues then marks the label
// as one where nothing is assumed.
constexpr uint32_t g_labelStates = 32;
// Labels with ids up to this are tracked individually; all others count as reached from behind.
constexpr uint32_t g_trackedLabels = 4096;
// The status flags the passes follow (CF, OF, SF, ZF, AF, PF).
constexpr uint32_t g_statusFlags = uint32_t(CpuRWFlags::kX86_CF) | uint32_t(CpuRWFlags::kX86_OF) |
                                   uint32_t(CpuRWFlags::kX86_SF) | uint32_t(CpuRWFlags::kX86_ZF) |
                                   uint32_t(CpuRWFlags::kX86_AF) | uint32_t(CpuRWFlags::kX86_PF);

// The range test relies on asmjit numbering the conditional jumps consecutively from ja to jz.
bool isJump(uint32_t id) { return id == Inst::kIdJmp || (id >= Inst::kIdJa && id <= Inst::kIdJz); }

bool hasLabelOperand(const InstNode* n) {
    for (uint32_t i = 0; i < n->opCount(); ++i)
        if (n->op(i).isLabel()) return true;
    return false;
}

bool isControlFlow(const InstNode* n) {
    const uint32_t id = n->id();
    // ret and indirect calls and jumps carry no label operand, so the ids are tested as well. A
    // non-jump that names a label counts as control flow too.
    return hasLabelOperand(n) || id == Inst::kIdCall || id == Inst::kIdRet || isJump(id);
}

// Instructions that read or write registers that are not among their operands: every pass
// treats them as knowing nothing and needing everything.
bool hasImplicitOperands(const InstNode* n) {
    switch (n->id()) {
        // The one-operand form multiplies by rax and writes rdx:rax without naming them; the
        // two-operand form names both of its registers.
        case Inst::kIdImul: return n->opCount() < 2;
        case Inst::kIdMul:
        case Inst::kIdMulx:
        case Inst::kIdDiv:
        case Inst::kIdIdiv:
        case Inst::kIdCbw:
        case Inst::kIdCwde:
        case Inst::kIdCdqe:
        case Inst::kIdCwd:
        case Inst::kIdCdq:
        case Inst::kIdCqo:
        case Inst::kIdCpuid:
        case Inst::kIdRdtsc:
        case Inst::kIdRdtscp:
        case Inst::kIdXgetbv:
        case Inst::kIdLahf:
        case Inst::kIdSahf:
        case Inst::kIdPushf:
        case Inst::kIdPushfq:
        case Inst::kIdPopf:
        case Inst::kIdPopfq:
        case Inst::kIdCmpxchg:
        case Inst::kIdCmpxchg8b:
        case Inst::kIdCmpxchg16b:
        case Inst::kIdMovs:
        case Inst::kIdStos:
        case Inst::kIdLods:
        case Inst::kIdCmps:
        case Inst::kIdScas:
        case Inst::kIdXlatb:
        case Inst::kIdEnter:
        case Inst::kIdLeave:
        case Inst::kIdSyscall:
        case Inst::kIdInt:
        case Inst::kIdInt3:
        case Inst::kIdUd2:
        case Inst::kIdLoop:
        case Inst::kIdLoope:
        case Inst::kIdLoopne: return true;
        // An extra register, such as a rep count or a mask, is kept apart from the operand list,
        // so loops over the operands would miss it.
        default: return n->hasExtraReg();
    }
}

// bsr and bsf leave the destination as it was for a zero source: it counts as read too.
bool keepsDestination(uint32_t id) { return id == Inst::kIdBsr || id == Inst::kIdBsf; }

// A shift or rotate by cl (or by an immediate count of 0) may leave the flags as they were.
bool writesFlagsReliably(const InstNode* n) {
    switch (n->id()) {
        case Inst::kIdShl:
        case Inst::kIdShr:
        case Inst::kIdSar:
        case Inst::kIdRol:
        case Inst::kIdRor:
        case Inst::kIdRcl:
        case Inst::kIdRcr:
        case Inst::kIdSal:
        case Inst::kIdShld:
        case Inst::kIdShrd: {
            // The count is the last operand, and the CPU masks it to five bits, or six for a
            // 64-bit operand. So shl eax, 32 has a count of 0 and leaves the flags alone, while
            // shl rax, 32 writes them.
            const Operand& c = n->op(n->opCount() - 1);
            if (!c.isImm()) return false;
            const uint32_t width = n->op(0).isReg() && n->op(0).as<BaseReg>().size() == 8 ? 63 : 31;
            return (c.as<Imm>().valueAs<uint64_t>() & width) != 0;
        }
        default: return true;
    }
}

bool queryRW(const InstNode* n, InstRWInfo& rw) {
    if (n->opCount() > g_maxOperands) return false;
    return asmjit::InstAPI::queryRWInfo(asmjit::Arch::kX64, n->baseInst(), n->operands(), n->opCount(), &rw) ==
           asmjit::kErrorOk;
}

// What the passes ask of an instruction, found once for each instruction in a run of the passes
// (they ask it of every instruction in every pass and round, and of the ones that follow a
// flag-writing instruction again). The node's user data holds 1 + the index of its entry;
// rewriting an instruction clears it, so that its entry is made again.
struct InstFacts {
    const InstNode* node;
    bool controlFlow;
    bool implicitOperands;
    bool hasRw;  // false when asmjit does not describe the instruction
    InstRWInfo rw;
};

// References from of() stay valid while entries are added. knownValues needs this: it holds one
// across flagsNeeded, which looks up the instructions that follow.
class FactTable {
public:
    const InstFacts& of(const InstNode* n) {
        const uint64_t key = n->userDataAsUInt64();
        // A node may still carry a mark from the table of an earlier run. That mark is either
        // above m_count or leads to an entry whose node must match, so it cannot hand out the
        // facts of another instruction.
        if (key != 0 && key <= m_count) {
            InstFacts& f = at(key - 1);
            if (f.node == n) return f;
        }
        if (m_count == m_blocks.size() * kBlock) m_blocks.emplace_back(new InstFacts[kBlock]);
        // The first entry has index 0 and leaves m_count at 1, which is the mark stored below; 0
        // stays free to mean "no entry".
        InstFacts& f = at(m_count++);
        f.node = n;
        f.controlFlow = isControlFlow(n);
        f.implicitOperands = hasImplicitOperands(n);
        f.hasRw = queryRW(n, f.rw);
        // the list's own node, which the passes may change; the table only marks it
        const_cast<InstNode*>(n)->setUserDataAsUInt64(m_count);
        return f;
    }

private:
    static constexpr uint64_t kBlock = 256;
    InstFacts& at(uint64_t i) { return m_blocks[i / kBlock][i % kBlock]; }

    // blocks of entries, which stay where they are while entries are added
    std::vector<std::unique_ptr<InstFacts[]>> m_blocks;
    uint64_t m_count = 0;
};

uint32_t readFlags(const InstRWInfo& rw) { return uint32_t(rw.readFlags()) & g_statusFlags; }
uint32_t writeFlags(const InstRWInfo& rw) { return uint32_t(rw.writeFlags()) & g_statusFlags; }

// A register operand's slot: a general-purpose register's id, 32 + an XMM register's id, or -1.
int32_t regSlot(const Operand& op) {
    if (!op.isReg()) return -1;
    const BaseReg& r = op.as<BaseReg>();
    if (!r.isPhysReg()) return -1;
    // Clamping keeps the slot within the 32-bit masks of deadCode, where general-purpose slots
    // from 16 up count as live.
    const uint32_t id = r.id() > 31 ? 31 : r.id();
    if (r.group() == RegGroup::kGp) return static_cast<int32_t>(id);
    if (r.group() == RegGroup::kVec) return static_cast<int32_t>(32 + id);
    return -1;
}

bool isGp(const Operand& op) { return op.isReg() && op.as<BaseReg>().group() == RegGroup::kGp; }
bool isGpWide(const Operand& op) { return isGp(op) && op.as<BaseReg>().size() >= 4; }
bool isVec(const Operand& op) { return op.isReg() && op.as<BaseReg>().group() == RegGroup::kVec; }

// Whether a write of the operand replaces the whole register (32-bit writes clear bits 63..32).
bool isFullWrite(const Operand& op, const asmjit::OpRWInfo& info) {
    // An 8-bit or 16-bit write leaves the rest of a general-purpose register as it was. A vector
    // write of only the low 8 bytes (mask 0xFF) without zero extension likewise keeps the upper
    // half.
    const BaseReg& r = op.as<BaseReg>();
    if (r.group() == RegGroup::kGp) return r.size() >= 4;
    return info.isZExt() || info.writeByteMask() == 0xFFFF || info.writeByteMask() == ~uint64_t(0);
}

// Any size other than 8 is handled as 32 bits, so callers check the operand with isGpWide first.
uint64_t widthMask(uint32_t size) { return size == 8 ? ~uint64_t(0) : 0xFFFFFFFFull; }

// Whether the flags the instruction writes are read before everything overwrites them on the
// way that follows it; control flow and the end of the list count as reads.
bool flagsNeeded(FactTable& facts, const BaseNode* node, uint32_t written) {
    // The flags still to be accounted for. If an add is followed by inc, which leaves CF alone, CF
    // stays pending; a cmp after that overwrites it and the answer is false. Labels are stepped
    // over, as execution falls through them.
    uint32_t pending = written;
    if (!pending) return false;
    for (const BaseNode* n = node->next(); n; n = n->next()) {
        if (!n->isInst()) continue;
        const InstNode* i = n->as<InstNode>();
        const InstFacts& f = facts.of(i);
        if (f.controlFlow || f.implicitOperands || !f.hasRw) return true;
        // Reads are tested before writes are taken off, because an instruction such as adc does
        // both with the same flag.
        if (readFlags(f.rw) & pending) return true;
        if (writesFlagsReliably(i)) pending &= ~writeFlags(f.rw);
        if (!pending) return false;
    }
    return true;
}

void rewriteAsMovImm(InstNode* n, const BaseReg dst, uint64_t value) {  // dst by value: it may be an operand of n
    n->resetUserData();  // its facts are found again
    // mov writes no flags, so a caller must first make sure that those of the old instruction are
    // not needed. The options and the extra register go too, as they belonged to that instruction.
    n->setId(Inst::kIdMov);
    n->resetOptions();
    n->resetExtraReg();
    n->resetOpRange(0, n->opCapacity());
    n->setOpCount(2);
    n->setOp(0, dst);
    // A 32-bit destination takes the value cut to 32 bits, and the move clears the upper half of
    // the register, just as the replaced 32-bit instruction did.
    if (dst.size() == 8)
        n->setOp(1, Imm(static_cast<int64_t>(value)));
    else
        n->setOp(1, Imm(static_cast<uint32_t>(value)));
}

// Both operands are copies, because the node's operands are cleared before the new ones are set.
void rewriteAsMovReg(InstNode* n, const Operand dst, const Operand src) {
    n->resetUserData();  // its facts are found again
    n->setId(Inst::kIdMov);
    n->resetOptions();
    n->resetExtraReg();
    n->resetOpRange(0, n->opCapacity());
    n->setOpCount(2);
    n->setOp(0, dst);
    n->setOp(1, src);
}

// The result of a two-operand arithmetic or logic instruction at the operand size, false when
// the instruction is not one the pass computes.
bool compute(uint32_t id, uint64_t a, uint64_t b, uint32_t size, uint64_t& out) {
    // Only a is masked on entry. High bits of b cannot reach the result, since shift counts are
    // masked separately and the result is cut to the operand size at the end.
    const uint64_t m = widthMask(size);
    const uint32_t bits = size == 8 ? 64 : 32;
    a &= m;
    switch (id) {
        case Inst::kIdAdd: out = a + b; break;
        case Inst::kIdSub: out = a - b; break;
        case Inst::kIdAnd: out = a & b; break;
        case Inst::kIdOr: out = a | b; break;
        case Inst::kIdXor: out = a ^ b; break;
        case Inst::kIdShl: out = a << (b & (bits - 1)); break;
        case Inst::kIdShr: out = a >> (b & (bits - 1)); break;
        case Inst::kIdSar: {
            // The 32-bit case goes through int32_t so that bit 31 is the sign: 0x80000000 shifted
            // by 4 gives 0xF8000000, with the upper half clear.
            const uint32_t c = static_cast<uint32_t>(b & (bits - 1));
            if (size == 8)
                out = static_cast<uint64_t>(static_cast<int64_t>(a) >> c);
            else
                out = static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(a)) >> c));
            break;
        }
        case Inst::kIdRol:
        case Inst::kIdRor: {
            uint32_t c = static_cast<uint32_t>(b & (bits - 1));
            // A left rotate becomes the matching right rotate. For rol by 8 of 0x12345678, c is
            // 24, (a >> 24) | (a << 8) is 0x1234567812, and the final mask leaves 0x34567812.
            if (id == Inst::kIdRol) c = (bits - c) & (bits - 1);
            // A count of 0 is split off because shifting a 64-bit value by 64 is undefined in C++.
            out = c ? ((a >> c) | (a << (bits - c))) : a;
            break;
        }
        default: return false;
    }
    out &= m;
    return true;
}

// An id accepted here must also be handled by compute(): knownValues ignores its return value and
// would otherwise use an unset result. The same holds for isArithmeticWithReg.
bool isArithmeticWithImm(uint32_t id) {
    switch (id) {
        case Inst::kIdAdd:
        case Inst::kIdSub:
        case Inst::kIdAnd:
        case Inst::kIdOr:
        case Inst::kIdXor:
        case Inst::kIdShl:
        case Inst::kIdShr:
        case Inst::kIdSar:
        case Inst::kIdRol:
        case Inst::kIdRor: return true;
        default: return false;
    }
}

// Shifts are left out because their register count is cl, not a source of the operand's size.
bool isArithmeticWithReg(uint32_t id) {
    return id == Inst::kIdAdd || id == Inst::kIdSub || id == Inst::kIdAnd || id == Inst::kIdOr || id == Inst::kIdXor;
}

// ---- known values ----

struct KnownState {
    // Whole 64-bit register contents, indexed by register id. An entry means something only while
    // its bit in known is set; forget() leaves the old value behind.
    std::array<uint64_t, 16> value{};
    uint32_t known = 0;

    bool isKnown(uint32_t id) const { return id < 16 && (known & (1u << id)); }
    void set(uint32_t id, uint64_t v) {
        // Registers with higher ids are ignored, so they are never reported as known.
        if (id >= 16) return;
        value[id] = v;
        known |= 1u << id;
    }
    void forget(uint32_t id) {
        if (id < 16) known &= ~(1u << id);
    }
    void intersect(const KnownState& o) {
        // Where paths meet, a value survives only if both sides know it and agree: rax = 5 on one
        // and rax = 6 on the other leaves rax unknown.
        uint32_t k = known & o.known;
        for (uint32_t i = 0; i < 16; ++i)
            if ((k & (1u << i)) && value[i] != o.value[i]) k &= ~(1u << i);
        known = k;
    }
};

struct LabelState {
    uint32_t label;
    KnownState state;
};

class LabelTable {
public:
    // Entries are unique per label only because callers look here before add(). A returned pointer
    // is good until the next remove(), which may move another entry into its place.
    LabelState* find(uint32_t label) {
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_entries[i].label == label) return &m_entries[i];
        return nullptr;
    }
    bool add(uint32_t label, const KnownState& s) {
        if (m_count == g_labelStates) return false;
        m_entries[m_count++] = LabelState{label, s};
        return true;
    }
    // The last entry fills the gap, so the order of entries is not kept.
    void remove(LabelState* e) { *e = m_entries[--m_count]; }

private:
    std::array<LabelState, g_labelStates> m_entries;
    uint32_t m_count = 0;
};

void forgetWritten(KnownState& s, const InstNode* n, const InstRWInfo* rw) {
    for (uint32_t i = 0; i < n->opCount(); ++i) {
        const Operand& op = n->op(i);
        if (!isGp(op)) continue;
        // Without a description the operand is taken as written. A partial write also forgets the
        // whole register.
        if (!rw || i >= rw->opCount() || rw->operand(i).isWrite()) s.forget(op.as<BaseReg>().id());
    }
}

uint32_t knownValues(x86::Builder& builder, FactTable& facts) {
    // Labels at which nothing may be assumed: those a jump reaches from behind and those that
    // a non-jump instruction names (their address may be jumped to through a register).
    std::bitset<g_trackedLabels> forgetAt, bound;
    // Runs before the main walk, which must know at a label whether a later jump leads back to it.
    // With those labels set aside, the jumps that matter at a label have been met by the time it
    // is reached, and one forward walk is enough.
    for (BaseNode* node = builder.firstNode(); node; node = node->next()) {
        if (node->isLabel()) {
            const uint32_t id = node->as<LabelNode>()->labelId();
            if (id < g_trackedLabels) bound.set(id);
            continue;
        }
        if (node->type() == asmjit::NodeType::kEmbedLabel || node->type() == asmjit::NodeType::kEmbedLabelDelta) {
            const uint32_t id = node->type() == asmjit::NodeType::kEmbedLabel
                                    ? node->as<asmjit::EmbedLabelNode>()->labelId()
                                    : node->as<asmjit::EmbedLabelDeltaNode>()->labelId();
            if (id < g_trackedLabels) forgetAt.set(id);
            continue;
        }
        if (!node->isInst()) continue;
        const InstNode* n = node->as<InstNode>();
        const bool jump = isJump(n->id());
        for (uint32_t i = 0; i < n->opCount(); ++i) {
            if (!n->op(i).isLabel()) continue;
            const uint32_t id = n->op(i).id();
            // A jump to a label that is already bound goes backward: if label 5 is bound and a
            // later jnz names it, the values at label 5 also depend on code after it.
            if (id < g_trackedLabels && (!jump || bound.test(id))) forgetAt.set(id);
        }
    }

    uint32_t changes = 0;
    KnownState state;
    LabelTable table;
    for (BaseNode* node = builder.firstNode(); node; node = node->next()) {
        if (node->isLabel()) {
            const uint32_t id = node->as<LabelNode>()->labelId();
            LabelState* e = table.find(id);
            if (id >= g_trackedLabels || forgetAt.test(id)) {
                state.known = 0;
            } else if (e) {
                // The state here is the one that falls through; the entry already holds the
                // intersection of the states at the jumps met so far.
                state.intersect(e->state);
            }
            // Later jumps to this label go backward and are covered by forgetAt, so its slot can
            // be reused.
            if (e) table.remove(e);
            continue;
        }
        if (!node->isInst()) continue;
        InstNode* n = node->as<InstNode>();
        const uint32_t id = n->id();

        const InstFacts& f = facts.of(n);
        if (f.controlFlow) {
            bool labels = false;
            for (uint32_t i = 0; i < n->opCount(); ++i) {
                if (!n->op(i).isLabel()) continue;
                labels = true;
                const uint32_t label = n->op(i).id();
                if (label >= g_trackedLabels || forgetAt.test(label)) continue;
                if (LabelState* e = table.find(label))
                    e->state.intersect(state);
                else if (!table.add(label, state))
                    forgetAt.set(label);  // no room: nothing is assumed where it is bound
            }
            // After a jmp the state is kept as if execution fell through. At the next label this
            // can only narrow what is known, because states are intersected there.
            if (!labels) {
                // A call, ret or indirect jump: the code reached may change registers before
                // execution comes back here.
                state.known = 0;
            } else if (!isJump(id)) {
                // An instruction that merely names a label falls through, so only the registers it
                // writes are lost.
                forgetWritten(state, n, f.hasRw ? &f.rw : nullptr);
            }
            continue;
        }

        if (f.implicitOperands || !f.hasRw) {
            state.known = 0;
            continue;
        }
        // its entry stays as it is when the instruction is rewritten below
        const InstRWInfo& rw = f.rw;
        const uint32_t count = n->opCount();
        const Operand& o0 = n->op(0);
        const Operand& o1 = n->op(count > 1 ? 1 : 0);
        const bool wide0 = count >= 1 && isGpWide(o0);
        // r0 and size0 mean something only when wide0 is true; the cases below test it before they
        // use them.
        const uint32_t r0 = wide0 ? o0.as<BaseReg>().id() : 0;
        const uint32_t size0 = wide0 ? o0.as<BaseReg>().size() : 0;

        // mov reg, imm
        if (id == Inst::kIdMov && count == 2 && wide0 && o1.isImm()) {
            // The mask records what the register really holds: mov eax, -1 makes rax
            // 0x00000000FFFFFFFF, not all ones.
            state.set(r0, o1.as<Imm>().valueAs<uint64_t>() & widthMask(size0));
            continue;
        }
        // mov reg, reg
        if (id == Inst::kIdMov && count == 2 && wide0 && isGpWide(o1) && o1.as<BaseReg>().size() == size0) {
            const uint32_t r1 = o1.as<BaseReg>().id();
            // a 64-bit value that needs a ten-byte move stays a register move
            const uint64_t v = state.isKnown(r1) ? state.value[r1] & widthMask(size0) : 0;
            // A 64-bit value passes if a sign-extended or a zero-extended 32-bit immediate can
            // hold it: -1 and 0x80000000 do, 0x123456789 does not.
            const bool shortImm =
                size0 == 4 || static_cast<int64_t>(v) == static_cast<int32_t>(v) || v <= 0xFFFFFFFFull;
            if (state.isKnown(r1) && shortImm) {
                rewriteAsMovImm(n, o0.as<BaseReg>(), v);
                state.set(r0, v);
                ++changes;
            } else if (state.isKnown(r1)) {
                // The move stays, but its result is still tracked for the instructions that
                // follow.
                state.set(r0, v);
            } else {
                state.forget(r0);
            }
            continue;
        }
        // op reg, imm
        if (count == 2 && wide0 && o1.isImm() && isArithmeticWithImm(id) && state.isKnown(r0)) {
            // With eax known as 5 and the flags unread, add eax, 3 becomes mov eax, 8. The earlier
            // move of 5 may then be dead, which deadCode finds out.
            uint64_t v;
            compute(id, state.value[r0], o1.as<Imm>().valueAs<uint64_t>(), size0, v);
            if (!flagsNeeded(facts, node, writeFlags(rw))) {
                rewriteAsMovImm(n, o0.as<BaseReg>(), v);
                state.set(r0, v);
                ++changes;
            } else {
                state.forget(r0);
            }
            continue;
        }
        // xor reg, reg: kept as it is (the shortest way to clear a register), its value is 0
        if (id == Inst::kIdXor && count == 2 && wide0 && isGpWide(o1) && o1.as<BaseReg>().id() == r0 &&
            o1.as<BaseReg>().size() == size0) {
            // This holds whatever the register held before. The case must come before the general
            // one below, which would turn the xor into a longer move when the value is known.
            state.set(r0, 0);
            continue;
        }
        // op reg, reg
        if (count == 2 && wide0 && isGpWide(o1) && o1.as<BaseReg>().size() == size0 && isArithmeticWithReg(id) &&
            state.isKnown(r0) && state.isKnown(o1.as<BaseReg>().id())) {
            uint64_t v;
            compute(id, state.value[r0], state.value[o1.as<BaseReg>().id()] & widthMask(size0), size0, v);
            if (!flagsNeeded(facts, node, writeFlags(rw))) {
                rewriteAsMovImm(n, o0.as<BaseReg>(), v);
                state.set(r0, v);
                ++changes;
            } else {
                state.forget(r0);
            }
            continue;
        }
        // rorx dst, src, n
        if (id == Inst::kIdRorx && count == 3 && wide0 && isGpWide(o1) && n->op(2).isImm() &&
            state.isKnown(o1.as<BaseReg>().id())) {
            // rorx writes no flags, so unlike the cases above it needs no flagsNeeded test.
            uint64_t v;
            compute(Inst::kIdRor, state.value[o1.as<BaseReg>().id()], n->op(2).as<Imm>().valueAs<uint64_t>(), size0, v);
            rewriteAsMovImm(n, o0.as<BaseReg>(), v);
            state.set(r0, v);
            ++changes;
            continue;
        }
        // neg reg, not reg
        if ((id == Inst::kIdNeg || id == Inst::kIdNot) && count == 1 && wide0 && state.isKnown(r0) &&
            !flagsNeeded(facts, node, writeFlags(rw))) {
            // not writes no flags and passes the test above at once; neg passes only if its flags
            // are unread. A 32-bit neg of 1 gives 0xFFFFFFFF.
            const uint64_t a = state.value[r0];
            const uint64_t v = (id == Inst::kIdNeg ? uint64_t(0) - a : ~a) & widthMask(size0);
            rewriteAsMovImm(n, o0.as<BaseReg>(), v);
            state.set(r0, v);
            ++changes;
            continue;
        }
        // Whatever was not computed above loses the registers it writes, including neg and not
        // when their conditions fail.
        forgetWritten(state, n, &rw);
    }
    return changes;
}

uint32_t xmmReloads(x86::Builder& builder, FactTable& facts) {
    constexpr int8_t none = -1;
    // For each XMM register, the general-purpose register it was loaded from while both still hold
    // the same value. mirror64 tells whether 64 bits were moved or only 32.
    std::array<int8_t, 32> mirror;
    std::array<bool, 32> mirror64{};
    mirror.fill(none);
    uint32_t mirroring = 0;  // the XMM registers whose mirror entry is set (most often none)
    auto forgetAll = [&] {
        mirror.fill(none);
        mirroring = 0;
    };
    auto endMirror = [&](uint32_t xmm) {
        mirror[xmm] = none;
        mirroring &= ~(1u << xmm);
    };
    auto endMirrorsOf = [&](uint32_t gp) {
        // Walks a copy of the mask, lowest bit first, as endMirror changes mirroring on the way.
        for (uint32_t m = mirroring; m; m &= m - 1) {
            const uint32_t xmm = static_cast<uint32_t>(__builtin_ctz(m));
            if (mirror[xmm] == static_cast<int8_t>(gp)) endMirror(xmm);
        }
    };

    uint32_t changes = 0;
    for (BaseNode* node = builder.firstNode(); node;) {
        // Taken first, because the node may be removed below.
        BaseNode* const next = node->next();
        if (node->isLabel()) {
            // Other paths may arrive at a label with different register contents, and this pass
            // keeps no state per label.
            forgetAll();
            node = next;
            continue;
        }
        if (!node->isInst()) {
            node = next;
            continue;
        }
        InstNode* n = node->as<InstNode>();
        const InstFacts& f = facts.of(n);
        if (f.controlFlow || f.implicitOperands) {
            forgetAll();
            node = next;
            continue;
        }
        const uint32_t id = n->id();
        if ((id == Inst::kIdMovd || id == Inst::kIdMovq) && n->opCount() == 2 && n->op(0).isReg() && n->op(1).isReg() &&
            n->op(0).id() < 32 && n->op(1).id() < 32) {
            const Operand& d = n->op(0);
            const Operand& s = n->op(1);
            if (isVec(d) && isGp(s)) {
                // The source is only read, so other XMM registers that mirror it stay valid; any
                // former mirror of the destination is replaced.
                mirror[d.id()] = static_cast<int8_t>(s.id());
                mirror64[d.id()] = s.as<BaseReg>().size() == 8;
                mirroring |= 1u << d.id();
                node = next;
                continue;
            }
            if (isGp(d) && isVec(s) && mirror[s.id()] != none) {
                const uint32_t g = static_cast<uint32_t>(mirror[s.id()]);
                const uint32_t dId = d.id();
                ++changes;
                if (mirror64[s.id()] && d.as<BaseReg>().size() == 8) {
                    // The register still holds all 64 bits, so the reload does nothing. This does
                    // not hold for the 32-bit case below, where even a move of a register to
                    // itself clears bits 63..32.
                    if (dId == g) {
                        builder.removeNode(node);
                        node = next;
                        continue;
                    }
                    rewriteAsMovReg(n, x86::gpq(dId), x86::gpq(g));
                } else {
                    // Right also when only one side is 64 bits wide: movd into an XMM register
                    // clears the bits above 31, so a movq back yields the zero-extended low half,
                    // as this move does.
                    rewriteAsMovReg(n, x86::gpd(dId), x86::gpd(g));
                }
            }
        }
        // Registers that are only read end their mirrors too, so the pass may keep less than it
        // could. A move rewritten above is seen here with its new operands.
        for (uint32_t i = 0; i < n->opCount(); ++i) {
            const Operand& op = n->op(i);
            if (!op.isReg() || op.id() >= 32) continue;
            if (isVec(op))
                endMirror(op.id());
            else if (isGp(op) && mirroring)
                endMirrorsOf(op.id());
        }
        node = next;
    }
    return changes;
}

uint32_t deadCode(x86::Builder& builder, FactTable& facts) {
    constexpr uint32_t allGp = 0xFFFF;
    constexpr uint32_t allXmm = 0xFFFFFFFF;
    // The walk starts at the end of the list with everything live, because code that runs
    // afterwards may use any register or flag.
    uint32_t liveGp = allGp, liveXmm = allXmm, liveFlags = g_statusFlags;
    auto allLive = [&] {
        liveGp = allGp;
        liveXmm = allXmm;
        liveFlags = g_statusFlags;
    };
    auto makeLive = [&](int32_t slot) {
        if (slot < 0) return;
        if (slot < 32)
            liveGp |= (1u << slot) & allGp;
        else
            liveXmm |= 1u << (slot - 32);
    };
    auto makeDead = [&](int32_t slot) {
        if (slot < 0) return;
        if (slot < 32)
            liveGp &= ~(1u << slot);
        else
            liveXmm &= ~(1u << (slot - 32));
    };
    auto isLive = [&](int32_t slot) {
        // Slots that are not tracked count as live, so writes to them are kept.
        if (slot < 0) return true;
        if (slot < 32) return slot >= 16 || (liveGp & (1u << slot)) != 0;
        return (liveXmm & (1u << (slot - 32))) != 0;
    };

    // What is live at each label the walk has passed (the labels after a jump: code placed
    // after the block's exit, the ends of conditional code), so that a jump forward takes the
    // liveness of its target, and a conditional one adds it to that of the next instruction.
    struct LabelState {
        uint32_t gp, xmm, flags;
        // Stays false until the walk has passed the label. A backward jump therefore finds no
        // entry and makes everything live.
        bool known;
    };
    constexpr uint32_t labelStates = 512;
    std::array<LabelState, labelStates> atLabel{};

    uint32_t removed = 0;
    for (BaseNode* node = builder.lastNode(); node;) {
        BaseNode* const prev = node->prev();
        if (node->isLabel()) {
            const uint32_t labelId = node->as<LabelNode>()->labelId();
            // The walk runs backward, so this is what the code after the label needs.
            if (labelId < labelStates) atLabel[labelId] = {liveGp, liveXmm, liveFlags, true};
            node = prev;
            continue;
        }
        if (!node->isInst()) {
            node = prev;
            continue;
        }
        InstNode* n = node->as<InstNode>();
        const uint32_t id = n->id();
        const InstFacts& f = facts.of(n);
        const InstRWInfo& rw = f.rw;
        if (isJump(id) && n->opCount() == 1 && n->op(0).isLabel() && f.hasRw) {
            const uint32_t labelId = n->op(0).as<asmjit::Label>().id();
            if (labelId < labelStates && atLabel[labelId].known) {
                const LabelState& t = atLabel[labelId];
                if (id == Inst::kIdJmp) {
                    // A jmp never falls through, so what the next instruction needs does not
                    // matter.
                    liveGp = t.gp;
                    liveXmm = t.xmm;
                    liveFlags = t.flags;
                } else {
                    liveGp |= t.gp;
                    liveXmm |= t.xmm;
                    liveFlags |= t.flags | readFlags(rw);
                }
                node = prev;
                continue;
            }
        }
        if (f.controlFlow || f.implicitOperands || !f.hasRw) {
            allLive();
            node = prev;
            continue;
        }
        // Instructions with a memory operand stay, loads included; lea falls under this as well
        // because of the form of its operand.
        bool memory = id == Inst::kIdPush || id == Inst::kIdPop || id == Inst::kIdInt;
        for (uint32_t i = 0; i < n->opCount(); ++i) memory |= n->op(i).isMem();
        if (memory) {
            for (uint32_t i = 0; i < n->opCount(); ++i) {
                const Operand& op = n->op(i);
                if (op.isReg()) {
                    // A register that is purely a destination is made live too: mov eax, [rbx]
                    // does not end the liveness of eax, which may keep an earlier write to it.
                    makeLive(regSlot(op));
                } else if (op.isMem()) {
                    const x86::Mem& m = op.as<x86::Mem>();
                    if (m.hasBaseReg()) makeLive(m.baseId() > 31 ? 31 : static_cast<int32_t>(m.baseId()));
                    if (m.hasIndexReg()) makeLive(m.indexId() > 31 ? 31 : static_cast<int32_t>(m.indexId()));
                }
            }
            liveFlags |= readFlags(rw);
            node = prev;
            continue;
        }

        // Flags that are still to be read keep the instruction even if its register result is
        // dead.
        bool anyWrite = false, needed = (writeFlags(rw) & liveFlags) != 0;
        for (uint32_t i = 0; i < n->opCount(); ++i) {
            const Operand& op = n->op(i);
            if (!op.isReg()) continue;
            const int32_t s = regSlot(op);
            if (i >= rw.opCount()) {
                needed = true;  // an operand asmjit does not describe
                continue;
            }
            if (!rw.operand(i).isWrite()) continue;
            anyWrite = true;
            if (s < 0 || isLive(s)) needed = true;
        }
        // Without a register write there is no result to judge by, so a cmp stays even when its
        // flags are unread.
        if (!anyWrite) needed = true;
        if (!needed) {
            // The live sets are not touched, so the sources of a removed instruction do not become
            // live. A dead mov eax, 5 followed by a dead add eax, 3 thus disappears in one walk,
            // the add first.
            builder.removeNode(node);
            ++removed;
            node = prev;
            continue;
        }
        // live before = (live after - written) + read
        for (uint32_t i = 0; i < n->opCount() && i < rw.opCount(); ++i) {
            const Operand& op = n->op(i);
            if (!op.isReg()) continue;
            const asmjit::OpRWInfo& info = rw.operand(i);
            // Writes are taken off before reads are added, so that a register that is both source
            // and destination ends up live. A partial write takes nothing off, as the remaining
            // bits come from earlier.
            if (info.isWriteOnly() && isFullWrite(op, info) && !keepsDestination(id)) makeDead(regSlot(op));
        }
        for (uint32_t i = 0; i < n->opCount(); ++i) {
            const Operand& op = n->op(i);
            if (!op.isReg()) continue;
            if (i >= rw.opCount()) {
                makeLive(regSlot(op));
                continue;
            }
            const asmjit::OpRWInfo& info = rw.operand(i);
            if (info.isRead() || !isFullWrite(op, info) || keepsDestination(id)) makeLive(regSlot(op));
        }
        if (writesFlagsReliably(n)) liveFlags &= ~writeFlags(rw);
        liveFlags |= readFlags(rw);
        node = prev;
    }
    return removed;
}

}  // namespace

// Runs one pass once, with a table of its own, and returns the number of instructions it rewrote.
uint32_t peepholeKnownValues(x86::Builder& builder) {
    FactTable facts;
    return knownValues(builder, facts);
}

uint32_t peepholeXmmReloads(x86::Builder& builder) {
    FactTable facts;
    return xmmReloads(builder, facts);
}

uint32_t peepholeDeadCode(x86::Builder& builder) {
    FactTable facts;
    return deadCode(builder, facts);
}

uint32_t peepholeAll(x86::Builder& builder) {
    FactTable facts;
    uint32_t total = 0;
    // The loop ends because each change removes an instruction or brings it closer to mov reg,
    // imm, which no pass rewrites: a movq may become mov reg, reg and then an immediate move, but
    // nothing leads back.
    while (true) {
        const uint32_t n = knownValues(builder, facts) + xmmReloads(builder, facts) + deadCode(builder, facts);
        if (!n) return total;
        total += n;
    }
}
}  // namespace dsp56k
