// Opens the stand-alone window, draws the whole panel with sample LCD text, lamps and knob
// positions, and checks the picture against a stored reference; then clicks a key with a
// scripted pointer and checks that the panel reported it and that its lamp, which this demo
// host lights in answer, shows in the next picture. Run under a virtual display:
//   xvfb-run -a panel_window_demo --reference REF.png --out-dir DIR [--write-reference]
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/emulator/gui/host_window.h"
#include "apps/emulator/gui/image_files.h"
#include "apps/emulator/gui/panel_font.h"
#include "imgui.h"
#include "vpanel/imgui/imgui_backend.h"
#include "vpanel/imgui/imgui_lcd.h"
#include "vpanel/panel_layout.h"

namespace {

int g_passed = 0, g_failed = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "[ OK ]" : "[FAIL]", what.c_str());
    (ok ? g_passed : g_failed)++;
}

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

struct Difference {
    double meanAbs = 0;                                // mean absolute difference per channel
    double farFraction = 0;                            // share of pixels with a channel more than 24 apart
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // box around the far pixels
};

Difference compare(const RgbaImage& a, const RgbaImage& b) {
    Difference d;
    double sum = 0;
    long far = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            int most = 0;
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c]);
                sum += diff;
                most = std::max(most, diff);
            }
            if (most > 24) {
                ++far;
                d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y);
                d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
            }
        }
    const double pixels = static_cast<double>(a.width) * a.height;
    d.meanAbs = sum / (pixels * 3);
    d.farFraction = static_cast<double>(far) / pixels;
    return d;
}

// The demo host: the state a window keeps for its panel.
struct DemoHost {
    float leds[96] = {};
    std::uint8_t present[96] = {};
    std::uint16_t knobs[32] = {};
    float volume = 0.7f, in1 = 0.5f, in2 = 1.0f;
    VPanel::PanelModel model;
    VPanel::LcdCells lcd;
    GlyphRom rom;  // none: the LCD uses the built-in dot font
    std::vector<std::string> switchEvents;
    VPanel::Point panelPos{}, panelSize{};

    DemoHost() {
        for (int i = 0; i < 32; ++i) knobs[i] = static_cast<std::uint16_t>((i * 97 + 40) % 1024);
        auto lit = [&](int row, int column, float level) { leds[row * 12 + column] = level; };
        lit(2, 4, 1.0f);   // oscillator 1 saw
        lit(2, 2, 1.0f);   // filter 24LPF
        lit(7, 4, 0.6f);   // LFO 1 triangle, dimmer
        lit(0, 9, 1.0f);   // patch source EG 1
        lit(4, 10, 1.0f);  // patch destination cutoff
        lit(6, 8, 1.0f);   // tempo
        lit(0, 0, 1.0f);   // program key 1
        lit(0, 11, 1.0f);  // keyboard key, red
        lit(7, 11, 1.0f);  // bank up, green
        lcd = VPanel::makeLcdCells("VQ4400  EMULATOR", "A01 Init Program", true, nullptr);
        model.ledLevels = leds;
        model.ledPresent = present;
        model.knobValues = knobs;
        model.volume = &volume;
        model.audioIn1Level = &in1;
        model.audioIn2Level = &in2;
        model.onKnob = [](int, int, std::uint16_t) {};
        model.onSwitch = [this](int row, int column, bool pressed) {
            switchEvents.push_back(std::to_string(row) + "," + std::to_string(column) + (pressed ? " down" : " up"));
            // Standing in for the firmware: ARP ON/OFF toggles its lamp (LED row 6, column 7).
            if (row == 2 && column == 4 && pressed) leds[6 * 12 + 7] = leds[6 * 12 + 7] > 0.5f ? 0.0f : 1.0f;
        };
    }

    void frame(HostWindow& window) {
        window.pollEvents();
        window.beginFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("main", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
        {
            VPanel::ImGuiBackend backend(window.panelFont());
            backend.lcdPainter = [this](VPanel::Point min, VPanel::Point max) {
                VPanel::drawLcdCells(lcd, rom, min, max);
            };
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            const ImVec2 avail = ImGui::GetContentRegionAvail();
            panelPos = {pos.x, pos.y};
            panelSize = {avail.x, avail.y};
            VPanel::drawPanel(model, backend, panelPos, panelSize);
        }
        ImGui::End();
        window.render(0.08f, 0.09f, 0.10f, 1.0f);
    }

    VPanel::Point screen(float x, float y) const {
        const float s = VPanel::panelScale(panelSize);
        return {panelPos.x + s * x, panelPos.y + s * y};
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string reference, outDir = ".";
    bool writeReference = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--reference" && i + 1 < argc) {
            reference = argv[++i];
        } else if (a == "--out-dir" && i + 1 < argc) {
            outDir = argv[++i];
        } else if (a == "--write-reference") {
            writeReference = true;
        } else {
            std::fprintf(stderr, "ERROR: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (reference.empty()) {
        std::fprintf(stderr, "ERROR: --reference is required\n");
        return 2;
    }

    HostWindowOptions options;
    options.width = 1600;
    options.height = 900;
    options.frameRateLimit = 0;
    options.panelFontPath = findPanelFont();
    std::string error;
    auto window = HostWindow::open(options, error);
    if (!window) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 2;
    }
    DemoHost host;
    RgbaImage first, second;
    for (int i = 0; i < 3; ++i) {
        host.frame(*window);
        if (i == 2) {
            check(window->readBackBuffer(first), "the frame is read back before it is presented");
            check(saveWindowBmp(*window, outDir + "/panel_window_shot.bmp"), "BMP screenshot written");
            check(saveWindowPng(*window, outDir + "/panel_window_shot.png"), "PNG screenshot written");
        }
        window->present();
    }
    check(first.width == window->framebufferWidth() && first.height == 900, "the picture is the window's size");
    check(host.present[2 * 12 + 4] == 1 && host.present[3 * 12 + 0] == 0, "the panel marks the LED cells it draws");

    if (writeReference) {
        check(writePng(reference, first), "reference written to " + reference);
    } else {
        RgbaImage ref;
        if (!readPng(reference, ref)) {
            check(false, "reference " + reference + " readable");
        } else if (ref.width != first.width || ref.height != first.height) {
            check(false, "reference has the window's size");
        } else {
            const Difference d = compare(ref, first);
            char text[160];
            std::snprintf(text, sizeof text, "matches the reference (mean difference %.3f, %.4f%% of pixels differ)",
                          d.meanAbs, d.farFraction * 100);
            check(d.meanAbs < 1.0 && d.farFraction < 0.002, text);
        }
    }

    // A scripted click on ARP ON/OFF: pressed in one frame, released in the next.
    const VPanel::Point key = host.screen(1117, 395);
    window->setScriptedPointer(ScriptedPointer{key.x, key.y, false});
    host.frame(*window);
    window->present();
    window->setScriptedPointer(ScriptedPointer{key.x, key.y, true});
    host.frame(*window);
    window->present();
    window->setScriptedPointer(ScriptedPointer{key.x, key.y, false});
    host.frame(*window);
    window->present();
    window->setScriptedPointer(ScriptedPointer{10, 890, false});  // off the panel, so the key is drawn unhovered
    host.frame(*window);
    check(window->readBackBuffer(second), "second picture read back");
    window->present();
    check(host.switchEvents == std::vector<std::string>{"2,4 down", "2,4 up"},
          "the click reports the key pressed, then released");
    check(host.model.switchState[2][4] == 0, "the key is released afterwards");
    check(host.leds[6 * 12 + 7] == 1.0f, "the host lit the key's lamp");

    if (second.width == first.width && second.height == first.height) {
        const Difference d = compare(first, second);
        // Only the key and its lamp change: the differing pixels lie within the key's area.
        const VPanel::Point k0 = host.screen(1117 - 45, 395 - 25), k1 = host.screen(1117 + 45, 395 + 25);
        char text[200];
        std::snprintf(text, sizeof text, "the lit lamp shows, and nothing else changes (box %d,%d-%d,%d)", d.x0, d.y0,
                      d.x1, d.y1);
        check(d.x1 >= 0 && d.x0 >= k0.x && d.x1 <= k1.x && d.y0 >= k0.y && d.y1 <= k1.y, text);
        // The lamp bar sits at the top centre of the key.
        const VPanel::Point bar = host.screen(1117, 395 - 15 + 6);
        const std::uint8_t* p = second.pixel(static_cast<int>(bar.x), static_cast<int>(bar.y));
        check(p[0] > 200 && p[1] < 120, "the lamp bar is red");
    }
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
