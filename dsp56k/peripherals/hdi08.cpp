/*
 * Connects the DSP to a host through two word queues, one for each direction. The DSP side works
 * through the register methods, and the host side fills the receive queue, drains the transmit
 * queue and sets two flags. execEnabled() joins them: it announces received words and free
 * transmit space by interrupt or DMA, and returns how long it can wait before it must run again.
 * Methods that give it new work call pullForward() so that it runs soon. Host flags travel through
 * an atomic word and enter HSR only when the DSP side applies them.
 */
#include "dsp56k/peripherals/hdi08.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "dsp56k/peripherals/core_access.h"
#include "dsp56k/peripherals/dma.h"

namespace dsp56k {
namespace {
constexpr uint32_t HostFlagBits = HDI08::HSR_HF0 | HDI08::HSR_HF1;

uint32_t hostFlagWord(uint8_t hf0, uint8_t hf1) { return (hf0 ? HDI08::HSR_HF0 : 0) | (hf1 ? HDI08::HSR_HF1 : 0); }

// Relies on the bit test instructions lying together in the enumeration, from Btst_ea to Btst_D.
bool isBitTest(Instruction inst) { return inst >= Btst_ea && inst <= Btst_D; }

void sleepPoll() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
}  // namespace

// The 56303 has its own DMA request numbers, 19 and 20. For kinds other than the 56362 and 56303
// the DMA pointer is dropped, which leaves the interrupt as the means of delivery.
HDI08::HDI08(IPeripherals& owner, Dma* dma)
    : owner(&owner),
      rxDmaRequest(owner.kind == IPeripherals::Kind56303 ? 19 : Dma::RequestHdi08Receive),
      txDmaRequest(owner.kind == IPeripherals::Kind56303 ? 20 : Dma::RequestHdi08Transmit),
      dma(owner.kind == IPeripherals::Kind56362 || owner.kind == IPeripherals::Kind56303 ? dma : nullptr) {}

uint64_t HDI08::now() const { return owner->dsp ? dspInstructions(*owner->dsp) : 0; }

void HDI08::pullForward() {
    if (owner->dsp) owner->scheduleExec(0);
}

void HDI08::applyHostFlags() {
    const uint32_t f = hostFlags.load(std::memory_order_acquire);
    // Until the host has set flags once, HSR keeps its own two bits; afterwards just these two are
    // replaced.
    if (f & HostFlagsValid) HSR = (HSR & ~HostFlagBits) | (f & HostFlagBits);
}

// ---- DSP side ----

uint32_t HDI08::readStatusRegister() {
    // The host flags and HRDF are brought up to date at the read, so a polling program sees a
    // queued word even before execEnabled() has announced it.
    applyHostFlags();
    if (rxQueue.empty())
        HSR &= ~HSR_HRDF;
    else
        HSR |= HSR_HRDF;
    return HSR;
}

uint32_t HDI08::readRX(Instruction inst) {
    pullForward();

    if (rxQueue.empty()) {
        std::ostringstream ss;
        ss << "Empty read, PC=" << hex6(owner->dsp ? owner->dsp->getPC() : 0) << ", processingMode=" << std::hex
           << (owner->dsp ? owner->dsp->getInterruptState() : 0);
        peripheralLog("readRX", 124, ss.str());
        // An announced word may have been removed by clearRX() before this read; without this
        // reset, execEnabled() would hold back the next delivery.
        rxDeliveryPending = 0;
        return 0;
    }

    // A bit test looks at the word without taking it.
    if (isBitTest(inst)) return rxQueue.front();

    uint32_t word = 0;
    rxQueue.pop(word);
    // Allows execEnabled() to announce the next word.
    rxDeliveryPending = 0;
    if (receiveReadCallback) receiveReadCallback();
    return word;
}

void HDI08::writeControlRegister(uint32_t value) {
    const uint32_t old = HCR;
    HCR = value;
    // Called after HCR is stored, so the callback can read the new value.
    if (flagsCallback) flagsCallback();
    // Switching the interrupt on while the transmitter is already empty must raise it without a
    // preceding write. Only the change from 0 to 1 counts, so writing the same value again adds no
    // signal.
    if (!(old & HCR_HTIE) && (value & HCR_HTIE) && (HSR & HSR_HTDE))
        pendingTxSignals.fetch_add(1, std::memory_order_relaxed);
    pullForward();
}

void HDI08::writePortControlRegister(uint32_t value) {
    std::ostringstream ss;
    ss << "Write HDI08 HPCR " << hex6(value);
    peripheralLog("writePortControlRegister", 393, ss.str());
    HPCR = value;
    pullForward();
}

void HDI08::writeTX(uint32_t value) {
    if (txQueue.full()) {
        // Nobody drains the queue: the DSP goes on, the word is lost.
        const uint64_t n = droppedTxWords.fetch_add(1, std::memory_order_relaxed) + 1;
        // Logs the first loss and then one in 1024, at n = 1, 1024, 2048 and so on, to keep a
        // stalled host from flooding the log.
        if (n == 1 || (n & 1023) == 0) {
            std::ostringstream ss;
            ss << "Transmit queue full (" << QueueSize << " words), dropped " << hex6(value) << std::dec << ", " << n
               << " words dropped so far";
            peripheralLog("writeTX", 168, ss.str());
        }
    } else {
        txQueue.push(value);
    }
    // A dropped word goes through the same steps as a queued one, so the DSP program still gets
    // its transmit empty event and does not stall.
    HSR &= ~HSR_HTDE;
    pendingTxSignals.fetch_add(1, std::memory_order_relaxed);
    if (transmitWrittenCallback) transmitWrittenCallback();
    pullForward();
}

void HDI08::writeHDR(uint32_t value) {
    HDR = value;
    if (portDataCallback) portDataCallback(value);
}

uint32_t HDI08::execEnabled() {
    applyHostFlags();

    // A word is delivered when the interrupt is on or a DMA channel waits for it.
    if (!rxDeliveryPending && !rxQueue.empty() &&
        ((HCR & HCR_HRIE) || (dma && !dma->getRequestList(rxDmaRequest).empty()))) {
        const uint64_t t = now();
        const uint64_t elapsed = t - lastRxDelivery;
        // Deliveries are spaced by rxInterval instructions: with an interval of 100 and 30
        // elapsed, the result 70 is the time left to wait.
        if (elapsed < rxInterval) return static_cast<uint32_t>(rxInterval - elapsed);
        if ((HCR & HCR_HRIE) && owner->dsp) dspQueueInterrupt(*owner->dsp, int_hdi08_receiveDataFull);
        lastRxDelivery = t;
        // Holds back further words until readRX() takes this one. It is set before the DMA
        // trigger, so a read made during the trigger can clear it again.
        rxDeliveryPending = 1;
        HSR |= HSR_HRDF;
        if (dma) dma->trigger(rxDmaRequest);
        return 0;
    }

    if (pendingTxSignals.load(std::memory_order_relaxed) != 0) {
        // The DMA is tried even when the interrupt is enabled, and both can be served by one
        // signal. If neither takes it, the signal stays pending for a later pass.
        const bool answered = dma && dma->trigger(txDmaRequest);
        if ((HCR & HCR_HTIE) || answered) {
            pendingTxSignals.fetch_sub(1, std::memory_order_relaxed);
            HSR |= HSR_HTDE;
            if ((HCR & HCR_HTIE) && owner->dsp) dspQueueInterrupt(*owner->dsp, int_hdi08_transmitDataEmpty);
        }
    }

    return NoEvent;
}

// Touches registers alone: queued words and pending signals survive, and flags the host has set
// return to HSR at the next applyHostFlags().
void HDI08::reset() {
    HCR = 0;
    HPCR = 0;
    HDDR = 0;
    HSR = HSR_HTDE;
}

void HDI08::terminate() {
    // Fills the receive queue so that a reader waiting for words comes free.
    while (!rxFull()) rxQueue.push(0);
}

void HDI08::setSymbols(Disassembler& disasm) const {
    static constexpr const char* regs[] = {"M_HCR", "M_HSR", "M_HPCR", "M_HBAR", "M_HORX", "M_HOTX", "M_HDDR", "M_HDR"};
    // Names follow the register addresses one by one from M_HCR, so their order matters.
    for (uint32_t i = 0; i < 8; ++i) addRegisterSymbol(disasm, M_HCR + i, regs[i]);

    static constexpr RegisterBitName hsr[] = {{1, "HSR_HRDF"}, {2, "HSR_HTDE"}, {4, "HSR_HCP"},
                                              {8, "HSR_HF0"},  {16, "HSR_HF1"}, {128, "HSR_DMA"}};
    static constexpr RegisterBitName hcr[] = {{1, "HCR_HRIE"}, {2, "HCR_HTIE"},  {4, "HCR_HCIE"},  {8, "HCR_HF2"},
                                              {16, "HCR_HF3"}, {32, "HCR_HDM0"}, {64, "HCR_HDM1"}, {128, "HCR_HDM2"}};
    addBitSymbols(disasm, PeriphSymbolArea::X, M_HSR, hsr);
    addAreaBitSymbol(disasm, PeriphSymbolArea::X, M_HPCR, HPCR_HEN, "HPCR_HEN");
    addBitSymbols(disasm, PeriphSymbolArea::X, M_HCR, hcr);

    addVectorSymbol(disasm, int_hdi08_receiveDataFull, "int_hdi08_receiveDataFull");
    addVectorSymbol(disasm, int_hdi08_hostCommand, "int_hdi08_hostCommand");
    addVectorSymbol(disasm, int_hdi08_transmitDataEmpty, "int_hdi08_transmitDataEmpty");
}

// ---- host side ----

void HDI08::writeRX(const uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i) rxQueue.push(words[i] & g_mask24);
    // Called once after the batch, as execEnabled() hands the words out one at a time anyway.
    pullForward();
}

void HDI08::clearRX() {
    uint32_t w;
    while (!rxQueue.empty()) rxQueue.pop(w);
    pullForward();
}

uint32_t HDI08::readTX() {
    uint32_t w = 0;
    txQueue.pop(w);
    return w;
}

void HDI08::setHostFlags(uint8_t hf0, uint8_t hf1) {
    // One store carries both flags and the valid mark, so the DSP side cannot see one flag new and
    // the other old.
    hostFlags.store(HostFlagsValid | hostFlagWord(hf0, hf1), std::memory_order_release);
}

bool HDI08::hostFlagsWouldWait(uint8_t hf0, uint8_t hf1) const {
    if ((hostFlags.load(std::memory_order_acquire) & HostFlagBits) == hostFlagWord(hf0, hf1)) return false;
    return hasRXData();
}

void HDI08::setHostFlagsWhenDrained(uint8_t hf0, uint8_t hf1) {
    if ((hostFlags.load(std::memory_order_acquire) & HostFlagBits) == hostFlagWord(hf0, hf1)) return;
    // Words sent under the old flags must be taken before the flags change. The wait blocks and
    // polls every 10 ms, so it must not run on the thread that drains the queue.
    waitUntilRXEmpty();
    setHostFlags(hf0, hf1);
}

void HDI08::waitUntilRXEmpty() const {
    while (hasRXData()) sleepPoll();
}

bool HDI08::readRegister(uint32_t address, Instruction inst, uint32_t& value) {
    switch (address) {
        case M_HCR: value = getHCR(); return true;
        case M_HSR: value = readStatusRegister(); return true;
        case M_HPCR: value = getHPCR(); return true;
        // The instruction is passed on because a bit test must leave the word in the queue.
        case M_HORX: value = readRX(inst); return true;
        case M_HDDR: value = getHDDR(); return true;
        case M_HDR: value = getHDR(); return true;
        default: return false;
    }
}

bool HDI08::writeRegister(uint32_t address, uint32_t value) {
    switch (address) {
        case M_HCR: writeControlRegister(value); return true;
        case M_HSR:
            writeStatusRegister(value);
            owner->scheduleExec(0);
            return true;
        case M_HPCR: writePortControlRegister(value); return true;
        case M_HOTX: writeTX(value); return true;
        case M_HDDR: writeHDDR(value); return true;
        case M_HDR: writeHDR(value); return true;
        // False leaves the address to the caller; M_HORX ends here too, as it is decoded for reads
        // only.
        default: return false;
    }
}
}  // namespace dsp56k
