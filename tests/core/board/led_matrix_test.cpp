/*
 * Checks LedMatrix, which keeps a two-part colour for each of 98 slots and reports changes through
 * a callback. Colours arrive by two routes. The latch route takes a row of 0 to 3 and then six
 * column bits, and lights slots 0 to 23, found as row * 6 + column, in red; setLed and setLedRaw
 * address a slot directly. The latch reports only slots that change, while setLed reports every
 * accepted call.
 */
#include "core/board/led_matrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mcu;

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using VQ4400::LEDColor;
using VQ4400::VQ4400LED;

struct Change {
    int slot;
    LEDColor colour;
    bool operator==(const Change&) const = default;
};

struct ChangeRecorder {
    std::vector<Change> changes;
    // The lambda keeps a pointer to this recorder, so the recorder must stay where it is for as
    // long as the matrix may call back.
    LedMatrix::ChangeCallback callback() {
        return [this](VQ4400LED led, const LEDColor& c) { changes.push_back({static_cast<int>(led), c}); };
    }
};

constexpr LEDColor kRed{255, 0};
constexpr LEDColor kDark{0, 0};

TEST(LedMatrix, LatchLightsAndDarkensOnlyChangedSlots) {
    LedMatrix m;
    ChangeRecorder rec;
    m.setChangeCallback(rec.callback());
    m.setRow(3);
    m.setColumns(0x3F);
    EXPECT_EQ(rec.changes.size(), 6u);
    rec.changes.clear();
    m.setColumns(0x21);  // slots 18 and 23 stay lit, 19..22 go dark
    EXPECT_EQ(rec.changes, (std::vector<Change>{{19, kDark}, {20, kDark}, {21, kDark}, {22, kDark}}));
    EXPECT_EQ(m.colour(18), kRed);
    EXPECT_EQ(m.colour(23), kRed);
    EXPECT_EQ(m.rawColour(18), 0x00FF);
    rec.changes.clear();
    m.setColumns(0x21);
    EXPECT_TRUE(rec.changes.empty());
}

TEST(LedMatrix, RowKeepsTwoBitsAndColumnsSix) {
    LedMatrix m;
    ChangeRecorder rec;
    m.setChangeCallback(rec.callback());
    m.setRow(0x06);  // row 2
    EXPECT_EQ(m.row(), 2);
    m.setColumns(0xC1);  // column 0 only
    EXPECT_EQ(m.columns(), 0x01);
    EXPECT_EQ(rec.changes, (std::vector<Change>{{12, kRed}}));
}

TEST(LedMatrix, SetLedStoresColourAndNotifiesEveryTime) {
    LedMatrix m;
    ChangeRecorder rec;
    m.setChangeCallback(rec.callback());
    m.setLed(97, 10, 200);
    m.setLed(97, 10, 200);
    m.setLed(98, 1, 1);  // outside the matrix: nothing
    const std::uint16_t raw = 0x0102;
    // The low byte is the first colour component and the high byte the second, so 0x0102 is
    // reported as {2, 1}.
    m.setLedRaw(5, raw);
    m.setLedRaw(200, raw);
    EXPECT_EQ(rec.changes, (std::vector<Change>{{97, {10, 200}}, {97, {10, 200}}, {5, {2, 1}}}));
    EXPECT_EQ(m.rawColour(97), (200 << 8) + 10);
}

TEST(LedMatrix, ClearAllReportsEverySlot) {
    LedMatrix m;
    ChangeRecorder rec;
    m.setChangeCallback(rec.callback());
    m.setLed(4, 255, 0);
    rec.changes.clear();
    m.clearAll();
    ASSERT_EQ(rec.changes.size(), 98u);
    for (int i = 0; i < 98; ++i) EXPECT_EQ(rec.changes[i], (Change{i, kDark}));
    EXPECT_EQ(m.colour(4), kDark);
}

TEST(LedMatrix, VerboseLinesNameTheLeds) {
    LedMatrix m;
    ChangeRecorder rec;
    m.setChangeCallback(rec.callback());
    m.setVerbose(true);
    CaptureStdout();
    m.setLed(59, 255, 0);
    m.setLed(60, 1, 2);
    m.setLed(0, 0, 0);  // dark: no line
    m.setRow(1);
    // Row 1 starts at slot 6, so 0x05 lights slots 6 and 8, which give the two named lines after
    // the column line. clearAll prints one line in total, not one per slot.
    m.setColumns(0x05);
    m.clearAll();
    EXPECT_EQ(GetCapturedStdout(),
              "[LED Matrix] EFF_REVERB = RGB(255,0)\n"
              "[LED Matrix] LED_UNKNOWN = RGB(1,2)\n"
              "[LED Matrix] ADSEL0..1 = 1 (scanning row 1)\n"
              "[LED Matrix] LDD0..5 = 0x5 (columns 0 2 on)\n"
              "[LED Matrix] FILTER_HPF = RGB(255,0)\n"
              "[LED Matrix] OSC1_TRI = RGB(255,0)\n"
              "[LED Matrix] All LEDs cleared\n");
}

TEST(LedMatrix, NoCallbackStillStores) {
    LedMatrix m;
    m.setLed(7, 3, 4);
    m.notify(7);
    m.clearAll();
    EXPECT_EQ(m.colour(7), kDark);
}

TEST(LedMatrix, LedIndex) {
    EXPECT_EQ(LedMatrix::ledIndex(3, 5), 23);
    EXPECT_EQ(LedMatrix::ledIndex(16, 1), 97);
    // 16 * 6 + 2 = 98 is past the last slot and gives 0, which is also the index of a real slot,
    // so a caller cannot use the result to detect a bad position.
    EXPECT_EQ(LedMatrix::ledIndex(16, 2), 0);
}

}  // namespace
