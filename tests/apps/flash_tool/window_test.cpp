// The window's component and the program's command-line modes, under a virtual display:
// the enabling rule as the controls show it, the port messages, the update-file label, the
// PNG snapshot (decoded by libpng) and the test log.
#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>

#include <cstdlib>

#include <juce_gui_basics/juce_gui_basics.h>

#include "apps/flash_tool/gui/main_component.h"
#include "tests/apps/flash_tool/system_file.h"
#include "tests/support/png_reference.h"
#include "tests/support/temp_dir.h"

namespace {

class Window : public ::testing::Test {
protected:
    void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil(50); }
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(Window, RiskBoxGatesEveryControl) {
    MainComponent c;
    EXPECT_EQ(c.getWidth(), 820);
    EXPECT_EQ(c.getHeight(), 660);
    EXPECT_FALSE(c.inputs().isEnabled());
    EXPECT_FALSE(c.outputs().isEnabled());
    for (const char* b :
         {"Refresh ports", "1. Check the unit", "Choose TAVI's p662v107.sys...", "2. Install the flash-dump update",
          "Restore the original v1.07", "3. Read the whole flash (1 MB, about 10 min)", "Stop"})
        EXPECT_FALSE(c.button(b).isEnabled()) << b;
    EXPECT_TRUE(c.risk().isEnabled());

    c.risk().setToggleState(true, juce::dontSendNotification);
    c.updateEnabledStates();
    EXPECT_TRUE(c.button("1. Check the unit").isEnabled());
    EXPECT_TRUE(c.inputs().isEnabled());
    EXPECT_FALSE(c.button("3. Read the whole flash (1 MB, about 10 min)").isEnabled());  // no check yet
}

TEST_F(Window, CheckWithoutPortsAsksForThem) {
    MainComponent c;
    c.risk().setToggleState(true, juce::dontSendNotification);
    c.updateEnabledStates();
    ASSERT_EQ(c.inputs().getNumItems(), 0);  // no MIDI devices here
    c.button("1. Check the unit").triggerClick();
    pump();
    EXPECT_EQ(c.log().getText(), "Choose a MIDI IN and a MIDI OUT port.\n");
    EXPECT_FALSE(c.flashJobs().busy());
}

TEST_F(Window, UpdateFileChoiceFillsOrEmptiesTheImages) {
    MainComponent c;
    const auto file = flash_tool_test::makeSystemFile();
    flash_tool_test::trustSystemFile(file);
    c.acceptSystemFileBytes(file);
    EXPECT_TRUE(c.hasFlashDumpImage());
    EXPECT_TRUE(c.hasSystemFile());
    EXPECT_TRUE(c.fileLabel().getText().startsWith("TAVI v1.07 verified (SHA-1). Flash-dump version built: "));
    pump();
    EXPECT_TRUE(c.log().getText().startsWith("p662v107.sys verified; the flash-dump version differs in "));

    c.acceptSystemFileBytes(std::vector<uint8_t>(file.begin(), file.end() - 1));
    EXPECT_FALSE(c.hasFlashDumpImage());
    EXPECT_FALSE(c.hasSystemFile());
    EXPECT_EQ(c.fileLabel().getText(), "refused: not a 256 KB system file");
}

int runTool(const std::string& arguments) {
    const std::string command = std::string("'") + VQ4K_FLASH_TOOL + "' " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

TEST(Program, ShotWritesTheWindowAsPng) {
    vq4k_test::TempDir dir;
    const std::string path = dir.file("shot.png");
    vq4k_test::writeText(path, std::string(5000000, 'x'));  // an old, larger file is replaced
    ASSERT_EQ(runTool("--shot '" + path + "'"), 0);
    const vq4k_test::RgbaImage png = vq4k_test::readPng(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 820u);
    EXPECT_EQ(png.height, 660u);
    auto pixel = [&](unsigned x, unsigned y) { return &png.rgba[4 * (y * png.width + x)]; };
    const png_byte* corner = pixel(4, 650);
    EXPECT_EQ(corner[0], 32);
    EXPECT_EQ(corner[1], 36);
    EXPECT_EQ(corner[2], 42);
    // The red warning text in the first rows.
    int red = 0;
    for (unsigned y = 14; y < 80; ++y)
        for (unsigned x = 14; x < 400; ++x) red += pixel(x, y)[0] > 200 && pixel(x, y)[1] < 130;
    EXPECT_GT(red, 50);
}

// A port that is not there fails the run (exit code 3) and is named in the log, which a
// second run appends to.
TEST(Program, TestModeLogsPortTroubleAndAppends) {
    vq4k_test::TempDir dir;
    const std::string log = dir.file("test log.txt");
    for (int run = 0; run < 2; ++run) {
        const int status = runTool("--test --log \"" + log + "\" --in \"No Such Port\" --out nothing");
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 3);
    }
    EXPECT_EQ(vq4k_test::readText(log),
              "ports: no MIDI input is named 'No Such Port'; no MIDI output is named 'nothing'\n"
              "ports: no MIDI input is named 'No Such Port'; no MIDI output is named 'nothing'\n");
}

// (A --help that opened the window would never end: the time limit ends it as a failure.)
TEST(Program, HelpWithADisplayOpensNoWindow) {
    const std::string command = std::string("timeout 60 '") + VQ4K_FLASH_TOOL + "' --help >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
