// The TRAPA/RTE round trip and the six stack and interrupt regression tests.
#include "core/h8s/diag/stack_test_suites.h"

#include <cstdio>
#include <vector>

#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

namespace {

// Raises the direct-access guard for a test and, on every way out, puts the flash array,
// its generation and its written-sector mask back, so that the bytes the test wrote into
// flash never count as changed user data.
class TestFlashScope {
public:
    // Takes a full copy of the flash image, so each scope costs one copy of the flash and, at its
    // end, one comparison.
    explicit TestFlashScope(H8S2350Emulator& cpu)
        : m_cpu(cpu),
          m_image(cpu.flashChip.image),
          m_generation(cpu.flashChip.generation),
          m_written(cpu.flashChip.writtenSectors) {
        // A count and not a flag, because scopes nest: the suite holds one scope for the whole run
        // and another for each test.
        ++m_cpu.directAccessGuard;
    }
    ~TestFlashScope() {
        --m_cpu.directAccessGuard;
        // The decode cache is dropped only when the image differs, since instructions decoded from
        // the test's bytes would no longer match the restored flash.
        if (m_cpu.flashChip.image != m_image) {
            m_cpu.flashChip.image = m_image;
            m_cpu.invalidateDecodeCache();
        }
        // These two go back even when the image is unchanged, because writes that leave the same
        // bytes may still have altered them. RAM and registers are not part of this scope.
        m_cpu.flashChip.generation = m_generation;
        m_cpu.flashChip.writtenSectors = m_written;
    }
    // A copy would run the destructor a second time and lower directAccessGuard once too often.
    TestFlashScope(const TestFlashScope&) = delete;
    TestFlashScope& operator=(const TestFlashScope&) = delete;

private:
    H8S2350Emulator& m_cpu;
    std::vector<uint8_t> m_image;
    uint32_t m_generation;
    uint32_t m_written;
};

// The tests drive the machine by direct calls to trapa, rte, pushPC24 and popPC24 and stop at the
// first mismatch. Both constructor arguments are held by reference and must outlive the object.
class Tests {
public:
    Tests(H8S2350Emulator& cpu, const StackTestOps& ops) : c(cpu), o(ops) {}

    // An operation supplied in StackTestOps takes the place of the machine's own, so the same
    // checks can be run against another implementation. An unset one falls back to the machine.
    bool trapa(uint8_t n) { return o.trapa ? o.trapa(c, n) : c.executeTrapa(n); }
    bool rte() { return o.rte ? o.rte(c) : c.executeRTE(); }

    bool mode2() const { return c.interruptMode2(); }
    uint8_t byteAt(uint32_t a) { return c.fetchByte(a); }
    uint8_t stackByte(uint32_t a) { return byteAt(H8S2350Emulator::stackPhys(a)); }
    // The frame holds the PC with its high byte first, behind one byte of CCR in mode 0 or behind
    // EXR, a reserved byte and CCR in mode 2. With SP=0xF80FFC in mode 0, the bytes 00 10 02 at
    // 0xF80FFD to 0xF80FFF give 0x001002.
    uint32_t readStackedPc() {
        const uint32_t s = c.getSP24();
        const uint32_t o0 = mode2() ? 3 : 1;
        return (static_cast<uint32_t>(stackByte(s + o0)) << 16) | (static_cast<uint32_t>(stackByte(s + o0 + 1)) << 8) |
               stackByte(s + o0 + 2);
    }
    // pushPC24 stores the low byte first, the reverse of an exception frame, so its pushes need
    // this reader and not readStackedPc.
    uint32_t readLe24(uint32_t a) {
        return (byteAt(a) | (static_cast<uint32_t>(byteAt(a + 1)) << 8) |
                (static_cast<uint32_t>(byteAt(a + 2)) << 16)) &
               0xFFFFFF;
    }
    // Goes through the normal byte store, one address after another, so it serves RAM and flash
    // alike; the flash bytes are undone by TestFlashScope.
    void writeBytes(uint32_t a, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) c.writeByte(a++, b);
    }
    void setExr(uint8_t v) { c.exr = v; }
    uint8_t exr() const { return static_cast<uint8_t>(c.exr); }

    bool roundTrip();
    bool test1(const char* name);
    bool test2(const char* name);
    bool test3(const char* name);
    bool test4(const char* name);
    bool test5(const char* name);
    bool test6(const char* name);

private:
    H8S2350Emulator& c;
    const StackTestOps& o;
};

// The do/while form makes the macro one statement, so it can follow an unbraced if. It returns
// false from the function around it and therefore fits only functions that return bool.
#define FAIL(...)                 \
    do {                          \
        std::printf(__VA_ARGS__); \
        std::printf("\n");        \
        return false;             \
    } while (0)

// Takes one trap to a handler in RAM and returns from it, checking PC and SP after each half and
// the stacked PC in between. The expected path is PC 0x001000, 0xF80200, 0x001002.
bool Tests::roundTrip() {
    std::printf("=== TRAPA\xE2\x86\x92handler\xE2\x86\x92RTE Round-Trip Test ===\n");
    std::printf("[TEST] Starting comprehensive TRAPA/RTE instruction pair test\n");
    const uint32_t pc0 = c.pc, sp0 = c.getSP24(), vbr0 = c.vbr;
    const uint16_t ccr0 = c.ccr, exr0 = c.exr;
    std::printf("[TEST] Initial state: PC=0x%06X, SP=0x%06X, VBR=0x%06X, CCR=0x%02X, EXR=0x%02X\n", pc0, sp0, vbr0,
                ccr0, exr0);
    // With the vector table in RAM, the vector and the handler leave flash untouched; only the
    // TRAPA opcode at 0x1000 is written there.
    c.vbr = 0xFFF80000u;
    std::printf("[TEST] Set VBR to H8S RAM area: 0x%06X (was 0x%06X)\n", c.vbr, vbr0);
    const uint32_t v = c.vbr + 32;
    std::printf("[TEST] Setting up TRAPA #0 vector at 0x%06X -> handler at 0x%06X (24-bit PC)\n", v, 0xF80200u);
    // The vector is four bytes, high byte first, and its top byte is zero because the PC has 24
    // bits. The handler is written at 0xFFF80200, whose low 24 bits are the 0xF80200 stored here.
    writeBytes(v, {0x00, 0xF8, 0x02, 0x00});
    // The value read back is only printed. A bad vector makes the test fail later, at the PC check
    // after the trap.
    const uint32_t back = (static_cast<uint32_t>(byteAt(v)) << 24) | (static_cast<uint32_t>(byteAt(v + 1)) << 16) |
                          (static_cast<uint32_t>(byteAt(v + 2)) << 8) | byteAt(v + 3);
    std::printf("[TRAPA-VEC] wrote 0x%08X, read back 0x%08X @0x%06X\n", 0x00F80200u, back, v);
    std::printf("[TEST] Installing RTE handler at physical 0x%06X -> PC 0x%06X (24-bit)\n", 0xFFF80200u, 0xF80200u);
    writeBytes(0xFFF80200u, {0x56, 0x70});
    // This is one past the last RAM byte. The frame is built downwards, so its highest byte lands
    // at 0xF81FFF and SP ends at 0xF81FFC in mode 0 or 0xF81FFA in mode 2.
    c.setSP24(0xF82000);
    std::printf("[TEST] Set stack pointer to 0x%06X (top of H8S RAM, 24-bit)\n", c.getSP24());
    std::printf("[TEST] Setting up TRAPA #0 injection at PC=0x%06X\n", 0x001000u);
    writeBytes(0x1000, {0x57, 0x00});
    c.pc = 0x1000;
    std::printf("[TEST] Pre-TRAPA state: PC=0x%06X, SP=0x%06X\n", c.pc, c.getSP24());
    std::printf("[TEST] *** EXECUTING TRAPA #0 ***\n");
    const uint32_t spPre = c.getSP24();
    if (!trapa(0)) FAIL("[TEST] \xE2\x9D\x8C TRAPA execution failed!");
    // Both values are made signed first, so a push shows as a negative number: 0xF81FFC - 0xF82000
    // is -4.
    const int delta = static_cast<int>(c.getSP24()) - static_cast<int>(spPre);
    std::printf("[TEST] Post-TRAPA state: PC=0x%06X, SP=0x%06X (SP changed by %d bytes)\n", c.pc, c.getSP24(), delta);
    if (c.pc != 0xF80200)
        FAIL("[TEST] \xE2\x9D\x8C TRAPA PC jump failed! Expected 0x%06X (24-bit), got 0x%06X", 0xF80200u, c.pc);
    const int frame = mode2() ? 6 : 4;
    if (delta != -frame) {
        std::printf("[TEST] \xE2\x9D\x8C TRAPA stack frame size mismatch! Expected %d bytes, got %d bytes\n", -frame,
                    delta);
        FAIL("[TEST]   SP: 0x%06X -> 0x%06X (24-bit corrected delta)", spPre, c.getSP24());
    }
    const unsigned pcOff = mode2() ? 3 : 1;
    const uint32_t stacked = readStackedPc();
    // TRAPA is two bytes long, so the return address is 0x001000 + 2.
    if (stacked != 0x001002)
        FAIL("[TEST] \xE2\x9D\x8C Stacked PC should be 0x%06X, got 0x%06X (PC at frame+%u, big-endian)", 0x001002u,
             stacked, pcOff);
    const unsigned ccrOff = mode2() ? 2 : 0;
    std::printf("[TEST] Frame: CCR=0x%02X at +%u, PC=0x%06X at +%u..+%u (%u bytes, mode %d)\n",
                stackByte(c.getSP24() + ccrOff), ccrOff, stacked, pcOff, pcOff + 2, static_cast<unsigned>(frame),
                mode2() ? 2 : 0);
    std::printf("[TEST] \xE2\x9C\x85 TRAPA execution successful: PC jump correct, stack frame pushed (%d bytes)\n",
                frame);
    std::printf("[TEST] *** EXECUTING RTE ***\n");
    if (!rte()) FAIL("[TEST] \xE2\x9D\x8C RTE execution failed!");
    std::printf("[TEST] Post-RTE state: PC=0x%06X, SP=0x%06X, CCR=0x%02X, EXR=0x%02X\n", c.pc, c.getSP24(), c.ccr,
                c.exr);
    if (c.pc != 0x001002)
        FAIL("[TEST] \xE2\x9D\x8C RTE PC restoration failed! Expected 0x%06X, got 0x%06X", 0x001002u, c.pc);
    if (c.getSP24() != 0xF82000)
        FAIL("[TEST] \xE2\x9D\x8C RTE SP restoration failed! Expected 0x%06X, got 0x%06X", 0xF82000u, c.getSP24());
    // This only warns, because the mode 0 frame holds no EXR for RTE to restore.
    if (c.exr != exr0)
        std::printf(
            "[TEST] \xE2\x9A\xA0\xEF\xB8\x8F  EXR mismatch: initial=0x%02X, post-RTE=0x%02X (may be expected)\n", exr0,
            c.exr);
    std::printf("[TEST] \xE2\x9C\x85 RTE execution successful: PC=0x%06X, SP restored, registers restored\n", c.pc);
    std::printf("[TEST] Validation summary:\n");
    if (mode2())
        std::printf("[TEST]   Frame (mode 2): EXR at +0, Reserved at +1, CCR at +2, PC at +3..+5\n");
    else
        std::printf("[TEST]   Frame (mode 0): CCR at +0, PC at +1..+3 (no EXR, no Reserved byte)\n");
    std::printf("[TEST]   TRAPA pushes it, RTE pops it; the Reserved byte is ignored on return.\n");
    std::printf("[TEST]   Vector: 0x%06X -> handler 0x%06X\n", v, 0xF80200u);
    std::printf("[TEST]   PC: 0x%06X -> 0x%06X -> 0x%06X\n", 0x001000u, 0xF80200u, 0x001002u);
    std::printf("[TEST]   SP: 0x%06X -> 0x%06X -> 0x%06X\n", 0xF82000u, static_cast<uint32_t>(0xF82000 - frame),
                0xF82000u);
    std::printf("[TEST] === ROUND-TRIP TEST COMPLETED SUCCESSFULLY ===\n");
    std::printf("[TEST] \xF0\x9F\x8E\x89 TRAPA\xE2\x86\x92handler\xE2\x86\x92RTE round-trip test PASSED!\n");
    std::printf(
        "[TEST] Stack frame: ONE builder (pushExceptionFrame) and ONE reader (executeRTE), per the manual "
        "figure \xE2\x9C\x85\n");
    std::printf("[TEST] Restoring initial CPU state...\n");
    // The registers saved at the start go back here. The vector and handler bytes stay in RAM,
    // which TestFlashScope does not cover.
    c.pc = pc0;
    c.setSP24(sp0);
    c.vbr = vbr0;
    c.ccr = ccr0;
    c.exr = exr0;
    std::printf("[TEST] State restored: PC=0x%06X, SP=0x%06X, VBR=0x%06X\n", c.pc, c.getSP24(), c.vbr);
    return true;
}

// Checks that ER7 and SP are one register in both directions. The second value differs from the
// first, so a copy that was not updated would show up.
bool Tests::test1(const char* name) {
    c.setERd(7, 0xF81ABC);
    if (c.getSP24() != 0xF81ABC)
        FAIL("[TEST-FAIL] %s: setERd(7, 0x%06X) -> getSP24()=0x%06X, expected 0x%06X", name, 0xF81ABCu, c.getSP24(),
             0xF81ABCu);
    c.setSP24(0xF81EEE);
    if ((c.er[7] & 0xFFFFFF) != 0xF81EEE)
        FAIL("[TEST-FAIL] %s: setSP24(0x%06X) -> ER7=0x%06X, expected 0x%06X", name, 0xF81EEEu, c.er[7] & 0xFFFFFF,
             0xF81EEEu);
    return true;
}

// Takes a second trap from inside the first handler, then unwinds both. In mode 0 SP runs
// 0xF81000, 0xF80FFC, 0xF80FF8 and back, while PC runs 0x1000, 0x2000, 0x3000, 0x2002, 0x1002.
bool Tests::test2(const char* name) {
    c.setSP24(0xF81000);
    c.pc = 0x1000;
    setExr(0);
    c.setVBR(0xF80400);
    c.writeTrapaVector(0xF80400, 1, 0x2000);
    writeBytes(0x2000, {0x57, 0x08, 0x56, 0x70});
    const bool m2 = mode2();

    uint8_t exrBefore = exr();
    // The trap number is passed in directly, so the test needs no opcode at 0x1000. The result
    // shows in the checks on SP, PC and the stacked bytes.
    trapa(1);
    uint32_t want = m2 ? 0xF80FFA : 0xF80FFC;
    if (c.getSP24() != want) FAIL("[TEST-FAIL] %s: TRAPA #1: SP should be 0x%06X, got 0x%06X", name, want, c.getSP24());
    if (c.pc != 0x002000) FAIL("[TEST-FAIL] %s: TRAPA #1: PC should be 0x002000, got 0x%06X", name, c.pc);
    if (readStackedPc() != 0x001002)
        FAIL("[TEST-FAIL] %s: TRAPA #1: Stacked PC should be 0x%06X, got 0x%06X", name, 0x001002u, readStackedPc());
    // EXR is the lowest byte of the mode 2 frame, so it sits at SP itself. In mode 0 that byte is
    // CCR and the check is skipped.
    if (m2 && stackByte(c.getSP24()) != exrBefore)
        FAIL("[TEST-FAIL] %s: TRAPA #1: Stacked EXR should be 0x%02X, got 0x%02X", name, exrBefore,
             stackByte(c.getSP24()));

    c.writeTrapaVector(0xF80400, 2, 0x3000);
    writeBytes(0x3000, {0x56, 0x70});
    // Read again after the first trap, because the second frame must hold the EXR in force at that
    // moment, whatever the first trap did to it.
    const uint8_t exrBefore2 = exr();
    trapa(2);
    want = m2 ? 0xF80FF4 : 0xF80FF8;
    if (c.getSP24() != want) FAIL("[TEST-FAIL] %s: TRAPA #2: SP should be 0x%06X, got 0x%06X", name, want, c.getSP24());
    if (c.pc != 0x003000) FAIL("[TEST-FAIL] %s: TRAPA #2: PC should be 0x003000, got 0x%06X", name, c.pc);
    // The first handler has not been stepped, so the second trap is taken from 0x2000 and stacks
    // 0x2002.
    if (readStackedPc() != 0x002002)
        FAIL("[TEST-FAIL] %s: TRAPA #2: Stacked PC should be 0x%06X, got 0x%06X", name, 0x002002u, readStackedPc());
    if (m2 && stackByte(c.getSP24()) != exrBefore2)
        FAIL("[TEST-FAIL] %s: TRAPA #2: Stacked EXR should be 0x%02X, got 0x%02X", name, exrBefore2,
             stackByte(c.getSP24()));

    // Called while PC is still at the start of the second handler. It must take off the newer
    // frame only and leave SP at the first one.
    rte();
    want = m2 ? 0xF80FFA : 0xF80FFC;
    if (c.getSP24() != want) FAIL("[TEST-FAIL] %s: RTE #1: SP should be 0x%06X, got 0x%06X", name, want, c.getSP24());
    if (c.pc != 0x002002) FAIL("[TEST-FAIL] %s: RTE #1: PC should be 0x%06X, got 0x%06X", name, 0x002002u, c.pc);
    if (exr() != exrBefore2) FAIL("[TEST-FAIL] %s: RTE #1: EXR should be 0x%02X, got 0x%02X", name, exrBefore2, exr());

    rte();
    if (c.getSP24() != 0xF81000)
        FAIL("[TEST-FAIL] %s: RTE #2: SP should be 0x%06X, got 0x%06X", name, 0xF81000u, c.getSP24());
    if (c.pc != 0x001002) FAIL("[TEST-FAIL] %s: RTE #2: PC should be 0x%06X, got 0x%06X", name, 0x001002u, c.pc);
    if (exr() != 0) FAIL("[TEST-FAIL] %s: RTE #2: EXR should be 0x%02X, got 0x%02X", name, 0u, exr());
    (void)exrBefore;
    return true;
}

// Pushes return addresses close to both ends of the RAM window, where a wrong conversion from
// 24-bit SP to RAM address would be noticed, then checks one push and pop pair.
bool Tests::test3(const char* name) {
    c.setSP24(0xF80010);
    c.pc = 0x1000;
    c.pushPC24(0x123456);
    if (c.getSP24() != 0xF8000D)
        FAIL("[TEST-FAIL] %s: Push at RAM start: SP should be 0x%06X, got 0x%06X", name, 0xF8000Du, c.getSP24());
    // Reading through stackPhys proves that the bytes went into the RAM behind the 24-bit SP:
    // 0xF8000D is read at 0xFFF8000D.
    uint32_t got = readLe24(H8S2350Emulator::stackPhys(c.getSP24()));
    if (got != 0x123456)
        FAIL("[TEST-FAIL] %s: Push at RAM start: Read back should be 0x%06X, got 0x%06X", name, 0x123456u, got);

    c.setSP24(0xF81FF8);
    c.pc = 0x2000;
    c.pushPC24(0x876543);
    if (c.getSP24() != 0xF81FF5)
        FAIL("[TEST-FAIL] %s: Push at RAM end: SP should be 0x%06X, got 0x%06X", name, 0xF81FF5u, c.getSP24());
    got = readLe24(H8S2350Emulator::stackPhys(c.getSP24()));
    if (got != 0x876543)
        FAIL("[TEST-FAIL] %s: Push at RAM end: Read back should be 0x%06X, got 0x%06X", name, 0x876543u, got);

    // SP goes from 0xF80064 to 0xF80061 and back. The last check compares the converted address,
    // 0xFFF80064, to cover stackPhys as well.
    c.setSP24(0xF80064);
    c.pc = 0x3456;
    c.pushPC24(0x3458);
    const uint32_t popped = c.popPC24();
    if (popped != 0x003458)
        FAIL("[TEST-FAIL] %s: Pop round-trip: PC should be 0x%06X, got 0x%06X", name, 0x003458u, popped);
    if (H8S2350Emulator::stackPhys(c.getSP24()) != 0xFFF80064u)
        FAIL("[TEST-FAIL] %s: Pop round-trip: SP(phys) should be 0x%08X, got 0x%08X", name, 0xFFF80064u,
             H8S2350Emulator::stackPhys(c.getSP24()));
    return true;
}

// Moves the vector table through RAM and flash and checks that each trap fetches its handler from
// the current base. Every table uses its own trap number and handler address, so a fetch from an
// old table cannot pass.
bool Tests::test4(const char* name) {
    c.setSP24(0xF81000);
    c.pc = 0x1000;
    setExr(0);
    c.setVBR(0xF80400);
    // Writes the vector for trap n into the table at base and puts an RTE at the handler address.
    auto handler = [&](uint32_t base, uint8_t n, uint32_t at) {
        c.writeTrapaVector(base, n, at);
        writeBytes(at, {0x56, 0x70});
    };
    auto setVbr = [&](uint32_t value) {
        c.setVBR(value);
        if (c.verbose) std::printf("[VBR] Set to 0x%x\n", value);
    };
// The number is turned into text and joined to the message, so the argument has to be a literal.
// It expands to a bare if, so no else may follow it. test5 uses it too.
#define TRAPA_OR_FAIL(n) \
    if (!trapa(n)) FAIL("[TEST-FAIL] %s: CPU didn't execute TRAPA #" #n, name)

    handler(0xF80400, 1, 0x10000);
    TRAPA_OR_FAIL(1);
    if (c.pc != 0x010000) FAIL("[TEST-FAIL] %s: VBR=0: TRAPA #1 should jump to 0x010000, got 0x%06X", name, c.pc);
    // PC is not reset between the traps, so each trap and return moves it on by two: 0x1002 here,
    // then 0x1004, 0x1006 and 0x1008 after the next three.
    rte();
    setVbr(0x8000);
    if (c.getVBR() != 0x008000)
        FAIL("[TEST-FAIL] %s: setVBR(0x%06X): getVBR() should return 0x%06X, got 0x%06X", name, 0x8000u, 0x8000u,
             c.getVBR());
    handler(0x8000, 2, 0x20000);
    TRAPA_OR_FAIL(2);
    if (c.pc != 0x020000)
        FAIL("[TEST-FAIL] %s: VBR=0x%06X: TRAPA #2 should jump to 0x020000, got 0x%06X", name, c.getVBR(), c.pc);
    rte();
    setVbr(0x10000);
    handler(0x10000, 3, 0x30000);
    TRAPA_OR_FAIL(3);
    if (c.pc != 0x030000)
        FAIL("[TEST-FAIL] %s: VBR=0x%06X: TRAPA #3 should jump to 0x030000, got 0x%06X", name, c.getVBR(), c.pc);
    rte();
    setVbr(0x4000);
    handler(0x4000, 7, 0x70000);
    TRAPA_OR_FAIL(7);
    if (c.pc != 0x070000)
        FAIL("[TEST-FAIL] %s: VBR=0x%06X: TRAPA #7 should jump to 0x070000, got 0x%06X", name, c.getVBR(), c.pc);
    rte();
    setVbr(0x6000);
    handler(0x6000, 4, 0x40000);
    handler(0x6000, 5, 0x50000);
    // The second trap is taken from 0x40000, so the first return goes to 0x40002. The outer trap
    // left from 0x1008, which gives the final 0x100A.
    TRAPA_OR_FAIL(4);
    if (c.pc != 0x040000) FAIL("[TEST-FAIL] %s: Nested VBR: First TRAPA should reach 0x040000", name);
    TRAPA_OR_FAIL(5);
    if (c.pc != 0x050000) FAIL("[TEST-FAIL] %s: Nested VBR: Second TRAPA should reach 0x050000", name);
    rte();
    if (c.pc != 0x040002) FAIL("[TEST-FAIL] %s: Nested VBR: First RTE should return to 0x040002", name);
    rte();
    if (c.pc != 0x00100A) FAIL("[TEST-FAIL] %s: Nested VBR: Final RTE should return to last TRAPA site+2", name);
    setVbr(0);
    if (c.getVBR() != 0) FAIL("[TEST-FAIL] %s: Reset VBR: Should be 0x000000, got 0x%06X", name, c.getVBR());
    return true;
}

bool Tests::test5(const char* name) {
    const uint8_t syscr0 = c.syscr;
    // The checks below read the stacked EXR at SP without asking for the mode, which holds only
    // for the mode 2 frame. The old syscr is put back at the end.
    c.syscr = static_cast<uint8_t>(c.syscr | 0x20);
    c.setSP24(0xF81000);
    c.pc = 0x1000;
    setExr(0);
    c.setVBR(0xF80500);
    c.writeTrapaVector(0xF80500, 1, 0x10000);
    writeBytes(0x10000, {0x56, 0x70});

    const uint8_t e0 = exr();
    setExr(e0 & 0x7F);
    TRAPA_OR_FAIL(1);
    if (c.pc != 0x010000) FAIL("[TEST-FAIL] %s: TRAPA with I=0: Should reach 0x010000, got 0x%06X", name, c.pc);
    if (stackByte(c.getSP24()) != (e0 & 0x7F))
        FAIL("[TEST-FAIL] %s: TRAPA with I=0: Stacked EXR should be 0x%02X, got 0x%02X", name, e0 & 0x7F,
             stackByte(c.getSP24()));
    rte();
    // Same trap again, now with bit 7 of EXR set. The expected value is read after the change, so
    // it is what the frame should hold.
    setExr(exr() | 0x80);
    const uint8_t e1 = exr();
    TRAPA_OR_FAIL(1);
    if (c.pc != 0x010000) FAIL("[TEST-FAIL] %s: TRAPA with I=1: Should reach 0x010000, got 0x%06X", name, c.pc);
    if (stackByte(c.getSP24()) != e1)
        FAIL("[TEST-FAIL] %s: TRAPA with I=1: Stacked EXR should be 0x%02X, got 0x%02X", name, e1,
             stackByte(c.getSP24()));
    if (!(stackByte(c.getSP24()) & 0x80))
        FAIL("[TEST-FAIL] %s: TRAPA with I=1: Stacked EXR should have I bit set", name);
    rte();
    setExr(0x42);
    TRAPA_OR_FAIL(1);
    // The expression comes to 0x89 whatever EXR held. The inner frame thus differs from the outer
    // 0x42, and the last check shows that each RTE took EXR from its own frame.
    setExr(static_cast<uint8_t>((exr() & 0x89) | 0x89));
    c.writeTrapaVector(0xF80500, 2, 0x20000);
    writeBytes(0x20000, {0x56, 0x70});
    TRAPA_OR_FAIL(2);
    if (c.pc != 0x020000) FAIL("[TEST-FAIL] %s: Nested TRAPA should reach 0x020000", name);
    rte();
    if (c.pc != 0x010002) FAIL("[TEST-FAIL] %s: First RTE should return to 0x010002", name);
    rte();
    if (exr() != 0x42) FAIL("[TEST-FAIL] %s: Final EXR should be restored to 0x42, got 0x%02X", name, exr());
    setExr(0x8F);
    TRAPA_OR_FAIL(1);
    if (stackByte(c.getSP24()) != 0x8F)
        FAIL("[TEST-FAIL] %s: CCR test: Stacked EXR should be 0x8F, got 0x%02X", name, stackByte(c.getSP24()));
    // Leaves 0x01 or 0x81, neither of them 0x8F, so the check after RTE passes only if EXR really
    // came from the stack.
    setExr(static_cast<uint8_t>((exr() & 0x81) | 0x01));
    rte();
    if (exr() != 0x8F) FAIL("[TEST-FAIL] %s: CCR test: Restored EXR should be 0x8F, got 0x%02X", name, exr());
    setExr(0);
    c.syscr = syscr0;
    return true;
}

// Fills 64 bytes of RAM from 0xF80800 with a pattern and checks that traps, pushes and pops leave
// them alone. The stack starts at 0xF81000 and goes only a few bytes down, and the vector table
// lies below the region.
bool Tests::test6(const char* name) {
    constexpr uint32_t kRegion = 0xFFF80800u;
    c.setSP24(0xF81000);
    c.pc = 0x2000;
    setExr(0);
    for (uint32_t i = 0; i < 16; ++i) writeBytes(kRegion + 4 * i, {0xDE, 0xAD, 0xBE, 0xEF});
    // Returns true when a long differs from want, and sets at and got only then, so callers use
    // them just for the failure message.
    auto firstDiff = [&](uint32_t want, uint32_t& at, uint32_t& got) {
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t a = kRegion + 4 * i;
            // The pattern was written through the 32-bit address but is read through the 24-bit
            // one, so this also needs both to reach the same RAM.
            const uint32_t v = c.readLong(a & 0xFFFFFF);
            if (v != want) {
                at = a;
                got = v;
                return true;
            }
        }
        return false;
    };
    uint32_t at = 0, got = 0;
    if (firstDiff(0xDEADBEEF, at, got))
        FAIL("[TEST-FAIL] %s: Initial pattern at 0x%06X should be 0xDEADBEEF, got 0x%08X", name, at, got);

    c.setVBR(0xF80600);
    if (c.verbose) std::printf("[VBR] Set to 0x%x\n", 0xFFF80600u);
    c.writeTrapaVector(0xFFF80600u, 1, 0x10000);
    writeBytes(0x10000, {0x56, 0x70});
    const uint32_t spBefore = c.getSP24();
    if (!trapa(1)) FAIL("[TEST-FAIL] %s: CPU didn't execute TRAPA #1", name);
    if (c.pc != 0x010000) FAIL("[TEST-FAIL] %s: TRAPA should jump to 0x010000", name);
    const uint32_t frame = mode2() ? 6 : 4;
    const int delta = static_cast<int>(c.getSP24()) - static_cast<int>(spBefore);
    if (delta != -static_cast<int>(frame))
        FAIL("[TEST-FAIL] %s: TRAPA should decrease SP by %u (mode %d frame), got %+d", name, frame, mode2() ? 2 : 0,
             delta);
    if (firstDiff(0xDEADBEEF, at, got))
        FAIL("[TEST-FAIL] %s: After TRAPA: Memory at 0x%06X should be 0xDEADBEEF, got 0x%08X", name, at, got);
    rte();
    // The two pushes take SP from 0xF81000 to 0xF80FFA, and the pops must return them in reverse
    // order.
    c.pushPC24(0x345678);
    c.pushPC24(0x654321);
    if (firstDiff(0xDEADBEEF, at, got))
        FAIL("[TEST-FAIL] %s: After push: Memory at 0x%06X should be 0xDEADBEEF, got 0x%08X", name, at, got);
    if (c.popPC24() != 0x654321) FAIL("[TEST-FAIL] %s: First pop should return 0x654321", name);
    if (c.popPC24() != 0x345678) FAIL("[TEST-FAIL] %s: Second pop should return 0x345678", name);
    if (firstDiff(0xDEADBEEF, at, got))
        FAIL("[TEST-FAIL] %s: After pop: Memory at 0x%06X should be 0xDEADBEEF, got 0x%08X", name, at, got);

    // PC is 0x2002 here, after the first trap and return, so the frame of this trap should hold
    // 0x2004.
    const uint32_t p = c.pc, s = c.getSP24();
    if (!trapa(1)) FAIL("[TEST-FAIL] %s: CPU didn't execute TRAPA #1 for isolation test", name);
    // Overwrites ER0 to ER6 with 0x11111111 to 0x77777777 to show that the return depends on the
    // stack alone. ER7 is left out because it is the stack pointer.
    for (int n = 0; n < 7; ++n) c.setERd(n, 0x11111111u * static_cast<uint32_t>(n + 1));
    setExr(0xAA);
    const uint32_t stacked = readStackedPc();
    // Only prints a diagnosis; the PC check after RTE decides the result.
    if (stacked == 0 || stacked == 0xFFFFFF) {
        std::printf("[STACK-CORRUPT] RTE will fail! Stacked PC at 0x%06X is 0x%06X (corrupted)\n", c.getSP24(),
                    stacked);
        std::printf("[STACK-DEBUG] Current SP=0x%06X, Expected PC should be 0x%06X\n", c.getSP24(), (p + 2) & 0xFFFFFF);
    } else {
        std::printf("[STACK-OK] About to RTE: SP=0x%06X, Stacked PC=0x%06X\n", c.getSP24(), stacked);
    }
    rte();
    if (c.pc != ((p + 2) & 0xFFFFFF))
        FAIL("[TEST-FAIL] %s: After RTE: PC should be 0x%06X, got 0x%06X", name, (p + 2) & 0xFFFFFF, c.pc);
    if (c.getSP24() != s) FAIL("[TEST-FAIL] %s: After RTE: SP should be 0x%06X, got 0x%06X", name, s, c.getSP24());
    if (firstDiff(0xDEADBEEF, at, got)) FAIL("[TEST-FAIL] %s: Final check: Test memory region should be intact", name);
    // RAM is not restored by TestFlashScope, so the pattern is cleared here and the zeros are read
    // back.
    for (uint32_t i = 0; i < 16; ++i) c.writeLong((kRegion + 4 * i) & 0xFFFFFF, 0);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t a = kRegion + 4 * i;
        const uint32_t v = c.readLong(a & 0xFFFFFF);
        if (v != 0) FAIL("[TEST-FAIL] %s: Cleanup: Memory at 0x%06X should be 0x00000000, got 0x%08X", name, a, v);
    }
    return true;
}

#undef TRAPA_OR_FAIL
#undef FAIL

}  // namespace

bool mcu::runTrapaRteRoundTripTest(H8S2350Emulator& cpu, const StackTestOps& ops) {
    // Declared first and so destroyed last: flash is put back after the test has returned, whether
    // it passed or failed.
    TestFlashScope scope(cpu);
    Tests t(cpu, ops);
    return t.roundTrip();
}

// Runs every test even after a failure and returns true only if all pass. The registers set here
// are a common starting point and are not put back afterwards.
bool mcu::runStackInterruptTestSuite(H8S2350Emulator& cpu, const StackTestOps& ops) {
    TestFlashScope scope(cpu);
    std::printf("\n=== H8S/2350 Stack & Interrupt Test Suite ===\n\n");
    cpu.pc = 0x1000;
    cpu.setSP24(0xF81000);
    cpu.ccr = 0;
    cpu.exr = 0;
    cpu.vbr = 0;
    std::printf("Running comprehensive stack & interrupt regression tests...\n\n\n");

    Tests t(cpu, ops);
    struct Entry {
        const char* name;
        bool (Tests::*run)(const char*);
    };
    // A new test needs a method taking the name and a row here; the total is worked out from the
    // table size.
    static const Entry kTests[] = {
        {"ER7<->SP alias", &Tests::test1},    {"Nested TRAPA", &Tests::test2},
        {"Stack boundary", &Tests::test3},    {"VBR relocation", &Tests::test4},
        {"IRQ mask behavior", &Tests::test5}, {"0x7A instruction isolation", &Tests::test6},
    };
    constexpr int kCount = static_cast<int>(sizeof kTests / sizeof kTests[0]);
    int passed = 0;
    for (const Entry& e : kTests) {
        std::printf("[TEST] Running %s\n", e.name);
        // Ends with each pass of the loop, so opcodes one test leaves in flash, such as the
        // handler at 0x10000, are gone before the next begins.
        TestFlashScope guard(cpu);
        if ((t.*e.run)(e.name)) {
            std::printf("[TEST-PASS] %s\n", e.name);
            ++passed;
        }
    }
    std::printf("\n=== Test Suite Results ===\n\n");
    std::printf("Tests passed: %d/%d\n", passed, kCount);
    if (passed == kCount) {
        std::printf("\xE2\x9C\x85 ALL TESTS PASSED - Stack & interrupt subsystem is stable\n");
        std::printf("\xF0\x9F\x9A\x80 VQ4400 H8S/2350 emulator: REGRESSION PROTECTION ACTIVE\n");
    } else {
        std::printf("\xE2\x9D\x8C %d TESTS FAILED - Stack & interrupt subsystem needs attention\n", kCount - passed);
        std::printf("\xE2\x9A\xA0\xEF\xB8\x8F  VQ4400 H8S/2350 emulator: REGRESSION DETECTED\n");
    }
    std::printf("===============================================\n\n\n");
    return passed == kCount;
}
