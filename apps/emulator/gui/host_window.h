// The stand-alone program's window: one top-level window with an OpenGL 3.3 core context,
// the immediate-mode UI bound to it, frames paced by the display (swap interval 1) and a
// frame limiter, and a read-back of the drawn frame for screenshots. Nothing outside this
// file pair sees the windowing or GL libraries.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "apps/emulator/gui/image_files.h"

struct ImFont;

struct HostWindowOptions {
    std::string title = "VQ4400R emulator v0.9.8";
    int x = 30, y = 20;
    int width = 1600, height = 1060;
    // Frames per second at most: below 0 a little above the display's refresh rate (60 Hz when
    // unknown); 0 none.
    double frameRateLimit = -1;
    // The panel font: a TrueType file added at panelFontSize pixels; empty: findPanelFont().
    std::string panelFontPath;
    float panelFontSize = 40.0f;
    bool visible = true;
};

// The keys the window acts on.
enum class HostKey { F5, R };

// A pointer state that replaces the real one for a frame (scripted input for tests and demos).
struct ScriptedPointer {
    float x = 0, y = 0;  // window pixels
    bool primaryDown = false;
    bool shift = false;
    float wheel = 0;
};

class HostWindow {
public:
    // Opens the window and sets up the UI on it; null with `error` set when there is no
    // display or no OpenGL 3.3 context. One window per process.
    static std::unique_ptr<HostWindow> open(const HostWindowOptions& options, std::string& error);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool closeRequested() const;
    void requestClose();

    // One frame: pollEvents, beginFrame, the UI calls, render, (readBackBuffer), present.
    void pollEvents();
    void beginFrame();
    void render(float red, float green, float blue, float alpha);
    // The frame just rendered, read from the back buffer before it is presented.
    bool readBackBuffer(RgbaImage& image);
    void present();

    // The panel font, or null when none was found (use the UI's current font).
    ImFont* panelFont() const;
    int framebufferWidth() const;
    int framebufferHeight() const;
    double frameRateLimit() const;
    void setFrameRateLimit(double framesPerSecond);  // 0: none

    // The key was pressed (without Ctrl, Alt or Super) since the frame before this one, and
    // no text field of the UI takes typing. Presses are counted as the window system reports
    // them, so a tap shorter than a frame still counts.
    bool keyPressed(HostKey key) const;

    // The scripted pointer's button changes go through the same queue as the real button's
    // (one change per frame, double-clicks by the times of the presses).
    void setScriptedPointer(std::optional<ScriptedPointer> pointer);

private:
    HostWindow();
    struct Impl;
    std::unique_ptr<Impl> m;
};

// Screenshots of the frame just rendered (call between render and present): the 32-bit BMP
// the window has always written, and a PNG. False, with a log line, when it failed.
bool saveWindowBmp(HostWindow& window, const std::string& path);
bool saveWindowPng(HostWindow& window, const std::string& path);
