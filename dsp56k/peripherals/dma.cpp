/*
 * Moves words between memories and peripherals for the DMA channels and simulates how long that
 * takes. Register writes go through the setters, and start() arms a channel once it is enabled and
 * both its addresses were written. With DTM 3 the block moves at once; with DTM 0, 1, 2 or 5 the
 * channel joins the list of its request source and trigger() moves the data. The data moves
 * immediately, while remaining and endTime only delay finish(), which queues the interrupt and
 * requests the channels chained to this one. execActive() polls these delays and serves chained
 * requests left in the queue.
 */
#include "dsp56k/peripherals/dma.h"

#include <algorithm>
#include <cstdlib>

#include "dsp56k/peripherals/core_access.h"

namespace dsp56k {
namespace {

// A chain of zero-time completions (timing switched off, a channel
// chained to itself) could go on for ever; past this many chained
// requests in one go the rest waits for the next exec.
constexpr size_t MaxChainedPerDrain = 65536;

EMemArea toArea(uint32_t space) {
    switch (space) {
        case DmaChannel::SpaceX: return MemArea_X;
        case DmaChannel::SpaceY: return MemArea_Y;
        default: return MemArea_P;
    }
}

// The larger of the two counters, so time moves on whichever of them is ahead.
uint64_t dmaNow(DSP& dsp) { return std::max(dspCycles(dsp), dspInstructions(dsp)); }
}  // namespace

// ---------------------------------------------------------------- channel

void DmaChannel::clear() {
    // Leaves the request lists alone. Dma::reset empties them as well, or they would still hold
    // channels whose armed flag is 0.
    DSR = DDR = DCO = DCR = 0;
    dsrWritten = ddrWritten = armed = 0;
    counterH = counterM = counterL = 0;
    reloadH = reloadM = reloadL = 0;
    remaining = 0;
    blockDone = 0;
    lastUpdate = 0;
    words = 0;
    endTime = 0;
    inFlight = 0;
}

uint32_t DmaChannel::peripheralBase() const {
    DSP* dsp = peripherals->dsp;
    return (dsp && dspSixteenBitCompatibility(*dsp)) ? 0xff80 : 0xffff80;
}

bool DmaChannel::isPeripheralAddress(uint32_t space, uint32_t address) const {
    return (space == SpaceX || space == SpaceY) && address >= peripheralBase();
}

uint32_t DmaChannel::readWord(uint32_t space, uint32_t address) const {
    DSP& dsp = *peripherals->dsp;
    if (isPeripheralAddress(space, address)) {
        IPeripherals* side = dspPeripherals(dsp, toArea(space));
        // In sixteen-bit mode peripherals start at 0xff80. Setting the top byte turns 0xff90 into
        // 0xffff90, so the peripheral sees the same address in both modes.
        return side ? side->read(address | 0xff0000, DmaReaderInstruction) : 0;
    }
    return memGet(dspMemory(dsp), toArea(space), address);
}

void DmaChannel::writeWord(uint32_t space, uint32_t address, uint32_t value) {
    // trigger() derives the transfer time from this count, so code that writes memory without this
    // method must add its words itself.
    ++words;
    DSP& dsp = *peripherals->dsp;
    if (space == SpaceP) {
        dspWritePMemory(dsp, address, value & g_mask24);
        return;
    }
    if (isPeripheralAddress(space, address)) {
        if (IPeripherals* side = dspPeripherals(dsp, toArea(space))) side->write(address | 0xff0000, value & g_mask24);
        return;
    }
    memSet(dspMemory(dsp), toArea(space), address, value & g_mask24);
}

void DmaChannel::moveWord(uint32_t src, uint32_t dst) { writeWord(dstSpace(), dst, readWord(srcSpace(), src)); }

bool DmaChannel::bulkCapable(uint32_t space, uint32_t address, uint32_t count, bool dest) const {
    if (dest && space == SpaceP) return false;  // P writes go through the DSP to keep code coherent
    const Memory& mem = dspMemory(*peripherals->dsp);
    const EMemArea area = toArea(space);
    // One past the last word, in 64 bits so the sum cannot wrap. With peripherals from 0xffff80,
    // 0x80 words at 0xffff00 end exactly there and pass that test; 0x81 words do not.
    const uint64_t end = uint64_t(address) + count;
    if (end > memWords(mem, area) || end > memBridgedStart(mem)) return false;
    if ((space == SpaceX || space == SpaceY) && end > peripheralBase()) return false;
    return true;
}

void DmaChannel::copyBlock(uint32_t count) {
    const uint32_t ss = srcSpace();
    const uint32_t ds = dstSpace();
    if (bulkCapable(ss, DSR, count, false) && bulkCapable(ds, DDR, count, true)) {
        Memory& mem = dspMemory(*peripherals->dsp);
        const uint32_t* s = memBase(mem, toArea(ss)) + DSR;
        uint32_t* d = memBase(mem, toArea(ds)) + DDR;
        // Ascending, word by word: overlapping ranges end up exactly as the
        // same number of single moves would leave them.
        for (uint32_t i = 0; i < count; ++i) d[i] = s[i] & g_mask24;
        words += count;
    } else {
        for (uint32_t i = 0; i < count; ++i) moveWord((DSR + i) & g_mask24, (DDR + i) & g_mask24);
    }
}

void DmaChannel::drainToFixed(uint32_t count) {
    // Word by word even for plain memory, because a fixed destination may be a peripheral register
    // that has to receive every word.
    for (uint32_t i = 0; i < count; ++i) moveWord((DSR + i) & g_mask24, DDR);
}

void DmaChannel::fillFromFixed(uint32_t count) {
    const uint32_t ss = srcSpace();
    const uint32_t ds = dstSpace();
    // A peripheral may deliver a new value on each read, so it is read once per word. A memory
    // source is read once below; a destination range that covers it merely writes the same value
    // back.
    if (isPeripheralAddress(ss, DSR)) {
        for (uint32_t i = 0; i < count; ++i) moveWord(DSR, (DDR + i) & g_mask24);
        return;
    }
    const uint32_t v = readWord(ss, DSR) & g_mask24;
    if (bulkCapable(ds, DDR, count, true)) {
        uint32_t* d = memBase(dspMemory(*peripherals->dsp), toArea(ds)) + DDR;
        std::fill(d, d + count, v);
        words += count;
    } else {
        for (uint32_t i = 0; i < count; ++i) writeWord(ds, (DDR + i) & g_mask24, v);
    }
}

void DmaChannel::decodeCounters() {
    // Without D3D, DCO 0x003007 gives counterH 3 and counterL 7: four lines of eight words.
    // counterM keeps the whole DCO because countdown() restores DCO from reloadM.
    if (!(DCR & DCR_D3D)) {
        counterH = DCO >> 12;
        counterL = DCO & 0xfff;
        counterM = DCO;
    } else {
        switch ((DCR >> 4) & 3) {
            case 0:
                counterH = (DCO >> 12) & 0xfff;
                counterM = (DCO >> 6) & 0x3f;
                counterL = DCO & 0x3f;
                break;
            // Example: DCO 0x040083 gives counterH 1, counterM 2 and counterL 3, that is 2 planes
            // of 3 lines of 4 words, 24 words in all.
            case 1:
                counterH = (DCO >> 18) & 0x3f;
                counterM = (DCO >> 6) & 0xfff;
                counterL = DCO & 0x3f;
                break;
            case 2:
                counterH = (DCO >> 18) & 0x3f;
                counterM = (DCO >> 12) & 0x3f;
                counterL = DCO & 0xfff;
                break;
            default: break;  // the counters keep their values
        }
    }
    reloadH = counterH;
    reloadM = counterM;
    reloadL = counterL;
}

// Steps one address after a word: by 1 inside a line, by lineOffset at a line end and by
// planeOffset at a plane end, the last plane included. Returns true at the end of the block, with
// all counters reloaded for the next one.
bool DmaChannel::update3D(uint32_t& address, int32_t lineOffset, int32_t planeOffset) {
    bool complete = false;
    if (counterL > 0) {
        address = (address + 1) & g_mask24;
        --counterL;
        return false;
    }
    counterL = reloadL;
    if (counterM > 0) {
        --counterM;
        address = (address + static_cast<uint32_t>(lineOffset)) & g_mask24;
        return false;
    }
    counterM = reloadM;
    if (counterH > 0) {
        --counterH;
    } else {
        complete = true;
        counterH = reloadH;
    }
    address = (address + static_cast<uint32_t>(planeOffset)) & g_mask24;
    return complete;
}

bool DmaChannel::countdown() {
    // DCO itself is the live counter here: from 2 the results are false, false, true, which makes
    // three words, and DCO is back at 2.
    if (DCO == 0) {
        DCO = reloadM;
        return true;
    }
    --DCO;
    return false;
}

// Moves what one request is due and returns true when the block is complete. An invalid space
// completes the block without moving a word.
bool DmaChannel::transferStep() {
    const uint32_t ss = srcSpace();
    const uint32_t ds = dstSpace();
    if (ss == SpaceInvalid || ds == SpaceInvalid) return true;

    if (DCR & DCR_D3D) {
        moveWord(DSR, DDR);
        const bool threeD = (DCR & (1u << 9)) && !(DCR & (3u << 7));
        if (!threeD) return true;
        // Sign-extends 24 bits: 0xfffffe becomes -2.
        auto sext = [](uint32_t v) { return static_cast<int32_t>(v << 8) >> 8; };
        const uint32_t* dor = dma->DOR.data();
        // Bit 6 picks the address that walks the three dimensions; the other one stays where it
        // is.
        if (DCR & (1u << 6)) return update3D(DDR, sext(dor[2]), sext(dor[3]));
        return update3D(DSR, sext(dor[0]), sext(dor[1]));
    }

    const uint32_t S = srcMode();
    const uint32_t D = dstMode();
    const uint32_t mode = dtm();
    // DCO holds the count less one, so 0 still moves one word.
    const uint32_t n = DCO + 1;

    if (S == 5 && D == 5) {
        copyBlock(n);
        DSR = (DSR + n) & g_mask24;
        DDR = (DDR + n) & g_mask24;
        return true;
    }
    if (S == 5 && D == 4) {
        if (mode == 3) {
            drainToFixed(n);
            DSR = (DSR + n) & g_mask24;
            return true;
        }
        moveWord(DSR, DDR);
        DSR = (DSR + 1) & g_mask24;
        return countdown();
    }
    if (S == 4 && D == 5) {
        if (mode == 3) {
            fillFromFixed(n);
            DDR = (DDR + n) & g_mask24;
            return true;
        }
        moveWord(DSR, DDR);
        DDR = (DDR + 1) & g_mask24;
        return countdown();
    }
    if (S == 4 && D == 4) {
        if (mode == 3) {
            for (uint32_t i = 0; i < n; ++i) moveWord(DSR, DDR);
            return true;
        }
        moveWord(DSR, DDR);
        return countdown();
    }
    if ((S >= 6 && D >= 4) || (D >= 6 && S >= 4)) return true;

    const bool wordMode = mode == 1 || mode == 5;
    auto advance = [&](uint32_t a, uint32_t m, bool lineEnd) -> uint32_t {
        // Modes 0 to 3 add the offset register of the same number after the last word of a line,
        // in place of 1. The sum wraps at 24 bits, so large offsets step back: 0x107 + 0xfffff9
        // gives 0x100, the start of an eight-word line.
        if (m <= 3) return (a + (lineEnd ? dma->DOR[m] : 1)) & g_mask24;
        if (m == 5) return (a + 1) & g_mask24;
        return a;
    };

    for (;;) {
        const bool lineEnd = counterL == 0;
        moveWord(DSR, DDR);
        // The block ends with the last word of the last line. lineEnd and last must be taken
        // before the counters below are changed.
        const bool last = counterL == 0 && counterH == 0;
        DSR = advance(DSR, S, lineEnd);
        DDR = advance(DDR, D, lineEnd);
        if (counterL > 0) {
            --counterL;
        } else {
            counterL = reloadL;
            if (last) {
                counterH = reloadH;
                return true;
            }
            --counterH;
        }
        // DTM 1 and 5 stop after a word and DTM 2 after a line, with the counters kept for the
        // next request; other modes loop to the end of the block.
        if (wordMode) return false;
        if (mode == 2 && lineEnd) return false;
    }
}

void DmaChannel::start() {
    if (armed || !de() || !dsrWritten || !ddrWritten) return;

    decodeCounters();

    DSP* dsp = peripherals->dsp;
    switch (dtm()) {
        case 3: {
            armed = 1;
            dma->markActive(index);
            words = 0;
            // The data has moved by now; blockDone keeps exec() from moving it again when the time
            // is up. DCO 7 means eight words and a wait of 16 instructions.
            blockDone = transferStep() ? 1 : 0;
            remaining = std::max<int32_t>(1, static_cast<int32_t>(2 * DCO + 2));
            peripherals->scheduleExec(static_cast<uint32_t>(remaining));
            lastUpdate = dsp ? dspInstructions(*dsp) : 0;
            break;
        }
        case 0:
        case 1:
        case 2:
        case 5: {
            const uint32_t source = drs();
            dma->requestLists[source].push_back(this);
            armed = 1;
            // On a 56362 set, a request already standing is served on arming instead of at the
            // next trigger. The raised depth makes completions queue their chained requests, and
            // the outermost level drains them.
            if (peripherals->kind == PeripheralsKind56362 && dma->requestAsserted(source)) {
                ++dma->triggerDepth;
                trigger();
                if (dma->triggerDepth == 1) dma->drainChained();
                --dma->triggerDepth;
            }
            peripherals->scheduleExec(0);
            break;
        }
        default:
            // DTM 4, 6 and 7 are never armed.
            break;
    }
}

void DmaChannel::trigger() {
    if (!de() || !dsrWritten || !ddrWritten) return;

    if (inFlight) {
        // The previous request's completion is still pending: it ends now.
        inFlight = 0;
        remaining = 0;
        finish();
        // finish() clears DE for DTM 0 to 3, so such a channel drops the new request here, while
        // DTM 5 goes on with it.
        if (!de()) return;
    }

    words = 0;
    if (dtm() == 0) {
        while (!transferStep()) {}
    } else if (!transferStep()) {
        // The block is not complete: no time is charged and no interrupt raised for this request.
        return;
    }

    if (Dma::timingDisabled()) {
        finish();
        return;
    }

    DSP& dsp = *peripherals->dsp;
    const uint64_t now = dmaNow(dsp);
    // Transfers of all channels queue behind each other. At now 100 with lastEnd 110, eight words
    // run from 110 to 126 and remaining is 26. If the clock has gone back, the old lastEnd means
    // nothing and is ignored.
    const uint64_t begin = now < dma->lastNow ? now : std::max(now, dma->lastEnd);
    endTime = begin + 2 * uint64_t(std::max<uint32_t>(words, 1));
    dma->lastEnd = endTime;
    dma->lastNow = now;
    inFlight = 1;
    remaining = static_cast<int32_t>(endTime - now);
    dma->markActive(index);
    peripherals->scheduleExec(remaining > 3 ? static_cast<uint32_t>(remaining / 2) : 1);
}

void DmaChannel::finish() {
    ++dma->finishCount;
    // The channel stays armed, and writing DCR arms it anew. Since DE is now clear, writing the
    // former value differs from DCR and passes the equality test in setDCR.
    if (dtm() <= 3) DCR &= ~DCR_DE;

    dma->updateActiveAfterFinish();

    // Vectors lie two apart: channel 3 uses int_dma0 + 6.
    if ((DCR & DCR_DIE) && peripherals->dsp) dspQueueInterrupt(*peripherals->dsp, Dma::int_dma0 + 2 * index);

    dma->triggerChained(Dma::RequestChannelDone0 + index);
}

uint32_t DmaChannel::exec() {
    if (remaining <= 0) return Dma::NoEvent;

    DSP& dsp = *peripherals->dsp;

    if (inFlight) {
        const uint64_t now = dmaNow(dsp);
        if (now < endTime) {
            remaining = static_cast<int32_t>(endTime - now);
            // Looks again at half the distance and measures afresh, closing in on endTime.
            return remaining > 3 ? static_cast<uint32_t>(remaining / 2) : 1;
        }
        inFlight = 0;
        // Must be 0 before finish(), which takes a channel with remaining above 0 as still active.
        remaining = 0;
        finish();
        return Dma::NoEvent;
    }

    // Block started by DE: count down in instructions.
    const uint64_t ictr = dspInstructions(dsp);
    remaining -= static_cast<int32_t>(ictr - lastUpdate);
    lastUpdate = ictr;
    if (remaining >= 1) return static_cast<uint32_t>(remaining);

    if (!blockDone && !transferStep()) {
        remaining = 1;
        return 1;
    }
    remaining = 0;
    blockDone = 0;
    finish();
    // Read again because a chained channel may have written this channel's registers and restarted
    // it.
    return remaining > 0 ? static_cast<uint32_t>(remaining) : 0;
}

// ------------------------------------------------------------- controller

Dma::Dma(IPeripherals& owner) : owner(owner) {
    for (uint32_t i = 0; i < ChannelCount; ++i) {
        // Channels keep raw pointers to this controller and its owner, so the controller must stay
        // at its address.
        channels[i].index = i;
        channels[i].dma = this;
        channels[i].peripherals = &owner;
    }
    for (auto& list : requestLists) list.reserve(ChannelCount);
    chainQueue.reserve(64);
}

bool Dma::timingDisabled() {
    // Read once per process; a value that starts with "of" switches the timing off.
    static const bool off = [] {
        const char* v = std::getenv("VQ4K_DMATIME");
        return v && v[0] == 'o' && v[1] == 'f';
    }();
    return off;
}

void Dma::reset() {
    for (auto& ch : channels) ch.clear();
    for (auto& list : requestLists) list.clear();
    DOR.fill(0);
    DSTR = DSTR_DTD;
    lastNow = 0;
    lastEnd = 0;
    chainQueue.clear();
    chainHead = 0;
}

void Dma::setDSR(uint32_t channel, uint32_t value) {
    DmaChannel& ch = channels[channel];
    ch.DSR = value & g_mask24;
    // Only the first write after a reset can start the channel. Later writes just replace the
    // address, even during a block.
    if (ch.dsrWritten) return;
    ch.dsrWritten = 1;
    if (!ch.armed && ch.de()) ch.start();
}

void Dma::setDDR(uint32_t channel, uint32_t value) {
    DmaChannel& ch = channels[channel];
    ch.DDR = value & g_mask24;
    if (ch.ddrWritten) return;
    ch.ddrWritten = 1;
    if (!ch.armed && ch.de()) ch.start();
}

void Dma::setDCO(uint32_t channel, uint32_t value) {
    DmaChannel& ch = channels[channel];
    value &= g_mask24;
    if (value == ch.DCO) return;
    ch.DCO = value;
    if (!ch.armed && ch.de()) ch.start();
}

void Dma::setDCR(uint32_t channel, uint32_t value) {
    DmaChannel& ch = channels[channel];
    value &= g_mask24;
    if (value == ch.DCR) return;
    // Must come before DCR changes, because drs() has to name the list the channel is in now.
    removeFromList(&ch, ch.drs());
    ch.armed = 0;
    ch.DCR = value;
    ch.start();
}

void Dma::removeFromList(DmaChannel* ch, uint32_t source) {
    auto& list = requestLists[source];
    list.erase(std::remove(list.begin(), list.end(), ch), list.end());
}

void Dma::setRequestLines(const uint32_t* esai, const uint32_t* hdi08, const uint32_t* pairedEsai) {
    // The status words are not copied but read at each test, so they must outlive their use here.
    // A null pointer counts as no request.
    esaiStatus = esai;
    hdi08Status = hdi08;
    pairedEsaiStatus = pairedEsai;
}

bool Dma::requestAsserted(uint32_t source) const {
    constexpr uint32_t RDF = 1u << 8;
    constexpr uint32_t TDE = 1u << 15;
    switch (source) {
        case RequestEsaiReceive: return esaiStatus && (*esaiStatus & RDF);
        case RequestEsaiTransmit: return esaiStatus && (*esaiStatus & TDE);
        case RequestHdi08Receive: return hdi08Status && (*hdi08Status & 1);
        case RequestHdi08Transmit: return hdi08Status && (*hdi08Status & 2);
        case RequestEsai1Receive: return pairedEsaiStatus && (*pairedEsaiStatus & RDF);
        case RequestEsai1Transmit: return pairedEsaiStatus && (*pairedEsaiStatus & TDE);
        default: return false;
    }
}

bool Dma::triggerDirect(uint32_t source) {
    auto& list = requestLists[source & 31];
    // Taken before the loop, since a trigger can change the list.
    const bool bound = !list.empty();
    // Indexed on purpose: a moved word may rewrite a DCR and change the list.
    for (size_t i = 0; i < list.size(); ++i) list[i]->trigger();
    return bound;
}

bool Dma::triggerServed(uint32_t source) {
    ++triggerDepth;
    const bool bound = triggerDirect(source);
    if (triggerDepth == 1) drainChained();
    --triggerDepth;
    return bound;
}

void Dma::triggerChained(uint32_t source) {
    if (triggerDepth == 0) {
        trigger(source);
        return;
    }
    // Queued while a request is being served, so a long chain does not grow the call stack.
    chainQueue.push_back(source);
}

void Dma::drainChained() {
    size_t served = 0;
    while (chainHead < chainQueue.size()) {
        if (served++ >= MaxChainedPerDrain) {
            // Queue and chainHead stay as they are, and execActive() resumes from there.
            owner.scheduleExec(0);
            return;
        }
        const uint32_t source = chainQueue[chainHead++];
        triggerDirect(source);
    }
    chainQueue.clear();
    chainHead = 0;
}

void Dma::markActive(uint32_t channel) { DSTR = (DSTR & ~DSTR_DCH_MASK) | (channel << DSTR_DCH_SHIFT) | DSTR_DACT; }

void Dma::updateActiveAfterFinish() {
    for (const auto& ch : channels) {
        // With several channels busy, the status shows the lowest-numbered one.
        if (ch.remaining > 0) {
            markActive(ch.index);
            return;
        }
    }
    DSTR &= ~DSTR_DACT;
}

uint32_t Dma::execActive() {
    if (chainHead < chainQueue.size()) {
        ++triggerDepth;
        drainChained();
        --triggerDepth;
        if (chainHead < chainQueue.size()) return 0;
    }
    // The channels are polled only while DACT is set, so code that sets remaining must call
    // markActive too.
    if (!(DSTR & DSTR_DACT)) return NoEvent;
    const uint64_t finishedBefore = finishCount;
    uint32_t next = NoEvent;
    for (auto& ch : channels) next = std::min(next, ch.exec());
    if (finishCount != finishedBefore) {
        // A completion raised chained requests that may have started new
        // timed completions, on this or an earlier channel: their distance
        // counts too. A second look finishes nothing that is not due.
        for (auto& ch : channels) next = std::min(next, ch.exec());
    }
    return next;
}

template <typename Controller>
auto* Dma::channelRegister(Controller& dma, uint32_t address) {
    // Channel 5 comes first, four registers each: offset 9 gives channel 5 - 2 = 3 and register 1,
    // its DCO.
    const uint32_t off = address - M_DCR5;
    auto& ch = dma.channels[5 - off / 4];
    switch (off & 3) {
        case 0: return &ch.DCR;
        case 1: return &ch.DCO;
        case 2: return &ch.DDR;
        default: return &ch.DSR;
    }
}

uint32_t Dma::readRegister(uint32_t address) const {
    if (address >= M_DCR5 && address <= M_DSR0) return *channelRegister(*this, address);
    if (address >= M_DOR3 && address <= M_DOR0) return DOR[3 - (address - M_DOR3)];
    if (address == M_DSTR) return DSTR;
    return 0;
}

bool Dma::writeRegister(uint32_t address, uint32_t value) {
    if (address >= M_DCR5 && address <= M_DSR0) {
        const uint32_t off = address - M_DCR5;
        const uint32_t n = 5 - off / 4;
        // Goes through the setters, not channelRegister, because a write may have to arm or start
        // the channel.
        switch (off & 3) {
            case 0: setDCR(n, value); break;
            case 1: setDCO(n, value); break;
            case 2: setDDR(n, value); break;
            default: setDSR(n, value); break;
        }
        return true;
    }
    if (address >= M_DOR3 && address <= M_DOR0) {
        DOR[3 - (address - M_DOR3)] = value & g_mask24;
        return true;
    }
    return false;
}

uint32_t* Dma::getRegisterPointer(uint32_t address) {
    // A write through this pointer changes the register alone and starts nothing.
    if (address >= M_DCR5 && address <= M_DSR0) return channelRegister(*this, address);
    if (address == M_DSTR) return &DSTR;
    return nullptr;
}
}  // namespace dsp56k
