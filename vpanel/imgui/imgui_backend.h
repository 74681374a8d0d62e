// The panel backend of the stand-alone window: draws into the current immediate-mode UI
// window's draw list and answers hit tests with the UI's own item logic, so the panel's
// knobs and keys behave like widgets of that window (a pressed knob stays held while the
// pointer leaves it).
#pragma once

#include <functional>

#include "vpanel/backend.h"

struct ImDrawList;
struct ImFont;

namespace VPanel {

struct ImGuiBackend : Backend {
    ImDrawList* drawList = nullptr;                        // the current window's draw list
    ImFont* font = nullptr;                                // the panel font; the UI's current font when null
    std::function<void(Point min, Point max)> lcdPainter;  // what custom runs; empty draws nothing

    // Takes the current window's draw list and the given font (or the current one).
    explicit ImGuiBackend(ImFont* panelFont = nullptr);
    ~ImGuiBackend() override;

    void fillRect(Point min, Point max, Colour colour, float rounding) override;
    void strokeRect(Point min, Point max, Colour colour, float rounding, float thickness) override;
    void fillCircle(Point centre, float radius, Colour colour, int segments) override;
    void strokeCircle(Point centre, float radius, Colour colour, int segments, float thickness) override;
    void line(Point from, Point to, Colour colour, float thickness) override;
    Point textSize(float size, const char* text) override;
    void text(Point topLeft, float size, Colour colour, const char* text) override;
    InteractResult interact(const char* id, Point min, Point max) override;
    void tooltip(const char* text) override;
    void custom(Point min, Point max) override;
};

}  // namespace VPanel
