// The board hooks: knob and switch readers with their caches, the LED change, both LCD
// routes (the ports', which the firmware uses, and the serial panel stream) to the text
// model, the controller model, the observer and the boot flags, the serial set-up line,
// and what a second installation keeps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/board/led_matrix.h"
#include "core/board/panel_adc.h"
#include "core/board/switch_matrix.h"
#include "core/h8s/diag/trace_settings.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/board_hooks.h"
#include "machine/boot_gates.h"
#include "machine/lcd_observer.h"
#include "machine/lcd_text_model.h"
#include "support/child_process.h"

namespace {

using namespace VQ4400;

// Test bench for the hooks: an emulator with BoardHooks installed on it, driven either through the
// emulator's own devices and registers or by calling the hooks directly. Results come back through
// the host callbacks, the log text, the count of mirror updates and the process-wide LCD text
// model, observer and boot flags. The hooks see callbacks assigned after SetUp, so a test can add
// or remove a host reader at any point. The hooks are declared after the emulator and so are
// destroyed before it.
class Hooks : public ::testing::Test {
protected:
    void SetUp() override {
        mcu::h8s_trace::setQuiet(true);
        // Set before the installation, whose log lines one test checks.
        callbacks.logLine = [this](const char* t) { log += t; };
        testing::internal::CaptureStdout();
        m = H8S2350Emulator::create();
        testing::internal::GetCapturedStdout();
        hooks = std::make_unique<BoardHooks>(callbacks, status, [this] { ++mirrorUpdates; });
        install();
        // The text model and the boot flags outlive a test, so they are emptied here, after the
        // installation. The LCD observer is not reset here; the test that uses it does so itself.
        lcdTextModel().clear();
        BootGates::instance().reset();
    }
    // Also called by a test to install a second time. GoogleTest allows one stdout capture at a
    // time, so this must not run inside another capture.
    void install() {
        testing::internal::CaptureStdout();
        hooks->install(*m);
        testing::internal::GetCapturedStdout();
    }
    Vq4kRunner::Callbacks callbacks;
    MachineStatus status;
    std::unique_ptr<H8S2350Emulator> m;
    std::unique_ptr<BoardHooks> hooks;
    std::string log;
    int mirrorUpdates = 0;
};

TEST_F(Hooks, InstallationLogsEachStepInOrder) {
    const char* steps[] = {"[BOOT] Setting up peripheral hooks\n",
                           "[BOOT] Panel ADC callbacks configured\n",
                           "[BOOT] Switch matrix callbacks configured\n",
                           "[BOOT] LED matrix callbacks configured\n",
                           "[BOOT] Panel-MP Multi-SCI bridge initialized for authentic firmware LCD\n",
                           "[BOOT] Multi-SCI: All channels (SCI0/SCI1) hooked to Panel-MP bridge\n",
                           "[BOOT] Clean firmware boot - no test message injection\n",
                           "[BOOT] P5DR/P1DR no longer feed the display or the boot probe\n",
                           "[BOOT] GPIO LCD adapter configured\n",
                           "[BOOT] MIDI interface callbacks configured\n",
                           "[MIDI] MIDI smoke test disabled for clean firmware boot\n",
                           "[BOOT] DSP mailbox + I2S wired\n"};
    // Searching on from the last match enforces the order while letting other lines stand between
    // the steps.
    size_t at = 0;
    for (const char* s : steps) {
        const size_t found = log.find(s, at);
        ASSERT_NE(found, std::string::npos) << s;
        at = found;
    }
    // A second installation keeps the controller model and the bridge.
    mcu::LcdController* lcd = hooks->lcdController();
    PanelMpBridge* bridge = hooks->panelMpBridge();
    // Emptied so that the missing bridge line below speaks for the second installation alone.
    log.clear();
    install();
    EXPECT_EQ(hooks->lcdController(), lcd);
    EXPECT_EQ(hooks->panelMpBridge(), bridge);
    EXPECT_EQ(log.find("Panel-MP Multi-SCI bridge initialized"), std::string::npos);
}

TEST_F(Hooks, KnobsAndSwitchesAnswerFromTheCachesWithoutAHostReader) {
    // 2048 is the middle of the 12-bit range 0 to 4095, the value before anything is set. Index 32
    // gives it as well.
    for (uint32_t c : {0u, 31u}) EXPECT_EQ(m->panelAdc->readChannel(static_cast<uint8_t>(c)) & 0xFFF, 2048) << c;
    EXPECT_EQ(hooks->knobHook(static_cast<VR>(32)), 2048);
    // 5000 is 0x1388; its low 12 bits are 0x388, so 904 is read back.
    hooks->setKnob(5, 5000);  // stored AND 0xFFF
    EXPECT_EQ(hooks->knobHook(static_cast<VR>(5)), 5000 & 0xFFF);
    // Index 40 has no cache entry: the write is dropped and the read gives the middle value.
    hooks->setKnob(40, 7);
    EXPECT_EQ(hooks->knob(40), 2048);

    // 63 is the last button that can be held; pressing 64 leaves it reading as released.
    hooks->pressButton(63);
    EXPECT_TRUE(hooks->switchHook(static_cast<VQ4400Button>(63)));
    hooks->pressButton(64);
    EXPECT_FALSE(hooks->switchHook(static_cast<VQ4400Button>(64)));
    hooks->releaseButton(63);
    EXPECT_FALSE(hooks->switchHook(static_cast<VQ4400Button>(63)));
}

TEST_F(Hooks, AHostReaderIsAskedAndItsAnswerCached) {
    callbacks.knobValue = [](VR c) { return static_cast<uint16_t>(100 + static_cast<int>(c)); };
    callbacks.switchState = [](VQ4400Button b) { return static_cast<int>(b) % 2 == 1; };
    EXPECT_EQ(hooks->knobHook(static_cast<VR>(3)), 103);
    EXPECT_EQ(hooks->knob(3), 103);
    EXPECT_TRUE(hooks->switchHook(static_cast<VQ4400Button>(7)));
    EXPECT_TRUE(hooks->button(7));
    // Without the reader the answer is the 103 it gave last, not the starting value 2048.
    callbacks.knobValue = nullptr;
    EXPECT_EQ(hooks->knobHook(static_cast<VR>(3)), 103) << "the cache answers once the reader is gone";
}

TEST_F(Hooks, LedChangesReachTheHost) {
    std::vector<int> leds;
    callbacks.ledChanged = [&](VQ4400LED led, const LEDColor&) { leds.push_back(static_cast<int>(led)); };
    // The change is made on the emulator's matrix, so it passes through the installed callback;
    // exactly one report, for LED 7, is expected.
    m->ledMatrix->setLed(7, 255, 0);
    EXPECT_EQ(leds, std::vector<int>{7});
}

TEST_F(Hooks, ThePortRouteFeedsTheTextModelTheControllerAndTheObserver) {
    lcdObserver().reset();
    // The pattern must be in place before the characters arrive, as the observer is fed by them.
    lcdObserver().setPatterns({"TAVI"});
    const std::string text = "TAVI VQ4400";
    // In the usual character LCD command set 0x01 clears the display and 0x0C turns it on, which
    // sets one boot flag each.
    hooks->portLcdCommand(0x01);
    hooks->portLcdCommand(0x0C);
    for (char c : text) hooks->portLcdData(static_cast<uint8_t>(c));
    // The 11 characters are padded with five spaces to the 16 columns of the line.
    EXPECT_EQ(std::string(lcdTextModel().snapshot().line1.data()), "TAVI VQ4400     ");
    EXPECT_EQ(hooks->lcdController()->getLine(0).substr(0, 11), text);
    EXPECT_TRUE(lcdObserver().isMatched());
    // One update per command and per character: 2 + 11 = 13.
    EXPECT_EQ(mirrorUpdates, 2 + static_cast<int>(text.size()));
    const BootGates& g = BootGates::instance();
    EXPECT_EQ(g.on, 1);
    EXPECT_EQ(g.clr, 1);
    EXPECT_EQ(g.dataCount, static_cast<int32_t>(text.size()));
}

TEST_F(Hooks, AStreamCommand0DSetsNoBootFlagWhileThePortsOneSetsOn) {
    int changed = 0;
    callbacks.lcdChanged = [&] { ++changed; };
    // 0x0D also turns the display on, but only the port route may raise the boot flag; the stream
    // route still tells the host of a change.
    hooks->streamLcdCommand(0x0D);
    EXPECT_EQ(BootGates::instance().on, 0);
    EXPECT_EQ(changed, 1);
    hooks->streamLcdCharacter('A');
    EXPECT_EQ(changed, 2);
    hooks->portLcdCommand(0x0D);
    EXPECT_EQ(BootGates::instance().on, 1);
}

TEST_F(Hooks, TheSerialSetUpIsLoggedWhenItChanges) {
    log.clear();
    hooks->sciConfigured(1, true, false, 31250);
    // The same set-up again adds no line; the next call differs in its third argument, shown as
    // CM, and does. Channel 2 is not logged at all.
    hooks->sciConfigured(1, true, false, 31250);
    hooks->sciConfigured(1, true, true, 31250);
    hooks->sciConfigured(2, true, true, 31250);
    EXPECT_EQ(log, "[SCI1] cfg: baud=31250 TE=1 CM=0\n[SCI1] cfg: baud=31250 TE=1 CM=1\n");
}

// The port trace is read once per process: each case runs this as a child with the switch
// set as the case says. It writes P1DR and P5DR 70 times each through the I/O write path, as
// the firmware's stores reach them, and prints what the trace wrote.
TEST_F(Hooks, PortTraceChild) {
    // In an ordinary run of the suite this case is skipped; the parent test sets the variable.
    if (!std::getenv("VQ4K_PORTTRACE_CHILD")) GTEST_SKIP() << "started by PortTrace.ShowsTheFirst64PortWrites";
    const LcdSnapshot before = lcdTextModel().snapshot();
    const int32_t dataBefore = BootGates::instance().dataCount;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 70; ++i) {
        // P1DR goes first in each round, so the trace alternates between the ports, which the
        // parent's expected text relies on.
        m->writeIoRegister(0xFFFF60, static_cast<uint8_t>(i));         // P1DR
        m->writeIoRegister(0xFFFF64, static_cast<uint8_t>(0xA0 + i));  // P5DR
    }
    const std::string out = testing::internal::GetCapturedStdout();
    std::istringstream lines(out);
    // Printed after the capture ends, so that the trace lines reach the parent without the other
    // output.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[PORT-NOT-LCD]", 0) == 0) std::printf("%s\n", line.c_str());
    // Port data never reaches the LCD models.
    const LcdSnapshot after = lcdTextModel().snapshot();
    const bool same =
        after.line1 == before.line1 && after.line2 == before.line2 && BootGates::instance().dataCount == dataBefore;
    // The parent uses this line as the end mark of the trace.
    std::printf("lcd %s\n", same ? "unchanged" : "changed");
}

TEST(PortTrace, ShowsTheFirst64PortWrites) {
    std::string expected;
    // Even n is a P1DR write and odd n the P5DR write of the same round: n = 5 gives P5DR 0xA2,
    // and the last, n = 63, gives P5DR 0xBF. The child's other 76 of 140 writes must leave no
    // line.
    for (int n = 0; n < 64; ++n) {
        char line[96];
        std::snprintf(line, sizeof line, "[PORT-NOT-LCD] %s 0x%02X  (P5DR/P1DR traffic, NOT display data)\n",
                      n % 2 ? "P5DR" : "P1DR", n % 2 ? 0xA0 + n / 2 : n / 2);
        expected += line;
    }
    // Any of "1" and "yes" turns the trace on; "0", an empty value and an unset variable leave it
    // off. The last entry uses the env command's -u option to remove the variable.
    struct Case {
        const char* env;
        bool on;
    } cases[] = {
        {"VQ4K_PORTTRACE=1", true}, {"VQ4K_PORTTRACE=yes", true}, {"VQ4K_PORTTRACE=0", false},
        {"VQ4K_PORTTRACE=", false}, {"-u VQ4K_PORTTRACE", false},
    };
    std::vector<vq4k_test::ChildRun> children;
    for (const Case& c : cases) children.push_back({std::string(c.env) + " VQ4K_PORTTRACE_CHILD=1", "Hooks.PortTraceChild"});
    const std::vector<std::string> outputs = vq4k_test::runChildren(children);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.env);
        const std::string& out = outputs[i];
        const size_t lcd = out.find("lcd ");
        // Fails when the child was skipped or ended early, before the positions are used.
        ASSERT_NE(lcd, std::string::npos) << out;
        const size_t first = out.find("[PORT-NOT-LCD]");
        // Everything from the first trace line to the end mark is compared, so a 65th line would
        // fail too.
        EXPECT_EQ(first == std::string::npos ? std::string() : out.substr(first, lcd - first), c.on ? expected : "");
        EXPECT_EQ(out.substr(lcd, 14), "lcd unchanged\n");
    }
}

}  // namespace
