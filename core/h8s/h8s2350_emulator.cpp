// Construction and destruction of the machine object. Members get their construction
// values from their state structs; this file runs the initialisations that are operations.
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/diag/forensics_state.h"
#include "core/h8s/diag/vector_tracker.h"

#include "core/h8s/diag/branch_forensics.h"

#include <cstdio>
#include <new>

using namespace mcu;

std::unique_ptr<H8S2350Emulator> H8S2350Emulator::create() {
    // alignas(64) on the class makes this the aligned operator new.
    return std::unique_ptr<H8S2350Emulator>(new H8S2350Emulator());
}

H8S2350Emulator::H8S2350Emulator() {
    forensics = std::make_unique<ForensicsState>();
    initTimerAndInterrupts();
    initTpu();
    initPpg();
    initWatchdog();
    initSci();
    initAdc();
    initDac();
    initDmac();
    initDtc();
    initIoRegisters();  // includes the bus-timing rebuild
    initBusController();
    vectorTracker = std::make_unique<VectorTracker>(*this);
    registerCpuExitReports();
    createBoardDevices();
}

H8S2350Emulator::~H8S2350Emulator() {
    printDestructionReports();
    BranchForensics::dump();
    std::printf("H8S/2350 Emulator destroyed\n");
}
