// The decode cache and the fast execution path.
//
// A direct-mapped cache with a slot for every even address of the flash and of the DRAM
// code region (decodeCacheSlot), so that no two instructions share a slot. An entry is
// valid while its generation equals codeGeneration (bumped by every write that can change
// flash code, by reset and by the boot's image loads) and, for DRAM code, while its page
// stamp equals the stamp of its 256-byte page (bumped by writes into pages that held code).
// The entry keeps the instruction's bytes (served to the handlers through the fetch
// window) and the handler chosen at fill time; NOP and both Bcc forms run inline.
#include <cstdio>
#include <cstring>

#include "core/h8s/diag/cpu_diagnostic_switches.h"
#include "core/h8s/fast_instruction.h"
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

namespace {

// Register forms whose handlers, given these bytes, work on registers alone: no bus access,
// no exception, no halt, the PC past the instruction (besides the handlers that
// registerOnlyHandler names whatever their bytes). The rows that such a handler answers with
// an illegal instruction or a halt are left out.
bool registerOnlyForm(const DecodeCacheEntry& e) {
    using E = H8S2350Emulator;
    const InstructionHandler h = e.handler;
    const DecodedInstruction& d = e.decoded;
    if (h == &E::executeAddWordRegister || h == &E::executeAddLongOrIncByte || h == &E::executeAddsInc ||
        h == &E::executeSubRegister || h == &E::executeCmpRegister || h == &E::executeCmpLong ||
        h == &E::executeLogicWordRegister)
        return true;
    // SUBS and DEC: sub-codes 0, 5, 7, 8, 9, D, F.
    if (h == &E::executeSubsDec) return d.operandA < 16 && ((0xA3A1u >> d.operandA) & 1);
    // NOT, EXTU, NEG, EXTS: sub-codes 0, 1, 3, 5, 7, 8, 9, B, D, F.
    if (h == &E::execute0x17Group) return ((0xABABu >> (d.operandA & 0x0F)) & 1) != 0;
    // The word and longword immediate operations on a register.
    if (h == &E::execute0x79Group) return d.operandA <= 6;
    if (h == &E::execute0x7AGroup) return d.size == 6 && e.bytes[1] < 0x70;
    // OR.L, XOR.L, AND.L ERs,ERd behind the 01 prefix.
    if (h == &E::executePrefix01) return d.form == 0x12 && d.operandA - 0x64u <= 2;
    return false;
}

}  // namespace

const DecodedInstruction& H8S2350Emulator::lookupDecodeCache(uint32_t pc24) {
    const cpu_switches::Settings& s = cpu_switches::settings();
    if (!cacheablePc(pc24, !s.decodeCacheDisabled) || !fast_path::fastPathPc(pc24)) {
        scratchDecoded = decodeInstruction(pc24);
        currentFirstByte = fetchByte(pc24);
        currentBytes = nullptr;
        currentKind = DecodeCacheEntry::kGeneral;
        currentHandler = nullptr;
        return scratchDecoded;
    }
    if (!decodeCache) {
        // The runs first: the step loop takes them to exist wherever the cache does.
        codeRuns.reset(static_cast<CodeRun*>(std::calloc(kFlashSlots, sizeof(CodeRun))));
        if (!codeRuns) throw std::bad_alloc();
        decodeCache = makeDecodeCache();
        if (!decodeCache) throw std::bad_alloc();
        pageStamps = std::make_unique<uint32_t[]>(kCodePageCount);
        pageHasCode = std::make_unique<uint8_t[]>(kCodePageCount);
    }
    DecodeCacheEntry& e = decodeCache[decodeCacheSlot(pc24)];
    if (!cacheHit(pc24)) {
        const uint32_t stamp = expectedPageStamp(pc24);
        e.decoded = decodeInstruction(pc24);
        const DecodedInstruction& d = e.decoded;
        for (uint32_t i = 0; i < 10; ++i) e.bytes[i] = i < d.size ? fetchByte((pc24 + i) & 0xFFFFFF) : 0;
        e.traits = entryTraits(d, e.bytes[0]);
        e.handler = nullptr;
        const char* m = d.mnemonic ? d.mnemonic : "";
        if (!std::strcmp(m, "DAA.B") || !std::strcmp(m, "DAS.B") || !std::strcmp(m, "ADDX_RR") ||
            !std::strcmp(m, "ADDX_IMM8")) {
            e.kind = DecodeCacheEntry::kGeneral;
        } else if (d.size == 2 && e.bytes[0] == 0 && e.bytes[1] == 0 && d.opcode == 0) {
            e.kind = DecodeCacheEntry::kNop;
        } else if (d.size == 2 && e.bytes[0] >= 0x40 && e.bytes[0] <= 0x4F && e.bytes[0] == d.opcode) {
            e.kind = DecodeCacheEntry::kBcc8;
        } else if (d.size == 4 && e.bytes[0] == 0x58 && d.opcode == 0x58) {
            e.kind = DecodeCacheEntry::kBcc16;
        } else if (InstructionHandler h = handlerForOpcode(d.opcode)) {
            e.kind = DecodeCacheEntry::kHandler;
            e.handler = h;
        } else if (InstructionHandler g = s.fetchWindowOff ? nullptr : generalHandlerFor(d, e.bytes)) {
            // The fetch window holds the second byte, so the general route's bus read of it
            // is not made and the handler it would reach runs directly.
            e.kind = DecodeCacheEntry::kHandler;
            e.handler = g;
        } else {
            e.kind = DecodeCacheEntry::kGeneral;
        }
        if (e.kind == DecodeCacheEntry::kHandler)
            e.handler = h8s_exec::pointerMoveHandlerFor(e.handler, e.bytes, d.size);
        if (e.kind == DecodeCacheEntry::kNop || e.kind == DecodeCacheEntry::kBcc8 ||
            e.kind == DecodeCacheEntry::kBcc16 ||
            (e.kind == DecodeCacheEntry::kHandler && (registerOnlyHandler(e.handler) || registerOnlyForm(e))))
            e.traits |= DecodeCacheEntry::kNoBusAccess;
        // With the fetch window on (a process-wide setting), a cached instruction always runs
        // with its own bytes in the window, so the twin that trusts them may be bound.
        if (e.kind == DecodeCacheEntry::kHandler && !s.fetchWindowOff) {
            const InstructionHandler bound = e.handler;
            e.handler = h8s_exec::trustedFormFor(bound, d, e.bytes);
            // The register-only twins are trusted forms, and so are the forms bound by the
            // record that read the registers alone: MOV.L between registers (whose handler reads
            // the PC for its trace line only), SUBS and DEC, and the longword logic operations.
            if ((e.traits & DecodeCacheEntry::kNoBusAccess) &&
                (e.handler != bound || h8s_exec::isMovLongRegisterPairHandler(bound) ||
                 h8s_exec::isSubsDecFormHandler(bound) || h8s_exec::isLogicLongFormHandler(bound)))
                e.traits |= DecodeCacheEntry::kTrustedForm;
            if (h8s_exec::isMovLongStoreFormHandler(e.handler)) e.traits |= DecodeCacheEntry::kStoreForm;
        }
        // An instruction of no valid length is handed back but not kept.
        e.key = d.hasValidSize() ? DecodeCacheEntry::keyOf(pc24, codeGeneration) : 0xFFFFFFFF;
        e.pageStamp = stamp;
        if (inCodeRegion(pc24)) {
            pageHasCode[codePageOf(pc24)] = 1;
            if (inCodeRegion(pc24 + 9)) pageHasCode[codePageOf(pc24 + 9)] = 1;
        }
    }
    currentFirstByte = e.bytes[0];
    currentBytes = e.bytes;
    currentKind = e.kind;
    currentHandler = e.handler;
    return e.decoded;
}

void H8S2350Emulator::executeInstruction() { runFastInstruction<false>(); }
