/*
 * Models the digital audio transmitter: its registers, frame clock and interrupts. Register and
 * clock changes set the running state and the frame period, and ask the owner for an early look
 * through scheduleExec. exec() then compares the DSP's instruction counter with lastFrame and
 * calls tick() when a frame is due. tick() passes the latest audio pair to the callback, sets the
 * status bits and queues an interrupt if one is enabled.
 */
#include "dsp56k/peripherals/dax.h"

#include "dsp56k/peripherals/core_access.h"

namespace dsp56k {
DaxTransmitter::DaxTransmitter(IPeripherals& owner) : owner(&owner) {}

uint64_t DaxTransmitter::now() const { return owner->dsp ? dspInstructions(*owner->dsp) : 0; }

uint32_t DaxTransmitter::read(uint32_t address) const {
    switch (address) {
        case M_XCTR: return XCTR;
        case M_XSTR: return XSTR;
        case M_PDRD: return PDRD;
        case M_PRRD: return PRRD;
        case M_PCRD: return PCRD;
        default: return 0;  // XNADR, XADRA and XADRB are write-only
    }
}

void DaxTransmitter::write(uint32_t address, uint32_t value) {
    switch (address) {
        case M_XCTR:
            XCTR = value & 0x3f;
            updateFrameRate();
            break;
        case M_XNADR: XNADR = value; break;
        case M_XADRA:
        case M_XADRB:
            // The address does not select the half: the first write fills audioA and the second
            // audioB, through either register. The status bits fall only when the second write
            // completes the pair.
            if (pairToggle) {
                audioB = value;
                XSTR &= ~(XSTR_XADE | XSTR_XAUR | XSTR_XBLK);
                pairReady = 1;
            } else {
                audioA = value;
            }
            pairToggle ^= 1;
            break;
        case M_XSTR: break;  // read-only
        case M_PDRD: PDRD = value & 3; break;
        case M_PRRD:
            PRRD = value & 3;
            updateEnable();
            break;
        case M_PCRD:
            PCRD = value & 3;
            updateEnable();
            break;
        default: break;
    }
}

void DaxTransmitter::updateEnable() {
    const uint8_t on = (PCRD & PRRD & 3) != 0 ? 1 : 0;
    // Acts on a change only, so rewriting the same port setting does not restart the frame timing.
    if (on == running) return;
    running = on;
    if (on) {
        frameCounter = 0;
        lastFrame = now();
        // The first frame is due one period from now: make sure the set looks.
        if (owner->dsp) owner->scheduleExec(0);
    } else {
        resetTransmitter();
    }
}

void DaxTransmitter::clockChanged(uint64_t coreClock, uint32_t extal) {
    seenClock = coreClock;
    seenExtal = extal;
    updateFrameRate();
}

void DaxTransmitter::updateFrameRate() {
    static constexpr uint64_t extalDividers[4] = {0, 256, 384, 512};
    const uint32_t source = (XCTR & XCTR_XCS) >> XCTR_XCS_SHIFT;
    // Example: core clock 120000000, EXTAL 24576000 and source 2 give 24576000 / 384 = 64000
    // frames per second, a period of 120000000 / 64000 = 1875. Divider entry 0 is never used, and
    // a rate of 0 gives period 0, for which exec() reports NoEvent.
    const uint64_t rate = source == 0 ? seenClock / 1024 : seenExtal / extalDividers[source];
    const uint32_t old = cyclesPerFrame;
    cyclesPerFrame = rate ? static_cast<uint32_t>(seenClock / rate) : 0;
    if (cyclesPerFrame != old && running && owner->dsp) owner->scheduleExec(0);
}

// With period 1000 and lastFrame 5000, a call at 6300 moves lastFrame to 6000, so lateness does
// not shift the frame grid. A call at 7100 is two periods on and restarts the grid at 7100.
uint32_t DaxTransmitter::execRunning() {
    const uint64_t t = now();
    const uint64_t period = cyclesPerFrame;
    const uint64_t elapsed = t - lastFrame;
    if (elapsed < period) return static_cast<uint32_t>(period - elapsed);
    // Missed frames are dropped, not caught up.
    if (elapsed - period >= period)
        lastFrame = t;
    else
        lastFrame += period;
    tick();
    return cyclesPerFrame;
}

// One interrupt at most, by priority: underrun, then block end, then data empty.
uint32_t DaxTransmitter::selectInterrupt() const {
    if ((XSTR & XSTR_XAUR) && (XCTR & XCTR_XUIE)) return int_dax_underrunError;
    if ((XSTR & XSTR_XBLK) && (XCTR & XCTR_XBIE)) return int_dax_blockTransferred;
    if (XCTR & XCTR_XDIE) return int_dax_audioDataEmpty;
    return 0;
}

void DaxTransmitter::tick() {
    // The start-of-block request works once: it restarts the block count and clears its own bit.
    if (XCTR & XCTR_XSB) {
        frameCounter = 0;
        XCTR &= ~XCTR_XSB;
    }

    if (pairReady)
        pairReady = 0;
    else
        XSTR |= XSTR_XAUR;  // underrun: the old pair goes out again
    if (audioCallback) audioCallback(audioA, audioB, XNADR);

    XSTR |= XSTR_XADE;
    // Set in the frame that runs with frameCounter 191, the last of 192; it stays until a full
    // pair is written.
    if (frameCounter + 1 >= FramesPerBlock) XSTR |= XSTR_XBLK;

    // Must follow the status updates above, since selectInterrupt reads them.
    pendingInterrupt();

    frameCounter = frameCounter + 1 >= FramesPerBlock ? 0 : frameCounter + 1;
}

void DaxTransmitter::pendingInterrupt() {
    const uint32_t v = selectInterrupt();
    if (v && owner->dsp) dspQueueInterrupt(*owner->dsp, v);
}

void DaxTransmitter::reset() {
    resetTransmitter();
    PDRD = PRRD = PCRD = 0;
    running = 0;
}

void DaxTransmitter::resetTransmitter() {
    XCTR = XSTR = 0;
    audioA = audioB = 0;
    pairToggle = pairReady = 0;
    frameCounter = 0;
    lastFrame = 0;
}

void DaxTransmitter::setSymbols(Disassembler& disasm) const {
    addRegisterSymbol(disasm, M_XCTR, "M_XCTR");
    addRegisterSymbol(disasm, M_XNADR, "M_XNADR");
    addRegisterSymbol(disasm, M_XADRA, "M_XADRA");
    addRegisterSymbol(disasm, M_XADRB, "M_XADRB");
    addRegisterSymbol(disasm, M_XSTR, "M_XSTR");
    addRegisterSymbol(disasm, M_PDRD, "M_PDRD");
    addRegisterSymbol(disasm, M_PRRD, "M_PRRD");
    addRegisterSymbol(disasm, M_PCRD, "M_PCRD");

    addVectorSymbol(disasm, int_dax_underrunError, "int_dax_underrunError");
    addVectorSymbol(disasm, int_dax_blockTransferred, "int_dax_blockTransferred");
    addVectorSymbol(disasm, int_dax_audioDataEmpty, "int_dax_audioDataEmpty");
}
}  // namespace dsp56k
