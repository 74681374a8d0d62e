#pragma once

// Serial host interface: the register file, the receive FIFO, the transmit
// holding register, the status flags and the interrupts of the DSP's serial host
// port. The SPI byte stream is assembled elsewhere; exchangeWord is one word.

#include <array>
#include <cstdint>
#include <functional>

namespace dsp56k {
class Disassembler;
class IPeripherals;

class Shi {
public:
    // Register addresses (X side).
    static constexpr uint32_t M_HCKR = 0xffff90;
    static constexpr uint32_t M_HCSR = 0xffff91;
    static constexpr uint32_t M_HSAR = 0xffff92;
    static constexpr uint32_t M_HTX = 0xffff93;
    static constexpr uint32_t M_HRX = 0xffff94;

    static bool isRegister(uint32_t address) { return address >= M_HCKR && address <= M_HRX; }

    // HCSR bits.
    static constexpr uint32_t HCSR_HEN = 1u << 0;
    static constexpr uint32_t HCSR_HI2C = 1u << 1;
    static constexpr uint32_t HCSR_HM_SHIFT = 2;
    static constexpr uint32_t HCSR_HM = 3u << HCSR_HM_SHIFT;
    static constexpr uint32_t HCSR_HFIFO = 1u << 5;
    static constexpr uint32_t HCSR_HRQE = 3u << 7;
    static constexpr uint32_t HCSR_HTIE = 1u << 11;
    static constexpr uint32_t HCSR_HRIE_SHIFT = 12;
    static constexpr uint32_t HCSR_HRIE = 3u << HCSR_HRIE_SHIFT;
    static constexpr uint32_t HCSR_HTUE = 1u << 14;
    static constexpr uint32_t HCSR_HTDE = 1u << 15;
    static constexpr uint32_t HCSR_HRNE = 1u << 17;
    static constexpr uint32_t HCSR_HRFF = 1u << 19;
    static constexpr uint32_t HCSR_HROE = 1u << 20;
    static constexpr uint32_t HCSR_HBER = 1u << 21;
    static constexpr uint32_t HCSR_WRITABLE = 0x3fff;

    // Interrupt vectors.
    static constexpr uint32_t int_shi_transmitData = 0x40;
    static constexpr uint32_t int_shi_transmitUnderrun = 0x42;
    static constexpr uint32_t int_shi_receiveFifoNotEmpty = 0x44;
    static constexpr uint32_t int_shi_receiveFifoFull = 0x48;
    static constexpr uint32_t int_shi_receiveOverrun = 0x4a;
    static constexpr uint32_t int_shi_busError = 0x4c;

    static constexpr uint32_t FifoSize = 10;

    explicit Shi(IPeripherals& owner);

    void reset();

    // Register access for $FFFF90-$FFFF94.
    uint32_t read(uint32_t address);
    void write(uint32_t address, uint32_t value);

    // One complete SPI word from the host; returns the word the host receives.
    uint32_t exchangeWord(uint32_t word);

    void setSymbols(Disassembler& disasm) const;

    uint32_t fifoDepth() const { return (HCSR & HCSR_HFIFO) ? FifoSize : 1; }

    uint32_t getHCSR() const { return HCSR; }
    uint32_t getHCKR() const { return HCKR; }
    uint32_t getHSAR() const { return HSAR; }
    uint32_t getHTX() const { return HTX; }
    uint32_t getWordLength() const { return (HCSR & HCSR_HM) >> HCSR_HM_SHIFT; }
    uint32_t getCount() const { return count; }
    uint64_t getReadCount() const { return readCount; }
    uint64_t getEmptyReads() const { return emptyReads; }
    uint32_t getMaxCount() const { return maxCount; }
    uint64_t getHtxWriteTime() const { return htxWriteTime; }
    uint64_t getHrxReadTime() const { return hrxReadTime; }

    std::function<void(uint32_t)> hostCallback;

private:
    uint32_t hrie() const { return (HCSR & HCSR_HRIE) >> HCSR_HRIE_SHIFT; }
    void setFlag(uint32_t bit, bool on) { HCSR = on ? (HCSR | bit) : (HCSR & ~bit); }
    void updateFifoFlags();
    void queue(uint32_t vector);
    uint64_t cycleCounter() const;

    IPeripherals* owner;
    uint32_t HCKR = 0;
    uint32_t HCSR = 0;
    uint32_t HSAR = 0;
    uint32_t HTX = 0;
    std::array<uint32_t, FifoSize> fifo{};
    uint32_t count = 0;
    uint64_t readCount = 0;
    uint64_t emptyReads = 0;
    uint32_t maxCount = 0;
    uint64_t htxWriteTime = 0;
    uint64_t hrxReadTime = 0;
};
}  // namespace dsp56k
