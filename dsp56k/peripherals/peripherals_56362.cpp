/*
 * Serves the 56362 register space through a table that maps an address to the one unit behind it,
 * so an access costs a lookup instead of a chain of range tests. A unit that can decline an
 * address hands it on to the set's own registers, and from there to the plain words. Status words
 * of the ESAI and the host port are lent to the DMA as request lines, with a third line for a
 * paired 56367. exec() runs the units and returns the distance to the nearest event.
 */
#include "dsp56k/peripherals/peripherals_56362.h"

#include <algorithm>
#include <array>

#include "dsp56k/peripherals/core_access.h"
#include "dsp56k/peripherals/core_symbols.h"
#include "dsp56k/peripherals/peripherals_56367.h"

namespace dsp56k {
Peripherals56362::Peripherals56362()
    : PeripheralsStorage(Kind56362),
      dma(*this),
      clock(*this),
      esai(*this, 1, &dma),
      hdi08(*this, &dma),
      shi(*this),
      dax(*this),
      timers(*this, TimerVectorBase) {
    DSP::registerExecPeripherals(Kind56362, KindNop, &DSP::execPeripheralsX<Peripherals56362>);
    DSP::registerExecPeripherals(Kind56362, Kind56367, &DSP::execPeripheralsX<Peripherals56362>);

    shi.reset();
    esai.setSampleClock(&clock);
    // The third line stays null until setPaired56367() supplies the second ESAI.
    dma.setRequestLines(esai.getStatusPointer(), hdi08.getHSRPointer(), nullptr);
    clock.attach(&esai);
}

void Peripherals56362::setDSP(DSP* d) {
    IPeripherals::setDSP(d);
    clock.useInstructionCounter();
    esai.setDSP(d);
    timers.setDSP(d);
}

// All three lines are passed again because the DMA takes them as one group; null for p removes the
// third. Only a raw pointer is kept, so p has to outlive the pairing or be unpaired with null
// first.
void Peripherals56362::setPaired56367(Peripherals56367* p) {
    paired56367 = p;
    dma.setRequestLines(esai.getStatusPointer(), hdi08.getHSRPointer(), p ? p->getEsai().getStatusPointer() : nullptr);
}

namespace {
// The register blocks of X:$FFFF80-$FFFFFF, each served by one unit: a register access goes
// straight to its block's unit, and what that unit does not claim to the set's own
// registers and plain storage.
enum class Block : uint8_t { Set, Timers, Shi, Esai, Hdi08, Dax, Dma };

constexpr uint32_t PeripheralBase = 0xffff80;

// Runs at compile time. The ranges are inclusive and tested in order, so an address inside two of
// them would belong to the earlier one. A range may hold addresses its unit does not serve, which
// is why some units can decline. Example: HCR at $FFFFC2 is index $42 and maps to Hdi08.
constexpr std::array<Block, 128> makeBlocks() {
    std::array<Block, 128> b{};
    for (uint32_t i = 0; i < 128; ++i) {
        const uint32_t a = PeripheralBase + i;
        if (a >= TimerUnit::M_TPCR && a <= TimerUnit::M_TCSR0)
            b[i] = Block::Timers;
        else if (a >= Shi::M_HCKR && a <= Shi::M_HRX)
            b[i] = Block::Shi;
        else if (a >= Esai::M_TX0 && a <= Esai::M_PCRC)
            b[i] = Block::Esai;
        else if (a >= HDI08::M_HCR && a <= HDI08::M_HDR)
            b[i] = Block::Hdi08;
        else if (a >= DaxTransmitter::M_XCTR && a <= DaxTransmitter::M_PCRD)
            b[i] = Block::Dax;
        else if (a >= Dma::M_DCR5 && a <= Dma::M_DSTR)
            b[i] = Block::Dma;
        else
            b[i] = Block::Set;
    }
    return b;
}
constexpr std::array<Block, 128> Blocks = makeBlocks();

// (a set is never asked for an address below $FFFF80; one above $FFFFFF is the set's)
Block blockOf(uint32_t address) {
    // The subtraction is unsigned, so one bounds check covers both sides: $FFFF7F wraps to
    // $FFFFFFFF and $1000000 gives 128, and both end in Set.
    const uint32_t i = address - PeripheralBase;
    return i < Blocks.size() ? Blocks[i] : Block::Set;
}
}  // namespace

uint32_t Peripherals56362::read(uint32_t address, Instruction inst) {
    uint32_t value;
    switch (blockOf(address)) {
        case Block::Timers: return timers.read(address);
        case Block::Shi: return shi.read(address);
        // A break leads to readSetRegister(); the cases that return directly have no such
        // fallback, so their units must answer for every address in their block.
        case Block::Esai:
            if (esai.readRegister(address, value)) return value;
            break;
        case Block::Hdi08:
            if (hdi08.readRegister(address, inst, value)) return value;
            break;
        case Block::Dax: return dax.read(address);
        case Block::Dma: return dma.readRegister(address);
        case Block::Set: break;
    }
    return readSetRegister(address);
}

uint32_t Peripherals56362::readSetRegister(uint32_t address) const {
    switch (address) {
        // SAICR writes go to the ESAI; reads give back what was written.
        case Esai::M_SAICR: return esai.getSAICR();
        case Esai::M_PDRC: return portC.readData();
        case Esai::M_PRRC: return portC.getPRRC();
        // PCRC is the last address of the ESAI block, so this case is reached only when
        // esai.readRegister() declines it.
        case Esai::M_PCRC: return portC.getPCRC();
        // Answered from the member, not from the plain words, so a stored IDR write never shows up
        // in a read.
        case M_IDR: return idRegister;
        case M_PCTL: return clock.getPCTL();
        default: return getStorage(address);
    }
}

// Hands out the address of a live register word where a unit has one to lend; null means the
// register has no such word here, as for the whole host port block.
uint32_t* Peripherals56362::getRegisterPointer(uint32_t address, Instruction) {
    if (TimerUnit::isRegister(address)) return timers.getRegisterPointer(address);
    switch (address) {
        case Esai::M_SAISR: return esai.getStatusPointer();
        case Esai::M_PRRC: return portC.getPRRCPointer();
        case Esai::M_PCRC: return portC.getPCRCPointer();
        default: break;
    }
    // the 24 channel registers and DSTR; null for the offset registers
    if (Dma::isRegister(address)) return dma.getRegisterPointer(address);
    return nullptr;
}

void Peripherals56362::write(uint32_t address, uint32_t value) {
    switch (blockOf(address)) {
        case Block::Timers: return timers.write(address, value);
        case Block::Shi: return shi.write(address, value);  // HRX is read-only there
        case Block::Esai:
            if (esai.writeRegister(address, value)) return;
            break;
        case Block::Hdi08:
            if (hdi08.writeRegister(address, value)) return;
            break;
        case Block::Dax: return dax.write(address, value);
        case Block::Dma:
            // A declined write is kept in the plain words, but read() does not look there for this
            // block: it always returns what dma.readRegister() gives.
            if (dma.writeRegister(address, value)) return;
            break;
        case Block::Set: break;
    }
    writeSetRegister(address, value);
}

void Peripherals56362::writeSetRegister(uint32_t address, uint32_t value) {
    switch (address) {
        case Esai::M_PDRC: return portC.writeData(value);
        case Esai::M_PRRC: return portC.setDirection(value);
        case Esai::M_PCRC: return portC.setControl(value);
        case M_PCTL: return clock.setPCTL(value);
        default:
            // plain storage, including DSTR and IDR writes, HORX writes and the
            // unclaimed words
            store(address, value);
            return;
    }
}

uint32_t Peripherals56362::exec() {
    // write() tells only the sample clock about a new PCTL, so the DAX gets the current rates
    // here, ahead of its own exec() in the same pass.
    dax.updateClock(clock.getCoreClock(), clock.getExtal());

    uint32_t next = clock.exec();
    next = std::min(next, dax.exec());
    next = std::min(next, hdi08.exec());
    next = std::min(next, timers.exec());
    next = std::min(next, dma.exec());
    // Bounds the wait even when no unit has anything due: a pass follows after at most 16384
    // instructions.
    return std::min(next, MaxExecDistance);
}

void Peripherals56362::reset() {
    esai.reset();
    hdi08.reset();
    shi.reset();
    dax.reset();
}

void Peripherals56362::setSymbols(Disassembler& disasm) {
    shi.setSymbols(disasm);
    dax.setSymbols(disasm);
    addCoreInterruptSymbols(disasm);
    // The 1 is the port index given to the ESAI at construction; the 56367 set uses 2 for its own.
    esai.setSymbols(disasm, 1);
    hdi08.setSymbols(disasm);
    timers.setSymbols(disasm);
    addCoreRegisterSymbols(disasm);
}

void Peripherals56362::terminate() {
    hdi08.terminate();
    esai.terminate();
}
}  // namespace dsp56k
