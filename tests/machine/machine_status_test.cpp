// The machine status record and its fixed-layout copy, as crash records store it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/shared/machine_status.h"

namespace {

std::vector<uint8_t> bytesOf(const MachineStatusSnapshot& s) {
    std::vector<uint8_t> b(sizeof s);
    std::memcpy(b.data(), &s, sizeof s);
    return b;
}

uint64_t at(const std::vector<uint8_t>& b, size_t offset, size_t size) {
    uint64_t v = 0;
    for (size_t i = size; i-- > 0;) v = (v << 8) | b[offset + i];
    return v;
}

TEST(MachineStatusSnapshot, FreshRecordHasTheInitialValues) {
    MachineStatus status;
    const MachineStatusSnapshot s = copyMachineStatus(status);
    EXPECT_EQ(s.lastVector, -1);
    for (const SerialPortStatus& port : s.serialPorts) {
        EXPECT_EQ(port.parity, 'N');
        EXPECT_EQ(port.dataBits, 8u);
        EXPECT_EQ(port.stopBits, 1u);
    }
    // Every other byte is zero, apart from the empty text's capacity word.
    const std::vector<uint8_t> b = bytesOf(s);
    for (size_t i = 0; i < b.size(); ++i) {
        const bool serial = i >= 16 && i < 112;
        const size_t p = (i - 16) % 32;
        if (serial && (p == 8 || p == 12 || p == 16)) continue;
        if (i == 168 || (i >= 216 && i < 220)) continue;  // text capacity, lastVector
        EXPECT_EQ(b[i], 0) << "offset " << i;
    }
    EXPECT_EQ(at(b, 168, 8), 15u);
    EXPECT_EQ(statusTextOf(s), "");
}

// Every field written through its operation lands at the offset the crash record file
// documents; the gaps stay zero.
TEST(MachineStatusSnapshot, FieldsLieAtTheirDocumentedOffsets) {
    MachineStatus st;
    st.setPanelMode(0x11223344);
    st.addPanelMpBytes(0x0102030405060708ull);
    st.countPanelMpFrame();
    st.countPanelMpFrame();
    const uint8_t flags[8] = {1, 1, 0, 1, 1, 0, 0, 0};
    st.setLcdBootProgress(flags, -5);
    st.setStatusText("FW LCD");
    st.setRecording(true);
    st.setReplaying(true);
    st.setReplayState(0xAABBCCDDEEFF0011ull, 77);
    st.setLogDroppedAtStart(9);
    st.countInterrupt(85);
    st.countInterrupt(44);
    st.setModeBits(1, 0);
    st.setInService(0);
    const std::vector<uint8_t> b = bytesOf(copyMachineStatus(st));

    struct Field {
        size_t offset, size;
        uint64_t value;
    };
    const Field fields[] = {
        {0, 4, 1},                        // panelModeSeen
        {4, 4, 0x11223344},               // panelMode
        {8, 4, 0},                        // reserved
        {12, 4, 0},                       // gap
        {112, 8, 0x0102030405060708ull},  // panelMpBytes
        {120, 8, 2},                      // panelMpFrames
        {128, 8, 0x0000000101000101ull},  // lcdBootFlags
        {136, 4, 0xFFFFFFFBu},            // lcdDataCount -5
        {140, 4, 0},                      // gap
        {160, 8, 6},                      // text length
        {176, 1, 1},                      // recording
        {177, 1, 1},                      // replaying
        {178, 6, 0},                      // gap
        {184, 8, 0xAABBCCDDEEFF0011ull},  // replaySeed
        {192, 8, 77},                     // replayDrawCount
        {200, 8, 9},                      // logDroppedAtStart
        {208, 8, 2},                      // interruptCount
        {216, 4, 44},                     // lastVector
        {220, 1, 0},                      // inService
        {221, 1, 1},                      // exrTraceBit
        {222, 1, 0},                      // ccrInterruptBit
        {223, 1, 0},                      // gap
    };
    for (const Field& f : fields) EXPECT_EQ(at(b, f.offset, f.size), f.value) << "offset " << f.offset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[144])), "FW LCD");
    // The three serial blocks: flag 0, value 0, 'N', 8, 1, 0, 0 with zero gaps.
    for (size_t port = 0; port < 3; ++port) {
        const size_t o = 16 + 32 * port;
        EXPECT_EQ(at(b, o, 8), 0u);
        EXPECT_EQ(at(b, o + 8, 4), uint64_t{'N'});
        EXPECT_EQ(at(b, o + 12, 4), 8u);
        EXPECT_EQ(at(b, o + 16, 4), 1u);
        EXPECT_EQ(at(b, o + 20, 12), 0u);
    }
}

TEST(MachineStatus, PanelModeZeroLeavesTheSeenMarkAlone) {
    MachineStatus st;
    st.setPanelMode(0);
    EXPECT_EQ(copyMachineStatus(st).panelModeSeen, 0u);
    st.setPanelMode(2);
    st.setPanelMode(0);
    const MachineStatusSnapshot s = copyMachineStatus(st);
    EXPECT_EQ(s.panelModeSeen, 1u);
    EXPECT_EQ(s.panelMode, 0u);
}

TEST(MachineStatus, SnapshotNeverHoldsTheRecordingPath) {
    MachineStatus st;
    const std::string path = "/tmp/secret-recording-path.mpcap";
    st.setRecordingPath(path);
    st.setRecording(true);
    EXPECT_EQ(st.recordingPath(), path);
    const std::vector<uint8_t> b = bytesOf(copyMachineStatus(st));
    const std::string raw(b.begin(), b.end());
    EXPECT_EQ(raw.find("secret"), std::string::npos);
}

// A text of 16 characters or more keeps its first 15 in the copy (never a process
// address) and its full length; the record itself keeps the whole text.
TEST(MachineStatus, StatusTextInTheCopy) {
    struct Case {
        std::string text, kept;
    };
    const Case cases[] = {
        {"", ""},
        {"MMCSS=ON", "MMCSS=ON"},
        {"fifteen chars!!", "fifteen chars!!"},
        {"FW-driven LCD | seed=123 (fixed)", "FW-driven LCD |"},
    };
    for (const Case& c : cases) {
        MachineStatus st;
        st.setStatusText(c.text);
        const MachineStatusSnapshot s = copyMachineStatus(st);
        EXPECT_EQ(statusTextOf(s), c.kept);
        EXPECT_EQ(s.statusText.length, c.text.size());
        EXPECT_GE(s.statusText.capacity, c.text.size());
        EXPECT_EQ(st.statusText(), c.text);
    }
}

// The MCU core's older calls and the older view of the record read the same fields.
TEST(MachineStatus, OlderCallsForwardToTheRecord) {
    MachineStatus st;
    st.addServicedInterrupt();
    st.setLastVector(85);
    st.setInterruptTaken(true);
    st.setFlagPair(1, 1);
    MachineStatusSnapshot s = copyMachineStatus(st);
    EXPECT_EQ(s.interruptCount, 1u);
    EXPECT_EQ(s.lastVector, 85);
    EXPECT_EQ(s.inService, 1);
    EXPECT_EQ(s.exrTraceBit, 1);
    EXPECT_EQ(s.ccrInterruptBit, 1);
    st.setFlagByte(0);
    st.setPanelMode(2);
    const uint8_t flags[8] = {1, 1, 1, 1, 1};
    st.setLcdBootProgress(flags, 3);
    const MachineStatusFields f = st.copy();
    EXPECT_EQ(f.inService, 0);
    EXPECT_FALSE(f.interruptTaken);
    EXPECT_EQ(f.midiSource, 2);
    EXPECT_EQ(f.panelSource, 1);
    EXPECT_TRUE(f.lcdFunctionSet && f.lcdDisplayOn && f.lcdCleared && f.lcdEntryMode && f.lcdDdramSet);
}

// Writers on several threads and a reader copying meanwhile: no update is lost and every
// copy is consistent (countInterrupt sets count and vector in one step).
TEST(MachineStatus, ConcurrentWritersAndReaders) {
    MachineStatus st;
    constexpr int kThreads = 4, kEach = 5000;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const MachineStatusSnapshot s = copyMachineStatus(st);
            if (s.interruptCount == 0) {
                ASSERT_EQ(s.lastVector, -1);
            } else {
                ASSERT_GE(s.lastVector, 0);
                ASSERT_LT(s.lastVector, kThreads);
            }
            ASSERT_LE(s.panelMpFrames, uint64_t{kThreads} * kEach);
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&st, t] {
            for (int i = 0; i < kEach; ++i) {
                st.countInterrupt(t);
                st.countPanelMpFrame();
                st.addPanelMpBytes(3);
                st.setStatusText(i % 2 ? "a longer status text here" : "short");
            }
        });
    for (auto& w : writers) w.join();
    done = true;
    reader.join();
    const MachineStatusSnapshot s = copyMachineStatus(st);
    EXPECT_EQ(s.interruptCount, uint64_t{kThreads} * kEach);
    EXPECT_EQ(s.panelMpFrames, uint64_t{kThreads} * kEach);
    EXPECT_EQ(s.panelMpBytes, uint64_t{kThreads} * kEach * 3);
}

TEST(MachineStatus, ProcessWideRecordIsOne) {
    EXPECT_EQ(&machineStatus(), &machineStatus());
    machineStatus().countInterrupt(12);
    EXPECT_EQ(copyMachineStatus(machineStatus()).lastVector, 12);
    EXPECT_EQ(copyMachineStatus().lastVector, 12u);
}

}  // namespace
