// The program librarian against our test firmware in the whole machine, as the window wires it:
// the librarian's messages go to the runner's MIDI IN, every byte of the machine's MIDI OUT
// (the firmware's answers and its echo of what it receives) to the librarian. The host drives
// the machine with ticks, faster than real time, and the librarian runs on MCU time, so the
// 31,250-baud transfers of the whole program memory take seconds of wall time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../byte_helpers.h"
#include "apps/emulator/library/program_librarian.h"
#include "apps/emulator/library/syx_format.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/lcd_text_model.h"
#include "machine/machine.h"
#include "machine/runner_fixture.h"
#include "machine/vq4k_runner.h"

namespace {

using syx::Bytes;
using VQ4400::Vq4kRunner;

constexpr size_t kAllBytes = syx::kProgramBytes * syx::kProgramCount;
constexpr uint32_t kProgramsInFlash = 0xF0010;  // where the test firmware keeps its 128 programs

// The test firmware's factory programs: "TestProg nnn", then (p x 7 + i x 13) modulo 256.
Bytes factoryPrograms() {
    Bytes b(kAllBytes);
    for (size_t p = 0; p < syx::kProgramCount; ++p) {
        char name[16];
        std::snprintf(name, sizeof name, "TestProg %03zu", p + 1);
        for (size_t i = 0; i < syx::kProgramBytes; ++i)
            b[p * syx::kProgramBytes + i] =
                i < 12 ? static_cast<uint8_t>(name[i]) : static_cast<uint8_t>(p * 7 + i * 13);
    }
    return b;
}

Bytes randomPrograms(unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(kAllBytes);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

class LibrarianOnTheMachine : public ::testing::Test {
protected:
    void SetUp() override {
        vq4k_test::freshProcessState();
        runner = std::make_unique<Vq4kRunner>(vq4k_test::runnerConfig(folder), vq4k_test::loggingCallbacks(log));
        ASSERT_TRUE(runner->init());
        runner->setMidiOutCallback([this](uint8_t b) { librarian.onMachineMidiByte(b); });
        librarian.send = [this](const uint8_t* p, size_t n) {
            pushed += n;
            runner->pushMidi(p, n);
        };
        librarian.clock = [this] { return static_cast<double>(board().getCycles()) / 1e7; };
        ASSERT_TRUE(runner->startManual());
        // Up when the display shows the DSP's state.
        for (int ms = 0; ms < 2000 && lcdLine2().rfind("DSP ", 0) != 0; ++ms) ASSERT_TRUE(runner->tick());
        ASSERT_EQ(lcdLine2().rfind("DSP ", 0), 0u) << lcdLine2();
    }
    void TearDown() override {
        if (runner) runner->stop();
    }

    H8S2350Emulator& board() { return runner->machine()->board(); }
    static std::string lcdLine2() { return std::string(lcdTextModel().snapshot().line2.data()); }

    // Steps the machine 10 ms at a time and polls, until the librarian is idle (false when it
    // is not within `seconds` of MCU time).
    bool runUntilIdle(double seconds = 60) {
        const double end = librarian.clock() + seconds;
        while (librarian.state != ProgramLibrarian::kIdle && librarian.clock() < end) {
            for (int i = 0; i < 10; ++i)
                if (!runner->tick()) return false;
            librarian.poll();
        }
        return librarian.state == ProgramLibrarian::kIdle;
    }

    // Saves all programs to `name` in the folder; the status line.
    std::string saveAll(const std::string& name) {
        librarian.savePath = dir.file(name);
        librarian.displayName = name;
        librarian.askChannel(ProgramLibrarian::kReceiveAll);
        EXPECT_TRUE(runUntilIdle()) << librarian.statusText();
        return librarian.statusText();
    }

    std::string load(const std::string& name) {
        EXPECT_TRUE(librarian.loadSyx(dir.file(name))) << librarian.statusText();
        EXPECT_TRUE(runUntilIdle()) << librarian.statusText();
        return librarian.statusText();
    }

    Bytes flashPrograms() {
        const std::vector<uint8_t>& image = board().flashChip.image;
        return Bytes(image.begin() + kProgramsInFlash, image.begin() + kProgramsInFlash + kAllBytes);
    }

    vq4k_test::MachineFolder folder;
    vq4k_test::TempDir dir;
    vq4k_test::LogLines log;
    std::unique_ptr<Vq4kRunner> runner;
    ProgramLibrarian librarian;
    size_t pushed = 0;
};

TEST_F(LibrarianOnTheMachine, RoundTripsAll128ProgramsThroughASyxFileByteExact) {
    // The factory set, saved as the firmware sent it.
    EXPECT_EQ(saveAll("factory.syx"), "Saved all 128 programs to factory.syx (37163 bytes)");
    const Bytes saved = vq4k_test::readFile(dir.file("factory.syx"));
    ASSERT_EQ(saved.size(), syx::kAllProgramDumpBytes);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 5), (Bytes{0xF0, 0x42, 0x30, 0x58, 0x4C}));
    const std::vector<syx::Program> programs = syx::readPrograms(saved);
    ASSERT_EQ(programs.size(), 128u);
    EXPECT_EQ(programs[0].name, "TestProg 001");
    EXPECT_EQ(programs[127].name, "TestProg 128");
    Bytes unpacked;
    for (const syx::Program& p : programs) unpacked.insert(unpacked.end(), p.data.begin(), p.data.end());
    EXPECT_EQ(unpacked, factoryPrograms());

    // Other programs replace them (a file written on another channel: the librarian puts the
    // instrument's channel in).
    vq4k_test::writeRaw(dir.file("other.syx"), syx::makeDump(7, syx::kAllProgramDump, randomPrograms(5)));
    EXPECT_EQ(load("other.syx"), "Loaded other.syx: the VQ4400 answered DATA LOAD COMPLETED");
    EXPECT_EQ(flashPrograms(), randomPrograms(5));

    // The saved file loads back, and the machine's dump of it is the file byte for byte.
    EXPECT_EQ(load("factory.syx"), "Loaded factory.syx: the VQ4400 answered DATA LOAD COMPLETED");
    EXPECT_EQ(flashPrograms(), factoryPrograms());
    EXPECT_EQ(saveAll("again.syx"), "Saved all 128 programs to again.syx (37163 bytes)");
    EXPECT_EQ(vq4k_test::readFile(dir.file("again.syx")), saved);
    EXPECT_EQ(librarian.oversizeDrops(), 0u) << "the echoed dumps fit the collector";
}

TEST_F(LibrarianOnTheMachine, MalformedFilesGiveAClearError) {
    const Bytes dump = syx::makeDump(0, syx::kAllProgramDump, randomPrograms(9));
    // Cut off before its F7: no message to send, nothing reaches the machine.
    vq4k_test::writeRaw(dir.file("cut.syx"), Bytes(dump.begin(), dump.end() - 1));
    EXPECT_FALSE(librarian.loadSyx(dir.file("cut.syx")));
    EXPECT_EQ(librarian.statusText(), "No VQ4400 SysEx in " + dir.file("cut.syx"));
    EXPECT_EQ(pushed, 0u);

    // A whole message of the wrong size (one program as an all program dump): the firmware
    // refuses it and the programs stay.
    const Bytes before = flashPrograms();
    vq4k_test::writeRaw(dir.file("short.syx"), syx::makeDump(0, syx::kAllProgramDump, Bytes(syx::kProgramBytes, 0x11)));
    EXPECT_EQ(load("short.syx"), "The VQ4400 answered DATA FORMAT ERROR to message 1 of short.syx");
    EXPECT_EQ(flashPrograms(), before);
}

}  // namespace
