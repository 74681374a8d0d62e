/*
 * Emulates one synchronous serial port, with register traffic entering through read() and write()
 * and audio slots served by execTX() and execRX(). CRB ties the two halves together, since its
 * enable bits decide whether a slot is served and its interrupt bits what is queued afterwards.
 * Software fills TX, the slot routine copies it into txFrame, and the audio port base gets the
 * frame after its last slot; received frames take the reverse path into RX. SSISR, txWritten and
 * rxPending carry the handshake between the register side and the slot side.
 */
#include "dsp56k/peripherals/essi.h"

#include <sstream>
#include <string>

#include "dsp56k/peripherals/core_access.h"
#include "dsp56k/peripherals/dma.h"
#include "dsp56k/peripherals/sample_clock.h"

namespace dsp56k {
namespace {
// Single bits stand beside the masks of whole fields, so 0x1f000 for M_DC is the union of M_DC0 to
// M_DC4.
constexpr RegisterBitName CraBits[] = {
    {0x1, "M_PM0"},     {0x2, "M_PM1"},       {0x4, "M_PM2"},     {0x8, "M_PM3"},      {0x10, "M_PM4"},
    {0x20, "M_PM5"},    {0x40, "M_PM6"},      {0x80, "M_PM7"},    {0xff, "M_PM"},      {0x800, "M_PSR"},
    {0x1000, "M_DC0"},  {0x2000, "M_DC1"},    {0x4000, "M_DC2"},  {0x8000, "M_DC3"},   {0x10000, "M_DC4"},
    {0x1f000, "M_DC"},  {0x40000, "M_ALC"},   {0x80000, "M_WL0"}, {0x100000, "M_WL1"}, {0x200000, "M_WL2"},
    {0x380000, "M_WL"}, {0x400000, "M_SCC1"},
};

constexpr RegisterBitName CrbBits[] = {
    {0x1, "M_OF0"},        {0x2, "M_OF1"},        {0x3, "M_OF"},         {0x4, "M_SCD0"},      {0x8, "M_SCD1"},
    {0x10, "M_SCD2"},      {0x1c, "M_SCD"},       {0x20, "M_SCKD"},      {0x40, "M_SHFD"},     {0x80, "M_FSL0"},
    {0x100, "M_FSL1"},     {0x180, "M_FSL"},      {0x200, "M_FSR"},      {0x400, "M_FSP"},     {0x800, "M_CKP"},
    {0x1000, "M_SYN"},     {0x2000, "M_MOD"},     {0x4000, "M_SSTE2"},   {0x8000, "M_SSTE1"},  {0x10000, "M_SSTE0"},
    {0x1c000, "M_SSTE"},   {0x20000, "M_SSRE"},   {0x40000, "M_SSTIE"},  {0x80000, "M_SSRIE"}, {0x100000, "M_STLIE"},
    {0x200000, "M_SRLIE"}, {0x400000, "M_STEIE"}, {0x800000, "M_SREIE"},
};

constexpr RegisterBitName SsisrBits[] = {
    {0x1, "M_IF0"},  {0x2, "M_IF1"},  {0x4, "M_TFS"},  {0x8, "M_RFS"},
    {0x10, "M_TUE"}, {0x20, "M_ROE"}, {0x40, "M_TDE"}, {0x80, "M_RDF"},
};

// The order must follow the vectors upwards from int_ReceiveData in steps of two, because
// setSymbols() derives the vector from the position: entry 3, TransmitData, gives 0x30 + 6 = 0x36.
constexpr const char* VectorNames[6] = {
    "ReceiveData",  "ReceiveDataException",  "ReceiveLastSlot",
    "TransmitData", "TransmitDataException", "TransmitLastSlot",
};
}  // namespace

Essi::Essi(IPeripherals& owner, int index, Dma* dma) : Esxi(true), peripherals(&owner), index(index), dma(dma) {}

void Essi::logValue(const char* function, int line, const char* text, uint32_t value) const {
    std::ostringstream ss;
    ss << "ESSI" << index << " " << text << hex6(value);
    peripheralLog(function, line, ss.str());
}

void Essi::queue(uint32_t v) {
    // Without a DSP attached the request is dropped, not kept for later.
    if (peripherals->dsp) dspQueueInterrupt(*peripherals->dsp, vector(v));
}

// ---- register access ----

uint32_t Essi::read(uint32_t address) {
    // The subtraction is unsigned, so an address below the base wraps to a huge offset and ends in
    // the default case.
    switch (address - getBase()) {
        case OffRSMB: return readRSMB();
        case OffRSMA: return readRSMA();
        case OffTSMB: return readTSMB();
        case OffTSMA: return readTSMA();
        case OffCRA: return readCRA();
        case OffCRB: return readCRB();
        case OffSSISR: return readSR();
        case OffRX: return readRX();
        case OffTSR: return readTSR();
        case OffTX2: return readTX(2);
        case OffTX1: return readTX(1);
        case OffTX0: return readTX(0);
        default: return 0;
    }
}

void Essi::write(uint32_t address, uint32_t value) {
    switch (address - getBase()) {
        case OffRSMB: return writeRSMB(value);
        case OffRSMA: return writeRSMA(value);
        case OffTSMB: return writeTSMB(value);
        case OffTSMA: return writeTSMA(value);
        case OffCRA: return writeCRA(value);
        case OffCRB: return writeCRB(value);
        case OffSSISR: return writeSR(value);
        case OffRX: return writeRX(value);
        case OffTSR: return writeTSR(value);
        case OffTX2: return writeTX(2, value);
        case OffTX1: return writeTX(1, value);
        case OffTX0: return writeTX(0, value);
        default: return;
    }
}

uint32_t Essi::readTX(uint32_t n) {
    logValue("readTX", 271, "Read TX, returning ", TX[n]);
    return TX[n];
}
uint32_t Essi::readTSR() {
    logValue("readTSR", 277, "Read TSR, returning ", TSR);
    return TSR;
}
uint32_t Essi::readCRA() {
    logValue("readCRA", 303, "Read CRA, returning ", CRA);
    return CRA;
}
uint32_t Essi::readCRB() {
    logValue("readCRB", 309, "Read CRB, returning ", CRB);
    return CRB;
}
uint32_t Essi::readTSMA() {
    logValue("readTSMA", 315, "Read TSMA, returning ", TSMA);
    return TSMA;
}
uint32_t Essi::readTSMB() {
    logValue("readTSMB", 321, "Read TSMB, returning ", TSMB);
    return TSMB;
}
uint32_t Essi::readRSMA() {
    logValue("readRSMA", 327, "Read RSMA, returning ", RSMA);
    return RSMA;
}
uint32_t Essi::readRSMB() {
    logValue("readRSMB", 333, "Read RSMB, returning ", RSMB);
    return RSMB;
}

uint32_t Essi::readRX() {
    // With the receiver off the read yields 0 and leaves the flags and the pending mark as they
    // are.
    if (!(CRB & CRB_RE)) return 0;
    // If the mark were still set at the next execRX(), that call would report an overrun.
    rxPending = 0;
    SSISR &= ~(SSISR_ROE | SSISR_RDF);
    return RX[0];
}

void Essi::writeTX(uint32_t n, uint32_t value) {
    TX[n] = value;
    // Register n maps to bit 16 - n, the place of its enable bit in CRB: TX0 gives 0x10000, TX1
    // 0x8000 and TX2 0x4000.
    txWritten |= 1u << (16 - n);
    // With TE0 and TE1 on, writing TX0 alone gives 0x10000 against 0x18000 and the flags stay; the
    // write to TX1 completes the set and clears them.
    if (txWritten == (CRB & CRB_TE)) SSISR &= ~(SSISR_TUE | SSISR_TDE);
}

void Essi::writeTSR(uint32_t value) {
    logValue("writeTSR", 353, "Write TSR = ", value);
    TSR = value;
}
void Essi::writeRX(uint32_t value) {
    logValue("writeRX", 359, "Write RX = ", value);
    RX[0] = value;
}
void Essi::writeSR(uint32_t value) {
    logValue("writeSR", 365, "Write SR = ", value);
    SSISR = value;
}
void Essi::writeCRA(uint32_t value) {
    logValue("writeCRA", 371, "Write CRA = ", value);
    CRA = value;
}
void Essi::writeTSMA(uint32_t value) {
    logValue("writeTSMA", 397, "Write TSMA = ", value);
    TSMA = value;
}
void Essi::writeTSMB(uint32_t value) {
    logValue("writeTSMB", 403, "Write TSMB = ", value);
    TSMB = value;
}
void Essi::writeRSMA(uint32_t value) {
    logValue("writeRSMA", 409, "Write RSMA = ", value);
    RSMA = value;
}
void Essi::writeRSMB(uint32_t value) {
    logValue("writeRSMB", 415, "Write RSMB = ", value);
    RSMB = value;
}

void Essi::writeCRB(uint32_t value) {
    logValue("writeCRB", 377, "Write CRB = ", value);
    const uint32_t old = CRB;
    // Stored before the calls below, because execTX() takes its enables from CRB.
    CRB = value;
    const uint32_t changed = old ^ value;
    // A write that changes only interrupt enables or other bits must not disturb the slot timing,
    // so it stops here.
    if (!(changed & (CRB_RE | CRB_TE))) return;
    if (sampleClock) sampleClock->resync();
    peripherals->scheduleExec(0);
    // Serves a slot at once instead of waiting for the clock; if the write switched the last
    // transmitter off, execTX() returns without effect.
    if (changed & CRB_TE) execTX();
}

// ---- slots ----

void Essi::execTX() {
    const uint32_t enabled = CRB & CRB_TE;
    if (!enabled) return;

    // TX is not cleared after the copy, so a slot without fresh writes sends the previous words
    // again.
    auto& entry = txFrame.entries[txSlot];
    for (size_t i = 0; i < TxWords; ++i) entry[i] = TX[i];

    // An underrun means that at least one enabled transmitter got no word since the last slot:
    // 0x18000 enabled with 0x10000 written sets TUE.
    if ((enabled & txWritten) != enabled) SSISR |= SSISR_TUE;
    SSISR |= SSISR_TDE;
    // Cleared before the DMA trigger, so that words written to TX during the trigger count for the
    // next slot.
    txWritten = 0;
    if (dma) dma->trigger(getTransmitRequestSource());

    if (txSlot == 0)
        SSISR |= SSISR_TFS;
    else
        SSISR &= ~SSISR_TFS;

    ++txSlot;
    // The divider holds the slot count minus one: with dc() = 1, slots 0 and 1 go out, then txSlot
    // = 2 ends the frame with a count of 2. The greater-than test also ends a frame whose divider
    // was lowered midway.
    if (txSlot > dc()) {
        txFrame.count = dc() + 1;
        writeTxFrame(txFrame);
        ++txFrameCounter;
        txFrame.count = 0;
        txSlot = 0;
        if (CRB & CRB_TLIE) queue(int_TransmitLastSlot);
    }

    // The exception takes the place of the ordinary data interrupt, so at most one of the two is
    // queued per slot. With TEIE off, TUE stays set and TIE is served as usual.
    if ((SSISR & SSISR_TUE) && (CRB & CRB_TEIE)) {
        queue(int_TransmitDataException);
        SSISR &= ~SSISR_TUE;
    } else if (CRB & CRB_TIE) {
        queue(int_TransmitData);
    }
}

void Essi::execRX() {
    if (!(CRB & CRB_RE)) return;

    if (rxPending != 0) SSISR |= SSISR_ROE;
    // The whole frame is fetched at slot 0 and handed out slot by slot; if it holds fewer slots
    // than the divider asks for, the later ones leave RX at its former words.
    if (rxSlot == 0) readRxFrame(rxFrame);
    if (rxSlot < rxFrame.count) {
        const auto& entry = rxFrame.entries[rxSlot];
        for (size_t i = 0; i < RxWords; ++i) RX[i] = entry[i];
    }
    SSISR |= SSISR_RDF;
    // Set before the DMA trigger, so that a read made during the trigger can clear it again.
    rxPending = CRB & CRB_RE;
    if (dma) dma->trigger(getReceiveRequestSource());

    if (rxSlot == 0)
        SSISR |= SSISR_RFS;
    else
        SSISR &= ~SSISR_RFS;

    if ((SSISR & SSISR_ROE) && (CRB & CRB_REIE)) {
        queue(int_ReceiveDataException);
        SSISR &= ~SSISR_ROE;
    } else if (CRB & CRB_RIE) {
        queue(int_ReceiveData);
    }

    // Advanced after the frame sync test above, which needs the number of the slot just served.
    ++rxSlot;
    if (rxSlot > dc()) {
        ++rxFrameCounter;
        rxSlot = 0;
    }
}

// ---- names ----

void Essi::setSymbols(Disassembler& disasm) const {
    const uint32_t base = getBase();
    const std::string n = std::to_string(index);
    auto reg = [&](uint32_t off, const std::string& name) { addRegisterSymbol(disasm, base + off, name); };

    reg(OffTX0, "M_TX" + n + "0");
    reg(OffTX1, "M_TX" + n + "1");
    reg(OffTX2, "M_TX" + n + "2");
    reg(OffTSR, "M_TSR" + n);
    reg(OffRX, "M_RX" + n);
    reg(OffSSISR, "M_SSISR" + n);
    reg(OffCRB, "M_CRB" + n);
    reg(OffCRA, "M_CRA" + n);
    reg(OffTSMA, "M_TSMA" + n);
    reg(OffTSMB, "M_TSMB" + n);
    reg(OffRSMA, "M_RSMA" + n);
    reg(OffRSMB, "M_RSMB" + n);
    const char* port = index ? "D" : "C";
    // Offsets 0xd to 0xf get names here, although read() and write() do not decode them.
    reg(0xd, std::string("M_PDR") + port);
    reg(0xe, std::string("M_PRR") + port);
    reg(0xf, std::string("M_PCR") + port);

    addBitSymbols(disasm, PeriphSymbolArea::X, base + OffCRA, CraBits);
    addBitSymbols(disasm, PeriphSymbolArea::X, base + OffCRB, CrbBits);
    addBitSymbols(disasm, PeriphSymbolArea::X, base + OffSSISR, SsisrBits);
    addAreaBitSymbol(disasm, PeriphSymbolArea::X, base + OffTSMA, 0xffff, "M_SSTSA");
    addAreaBitSymbol(disasm, PeriphSymbolArea::X, base + OffTSMB, 0xffff, "M_SSTSB");
    addAreaBitSymbol(disasm, PeriphSymbolArea::X, base + OffRSMA, 0xffff, "M_SSRSA");
    addAreaBitSymbol(disasm, PeriphSymbolArea::X, base + OffRSMB, 0xffff, "M_SSRSB");

    const std::string prefix = "int_ESSI" + n + "_";
    for (uint32_t i = 0; i < 6; ++i) addVectorSymbol(disasm, vector(int_ReceiveData + 2 * i), prefix + VectorNames[i]);
}
}  // namespace dsp56k
