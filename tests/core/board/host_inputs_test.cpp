// The host-side input paths against a stepping thread: MIDI bytes pushed from a host thread
// (with and without the MIDI-in log), LED duty snapshots taken while the firmware writes the
// LED row latch, and switch and knob inputs set while the ports read them. Each check runs
// two threads the way a host and the CPU thread do; the thread-sanitizer build runs these.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/h8s/h8s2350_emulator.h"
#include "tests/core/board/sci1_registers.h"
#include "tests/support/child_process.h"
#include "tests/support/periph_machine.h"
#include "tests/support/temp_dir.h"

using namespace mcu;

namespace {

using periph_test::captured;
using periph_test::makeMachine;

using sci1::SCR1;
constexpr uint32_t P1DR = 0xFFFF60;
constexpr int kPushes = 200;

// The stepping side: advances time and the peripherals, collecting every received byte,
// until `expected` bytes have arrived, or the host is done and a generous stretch of MCU time
// has passed since.
std::vector<uint8_t> receive(H8S2350Emulator& m, size_t expected, const std::atomic<bool>& hostDone) {
    std::vector<uint8_t> got;
    uint64_t sinceDone = 0;
    while (got.size() < expected && sinceDone < 40000000) {
        if (hostDone.load()) sinceDone += 64;
        m.addCycles(64);
        m.tickPeripherals(64);
        if (m.sci1.ssr & 0x40) {
            got.push_back(m.sci1.rdr);
            m.sci1.ssr &= 0xBF;
        }
    }
    return got;
}

// Host thread pushes three-byte messages while the stepping thread receives them.
std::vector<uint8_t> pushWhileReceiving(H8S2350Emulator& m) {
    captured([&] { m.writeByte(SCR1, 0x10); });  // RE, no interrupt
    std::atomic<bool> hostDone{false};
    std::thread host([&] {
        for (int i = 0; i < kPushes; ++i) {
            const uint8_t msg[3] = {0x90, static_cast<uint8_t>(i & 0x7F), 0x40};
            m.appendMidiIn(msg, 3);
            std::this_thread::yield();
        }
        hostDone = true;
    });
    std::vector<uint8_t> got = receive(m, 3 * kPushes, hostDone);
    host.join();
    return got;
}

void expectEveryMessageInOrder(const std::vector<uint8_t>& got) {
    ASSERT_EQ(got.size(), size_t{3 * kPushes});
    for (int i = 0; i < kPushes; ++i) {
        EXPECT_EQ(got[3 * i], 0x90);
        EXPECT_EQ(got[3 * i + 1], i & 0x7F);
        EXPECT_EQ(got[3 * i + 2], 0x40);
    }
}

TEST(HostMidiIn, BytesPushedFromAHostThreadArriveInOrder) {
    auto m = makeMachine();
    expectEveryMessageInOrder(pushWhileReceiving(*m));
}

// The MIDI-in log is opened once per process: this runs as a child with the switch set.
TEST(HostMidiInChild, LoggedPushes) {
    if (!std::getenv("VQ4K_MIDILOG")) GTEST_SKIP() << "started by HostMidiIn.LogLinesAreStampedOnTheSteppingThread";
    auto m = makeMachine();
    const std::vector<uint8_t> got = pushWhileReceiving(*m);
    std::printf("received %zu\n", got.size());
}

TEST(HostMidiIn, LogLinesAreStampedOnTheSteppingThread) {
    vq4k_test::TempDir dir;
    const std::string log = dir.file("midi-in.log");
    const std::string out = vq4k_test::runChild("VQ4K_MIDILOG=" + log, "HostMidiInChild.LoggedPushes");
    ASSERT_NE(out.find("received 600"), std::string::npos) << out;
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), size_t{kPushes}) << "one line per push";
    const std::regex form("t=[0-9]+\\.[0-9]{4} 90 [0-9A-F]{2} 40");
    double last = 0;
    for (int i = 0; i < kPushes; ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], form)) << lines[i];
        char expected[8];
        std::snprintf(expected, sizeof expected, " %02X 40", i & 0x7F);
        EXPECT_NE(lines[i].find(expected), std::string::npos) << lines[i];
        const double t = std::stod(lines[i].substr(2));
        EXPECT_GE(t, last) << "MCU time never runs backwards";
        last = t;
    }
}

TEST(HostPanel, LedSnapshotsWhileTheFirmwareWritesTheRowLatch) {
    auto m = makeMachine();
    std::atomic<bool> done{false};
    std::thread host([&] {
        while (!done.load()) {
            const LedDutySnapshot s = m->snapshotLedDuty();
            ASSERT_LE(s.mute, 1);
            for (const auto& row : s.duty)
                for (float d : row) ASSERT_TRUE(d >= 0.0f && d <= 1.0f);
        }
    });
    // Row 1 with lines 0 and 1 lit, then row 1 with nothing lit and the mute bit, in turn.
    for (int i = 0; i < 200000; ++i) {
        m->addCycles(50);
        m->writeByte(P1DR, (i & 1) ? 0x30 : 0x23);
    }
    done = true;
    host.join();
    m->addCycles(50);
    m->writeByte(P1DR, 0x00);
    const LedDutySnapshot s = m->snapshotLedDuty();
    EXPECT_NEAR(s.duty[1][8], 0.5f, 0.01f) << "line 0 of row 1 lit half the time";
    EXPECT_EQ(s.mute, 0);
}

TEST(HostPanel, SwitchesAndKnobsSetWhileThePortsReadThem) {
    auto m = makeMachine();
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < 20000; ++i) {
            m->setSwitchInput(i % 7, i % 8, (i & 1) != 0);
            m->setKnobInput(i % 4, i % 8, static_cast<uint16_t>(i & 1023));
        }
        done = true;
    });
    while (!done.load()) {
        m->readByte(0xFFFF59);  // port A: the switch matrix
        m->readByte(0xFFFF55);  // port 6
    }
    host.join();
    for (uint32_t row = 0; row < 7; ++row)
        for (uint32_t col = 0; col < 8; ++col) m->setSwitchInput(row, col, false);
    SUCCEED();
}

}  // namespace
