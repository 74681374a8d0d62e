#pragma once

// Digital audio transmitter and its two-pin port D. Once both port D pins are
// given to the transmitter it runs at its frame rate: every frame hands the audio
// pair and the non-audio word to the output callback, updates the status word and
// raises at most one interrupt.

#include <cstdint>
#include <functional>

namespace dsp56k {
class Disassembler;
class IPeripherals;

class DaxTransmitter {
public:
    using AudioCallback = std::function<void(uint32_t audioA, uint32_t audioB, uint32_t nonAudio)>;

    static constexpr uint32_t NoEvent = 16384;
    static constexpr uint32_t FramesPerBlock = 192;

    // Register addresses (X side).
    static constexpr uint32_t M_XCTR = 0xffffd0;
    static constexpr uint32_t M_XNADR = 0xffffd1;
    static constexpr uint32_t M_XADRA = 0xffffd2;
    static constexpr uint32_t M_XADRB = 0xffffd3;
    static constexpr uint32_t M_XSTR = 0xffffd4;
    static constexpr uint32_t M_PDRD = 0xffffd5;
    static constexpr uint32_t M_PRRD = 0xffffd6;
    static constexpr uint32_t M_PCRD = 0xffffd7;

    // XCTR bits.
    static constexpr uint32_t XCTR_XDIE = 1u << 0;
    static constexpr uint32_t XCTR_XUIE = 1u << 1;
    static constexpr uint32_t XCTR_XBIE = 1u << 2;
    static constexpr uint32_t XCTR_XCS_SHIFT = 3;
    static constexpr uint32_t XCTR_XCS = 3u << XCTR_XCS_SHIFT;
    static constexpr uint32_t XCTR_XSB = 1u << 5;

    // XSTR bits.
    static constexpr uint32_t XSTR_XADE = 1u << 0;
    static constexpr uint32_t XSTR_XAUR = 1u << 1;
    static constexpr uint32_t XSTR_XBLK = 1u << 2;

    // Interrupt vectors.
    static constexpr uint32_t int_dax_underrunError = 0x28;
    static constexpr uint32_t int_dax_blockTransferred = 0x2a;
    static constexpr uint32_t int_dax_audioDataEmpty = 0x2e;

    explicit DaxTransmitter(IPeripherals& owner);

    static bool isRegister(uint32_t address) { return address >= M_XCTR && address <= M_PCRD; }
    uint32_t read(uint32_t address) const;
    void write(uint32_t address, uint32_t value);

    // Stores the core clock and EXTAL the frame period follows when they changed;
    // true when they did.
    bool updateClock(uint64_t coreClock, uint32_t extal) {
        if (coreClock == seenClock && extal == seenExtal) return false;
        clockChanged(coreClock, extal);
        return true;
    }

    // Distance to the next frame; runs the frame that is due.
    uint32_t exec() { return running && cyclesPerFrame != 0 ? execRunning() : NoEvent; }
    // One frame.
    void tick();

    // Transmitter and port D off; the non-audio word is kept.
    void reset();
    // Transmit state cleared, port D and the running state kept.
    void resetTransmitter();

    // The interrupt the current status asks for, queued without running a frame.
    void pendingInterrupt();

    void setSymbols(Disassembler& disasm) const;

    uint32_t getXCTR() const { return XCTR; }
    uint32_t getXSTR() const { return XSTR; }
    uint32_t getXNADR() const { return XNADR; }
    uint32_t getPDRD() const { return PDRD; }
    uint32_t getPRRD() const { return PRRD; }
    uint32_t getPCRD() const { return PCRD; }
    uint32_t getAudioA() const { return audioA; }
    uint32_t getAudioB() const { return audioB; }
    bool isPairReady() const { return pairReady != 0; }
    uint32_t getFrameCounter() const { return frameCounter; }
    uint32_t getCyclesPerFrame() const { return cyclesPerFrame; }
    uint64_t getSeenClock() const { return seenClock; }
    uint32_t getSeenExtal() const { return seenExtal; }
    uint64_t getLastFrame() const { return lastFrame; }
    bool isRunning() const { return running != 0; }

    AudioCallback audioCallback;

private:
    uint64_t now() const;
    void clockChanged(uint64_t coreClock, uint32_t extal);
    uint32_t execRunning();
    void updateEnable();
    void updateFrameRate();
    // the interrupt the status asks for, or 0
    uint32_t selectInterrupt() const;

    IPeripherals* owner;
    uint32_t XCTR = 0;
    uint32_t XSTR = 0;
    uint32_t XNADR = 0;
    uint32_t PDRD = 0;
    uint32_t PRRD = 0;
    uint32_t PCRD = 0;
    uint32_t audioA = 0;
    uint32_t audioB = 0;
    uint8_t pairToggle = 0;
    uint8_t pairReady = 0;
    uint32_t frameCounter = 0;
    uint32_t cyclesPerFrame = 0;
    uint64_t seenClock = 0;
    uint32_t seenExtal = 0;
    uint64_t lastFrame = 0;
    uint8_t running = 0;
};
}  // namespace dsp56k
