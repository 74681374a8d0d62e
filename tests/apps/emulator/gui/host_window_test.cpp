// Opening the window without a display fails with a message instead of crashing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "apps/emulator/gui/host_window.h"

TEST(HostWindow, WithoutADisplayOpenFailsWithAMessage) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string error;
    const auto window = HostWindow::open(HostWindowOptions{}, error);
    EXPECT_EQ(window, nullptr);
    EXPECT_NE(error.find("cannot open a window"), std::string::npos) << error;
}
