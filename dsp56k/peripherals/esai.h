#pragma once

// Enhanced serial audio interface: six transmitters, four receivers, network
// frames of up to 32 slots, status flags and the eight ESAI interrupts. The
// sample clock serves one slot per execTX / execRX call; whole frames leave and
// enter through the audio port base.

#include <cstdint>
#include <functional>

#include "dsp56k/peripherals/audio.h"
#include "dsp56k/peripherals/dma.h"

namespace dsp56k {
class Disassembler;
class DSP;
class IPeripherals;
class SampleClock;

class Esai final : public Esxi {
public:
    // SAISR bits.
    static constexpr uint32_t M_IF0 = 1u << 0;
    static constexpr uint32_t M_IF1 = 1u << 1;
    static constexpr uint32_t M_IF2 = 1u << 2;
    static constexpr uint32_t M_RFS = 1u << 6;
    static constexpr uint32_t M_ROE = 1u << 7;
    static constexpr uint32_t M_RDF = 1u << 8;
    static constexpr uint32_t M_REDF = 1u << 9;
    static constexpr uint32_t M_RODF = 1u << 10;
    static constexpr uint32_t M_TFS = 1u << 13;
    static constexpr uint32_t M_TUE = 1u << 14;
    static constexpr uint32_t M_TDE = 1u << 15;
    static constexpr uint32_t M_TEDE = 1u << 16;
    static constexpr uint32_t M_TODE = 1u << 17;

    // TCR / RCR bits.
    static constexpr uint32_t M_TEM = 0x3f;
    static constexpr uint32_t M_REM = 0xf;
    static constexpr uint32_t M_TEIE = 1u << 20;
    static constexpr uint32_t M_TEDIE = 1u << 21;
    static constexpr uint32_t M_TIE = 1u << 22;
    static constexpr uint32_t M_TLIE = 1u << 23;
    static constexpr uint32_t M_REIE = 1u << 20;
    static constexpr uint32_t M_REDIE = 1u << 21;
    static constexpr uint32_t M_RIE = 1u << 22;
    static constexpr uint32_t M_RLIE = 1u << 23;

    // TCCR / RCCR frame divider.
    static constexpr uint32_t M_TDC = 0x1f << 9;
    static constexpr uint32_t M_RDC = 0x1f << 9;

    static constexpr uint32_t SaisrAfterReset = M_TFS | M_TDE;

    // Interrupt vectors of the first ESAI (the second adds vectorOffset $40).
    static constexpr uint32_t int_ESAI_ReceiveData = 0x30;
    static constexpr uint32_t int_ESAI_ReceiveEvenData = 0x32;
    static constexpr uint32_t int_ESAI_ReceiveDataException = 0x34;
    static constexpr uint32_t int_ESAI_ReceiveLastSlot = 0x36;
    static constexpr uint32_t int_ESAI_TransmitData = 0x38;
    static constexpr uint32_t int_ESAI_TransmitEvenData = 0x3a;
    static constexpr uint32_t int_ESAI_TransmitDataException = 0x3c;
    static constexpr uint32_t int_ESAI_TransmitLastSlot = 0x3e;

    // Register addresses of the first ESAI (X side).
    static constexpr uint32_t M_TX0 = 0xffffa0;
    static constexpr uint32_t M_TX1 = 0xffffa1;
    static constexpr uint32_t M_TX2 = 0xffffa2;
    static constexpr uint32_t M_TX3 = 0xffffa3;
    static constexpr uint32_t M_TX4 = 0xffffa4;
    static constexpr uint32_t M_TX5 = 0xffffa5;
    static constexpr uint32_t M_TSR = 0xffffa6;
    static constexpr uint32_t M_RX0 = 0xffffa8;
    static constexpr uint32_t M_SAISR = 0xffffb3;
    static constexpr uint32_t M_SAICR = 0xffffb4;
    static constexpr uint32_t M_TCR = 0xffffb5;
    static constexpr uint32_t M_TCCR = 0xffffb6;
    static constexpr uint32_t M_RCR = 0xffffb7;
    static constexpr uint32_t M_RCCR = 0xffffb8;
    static constexpr uint32_t M_TSMA = 0xffffb9;
    static constexpr uint32_t M_TSMB = 0xffffba;
    static constexpr uint32_t M_RSMA = 0xffffbb;
    static constexpr uint32_t M_RSMB = 0xffffbc;
    static constexpr uint32_t M_PDRC = 0xffffbd;
    static constexpr uint32_t M_PRRC = 0xffffbe;
    static constexpr uint32_t M_PCRC = 0xffffbf;
    // The second ESAI (Y side) sits $20 lower.
    static constexpr uint32_t SecondPortOffset = 0x20;

    Esai(IPeripherals& owner, int index, Dma* dma);

    void reset();
    void setDSP(DSP* dsp);

    // The sample clock that serves this port; its phase restarts when the
    // enables change. Without one a first enable serves slot 0 at once.
    void setSampleClock(SampleClock* clock) { sampleClock = clock; }
    SampleClock* getSampleClock() const { return sampleClock; }

    void execTX() override;
    void execRX() override;
    uint32_t getTxEnable() const override { return TCR & M_TEM; }
    uint32_t getRxEnable() const override { return RCR & M_REM; }

    void writeTX(uint32_t n, uint32_t value);
    uint32_t readRX(uint32_t n);

    void writeTransmitControlRegister(uint32_t value);
    void writeReceiveControlRegister(uint32_t value);
    void writeTransmitClockControlRegister(uint32_t value);
    void writeReceiveClockControlRegister(uint32_t value);
    void writeControlRegister(uint32_t value);

    void setSymbols(Disassembler& disasm, int portIndex) const;

    // The port's register decoding, in the first port's addresses (the second
    // port's set adds SecondPortOffset first). Reads: RX0-RX3, SAISR, TCR, TCCR,
    // RCR, RCCR and the slot masks. Writes: TX0-TX5, SAISR, SAICR and the same
    // control and slot-mask registers. False for any other address (TSR, the
    // SAICR read and port C are the set's).
    bool readRegister(uint32_t address, uint32_t& value);
    bool writeRegister(uint32_t address, uint32_t value);

    void setDma(Dma* d) { dma = d; }
    void setStatus(uint32_t value) { SAISR = value; }
    void setTSMA(uint32_t v) { TSMA = v; }
    void setTSMB(uint32_t v) { TSMB = v; }
    void setRSMA(uint32_t v) { RSMA = v; }
    void setRSMB(uint32_t v) { RSMB = v; }

    uint32_t getStatus() const { return SAISR; }
    uint32_t* getStatusPointer() { return &SAISR; }
    uint32_t getSAICR() const { return SAICR; }
    uint32_t getTCR() const { return TCR; }
    uint32_t getRCR() const { return RCR; }
    uint32_t getTCCR() const { return TCCR; }
    uint32_t getRCCR() const { return RCCR; }
    uint32_t getTSMA() const { return TSMA; }
    uint32_t getTSMB() const { return TSMB; }
    uint32_t getRSMA() const { return RSMA; }
    uint32_t getRSMB() const { return RSMB; }
    uint32_t getTX(uint32_t n) const { return TX[n]; }
    uint32_t getRX(uint32_t n) const { return RX[n]; }
    uint32_t getTxSlot() const { return txSlot; }
    uint32_t getRxSlot() const { return rxSlot; }
    uint32_t getTxFrameCounter() const { return txFrameCounter; }
    uint32_t getRxFrameCounter() const { return rxFrameCounter; }
    uint32_t getTxWritten() const { return txWritten; }
    uint32_t getRxPending() const { return rxPending; }
    uint32_t getUnderrunSlots() const { return underrunSlots; }
    int getIndex() const { return index; }
    int getVectorOffset() const { return vectorOffset; }
    int32_t getInterruptId() const { return interruptId; }
    const TxFrame& getTxFrame() const { return txFrame; }
    const RxFrame& getRxFrame() const { return rxFrame; }

    uint32_t getTransmitRequestSource() const {
        return index == 2 ? Dma::RequestEsai1Transmit : Dma::RequestEsaiTransmit;
    }
    uint32_t getReceiveRequestSource() const { return index == 2 ? Dma::RequestEsai1Receive : Dma::RequestEsaiReceive; }

    // Called at every transmit slot 0 when installed.
    std::function<void()> frameSyncCallback;

private:
    uint32_t tdc() const { return (TCCR & M_TDC) >> 9; }
    uint32_t rdc() const { return (RCCR & M_RDC) >> 9; }
    static bool slotActive(uint32_t maskA, uint32_t maskB, uint32_t slot) {
        return slot < 16 ? ((maskA >> slot) & 1) != 0 : ((maskB >> (slot - 16)) & 1) != 0;
    }
    void writeSlotToFrame();
    // (the log lines of a slot that went out without all its enabled words, and of its end)
    [[gnu::cold, gnu::noinline]] void reportUnderrun(uint32_t enabled) const;
    [[gnu::cold, gnu::noinline]] void reportUnderrunEnd() const;
    void queue(uint32_t vector);
    void restartClock();

    IPeripherals* peripherals;
    int index;
    int vectorOffset;
    Dma* dma;
    SampleClock* sampleClock = nullptr;
    uint32_t SAISR = SaisrAfterReset;
    uint32_t SAICR = 0;
    uint32_t TCR = 0;
    uint32_t RCR = 0;
    uint32_t RCCR = 0;
    uint32_t TCCR = 0;
    uint32_t TX[6]{};
    uint32_t RX[4]{};
    TxFrame txFrame;
    RxFrame rxFrame;
    uint32_t txWritten = 0;
    uint32_t rxPending = 0;
    uint32_t txSlot = 0;
    uint32_t txFrameCounter = 0;
    uint32_t underrunSlots = 0;
    uint32_t rxSlot = 0;
    uint32_t rxFrameCounter = 0;
    uint32_t TSMA = 0xffff;
    uint32_t TSMB = 0xffff;
    uint32_t RSMA = 0xffff;
    uint32_t RSMB = 0xffff;
    int32_t interruptId = 0;
};
}  // namespace dsp56k
