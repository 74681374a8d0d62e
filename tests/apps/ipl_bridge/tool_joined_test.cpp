// The flash tool's update-mode client joined to the bridge in one process, the bridge
// running our test firmware in update mode: the query answers with the firmware's
// versions; with the tool's flash-dump version of the system area in the work image, reads
// come back byte-exact also when replies are dropped or arrive after their wait, with no
// chunk shifted; the bridge on its own thread, as the program runs it, answers through the
// flash tool's in-process transport. The whole install and the read of the whole flash back
// (with dropped and late replies) take about ten minutes of machine time at MIDI speed, two
// minutes of CPU time here, and run when VQ4K_LONG_TESTS is 1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "apps/flash_tool/ipl/ipl_client.h"
#include "apps/flash_tool/ipl/pipe_transport.h"
#include "apps/flash_tool/ipl/sha1.h"
#include "apps/flash_tool/ipl/update_file.h"
#include "tests/apps/flash_tool/system_file.h"
#include "tests/apps/ipl_bridge/bridge_fixture.h"

namespace {

using namespace bridge_test;

class ToolJoined : public BridgeTest {
protected:
    // The flash-dump version the tool builds from our firmware's system area.
    std::vector<uint8_t> flashDump() const {
        const std::vector<uint8_t> system(flashBin.begin(), flashBin.begin() + vq4kipl::kSystemAreaSize);
        std::vector<uint8_t> dump = flash_tool_test::flashDumpOf(system);
        EXPECT_EQ(dump.size(), vq4kipl::kSystemAreaSize);
        return dump;
    }

    // Powers the machine on in update mode from the work image and lets the update program start.
    void powerOn(const std::string& work) {
        lcdTextModel().clear();
        BootGates::instance().reset();
        link = std::make_unique<BridgeLink>();
        bridge = std::make_unique<ipl_bridge::IplBridge>(ipl_bridge::parseBridgeOptions(args(work)), link->ports, out,
                                                         folder.path());
        link->attach(*bridge);
        ASSERT_EQ(bridge->start(), 0) << out.str();
        link->pause(300);
    }

    int powerOff() {
        const int code = bridge->finish();
        bridge.reset();
        return code;
    }

    void TearDown() override {
        if (bridge) powerOff();
    }

    void expectVersions() {
        vq4kipl::UnitVersions v;
        const vq4kipl::IplResult r = vq4kipl::queryUnit(*link, v);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(v.system, 0x0107);
        EXPECT_EQ(v.pcm, 0);
        EXPECT_EQ(v.user, 0x0100);
    }

    std::unique_ptr<BridgeLink> link;
    std::unique_ptr<ipl_bridge::IplBridge> bridge;
};

TEST_F(ToolJoined, ReadsSurviveDroppedAndLateRepliesWithoutAShift) {
    std::vector<uint8_t> image = flashBin;
    const std::vector<uint8_t> dump = flashDump();
    std::copy(dump.begin(), dump.end(), image.begin());
    const std::string work = folder.file("work.bin");
    vq4k_test::writeFile(work, image);
    powerOn(work);
    expectVersions();

    // Message 0 was the version reply. The first chunk's reply is lost; the second's comes
    // 3.4 s late, after its repeat was sent, and the repeat's own reply follows it.
    link->fate = [](size_t n, const Bytes&) {
        if (n == 1) return Fate{true, 0};
        if (n == 3) return Fate{false, 3400};
        return Fate{};
    };
    const uint32_t at = 0x1D00, length = 4 * 128 + 5;  // across the read routine, a shorter last chunk
    std::vector<uint8_t> data;
    std::vector<int> calls;
    const vq4kipl::IplResult r = vq4kipl::readMemory(
        *link, at, length, data,
        [&](int done, int, const std::string&) {
            calls.push_back(done);
            return true;
        },
        3);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(data.size(), length);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + at)) << "the dump is shifted or damaged";
    EXPECT_EQ(vq4kipl::sha1Hex(data.data(), data.size()), vq4kipl::sha1Hex(image.data() + at, length));
    EXPECT_EQ(link->answers(), 8u) << "version, 2 + 2 for the first two chunks, then one each";
    EXPECT_EQ(link->inFlight(), 0u);
    EXPECT_EQ(powerOff(), 0);
    EXPECT_EQ(vq4k_test::readFile(work), image);
}

TEST_F(ToolJoined, WithoutTheFlashDumpVersionReadsFailAtTheFirstChunk) {
    powerOn(folder.file("work.bin"));
    std::vector<uint8_t> data;
    const vq4kipl::IplResult r = vq4kipl::readMemory(*link, 0, 256, data, {}, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("no valid data for 0x000000 after 1 tries", 0), 0u) << r.error;
}

// The bridge on its own thread, paced to wall-clock time, as the program runs it; the tool
// on the test's thread through the in-process transport, whose answers come from the
// bridge's thread.
class PipePorts : public FakePorts {
public:
    vq4kipl::PipeTransport pipe{[this](const Bytes& m) {
        play(m);
        return true;
    }};

private:
    void onSend(const Bytes& message) override { pipe.deliver(message); }
};

class WallClock : public ipl_bridge::PaceClock {
public:
    double nowMs() override {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

TEST_F(ToolJoined, BridgeOnItsOwnThreadAnswersTheTool) {
    std::vector<uint8_t> image = flashBin;
    const std::vector<uint8_t> dump = flashDump();
    std::copy(dump.begin(), dump.end(), image.begin());
    const std::string work = folder.file("work.bin");
    vq4k_test::writeFile(work, image);
    PipePorts ports;
    WallClock clock;
    std::atomic<bool> stop{false};
    int code = -1;
    std::ostringstream text;
    ipl_bridge::IplBridge threaded(ipl_bridge::parseBridgeOptions(args(work)), ports, text, folder.path());
    std::thread runner([&] { code = threaded.run(clock, [&] { return stop.load(); }); });
    // Until the update program has drawn both its lines and listens (the LCD model is read
    // under its own lock); a message that comes while it still writes the display is lost
    // in an overrun, as on a unit that is still starting. (A minute as the last guard.)
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::string(lcdTextModel().snapshot().line2.data()).find("test firmware") == std::string::npos &&
           std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    vq4kipl::UnitVersions v;
    const vq4kipl::IplResult query = vq4kipl::queryUnit(ports.pipe, v);
    std::vector<uint8_t> data;
    const vq4kipl::IplResult read = vq4kipl::readMemory(ports.pipe, 0x1DC0, 200, data, {}, 3);
    stop = true;
    runner.join();
    EXPECT_TRUE(query.ok) << query.error;
    EXPECT_EQ(v.system, 0x0107);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + 0x1DC0));
    EXPECT_EQ(code, 0);
    EXPECT_NE(text.str().find("stop requested after "), std::string::npos);
}

TEST_F(ToolJoined, InstallsTheSystemAreaAndReadsTheWholeFlashBack) {
    const char* longTests = std::getenv("VQ4K_LONG_TESTS");
    if (!longTests || std::string(longTests) != "1")
        GTEST_SKIP() << "skipped: about ten minutes of machine time at MIDI speed; set VQ4K_LONG_TESTS=1";
    const std::string work = folder.file("work.bin");
    const std::vector<uint8_t> dump = flashDump();
    powerOn(work);
    expectVersions();
    int blocks = 0;
    vq4kipl::IplResult r = vq4kipl::installImage(*link, 0, dump, [&](int done, int total, const std::string&) {
        blocks = done;
        EXPECT_EQ(total, 32);
        return true;
    });
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(blocks, 32);
    ASSERT_EQ(powerOff(), 0);
    std::vector<uint8_t> expected = flashBin;
    std::copy(dump.begin(), dump.end(), expected.begin());
    ASSERT_EQ(vq4k_test::readFile(work), expected) << "the installed system area in the work image";
    EXPECT_EQ(vq4k_test::readFile(folder.file("flash.bin")), flashBin);

    // Switched on again in update mode: the installed IPL answers reads. Replies are lost
    // and come late here and there over the whole read.
    powerOn(work);
    expectVersions();
    link->fate = [](size_t n, const Bytes&) {
        if (n == 100 || n == 5001) return Fate{true, 0};
        if (n == 2000) return Fate{false, 3100};
        if (n == 3000) return Fate{false, 3400};
        if (n == 7000) return Fate{false, 5500};
        return Fate{};
    };
    std::vector<uint8_t> data;
    r = vq4kipl::readMemory(*link, 0, vq4kipl::kFlashSize, data, {}, 3);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(data.size(), expected.size());
    EXPECT_TRUE(data == expected) << "the dump is shifted or damaged";
    EXPECT_EQ(vq4kipl::sha1Hex(data.data(), data.size()), flash_tool_test::digestOf(expected));
    EXPECT_TRUE(vq4kipl::isFlashDumpSystemArea(
        std::vector<uint8_t>(data.begin(), data.begin() + vq4kipl::kSystemAreaSize)));
}

}  // namespace
