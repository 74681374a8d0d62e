// The panel window on our test firmware, under a virtual display: the window opens, draws the
// whole panel with the LCD showing the firmware's text and matches a stored picture; a
// Shift-click latches a key, and the firmware lights the LED it gives that switch; dragging a
// knob changes the value the firmware reads through its A/D converter; the settings are saved
// when the window closes. The VOLUME pot's POWER switch stops the machine and boots a new one.
// And the program itself: --gui opens the window, writes the timed screenshot and recording
// and closes cleanly on SIGTERM.
//
// Run under xvfb-run, one process per case (the build registers them so: the window's panel
// records live for the process); without a display every case says "skipped: no display". VQ4K_UPDATE_REFERENCE=1 rewrites the stored picture.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "apps/emulator/gui/host_window.h"
#include "apps/emulator/gui/image_files.h"
#include "apps/emulator/gui/thin_gui.h"
#include "imgui.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/machine.h"
#include "machine/vq4k_runner.h"
#include "support/temp_dir.h"
#include "support/test_images_folder.h"

// The X server's test extension and the window's own X connection (last: Xlib's macros).
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using vq4k_test::TestImagesFolder;

// The test images' folder as the window's machine, booted quietly; callbacks that drop lines.
VQ4400::Vq4kRunner::Config testConfig(const TestImagesFolder& folder) {
    VQ4400::Vq4kRunner::Config config;
    config.machineFolder = folder.path();
    config.romPath = folder.file("flash.bin");
    config.quietBoot = true;
    return config;
}

VQ4400::Vq4kRunner::Callbacks silentCallbacks() {
    VQ4400::Vq4kRunner::Callbacks callbacks;
    callbacks.logLine = [](const char*) {};
    return callbacks;
}

// The last guard of a scripted session: every step waits for what the window or the firmware
// shows, and a loaded machine draws the window in software many times slower than an idle one
// (each case has 180 s in CTest).
constexpr auto kGuard = 150s;

bool haveDisplay() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

bool readPng(const std::string& path, RgbaImage& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

RgbaImage crop(const RgbaImage& in, int x0, int y0, int w, int h) {
    RgbaImage out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(&out.pixels[static_cast<size_t>(y) * w * 4], in.pixel(x0, y0 + y), static_cast<size_t>(w) * 4);
    return out;
}

struct Box {
    int x0, y0, x1, y1;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

struct Difference {
    double meanAbs = 0;      // per channel
    double farFraction = 0;  // pixels with a channel more than 24 apart
};

// Pixels inside `skip` are left out.
Difference compare(const RgbaImage& a, const RgbaImage& b, Box skip) {
    double sum = 0;
    long far = 0, counted = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (skip.contains(x, y)) continue;
            int most = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c]);
                sum += d;
                most = std::max(most, d);
            }
            far += most > 24;
            ++counted;
        }
    return {sum / (3.0 * counted), static_cast<double>(far) / counted};
}

std::string lcdText(VQ4400::Vq4kRunner* r) {
    if (!r) return "";
    const LcdSnapshot s = r->getLcdSnapshot();
    return std::string(s.line1.data()) + "|" + std::string(s.line2.data());
}

// The scripted session, one step per frame.
struct Session {
    enum Phase { Boot, Settle, FirstShot, Latch, AwaitLamp, Drag, AwaitKnob, Done };
    Phase phase = Boot;
    int wait = 0;
    int step = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    RgbaImage first, second;
    float scale = 0;
    VPanel::Point origin{};
    std::string lastLcd;
    std::string failure;
    int cutoffValue = -1;

    static constexpr float kRestX = 1590, kRestY = 1050;  // a window spot away from every control

    void pointer(ThinGuiFrame& f, VPanel::Point p, bool down, bool shift = false) {
        f.window->setScriptedPointer(ScriptedPointer{p.x, p.y, down, shift, 0});
    }

    void frame(ThinGuiFrame& f) {
        lastLcd = lcdText(f.runner);
        if (std::chrono::steady_clock::now() - start > kGuard) {
            failure = "timed out in phase " + std::to_string(phase) + " with the LCD at " + lastLcd;
            f.window->requestClose();
            return;
        }
        switch (phase) {
            case Boot:
                pointer(f, {kRestX, kRestY}, false);
                if (f.vectorPanel && lastLcd.rfind("VQ4400 test fw", 0) == 0 &&
                    lastLcd.find("|DSP ready") != std::string::npos) {
                    phase = Settle;
                    wait = 20;
                }
                break;
            case Settle:
                if (--wait <= 0) phase = FirstShot;
                break;
            case FirstShot:
                scale = f.panelScale;
                origin = f.panelPosition;
                if (!f.window->readBackBuffer(first)) failure = "first picture not read";
                phase = Latch;
                step = 0;
                break;
            case Latch: {
                // Shift-click TIMBRE SELECT (switch row 1, column 2): it stays held.
                const VPanel::Point key = f.toWindow(310, 575);
                if (step == 0) pointer(f, key, false, true);
                if (step == 1) pointer(f, key, true, true);
                if (step == 2) pointer(f, key, false, true);
                if (step == 3) pointer(f, {kRestX, kRestY}, false);
                if (++step > 3) phase = AwaitLamp;
                break;
            }
            case AwaitLamp:
                if (lastLcd.find("Switch 10 on") != std::string::npos && ++wait > 15) {
                    if (!f.window->readBackBuffer(second)) failure = "second picture not read";
                    phase = Drag;
                    step = 0;
                    wait = 0;
                }
                break;
            case Drag: {
                // CUTOFF (knob group 3, input 7): pressed, moved up 5 pixels in each of five
                // frames, released.
                const VPanel::Point knob = f.toWindow(765, 122);
                const float up = 5.0f * static_cast<float>(std::min(std::max(step - 1, 0), 5));
                pointer(f, {knob.x, knob.y - up}, step >= 1 && step <= 6);
                if (step == 8) pointer(f, {kRestX, kRestY}, false);
                if (++step > 8) phase = AwaitKnob;
                break;
            }
            case AwaitKnob:
                if (lastLcd.find("Knob 31 = 612") != std::string::npos) {
                    phase = Done;
                    f.window->requestClose();
                }
                break;
            case Done: break;
        }
    }
};

TEST(ThinGuiWindow, DrawsThePanelTakesAClickAndATurnedKnob) {
    if (!haveDisplay()) GTEST_SKIP() << "skipped: no display";
    TestImagesFolder folder;
    // The silent output paced by the clock, so the machine runs on an audio clock here too.
    vq4k_test::writeText(folder.file("thin_gui.ini"), "audio=Null output (silent, paced by the clock)\n");

    VQ4400::Vq4kRunner::Config config = testConfig(folder);
    const VQ4400::Vq4kRunner::Callbacks callbacks = silentCallbacks();
    auto runner = std::make_unique<VQ4400::Vq4kRunner>(config, callbacks);
    ASSERT_TRUE(runner->init());
    const RunnerFactory factory = [&]() -> std::unique_ptr<VQ4400::Vq4kRunner> {
        auto r = std::make_unique<VQ4400::Vq4kRunner>(config, callbacks);
        return r->init() ? std::move(r) : nullptr;
    };

    Session session;
    setThinGuiFrameHook([&](ThinGuiFrame& f) { session.frame(f); });
    const int code = runThinGui(runner, factory);
    setThinGuiFrameHook({});
    runner.reset();
    ASSERT_EQ(code, 0);
    ASSERT_EQ(session.failure, "");
    ASSERT_EQ(session.phase, Session::Done) << session.lastLcd;

    // The panel's area of the window.
    const int x0 = static_cast<int>(session.origin.x), y0 = static_cast<int>(session.origin.y);
    const int w = std::min(static_cast<int>(session.scale * 1834), session.first.width - x0);
    const int h = std::min(static_cast<int>(session.scale * 951), session.first.height - y0);
    const RgbaImage panel = crop(session.first, x0, y0, w, h);
    writePng(std::string(VQ4K_TEST_OUT_DIR) + "/thin_gui_window.png", session.first);
    writePng(std::string(VQ4K_TEST_OUT_DIR) + "/thin_gui_panel.png", panel);
    writePng(std::string(VQ4K_TEST_OUT_DIR) + "/thin_gui_window_latched.png", session.second);
    const std::string reference = VQ4K_PANEL_REFERENCE;
    if (std::getenv("VQ4K_UPDATE_REFERENCE")) {
        ASSERT_TRUE(writePng(reference, panel));
    }
    RgbaImage ref;
    ASSERT_TRUE(readPng(reference, ref)) << reference;
    ASSERT_EQ(ref.width, panel.width);
    ASSERT_EQ(ref.height, panel.height);
    // Program key 1 carries the firmware's heartbeat lamp, which blinks: it is left out.
    const auto s = session.scale;
    const Box heartbeat{static_cast<int>(s * 205), static_cast<int>(s * 805), static_cast<int>(s * 311),
                        static_cast<int>(s * 905)};
    const Difference d = compare(ref, panel, heartbeat);
    EXPECT_LT(d.meanAbs, 1.0);
    EXPECT_LT(d.farFraction, 0.002);

    // The LCD glass shows dark dots (the firmware's text) on its green.
    auto at = [&](const RgbaImage& img, float dx, float dy) {
        return img.pixel(x0 + static_cast<int>(s * dx), y0 + static_cast<int>(s * dy));
    };
    // The 24LPF lamp (LED row 2, column 2): dark before, lit red after the latched key.
    const std::uint8_t* before = at(session.first, 838, 340);
    const std::uint8_t* after = at(session.second, 838, 340);
    EXPECT_LT(before[0], 140) << "lamp before: " << int(before[0]) << "," << int(before[1]);
    EXPECT_GT(after[0], 200) << "lamp after: " << int(after[0]) << "," << int(after[1]);
    EXPECT_LT(after[1], 140);

    // The knob's new position went into the settings file at the exit.
    const std::string ini = vq4k_test::readText(folder.file("thin_gui.ini"));
    EXPECT_NE(ini.find(",612\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("audio=Null output (silent, paced by the clock)\n"), std::string::npos) << ini;
}

// The POWER switch on the VOLUME pot: a window that starts with VOLUME at 0 stays off and never
// starts the runner from main; turning the pot up boots a runner from the factory (a cold
// boot: the firmware starts again); turning it back to 0 stops that machine.
struct PowerSession {
    enum Phase { Off, TurnUp, Booting, TurnDown, AwaitOff, Done };
    Phase phase = Off;
    int step = 0;
    int offFrames = 0;
    bool mainRunnerStarted = false;
    VQ4400::Vq4kRunner* mainRunner = nullptr;
    VQ4400::Vq4kRunner* poweredRunner = nullptr;
    std::string failure;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point turnedUp{};
    std::vector<std::string> statusWhileOff;  // the machine's status line in frames without a machine

    void frame(ThinGuiFrame& f) {
        if (std::chrono::steady_clock::now() - start > kGuard) {
            failure = "timed out in phase " + std::to_string(phase);
            f.window->requestClose();
            return;
        }
        if (!f.runner && (statusWhileOff.empty() || statusWhileOff.back() != f.machineStatus))
            statusWhileOff.push_back(f.machineStatus);
        const VPanel::Point vol = f.toWindow(105, 268);
        auto pointer = [&](float x, float y, bool down) {
            f.window->setScriptedPointer(ScriptedPointer{x, y, down, false, 0});
        };
        mainRunnerStarted = mainRunnerStarted || mainRunner->isRunning();
        switch (phase) {
            case Off:
                pointer(1590, 1050, false);
                if (f.runner) failure = "the window started switched on";
                if (++offFrames > 30) phase = TurnUp;
                break;
            case TurnUp:
                // Drag the VOLUME knob up 10 pixels (40 of 1023).
                pointer(vol.x, vol.y - (step >= 2 ? 10.0f : 0.0f), step >= 1 && step <= 2);
                if (++step > 3) {
                    phase = Booting;
                    turnedUp = std::chrono::steady_clock::now();
                }
                break;
            case Booting:
                pointer(1590, 1050, false);
                // (the next press comes after the double-click time, which would centre the knob)
                if (f.runner && lcdText(f.runner).find("|DSP ready") != std::string::npos &&
                    std::chrono::steady_clock::now() - turnedUp > 600ms) {
                    poweredRunner = f.runner;
                    phase = TurnDown;
                    step = 0;
                }
                break;
            case TurnDown:
                pointer(vol.x, vol.y + (step >= 2 ? 40.0f : 0.0f), step >= 1 && step <= 2);
                if (++step > 3) phase = AwaitOff;
                break;
            case AwaitOff:
                pointer(1590, 1050, false);
                if (!f.runner) {
                    phase = Done;
                    f.window->requestClose();
                }
                break;
            case Done: break;
        }
    }
};

TEST(ThinGuiWindow, TheVolumePotSwitchesTheMachineOffAndOn) {
    if (!haveDisplay()) GTEST_SKIP() << "skipped: no display";
    TestImagesFolder folder;
    vq4k_test::writeText(folder.file("thin_gui.ini"), "volume=0\naudio=Null output (silent, paced by the clock)\n");
    VQ4400::Vq4kRunner::Config config = testConfig(folder);
    const VQ4400::Vq4kRunner::Callbacks callbacks = silentCallbacks();
    auto runner = std::make_unique<VQ4400::Vq4kRunner>(config, callbacks);
    ASSERT_TRUE(runner->init());
    int made = 0;
    const RunnerFactory factory = [&]() -> std::unique_ptr<VQ4400::Vq4kRunner> {
        ++made;
        auto r = std::make_unique<VQ4400::Vq4kRunner>(config, callbacks);
        return r->init() ? std::move(r) : nullptr;
    };
    PowerSession session;
    session.mainRunner = runner.get();
    setThinGuiFrameHook([&](ThinGuiFrame& f) { session.frame(f); });
    testing::internal::CaptureStdout();
    const int code = runThinGui(runner, factory);
    const std::string out = testing::internal::GetCapturedStdout();
    setThinGuiFrameHook({});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(session.failure, "");
    EXPECT_EQ(session.phase, PowerSession::Done);
    EXPECT_FALSE(session.mainRunnerStarted);
    EXPECT_EQ(made, 1);
    EXPECT_NE(session.poweredRunner, nullptr);
    EXPECT_NE(session.poweredRunner, runner.get());
    EXPECT_NE(out.find("[THIN-GUI] POWER on - cold boot\n"), std::string::npos);
    EXPECT_NE(out.find("[THIN-GUI] POWER off (VOLUME at its minimum)\n"), std::string::npos);
    // Switched off, the window says so: it does not blame a missing boot ROM.
    ASSERT_FALSE(session.statusWhileOff.empty());
    EXPECT_EQ(session.statusWhileOff[0], "The machine is off (VOLUME at its minimum) - no audio.");
    for (const std::string& status : session.statusWhileOff)
        EXPECT_EQ(status.rfind("The machine is off", 0), 0u) << status;
    // Back at 0 the pot is saved as off.
    EXPECT_NE(vq4k_test::readText(folder.file("thin_gui.ini")).find("volume=0\n"), std::string::npos);
}

// A window whose machine could not save its clock when the window closed ends with 2 and the
// reason, not with 0.
TEST(ThinGuiWindow, AClockThatCannotBeSavedMakesTheExitCodeTwo) {
    if (!haveDisplay()) GTEST_SKIP() << "skipped: no display";
    TestImagesFolder folder;
    vq4k_test::writeText(folder.file("thin_gui.ini"), "audio=Null output (silent, paced by the clock)\n");
    const std::string nvram = folder.file("vq4400.nvram");
    std::filesystem::create_directory(nvram);
    VQ4400::Vq4kRunner::Config config = testConfig(folder);
    const VQ4400::Vq4kRunner::Callbacks callbacks = silentCallbacks();
    auto runner = std::make_unique<VQ4400::Vq4kRunner>(config, callbacks);
    ASSERT_TRUE(runner->init());
    setThinGuiFrameHook([](ThinGuiFrame& f) {
        if (f.number >= 2) f.window->requestClose();
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = runThinGui(runner, {});
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    setThinGuiFrameHook({});
    EXPECT_EQ(code, 2);
    EXPECT_NE(err.find("ERROR: [RTC] Clock state file '" + nvram + "' not written (" + nvram +
                       " is a folder, not a file); the old file is kept\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(std::filesystem::is_directory(nvram));
}

// The demo keys (VQ4K_GUI_DEMO) on the widget panel: EXIT is held, then EXIT and GLOBAL, then
// both are let go, as the firmware's LCD reports switch by switch (EXIT is switch 32, GLOBAL 30).
// The window runs on the test's clock, which stands still until the firmware has reported a
// step: the sequence keeps its times (200 ms, then 1.4 s from its start) however slowly a
// loaded machine boots, runs and draws. The window's compact LCD is drawn above the controls.
TEST(ThinGuiWindow, TheDemoKeysHoldExitThenGlobalOnTheWidgetPanel) {
    if (!haveDisplay()) GTEST_SKIP() << "skipped: no display";
    TestImagesFolder folder;
    vq4k_test::writeText(folder.file("thin_gui.ini"), "vector_panel=0\n");
    ::setenv("VQ4K_GUI_NOAUDIO", "1", 1);
    ::setenv("VQ4K_GUI_DEMO", "0.5", 1);
    VQ4400::Vq4kRunner::Config config = testConfig(folder);
    const VQ4400::Vq4kRunner::Callbacks callbacks = silentCallbacks();
    auto runner = std::make_unique<VQ4400::Vq4kRunner>(config, callbacks);
    ASSERT_TRUE(runner->init());

    const std::uint64_t opened = 1000000;
    std::uint64_t clock = opened;
    setThinGuiClock([&] { return clock; });
    // Each phase changes the clock in one frame's hook and looks at what the next frame's
    // demo step made of it.
    enum Phase { Boot, AwaitExit, Before200, AwaitGlobal, Before1400, AwaitRelease, Done } phase = Boot;
    std::uint64_t begun = 0;  // the sequence's start time
    std::string failure;
    std::vector<std::string> events;  // LCD line 2 each time it names a switch
    bool sawWidgetPanel = false, lcdDrawn = false;
    const auto start = std::chrono::steady_clock::now();
    setThinGuiFrameHook([&](ThinGuiFrame& f) {
        f.window->setScriptedPointer(ScriptedPointer{1590, 1050, false, false, 0});
        sawWidgetPanel = sawWidgetPanel || !f.vectorPanel;
        const std::string lcd = lcdText(f.runner);
        const std::string line2 = lcd.substr(lcd.find('|') + 1);
        // The frame may catch the firmware half way through writing the line ("Switch 32 o ",
        // or the new text over the tail of the old one): only whole reports count.
        static const std::regex whole("^Switch [0-9]+ (on|off)( .*)?$");
        if (std::regex_match(line2, whole) && (events.empty() || events.back() != line2)) events.push_back(line2);
        if (!lcdDrawn && lcd.rfind("VQ4400 test fw", 0) == 0 && f.number > 5) {
            // The compact LCD at the top of the window: its dark glass with lit and unlit dots.
            RgbaImage img;
            if (f.window->readBackBuffer(img)) {
                long glass = 0;
                for (int y = 20; y < 200; ++y)
                    for (int x = 0; x < 600; ++x) {
                        const std::uint8_t* p = img.pixel(x, y);
                        glass += std::abs(p[0] - 0x28) < 8 && std::abs(p[1] - 0x3C) < 8 && std::abs(p[2] - 0x14) < 8;
                    }
                lcdDrawn = glass > 2000;
            }
        }
        const std::uint64_t mask = f.runner ? f.runner->machine()->board().panelInputs.switchMask() : 0;
        const bool exitHeld = (mask >> 32) & 1, globalHeld = (mask >> 30) & 1;
        auto fail = [&](const std::string& why) {
            failure = why + " (phase " + std::to_string(phase) + ", LCD " + lcd + ")";
            f.window->requestClose();
        };
        switch (phase) {
            case Boot:
                // Before its time the sequence does not start; the firmware follows the panel
                // once it shows the DSP's state. Then the demo time is passed.
                if (exitHeld || globalHeld) return fail("a key held before the demo time");
                if (f.runner && line2.rfind("DSP ready", 0) == 0 && lcdDrawn) {
                    clock = opened + 600;
                    phase = AwaitExit;
                }
                break;
            case AwaitExit:
                // Started in the frame after the clock passed its time: EXIT alone.
                if (!exitHeld || globalHeld) return fail("EXIT not held alone after the demo time");
                if (line2.rfind("Switch 32 on", 0) == 0) {
                    begun = opened + 600;
                    clock = begun + 199;
                    phase = Before200;
                }
                break;
            case Before200:
                if (!exitHeld || globalHeld) return fail("GLOBAL held before 200 ms");
                clock = begun + 200;
                phase = AwaitGlobal;
                break;
            case AwaitGlobal:
                if (!exitHeld || !globalHeld) return fail("EXIT and GLOBAL not held at 200 ms");
                if (line2.rfind("Switch 30 on", 0) == 0) {
                    clock = begun + 1399;
                    phase = Before1400;
                }
                break;
            case Before1400:
                if (!exitHeld || !globalHeld) return fail("a key let go before 1.4 s");
                clock = begun + 1400;
                phase = AwaitRelease;
                break;
            case AwaitRelease:
                // Both bits are cleared in one frame, GLOBAL first; the firmware reads the two
                // switch rows at times of its own, so either release can be its last report.
                if (exitHeld || globalHeld) return fail("the keys still held at 1.4 s");
                if (line2.rfind("Switch 32 off", 0) == 0 || line2.rfind("Switch 30 off", 0) == 0) {
                    phase = Done;
                    f.window->requestClose();
                }
                break;
            case Done: break;
        }
        // A last guard only: every step above waits for what the firmware shows.
        if (phase != Done && std::chrono::steady_clock::now() - start > kGuard) fail("timed out");
    });
    const int code = runThinGui(runner, {});
    setThinGuiFrameHook({});
    setThinGuiClock({});
    ::unsetenv("VQ4K_GUI_DEMO");
    ::unsetenv("VQ4K_GUI_NOAUDIO");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(phase, Done);
    EXPECT_TRUE(sawWidgetPanel);
    EXPECT_TRUE(lcdDrawn);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].substr(0, 12), "Switch 32 on");
    EXPECT_EQ(events[1].substr(0, 12), "Switch 30 on");
    // Let go: the last report is a release of one of the two (the LCD may show only the newer).
    EXPECT_TRUE(events.back().rfind("Switch 32 off", 0) == 0 || events.back().rfind("Switch 30 off", 0) == 0)
        << events.back();
}

// Input as a user gives it: events of the X server's test extension, sent to the window while
// it draws one frame, so that all of them reach it between two frames (as they do when a frame
// takes longer than a click, the vector panel drawn in software). A double-click on CUTOFF
// (knob group 3, input 7, set to 700) centres it on either panel; F5 takes a screenshot, R
// starts a recording and R again ends it.
class XInput {
public:
    XInput() : m_display(XOpenDisplay(nullptr)) {
        int event = 0, error = 0, major = 0, minor = 0;
        if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }
    ~XInput() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    // The pointer to a point of the window (window pixels); called on the window's thread.
    void moveTo(VPanel::Point p) {
        int wx = 0, wy = 0;
        glfwGetWindowPos(glfwGetCurrentContext(), &wx, &wy);
        XTestFakeMotionEvent(m_display, -1, wx + static_cast<int>(p.x), wy + static_cast<int>(p.y), CurrentTime);
        XSync(m_display, False);
    }
    void doubleClick() {
        for (int i = 0; i < 2; ++i) {
            XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
            XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        }
        XSync(m_display, False);
    }
    void tap(KeySym key) {
        const KeyCode code = XKeysymToKeycode(m_display, key);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }

    // Waits (on the window's thread, inside a frame) until the window's own connection holds
    // `count` events of `type` that it has not taken yet: then the next frame gets them all.
    static bool windowHolds(int type, int count) {
        Display* d = glfwGetX11Display();
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            XEventsQueued(d, QueuedAfterReading);
            struct Count {
                int type;
                int seen = 0;
            } c{type};
            XEvent e;
            XCheckIfEvent(
                d, &e,
                [](Display*, XEvent* ev, XPointer arg) -> Bool {
                    auto* c = reinterpret_cast<Count*>(arg);
                    if (ev->type == c->type) ++c->seen;
                    return False;  // look only; GLFW takes them
                },
                reinterpret_cast<XPointer>(&c));
            if (c.seen >= count) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

private:
    Display* m_display;
};


// Runs the window on the test images with `ini` as its settings file, calling `step` each
// frame until it returns true (then the window closes) or the guard has passed; the failure text.
template <class Step>
std::string runWindow(const TestImagesFolder& folder, const std::string& ini, Step step) {
    vq4k_test::writeText(folder.file("thin_gui.ini"), ini);
    const VQ4400::Vq4kRunner::Config config = testConfig(folder);
    const VQ4400::Vq4kRunner::Callbacks callbacks = silentCallbacks();
    auto runner = std::make_unique<VQ4400::Vq4kRunner>(config, callbacks);
    if (!runner->init()) return "the runner did not boot";
    std::string failure;
    const auto start = std::chrono::steady_clock::now();
    setThinGuiFrameHook([&](ThinGuiFrame& f) {
        if (std::chrono::steady_clock::now() - start > kGuard) {
            failure = "timed out with the LCD at " + lcdText(f.runner);
            f.window->requestClose();
        } else if (step(f)) {
            f.window->requestClose();
        }
    });
    const int code = runThinGui(runner, {});
    setThinGuiFrameHook({});
    if (code != 0 && failure.empty()) failure = "the window returned " + std::to_string(code);
    return failure;
}

void doubleClickCentresCutoff(bool vectorPanel) {
    XInput x;
    if (!x.ok()) GTEST_SKIP() << "skipped: no XTEST extension";
    TestImagesFolder folder;
    std::string knobs = "knobs=";
    for (int i = 0; i < 32; ++i) knobs += (i ? "," : "") + std::string(i == 31 ? "700" : "512");
    enum { Boot, Point, Click, Await } phase = Boot;
    VPanel::Point knob{};
    int settled = 0;
    std::string lcd;
    const std::string failure = runWindow(
        folder, std::string("vector_panel=") + (vectorPanel ? "1" : "0") + "\n" + knobs + "\n", [&](ThinGuiFrame& f) {
            lcd = lcdText(f.runner);
            switch (phase) {
                case Boot: {
                    // Once the machine is up and the knob has stayed in its place for 10 frames.
                    const VPanel::Point at = vectorPanel ? f.toWindow(765, 122) : f.widgetKnobs[31];
                    settled = at.x == knob.x && at.y == knob.y && at.x > 0 ? settled + 1 : 0;
                    knob = at;
                    if (f.vectorPanel == vectorPanel && lcd.find("|DSP ready") != std::string::npos && settled >= 10) {
                        x.moveTo(knob);
                        phase = Point;
                    }
                    return false;
                }
                case Point: {
                    // The window has seen the pointer over the knob.
                    const ImVec2 at = ImGui::GetIO().MousePos;
                    if (std::abs(at.x - knob.x) < 1.5f && std::abs(at.y - knob.y) < 1.5f) phase = Click;
                    return false;
                }
                case Click:
                    // A few frames a second, as a panel drawn in software may get: the two
                    // presses come within one frame and the next one is far later.
                    f.window->setFrameRateLimit(3);
                    x.doubleClick();
                    EXPECT_TRUE(XInput::windowHolds(ButtonRelease, 2)) << "the clicks did not reach the window";
                    phase = Await;
                    return false;
                case Await: return lcd.find("Knob 31 = 512") != std::string::npos;
            }
            return false;
        });
    EXPECT_EQ(failure, "") << "phase " << phase;
    const std::string ini = vq4k_test::readText(folder.file("thin_gui.ini"));
    EXPECT_NE(ini.find(",512\n"), std::string::npos) << ini;
}

TEST(ThinGuiWindow, ADoubleClickCentresAKnobOnTheVectorPanel) {
    if (!haveDisplay()) GTEST_SKIP() << "skipped: no display";
    doubleClickCentresCutoff(true);
}

TEST(ThinGuiWindow, ADoubleClickCentresAKnobOnTheWidgetPanel) {
    if (!haveDisplay()) GTEST_SKIP() << "skipped: no display";
    doubleClickCentresCutoff(false);
}

TEST(ThinGuiWindow, F5TakesAScreenshotAndRStartsAndEndsARecording) {
    if (!haveDisplay()) GTEST_SKIP() << "skipped: no display";
    XInput x;
    if (!x.ok()) GTEST_SKIP() << "skipped: no XTEST extension";
    TestImagesFolder folder;
    const std::string bmp = folder.file("thin_gui_shot.bmp"), png = folder.file("thin_gui_shot.png");
    enum { Boot, Shot, AwaitShot, Record, AwaitRecording, Stop, AwaitEnd } phase = Boot;
    std::string wav;
    // A key tapped in this frame, which the window takes in the next; then `next`.
    auto tap = [&](KeySym key, auto next) {
        x.tap(key);
        EXPECT_TRUE(XInput::windowHolds(KeyRelease, 1));
        phase = next;
        return false;
    };
    testing::internal::CaptureStdout();
    const std::string failure =
        runWindow(folder, "audio=Null output (silent, paced by the clock)\n", [&](ThinGuiFrame& f) {
            namespace fs = std::filesystem;
            switch (phase) {
                case Boot:
                    if (f.runner && lcdText(f.runner).find("|DSP ready") != std::string::npos) {
                        x.moveTo({800, 1000});  // keys go to the window under the pointer
                        phase = Shot;
                    }
                    return false;
                case Shot: return tap(XK_F5, AwaitShot);
                case AwaitShot:
                    if (fs::exists(bmp) && fs::exists(png)) phase = Record;
                    return false;
                case Record: return tap(XK_r, AwaitRecording);
                case AwaitRecording:
                    if (fs::exists(folder.file("recordings")))
                        for (const auto& e : fs::directory_iterator(folder.file("recordings"))) wav = e.path().string();
                    if (!wav.empty()) phase = Stop;
                    return false;
                case Stop: return tap(XK_r, AwaitEnd);
                case AwaitEnd: {
                    // The recording's header is written when it ends.
                    const std::vector<uint8_t> b = vq4k_test::readFile(wav);
                    return b.size() >= 4 && std::string(b.begin(), b.begin() + 4) == "RIFF";
                }
            }
            return false;
        });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failure, "") << "phase " << phase;
    EXPECT_EQ(vq4k_test::readFile(bmp).size(), 54u + 1600u * 4u * 1060u);
    EXPECT_NE(out.find("[THIN-GUI] window screenshot saved to " + bmp + " and " + png + "\n"), std::string::npos);
    EXPECT_NE(out.find("[THIN-GUI] recorded "), std::string::npos);
}

TEST(ThinGuiWindow, TheProgramOpensItsWindowWritesTheTimedShotAndClosesOnSigterm) {
    if (!haveDisplay()) GTEST_SKIP() << "skipped: no display";
    TestImagesFolder folder;
    vq4k_test::writeText(folder.file("thin_gui.ini"), "volume=0.5\naudio=Null output (silent, paced by the clock)\n");
    const std::string out = folder.file("out.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!std::freopen(out.c_str(), "w", stdout)) _exit(120);
        if (::chdir(folder.path().c_str()) != 0) _exit(121);
        ::setenv("VQ4K_GUISHOT", "1", 1);
        ::setenv("VQ4K_GUI_REC", "0.2:100", 1);  // still recording when the window closes
        ::unsetenv("VQ4K_HOME");
        execl(VQ4K_EMULATOR_EXE, VQ4K_EMULATOR_EXE, "--gui", static_cast<char*>(nullptr));
        _exit(122);
    }
    // Until the shot is written and the recording holds more than the tenth of a second checked
    // below (the file's size, less what the writer may still buffer): a loaded machine boots and
    // makes its audio later than an idle one. Two minutes as the last guard.
    auto recorded = [&] {
        std::error_code ec;
        uintmax_t bytes = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder.file("recordings"), ec))
            bytes = std::max(bytes, std::filesystem::file_size(e.path(), ec));
        return bytes > 44 + 6 * 4800 + 65536;
    };
    const auto t0 = std::chrono::steady_clock::now();
    bool shot = false;
    while (std::chrono::steady_clock::now() - t0 < 120s) {
        shot = std::filesystem::exists(folder.file("thin_gui_shot.bmp")) &&
               std::filesystem::exists(folder.file("thin_gui_shot.png"));
        if (shot && recorded()) break;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(shot);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << vq4k_test::readText(out);
    // The BMP holds the whole 1600 x 1060 window, bottom row first.
    const std::vector<uint8_t> bmp = vq4k_test::readFile(folder.file("thin_gui_shot.bmp"));
    ASSERT_EQ(bmp.size(), 54u + 1600u * 4u * 1060u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // The settings were saved at the exit: VOLUME as read, the chosen output, all 15 lines.
    const std::string ini = vq4k_test::readText(folder.file("thin_gui.ini"));
    EXPECT_NE(ini.find("volume=0.5\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("audio=Null output (silent, paced by the clock)\n"), std::string::npos) << ini;
    EXPECT_EQ(std::count(ini.begin(), ini.end(), '\n'), 15) << ini;
    EXPECT_NE(ini.find("power_switch=1\n"), std::string::npos) << ini;
    // The timed recording, still running at the exit: the exit ends it with a header that
    // describes exactly the frames in the file (48,000 Hz stereo 24-bit).
    std::vector<std::string> wavs;
    for (const auto& e : std::filesystem::directory_iterator(folder.file("recordings")))
        wavs.push_back(e.path().string());
    ASSERT_EQ(wavs.size(), 1u);
    const std::vector<uint8_t> wav = vq4k_test::readFile(wavs[0]);
    ASSERT_GE(wav.size(), 44u);
    auto u32 = [&](size_t at) {
        return wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | static_cast<uint32_t>(wav[at + 3]) << 24;
    };
    const uint32_t data = u32(40);
    EXPECT_EQ(wav.size(), 44u + data);
    EXPECT_EQ(u32(4), data + 36);
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(wav[34], 24);
    EXPECT_GT(data / 6, 4800u);  // more than a tenth of a second of the machine's output
    EXPECT_NE(vq4k_test::readText(out).find("[THIN-GUI] recorded "), std::string::npos);
}

}  // namespace
