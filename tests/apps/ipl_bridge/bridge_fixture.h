// A machine folder with our test images for each bridge test, a clock that moves only when
// the bridge sleeps, and the runner's process-wide state as a fresh process has it.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "apps/ipl_bridge/ipl_bridge.h"
#include "machine/boot_gates.h"
#include "machine/lcd_text_model.h"
#include "support/temp_dir.h"
#include "support/test_images_folder.h"
#include "tests/apps/ipl_bridge/bridge_link.h"

namespace bridge_test {

// Time passes only in sleeps, so the emulation is always ahead of it: every pass is paced.
class SleepOnlyClock : public ipl_bridge::PaceClock {
public:
    double nowMs() override { return m_now; }
    void sleepMs(int ms) override {
        m_now += ms;
        ++sleeps;
    }
    int sleeps = 0;

private:
    double m_now = 1000.0;
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        lcdTextModel().clear();
        BootGates::instance().reset();
        flashBin = vq4k_test::readFile(folder.file("flash.bin"));
        ASSERT_EQ(flashBin.size(), 1048576u);
    }

    std::vector<std::string> args(const std::string& image, std::vector<std::string> more = {}) const {
        std::vector<std::string> a{"--image", image, "--in", "Loop In", "--out", "Loop Out"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    vq4k_test::TestImagesFolder folder;
    std::vector<uint8_t> flashBin;
    std::ostringstream out;
};

}  // namespace bridge_test
