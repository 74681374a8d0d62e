// The LCD painters on the current immediate-mode UI window.
#include "vpanel/imgui/imgui_lcd.h"

#include "imgui.h"
#include "vpanel/imgui/imgui_backend.h"
#include "vpanel/lcd_painters.h"

namespace VPanel {

// Runs the backend-neutral LCD painters on a temporary ImGuiBackend made for the current window;
// drawLcd also submits an item of the painted size.
void drawLcdCells(const LcdCells& cells, const GlyphRom& rom, Point min, Point max) {
    ImGuiBackend backend;
    drawLcdCells(backend, cells, rom, min, max);
}

void drawLcd(const LcdCells& cells, const GlyphRom& rom, float dotSize) {
    ImGuiBackend backend;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    drawLcdDots(backend, cells, rom, {at.x, at.y}, dotSize);
    const Point extent = lcdDotsExtent(dotSize);
    // A dot size below 1 floors to a zero extent, hence the minimum of 1.
    ImGui::Dummy(ImVec2(extent.x > 0 ? extent.x : 1.0f, extent.y > 0 ? extent.y : 1.0f));
}

}  // namespace VPanel
