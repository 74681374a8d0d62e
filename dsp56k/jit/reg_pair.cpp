#include "dsp56k/jit/reg_pair.h"

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/dsp_value.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/register_cache.h"
#include "dsp56k/jit/scratch_pool.h"

namespace dsp56k {
int32_t DspRegPair::field() const { return m_whole == slot::X ? jitOffsets::x : jitOffsets::y; }

bool DspRegPair::wholeUsable() const { return m_cache.isCached(m_whole) && !m_cache.isWholeStale(m_whole); }

void DspRegPair::read(const x86::Gp& dst) {
    auto& a = m_cache.block().asm_();
    const x86::Gpq d = x86::gpq(dst.id());
    const bool lowWritten = m_cache.isWritten(m_low);
    const bool highWritten = m_cache.isWritten(m_high);

    if (!lowWritten && !highWritten) {
        if (wholeUsable()) {
            m_cache.read(d, m_whole);
        } else if (m_cache.isCached(m_low) && m_cache.isCached(m_high)) {
            DspRegHandle lo(m_cache.block(), static_cast<int32_t>(m_low), true, false);
            DspRegHandle hi(m_cache.block(), static_cast<int32_t>(m_high), true, false);
            compose(d, x86::gpq(lo.get().id()), x86::gpq(hi.get().id()));
        } else if (m_cache.isCached(m_whole)) {
            a.mov(d, x86::qword_ptr(x86::rbx, field()));
        } else {
            m_cache.read(d, m_whole);
        }
        return;
    }

    const bool both = lowWritten && highWritten;
    DspRegHandle whole(m_cache.block(), static_cast<int32_t>(m_whole), !both, false);
    const x86::Gpq w = x86::gpq(whole.get().id());
    if (both) {
        DspRegHandle lo(m_cache.block(), static_cast<int32_t>(m_low), true, false);
        DspRegHandle hi(m_cache.block(), static_cast<int32_t>(m_high), true, false);
        compose(w, x86::gpq(lo.get().id()), x86::gpq(hi.get().id()));
    } else if (highWritten) {
        DspRegHandle hi(m_cache.block(), static_cast<int32_t>(m_high), true, false);
        insertHigh(d, w, x86::gpq(hi.get().id()));
    } else {
        DspRegHandle lo(m_cache.block(), static_cast<int32_t>(m_low), true, false);
        insertLow(w, x86::gpq(lo.get().id()));
    }
    if (d.id() != w.id()) a.mov(d, w);
}

void DspRegPair::readPart(const x86::Gp& dst, uint32_t s) {
    const x86::Gpq r = m_cache.get(s, true, false);
    if (r.id() != dst.id()) m_cache.block().asm_().mov(x86::gpd(dst.id()), x86::gpd(r.id()));
}

void DspRegPair::writeLow(const DspValue& v) { m_cache.write(m_low, v); }
void DspRegPair::writeHigh(const DspValue& v) { m_cache.write(m_high, v); }

void DspRegPair::loadLow(const x86::Gpq& reg) {
    auto& a = m_cache.block().asm_();
    if (wholeUsable()) {
        DspRegHandle whole(m_cache.block(), static_cast<int32_t>(m_whole), true, false);
        a.mov(x86::gpd(reg.id()), x86::gpd(whole.get().id()));
    } else {
        a.mov(reg, x86::qword_ptr(x86::rbx, field()));
    }
    a.and_(x86::gpd(reg.id()), 0xFFFFFF);
}

void DspRegPair::loadHigh(const x86::Gpq& reg) {
    auto& a = m_cache.block().asm_();
    if (wholeUsable()) {
        DspRegHandle whole(m_cache.block(), static_cast<int32_t>(m_whole), true, false);
        a.mov(reg, x86::gpq(whole.get().id()));
    } else {
        a.mov(reg, x86::qword_ptr(x86::rbx, field()));
    }
    a.shr(reg, 24);
}

// A written word goes back into the 48-bit field. The stores come wherever the cache releases
// a word, also between a flag-setting test and the jump that reads it, so they change no flag
// but CF and OF. With BMI2 and a free scratch register the field is written whole (one 64-bit
// store, so that a later 64-bit load of it is forwarded from the store buffer instead of
// waiting for several partial stores): built from both words when the other one is in a
// register too, else from the other word in memory, with flagless shifts and an LEA for the
// OR of the two disjoint words. Otherwise the word's three bytes are stored.
void DspRegPair::storeWord(const x86::Gpq& reg, bool high) {
    auto& a = m_cache.block().asm_();
    JitBlock& block = m_cache.block();
    const int32_t f = field();
    if (JitEmitter::hasBMI2() && block.gpPool().freeCount() > 0) {
        const x86::Gpq other = m_cache.gpRegOf(high ? m_low : m_high);
        ScratchReg t(block);
        if (isValidGp(other)) {
            const x86::Gpq lo = high ? other : reg;
            const x86::Gpq hi = high ? reg : other;
            a.rorx(t.r64(), hi, 40);
            a.lea(t.r64(), x86::ptr(t.r64(), lo));
            a.mov(x86::qword_ptr(x86::rbx, f), t.r64());
            return;
        }
        if (!high) {
            // bits 55-48 of the field are zero: the dword at byte 3 is the high word
            a.mov(t.r32(), x86::dword_ptr(x86::rbx, f + 3));
            a.rorx(t.r64(), t.r64(), 40);
            a.lea(t.r64(), x86::ptr(t.r64(), reg));
            a.mov(x86::qword_ptr(x86::rbx, f), t.r64());
            return;
        }
        if (block.gpPool().freeCount() > 0) {
            ScratchReg c(block);
            a.mov(t.r64(), x86::qword_ptr(x86::rbx, f));
            a.mov(c.r32(), 40);
            a.shlx(t.r64(), t.r64(), c.r64());
            a.shrx(t.r64(), t.r64(), c.r64());
            a.rorx(c.r64(), reg, 40);
            a.lea(t.r64(), x86::ptr(t.r64(), c.r64()));
            a.mov(x86::qword_ptr(x86::rbx, f), t.r64());
            return;
        }
    }
    const x86::Gp r32 = x86::gpd(reg.id());
    if (!high) {
        a.mov(x86::word_ptr(x86::rbx, f), x86::gpw(reg.id()));
        a.ror(r32, 16);
        a.mov(x86::byte_ptr(x86::rbx, f + 2), x86::gpb(reg.id()));
        a.rol(r32, 16);
    } else {
        a.mov(x86::byte_ptr(x86::rbx, f + 3), x86::gpb(reg.id()));
        a.ror(r32, 8);
        a.mov(x86::word_ptr(x86::rbx, f + 4), x86::gpw(reg.id()));
        a.rol(r32, 8);
    }
}

void DspRegPair::storeLow(const x86::Gpq& reg) { storeWord(reg, false); }
void DspRegPair::storeHigh(const x86::Gpq& reg) { storeWord(reg, true); }

void DspRegPair::compose(const x86::Gpq& dst, const x86::Gpq& low, const x86::Gpq& high) {
    auto& a = m_cache.block().asm_();
    a.rotateRight(dst, high, 40);
    a.or_(dst, low);
}

void DspRegPair::insertLow(const x86::Gpq& whole, const x86::Gpq& low) {
    auto& a = m_cache.block().asm_();
    a.and_(whole, -0x1000000);
    a.or_(whole, low);
}

void DspRegPair::insertHigh(const x86::Gpq& tmp, const x86::Gpq& whole, const x86::Gpq& high) {
    auto& a = m_cache.block().asm_();
    if (tmp.id() == high.id())
        a.shl(tmp, 24);
    else
        a.rotateRight(tmp, high, 40);
    a.and_(x86::gpd(whole.id()), 0xFFFFFF);
    a.or_(whole, tmp);
}
}  // namespace dsp56k
