#pragma once

// The DSP's 8-bit parallel host port, modelled as two word queues: the host fills
// the receive queue that the DSP drains through HORX, the DSP fills the transmit
// queue through HOTX that the host drains. The port owns its control, status,
// port-control and data registers, raises the receive and transmit interrupts and
// raises its two DMA requests.

#include <atomic>
#include <cstdint>
#include <functional>

#include "dsp56k/core/instruction.h"
#include "dsp56k/peripherals/audio.h"

namespace dsp56k {
class Disassembler;
class Dma;
class IPeripherals;

class HDI08 {
public:
    static constexpr size_t QueueSize = 8192;
    static constexpr uint32_t NoEvent = 16384;
    static constexpr uint32_t DefaultReceiveInterval = 200;

    // Register addresses (X side).
    static constexpr uint32_t M_HCR = 0xffffc2;
    static constexpr uint32_t M_HSR = 0xffffc3;
    static constexpr uint32_t M_HPCR = 0xffffc4;
    static constexpr uint32_t M_HBAR = 0xffffc5;
    static constexpr uint32_t M_HORX = 0xffffc6;
    static constexpr uint32_t M_HOTX = 0xffffc7;
    static constexpr uint32_t M_HDDR = 0xffffc8;
    static constexpr uint32_t M_HDR = 0xffffc9;

    // HSR bits.
    static constexpr uint32_t HSR_HRDF = 1u << 0;
    static constexpr uint32_t HSR_HTDE = 1u << 1;
    static constexpr uint32_t HSR_HCP = 1u << 2;
    static constexpr uint32_t HSR_HF0 = 1u << 3;
    static constexpr uint32_t HSR_HF1 = 1u << 4;
    static constexpr uint32_t HSR_DMA = 1u << 7;

    // HCR bits.
    static constexpr uint32_t HCR_HRIE = 1u << 0;
    static constexpr uint32_t HCR_HTIE = 1u << 1;
    static constexpr uint32_t HCR_HCIE = 1u << 2;
    static constexpr uint32_t HCR_HF2 = 1u << 3;
    static constexpr uint32_t HCR_HF3 = 1u << 4;

    // HPCR bits.
    static constexpr uint32_t HPCR_HEN = 1u << 6;

    // Interrupt vectors.
    static constexpr uint32_t int_hdi08_receiveDataFull = 0x60;
    static constexpr uint32_t int_hdi08_transmitDataEmpty = 0x62;
    static constexpr uint32_t int_hdi08_hostCommand = 0x64;

    using Callback = std::function<void()>;
    using PortDataCallback = std::function<void(uint32_t)>;

    // The DMA requests follow the owner's kind (16/17 in the 56362 set, 19/20
    // in the 56303 set); without a controller no request is raised.
    HDI08(IPeripherals& owner, Dma* dma);
    HDI08(const HDI08&) = delete;
    HDI08& operator=(const HDI08&) = delete;

    // ---- DSP side ----
    // The register decoding of the DSP side: HCR, HSR, HPCR, HORX (reads), HOTX
    // (writes), HDDR and HDR. False for any other address (HBAR and the HORX
    // write are the set's plain storage). An HSR write asks the owner for exec
    // at the next check.
    bool readRegister(uint32_t address, Instruction inst, uint32_t& value);
    bool writeRegister(uint32_t address, uint32_t value);
    uint32_t readStatusRegister();
    uint32_t readRX(Instruction inst);
    void writeControlRegister(uint32_t value);
    void writeStatusRegister(uint32_t value) { HSR = value; }
    void writePortControlRegister(uint32_t value);
    // Appends a word to the transmit queue. A full queue never blocks the DSP:
    // the word is dropped and counted.
    void writeTX(uint32_t value);
    void writeHDDR(uint32_t value) { HDDR = value; }
    void writeHDR(uint32_t value);

    uint32_t getHCR() const { return HCR; }
    uint32_t getHSR() const { return HSR; }
    uint32_t getHPCR() const { return HPCR; }
    uint32_t getHDR() const { return HDR; }
    uint32_t getHDDR() const { return HDDR; }
    const uint32_t* getHSRPointer() const { return &HSR; }

    // Nothing to do while the port is off (the pins are GPIO).
    uint32_t exec() { return (HPCR & HPCR_HEN) ? execEnabled() : NoEvent; }
    void reset();
    void terminate();
    void setSymbols(Disassembler& disasm) const;

    bool receiveInterruptEnabled() const { return (HCR & HCR_HRIE) != 0; }
    bool transmitInterruptEnabled() const { return (HCR & HCR_HTIE) != 0; }

    // ---- host side (any thread) ----
    void writeRX(const uint32_t* words, size_t count);
    void clearRX();
    uint32_t readTX();
    bool hasRXData() const { return !rxQueue.empty(); }
    bool rxFull() const { return rxQueue.size() >= QueueSize; }
    bool hasTXData() const { return !txQueue.empty(); }
    void setHostFlags(uint8_t hf0, uint8_t hf1);
    void setHostFlagsWhenDrained(uint8_t hf0, uint8_t hf1);
    void waitUntilRXEmpty() const;
    bool hostFlagsWouldWait(uint8_t hf0, uint8_t hf1) const;

    // Words the DSP wrote to HOTX while the transmit queue was full.
    uint64_t getDroppedTxWords() const { return droppedTxWords.load(std::memory_order_relaxed); }
    uint32_t getPendingTxSignals() const { return pendingTxSignals.load(std::memory_order_relaxed); }
    bool isReceiveDeliveryPending() const { return rxDeliveryPending != 0; }
    uint64_t getLastReceiveDelivery() const { return lastRxDelivery; }
    uint32_t getReceiveRequest() const { return rxDmaRequest; }
    uint32_t getTransmitRequest() const { return txDmaRequest; }

    Callback transmitWrittenCallback;
    Callback receiveReadCallback;
    Callback flagsCallback;
    PortDataCallback portDataCallback;

private:
    static constexpr uint32_t HostFlagsValid = 1u << 31;

    uint64_t now() const;
    uint32_t execEnabled();
    void pullForward();
    void applyHostFlags();

    uint32_t HSR = 0;
    uint32_t HCR = 0;
    uint32_t HPCR = 0;
    RingBuffer<uint32_t, QueueSize> rxQueue;
    RingBuffer<uint32_t, QueueSize> txQueue;
    IPeripherals* owner;
    std::atomic<uint32_t> pendingTxSignals{0};
    uint64_t lastRxDelivery = 0;
    uint32_t HDR = 0;
    uint32_t HDDR = 0;
    uint32_t rxInterval = DefaultReceiveInterval;
    uint8_t rxDeliveryPending = 0;
    uint32_t rxDmaRequest;
    uint32_t txDmaRequest;
    Dma* dma;
    // HF0/HF1 as the host last set them (bits 3 and 4, HostFlagsValid once set);
    // the DSP thread merges them into HSR, so HSR has one writer.
    std::atomic<uint32_t> hostFlags{0};
    std::atomic<uint64_t> droppedTxWords{0};
};
}  // namespace dsp56k
