// Stack and control-flow forensics: the store log and its dump, the stack dump, the
// return-address taint and the byte watch, the shadow call stack, the decision log at
// destruction, and the boot-debug, first-fault and census switches on fixture firmware (in
// child processes of this executable).
#include <gtest/gtest.h>

#include <string>

#include "core/h8s/diag/branch_forensics.h"
#include "core/h8s/diag/forensics_state.h"
#include "core/h8s/h8s2350_emulator.h"
#include "tests/support/diag_machine.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using diag_test::countOf;
using diag_test::linesWith;
using periph_test::captured;

TEST(ForensicsChild, Run) {
    const char* fixture = std::getenv("VQ4K_TEST_FIXTURE");
    if (!fixture) GTEST_SKIP() << "run by the forensics tests";
    auto m = diag_test::boot(fixture);
    const uint64_t steps = std::strtoull(std::getenv("VQ4K_TEST_STEPS"), nullptr, 0);
    if (std::getenv("VQ4K_TEST_STEP_LOOP")) {
        for (uint64_t i = 0; i < steps && !m->halted; ++i) m->step();  // the machine's own step loop
    } else {
        diag_test::run(*m, steps);
    }
    // These reads come after the run, so the fixture's own code does not affect them. The higher
    // address is read first and twice, which lets the census test check both the counts and the
    // order of its lines.
    if (std::getenv("VQ4K_TEST_LEGACY_READS")) {
        m->readIoRegister(0xFF0102);
        m->readIoRegister(0xFF0100);
        m->readIoRegister(0xFF0102);
    }
    std::fflush(stdout);
}

std::string forensicsWalk(const std::string& env, uint64_t steps) {
    return diag_test::runChild("VQ4K_TEST_FIXTURE=diag_probe_walk VQ4K_TEST_STEPS=" + std::to_string(steps) + " " + env,
                               "ForensicsChild.Run", true);
}

TEST(Forensics, StackStoreLogAndItsDump) {
    auto m = periph_test::makeMachine();
    m->pc = 0;
    EXPECT_EQ(captured([&] { m->logStackStore(0xFFF80010u, 1, 0xAB); }),
              "[STACK-STORE] addr=0xFFF80010 size=1 value=0x000000AB PC=0x000000\n");
    // The ordinary 24-bit stack address is not logged; only stores through the 0xFFF8xxxx alias
    // are.
    EXPECT_EQ(captured([&] { m->logStackStore(0xFFFC00, 1, 0xAB); }), "");
    // A bus word write at an odd alias address is offered at the even address.
    EXPECT_NE(captured([&] { m->writeWord(0xFFF80011u, 0x1234); }).find("[STACK-STORE] addr=0xFFF80010 size=2 "),
              std::string::npos);

    captured([&] {
        // Each store has its own index as its value, so the dump shows which ones were kept. The
        // last 10 of 300 are 290 to 299, or 0x122 to 0x12B, listed with the oldest first.
        for (uint32_t i = 0; i < 300; ++i) m->logStackStore(0xFFF80000u + i, 4, i);
    });
    const std::string dump = captured([&] { m->dumpRecentStackStores(10); });
    const auto lines = linesWith(dump, "] PC=0x");
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "[ 0] PC=0x000000 -> addr=0xFFF80122 size=4 value=0x00000122");
    EXPECT_EQ(lines[9], "[ 9] PC=0x000000 -> addr=0xFFF8012B size=4 value=0x0000012B");
    EXPECT_EQ(dump.rfind("\n=== RECENT STACK STORES (last 10) ===\n", 0), 0u);
    EXPECT_NE(dump.find("=== END STORE LOG ===\n\n"), std::string::npos);
}

TEST(Forensics, StackDumpOnlyInsideTheAliasWindow) {
    auto m = periph_test::makeMachine();
    m->pc = 0;
    // Outside the alias window the dump prints its heading and end line but no memory.
    const std::string outside = captured([&] { m->dumpStackAroundSp(0xFFFC00); });
    EXPECT_EQ(outside, "\n=== STACK DUMP AROUND SP=0xFFFC00 ===\n=== END STACK DUMP ===\n\n");
    captured([&] { m->writeLong(0xF80100, 0x41424344); });
    const std::string inside = captured([&] { m->dumpStackAroundSp(0xF80100); });
    const auto lines = linesWith(inside, "SP+0x");
    ASSERT_EQ(lines.size(), 16u);
    // The long is stored with its high byte first, so 0x41424344 reads as 'ABCD'. The next line
    // shows memory that was never written, still holding the 0x55 fill.
    EXPECT_EQ(lines[0], "SP+0x00: 0xF80100 -> phys=0xFFF80100 = 0x41424344 'ABCD'");
    EXPECT_EQ(lines[1], "SP+0x04: 0xF80104 -> phys=0xFFF80104 = 0x55555555 'UUUU'");
}

TEST(Forensics, ReturnAddressTaintPushPopAndCorruption) {
    auto m = periph_test::makeMachine();
    m->pc = 0;
    m->setSP24(0xFFFC00);
    // Three bytes are pushed, with the low byte at the lowest address, so SP drops from 0xFFFC00
    // to 0xFFFBFD. Each of the three addresses is marked as part of a return address.
    const std::string push = captured([&] { m->pushPC24(0x012345); });
    EXPECT_EQ(push, "[STACK-TAINT] PUSHPC24 0x012345 -> tainted addresses: 0xFFFBFD,0xFFFBFE,0xFFFBFF (PC=0x000000)\n");
    EXPECT_EQ(m->readByte(0xFFFBFF), 0x01);
    EXPECT_EQ(m->readByte(0xFFFBFE), 0x23);
    EXPECT_EQ(m->readByte(0xFFFBFD), 0x45);
    EXPECT_EQ(m->getSP24(), 0xFFFBFDu);
    uint32_t ra = 0;
    EXPECT_EQ(captured([&] { ra = m->popPC24(); }),
              "[STACK-TAINT] POPPC24 0x012345 <- valid return address (pushed by PC=0x000000)\n");
    EXPECT_EQ(ra, 0x012345u);
    EXPECT_EQ(m->getSP24(), 0xFFFC00u);
    // No push matches this second pop, so it reads three bytes that were never marked. It is
    // reported as corruption, but SP still moves on by three.
    const std::string bad = captured([&] { m->popPC24(); });
    EXPECT_EQ(countOf(bad, "[STACK-CORRUPTION] **RETURN ADDRESS CORRUPTION DETECTED!**\n"), 1u);
    EXPECT_NE(bad.find("    Addresses: 0xFFFC00,0xFFFC01,0xFFFC02 were NOT tainted as return address\n"),
              std::string::npos);
    EXPECT_NE(bad.find("    **STACK WAS OVERWRITTEN BY UNKNOWN SOURCE!**\n"), std::string::npos);
    EXPECT_EQ(m->getSP24(), 0xFFFC03u);
    EXPECT_EQ(captured([&] { m->pushPC24(0); }).rfind("[STACK-CORRUPTION] PUSHPC24 pushing 0x000000 at PC=", 0), 0u);
}

TEST(Forensics, ByteWatchSeesOverwritesAndNearWrites) {
    auto m = periph_test::makeMachine();
    m->pc = 0;
    m->setSP24(0x101000);
    captured([&] { m->pushPC24(0x2468AC); });
    // The pushed address takes up 0x100FFD to 0x100FFF, so this write hits its middle byte, which
    // the report counts as byte 1.
    const std::string over = captured([&] { m->writeByte(0x100FFE, 0x99); });
    EXPECT_EQ(countOf(over, "[RA-OVERWRITE] **RETURN ADDRESS BYTE OVERWRITE DETECTED!**\n"), 1u) << over;
    EXPECT_NE(over.find("    Overwriting RA byte 1 at address 0x100FFE\n"), std::string::npos);
    EXPECT_NE(over.find("    Original RA: 0x2468AC (pushed by PC=0x000000 at cycle "), std::string::npos);
    // A write a few bytes above the return address gives only the hazard line, and one at 0x101020
    // is far enough away to give nothing.
    EXPECT_EQ(captured([&] { m->writeByte(0x101008, 1); }),
              "[STACK-HAZARD] Write near return address! addr=0x101008 value=0x01 PC=0x000000\n");
    EXPECT_EQ(captured([&] { m->writeByte(0x101020, 1); }), "");

    // Writes by the instruction at 0x000894 print the watchpoint block.
    m->instructionStartPC = 0x000894;
    const std::string hit = captured([&] { m->writeByte(0x500000, 0x77); });
    EXPECT_EQ(hit.rfind("[WATCHPOINT-HIT] **PC=0x000894 EXECUTION - THE STACK CORRUPTION CULPRIT!**\n", 0), 0u);
    EXPECT_NE(hit.find("    Writing: addr=0x500000 value=0x77\n"), std::string::npos);
    m->instructionStartPC = 0x000896;
    EXPECT_EQ(captured([&] { m->writeByte(0x500000, 0x77); }), "");
}

TEST(Forensics, ShadowCallStack) {
    auto m = periph_test::makeMachine();
    m->pc = 0;
    EXPECT_EQ(captured([&] { m->shadowPushCall(0x1234); }), "[SHADOW-CALL] depth=1 ret_pc=0x001234\n");
    EXPECT_EQ(captured([&] { EXPECT_TRUE(m->shadowCheckReturn(0x1234)); }),
              "[SHADOW-RTS] depth=0 ret_pc=0x001234 OK\n");
    // The stack is empty again after the matching return, so this one has no call to compare with.
    // The check returns false and adds the recent stack stores to its report.
    const std::string orphan = captured([&] { EXPECT_FALSE(m->shadowCheckReturn(0x55)); });
    EXPECT_EQ(orphan.rfind("[RTS-ORPHAN] RTS popped=0x000055 but no call on shadow stack (depth=0)\n"
                           "[PROOF-OF-FAULT] No JSR/BSR preceded this RTS!\n",
                           0),
              0u);
    EXPECT_NE(orphan.find("=== RECENT STACK STORES (last 16) ==="), std::string::npos);
    captured([&] { m->shadowPushCall(0x10); });
    const std::string mismatch = captured([&] { EXPECT_FALSE(m->shadowCheckReturn(0x20)); });
    // The depth is already 0 in the message: a return that does not match still removes its entry
    // from the shadow stack.
    EXPECT_NE(mismatch.find("[RTS-MISMATCH] popped=0x000020 expect=0x000010 depth=0\n"), std::string::npos);
    EXPECT_EQ(H8S2350Emulator::classifyAddressRegion(0xF80100), 0);
    EXPECT_EQ(H8S2350Emulator::classifyAddressRegion(0xFF0100), 1);
    EXPECT_EQ(H8S2350Emulator::classifyAddressRegion(0x400000), 2);
    EXPECT_EQ(H8S2350Emulator::classifyAddressRegion(0x0FFFFF), 0);
}

TEST(Forensics, DestructionDumpsAnEmptyDecisionLog) {
    auto m = periph_test::makeMachine();
    // The machine is destroyed inside the capture because the dump is printed by its destructor. m
    // is empty afterwards and must not be used.
    const std::string out = captured([&] { m.reset(); });
    EXPECT_NE(out.find("\n===== BRANCH FORENSICS DUMP (0 decisions) =====\n" + std::string(40, '=') +
                       "\n\nH8S/2350 Emulator destroyed\n"),
              std::string::npos)
        << out;
}

TEST(Forensics, BootDebugLinesAtMultiplesOf1000InResetEntry) {
    const std::string out = forensicsWalk("VQ4K_BOOTDEBUG=1", 9 * 200);
    const auto lines = linesWith(out, "[BOOT-DEBUG]");
    ASSERT_FALSE(lines.empty());
    // How many lines appear is not pinned. Each one must carry a cycle count that is a multiple of
    // 1,000, and at least one must exist.
    for (const auto& l : lines) {
        const uint64_t cyc = std::stoull(l.substr(l.find("cyc=") + 4));
        EXPECT_EQ(cyc % 1000, 0u) << l;
        EXPECT_NE(l.find(" phase=0 (RESET_ENTRY)"), std::string::npos) << l;
    }
    EXPECT_EQ(countOf(out, "[BOOT-PHASE]"), 0u);
    // The value 0 turns the switch off, so being set is not enough to enable it.
    EXPECT_EQ(countOf(forensicsWalk("VQ4K_BOOTDEBUG=0", 9 * 200), "[BOOT-DEBUG]"), 0u);
    // The same through the machine's own step loop and slow path.
    const std::string loop = forensicsWalk("VQ4K_TEST_STEP_LOOP=1 VQ4K_BOOTDEBUG=1", 9 * 200);
    EXPECT_FALSE(linesWith(loop, "[BOOT-DEBUG] cyc=").empty());
    EXPECT_EQ(countOf(loop, "[BOOT-PHASE]"), 0u);
}

TEST(Forensics, FirstFaultNeverReportsWhileTheBootPhaseStaysInResetEntry) {
    const std::string out = forensicsWalk("VQ4K_FIRSTFAULT=1", 9 * 300);
    EXPECT_EQ(countOf(out, "FIRST STACK CORRUPTION"), 0u);
    const std::string loop = forensicsWalk("VQ4K_TEST_STEP_LOOP=1 VQ4K_FIRSTFAULT=1", 9 * 300);
    EXPECT_EQ(countOf(loop, "FIRST STACK CORRUPTION"), 0u);
    // Finding no report would also be true of a child that died early. The framework's PASSED line
    // shows that both children ran to their end.
    EXPECT_NE(loop.find("[  PASSED  ] 1 test"), std::string::npos);
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos);
}

TEST(Forensics, FirstFaultReportOutsideResetEntry) {
    auto m = periph_test::makeMachine();
    m->pc = 0;
    // Faults are not reported while the boot phase is still reset entry, as the test above shows,
    // so the phase is moved on by hand.
    m->forensics->bootPhase = kBootStackInit;
    FirstFaultRecord quiet{};
    quiet.pc = 0x200;
    // An uneventful record is stored but not reported. It takes trace index 0, which puts the
    // fault below at index 1 and shows that the report includes the instructions leading up to it.
    m->recordFirstFault(quiet);
    FirstFaultRecord r{};
    r.pc = 0x204;
    r.spBefore = 0xFFFC00;
    r.spAfter = 0xFFFBFC;
    // The write goes to the address SP ends on and spWritten is set, which makes this record the
    // fault. Fields left at zero, such as R7 and the opcode, are printed as zeros.
    r.spWritten = true;
    r.writeAddress = 0xFFFBFC;
    r.writeValue = 0x12;
    r.writeSize = 4;
    r.cycles = 77;
    // The report goes to stderr, unlike the other messages in these tests, so it needs its own
    // capture.
    testing::internal::CaptureStderr();
    m->recordFirstFault(r);
    const std::string err = testing::internal::GetCapturedStderr();
    // Reporting the fault also stops the machine.
    EXPECT_TRUE(m->halted);
    EXPECT_NE(err.find("=== FIRST STACK CORRUPTION DETECTED ===\nCycle: 77\nFaulting instruction at trace index: 1\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[     0] PC=0x000200 "), std::string::npos);
    EXPECT_NE(err.find("[     1] PC=0x000204 SP=FFFC00->FFFBFC R7=000000->000000 op=0x00 size=0 cyc=77 >>> FAULT <<< "
                       "^ WROTE SP!  MEM[0xFFFBFC]=0x00000012 sz=4\n"),
              std::string::npos)
        << err;
    // Reported once: later records are not stored and print nothing.
    testing::internal::CaptureStderr();
    m->recordFirstFault(r);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Forensics, LegacyIoCensusAtExit) {
    // Three steps are enough, since the counted accesses come from the child's own reads after the
    // run.
    const std::string out = forensicsWalk("VQ4K_LEGACYIO=1 VQ4K_TEST_LEGACY_READS=1", 3);
    const auto lines = linesWith(out, "[LEGACY-IO]");
    ASSERT_GE(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0].rfind("[LEGACY-IO] ", 0), 0u);
    EXPECT_NE(out.find("[LEGACY-IO] FF0100 R=1 W=0 lastPC="), std::string::npos) << out;
    EXPECT_NE(out.find("[LEGACY-IO] FF0102 R=2 W=0 lastPC="), std::string::npos) << out;
    // The lines are sorted by address, not by first access: FF0102 was read first but comes
    // second.
    EXPECT_LT(out.find("FF0100 R="), out.find("FF0102 R="));
    // The census is printed after the machine is gone, so its counts have to outlive the emulator
    // object.
    EXPECT_LT(out.find("H8S/2350 Emulator destroyed"), out.find("addresses reached the legacy switch"));
}

}  // namespace
