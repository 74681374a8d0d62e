#include "dsp56k/peripherals/shi.h"

#include "dsp56k/peripherals/core_access.h"

namespace dsp56k {
Shi::Shi(IPeripherals& owner) : owner(&owner) { reset(); }

void Shi::reset() {
    HCKR = 0;
    // The transmit register is empty after a reset, as after disabling the port: the first
    // exchange before an HTX write is an underrun.
    HCSR = HCSR_HTDE;
    HSAR = 0;
    HTX = 0;
    fifo.fill(0);
    count = 0;
}

void Shi::queue(uint32_t vector) {
    if (owner->dsp) dspQueueInterrupt(*owner->dsp, vector);
}

uint64_t Shi::cycleCounter() const { return owner->dsp ? dspCycles(*owner->dsp) : 0; }

void Shi::updateFifoFlags() {
    setFlag(HCSR_HRNE, count != 0);
    setFlag(HCSR_HRFF, count >= fifoDepth());
}

uint32_t Shi::read(uint32_t address) {
    switch (address) {
        case M_HCKR: return HCKR;
        case M_HCSR: return HCSR;
        case M_HSAR: return HSAR;
        case M_HTX: return 0;
        case M_HRX: {
            if (count == 0) {
                ++emptyReads;
                return 0;
            }
            ++readCount;
            hrxReadTime = cycleCounter();
            const uint32_t result = fifo[0];
            --count;
            for (uint32_t i = 0; i < count; ++i) fifo[i] = fifo[i + 1];
            updateFifoFlags();
            setFlag(HCSR_HROE, false);
            return result;
        }
        default: return 0;
    }
}

void Shi::write(uint32_t address, uint32_t value) {
    switch (address) {
        case M_HCKR: HCKR = value; break;
        case M_HSAR: HSAR = value; break;
        case M_HTX:
            HTX = value;
            setFlag(HCSR_HTUE, false);
            setFlag(HCSR_HTDE, false);
            htxWriteTime = cycleCounter();
            break;
        case M_HCSR: {
            const bool wasEnabled = (HCSR & HCSR_HEN) != 0;
            HCSR = (value & HCSR_WRITABLE) | (HCSR & ~HCSR_WRITABLE & 0xffffff);
            if (wasEnabled && !(value & HCSR_HEN)) {
                count = 0;
                HTX = 0;
                HCSR &= ~(HCSR_HTUE | HCSR_HROE | HCSR_HBER);
                HCSR |= HCSR_HTDE;
            }
            updateFifoFlags();
            const uint32_t ie = hrie();
            if (ie == 2) {
                if (HCSR & HCSR_HRFF) queue(int_shi_receiveFifoFull);
            } else if (ie != 0) {
                if (count != 0) queue(int_shi_receiveFifoNotEmpty);
            }
            break;
        }
        default:
            // HRX is read-only.
            break;
    }
}

uint32_t Shi::exchangeWord(uint32_t word) {
    if (!(HCSR & HCSR_HEN)) return 0;

    const uint32_t out = HTX;

    if (HCSR & HCSR_HTDE) {
        // Nothing new was written: the host gets the previous word again.
        HCSR |= HCSR_HTUE;
        if (HCSR & HCSR_HTIE) queue(int_shi_transmitUnderrun);
    } else {
        HCSR |= HCSR_HTDE;
        if (hostCallback) hostCallback(out);
        if (HCSR & HCSR_HTIE) queue(int_shi_transmitData);
    }

    const uint32_t depth = fifoDepth();
    const uint32_t ie = hrie();
    if (count >= depth) {
        HCSR |= HCSR_HROE;
        if (ie != 0) queue(int_shi_receiveOverrun);
    } else {
        fifo[count++] = word;
        if (count > maxCount) maxCount = count;
        updateFifoFlags();
        if (ie == 2) {
            if (HCSR & HCSR_HRFF) queue(int_shi_receiveFifoFull);
        } else if (ie != 0) {
            queue(int_shi_receiveFifoNotEmpty);
        }
    }

    return out;
}

void Shi::setSymbols(Disassembler& disasm) const {
    addRegisterSymbol(disasm, M_HCKR, "M_HCKR");
    addRegisterSymbol(disasm, M_HCSR, "M_HCSR");
    addRegisterSymbol(disasm, M_HSAR, "M_HSAR");
    addRegisterSymbol(disasm, M_HTX, "M_HTX");
    addRegisterSymbol(disasm, M_HRX, "M_HRX");

    addVectorSymbol(disasm, int_shi_transmitData, "int_shi_transmitData");
    addVectorSymbol(disasm, int_shi_transmitUnderrun, "int_shi_transmitUnderrun");
    addVectorSymbol(disasm, int_shi_receiveFifoNotEmpty, "int_shi_receiveFifoNotEmpty");
    addVectorSymbol(disasm, int_shi_receiveFifoFull, "int_shi_receiveFifoFull");
    addVectorSymbol(disasm, int_shi_receiveOverrun, "int_shi_receiveOverrun");
    addVectorSymbol(disasm, int_shi_busError, "int_shi_busError");
}
}  // namespace dsp56k
