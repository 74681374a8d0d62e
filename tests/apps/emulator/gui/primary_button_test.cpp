// The primary button's events handed to the UI: one change per frame, clicks counted by the
// times of the presses, whatever the frames in between.
#include <gtest/gtest.h>

#include <vector>

#include "apps/emulator/gui/primary_button.h"

namespace {

struct Press {
    bool pressed;
    double seconds;
    float x = 100, y = 100;
};

// What the UI sees frame by frame when all events arrive before the first frame: "d2" is a
// frame with the button down and a second click, "u" one with it up.
std::vector<std::string> frames(const std::vector<Press>& events, int count) {
    PrimaryButtonEvents b;
    for (const Press& e : events) b.push(e.pressed, e.seconds, e.x, e.y);
    std::vector<std::string> seen;
    for (int i = 0; i < count; ++i) {
        const PrimaryButtonEvents::Frame f = b.nextFrame(0.30, 6.0f);
        seen.push_back(std::string(f.down ? "d" : "u") + (f.clicks ? std::to_string(f.clicks) : ""));
    }
    return seen;
}

TEST(PrimaryButton, EachChangeInAFrameOfItsOwnAndClicksCountedByTheirTimes) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<Press> events;
        V expect;
    };
    const Case cases[] = {
        {"a double-click between two frames",
         {{true, 0}, {false, 0}, {true, 0}, {false, 0}},
         V{"d1", "u", "d2", "u", "u"}},
        {"presses 0.25 s apart", {{true, 0}, {false, 0.1}, {true, 0.25}, {false, 0.3}}, V{"d1", "u", "d2", "u", "u"}},
        {"presses 0.35 s apart", {{true, 0}, {false, 0.1}, {true, 0.35}, {false, 0.4}}, V{"d1", "u", "d1", "u", "u"}},
        {"the second press elsewhere",
         {{true, 0}, {false, 0}, {true, 0, 120, 100}, {false, 0}},
         V{"d1", "u", "d1", "u", "u"}},
        {"three quick presses",
         {{true, 0}, {false, 0}, {true, 0.1}, {false, 0.1}, {true, 0.2}},
         V{"d1", "u", "d2", "u", "d3"}},
        {"a press reported twice", {{true, 0}, {true, 0.01}, {false, 0.02}}, V{"d1", "u", "u"}},
        {"held across frames", {{true, 0}}, V{"d1", "d", "d"}},
    };
    for (const Case& c : cases) EXPECT_EQ(frames(c.events, static_cast<int>(c.expect.size())), c.expect) << c.name;
}

// The frames between two presses do not matter, only their times.
TEST(PrimaryButton, FramesBetweenThePressesDoNotCount) {
    PrimaryButtonEvents b;
    b.push(true, 10.0, 5, 5);
    EXPECT_EQ(b.nextFrame(0.3, 6).clicks, 1);
    b.push(false, 10.05, 5, 5);
    for (int i = 0; i < 50; ++i) b.nextFrame(0.3, 6);
    b.push(true, 10.2, 5, 5);
    const PrimaryButtonEvents::Frame f = b.nextFrame(0.3, 6);
    EXPECT_TRUE(f.down);
    EXPECT_EQ(f.clicks, 2);
    EXPECT_TRUE(f.atEvent);
    EXPECT_EQ(f.x, 5);
}

}  // namespace
