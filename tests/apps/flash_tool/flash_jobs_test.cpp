// The jobs on their worker thread against a model of the unit: check, install of the
// flash-dump version, restart, and the read of the whole flash into a file that must match
// the unit's flash byte for byte, with the right SHA-1 (checked by sha1sum), also when
// answers are lost or late. Then stopping, failed reads and writes, the file choice, and the
// lines of the command-line test session.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "apps/flash_tool/ipl/ipl_messages.h"
#include "apps/flash_tool/ipl/update_file.h"
#include "apps/flash_tool/jobs/flash_jobs.h"
#include "apps/flash_tool/jobs/test_session.h"
#include "apps/flash_tool/jobs/tool_command_line.h"
#include "tests/apps/flash_tool/fake_unit.h"
#include "tests/apps/flash_tool/independent_sha1.h"
#include "tests/apps/flash_tool/simulated_link.h"
#include "tests/apps/flash_tool/system_file.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vq4kipl;
using namespace flash_tool_test;

class Jobs : public ::testing::Test {
protected:
    void run(std::function<void()> job) {
        ASSERT_TRUE(jobs.startJob(std::move(job)));
        jobs.join();
        EXPECT_FALSE(jobs.busy());
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(logMutex);
        return logLines;
    }
    bool logged(const std::string& line) {
        const auto l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }

    std::vector<uint8_t> system = makeSystemFile();
    std::vector<uint8_t> dump = flashDumpOf(system);
    FakeUnit unit{makeFlash(system)};
    SimulatedLink link{unit};
    std::mutex logMutex;
    std::vector<std::string> logLines;
    FlashJobs jobs{link, [this](const std::string& line) {
                       std::lock_guard<std::mutex> lock(logMutex);
                       logLines.push_back(line);
                   }};
    vq4k_test::TempDir dir;
};

TEST_F(Jobs, InstallsTheSystemAreaAndReadsTheWholeFlashBack) {
    // Lost and late answers all along: every 97th is dropped, every 89th comes late.
    link.fate = [](size_t n, const Bytes&) {
        if (n % 97 == 96) return Fate{true, 0};
        if (n % 89 == 88) return Fate{false, 3300};
        return Fate{};
    };
    // The acknowledgements of the install come through (a lost one ends an install).
    link.fate = [base = link.fate](size_t n, const Bytes& a) { return a.size() == kAckLength ? Fate{} : base(n, a); };

    run([this] { jobs.checkUnitJob(); });
    EXPECT_TRUE(jobs.unitReady());
    EXPECT_TRUE(logged("Unit in update mode: System 1.07, PCM -, User 1.02."));

    run([this] { jobs.installJob(dump, installName(true)); });
    EXPECT_TRUE(logged("Installing the flash-dump update..."));
    EXPECT_TRUE(
        logged("Done: the flash-dump update installed. Switch the unit off and on again in update mode "
               "(WRITE + TYPE) to read the flash."));
    EXPECT_FALSE(jobs.unitReady());
    EXPECT_DOUBLE_EQ(jobs.progress(), 1.0);

    unit.powerOn();
    run([this] { jobs.checkUnitJob(); });
    const std::string path = dir.file("flash dump.bin");
    run([this, path] { jobs.readFlashJob(path); });
    const std::vector<uint8_t> file = vq4k_test::readFile(path);
    ASSERT_EQ(file.size(), kFlashSize);
    EXPECT_TRUE(file == unit.flash());
    EXPECT_TRUE(std::equal(dump.begin(), dump.end(), file.begin()));
    const std::string sha = sha1sumOfFile(path);
    ASSERT_EQ(sha.size(), 40u);
    EXPECT_TRUE(logged("Saved " + path + "  SHA-1 " + sha)) << testing::PrintToString(lines());
    EXPECT_TRUE(
        logged("Check: the system area read back is exactly the flash-dump update - the read path is verified."));
    EXPECT_EQ(link.inFlight(), 0u);
}

TEST_F(Jobs, ReadOfTheMakersIplFailsAndWritesNoFile) {
    const std::string path = dir.file("dump.bin");
    run([this, path] { jobs.readFlashJob(path); });
    EXPECT_TRUE(
        logged("READ FAILED: no valid data for 0x000000 after 4 tries - is the flash-dump update installed, "
               "and the unit in update mode?"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Jobs, ReadIntoAnUnwritableFileKeepsNoDigest) {
    FakeUnit patched(makeFlash(dump));
    SimulatedLink l(patched);
    std::vector<std::string> got;
    FlashJobs j(l, [&got](const std::string& line) { got.push_back(line); });
    const std::string path = dir.file("missing/dump.bin");
    j.startJob([&j, path] { j.readFlashJob(path); });
    j.join();
    EXPECT_EQ(got.back(), "could not write " + path);
    for (const auto& line : got) EXPECT_NE(line.rfind("Saved ", 0), 0u);
}

TEST_F(Jobs, ReadBackOfAnotherSystemAreaIsFlagged) {
    FakeUnit other(makeFlash(dump));
    std::vector<uint8_t> flash = other.flash();
    SimulatedLink l(other);
    trustSystemFile(system);  // the flash-dump digest is not known yet
    std::vector<std::string> got;
    FlashJobs j(l, [&got](const std::string& line) { got.push_back(line); });
    j.startJob([&j, this] { j.readFlashJob(dir.file("d.bin")); });
    j.join();
    EXPECT_EQ(got.back(),
              "Check: the system area is not the flash-dump update as built here - read it a second time and compare "
              "before you rely on it.");
}

TEST_F(Jobs, StopDuringAnInstallAndARead) {
    run([this] { jobs.checkUnitJob(); });
    unit.onBlock = [this](int block) {
        if (block == 3) jobs.requestStop();
    };
    run([this] { jobs.installJob(dump, installName(true)); });
    EXPECT_TRUE(
        logged("INSTALL FAILED: stopped by the user after block 3. The unit is still in update mode: do NOT "
               "switch it off - run the whole update again."));
    EXPECT_TRUE(jobs.unitReady());  // the install can be repeated at once

    FakeUnit patched(makeFlash(dump));
    SimulatedLink l(patched);
    std::vector<std::string> got;
    FlashJobs j(l, [&got](const std::string& line) { got.push_back(line); });
    l.failSend = [&j, &l](const Bytes&) {
        if (l.sent.size() == 100) j.requestStop();
        return false;
    };
    const std::string path = dir.file("stopped.bin");
    j.startJob([&j, path] { j.readFlashJob(path); });
    j.join();
    EXPECT_EQ(got.back(), "READ FAILED: stopped by the user");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Jobs, OnlyOneJobAtATime) {
    std::mutex gate;
    gate.lock();
    ASSERT_TRUE(jobs.startJob([&gate] { std::lock_guard<std::mutex> wait(gate); }));
    EXPECT_TRUE(jobs.busy());
    EXPECT_FALSE(jobs.startJob([] { FAIL() << "a second job ran"; }));
    gate.unlock();
    jobs.join();
    EXPECT_FALSE(jobs.busy());
}

TEST_F(Jobs, FailedCheckClearsUnitReady) {
    run([this] { jobs.checkUnitJob(); });
    ASSERT_TRUE(jobs.unitReady());
    link.fate = [](size_t, const Bytes&) { return Fate{true, 0}; };
    run([this] { jobs.checkUnitJob(); });
    EXPECT_FALSE(jobs.unitReady());
    EXPECT_EQ(lines().back().rfind("Check: no answer", 0), 0u);
}

TEST_F(Jobs, ChoosingTheUpdateFile) {
    const SystemFileChoice good = chooseSystemFile(system);
    EXPECT_EQ(good.systemFile, system);
    EXPECT_EQ(good.flashDumpImage, dump);
    EXPECT_EQ(good.labelText,
              "TAVI v1.07 verified (SHA-1). Flash-dump version built: " + sha1sumOf(dump).substr(0, 12));
    // The bytes that differ: the copy count (2), command entry 1 (2), the routine's bytes
    // that are not 0xFF, the checksum word where it is not 0xFF.
    size_t expected = 4;
    for (size_t i = kReadRoutineOffset; i < kReadRoutineOffset + 366; ++i) expected += dump[i] != 0xFF;
    expected += (dump[8190] != 0xFF) + (dump[8191] != 0xFF);
    EXPECT_EQ(good.logLine, "p662v107.sys verified; the flash-dump version differs in " + std::to_string(expected) +
                                " bytes (IPL command 1 + copy count + checksum word).");

    const SystemFileChoice bad = chooseSystemFile(std::vector<uint8_t>(100));
    EXPECT_EQ(bad.labelText, "refused: not a 256 KB system file");
    EXPECT_TRUE(bad.systemFile.empty());
    EXPECT_TRUE(bad.flashDumpImage.empty());
    EXPECT_TRUE(bad.logLine.empty());
}

// The command-line session's lines for a check only, an install and a full read.
TEST_F(Jobs, TestSessionLogLines) {
    const std::string sys = dir.file("p662v107.sys");
    vq4k_test::writeFile(sys, system);
    std::vector<std::string> got;
    auto log = [&got](const std::string& line) { got.push_back(line); };
    auto clock = [this] { return link.nowMs(); };

    runTestSession(link, {}, log, clock);
    EXPECT_EQ(got, (std::vector<std::string>{"version: S 1.07 P - U 1.02"}));

    got.clear();
    TestSessionOptions install{true, sys, ""};
    runTestSession(link, install, log, clock);
    ASSERT_EQ(got.size(), 8u) << testing::PrintToString(got);
    EXPECT_EQ(got[1], "  block 0/32");
    EXPECT_EQ(got[2], "  block 0/32");
    EXPECT_EQ(got[3], "  block 8/32");
    EXPECT_EQ(got[6], "  block 32/32");
    EXPECT_EQ(got[7].rfind("install: OK  (", 0), 0u);
    EXPECT_EQ(got[7].substr(got[7].size() - 3), " s)");

    unit.powerOn();
    got.clear();
    const std::string dumpPath = dir.file("out.bin");
    runTestSession(link, {false, "", dumpPath}, log, clock);
    ASSERT_EQ(got.size(), 12u) << testing::PrintToString(got);
    EXPECT_EQ(got[1], "  read 0/8192");
    EXPECT_EQ(got[9], "  read 8192/8192");
    EXPECT_EQ(got[10].rfind("dump: OK  (", 0), 0u);
    EXPECT_EQ(got[11], "sha1 " + sha1sumOfFile(dumpPath) + "  system area = the flash-dump update");

    // A missing update file: the refusal, and no read even with a dump file named.
    got.clear();
    runTestSession(link, {true, dir.file("none.sys"), dir.file("never.bin")}, log, clock);
    EXPECT_EQ(got.back(), "sys: not a 256 KB system file");
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.bin")));
}

// What the program's exit code and its line on standard error come from: the first step that
// failed, whichever steps follow it.
TEST_F(Jobs, TestSessionOutcomeNamesTheFirstFailure) {
    const std::string sys = dir.file("p662v107.sys");
    vq4k_test::writeFile(sys, system);
    auto quiet = [](const std::string&) {};
    auto clock = [this] { return link.nowMs(); };

    TestSessionOutcome o = runTestSession(link, {}, quiet, clock);
    EXPECT_EQ(o.exitCode, kToolExitOk);
    EXPECT_EQ(o.failure, "");

    o = runTestSession(link, {true, dir.file("none.sys"), dir.file("never.bin")}, quiet, clock);
    EXPECT_EQ(o.exitCode, kToolExitJobFailed);
    EXPECT_EQ(o.failure, "sys: not a 256 KB system file");

    // The maker's read routine answers no read.
    o = runTestSession(link, {false, "", dir.file("d.bin")}, quiet, clock);
    EXPECT_EQ(o.exitCode, kToolExitJobFailed);
    EXPECT_EQ(o.failure.rfind("dump: no valid data for 0x000000 after 4 tries", 0), 0u) << o.failure;

    // A failed install is the failure, although the read asked for still runs.
    link.fate = [](size_t, const Bytes& a) { return a.size() == kAckLength ? Fate{true, 0} : Fate{}; };
    std::vector<std::string> got;
    o = runTestSession(
        link, {true, sys, dir.file("d.bin")}, [&got](const std::string& l) { got.push_back(l); }, clock);
    EXPECT_EQ(o.exitCode, kToolExitJobFailed);
    EXPECT_EQ(o.failure.rfind("install: ", 0), 0u) << o.failure;
    EXPECT_NE(o.failure.rfind("install: OK", 0), 0u) << o.failure;
    EXPECT_EQ(got.back().rfind("dump: ", 0), 0u) << testing::PrintToString(got);

    // No answer at all.
    link.fate = [](size_t, const Bytes&) { return Fate{true, 0}; };
    o = runTestSession(link, {}, quiet, clock);
    EXPECT_EQ(o.exitCode, kToolExitJobFailed);
    EXPECT_EQ(o.failure.rfind("version: ", 0), 0u) << o.failure;

    // A read that cannot be saved.
    FakeUnit patched(makeFlash(dump));
    SimulatedLink l(patched);
    o = runTestSession(l, {false, "", dir.file("missing/d.bin")}, quiet, [&l] { return l.nowMs(); });
    EXPECT_EQ(o.exitCode, kToolExitRefused);
    EXPECT_EQ(o.failure, "could not write " + dir.file("missing/d.bin"));
}

}  // namespace

namespace {

TEST(EnablingRule, ControlsFollowRiskJobUnitAndImages) {
    using vq4kipl::enablingRule;
    struct Case {
        bool risk, busy, unit, dump, sys;
        bool ports, install, restore, read, stop;
    } cases[] = {
        // risk busy  unit   dump   sys  | ports install restore read  stop
        {false, false, true, true, true, false, false, false, false, false},   // risk not accepted: all off
        {true, false, false, true, true, true, false, false, false, false},    // no check yet
        {true, false, true, false, false, true, false, false, true, false},    // checked, no file
        {true, false, true, true, true, true, true, true, true, false},        // checked, file accepted
        {true, true, true, true, true, false, false, false, false, true},      // a job runs: only Stop
        {false, true, false, false, false, false, false, false, false, true},  // Stop even without the risk box
        {true, false, true, true, false, true, true, false, true, false},
    };
    for (const Case& c : cases) {
        const auto s = enablingRule(c.risk, c.busy, c.unit, c.dump, c.sys);
        EXPECT_EQ(s.ports, c.ports);
        EXPECT_EQ(s.install, c.install);
        EXPECT_EQ(s.restore, c.restore);
        EXPECT_EQ(s.read, c.read);
        EXPECT_EQ(s.stop, c.stop);
    }
}

}  // namespace
