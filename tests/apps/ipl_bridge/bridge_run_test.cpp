// A run of the bridge on our test firmware: the number of passes, WRITE and TYPE held from
// power-on to the end of pass 2000, the LCD shown every 500 passes when it changed, every
// pass paced, the firmware's answers reaching the output port as whole System Exclusive
// messages only, the changed flash in the work image (never in flash.bin), and a stop asked
// for by SIGTERM that ends the run early with the flash saved.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "apps/flash_tool/ipl/ipl_messages.h"
#include "machine/console_stop.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/machine.h"
#include "machine/vq4k_runner.h"
#include "tests/apps/ipl_bridge/bridge_fixture.h"

namespace {

using namespace bridge_test;

constexpr uint64_t kWriteAndType = (uint64_t{1} << 17) | (uint64_t{1} << 33);

class BridgeRun : public BridgeTest {
protected:
    uint64_t switchMask(ipl_bridge::IplBridge& b) { return b.runner()->machine()->board().panelInputs.switchMask(); }
};

TEST_F(BridgeRun, UpdateModeRunOfTwoAndAHalfSeconds) {
    FakePorts ports;
    SleepOnlyClock clock;
    const std::string work = folder.file("work.bin");
    ipl_bridge::IplBridge bridge(ipl_bridge::parseBridgeOptions(args(work, {"--secs", "2.5"})), ports, out,
                                 folder.path());
    std::vector<uint64_t> masks;
    const int code = bridge.run(clock, [&] {
        masks.push_back(switchMask(bridge) & kWriteAndType);
        // The firmware's query answer, with a real-time byte and a note the bridge must not pass.
        if (bridge.passes() == 2200) ports.play(vq4kipl::makeQuery());
        return false;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(bridge.passes(), 2500u);
    ASSERT_EQ(masks.size(), 2500u);
    EXPECT_EQ(masks[0], kWriteAndType);
    EXPECT_EQ(masks[2000], kWriteAndType);
    EXPECT_EQ(masks[2001], 0u);
    // The clock moves only in sleeps: the run slept the run time away, 2 ms at a time.
    EXPECT_EQ(clock.nowMs(), 1000.0 + 2500.0);
    EXPECT_EQ(clock.sleeps, 1250) << "a sleep once the emulation is more than 1 ms ahead";

    const std::string text = out.str();
    EXPECT_EQ(text.rfind("VQ4400R (emulated) on MIDI in 'Loop In' / out 'Loop Out', UPDATE MODE (WRITE + TYPE held), "
                         "image " + work + "\n",
                         0),
              0u)
        << text;
    // The LCD lines: at multiples of 500 passes, each text once.
    const std::regex lcd(R"(\[ *([0-9]+\.[0-9]) s\] LCD (.*) \| (.*)\n)");
    std::vector<std::string> texts;
    for (std::sregex_iterator it(text.begin(), text.end(), lcd), end; it != end; ++it) {
        const double t = std::stod((*it)[1].str());
        EXPECT_TRUE(t == 0.0 || t == 0.5 || t == 1.0 || t == 1.5 || t == 2.0) << t;
        const std::string shown = (*it)[2].str() + "|" + (*it)[3].str();
        if (!texts.empty()) {
            EXPECT_NE(texts.back(), shown) << "printed twice";
        }
        texts.push_back(shown);
    }
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find("IPL s.p.u"), std::string::npos) << text;
    ASSERT_EQ(ports.sent.size(), 1u);
    vq4kipl::UnitVersions v;
    EXPECT_TRUE(vq4kipl::parseVersionReply(ports.sent[0], v));
    EXPECT_EQ(v.system, 0x0107);
    EXPECT_EQ(vq4k_test::readFile(work), flashBin) << "a new work image is a copy of flash.bin";
}

TEST_F(BridgeRun, NormalPowerOnNeverTouchesTheSwitches) {
    FakePorts ports;
    SleepOnlyClock clock;
    ipl_bridge::IplBridge bridge(
        ipl_bridge::parseBridgeOptions(args(folder.file("work.bin"), {"--normal", "--secs", "0.6"})), ports, out,
        folder.path());
    uint64_t seen = 0;
    EXPECT_EQ(bridge.run(clock,
                         [&] {
                             seen |= switchMask(bridge);
                             return false;
                         }),
              0);
    EXPECT_EQ(seen, 0u);
    EXPECT_NE(out.str().find(", normal power-on, image "), std::string::npos);
    EXPECT_NE(out.str().find("LCD VQ4400 test fw"), std::string::npos) << out.str();
}

// The firmware's update program writes a block; SIGTERM then ends the run, which stops the
// machine the normal way: the block is in the work image, flash.bin is as it was.
TEST_F(BridgeRun, SigtermEndsTheRunAndSavesTheFlash) {
    resetConsoleStop();
    installConsoleStopHandlers();
    FakePorts ports;
    SleepOnlyClock clock;
    const std::string work = folder.file("work.bin");
    ipl_bridge::IplBridge bridge(ipl_bridge::parseBridgeOptions(args(work)), ports, out, folder.path());
    std::vector<uint8_t> block(8192);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 37 + 11);
    bool signalled = false;
    const int code = bridge.run(clock, [&] {
        if (bridge.passes() == 300) ports.play(vq4kipl::makeSetType(0));
        if (bridge.passes() == 400) ports.play(vq4kipl::makeBlockMessage(20, block.data()));
        if (ports.sent.size() == 2 && !signalled) {
            signalled = true;
            std::raise(SIGTERM);
        }
        return consoleStopRequested();
    });
    resetConsoleStop();
    std::signal(SIGTERM, SIG_DFL);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(signalled);
    ASSERT_EQ(ports.sent.size(), 2u);
    int ack = -1;
    EXPECT_TRUE(vq4kipl::parseAck(ports.sent[1], ack));
    EXPECT_EQ(ack, 0);
    EXPECT_NE(out.str().find("stop requested after "), std::string::npos);
    const std::vector<uint8_t> saved = vq4k_test::readFile(work);
    ASSERT_EQ(saved.size(), flashBin.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), saved.begin() + 20 * 8192));
    EXPECT_EQ(vq4k_test::readFile(folder.file("flash.bin")), flashBin);
    EXPECT_FALSE(std::filesystem::exists(work + ".tmp"));
}

}  // namespace

namespace {

using namespace bridge_test;

// The firmware writes a block, and the work image can no longer be replaced (a folder has
// taken its name): the end of the run reports that the flash was not saved.
TEST_F(BridgeRun, AFlashThatCannotBeSavedIsAnError) {
    FakePorts ports;
    const std::string work = folder.file("work.bin");
    ipl_bridge::IplBridge bridge(ipl_bridge::parseBridgeOptions(args(work)), ports, out, folder.path());
    ASSERT_EQ(bridge.start(), 0);
    std::vector<uint8_t> block(8192, 0x3C);
    for (int k = 0; k < 8000 && ports.sent.size() < 2; ++k) {
        if (k == 300) ports.play(vq4kipl::makeSetType(0));
        if (k == 400) ports.play(vq4kipl::makeBlockMessage(20, block.data()));
        bridge.pass();
    }
    ASSERT_EQ(ports.sent.size(), 2u);
    std::filesystem::remove(work);
    std::filesystem::create_directories(work + "/inside");
    EXPECT_EQ(bridge.finish(), 5);
    EXPECT_NE(out.str().find("the work image " + work + " could not be written"), std::string::npos) << out.str();
    EXPECT_EQ(vq4k_test::readFile(folder.file("flash.bin")), flashBin);
    EXPECT_EQ(bridge.finish(), 0) << "a second finish does nothing";
}

}  // namespace
