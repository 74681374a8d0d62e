#pragma once

// Six-channel DMA controller of the DSP56300-family peripheral sets: channel
// registers, transfer modes, two- and three-dimensional addressing, request
// lists per request source, timed completion and channel chaining.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dsp56k {
class Dma;
class IPeripherals;

class DmaChannel {
public:
    // DCR fields.
    static constexpr uint32_t DCR_DSS_MASK = 0x3;
    static constexpr uint32_t DCR_DDS_SHIFT = 2;
    static constexpr uint32_t DCR_DAM_SHIFT = 4;
    static constexpr uint32_t DCR_D3D = 1u << 10;
    static constexpr uint32_t DCR_DRS_SHIFT = 11;
    static constexpr uint32_t DCR_DRS_MASK = 0x1f;
    static constexpr uint32_t DCR_DTM_SHIFT = 19;
    static constexpr uint32_t DCR_DTM_MASK = 0x7;
    static constexpr uint32_t DCR_DIE = 1u << 22;
    static constexpr uint32_t DCR_DE = 1u << 23;

    static constexpr uint32_t SpaceX = 0;
    static constexpr uint32_t SpaceY = 1;
    static constexpr uint32_t SpaceP = 2;
    static constexpr uint32_t SpaceInvalid = 3;

    uint32_t exec();

    uint32_t getDSR() const { return DSR; }
    uint32_t getDDR() const { return DDR; }
    uint32_t getDCO() const { return DCO; }
    uint32_t getDCR() const { return DCR; }
    uint32_t* getDSRPointer() { return &DSR; }
    uint32_t* getDDRPointer() { return &DDR; }
    uint32_t* getDCOPointer() { return &DCO; }
    uint32_t* getDCRPointer() { return &DCR; }

    bool isArmed() const { return armed != 0; }
    bool isInFlight() const { return inFlight != 0; }
    int32_t getRemaining() const { return remaining; }
    uint64_t getEndTime() const { return endTime; }
    uint32_t getWords() const { return words; }
    uint32_t getIndex() const { return index; }

    uint32_t dtm() const { return (DCR >> DCR_DTM_SHIFT) & DCR_DTM_MASK; }
    uint32_t drs() const { return (DCR >> DCR_DRS_SHIFT) & DCR_DRS_MASK; }
    bool de() const { return (DCR & DCR_DE) != 0; }

private:
    friend class Dma;

    void clear();
    void start();
    void trigger();
    void finish();
    bool transferStep();
    void decodeCounters();
    bool update3D(uint32_t& address, int32_t lineOffset, int32_t planeOffset);
    bool countdown();

    uint32_t readWord(uint32_t space, uint32_t address) const;
    void writeWord(uint32_t space, uint32_t address, uint32_t value);
    void moveWord(uint32_t src, uint32_t dst);
    void copyBlock(uint32_t count);
    void drainToFixed(uint32_t count);
    void fillFromFixed(uint32_t count);
    bool bulkCapable(uint32_t space, uint32_t address, uint32_t count, bool dest) const;
    bool isPeripheralAddress(uint32_t space, uint32_t address) const;
    uint32_t peripheralBase() const;

    uint32_t srcSpace() const { return DCR & DCR_DSS_MASK; }
    uint32_t dstSpace() const { return (DCR >> DCR_DDS_SHIFT) & 0x3; }
    uint32_t srcMode() const { return (DCR >> 4) & 0x7; }
    uint32_t dstMode() const { return (DCR >> 7) & 0x7; }

    uint32_t index = 0;
    Dma* dma = nullptr;
    IPeripherals* peripherals = nullptr;
    uint32_t DSR = 0;
    uint32_t DDR = 0;
    uint32_t DCO = 0;
    uint32_t DCR = 0;
    uint8_t dsrWritten = 0;
    uint8_t ddrWritten = 0;
    uint8_t armed = 0;
    uint32_t counterH = 0, counterM = 0, counterL = 0;
    uint32_t reloadH = 0, reloadM = 0, reloadL = 0;
    int32_t remaining = 0;
    uint8_t blockDone = 0;
    uint64_t lastUpdate = 0;
    uint32_t words = 0;
    uint64_t endTime = 0;
    uint8_t inFlight = 0;
};

class Dma {
public:
    static constexpr uint32_t ChannelCount = 6;
    static constexpr uint32_t RequestSourceCount = 32;
    static constexpr uint32_t NoEvent = 16384;

    static constexpr uint32_t DSTR_DTD = 0x3f;
    static constexpr uint32_t DSTR_DACT = 1u << 8;
    static constexpr uint32_t DSTR_DCH_SHIFT = 9;
    static constexpr uint32_t DSTR_DCH_MASK = 0x7u << DSTR_DCH_SHIFT;

    // Request sources.
    static constexpr uint32_t RequestHost = 3;
    static constexpr uint32_t RequestChannelDone0 = 4;
    static constexpr uint32_t RequestEsaiReceive = 11;
    static constexpr uint32_t RequestEsaiTransmit = 12;
    static constexpr uint32_t RequestHdi08Receive = 16;
    static constexpr uint32_t RequestHdi08Transmit = 17;
    static constexpr uint32_t RequestEsai1Receive = 21;
    static constexpr uint32_t RequestEsai1Transmit = 22;

    static constexpr uint32_t int_dma0 = 0x18;

    // Register block of the 56362 map.
    static constexpr uint32_t M_DCR5 = 0xffffd8;
    static constexpr uint32_t M_DSR0 = 0xffffef;
    static constexpr uint32_t M_DOR3 = 0xfffff0;
    static constexpr uint32_t M_DOR0 = 0xfffff3;
    static constexpr uint32_t M_DSTR = 0xfffff4;

    explicit Dma(IPeripherals& owner);
    Dma(const Dma&) = delete;
    Dma& operator=(const Dma&) = delete;

    void reset();

    void setDSR(uint32_t channel, uint32_t value);
    void setDDR(uint32_t channel, uint32_t value);
    void setDCO(uint32_t channel, uint32_t value);
    void setDCR(uint32_t channel, uint32_t value);
    void setDOR(uint32_t n, uint32_t value) { DOR[n & 3] = value; }
    uint32_t getDOR(uint32_t n) const { return DOR[n & 3]; }
    uint32_t getDSTR() const { return DSTR; }
    uint32_t* getDSTRPointer() { return &DSTR; }

    // Raises a request. True when at least one channel is bound to the source.
    bool trigger(uint32_t source) {
        // (no channel bound and no chained request waiting: nothing to serve)
        if (requestLists[source & 31].empty() && chainQueue.empty()) return false;
        return triggerServed(source);
    }

    // Distance to the next channel event (16384 when nothing is pending).
    uint32_t exec() { return chainHead < chainQueue.size() || (DSTR & DSTR_DACT) ? execActive() : NoEvent; }

    DmaChannel& getChannel(uint32_t n) { return channels[n]; }
    const DmaChannel& getChannel(uint32_t n) const { return channels[n]; }

    // The register block $FFFFD8-$FFFFF4 of the 56362 map. readRegister and
    // getRegisterPointer cover channels, offsets and DSTR; writeRegister
    // returns false for addresses it does not claim (DSTR writes are not the
    // controller's).
    static bool isRegister(uint32_t address) { return address >= M_DCR5 && address <= M_DSTR; }
    uint32_t readRegister(uint32_t address) const;
    bool writeRegister(uint32_t address, uint32_t value);
    uint32_t* getRegisterPointer(uint32_t address);

    // Request lines that a channel armed in the 56362 set samples at once: the
    // status words of the ESAI (receive data full, transmit data empty), of the
    // HDI08 (bits 0 and 1) and of a paired second ESAI. Null: never asserted.
    void setRequestLines(const uint32_t* esaiStatus, const uint32_t* hdi08Status, const uint32_t* pairedEsaiStatus);

    const std::vector<DmaChannel*>& getRequestList(uint32_t source) const { return requestLists[source & 31]; }

    static bool timingDisabled();

private:
    friend class DmaChannel;

    uint32_t execActive();
    bool triggerServed(uint32_t source);
    bool triggerDirect(uint32_t source);
    void triggerChained(uint32_t source);
    void drainChained();
    // DSTR names the channel as the active one.
    void markActive(uint32_t channel);
    void updateActiveAfterFinish();
    // The channel register at an address of $FFFFD8-$FFFFEF, of a const or a
    // mutable controller.
    template <typename Controller>
    static auto* channelRegister(Controller& dma, uint32_t address);
    void removeFromList(DmaChannel* ch, uint32_t source);
    bool requestAsserted(uint32_t source) const;

    IPeripherals& owner;
    uint32_t DSTR = DSTR_DTD;
    std::array<DmaChannel, ChannelCount> channels;
    std::array<uint32_t, 4> DOR{};
    uint64_t lastNow = 0;
    uint64_t lastEnd = 0;
    std::array<std::vector<DmaChannel*>, RequestSourceCount> requestLists;

    const uint32_t* esaiStatus = nullptr;
    const uint32_t* hdi08Status = nullptr;
    const uint32_t* pairedEsaiStatus = nullptr;

    // Chained requests raised while a request is being served are queued and
    // run by the outermost request instead of recursing.
    std::vector<uint32_t> chainQueue;
    size_t chainHead = 0;
    uint32_t triggerDepth = 0;
    uint64_t finishCount = 0;
};
}  // namespace dsp56k
