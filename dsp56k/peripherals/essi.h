/*
 * Models a port whose register side and slot side share one set of members. read() and write()
 * turn an address into a call of a register method, while execTX() and execRX() each move one slot
 * and update the status flags that software polls. The index given at construction selects base
 * address, interrupt vectors and DMA request numbers, so one class serves both ports. The DMA and
 * the sample clock are optional and tested before use, whereas an owner is required.
 */
#pragma once

// Enhanced synchronous serial interface of the DSP56303: three transmitters, one
// receiver, frames of up to 32 slots served one slot per sample clock tick, whole
// frames exchanged through the audio port base. Every slot is active: the slot
// masks are stored and read back only.

#include <cstdint>

#include "dsp56k/peripherals/audio.h"

namespace dsp56k {
class Disassembler;
class Dma;
class IPeripherals;
class SampleClock;

class Essi final : public Esxi {
public:
    // CRA / CRB fields.
    static constexpr uint32_t CRA_DC_SHIFT = 12;
    // Five bits, so the field runs from 0 to 31 and stands for 1 to 32 slots.
    static constexpr uint32_t CRA_DC = 0x1fu << CRA_DC_SHIFT;
    static constexpr uint32_t CRB_TE2 = 1u << 14;
    static constexpr uint32_t CRB_TE1 = 1u << 15;
    static constexpr uint32_t CRB_TE0 = 1u << 16;
    // Transmitter 0 has the highest of the three bits; writeTX() relies on this order when it
    // marks register n with bit 16 - n.
    static constexpr uint32_t CRB_TE = CRB_TE0 | CRB_TE1 | CRB_TE2;
    static constexpr uint32_t CRB_RE = 1u << 17;
    static constexpr uint32_t CRB_TIE = 1u << 18;
    static constexpr uint32_t CRB_RIE = 1u << 19;
    static constexpr uint32_t CRB_TLIE = 1u << 20;
    static constexpr uint32_t CRB_RLIE = 1u << 21;
    static constexpr uint32_t CRB_TEIE = 1u << 22;
    static constexpr uint32_t CRB_REIE = 1u << 23;

    // SSISR bits.
    static constexpr uint32_t SSISR_TFS = 0x4;
    static constexpr uint32_t SSISR_RFS = 0x8;
    static constexpr uint32_t SSISR_TUE = 0x10;
    static constexpr uint32_t SSISR_ROE = 0x20;
    static constexpr uint32_t SSISR_TDE = 0x40;
    static constexpr uint32_t SSISR_RDF = 0x80;

    // Interrupt vectors of ESSI0 (ESSI1 adds $10).
    static constexpr uint32_t int_ReceiveData = 0x30;
    static constexpr uint32_t int_ReceiveDataException = 0x32;
    static constexpr uint32_t int_ReceiveLastSlot = 0x34;
    static constexpr uint32_t int_TransmitData = 0x36;
    static constexpr uint32_t int_TransmitDataException = 0x38;
    static constexpr uint32_t int_TransmitLastSlot = 0x3a;

    // Register offsets from the port's base ($FFFFB0 for ESSI0, $FFFFA0 for ESSI1).
    enum Offset : uint32_t {
        OffRSMB = 1,
        OffRSMA = 2,
        OffTSMB = 3,
        OffTSMA = 4,
        OffCRA = 5,
        OffCRB = 6,
        OffSSISR = 7,
        OffRX = 8,
        OffTSR = 9,
        OffTX2 = 0xa,
        OffTX1 = 0xb,
        OffTX0 = 0xc,
    };
    // TX0 is thus at 0xffffb0 + 0xc = 0xffffbc on ESSI0 and at 0xffffac on ESSI1.
    static constexpr uint32_t Base0 = 0xffffb0;
    static constexpr uint32_t Base1 = 0xffffa0;

    Essi(IPeripherals& owner, int index, Dma* dma = nullptr);

    // A nonzero index selects the second base, while vector() and the request numbers scale with
    // the index, so only 0 and 1 give a matching set.
    uint32_t getBase() const { return index ? Base1 : Base0; }
    // The port's register block (offsets 1 to $C).
    bool isRegister(uint32_t address) const { return address > getBase() && address <= getBase() + OffTX0; }
    uint32_t read(uint32_t address);
    void write(uint32_t address, uint32_t value);
    uint32_t* getStatusPointer() { return &SSISR; }

    // The pointer is kept without ownership; writeCRB() resyncs this clock when an enable bit
    // changes.
    void setSampleClock(SampleClock* clock) { sampleClock = clock; }
    void setDma(Dma* d) { dma = d; }

    void execTX() override;
    void execRX() override;
    // The bits keep their CRB places: TE0 alone gives 0x10000, not 1.
    uint32_t getTxEnable() const override { return CRB & CRB_TE; }
    uint32_t getRxEnable() const override { return CRB & CRB_RE; }

    uint32_t readTX(uint32_t n);
    uint32_t readTSR();
    uint32_t readRX();
    uint32_t readCRA();
    uint32_t readCRB();
    uint32_t readTSMA();
    uint32_t readTSMB();
    uint32_t readRSMA();
    uint32_t readRSMB();
    // Reading the status clears no flag, unlike readRX(), which drops RDF and ROE.
    uint32_t readSR() const { return SSISR; }

    void writeTX(uint32_t n, uint32_t value);
    void writeTSR(uint32_t value);
    void writeRX(uint32_t value);
    void writeSR(uint32_t value);
    void writeCRA(uint32_t value);
    void writeCRB(uint32_t value);
    void writeTSMA(uint32_t value);
    void writeTSMB(uint32_t value);
    void writeRSMA(uint32_t value);
    void writeRSMB(uint32_t value);

    void setSymbols(Disassembler& disasm) const;

    int getIndex() const { return index; }
    // Index 0 transmits on request 11 and receives on 10; index 1 uses 13 and 12.
    uint32_t getTransmitRequestSource() const { return 11 + 2 * static_cast<uint32_t>(index); }
    uint32_t getReceiveRequestSource() const { return 10 + 2 * static_cast<uint32_t>(index); }
    uint32_t vector(uint32_t v) const { return v + 0x10 * static_cast<uint32_t>(index); }
    uint32_t getTxSlot() const { return txSlot; }
    uint32_t getRxSlot() const { return rxSlot; }
    uint32_t getTxFrameCounter() const { return txFrameCounter; }
    uint32_t getRxFrameCounter() const { return rxFrameCounter; }
    uint32_t getTxWritten() const { return txWritten; }
    // Peeks at the word without clearing flags or the pending mark, and works with the receiver
    // off.
    uint32_t getRX() const { return RX[0]; }

private:
    uint32_t dc() const { return (CRA & CRA_DC) >> CRA_DC_SHIFT; }
    void queue(uint32_t v);
    void logValue(const char* function, int line, const char* text, uint32_t value) const;

    IPeripherals* peripherals;
    int index;
    // write() reaches entries 0 to 2; execTX() copies the first TxWords entries into the slot.
    uint32_t TX[6]{};
    uint32_t TSR = 0;
    uint32_t RX[4]{};
    uint32_t SSISR = SSISR_TFS | SSISR_TDE;
    uint32_t CRA = 0;
    uint32_t CRB = 0;
    uint32_t TSMA = 0;
    uint32_t TSMB = 0;
    uint32_t RSMA = 0;
    uint32_t RSMB = 0;
    uint32_t rxSlot = 0;
    uint32_t rxFrameCounter = 0;
    uint32_t txSlot = 0;
    uint32_t txFrameCounter = 0;
    // Holds CRB_RE from the delivery of a slot until readRX() takes the word.
    uint32_t rxPending = 0;
    // Transmitters written since the last slot, in the bit places of CRB_TE so that the two can be
    // compared directly.
    uint32_t txWritten = 0;
    TxFrame txFrame;
    RxFrame rxFrame;
    Dma* dma;
    SampleClock* sampleClock = nullptr;
};
}  // namespace dsp56k
