// The machine object: the emulated board with its H8S/2350 MCU. It owns every board part.
//
// Layout. The state of each concern is a plain struct in its own header, and the machine
// inherits all of them, so that code names members directly (er[n], onchip_ram, flashChip)
// while each concern's fields live in the concern's own file:
//   core/h8s/cpu_registers.h       CpuRegisterFile, CpuControlState (registers, cycles, canaries)
//   core/h8s/bus_state.h           BusState (stores, hooks, guards, last write, LED latch)
//   core/h8s/bus_areas.h           BusAreaTable (advanced-mode area table)
//   core/h8s/bus_timing_state.h    BusTimingState (access recording of the timing model)
//   core/h8s/decode_cache_state.h  DecodeCacheState (generation, page stamps, fetch window)
//   core/h8s/step_loop_state.h     StepLoopState (halted, instruction count)
//   core/h8s/interrupt_state.h     InterruptState
//   core/h8s/diag/diagnostics_state.h DiagnosticsState (verbose, op histogram, rings)
//   core/h8s/diag/forensics_state.h ForensicsState (stack-store log, shadow call stack)
//   core/h8s/diag/secondary_api_state.h SecondaryApiState (LCD printer, instruction counters)
//   core/board/*_state.h           on-chip peripherals (I/O map, timing, SCI, DMAC, A/D, TPU, ports)
//   core/board/board_devices.h     BoardDeviceState (flash chip, owned board devices)
//   core/h8s/legacy/peripheral_stub_state.h PeripheralStubState (stub peripherals, legacy latch)
// The operations below are grouped by family; each family is defined in its own source
// file, named in the family's heading.
//
// The object is large (the diagnostic rings and records live inside it) and must live on
// the heap with 64-byte alignment: construct it only through create().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/board/adc_state.h"
#include "core/board/board_devices.h"
#include "core/board/dmac_state.h"
#include "core/board/io_register_state.h"
#include "core/board/peripheral_timing_state.h"
#include "core/board/port_state.h"
#include "core/board/sci_state.h"
#include "core/board/tpu_state.h"
#include "core/h8s/bus_areas.h"
#include "core/h8s/bus_state.h"
#include "core/h8s/bus_timing_state.h"
#include "core/h8s/cpu_registers.h"
#include "core/h8s/decoded_instruction.h"
#include "core/h8s/decode_cache_state.h"
#include "core/h8s/diag/cpu_diagnostic_switches.h"
#include "core/h8s/diag/diagnostics_state.h"
#include "core/h8s/diag/forensics_gate.h"
#include "core/h8s/interrupt_state.h"
#include "core/h8s/legacy/peripheral_stub_state.h"
#include "core/h8s/diag/secondary_api_state.h"
#include "core/h8s/step_loop_state.h"

namespace mcu {
class VectorTracker;
struct ForensicsState;
struct FirstFaultRecord;
}  // namespace mcu

class alignas(64) H8S2350Emulator : public mcu::CpuRegisterFile,
                                    public mcu::CpuControlState,
                                    public mcu::BusState,
                                    public mcu::BusAreaTable,
                                    public mcu::BusTimingState,
                                    public mcu::DecodeCacheState,
                                    public mcu::StepLoopState,
                                    public mcu::InterruptState,
                                    public mcu::DiagnosticsState,
                                    public mcu::ForensicsGate,
                                    public mcu::SecondaryApiState,
                                    public mcu::IoRegisterState,
                                    public mcu::PeripheralTimingState,
                                    public mcu::SciState,
                                    public mcu::DmacState,
                                    public mcu::AdcState,
                                    public mcu::TpuState,
                                    public mcu::PortState,
                                    public mcu::BoardDeviceState,
                                    public mcu::PeripheralStubState {
public:
    static constexpr uint32_t kMcuClockHz = 10000000;

    // The only way to make a machine: one heap allocation, 64-byte aligned.
    static std::unique_ptr<H8S2350Emulator> create();
    ~H8S2350Emulator();

    H8S2350Emulator(const H8S2350Emulator&) = delete;
    H8S2350Emulator& operator=(const H8S2350Emulator&) = delete;

    // ==== Registers and register views (cpu_registers.cpp) ====
    void setERd(int n, uint32_t value);
    // The view syncs run after every register write of the handlers: inline, with the
    // reports of an index outside 0..7 out of line. The views share er[]'s storage, so a
    // write through any of them is already in er[]; a sync of ER7 sets the SP shadow and
    // both spWrittenFlags.
    void syncRegAfterLongWrite(int n) {
        if (n == 7) noteEr7Rebuilt();
    }
    void syncRegAfterWordWrite(int n) {
        if (static_cast<unsigned>(n) >= 8) [[unlikely]] {
            reportWordSyncIndex(n);
            return;
        }
        if (n == 7) noteEr7Rebuilt();
    }
    void syncRegAfterUpperWordWrite(int n) {
        if (n == 7) noteEr7Rebuilt();
    }
    void syncRegAfterByteWrite(int n, bool high) {
        if (static_cast<unsigned>(n) >= 8) [[unlikely]] {
            reportByteSyncIndex(n, high);
            return;
        }
        if (n == 7) noteEr7Rebuilt();
    }
    void noteEr7Rebuilt() {
        sp = er[7] & 0xFFFFFF;
        spWrittenFlags[0] = spWrittenFlags[1] = true;
    }
    // The [SYNC-INDEX] reports of the word and byte syncs.
    void reportWordSyncIndex(int n) const;
    void reportByteSyncIndex(int n, bool high) const;
    uint32_t getSP24() const { return er[7] & 0xFFFFFF; }
    // SP = value & 0xFFFFFF with the views of ER7 rebuilt; the top byte of ER7 is kept and
    // the spWrittenFlags are not set.
    void setSP24(uint32_t value) {
        sp = value & 0xFFFFFF;
        er[7] = (er[7] & 0xFF000000u) | sp;
    }
    uint32_t getPC() const { return pc; }
    void setPC(uint32_t value) { pc = value & 0xFFFFFF; }
    uint32_t getVBR() const { return vbr & 0xFFFFFF; }
    void setVBR(uint32_t value);
    uint64_t getCycles() const { return m_cycles; }
    void addCycles(uint32_t n) { m_cycles += n; }
    uint32_t getClockHz() const { return mcuClockHz; }
    void clearInService() { inService = false; }
    static uint32_t foldAddress24(uint32_t address);
    static uint32_t stackPhys(uint32_t address) {
        const uint32_t a24 = address & 0xFFFFFF;
        if (a24 >= 0xFFF400) return a24 - 0x7F400;
        if (a24 >= 0xF80000 && a24 <= 0xF81FFF) return 0xFF000000u | a24;
        return a24;
    }
    // Architectural CCR composed from the split representation, and its inverse.
    uint8_t composeCcr() const;
    void restoreCcr(uint8_t value);
    // ==== end registers ====

    // ==== TRAPA vector-base configuration (trap_config.cpp) ====
    void setTrapConfig(const mcu::TrapConfig& config);
    void autodetectTrapBase();
    void writeTrapaVector(uint32_t base, uint8_t n, uint32_t handler);
    // ==== end TRAPA configuration ====

    // ==== Reset (reset.cpp) ====
    void reset();
    // ==== end reset ====

    // ==== Memory bus (bus.cpp) ====
    // The byte accesses are small inline front ends: the timing record, then a plain
    // cpu_ram access while no host hook is installed and no bus watch is on. Every other
    // address goes out of line, where the flash array and the on-chip RAM windows have
    // their own quick cases before the full address map with its hooks and watches.
    [[gnu::always_inline]] uint8_t readByte(uint32_t address) {
        const uint32_t ramOffset = address - kCpuRamBase;
        const bool ram = ramOffset < kCpuRamWindow;
        if (recordingAccesses()) recordDataAccess(address, false, false, ram);
        if (ram && !busWatchesOn && !read8Hook) return ramOffset < cpu_ram.size() ? cpu_ram[ramOffset] : 0xFF;
        return readByteBeyondRam(address);
    }
    uint16_t readWord(uint32_t address);
    uint32_t readLong(uint32_t address);
    [[gnu::always_inline]] void writeByte(uint32_t address, uint8_t value) {
        const uint32_t ramOffset = address - kCpuRamBase;
        const bool ram = ramOffset < kCpuRamWindow;
        if (recordingAccesses()) recordDataAccess(address, false, true, ram);
        if (ram && !busWatchesOn && !write8Hook) {
            plainStoreByte(cpu_ram, ramOffset, address, value);
            return;
        }
        writeByteBeyondRam(address, value);
    }
    void writeWord(uint32_t address, uint16_t value);
    void writeLong(uint32_t address, uint32_t value);
    // The byte accesses after their timing record: the quick cases of the flash array and
    // the on-chip RAM windows, then the full path (address map, hooks, watches).
    uint8_t readByteBeyondRam(uint32_t address);
    void writeByteBeyondRam(uint32_t address, uint8_t value);
    uint8_t readByteFull(uint32_t address);
    void writeByteFull(uint32_t address, uint8_t value);
    void flashBusCycle(uint32_t address, uint16_t value, int kind);
    // RAM vector page assist of writeLong (0xFFF81800-0xFFF818FE).
    void vectorWriteAssistStep(uint32_t address, uint32_t value);
    // Called by the I/O write path after MSTPCRL and DTCER writes (diag/module_stop_audit.cpp).
    void auditModuleStop(uint16_t mstpcr, bool anyDtcerSet);
    // Printable-text detector: eight printable bytes in a row written to one address.
    [[gnu::always_inline]] void noteTextByte(uint32_t address, uint8_t value) {
        if (textRunStep(asciiRunAddress, asciiRunLength, address, value) && verbose) reportTextRun(address);
    }
    // One byte of the detector on its state; true when it completes a run of eight.
    [[gnu::always_inline]] static bool textRunStep(uint32_t& runAddress, uint32_t& runLength, uint32_t address,
                                                   uint8_t value) {
        if (value >= 0x20 && value <= 0x7E) {
            if (runAddress == address) {
                ++runLength;
            } else {
                runAddress = address;
                runLength = 1;
            }
            return runLength == 8;
        }
        runLength = 0;
        return false;
    }
    void reportTextRun(uint32_t address) const;
    // The instruction whose byte writes the stack forensics always report.
    static constexpr uint32_t kStackWatchPc = 0x000894;
    // True when the forensic byte-write watch has something to look at: the watched
    // instruction, a live return-address taint list or the SP trace.
    [[gnu::always_inline]] bool stackWatchDue() const {
        return stackForensicsOn && (instructionStartPC == kStackWatchPc || !returnTaints.empty() || debugTrace);
    }
    // Stores into the 32-bit alias of the on-chip RAM are the only ones the stack-store log keeps.
    static bool stackStoreLogged(uint32_t address) { return address - 0xFFF80000u < 0x2000u; }
    // A byte written to cpu_ram or the 0xF80000 window with no hook and no watch: the last
    // write, the text detector, the forensic watch, then the store.
    [[gnu::always_inline]] void plainStoreByte(std::vector<uint8_t>& store, uint32_t offset, uint32_t address,
                                               uint8_t value) {
        lastWrite = mcu::BusWriteRecord{address, value, 1, true};
        noteTextByte(address, value);
        if (stackWatchDue()) stackForensicsByteWatch(address, value);
        if (offset < store.size()) store[offset] = value;
    }
    // True when the n bytes from the 24-bit address all lie in cpu_ram, none of them is one
    // of the current instruction's own bytes (the fetch window's range), and no bus watch is on:
    // their byte accesses are plain cpu_ram accesses (the caller checks its own hook). Inline
    // wherever asked: the handlers' one-go accesses test it on every access.
    [[gnu::always_inline]] bool plainRamSpan(uint32_t address, uint32_t n) const {
        const uint32_t offset = address - kCpuRamBase;
        if (offset > kCpuRamWindow - n || offset + n > cpu_ram.size() || busWatchesOn) return false;
        return address - fetchWindowStart >= fetchWindowLength && fetchWindowStart - address >= n;
    }
    // Bus accesses are being recorded for the timing model (recordRoom: n more fit in the record).
    bool recordingAccesses() const { return busTimingRecording && accessDepthGuard == 0; }
    bool recordRoom(uint32_t n) const { return recordedCount + n <= kMaxRecordedAccesses; }
    // Records a byte access that plainRamSpan cleared (recordRoom checked).
    void recordPlainByte(uint32_t address, bool isWrite) {
        const uint32_t r = (address << 2) | (isWrite ? kRecordWrite : 0);
        recordedAccesses[recordedCount++] = r;
        noteRecordedKeys(r, r);
    }
    // Records the n byte accesses from a 24-bit address up, in that order (recordRoom checked).
    [[gnu::always_inline]] void recordPlainBytes(uint32_t address, uint32_t n, bool isWrite) {
        uint32_t* const out = &recordedAccesses[recordedCount];
        const uint32_t first = (address << 2) | (isWrite ? kRecordWrite : 0);
#pragma GCC unroll 4
        for (uint32_t i = 0; i < n; ++i) out[i] = first + 4 * i;
        recordedCount += n;
        // The bytes between the first and the last lie in their area when those two do.
        noteRecordedKeys(first, first + 4 * (n - 1));
    }
    // The same from the highest byte down (a longword read low byte first).
    [[gnu::always_inline]] void recordPlainBytesDescending(uint32_t address, uint32_t n, bool isWrite) {
        uint32_t* const out = &recordedAccesses[recordedCount];
        const uint32_t first = ((address + n - 1) << 2) | (isWrite ? kRecordWrite : 0);
#pragma GCC unroll 4
        for (uint32_t i = 0; i < n; ++i) out[i] = first - 4 * i;
        recordedCount += n;
        noteRecordedKeys(first, first - 4 * (n - 1));
    }
    // The n bytes from a 24-bit address can be read as plain cpu_ram in one go (no read hook,
    // room in the timing record); the caller records the reads in its own order.
    bool plainRamLoadable(uint32_t address, uint32_t n) const {
        return !read8Hook && plainRamSpan(address, n) && (!recordingAccesses() || recordRoom(n));
    }
    static constexpr uint32_t kCpuRamBase = 0x100000, kCpuRamWindow = 0x80000;
    static constexpr uint32_t kInternalRamBase = 0xFFF400, kInternalRamWindow = 0x800;
    static constexpr uint32_t kOnchipRamBase = 0xF80000, kOnchipRamWindow = 0x2000;
    // ==== end memory bus ====

    // ==== Bus timing (bus_timing.cpp) ====
    // Records one access for the timing model while it records this instruction's accesses.
    void recordBusAccess(mcu::BusAccessKind kind, uint32_t address) {
        recordDataAccess(address, kind == mcu::BusAccessKind::WordRead || kind == mcu::BusAccessKind::WordWrite,
                         kind == mcu::BusAccessKind::ByteWrite || kind == mcu::BusAccessKind::WordWrite);
    }
    // ---- rebuildBusTiming, cost computation (added by the bus-timing model) ----
    // Recomputes the area timing from the bus-controller registers.
    void rebuildBusTiming();
    // One data access of the current instruction, while recording is on. On-chip accesses
    // cost nothing and the instruction's own bytes are its fetches: neither is recorded.
    // `inCpuRam` says the caller knows the address lies in cpu_ram (so not on-chip).
    [[gnu::always_inline]] void recordDataAccess(uint32_t address, bool isWord, bool isWrite, bool inCpuRam = false) {
        const uint32_t a = address & 0xFFFFFF;
        if (!inCpuRam && mcu::busTimingOnChip(a)) return;
        if (a - fetchWindowStart < fetchWindowLength) return;
        if (recordedCount >= kMaxRecordedAccesses) {
            ++droppedAccesses;
            return;
        }
        const uint32_t r = (a << 2) | (isWrite ? kRecordWrite : 0) | (isWord ? kRecordWord : 0);
        recordedAccesses[recordedCount++] = r;
        noteRecordedKeys(r, r);
    }
    // Keeps the OR and the AND of the records made since the last costing (see
    // recordedKeysOr), given the first and the last of a run of like records.
    [[gnu::always_inline]] void noteRecordedKeys(uint32_t first, uint32_t last) {
        recordedKeysOr |= first | last;
        recordedKeysAnd &= first & last;
    }
    // Extra states of one access; updates the previous-access state, counts an idle cycle.
    int accessCost(uint32_t address, bool isWrite, bool isWord, int& idleCount);
    // Full model: extra states of one instruction (fetches, recorded data, idle, refresh).
    // The common instruction is costed here in closed form: fetched from a non-DRAM area
    // outside the on-chip ranges, its data accesses (if any) all of one area and kind outside
    // DRAM (see recordedKeysOr). One fetch is costed and charged per fetch, one data access
    // charged per record, with the idle cycles the first of each may bring; the rest is
    // costed out of line.
    [[gnu::always_inline]] int instructionBusCost(uint32_t pc24, uint32_t length, uint8_t firstByte,
                                                  uint32_t baseStates) {
        constexpr uint32_t kSameCostKey = (7u << 23) | kRecordWrite | kRecordWord;  // area and kind
        const uint32_t p = pc24 & 0xFFFFFF;
        const uint32_t area = p >> 21;
        const mcu::AreaTiming& t = areaTiming[area];
        const uint32_t count = recordedCount;
        const uint32_t key = recordedKeysAnd & kSameCostKey;
        const uint32_t dataArea = key >> 23;
        const mcu::AreaTiming& d = areaTiming[dataArea];
        const bool oneRun = count == 0 || (((recordedKeysOr ^ recordedKeysAnd) & kSameCostKey) == 0 && !d.isDram);
        if (!oneRun || p >= 0xF80000 || t.isDram || mcu::cpu_switches::busDataMode() == mcu::BusDataMode::Count)
            [[unlikely]]
            return recordedInstructionBusCost(pc24, length, firstByte, baseStates);
        const uint32_t bcrh = busControl[4];
        // An idle cycle before the fetch: the previous access was a read outside DRAM from
        // another area, with ICIS1 (BCRH bit 7) set.
        uint32_t extra = (prevAccessExists & !prevAccessDram & prevAccessRead & (area != lastArea)) & (bcrh >> 7);
        uint32_t last = area;
        uint32_t lastWordExtra = t.wordStates - 1u;
        extra += busFetchCount(length, firstByte) * lastWordExtra;
        bool lastRead = true;
        if (count != 0) {
            // After the fetch (a read): an idle cycle before a write with ICIS0 (BCRH bit 6),
            // or before a read from another area with ICIS1.
            const bool write = key & kRecordWrite;
            extra += count * (((key & kRecordWord) ? d.wordStates : d.byteStates) - 1u) +
                     (write ? (bcrh >> 6) & 1 : (dataArea != area) & (bcrh >> 7));
            last = dataArea;
            lastWordExtra = d.wordStates - 1u;
            lastRead = !write;
            recordedCount = 0;
            recordedKeysOr = 0;
            recordedKeysAnd = ~0u;
        }
        if (!(busControl[6] & 0x20)) dramPageOpen = false;  // MCR bit 5 (RCDM) clear
        prevAccessDram = false;
        prevAccessExists = true;
        prevAccessRead = lastRead;
        lastArea = last;
        sequentialFetchArea = lastRead ? last : kNoSequentialArea;
        sequentialWordExtra = lastWordExtra;
        if (refreshInterval != 0) extra += static_cast<uint32_t>(refreshAfter(extra + baseStates));
        return static_cast<int>(extra);
    }
    // The full model for any instruction (instructionBusCost hands over what it does not cost).
    int recordedInstructionBusCost(uint32_t pc24, uint32_t length, uint8_t firstByte, uint32_t baseStates);
    // The same for any instruction, access by access (the two above hand it fetches from DRAM
    // or on-chip memory, data accesses to DRAM, and everything while the census counts).
    int generalInstructionBusCost(uint32_t pc24, uint32_t length, uint8_t firstByte, uint32_t baseStates);
    // Fetch-only model.
    int legacyFetchCost(uint32_t pc24, uint32_t length, uint8_t firstByte) const;
    // The closed form of instructionBusCost for a plain sequential fetch (no data access,
    // previous access a read from this PC's non-DRAM area).
    int sequentialFetchCost(uint32_t length, uint8_t firstByte, uint32_t baseStates) {
        return sequentialFetchCostOf(busFetchCount(length, firstByte), baseStates);
    }
    int sequentialFetchCostOf(uint32_t fetchCount, uint32_t baseStates) {
        int extra = static_cast<int>(fetchCount * sequentialWordExtra);
        if (!(busControl[6] & 0x20)) dramPageOpen = false;  // MCR bit 5 (RCDM) clear
        if (refreshInterval != 0) extra += refreshAfter(static_cast<uint32_t>(extra) + baseStates);
        return extra;
    }
    // Adds instruction time to the refresh accumulator; the refresh states it costs.
    int refreshAfter(uint32_t states);
    // No data access recorded during this instruction, a previous access that was a read
    // outside DRAM, in the area of this PC, which is not DRAM.
    bool plainSequentialFetch(uint32_t pc24) const {
        return recordedCount == 0 && sequentialFetchArea == (pc24 & 0xFFFFFF) >> 21;
    }
    // Makes the next fetch, from the non-DRAM `area` outside the on-chip ranges, a plain
    // sequential one where the previous access leaves no idle cycle before it: such a fetch
    // costs what a sequential one from the area costs, whatever access came before (a write,
    // a read from another area without ICIS1), and leaves the state a sequential one leaves,
    // so that state is set now, as the fetch would set it. The caller has asked that refresh
    // is off and that no open DRAM page is left for the fetch to close, and makes the fetch
    // next. True when the fetch is sequential (or already was).
    bool takeFetchAsSequential(uint32_t area) {
        if (sequentialFetchArea == area) return true;
        const mcu::AreaTiming& t = areaTiming[area];
        if (t.isDram || (prevAccessExists && !prevAccessDram && prevAccessRead && area != lastArea &&
                         (busControl[4] & 0x80)))  // BCRH bit 7 (ICIS1)
            return false;
        prevAccessExists = true;
        prevAccessRead = true;
        prevAccessDram = false;
        lastArea = area;
        sequentialFetchArea = area;
        sequentialWordExtra = t.wordStates - 1u;
        return true;
    }
    // The area whose fetches the quiet loop costs in the closed form of a plain sequential
    // fetch with nothing besides (refresh off, and no open DRAM page that it would close), as
    // the fetch of the instruction at pc24, made next, finds it (takeFetchAsSequential); else
    // kNoSequentialArea.
    uint32_t quietFetchArea(uint32_t pc24) {
        if (refreshInterval != 0 || (!(busControl[6] & 0x20) && dramPageOpen)) return kNoSequentialArea;
        if (pc24 < 0xF80000) takeFetchAsSequential(pc24 >> 21);
        return sequentialFetchArea;
    }
    void updateSequentialFetchArea() {
        sequentialFetchArea = prevAccessExists && prevAccessRead && !prevAccessDram && !areaTiming[lastArea].isDram
                                  ? lastArea
                                  : kNoSequentialArea;
        sequentialWordExtra = areaTiming[lastArea].wordStates - 1u;
    }
    // Opens the timing record and the fetch window of the instruction at `ipc` before its
    // handler runs (both execution paths do this the same way).
    void openInstructionWindow(uint32_t ipc, uint32_t size, const uint8_t* bytes, bool recordBusData,
                               bool fetchWindowOff) {
        recordedCount = 0;
        busTimingRecording = recordBusData;
        fetchWindowStart = ipc;
        fetchWindowLength = size;
        fetchWindowBytes = bytes;
        fetchWindowValid = bytes != nullptr && !fetchWindowOff;
    }
    // Closes both after the handler: recording off, the window invalid.
    void closeInstructionWindow() {
        busTimingRecording = false;
        fetchWindowValid = false;
        fetchWindowLength = 0;
    }
    // Fetch count of an instruction: length / 2, but 2 for the short branch-like forms.
    // The short forms are 0x40-0x4F, 0x54-0x57, 0x59, 0x5B, 0x5D and 0x5F.
    static uint32_t busFetchCount(uint32_t length, uint8_t firstByte) {
        const unsigned i = firstByte - 0x40u;
        const bool shortForm = i < 32 && ((0xAAF0FFFFu >> i) & 1);
        return length < 4 && shortForm ? 2 : length / 2;
    }
    // The traits a decode cache entry keeps of its instruction.
    static uint8_t entryTraits(const mcu::DecodedInstruction& d, uint8_t firstByte) {
        return static_cast<uint8_t>((busFetchCount(d.size, firstByte) & mcu::DecodeCacheEntry::kFetchCountMask) |
                                    (mcu::shiftGroup(d.opcode) ? mcu::DecodeCacheEntry::kShiftGroup : 0) |
                                    (mcu::pcFixedGroup(d.opcode) ? mcu::DecodeCacheEntry::kPcFixed : 0));
    }
    // "count" mode: sums the base states and the charged extra; prints the census line once
    // per 10,000,000 cycles.
    void busCensusStep(uint32_t baseStates, int chargedExtra);
    // ---- end bus timing ----
    // ==== end bus timing ====

    // ==== Bus areas and address translation (bus_areas.cpp) ====
    void initBusController();
    void resetBusController();
    void configureBusArea(uint8_t area, uint32_t base);
    bool isAdvancedMode() const { return advancedMode; }
    uint8_t findBusArea(uint32_t address) const;
    bool busAreaContains(uint32_t address, uint8_t area) const;
    uint32_t translateAddress(uint32_t address) const;
    // ==== end bus areas ====

    // ==== Decode cache: fetch window and invalidation (fetch_window.cpp; the cache itself
    //      in decode_cache.cpp) ====
    // The current instruction's own bytes come from the fetch window, the rest from the bus.
    [[gnu::always_inline]] uint8_t fetchByte(uint32_t address) {
        if (fetchWindowValid && address - fetchWindowStart < fetchWindowLength)
            return fetchWindowBytes[address - fetchWindowStart];
        return readByte(address);
    }
    void invalidateDecodeCache();
    void invalidateCodePage(uint32_t address);
    // ---- decode cache lookup and dispatch (added by the decode cache) ----
    // Executes the instruction at PC: the fast path through the decode cache, or the slow
    // path when a switch, the runner configuration or the PC asks for it.
    void executeInstruction();
    // The fast path of one instruction (fast_instruction.h); Plain: the caller has checked
    // that the run's settings are the plain ones.
    template <bool Plain>
    void runFastInstruction();
    // The slow path: the same instruction with checks and probes, always through runDecoded.
    void executeInstructionChecked();
    // The record to execute for pc (cached or scratchDecoded); sets the current-instruction members.
    const mcu::DecodedInstruction& lookupDecodeCache(uint32_t pc24);
    // The cache may hold the instruction at pc: the cache is on (cacheOn: VQ4K_DCACHE not
    // off), no byte-read hook is installed, and pc lies in flash in read-array mode or in
    // the DRAM code region.
    bool cacheablePc(uint32_t pc24, bool cacheOn) const { return cacheOn && !read8Hook && cacheablePlainPc(pc24); }
    // The page stamp an entry for pc must carry (0 outside the DRAM code region).
    uint32_t expectedPageStamp(uint32_t pc24) const { return inCodeRegion(pc24) ? pageStamps[codePageOf(pc24)] : 0; }
    // The slot of pc holds pc's instruction, still valid (the arrays exist).
    const mcu::DecodeCacheEntry* cacheHit(uint32_t pc24) const {
        const mcu::DecodeCacheEntry* e = &decodeCache[decodeCacheSlot(pc24)];
        if (e->key == mcu::DecodeCacheEntry::keyOf(pc24, codeGeneration) && e->pageStamp == expectedPageStamp(pc24))
            return e;
        return nullptr;
    }
    // cacheablePc's test of the address alone (a plain run has checked that the cache is on
    // and that no byte-read hook is installed).
    bool cacheablePlainPc(uint32_t pc24) const {
        return (pc24 < 0x100000 && flashChip.mode == mcu::FlashMode::ReadArray) || inCodeRegion(pc24);
    }
    // The last-instruction record of an instruction at `at` once it has run.
    void recordLastInstruction(uint32_t at, uint8_t size, uint8_t opcode) {
        lastInstrPc = at & 0xFFFFFF;
        lastInstrNextPc = pc & 0xFFFFFF;
        lastInstrSize = size;
        lastInstrOpcode = opcode;
    }
    // After a handler or the general executor: the PC of the PC-fixed group set to the next
    // instruction (unless an illegal-instruction entry moved it), and the last-instruction record.
    void settleExecutedInstruction(const mcu::DecodedInstruction& d) {
        settleExecutedInstruction(d, mcu::pcFixedGroup(d.opcode));
    }
    void settleExecutedInstruction(const mcu::DecodedInstruction& d, bool pcFixed) {
        if (pcFixed && !illegalInstructionEntered) pc = (d.pc + d.size) & 0xFFFFFF;
        recordLastInstruction(d.pc, d.size, d.opcode);
    }
    // The runner configuration's flags (the boot sequence hands them over).
    void setRunnerTraceFlags(bool traceCpuAlwaysFlag, bool quietBootFlag) {
        traceCpuAlways = traceCpuAlwaysFlag;
        quietBoot = quietBootFlag;
    }
    // ---- end decode cache ----
    // ==== end decode cache ====

    // ==== Step loop (step.cpp) ====
    // ---- step, execution budget (added by the step loop) ----
    // One instruction with its housekeeping (canary check, status publication, interrupt
    // acceptance). Nothing runs while halted.
    void step();
    // Up to count steps, stopping once halted; the vector tracker's periodic check every 100.
    void execute(uint32_t count);
    // The settings of this process and machine let a run use the plain fast loop.
    bool plainFastRun() const;
    // The body of step; Plain as for runFastInstruction (step.cpp).
    template <bool Plain>
    void runStep();
    template <bool Plain>
    void runStepInstruction();
    // Up to n plain steps on which no periodic step work falls; the number run (fewer once halted).
    // The vector tracker's check falls after step `trackerIn` and every hundredth from there;
    // the run ends after such a step when the check could find something then (a page became
    // pending on the way).
    uint32_t runQuietSteps(uint32_t n, uint32_t trackerIn);
    // The vector tracker's periodic check could do something now: pages pending, no table found
    // (inline, core/h8s/diag/vector_tracker_armed.h).
    inline bool vectorTrackerArmed() const;
    // The tracker's periodic check falls after every kTrackerPeriod-th step of a run, the first
    // after step `first`; stepsToTrackerLook is how many steps after step `done` the next one
    // falls (0: after step `done` itself).
    static constexpr uint32_t kTrackerPeriod = 100;
    static uint32_t stepsToTrackerLook(uint32_t done, uint32_t first) {
        return done < first ? first - done : (kTrackerPeriod - (done - first) % kTrackerPeriod) % kTrackerPeriod;
    }
    void acceptLegacyLatch();
    void checkStackCanaries();
    // Stages of the step loop defined with their models: the legacy interrupt latch and its
    // dispatch (legacy/legacy_interrupts.cpp), the stub peripherals' tick (legacy/peripheral_stubs.cpp,
    // only while cyclesPerStubStep is above 1), the MIDI kick-start check, the vector
    // tracker's periodic check and the execution probes of the trace switches.
    bool legacyInterruptLatched() const { return legacyInterruptPending; }
    void serviceLegacyInterrupt();
    void tickStubPeripherals();
    void kickStartCheck();
    void vectorTrackerPeriodicCheck();
    void runTraceProbesBeforeDecode();
    void runTraceProbes();
    void runBootDiagProbes();
    // Stack dump around SP and the last stack stores (the stack forensics).
    void dumpStackAroundSp();
    void dumpRecentStackStores(unsigned count);
    // ---- end step loop ----
    // ==== end step loop ====

    // ==== Instruction decoder, executor and handlers (decoder.cpp, executor.cpp, exec_*.cpp) ====
    // Handlers take the decoded instruction and the machine and return true when the
    // instruction was executed (or skipped by its handler), false when it was refused. They
    // run with pc already advanced past the instruction and read its bytes through fetchByte.
    mcu::DecodedInstruction decodeInstruction(uint32_t address);
    mcu::ExecResult runDecoded(const mcu::DecodedInstruction& insn, uint32_t startPc);
    bool invokeHandler(mcu::InstructionHandler handler, const mcu::DecodedInstruction& insn) {
        return invokeHandler(handler, insn, mcu::pcFixedGroup(insn.opcode));
    }
    // The same with the PC-fixed test answered (a decode cache entry's trait).
    bool invokeHandler(mcu::InstructionHandler handler, const mcu::DecodedInstruction& insn, bool pcFixed);
    static mcu::InstructionHandler handlerForOpcode(uint8_t opcode);
    // The handler the general route would reach for a cached instruction, chosen at fill
    // time from its record and its bytes (at least two); nullptr where it stays general.
    static mcu::InstructionHandler generalHandlerFor(const mcu::DecodedInstruction& insn, const uint8_t* bytes);
    // A bound handler that works on registers (and the instruction's own bytes) alone: no bus
    // access, no exception entry, whatever the operands.
    static bool registerOnlyHandler(mcu::InstructionHandler handler);
    static bool executeDecoded(const mcu::DecodedInstruction& insn, H8S2350Emulator& cpu);
    // Size codes 0 byte, 1 word, 2 longword.
    uint32_t readRegisterBySize(uint8_t number, uint8_t sizeCode) const;
    void writeRegisterBySize(uint8_t number, uint32_t value, uint8_t sizeCode);
    void writeWordSplit(uint32_t address, uint16_t value);
    void writeLongSplit(uint32_t address, uint32_t value);
    uint32_t readLongFetch(uint32_t address);
    bool mulDivExtend(uint8_t operation, bool isSigned, uint8_t registers, uint32_t insnPc);
    bool executeBitTestGroup(uint8_t firstByte, uint8_t& size);
    // Arithmetic (exec_arithmetic.cpp)
    static bool executeAddByteRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeAddWordRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeAddLongOrIncByte(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeAddsInc(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeSubsDec(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeSubRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeCmpRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeCmpLong(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeAddx(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeSubx(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x17Group(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeDecimalAdjust(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeAddByteImmediate(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeCmpByteImmediate(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x79Group(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x7AGroup(const mcu::DecodedInstruction&, H8S2350Emulator&);
    // Logic, shifts and rotates (exec_logic_shift.cpp)
    static bool executeShiftGroup(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeLogicByteRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeLogicWordRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeLogicLong(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeOrByteImmediate(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeXorByteImmediate(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeAndByteImmediate(const mcu::DecodedInstruction&, H8S2350Emulator&);
    // Moves (exec_moves.cpp)
    static bool executeMovByteRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeMovWordRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeMovLongRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeMovByteImmediate(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeMovByteAbs8(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x68Family(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x69Family(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x6AFamily(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x6BFamily(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x6CFamily(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x6EFamily(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x6FFamily(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x78Family(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeMovLongMemory(const mcu::DecodedInstruction&, H8S2350Emulator&);
    // Branches, calls, returns and the stack (exec_branch_stack.cpp)
    static bool executeBcc8(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeBcc16(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeJmpRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeJmpAbs24(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeJmpIndirect(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeBsr8(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeBsr16(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeJsrRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeJsrAbs24(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeJsrIndirect(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeRts(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x56Family(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeTrapaEntry(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool execute0x6DFamily(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeStmLdm(const mcu::DecodedInstruction&, H8S2350Emulator&);
    // Bit manipulation (exec_bit_ops.cpp)
    static bool executeRegisterBitOp(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeBclrImmediate(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeBtstRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeBitRegisterNumber(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeBitMemory(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeBitAbsolute(const mcu::DecodedInstruction&, H8S2350Emulator&);
    // Multiply and divide (exec_mul_div.cpp)
    static bool executeMulDivUnsigned(const mcu::DecodedInstruction&, H8S2350Emulator&);
    // System control (exec_system.cpp)
    static bool executeStc(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeLdcRegister(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeCcrImmediate(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executeEepmov(const mcu::DecodedInstruction&, H8S2350Emulator&);
    static bool executePrefix01(const mcu::DecodedInstruction&, H8S2350Emulator&);

    // The last instruction that went through runDecoded or invokeHandler.
    uint32_t lastInstrPc = 0;
    uint32_t lastInstrNextPc = 0;
    uint8_t lastInstrSize = 0;
    uint8_t lastInstrOpcode = 0;

    // ---- seams filled by the CPU diagnostics and the forensics ----
    void recordFrameOp(uint8_t kind, uint32_t value, uint32_t spBefore, uint32_t spAfter);
    void dumpPcRing(const char* title);
    void dumpFrameRing();
    int bootPhaseForReports() const;
    // ---- end seams ----

    // ---- CPU diagnostics (diag/cpu_diagnostics.cpp) ----
    void countOpHistogram(uint8_t firstByte) {
        if (opHistogram) ++opHistogram[firstByte];
    }
    void recordOpCoverage(uint32_t pc24, const uint8_t* bytes, uint8_t length);
    void recordPcRing();
    // The [OPHIST] and [CYC-AUDIT] reports of the destructor (their switches read again).
    void printDestructionReports();
    // ---- end CPU diagnostics ----
    // ==== end instruction decoder, executor and handlers ====

    // ==== Interrupt controller (interrupts.cpp) ====
    // ---- irqRaise, irqClear, irqTryService (added by the interrupt controller) ----
    // Sets a vector (0-255) pending; a pending vector stays pending until it is entered or
    // cleared. Both append their event to the CPU recording while one is written.
    void irqRaise(uint32_t vector);
    void irqClear(uint32_t vector);
    bool irqPending(uint32_t vector) const;
    int irqPendingCount() const { return pendingCount; }
    bool interruptsUnmasked() const;
    // Priority level of a vector from IPRA-IPRK (NMI 8, unlisted vectors 0).
    uint8_t iprLevelOf(uint32_t vector) const;
    // The acceptance point: selects and enters at most one interrupt. The step loop calls it
    // after each instruction while a request is pending.
    void irqTryService();
    // Called by peripheral models after they raise a request: enters at once between
    // instructions, and leaves the request to the acceptance point at the end of the
    // instruction while an I/O register access of that instruction is running.
    void irqRequestService();
    // ---- end interrupt controller ----
    // ==== end interrupt controller ====
    // (enterInterrupt is private.)

    // ==== Stack operations and exception frames (stack_frames.cpp) ====
    // ---- push/pop, exception entry (added by the exception frames) ----
    void pushByte(uint8_t value);
    uint8_t popByte();
    void push24(uint32_t returnAddress);
    uint32_t pop24();
    void pushWord(uint16_t value);
    void pushLong(uint32_t value);
    uint16_t popWord();
    uint32_t popLong();
    void stackPushByte(uint8_t value);
    uint8_t stackPopByte();
    void enforceSpAlignment();
    void checkSpAlignment();
    bool isSpAligned() const { return (sp & 1) == 0; }
    void getSpAlignmentCounts(uint32_t& misalignments, uint32_t& corrections) const;
    void resetSpAlignmentCounts();
    void pushExceptionFrame(uint32_t returnPc, uint8_t ccrValue, uint8_t exrValue);
    bool executeRTE();
    bool executeTrapa(uint8_t n);
    void raiseIllegalInstruction();
    void jumpToVector(uint8_t vector);
    bool assistVectorBase();
    // Interrupt control mode 2 (SYSCR bit 5) and the frame size it selects.
    bool interruptMode2() const { return (syscr & 0x20) != 0; }
    uint32_t exceptionFrameSize() const { return interruptMode2() ? 6 : 4; }
    bool haltOnStackCorruption() const { return stackCorruptionHalts; }

    uint32_t spMisalignmentCount = 0;   // odd SPs found on pops
    uint32_t spCorrectionCount = 0;     // odd SPs forced even on pushes
    uint32_t lastExceptionFrameSp = 0;  // SP left by the last exception-frame push
    bool stackCorruptionHalts = false;  // tells the step loop's canary check to halt
    // Set by raiseIllegalInstruction when it enters the vector-4 handler; the executor clears
    // it before each instruction, so that the PC of the 10-13 and 1B-1D groups, which the
    // executor otherwise puts after the instruction, stays at the handler.
    bool illegalInstructionEntered = false;
    // ---- end stack operations ----
    // ==== end stack operations ====

    // ==== On-chip I/O register map (core/board/io_registers.cpp) ====
    uint8_t readIoRegister(uint32_t address);
    void writeIoRegister(uint32_t address, uint8_t value);
    // ---- further I/O register operations (added by the I/O register map) ----
    // The legacy I/O switch: remaining on-chip registers and the board register page.
    uint8_t readBoardIo(uint32_t address);
    void writeBoardIo(uint32_t address, uint8_t value);
    // Runs the module-stop audit with the current MSTPCR and DTCER registers.
    void auditModuleStopNow();
    // ---- end I/O register map ----
    // ==== end I/O register map ====

    // ==== Peripheral timing (core/board/peripheral_timing.cpp) ====
    // ---- tick, batching (added by the peripheral timing) ----
    // Per-instruction entry: batches the cycles up to the horizon, else ticks.
    void tickPeripherals(uint32_t cycles);
    // Adds one instruction's cycles to the batch (below the horizon, nothing due).
    void batchPeripheralCycles(uint32_t cycles) {
        batchedCycles += cycles;
        peripheralHorizon -= cycles;
        if (dmacIdleAtLastTick) {
            dmacPaceCycles += cycles;
            if (dmacPaceCycles >= 64) dmacPaceCycles = 0;
        }
    }
    // The step paths' form of tickPeripherals for an instruction's cycles: after a register
    // access (which dropped the horizon) it works the horizon out again and batches the cycles
    // when they stay below it with nothing due, DMAC idle (their own tick would only have
    // counted them); otherwise tickPeripherals.
    void tickInstructionCycles(uint32_t cycles);
    // Runs every peripheral stage once for the given cycles.
    void tickPeripheralsNow(uint32_t cycles);
    // Every stage once for a batch that reaches no event and then `cycles` more (tickPeripherals).
    void tickStages(uint32_t held, uint32_t cycles);
    // The same without the timer and serial stages, which take the cycles later (see
    // deferredCycles).
    void tickUndeferredStages(uint32_t held, uint32_t cycles);
    // The timer and serial stages count the cycles they were left behind by.
    void catchUpDeferredStages();
    // The stages count cycles that reach no event with nothing due, as a tick of them alone
    // would (the timer and serial stages as deferred cycles), with no look at what is due.
    void countStages(uint32_t cycles);
    // The ticks of the batching that a pass over `held` batched cycles and an instruction's
    // stands for (the statistics' count).
    uint32_t ticksStoodFor(uint32_t held) const;
    // The horizon and what goes with it, after a tick or a register access.
    void renewPeripheralHorizon();
    // The DMAC's pace in stage "dmac" (the channel steps when it elapses).
    void dmacPaceStage(uint32_t cycles);
    // Hands the batched cycles to tickPeripheralsNow, and brings the deferred stages up to
    // time (before every register access).
    void flushPeripheralCycles();
    bool mustTickPeripheralsNow() const;
    uint64_t computePeripheralHorizon();
    static bool peripheralBatchingEnabled();
    // Seam of the secondary peripheral object that nothing creates: attached or not, and
    // its tick in stage "m_peripheral" (filled by that object's model).
    bool legacyPeripheralAttached() const { return m_peripheral != nullptr; }
    void legacyPeripheralTick(uint32_t cycles);
    // Gives the machine a second peripheral model (core/board/legacy/peripheral_emulator.cpp).
    void attachPeripheralEmulator(std::unique_ptr<mcu::H8S2350PeripheralEmulator> model);
    // The legacy timer block that ticks the stub peripherals' register fields (stage
    // "legacy", VQ4K_LEGACYPERIPH only; core/board/legacy/legacy_timer_block.cpp).
    void legacyTimerBlockStep(uint32_t cycles);
    // ---- end peripheral timing ----
    // ==== end peripheral timing ====

    // ==== TPU channels (core/board/tpu.cpp) ====
    // Puts the TPU channels' registers back to their construction values.
    void resetTpuChannels();
    // ---- further TPU operations (added by the TPU) ----
    void tpuResetRegisters();
    // The "tpg" stage: advances channels 1, 2 and 4 by the given MCU cycles.
    void tpuTick(uint32_t cycles);
    // Register access of TSTR, TSYR and channels 1, 2, 4; false when the address is not theirs.
    bool tpuReadRegister(uint32_t address16, uint8_t& value) const;
    bool tpuWriteRegister(uint32_t address16, uint8_t value);
    // Cycles until the next event of a running channel (UINT64_MAX when none).
    uint64_t tpuCyclesToNextEvent() const;
    // The same once `owed` more cycles that reach no event are counted (the batching's
    // deferred stages, peripheral_timing.cpp).
    uint64_t tpuCyclesToNextEventAfter(uint32_t owed) const;
    // Counts cycles that reach no event (short of tpuCyclesToNextEvent, the plan known).
    void tpuCount(uint32_t cycles);
    // Channel 2 interrupt fabrication of VQ4K_TPU2 (end of every tick).
    void tpu2Fabrication(uint32_t cycles);
    // ---- end TPU ----
    // ==== end TPU ====

    // ==== SCI channels (core/board/sci.cpp) ====
    // ---- appendMidiIn, SCI hooks (added by the SCI models) ----
    // Seam of the serial models (their definitions replace core/board/serial_link_pending.cpp):
    // register access of SCI0 (0xFF78-0xFF7E), SCI1 (0xFF80-0xFF86) and the legacy set
    // (0xFF88-0xFF8D); false = not taken (the address then answers as unmapped).
    bool sciReadRegister(uint32_t address16, uint8_t& value);
    bool sciWriteRegister(uint32_t address16, uint8_t value);
    // Tick stages "sci1tx", "sci1rx", "sci0tx", and the re-raise of RXI0 in stage "legacy".
    void sci1TransmitStep(uint32_t cycles);
    void sci1ReceiveStep(uint32_t cycles);
    void sci0TransferStep(uint32_t cycles);
    bool sci0ReceiveInterruptArmed() const;  // SCR0 RE and RIE set and SSR0.RDRF set
    // Conditions the batching must see at once (scheduled MIDI-in due, MIDI-in pending flag).
    bool sciMustTick() const;
    // Horizon limits of the serial channels, in the batching's order (SCI1 receive, SCI1
    // transmit, SCI0); each tightens `horizon`/`reason` only when strictly smaller; returns
    // true when the horizon is 0 at once (reasons 11 and 13). `owed`: cycles the stages are
    // still to count (none of their events among them; peripheral_timing.cpp).
    bool sciHorizon(uint64_t& horizon, int& reason, uint32_t owed = 0) const;
    // Counts cycles that reach none of the serial events (the countdowns of the characters
    // in flight).
    void sciCount(uint32_t cycles);
    // DSP-side port lines: PORT4 (host request, the DSP link synchronised first), and the
    // writes that move the DSP reset line (P3DR 0xFF62, P3ODR 0xFF76, P3DDR 0xFEB2) or its
    // slave select (PFDR 0xFF6E bit 1 changed).
    uint8_t readPort4();
    void dspLinePortWritten(uint32_t address16);

    // SCI0, the DSP link (core/board/sci0.cpp).
    uint64_t sci0CharacterCycles() const;
    void sci0TransmitTrigger();
    void sci0ExchangeByte();
    void updateDspResetLine();
    static bool sci0FabMode();
    // SCI1, the MIDI port (core/board/sci1_midi.cpp). appendMidiIn and setMidiOutCallback
    // may be called from any thread.
    void appendMidiIn(const uint8_t* bytes, size_t count);
    void setMidiOutCallback(std::function<void(uint8_t)> callback);
    uint64_t sci1CharacterCycles() const;
    uint32_t sciBitRateValue() const;
    static int smrDataBits(uint8_t smr) { return (smr & 0x40) ? 7 : 8; }
    static int smrStopBits(uint8_t smr) { return (smr & 0x08) ? 2 : 1; }
    void checkKickStart();
    // Diagnostics: a byte as if received on channel 0 or 1; the MIDI smoke gate.
    void injectSciRx(int channel, uint8_t byte);
    bool midiSmokeGateReady(int channel);
    // ---- end SCI ----
    // ==== end SCI ====

    // ==== DMAC and DTE (core/board/dmac.cpp) ====
    // ---- (added by the DMAC) ----
    // Seam of the DMAC model: register access of 0xFEE0-0xFF07, DMABCRL, and the channel
    // steps 0A, 0B, 1A, 1B that stage "dmac" runs when the pace elapses.
    bool dmacReadRegister(uint32_t address16, uint8_t& value);
    bool dmacWriteRegister(uint32_t address16, uint8_t value);
    uint8_t dmacBcrl() const { return dmacControl[7]; }
    void dmacChannelSteps();
    // At most one transfer of channel n (0, 1), sub-channel s (A 0, B 1); true when it moved.
    bool dmacChannelStep(int channel, int subChannel);
    // ---- end DMAC ----
    // ==== end DMAC ====

    // ==== A/D converter (core/board/adc.cpp) ====
    // ---- (added by the A/D converter) ----
    static bool adcModelEnabled() {
        static const bool on = readAdcModelSwitch();
        return on;
    }
    static bool readAdcModelSwitch();
    uint32_t adcConversionStates() const { return (adcsr & 0x08) ? 134 : 266; }
    uint8_t adcChannelSelect() const { return adcsr & 0x07; }
    // The "adc" stage.
    void adcStep(uint32_t cycles);
    bool adcReadRegister(uint32_t address16, uint8_t& value);
    bool adcWriteRegister(uint32_t address16, uint8_t value);
    // ---- end A/D ----
    // ==== end A/D ====

    // ==== Ports, LED duty, system registers (core/board/ports.cpp) ====
    // Lets the LED duty accounting catch up with the time that has passed.
    void accumulateLedDuty();
    // The same with the panel mutex already held.
    void accumulateLedDutyLocked();
    // ---- further port operations (added by the ports) ----
    static bool portAModelEnabled();
    static bool rackEdition();
    uint8_t readPortA();
    uint8_t readPort6();
    void writeP1dr(uint8_t value);
    void writeP2dr(uint8_t value);
    // LED duty of each row and line since the last snapshot (hosts' threads).
    mcu::LedDutySnapshot snapshotLedDuty();
    // Host panel inputs: the switch mask (rows 0-6, columns 0-7) and the knob inputs
    // (groups 0-3, inputs 0-7, 0-1023).
    void setSwitchInput(uint32_t row, uint32_t column, bool pressed) {
        panelInputs.setSwitchInput(row, column, pressed);
    }
    void setKnobInput(uint32_t group, uint32_t input, uint16_t value) { panelInputs.setKnobInput(group, input, value); }
    // ---- end ports ----
    // ==== end ports ====

    // ==== Vector tracker (diag/vector_tracker.cpp) ====
    // Sees every long write the bus passes through its vector path.
    void trackVectorWrite(uint32_t address, uint32_t value);
    // ---- (added by the vector tracker) ----
    mcu::TrapConfig getTrapConfig() const;
    // Made with the machine, kept for its life; its header is core/h8s/diag/vector_tracker.h.
    mcu::BoardOwned<mcu::VectorTracker> vectorTracker;
    // The forensic records (stack-store log, shadow call stack, first-fault trace, boot
    // phases), made with the machine; their header is core/h8s/diag/forensics_state.h.
    mcu::BoardOwned<mcu::ForensicsState> forensics;
    // ---- end vector tracker ----
    // ==== end vector tracker ====

    // ==== Stack and control-flow forensics (diag/forensics.cpp, diag/return_taint.cpp; the store log in diag/stack_store_log.cpp) ====
    // Sees every bus write into the on-chip RAM alias window (stack-store log).
    void logStackStore(uint32_t address, uint8_t size, uint32_t value);
    // Byte-write watch of the stack forensics (return-address overwrites, store guard).
    void stackForensicsByteWatch(uint32_t address, uint8_t value);
    // ---- (added by the forensics) ----
    void shadowPushCall(uint32_t returnPc);
    bool shadowCheckReturn(uint32_t poppedPc);
    void noteLastWrite(uint32_t address, uint32_t value, uint8_t size);
    void dumpStackAroundSp(uint32_t spValue);
    // First-fault recorder (VQ4K_FIRSTFAULT): the slow path builds one record per instruction.
    mcu::FirstFaultRecord makeFirstFaultRecord(uint32_t insnPc, uint32_t spBefore, uint32_t er7Before, uint8_t opcode,
                                               uint8_t length);
    void recordFirstFault(const mcu::FirstFaultRecord& record);
    void checkFirstFault(const mcu::FirstFaultRecord& record);
    void reportFirstStackCorruption();
    static bool firstFaultEnabled();
    // Boot-phase tracker (VQ4K_BOOTDEBUG).
    static bool bootDebugEnabled();
    void recordBootPhase(int32_t phase);
    void updateBootPhase();
    void reportFirstStableIdle();
    static const char* bootPhaseName(int32_t phase);
    void traceSpChange(uint32_t oldSp, uint32_t newSp, const char* writer);
    // Return-address taint: the 3-byte push and the checked pop of the built-in tests.
    void pushPC24(uint32_t returnAddress);
    uint32_t popPC24();
    static uint8_t classifyAddressRegion(uint32_t address);
    // ---- end forensics ----
    // ==== end forensics ====

    // ==== Machine construction, boot and board devices (machine/) ====
    // ==== Secondary API: debugging helpers, logging hooks, LCD printer (diag/secondary_api.cpp) ====
    void setBreakpoint(uint32_t address);
    void clearBreakpoint(uint32_t address);
    std::string disassemble(uint32_t address, uint64_t count);
    void dumpRegisters();
    void dumpMemoryMap();
    void printEngineStats();
    void updateSwitchMatrix();
    void updateLedMatrix();
    void updatePotentiometers();
    void updateLcdDisplay();
    void processMidi();
    void logInstructionClass(const char* text, uint8_t opcode) const;
    void logMoveByte(uint8_t opcode) const { logInstructionClass("Move byte", opcode); }
    void logMoveWord(uint8_t opcode) const { logInstructionClass("Move word", opcode); }
    void logMoveLong(uint8_t opcode) const { logInstructionClass("Move long", opcode); }
    void logAdd(uint8_t opcode) const { logInstructionClass("Add", opcode); }
    void logSubtract(uint8_t opcode) const { logInstructionClass("Subtract", opcode); }
    void logCompare(uint8_t opcode) const { logInstructionClass("Compare", opcode); }
    void logAnd(uint8_t opcode) const { logInstructionClass("And", opcode); }
    void logOr(uint8_t opcode) const { logInstructionClass("Or", opcode); }
    void logXor(uint8_t opcode) const { logInstructionClass("Xor", opcode); }
    void logPush(uint8_t opcode) const { logInstructionClass("Push", opcode); }
    void logNot(uint8_t opcode) const { logInstructionClass("Not", opcode); }
    void logShiftLeft(uint8_t opcode) const { logInstructionClass("Shift left", opcode); }
    void logShiftRight(uint8_t opcode) const { logInstructionClass("Shift right", opcode); }
    void logRotateLeft(uint8_t opcode) const { logInstructionClass("Rotate left", opcode); }
    void logRotateRight(uint8_t opcode) const { logInstructionClass("Rotate right", opcode); }
    void logJump(uint8_t opcode) const { logInstructionClass("Jump", opcode); }
    void logJumpSubroutine(uint8_t opcode) const { logInstructionClass("Jump subroutine", opcode); }
    void logBranchAlways(uint8_t opcode) const { logInstructionClass("Branch always", opcode); }
    void logBranch(uint8_t opcode) const { logInstructionClass("Branch", opcode); }
    void logLink(uint8_t opcode) const { logInstructionClass("Link", opcode); }
    void logPop(uint8_t opcode) const { logInstructionClass("Pop", opcode); }
    void logIncrement(uint8_t opcode) const { logInstructionClass("Increment", opcode); }
    void logDecrement(uint8_t opcode) const { logInstructionClass("Decrement", opcode); }
    void logClear(uint8_t opcode) const { logInstructionClass("Clear", opcode); }
    void logTest(uint8_t opcode) const { logInstructionClass("Test", opcode); }
    void logNegate(uint8_t opcode) const { logInstructionClass("Negate", opcode); }
    void logExtend(uint8_t opcode) const { logInstructionClass("Extend", opcode); }
    void logSwap(uint8_t opcode) const { logInstructionClass("Swap", opcode); }
    void logExchange(uint8_t opcode) const { logInstructionClass("Exchange", opcode); }
    void logUnlink(uint8_t opcode) const { logInstructionClass("Unlink", opcode); }
    void lcdCommand(uint8_t command);
    void lcdData(uint8_t byte);
    void connectLcdDisplay(mcu::LcdController* lcd);
    void connectPanelInterface(void* panel);
    // ==== end secondary API ====

    // ---- setLcdAdapterCallbacks and the machine side (added by the machine) ----
    // Board devices (core/board/board_devices.cpp). The constructor creates the MP stub, the
    // panel ADC, the switch and LED matrices, the MIDI interface and the GPIO LCD adapter.
    // setLcdAdapterCallbacks moves the four callbacks into the adapter; without an adapter it
    // drops them.
    void setLcdAdapterCallbacks(std::function<void(uint8_t)> command, std::function<void(uint8_t)> data,
                                std::function<uint8_t(bool)> statusRead, std::function<void(const char*)> log);
    // ---- end machine ----
    // ==== end machine ====

    // ---- peripheral stubs (core/h8s/legacy/: peripheral_stubs.cpp, legacy_interrupts.cpp,
    // io_register_block.cpp) ----
    // Legacy entry points of the interrupt controller: they do not change execution.
    void triggerInterrupt(uint32_t vector);
    void enableInterrupt(uint8_t vector);
    void disableInterrupt(uint8_t vector);
    void setInterruptPriority(uint8_t vector, uint8_t priority);
    void handleTimerInterrupt();
    void initTimerAndInterrupts();
    void resetTimerAndInterrupts();
    void tickLegacyTimer(uint32_t cycles);
    // Stubs. Channel indices out of range do nothing (reads return 0).
    void initTpu();
    void resetTpu();
    void tickTpu(uint32_t cycles);
    void raiseTpuInterrupt(uint8_t channel);
    void initPpg();
    void resetPpg();
    void tickPpg(uint32_t cycles);
    void initWatchdog();
    void resetWatchdog();
    void tickWatchdog(uint32_t cycles);
    void feedWatchdog();
    void initSci();
    void resetSci();
    void tickSci(uint32_t cycles);
    void sciSend(uint8_t channel, uint8_t byte);
    uint8_t sciReceive(uint8_t channel);
    void initAdc();
    void resetAdc();
    void tickAdc(uint32_t cycles);
    void startAdcConversion(uint8_t channel);
    uint16_t readAdcChannel(uint8_t channel);
    void setAdcInput(uint8_t channel, uint16_t value);
    void initDac();
    void resetDac();
    void tickDac(uint32_t cycles);
    void writeDac(uint8_t channel, uint8_t value);
    uint8_t readDac(uint8_t channel);
    void initDmac();
    void resetDmac();
    void tickDmac(uint32_t cycles);
    void startDmaTransfer(uint8_t channel, uint32_t source, uint32_t destination, uint16_t count);
    void stopDmaTransfer(uint8_t channel);
    bool isDmaActive(uint8_t channel) const;
    void setDmaChannelMode(uint8_t channel, bool fullAddress);
    void initDtc();
    void resetDtc();
    void tickDtc(uint32_t cycles);
    void startDtcTransfer(uint8_t channel, uint32_t source, uint32_t destination, uint16_t count);
    void stopDtcTransfer(uint8_t channel);
    bool isDtcActive(uint8_t channel) const;
    void activateDtc(uint8_t vector);
    // I/O register block and settings.
    void initIoRegisters();
    void resetIoRegisters();
    void logPortChange(uint8_t port, uint8_t oldValue, uint8_t newValue);
    void setClockFrequency(uint32_t hz);
    void setHighSpeedMode(bool on);
    // ---- end peripheral stubs ----

private:
    H8S2350Emulator();
    void createBoardDevices();
    void enterInterrupt(uint32_t vector);
    void recordIrqEvent(uint8_t type, uint32_t vector);
    void dspLinkStage(uint32_t cycles);
    bool dspLinkHorizon(uint64_t& horizon, int& reason) const;
    // Register writes of the serial channels with side effects.
    void sci0WriteScr(uint8_t value);
    void sci0WriteTdr(uint8_t value);
    void sci0WriteSsr(uint8_t value);
    bool sci1WriteRegister(uint32_t address16, uint8_t value);
    void legacySciWrite(uint32_t address16, uint8_t value);
    void sci1Transmit(uint8_t value);
    void sci1CallConfigHook();
    void deliverMidiOut(uint8_t value);
    void parseMidiInSchedule();
    // With VQ4K_MIDILOG: one line per push of the bytes the stepping thread takes now (midiInMutex held).
    void logMidiInTaken();
    void updateMidiInScheduleDue();
};

// Asked after every instruction by the batching; inline so that the common answer (nothing
// due) costs a few loads.
inline bool H8S2350Emulator::sci0ReceiveInterruptArmed() const {
    using namespace mcu::sci_bits;
    return (sci0.scr & (kRe | kRie)) == (kRe | kRie) && (sci0.ssr & kRdrf);
}

inline bool H8S2350Emulator::sciMustTick() const {
    if (midiInPending.load(std::memory_order_relaxed)) return true;
    return m_cycles >= midiInScheduleDue;
}

inline bool H8S2350Emulator::mustTickPeripheralsNow() const {
    if (pendingCount != 0) return true;
    if (sci0ReceiveInterruptArmed()) return true;
    return sciMustTick();
}

// The handler route of the step loop: runs the handler bound at fill time, then keeps the
// PC and the last-instruction record as the general route does.
inline bool H8S2350Emulator::invokeHandler(mcu::InstructionHandler handler, const mcu::DecodedInstruction& d,
                                           bool pcFixed) {
    bool result = false;
    illegalInstructionEntered = false;
    try {
        result = handler(d, *this);
    } catch (const std::exception& e) {
        std::printf("Error executing instruction: %s\n", e.what());
        result = false;
    }
    settleExecutedInstruction(d, pcFixed);
    return result;
}
