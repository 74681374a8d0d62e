// DSP memory access and host-field access code generation.
//
// Addresses outside an area read 0 and writes to them are dropped, as the core's Memory does
// for the interpreter (on this system's board every 24-bit address lies inside its area).

#include "dsp56k/jit/jitmem.h"

#include "dsp56k/core/dsp.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/host_abi.h"
#include "dsp56k/jit/jit_offsets.h"

namespace dsp56k {
namespace {
// Subtracts the addresses as integers, so the result is in bytes and the two pointers need not
// belong to the same array. Plain pointer subtraction would require that, and on typed pointers
// would count elements.
int64_t distance(const void* a, const void* b) { return reinterpret_cast<intptr_t>(a) - reinterpret_cast<intptr_t>(b); }
}  // namespace

// ---- DspMemRef ----

DspMemRef::DspMemRef(DspMemRef&& other) noexcept
    : value(std::move(other.value)), base(other.base), mem(other.mem), hostPtr(other.hostPtr) {
    // Moving value does not clear these plain copies. Left in place, they would let the moved-from
    // ref still offer a base register whose ownership has passed to the new ref.
    other.base = x86::Gpq();
    other.mem = x86::Mem();
    other.hostPtr = nullptr;
}

DspMemRef& DspMemRef::operator=(DspMemRef&& other) noexcept {
    // Without this test a self-assignment would go on to clear base, mem and hostPtr of the ref it
    // had just assigned.
    if (this == &other) return *this;
    value = std::move(other.value);
    base = other.base;
    mem = other.mem;
    hostPtr = other.hostPtr;
    other.base = x86::Gpq();
    other.mem = x86::Mem();
    other.hostPtr = nullptr;
    return *this;
}

// Gives back the register held by value, if the ref owns one, and forgets the address. A base that
// was not taken from value, such as the block's pinned memory base, is merely forgotten here.
void DspMemRef::reset() {
    value.release();
    base = x86::Gpq();
    mem = x86::Mem();
    hostPtr = nullptr;
}

DspMemRef Jitmem::emptyMemRef() const { return DspMemRef(m_block); }

// ---- addresses ----

const uint32_t* Jitmem::hostBase(EMemArea area) const { return m_block.dsp().memory.base(area); }

// A run-time address is a 24-bit value (the address arithmetic masks every result to 24 bits),
// so an area of 2^24 words or more holds every address it can be given, and without a memory
// buffer an area smaller than that needs the test.
bool Jitmem::needsRangeTest(EMemArea area) const {
    const Memory& mem = m_block.dsp().memory;
    return !mem.hasMemoryBuffer() && mem.size(area) <= g_mask24;
}

// The areas are arrays of 32-bit words, so a DSP address counts words: address $100 lies $400
// bytes after the base. Neither the bridge nor the area's size is applied here; callers do both.
const uint32_t* Jitmem::hostAddress(EMemArea area, uint32_t address) const { return hostBase(area) + address; }

// Chooses the array that backs a constant address. Without a memory buffer, X, Y and P share one
// external memory from the bridged address upwards, kept in P's array. With one, each area keeps
// its own array.
EMemArea Jitmem::bridge(EMemArea area, uint32_t address) const {
    const Memory& mem = m_block.dsp().memory;
    if (mem.hasMemoryBuffer()) return area;
    return address >= mem.getBridgedMemoryAddress() ? MemArea_P : area;
}

// Reaches a host field relative to rbx, which holds regsAddress, when the distance fits the signed
// 32-bit displacement of an x86 operand. Otherwise farReg is overwritten with the absolute
// address, so it must be free at this point. The operand carries no size; callers set it.
x86::Mem Jitmem::hostPtrOperand(const void* host, const x86::Gp& farReg) {
    const int64_t d = distance(host, m_block.regsAddress());
    if (fitsInt32(d)) return x86::ptr(x86::rbx, static_cast<int32_t>(d));
    m_block.asm_().mov(x86::gpq(farReg.id()), asmjit::imm(reinterpret_cast<uint64_t>(host)));
    return x86::ptr(x86::gpq(farReg.id()));
}

void Jitmem::makeDspPtr(const x86::Gp& reg) {
    m_block.asm_().lea(x86::gpq(reg.id()), x86::ptr(x86::rbx, jitOffsets::dspObject));
}

// Puts the host address of a DSP word into dst by the cheapest route that reaches it: a copy of
// the previous base, a lea from that base, a lea from rbx, and last a 64-bit immediate. previous
// is only read, so its owner still has to release it.
void Jitmem::loadHostAddress(DspValue& dst, EMemArea area, uint32_t address, const DspMemRef& previous) {
    auto& a = m_block.asm_();
    if (!dst.hasReg()) dst.makeTemp(DspValue::Temp56);
    const x86::Gpq reg = dst.r64();
    const uint32_t* h = hostAddress(bridge(area, address), address);
    if (previous.hasBase() && h == previous.hostPtr) {
        if (reg.id() != previous.base.id()) a.mov(reg, previous.base);
        return;
    }
    if (previous.hasBase()) {
        const int64_t d = distance(h, previous.hostPtr);
        if (d && fitsInt32(d)) {
            a.lea(reg, x86::ptr(previous.base, static_cast<int32_t>(d)));
            return;
        }
    }
    const int64_t d = distance(h, m_block.regsAddress());
    if (fitsInt32(d))
        a.lea(reg, x86::ptr(x86::rbx, static_cast<int32_t>(d)));
    else
        a.mov(reg, asmjit::imm(reinterpret_cast<uint64_t>(h)));
}

// Builds an operand for one constant address, reusing the base of the access before it where
// possible. Throughout, hostPtr is the host address that base holds, not the address mem refers
// to; later distances are computed from it. The area must already have gone through bridge, and
// the address must have been checked against the area's size.
DspMemRef Jitmem::makeMemRef(EMemArea area, uint32_t address, DspMemRef&& previous) {
    const uint32_t* h = hostAddress(area, address);
    if (previous.hasBase() && h == previous.hostPtr) {
        DspMemRef r(std::move(previous));
        r.mem = x86::dword_ptr(r.base);
        return r;
    }
    if (previous.hasBase()) {
        const int64_t d = distance(h, previous.hostPtr);
        if (d && fitsInt32(d)) {
            DspMemRef r(std::move(previous));
            // base and hostPtr stay as they were and only the displacement changes. With X's base
            // loaded and Y's array $4000000 bytes further on, the Y access becomes [base +
            // $4000000] and needs no second address load.
            r.mem = x86::dword_ptr(r.base, static_cast<int32_t>(d));
            return r;
        }
    }
    const int64_t d = distance(h, m_block.regsAddress());
    if (fitsInt32(d)) {
        // The operand goes through rbx, but a base handed in is kept alive in the result, so a
        // later access can still use it.
        DspMemRef r(std::move(previous));
        r.mem = x86::dword_ptr(x86::rbx, static_cast<int32_t>(d));
        return r;
    }
    if (const uint32_t* pinned = m_block.memoryBasePtr()) {
        const int64_t dp = distance(h, pinned);
        if (fitsInt32(dp)) {
            // The pinned register belongs to the block, so value stays empty and releasing this
            // ref does not free it. The previous base is given back first, as it is no longer
            // needed.
            previous.reset();
            DspMemRef r(m_block);
            r.base = m_block.memoryBase();
            r.hostPtr = pinned;
            r.mem = x86::dword_ptr(r.base, static_cast<int32_t>(dp));
            return r;
        }
    }
    // Neither the previous base, rbx nor the pinned base reaches the word, so a register of its
    // own is loaded with the absolute address. r.value owns that register for as long as the ref
    // lives.
    DspMemRef r(m_block);
    loadHostAddress(r.value, area, address, previous);
    r.base = r.value.r64();
    r.hostPtr = h;
    r.mem = x86::dword_ptr(r.base);
    previous.reset();
    return r;
}

// Builds an operand for an address known only at run time. lend is a value whose register may be
// overwritten before the access, normally the destination of a read. No range test is made here;
// callers emit it after this code, because the bridge test below changes the flags.
DspMemRef Jitmem::makeMemRefIndexed(EMemArea area, const x86::Gp& address, DspValue& lend, DspMemRef&& previous) {
    // The whole 64-bit register serves as the index, so the upper half of the address register
    // must be zero.
    const x86::Gpq index = x86::gpq(address.id());
    const Memory& mem = m_block.dsp().memory;
    // The run-time choice is needed only if some address inside the area is bridged. P is its own
    // target, and a bridge that starts at or beyond the area's end is never reached by an address
    // within it.
    const bool bridging = !mem.hasMemoryBuffer() && area != MemArea_P && mem.getBridgedMemoryAddress() < mem.size(area);
    if (!bridging) {
        DspMemRef r = makeMemRef(area, 0, std::move(previous));
        // Takes the operand for word 0 and adds the index scaled by 4 (shift 2), keeping its
        // displacement. Address $10 with displacement $2000 gives base + $2000 + $40.
        r.mem = x86::dword_ptr(x86::gpq(r.mem.baseId()), index, 2, r.mem.offsetLo32());
        return r;
    }
    // X or Y with external memory bridged to P: at run time an address at or above the start
    // of the bridged area uses P's array
    auto& a = m_block.asm_();
    DspValue pTemp(m_block);
    x86::Gpq pBase;
    // The base can be reused only if it points at word 0 of P, since the index is added to it
    // unchanged.
    if (previous.hasBase() && previous.hostPtr == hostBase(MemArea_P)) {
        pBase = previous.base;
    } else {
        loadHostAddress(pTemp, MemArea_P, 0, emptyMemRef());
        pBase = pTemp.r64();
    }
    DspValue areaTemp(m_block);
    x86::Gpq areaBase;
    if (previous.hasBase() && previous.hostPtr == hostBase(area)) {
        areaBase = previous.base;
    } else {
        // Borrowing the destination saves a register, as the load overwrites it anyway. If it also
        // holds the address, writing a base into it would destroy the index, so a temporary is
        // taken instead.
        if (lend.hasReg() && lend.reg().id() != address.id()) {
            areaBase = lend.r64();
        } else {
            areaTemp.makeTemp(DspValue::Temp56);
            areaBase = areaTemp.r64();
        }
        const int64_t d = distance(hostBase(area), hostBase(MemArea_P));
        a.lea(areaBase, x86::ptr(pBase, fitsInt32(d) ? static_cast<int32_t>(d) : 0));
    }
    // With a bridge at $800000, address $7FFFFF keeps the area's base and $800000 switches to P's.
    // Both bases point at word 0, so the same index serves either way. The signed condition is
    // sufficient because a 24-bit address is never negative as a 32-bit value.
    a.cmp(x86::gpd(address.id()), mem.getBridgedMemoryAddress());
    a.cmovge(areaBase, pBase);
    // The register holds one of two bases depending on the run-time address, so the result names
    // no base or hostPtr that a following access could build on.
    DspMemRef r(m_block);
    r.mem = x86::dword_ptr(areaBase, index, 2);
    previous.reset();
    return r;
}

// ---- reads ----

DspMemRef Jitmem::readDspMemory(DspValue& dst, EMemArea area, uint32_t address) {
    return readDspMemoryConst(dst, area, address, emptyMemRef());
}

DspMemRef Jitmem::readDspMemory(DspValue& dst, EMemArea area, DspValue& address) {
    if (address.isImm24()) return readDspMemoryConst(dst, area, address.imm24(), emptyMemRef());
    return readDspMemoryReg(dst, area, address.get(), emptyMemRef());
}

DspMemRef Jitmem::readDspMemoryConst(DspValue& dst, EMemArea area, uint32_t address, DspMemRef&& previous) {
    auto& a = m_block.asm_();
    area = bridge(area, address);
    if (!dst.hasReg()) dst.makeTemp(DspValue::Memory24);
    // Outside the area is known at translation time, so the read becomes a plain zero. The
    // previous base goes back to the caller, still usable for the next access.
    if (address >= m_block.dsp().memory.size(area)) {
        a.xor_(x86::gpd(dst.reg().id()), x86::gpd(dst.reg().id()));
        return std::move(previous);
    }
    DspMemRef ref = makeMemRef(area, address, std::move(previous));
    a.mov(x86::gpd(dst.reg().id()), ref.mem);
    return ref;
}

// Loads dst from a run-time address. inRange is the caller's promise that the address lies inside
// the area, and drops the test. The address register is left unchanged unless dst is the same
// register.
DspMemRef Jitmem::readDspMemoryReg(DspValue& dst, EMemArea area, const x86::Gp& address, DspMemRef&& previous,
                                   bool inRange) {
    auto& a = m_block.asm_();
    if (!dst.hasReg()) dst.makeTemp(DspValue::Memory24);
    const x86::Gp d = x86::gpd(dst.reg().id());
    const uint32_t size = m_block.dsp().memory.size(area);
    const bool check = needsRangeTest(area) && !inRange;
    const asmjit::Label outside = a.newLabel(), done = a.newLabel();
    // Emitted ahead of the branch so that a base loaded here is valid on both paths; the returned
    // ref may be used after done, whichever path was taken.
    DspMemRef ref = makeMemRefIndexed(area, address, dst, std::move(previous));
    if (check) {
        a.cmp(x86::gpd(address.id()), size);
        a.jae(outside);
    }
    a.mov(d, ref.mem);
    if (check) {
        // an address outside the area reads 0, in code placed after the block's exit
        a.bind(done);
        m_block.deferredCode.push_back([&a, d, outside, done] {
            a.bind(outside);
            a.xor_(d, d);
            a.jmp(done);
        });
    }
    return ref;
}

// True when an address that passed the range test needs no masking after its increment. With size
// $800000 and mask $FFFFFF, the largest address inside is $7FFFFF, and $800000 still fits the
// mask. With an area of 2^24 words, $FFFFFF passes and must wrap to 0, so the answer is false.
bool Jitmem::postIncrementWithoutTest(EMemArea area, uint32_t addressMask) const {
    return needsRangeTest(area) && (!addressMask || m_block.dsp().memory.size(area) <= addressMask);
}

// Reads through the address register and then increments it, in one of three forms: no test and no
// mask, the general read followed by a masked increment, or one range test that also covers the
// mask. dst must not share the address register, or the increment would change the loaded data.
DspMemRef Jitmem::readDspMemoryRegPostIncrement(DspValue& dst, EMemArea area, const x86::Gp& address,
                                                uint32_t addressMask, bool inRange, bool plain,
                                                DspMemRef&& previous) {
    auto& a = m_block.asm_();
    const x86::Gpd r = x86::gpd(address.id());
    const uint32_t size = m_block.dsp().memory.size(area);
    // The caller's promise replaces the range test, and the size relation makes the mask
    // unnecessary, so only the load and the increment remain.
    if (inRange && postIncrementWithoutTest(area, addressMask)) {
        if (!dst.hasReg()) dst.makeTemp(DspValue::Memory24);
        DspMemRef ref = makeMemRefIndexed(area, address, dst, std::move(previous));
        a.mov(x86::gpd(dst.reg().id()), ref.mem);
        a.inc(r);
        return ref;
    }
    if (!postIncrementWithoutTest(area, addressMask)) {
        // (plain: the address and the one after it lie inside the area and 24 bits)
        DspMemRef ref = readDspMemoryReg(dst, area, address, std::move(previous), plain);
        a.inc(r);
        if (addressMask && !plain) a.and_(r, addressMask);
        return ref;
    }
    if (!dst.hasReg()) dst.makeTemp(DspValue::Memory24);
    const x86::Gp d = x86::gpd(dst.reg().id());
    const asmjit::Label outside = a.newLabel(), done = a.newLabel();
    DspMemRef ref = makeMemRefIndexed(area, address, dst, std::move(previous));
    // One comparison serves both purposes: passing it proves that the word exists and that the
    // increment stays within the mask. done is bound after the increment, so the path outside does
    // its own: $FFFFFF with mask $FFFFFF becomes 0 there.
    a.cmp(r, size);
    a.jae(outside);
    a.mov(d, ref.mem);
    a.inc(r);
    a.bind(done);
    // an address outside the area reads 0 and its increment is masked, in code placed after
    // the block's exit
    m_block.deferredCode.push_back([&a, d, r, addressMask, outside, done] {
        a.bind(outside);
        a.xor_(d, d);
        a.inc(r);
        if (addressMask) a.and_(r, addressMask);
        a.jmp(done);
    });
    return ref;
}

// ---- writes ----

DspMemRef Jitmem::writeDspMemory(EMemArea area, uint32_t address, DspValue& value) {
    return writeDspMemoryConst(area, address, value, emptyMemRef());
}

DspMemRef Jitmem::writeDspMemory(EMemArea area, DspValue& address, DspValue& value) {
    if (address.isImm24()) return writeDspMemoryConst(area, address.imm24(), value, emptyMemRef());
    return writeDspMemoryReg(area, address.get(), value, emptyMemRef());
}

DspMemRef Jitmem::writeDspMemoryConst(EMemArea area, uint32_t address, DspValue& value, DspMemRef&& previous) {
    auto& a = m_block.asm_();
    // With this option stores go through the host function, which takes the area and address as
    // they are. The constant is therefore put in a register and handed on before any bridging or
    // size test.
    if (m_block.settings().jitmemOption) {
        ScratchReg t(m_block);
        a.mov(t.r32(), address);
        return writeDspMemoryReg(area, t.r32(), value, std::move(previous));
    }
    area = bridge(area, address);
    // A store known to fall outside the area emits no code, and the previous base stays available.
    if (address >= m_block.dsp().memory.size(area)) return std::move(previous);
    DspMemRef ref = makeMemRef(area, address, std::move(previous));
    if (value.isImmediate())
        a.mov(ref.mem, asmjit::imm(value.imm24()));
    else
        a.mov(ref.mem, x86::gpd(value.reg().id()));
    return ref;
}

// Stores to a run-time address, either by calling callMemWrite or inline. The inline form skips
// the store when the address is outside the area.
DspMemRef Jitmem::writeDspMemoryReg(EMemArea area, const x86::Gp& address, DspValue& value, DspMemRef&& previous) {
    auto& a = m_block.asm_();
    if (m_block.settings().jitmemOption) {
        ArgRegGuard g0(m_block, 0), g1(m_block, 1), g2(m_block, 2), g3(m_block, 3);
        if (value.isImmediate()) {
            // The address moves first because it may sit in rcx, rdx or r9, which the following
            // lines overwrite.
            a.mov(x86::r8d, x86::gpd(address.id()));
            makeDspPtr(x86::rcx);
            a.mov(x86::edx, static_cast<uint32_t>(area));
            a.mov(x86::r9d, value.imm24());
        } else {
            // address to r8d, value to r9d, never overwriting one before it is read (the two
            // may be r9 and r8: through eax then)
            const x86::Gpd addr = x86::gpd(address.id()), v = x86::gpd(value.reg().id());
            // With the address in r9 and the value in r8, either direct move would destroy the
            // other operand. Parking the value in eax frees its register, so the address can go to
            // r8d before r9d is written.
            if (isArgumentRegister(address) && isArgumentRegister(value.reg())) {
                RaxClaim rax(m_block);
                a.mov(x86::eax, v);
                if (addr.id() != x86::r8d.id()) a.mov(x86::r8d, addr);
                a.mov(x86::r9d, x86::eax);
            } else if (isArgumentRegister(value.reg())) {
                // The address is not in an argument register here, so writing r9d cannot harm it,
                // while the value may be in r8 and has to leave before r8d is written.
                a.mov(x86::r9d, v);
                a.mov(x86::r8d, addr);
            } else {
                // The reverse case: the value is not in an argument register, but the address may
                // be in r9, so r8d is filled first.
                if (addr.id() != x86::r8d.id()) a.mov(x86::r8d, addr);
                a.mov(x86::r9d, v);
            }
            // rcx and edx are loaded last, since either could have held the address or the value
            // until the moves above.
            makeDspPtr(x86::rcx);
            a.mov(x86::edx, static_cast<uint32_t>(area));
        }
        m_block.stack().call(reinterpret_cast<const void*>(&Jitmem::callMemWrite));
        // No base is carried across the call; the next access starts from an empty ref.
        previous.reset();
        return emptyMemRef();
    }
    DspValue temp(m_block);
    const asmjit::Label skip = a.newLabel();
    DspMemRef ref = makeMemRefIndexed(area, address, temp, std::move(previous));
    // Tested after the operand is built, so that a base loaded for it is valid at skip on both
    // paths and the flags reach the jump intact.
    if (needsRangeTest(area)) {
        a.cmp(x86::gpd(address.id()), m_block.dsp().memory.size(area));
        a.jae(skip);
    }
    if (value.isImmediate())
        a.mov(ref.mem, asmjit::imm(value.imm24()));
    else
        a.mov(ref.mem, x86::gpd(value.reg().id()));
    a.bind(skip);
    return ref;
}

// ---- L: and XY ----

DspMemRef Jitmem::readLongMemory(DspValue& x, DspValue& y, DspValue& address) {
    if (address.isImm24()) return readLongMemoryConst(x, y, address.imm24());
    readLongMemoryReg(x, y, address.get());
    return emptyMemRef();
}

// The ref from the X read is moved into the Y read, so Y can be addressed from X's base instead of
// loading another.
DspMemRef Jitmem::readLongMemoryConst(DspValue& x, DspValue& y, uint32_t address) {
    DspMemRef rx = readDspMemoryConst(x, MemArea_X, address, emptyMemRef());
    return readDspMemoryConst(y, MemArea_Y, address, std::move(rx));
}

// The address register is read again for Y after x has been loaded, so x must not occupy the same
// register.
void Jitmem::readLongMemoryReg(DspValue& x, DspValue& y, const x86::Gp& address) {
    DspMemRef rx = readDspMemoryReg(x, MemArea_X, address, emptyMemRef());
    readDspMemoryReg(y, MemArea_Y, address, std::move(rx));
}

DspMemRef Jitmem::writeLongMemory(DspValue& address, DspValue& x, DspValue& y) {
    if (address.isImm24()) return writeLongMemoryConst(address.imm24(), x, y);
    writeLongMemoryReg(address.get(), x, y);
    return emptyMemRef();
}

// Writes X and then Y at the same address. Where inline stores find that address bridged, both go
// to the same word of P and the Y value remains.
DspMemRef Jitmem::writeLongMemoryConst(uint32_t address, DspValue& x, DspValue& y) {
    x.materialize();
    y.materialize();
    DspMemRef rx = writeDspMemoryConst(MemArea_X, address, x, emptyMemRef());
    return writeDspMemoryConst(MemArea_Y, address, y, std::move(rx));
}

void Jitmem::writeLongMemoryReg(const x86::Gp& address, DspValue& x, DspValue& y) {
    DspMemRef rx = writeDspMemoryReg(MemArea_X, address, x, emptyMemRef());
    writeDspMemoryReg(MemArea_Y, address, y, std::move(rx));
}

// Each address may be constant or in a register, independently of the other. X is loaded before
// Y's address is used, so x must not share a register with eaY.
DspMemRef Jitmem::readParallelXY(DspValue& x, DspValue& y, DspValue& eaX, DspValue& eaY) {
    DspMemRef rx = eaX.isImm24() ? readDspMemoryConst(x, MemArea_X, eaX.imm24(), emptyMemRef())
                                 : readDspMemoryReg(x, MemArea_X, eaX.get(), emptyMemRef());
    return eaY.isImm24() ? readDspMemoryConst(y, MemArea_Y, eaY.imm24(), std::move(rx))
                         : readDspMemoryReg(y, MemArea_Y, eaY.get(), std::move(rx));
}

void Jitmem::writeParallelXY(DspValue& eaX, DspValue& eaY, DspValue& x, DspValue& y) {
    DspMemRef rx = eaX.isImm24() ? writeDspMemoryConst(MemArea_X, eaX.imm24(), x, emptyMemRef())
                                 : writeDspMemoryReg(MemArea_X, eaX.get(), x, emptyMemRef());
    if (eaY.isImm24())
        writeDspMemoryConst(MemArea_Y, eaY.imm24(), y, std::move(rx));
    else
        writeDspMemoryReg(MemArea_Y, eaY.get(), y, std::move(rx));
}

// ---- host fields ----

void Jitmem::movFromPtr32(const x86::Gp& dst, const void* host) {
    // dst doubles as the register for a far address: the load reads through it and then replaces
    // it, so no further register is needed.
    x86::Mem m = hostPtrOperand(host, dst);
    m.setSize(4);
    m_block.asm_().mov(x86::gpd(dst.id()), m);
}

void Jitmem::movFromPtr64(const x86::Gp& dst, const void* host) {
    x86::Mem m = hostPtrOperand(host, dst);
    m.setSize(8);
    m_block.asm_().mov(x86::gpq(dst.id()), m);
}

void Jitmem::movzxFromPtr8(const x86::Gp& dst, const void* host) {
    x86::Mem m = hostPtrOperand(host, dst);
    m.setSize(1);
    // The byte is zero-extended, and writing the 32-bit register also clears its upper half, so
    // the full 64-bit register holds 0 to 255.
    m_block.asm_().movzx(x86::gpd(dst.id()), m);
}

void Jitmem::movToPtr32(const void* host, DspValue& value) {
    if (value.isImmediate())
        movToPtr32Imm(host, static_cast<uint32_t>(value.imm()));
    else
        movToPtr32Reg(host, value.reg());
}

void Jitmem::movToPtr32Imm(const void* host, uint32_t value) {
    // rax is claimed under the same condition that makes hostPtrOperand write to it. The two tests
    // must stay in step, or a far store would overwrite a register nobody had claimed.
    RaxClaim rax(m_block, !fitsInt32(distance(host, m_block.regsAddress())));
    x86::Mem m = hostPtrOperand(host, x86::rax);
    m.setSize(4);
    m_block.asm_().mov(m, asmjit::imm(value));
}

void Jitmem::movToPtr32Reg(const void* host, const x86::Gp& reg) {
    RaxClaim rax(m_block, !fitsInt32(distance(host, m_block.regsAddress())));
    x86::Mem m = hostPtrOperand(host, x86::rax);
    m.setSize(4);
    m_block.asm_().mov(m, x86::gpd(reg.id()));
}

void Jitmem::movToPtr64(const void* host, const x86::Gp& reg) {
    RaxClaim rax(m_block, !fitsInt32(distance(host, m_block.regsAddress())));
    x86::Mem m = hostPtrOperand(host, x86::rax);
    m.setSize(8);
    m_block.asm_().mov(m, x86::gpq(reg.id()));
}

void Jitmem::movToPtr64Imm(const void* host, uint64_t value) {
    // x86 has no store of a full 64-bit immediate to memory, so the value passes through a scratch
    // register.
    ScratchReg t(m_block);
    m_block.asm_().mov(t.r64(), asmjit::imm(value));
    movToPtr64(host, t.r64());
}

// ---- argument moves ----

void resolveRegisterMoves(JitBlock& block, const std::vector<x86::Gp>& sources, const std::vector<x86::Gp>& targets) {
    auto& a = block.asm_();
    std::vector<bool> pending(sources.size(), true);
    bool progress = true;
    size_t left = sources.size();
    while (left && progress) {
        progress = false;
        for (size_t i = 0; i < sources.size(); ++i) {
            if (!pending[i]) continue;
            const bool same = sources[i].id() == targets[i].id();
            bool waits = false;
            // A move waits while its target is still the source of another pending one. For rdx to
            // r8 and r8 to r9, the first pass holds back the former and emits the latter; the next
            // pass then finds r8 free. The loop ends when a pass emits nothing, so the moves must
            // not form a cycle.
            if (!same) {
                for (size_t j = 0; j < sources.size(); ++j)
                    if (j != i && pending[j] && sources[j].id() == targets[i].id()) waits = true;
            }
            if (waits) continue;
            if (i == 0)
                a.lea(x86::gpq(targets[0].id()), x86::ptr(x86::rbx, jitOffsets::dspObject));
            else if (!same)
                a.mov(x86::gpd(targets[i].id()), x86::gpd(sources[i].id()));
            pending[i] = false;
            --left;
            progress = true;
        }
    }
}

// ---- host functions ----

void DSP56K_HOSTCALL Jitmem::callMemWrite(DSP* dsp, uint32_t area, uint32_t address, uint32_t value) {
    // The parameters match the order in which writeDspMemoryReg fills rcx, edx, r8d and r9d. The
    // value is cut to 24 bits here because its register may carry higher bits.
    dsp->memory.set(static_cast<EMemArea>(area), address, value & g_mask24);
}
}  // namespace dsp56k
