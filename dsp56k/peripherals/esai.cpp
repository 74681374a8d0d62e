/*
 * Runs a serial audio port slot by slot and gives the DSP register access to it. Each execTX call
 * copies the transmit registers into one slot of a frame and hands the frame over after the last
 * slot; execRX unpacks an incoming frame into the receive registers the same way. SAISR carries
 * the outcome of both directions, while txWritten and rxPending record which data registers the
 * program or a DMA transfer has served since the last active slot. A slot first updates data and
 * status, then requests DMA, and queues its data interrupt towards the end. Control register
 * writes can rewind the slot position, resynchronise the sample clock and run the first transmit
 * slot at once.
 */
#include "dsp56k/peripherals/esai.h"

#include <cstring>
#include <sstream>

#include "dsp56k/peripherals/core_access.h"
#include "dsp56k/peripherals/dma.h"
#include "dsp56k/peripherals/sample_clock.h"

namespace dsp56k {
namespace {
constexpr RegisterBitName SaisrBits[] = {
    {0x20000, "M_TODE"}, {0x10000, "M_TEDE"}, {0x8000, "M_TDE"}, {0x4000, "M_TUE"}, {0x2000, "M_TFS"},
    {0x400, "M_RODF"},   {0x200, "M_REDF"},   {0x100, "M_RDF"},  {0x80, "M_ROE"},   {0x40, "M_RFS"},
    {0x4, "M_IF2"},      {0x2, "M_IF1"},      {0x1, "M_IF0"},
};

// Field masks stand beside their single bits, so one bit can appear under two names: 0x7c00
// (M_TSWS) spans 0x4000 down to 0x400.
constexpr RegisterBitName TcrBits[] = {
    {0x800000, "M_TLIE"}, {0x400000, "M_TIE"}, {0x200000, "M_TEDIE"}, {0x100000, "M_TEIE"}, {0x80000, "M_TPR"},
    {0x20000, "M_PADC"},  {0x10000, "M_TFSR"}, {0x8000, "M_TFSL"},    {0x7c00, "M_TSWS"},   {0x4000, "M_TSWS4"},
    {0x2000, "M_TSWS3"},  {0x1000, "M_TSWS2"}, {0x800, "M_TSWS1"},    {0x400, "M_TSWS0"},   {0x300, "M_TMOD"},
    {0x200, "M_TMOD1"},   {0x100, "M_TMOD0"},  {0x80, "M_TWA"},       {0x40, "M_TSHFD"},    {0x3f, "M_TEM"},
    {0x20, "M_TE5"},      {0x10, "M_TE4"},     {0x8, "M_TE3"},        {0x4, "M_TE2"},       {0x2, "M_TE1"},
    {0x1, "M_TE0"},
};

// Four receiver enables (mask 0xf) stand against six transmitter enables (0x3f) in TCR.
constexpr RegisterBitName RcrBits[] = {
    {0x800000, "M_RLIE"}, {0x400000, "M_RIE"}, {0x200000, "M_REDIE"}, {0x100000, "M_REIE"}, {0x80000, "M_RPR"},
    {0x10000, "M_RFSR"},  {0x8000, "M_RFSL"},  {0x7c00, "M_RSWS"},    {0x4000, "M_RSWS4"},  {0x2000, "M_RSWS3"},
    {0x1000, "M_RSWS2"},  {0x800, "M_RSWS1"},  {0x400, "M_RSWS0"},    {0x300, "M_RMOD"},    {0x200, "M_RMOD1"},
    {0x100, "M_RMOD0"},   {0x80, "M_RWA"},     {0x40, "M_RSHFD"},     {0xf, "M_REM"},       {0x8, "M_RE3"},
    {0x4, "M_RE2"},       {0x2, "M_RE1"},      {0x1, "M_RE0"},
};

constexpr RegisterBitName TccrBits[] = {
    {0x800000, "M_THCKD"}, {0x400000, "M_TFSD"}, {0x200000, "M_TCKD"}, {0x100000, "M_THCKP"}, {0x80000, "M_TFSP"},
    {0x40000, "M_TCKP"},   {0x3c000, "M_TFP"},   {0x20000, "M_TFP3"},  {0x10000, "M_TFP2"},   {0x8000, "M_TFP1"},
    {0x4000, "M_TFP0"},    {0x3e00, "M_TDC"},    {0x2000, "M_TDC4"},   {0x1000, "M_TDC3"},    {0x800, "M_TDC2"},
    {0x400, "M_TDC1"},     {0x200, "M_TDC0"},    {0x100, "M_TPSR"},    {0xff, "M_TPM"},       {0x80, "M_TPM7"},
    {0x40, "M_TPM6"},      {0x20, "M_TPM5"},     {0x10, "M_TPM4"},     {0x8, "M_TPM3"},       {0x4, "M_TPM2"},
    {0x2, "M_TPM1"},       {0x1, "M_TPM0"},
};

constexpr RegisterBitName RccrBits[] = {
    {0x800000, "M_RHCKD"}, {0x400000, "M_RFSD"}, {0x200000, "M_RCKD"}, {0x100000, "M_RHCKP"}, {0x80000, "M_RFSP"},
    {0x40000, "M_RCKP"},   {0x3c000, "M_RFP"},   {0x20000, "M_RFP3"},  {0x10000, "M_RFP2"},   {0x8000, "M_RFP1"},
    {0x4000, "M_RFP0"},    {0x3e00, "M_RDC"},    {0x2000, "M_RDC4"},   {0x1000, "M_RDC3"},    {0x800, "M_RDC2"},
    {0x400, "M_RDC1"},     {0x200, "M_RDC0"},    {0x100, "M_RPSR"},    {0xff, "M_RPM"},       {0x80, "M_RPM7"},
    {0x40, "M_RPM6"},      {0x20, "M_RPM5"},     {0x10, "M_RPM4"},     {0x8, "M_RPM3"},       {0x4, "M_RPM2"},
    {0x2, "M_RPM1"},       {0x1, "M_RPM0"},
};

std::string controlLine(const char* what, uint32_t value) {
    std::ostringstream ss;
    ss << "Write ESAI " << what << " " << hex6(value);
    return ss.str();
}
}  // namespace

// Index 2 selects the second port, whose interrupt vectors lie 0x40 above those of the first.
// Other indexes use the vectors unshifted.
Esai::Esai(IPeripherals& owner, int index, Dma* dma)
    : Esxi(true), peripherals(&owner), index(index), vectorOffset(index == 2 ? 0x40 : 0), dma(dma) {}

// With TCR and RCR zero, execTX and execRX return at once until a control write enables something.
// The slot masks start at 0xffff, so a program that leaves them alone has its slots active.
void Esai::reset() {
    SAISR = SaisrAfterReset;
    SAICR = TCR = RCR = TCCR = RCCR = 0;
    for (auto& t : TX) t = 0;
    for (auto& r : RX) r = 0;
    txFrame.count = 0;
    rxFrame.count = 0;
    txWritten = 0;
    rxPending = 0;
    txSlot = 0;
    txFrameCounter = 0;
    underrunSlots = 0;
    rxSlot = 0;
    rxFrameCounter = 0;
    TSMA = TSMB = RSMA = RSMB = 0xffff;
}

// Registers an empty function and keeps its id. Interrupts raised by queue() go through
// peripherals->dsp, not through the pointer passed here.
void Esai::setDSP(DSP* dsp) {
    if (dsp) interruptId = static_cast<int32_t>(dspRegisterInterruptFunc(*dsp, [] {}));
}

// Without a DSP attached the interrupt is dropped, not kept for later.
void Esai::queue(uint32_t vector) {
    if (peripherals->dsp) dspQueueInterrupt(*peripherals->dsp, vector + static_cast<uint32_t>(vectorOffset));
}

// The flags fall once the written set equals the enabled set. With TEM = 0x3, writing TX0 gives
// 0x1 and leaves them set; writing TX1 gives 0x3 and clears them.
void Esai::writeTX(uint32_t n, uint32_t value) {
    TX[n] = value;
    txWritten |= 1u << n;
    if (txWritten == (TCR & M_TEM)) SAISR &= ~(M_TUE | M_TDE | M_TEDE);
}

// Reading has a side effect: it acknowledges this receiver, and the last outstanding one clears
// the receive flags. A disabled receiver yields 0 and changes nothing.
uint32_t Esai::readRX(uint32_t n) {
    if (!((RCR >> n) & 1)) return 0;
    rxPending &= ~(1u << n);
    if (rxPending == 0) SAISR &= ~(M_ROE | M_RDF | M_REDF);
    return RX[n];
}

void Esai::writeSlotToFrame() {
    // execTX has seen at least one transmitter enabled.
    const uint32_t enabled = TCR & M_TEM;

    static_assert(sizeof(TX) == sizeof(TxEntry));
    // The whole register set is copied, disabled transmitters included. A register not rewritten
    // since the previous slot therefore sends its old word again.
    std::memcpy(txFrame.entries[txSlot].data(), TX, sizeof(TX));

    const uint32_t bit = 1u << txSlot;
    // An underrun means some enabled transmitter was not written: enabled 0x3 with written 0x1
    // leaves 0x1, which differs from 0x3. underrunSlots keeps one bit per slot so that the log
    // gets a line when the trouble starts and one when it ends, while M_TUE is raised on every
    // occurrence.
    if ((enabled & txWritten) != enabled) {
        if (!(underrunSlots & bit)) reportUnderrun(enabled);
        underrunSlots |= bit;
        SAISR |= M_TUE;
    } else if (underrunSlots & bit) {
        reportUnderrunEnd();
        underrunSlots &= ~bit;
    }

    SAISR |= M_TDE;
    // Must precede the DMA request. A transfer served inside trigger() writes through writeTX, and
    // clearing afterwards would discard those marks and report an underrun in the next active
    // slot.
    txWritten = 0;
    if (dma) dma->trigger(getTransmitRequestSource());
}

// Has to run before writeSlotToFrame clears txWritten, since the message shows which registers
// were filled.
void Esai::reportUnderrun(uint32_t enabled) const {
    std::ostringstream ss;
    ss << "ESAI transmit underrun in slot " << txSlot << " from frame " << txFrameCounter << ", written is "
       << hex6(txWritten) << ", enabled is " << hex6(enabled);
    peripheralLog("writeSlotToFrame", 446, ss.str());
}

void Esai::reportUnderrunEnd() const {
    std::ostringstream ss;
    ss << "ESAI transmit underrun in slot " << txSlot << " ended in frame " << txFrameCounter;
    peripheralLog("writeSlotToFrame", 453, ss.str());
}

void Esai::execTX() {
    if (!(TCR & M_TEM)) return;

    const uint32_t s = txSlot;
    const uint32_t last = tdc();
    const bool active = slotActive(TSMA, TSMB, s);

    if (active) {
        // The transmit registers empty at the start of slot s; TEDE tells that s is an even
        // slot (slot 0, the frame-sync slot, is even), as REDF does on the receive side.
        writeSlotToFrame();
        if ((s & 1) == 0)
            SAISR |= M_TEDE;
        else
            SAISR &= ~M_TEDE;
    }

    // Frame sync follows the slot number alone, so the callback runs even when slot 0 is masked
    // off.
    if (s == 0) {
        SAISR |= M_TFS;
        if (frameSyncCallback) frameSyncCallback();
    } else {
        SAISR &= ~M_TFS;
    }

    // Masked slots advance the frame too, leaving their entry as it was. With tdc() = 1, slot 1
    // moves txSlot to 2, which exceeds 1: a frame of two slots goes out and counting restarts at
    // 0.
    txSlot = s + 1;
    if (txSlot > last) {
        txFrame.count = last + 1;
        writeTxFrame(txFrame);
        ++txFrameCounter;
        txFrame.count = 0;
        txSlot = 0;
        if (TCR & M_TLIE) queue(int_ESAI_TransmitLastSlot);
    }

    // At most one data interrupt is queued per slot, in the order exception, even slot, plain
    // data. Queueing the exception consumes M_TUE, so one underrun does not raise it again in the
    // next slot.
    if (active) {
        if ((SAISR & M_TUE) && (TCR & M_TEIE)) {
            queue(int_ESAI_TransmitDataException);
            SAISR &= ~M_TUE;
        } else if ((SAISR & M_TEDE) && (TCR & M_TEDIE)) {
            queue(int_ESAI_TransmitEvenData);
        } else if (TCR & M_TIE) {
            queue(int_ESAI_TransmitData);
        }
    }
}

void Esai::execRX() {
    if (!(RCR & M_REM)) return;

    const uint32_t s = rxSlot;
    const bool active = slotActive(RSMA, RSMB, s);

    if (active) {
        // Bits still pending here belong to words from the previous active slot that were not read
        // before being replaced.
        if (rxPending != 0) SAISR |= M_ROE;
        if (s == 0) readRxFrame(rxFrame);
        // A frame shorter than the slot count leaves RX with its earlier words, yet the slot still
        // reports data received.
        if (s < rxFrame.count) {
            const auto& entry = rxFrame.entries[s];
            for (size_t i = 0; i < RxWords; ++i) RX[i] = entry[i];
        }
        SAISR |= M_RDF;
        // Set before the DMA request so that reads made inside trigger() can clear these bits
        // through readRX.
        rxPending = RCR & M_REM;
        if (dma) dma->trigger(getReceiveRequestSource());
        if ((s & 1) == 0)
            SAISR |= M_REDF;
        else
            SAISR &= ~M_REDF;
    }

    if (s == 0)
        SAISR |= M_RFS;
    else
        SAISR &= ~M_RFS;

    if (active) {
        if ((SAISR & M_ROE) && (RCR & M_REIE)) {
            queue(int_ESAI_ReceiveDataException);
            SAISR &= ~M_ROE;
        } else if ((SAISR & M_REDF) && (RCR & M_REDIE)) {
            queue(int_ESAI_ReceiveEvenData);
        } else if (RCR & M_RIE) {
            queue(int_ESAI_ReceiveData);
        }
    }

    // rdc() is the index of the last slot, so rdc() = 1 gives two slots per frame.
    rxSlot = s + 1;
    if (rxSlot > rdc()) {
        ++rxFrameCounter;
        rxSlot = 0;
    }
}

// Shared by both directions: a change of transmitter or receiver enables resynchronises the one
// sample clock. Without a clock it does nothing.
void Esai::restartClock() {
    if (!sampleClock) return;
    sampleClock->resync();
    peripherals->scheduleExec(0);
}

void Esai::writeTransmitControlRegister(uint32_t value) {
    peripheralLog("writeTransmitControlRegister", 231, controlLine("TCR", value));

    // Any write to TCR drops a recorded underrun, even one that repeats the old value.
    SAISR &= ~M_TUE;
    const uint32_t old = TCR;
    TCR = value;
    // Changing interrupt enables or other mode bits must not disturb a running frame, so the rest
    // is reserved for changed transmitter enables.
    if (((old ^ value) & M_TEM) == 0) return;

    // Rewinding applies to a start from fully off. Adding a transmitter while another runs, say
    // TEM 0x1 to 0x3, keeps the slot position.
    const bool wasOff = (old & M_TEM) == 0;
    if (wasOff) {
        txSlot = 0;
        txFrame.count = 0;
        underrunSlots = 0;
    }

    if (sampleClock) {
        restartClock();
        // Slot 0 is sent right on enabling, provided an attached clock is running. txWritten
        // survives until here, so a word put in TX0 before TEM goes from 0 to 0x1 counts for that
        // slot and avoids an underrun.
        if (sampleClock->isRunning() && wasOff) execTX();
    } else if (wasOff) {
        execTX();
    }
}

void Esai::writeReceiveControlRegister(uint32_t value) {
    peripheralLog("writeReceiveControlRegister", 204, controlLine("RCR", value));

    const uint32_t old = RCR;
    RCR = value;
    if (((old ^ value) & M_REM) == 0) return;

    // As on the transmit side, starting from fully off begins at slot 0, but no slot is run here;
    // the first one waits for the next execRX.
    if ((old & M_REM) == 0) {
        rxSlot = 0;
        rxFrame.count = 0;
    }
    restartClock();
}

void Esai::writeTransmitClockControlRegister(uint32_t value) {
    peripheralLog("writeTransmitClockControlRegister", 271, controlLine("TCCR", value));
    const uint32_t old = TCCR;
    TCCR = value;
    // A new frame length could leave txSlot beyond the last slot, so counting restarts. Clock
    // divider changes keep the position.
    if ((old ^ value) & M_TDC) txSlot = 0;
}

void Esai::writeReceiveClockControlRegister(uint32_t value) {
    peripheralLog("writeReceiveClockControlRegister", 285, controlLine("RCCR", value));
    const uint32_t old = RCCR;
    RCCR = value;
    if ((old ^ value) & M_RDC) rxSlot = 0;
}

void Esai::writeControlRegister(uint32_t value) {
    peripheralLog("writeControlRegister", 327, controlLine("CR", value));
    SAICR = value;
}

// The second port's registers live in Y space, SecondPortOffset below the first port's addresses,
// and get the suffix _1 to keep the names apart.
void Esai::setSymbols(Disassembler& disasm, int portIndex) const {
    const bool second = portIndex == 2;
    const PeriphSymbolArea area = second ? PeriphSymbolArea::Y : PeriphSymbolArea::X;
    const uint32_t off = second ? SecondPortOffset : 0;
    const std::string suffix = second ? "_1" : "";

    auto reg = [&](uint32_t address, const std::string& name) {
        addAreaSymbol(disasm, area, address - off, name + suffix);
    };

    for (uint32_t i = 0; i < 6; ++i) reg(M_TX0 + i, "M_TX" + std::to_string(i));
    reg(M_TSR, "M_TSR");
    for (uint32_t i = 0; i < 4; ++i) reg(M_RX0 + i, "M_RX" + std::to_string(i));
    reg(M_SAISR, "M_SAISR");
    reg(M_SAICR, "M_SAICR");
    reg(M_TCR, "M_TCR");
    reg(M_TCCR, "M_TCCR");
    reg(M_RCR, "M_RCR");
    reg(M_RCCR, "M_RCCR");
    reg(M_TSMA, "M_TSMA");
    reg(M_TSMB, "M_TSMB");
    reg(M_RSMA, "M_RSMA");
    reg(M_RSMB, "M_RSMB");
    if (!second) {
        reg(M_PDRC, "M_PDRC");
        reg(M_PRRC, "M_PRRC");
        reg(M_PCRC, "M_PCRC");
    }

    addBitSymbols(disasm, area, M_SAISR - off, SaisrBits);
    addBitSymbols(disasm, area, M_TCR - off, TcrBits);
    addBitSymbols(disasm, area, M_RCR - off, RcrBits);
    addBitSymbols(disasm, area, M_TCCR - off, TccrBits);
    addBitSymbols(disasm, area, M_RCCR - off, RccrBits);

    static constexpr const char* vectorNames[8] = {
        "ReceiveData",  "ReceiveEvenData",  "ReceiveDataException",  "ReceiveLastSlot",
        "TransmitData", "TransmitEvenData", "TransmitDataException", "TransmitLastSlot",
    };
    const std::string prefix = second ? "int_ESAI1_" : "int_ESAI_";
    const uint32_t voff = second ? 0x40 : 0;
    // Vectors are two words apart, so the order of vectorNames fixes the addresses: entry 4,
    // TransmitData, lands 8 above ReceiveData, plus 0x40 on the second port.
    for (uint32_t i = 0; i < 8; ++i)
        addAreaSymbol(disasm, PeriphSymbolArea::P, int_ESAI_ReceiveData + 2 * i + voff, prefix + vectorNames[i]);
}

// Returns false and leaves value untouched for an address it does not claim. Reading a receive
// register acknowledges it, so a probing read can clear status flags.
bool Esai::readRegister(uint32_t address, uint32_t& value) {
    if (address >= M_RX0 && address < M_RX0 + 4) {
        value = readRX(address - M_RX0);
        return true;
    }
    switch (address) {
        case M_SAISR: value = getStatus(); return true;
        case M_TCR: value = getTCR(); return true;
        case M_TCCR: value = getTCCR(); return true;
        case M_RCR: value = getRCR(); return true;
        case M_RCCR: value = getRCCR(); return true;
        case M_TSMA: value = getTSMA(); return true;
        case M_TSMB: value = getTSMB(); return true;
        case M_RSMA: value = getRSMA(); return true;
        case M_RSMB: value = getRSMB(); return true;
        default: return false;
    }
}

// Returns false for unclaimed addresses. A TCR write may run a complete transmit slot, including
// its DMA request and interrupts, before it returns.
bool Esai::writeRegister(uint32_t address, uint32_t value) {
    if (address >= M_TX0 && address <= M_TX5) {
        writeTX(address - M_TX0, value);
        return true;
    }
    switch (address) {
        case M_SAISR: setStatus(value); return true;
        case M_SAICR: writeControlRegister(value); return true;
        case M_TCR: writeTransmitControlRegister(value); return true;
        case M_TCCR: writeTransmitClockControlRegister(value); return true;
        case M_RCR: writeReceiveControlRegister(value); return true;
        case M_RCCR: writeReceiveClockControlRegister(value); return true;
        case M_TSMA: setTSMA(value); return true;
        case M_TSMB: setTSMB(value); return true;
        case M_RSMA: setRSMA(value); return true;
        case M_RSMB: setRSMB(value); return true;
        default: return false;
    }
}
}  // namespace dsp56k
