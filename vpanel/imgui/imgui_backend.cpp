// The panel backend over the immediate-mode UI's draw list and invisible buttons.
#include "vpanel/imgui/imgui_backend.h"

#include "imgui.h"

namespace VPanel {

namespace {

// Forwards the panel's drawing to the current ImGui window's draw list and turns each hit test
// into an invisible button whose item state is read back. The draw list is fetched once, on
// construction, so a backend belongs to the window and frame in which it was made.
ImVec2 im(Point p) { return ImVec2(p.x, p.y); }

}  // namespace

ImGuiBackend::ImGuiBackend(ImFont* panelFont)
    : drawList(ImGui::GetWindowDrawList()), font(panelFont ? panelFont : ImGui::GetFont()) {}

ImGuiBackend::~ImGuiBackend() = default;

void ImGuiBackend::fillRect(Point min, Point max, Colour colour, float rounding) {
    drawList->AddRectFilled(im(min), im(max), colour, rounding, 0);
}

void ImGuiBackend::strokeRect(Point min, Point max, Colour colour, float rounding, float thickness) {
    drawList->AddRect(im(min), im(max), colour, rounding, 0, thickness);
}

void ImGuiBackend::fillCircle(Point centre, float radius, Colour colour, int segments) {
    drawList->AddCircleFilled(im(centre), radius, colour, segments);
}

void ImGuiBackend::strokeCircle(Point centre, float radius, Colour colour, int segments, float thickness) {
    drawList->AddCircle(im(centre), radius, colour, segments, thickness);
}

void ImGuiBackend::line(Point from, Point to, Colour colour, float thickness) {
    drawList->AddLine(im(from), im(to), colour, thickness);
}

Point ImGuiBackend::textSize(float size, const char* text) {
    // The huge width limit and the zero wrap width keep the text on one line however long it is.
    const ImVec2 s = font->CalcTextSizeA(size, 1e9f, 0.0f, text, nullptr);
    return {s.x, s.y};
}

void ImGuiBackend::text(Point topLeft, float size, Colour colour, const char* text) {
    drawList->AddText(font, size, im(topLeft), colour, text, nullptr, 0.0f, nullptr);
}

InteractResult ImGuiBackend::interact(const char* id, Point min, Point max) {
    InteractResult r;
    // The UI refuses a zero-sized item (a minimised window gives a zero panel scale).
    if (!(max.x > min.x) || !(max.y > min.y)) return r;
    // The button is placed at the layout cursor, so the cursor has to move first.
    ImGui::SetCursorScreenPos(im(min));
    ImGui::InvisibleButton(id, ImVec2(max.x - min.x, max.y - min.y), 0);
    const ImGuiIO& io = ImGui::GetIO();
    // The item queries refer to the last submitted item, so they must directly follow the button.
    r.held = ImGui::IsItemActive();
    r.hovered = ImGui::IsItemHovered(0);
    r.doubleClicked = r.hovered && ImGui::IsMouseDoubleClicked(0);
    r.shift = io.KeyShift;
    r.dragDelta = r.held ? io.MouseDelta.y : 0.0f;
    r.wheel = r.hovered ? io.MouseWheel : 0.0f;
    return r;
}

// Passing the text as an argument keeps a percent sign in it from being read as a format.
void ImGuiBackend::tooltip(const char* text) { ImGui::SetTooltip("%s", text); }

void ImGuiBackend::custom(Point min, Point max) {
    // Calling an empty std::function would throw.
    if (lcdPainter) lcdPainter(min, max);
}

}  // namespace VPanel
