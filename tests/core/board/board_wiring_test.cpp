/*
 * Connects an LCD adapter to the MP stub and checks that the adapter's writes reach the stub as
 * GPIO activity, seen through the stub's switch back to GPIO mode. A null device must make the
 * connection return false, print nothing and leave the adapter usable.
 */
#include "core/board/board_wiring.h"

#include "core/board/gpio_lcd_adapter.h"
#include "core/board/mp_stub.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace mcu;

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(BoardWiring, AdapterWritesCountAsGpioActivityOfTheMpStub) {
    CaptureStdout();
    auto stub = std::make_unique<MpStub>();
    auto adapter = std::make_unique<GpioLcdAdapter>();
    const bool connected = connectLcdAdapterToMpStub(adapter.get(), stub.get());
    EXPECT_NE(GetCapturedStdout().find("[AUTO-DETECT] GPIO LCD adapter connected to MP stub for auto-detection\n"),
              std::string::npos);
    ASSERT_TRUE(connected);

    CaptureStdout();
    for (std::uint8_t b : {'a', 'b', 'c'}) stub->onSci1Byte(b);  // three stream bytes: Panel-MP mode
    ASSERT_FALSE(stub->gpioMode());
    adapter->writePins(0x10);
    // One activity is not enough to leave Panel-MP mode. The address write below supplies the
    // second, so the switch happens only if both kinds of write are reported.
    EXPECT_FALSE(stub->gpioMode());
    adapter->writeAddress(0xFF0061, 0xFF);  // address writes count too
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(stub->gpioMode());
    EXPECT_NE(out.find("Switched to GPIO mode (GPIO activity detected)"), std::string::npos);
}

TEST(BoardWiring, MissingDeviceConnectsNothing) {
    GpioLcdAdapter adapter;
    CaptureStdout();
    EXPECT_FALSE(connectLcdAdapterToMpStub(&adapter, nullptr));
    EXPECT_FALSE(connectLcdAdapterToMpStub(nullptr, nullptr));
    EXPECT_EQ(GetCapturedStdout(), "");
    adapter.writePins(0x00);  // no activity callback installed: nothing happens
}

}  // namespace
