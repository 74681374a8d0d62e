// The panel on the immediate-mode UI without a window: draw lists are filled, the LCD
// rectangle goes to the host's painter, and the UI's active-item capture keeps a dragged
// knob held when the pointer leaves it.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "../panel_host_state.h"
#include "imgui.h"
#include "vpanel/imgui/imgui_backend.h"
#include "vpanel/imgui/imgui_lcd.h"
#include "vpanel/panel_layout.h"

namespace {

// Each test gets its own ImGui context, so no active item or window position carries over. frame()
// runs one complete UI frame and leaves the vertex total; lcdPaints adds up over frames, while
// lcdMin and lcdMax keep the last rectangle.
class ImGuiPanel : public ::testing::Test, protected vpanel_test::PanelHostState {
protected:
    VPanel::Point lcdMin{}, lcdMax{};
    int lcdPaints = 0;
    int vertices = 0;

    void SetUp() override {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a settings file ImGui neither loads nor saves window state, so runs don't affect
        // each other.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1900, 1000);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels;
        int w, h;
        // No renderer asks for the font atlas here, so it is built by hand before the first frame;
        // the pixels are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        volume = 0.5f;
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // One UI frame with the pointer at a screen point; the panel fills the design size.
    void frame(float x, float y, bool down, VPanel::Point size = {1834, 951}) {
        // Input has to be set before NewFrame, which turns it into the clicks and movement the
        // widgets see.
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("main", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
        {
            // The backend lives for one frame only, so a hold that spans frames has to rest on
            // state outside it.
            VPanel::ImGuiBackend backend;
            backend.lcdPainter = [this](VPanel::Point min, VPanel::Point max) {
                lcdMin = min, lcdMax = max;
                ++lcdPaints;
            };
            // The window sits at 0,0 with no title bar, so this equals the window padding, which
            // the tests add to design coordinates.
            const ImVec2 origin = ImGui::GetCursorScreenPos();
            VPanel::drawPanel(model, backend, {origin.x, origin.y}, size);
        }
        ImGui::End();
        ImGui::Render();
        vertices = ImGui::GetDrawData()->TotalVtxCount;
    }
};

TEST_F(ImGuiPanel, DrawsThePanelAndHandsTheLcdToTheHost) {
    frame(-100, -100, false);
    EXPECT_GT(vertices, 10000);
    EXPECT_EQ(lcdPaints, 1);
    const ImVec2 origin = ImGui::GetStyle().WindowPadding;
    // At the design size the scale is 1, so design units are added to the origin as pixels.
    EXPECT_FLOAT_EQ(lcdMin.x, origin.x + 1474);
    EXPECT_FLOAT_EQ(lcdMax.y, origin.y + 152);
    EXPECT_EQ(present[0], 1);
}

TEST_F(ImGuiPanel, ADraggedKnobStaysHeldOutsideItsArea) {
    const ImVec2 o = ImGui::GetStyle().WindowPadding;
    const float x = o.x + 765, y = o.y + 122;  // ##cut
    // ImGui picks the hovered window from those of earlier frames, so one frame without the button
    // comes before the press.
    frame(x, y, false);
    frame(x, y, true);
    frame(x + 150, y - 20, true);  // leaves the knob, moves up 20
    frame(x + 150, y - 30, true);
    // Upward travel counts 4 per pixel: 20 and then 10 make 30, so 512 + 120 = 632. The 150 pixels
    // sideways add nothing.
    EXPECT_EQ(knobs[31], 512 + 4 * 30);
    EXPECT_FALSE(knobEvents.empty());
    frame(x + 150, y - 30, false);
    frame(x + 150, y - 60, false);
    EXPECT_EQ(knobs[31], 512 + 4 * 30) << "released: no longer follows";
}

TEST_F(ImGuiPanel, AKeyReportsPressAndRelease) {
    const ImVec2 o = ImGui::GetStyle().WindowPadding;
    frame(o.x + 1745, o.y + 395, false);  // ##exit
    frame(o.x + 1745, o.y + 395, true);
    frame(o.x + 1745, o.y + 395, false);
    // Exact equality also shows that the hovering frame reports no event.
    EXPECT_EQ(switches, (std::vector<vpanel_test::SwitchEvent>{{4, 0, true}, {4, 0, false}}));
}

TEST_F(ImGuiPanel, AZeroSizedPanelDrawsWithoutHitAreas) {
    frame(10, 10, true, {0, 0});
    EXPECT_TRUE(switches.empty());
    EXPECT_TRUE(knobEvents.empty());
}

TEST_F(ImGuiPanel, WidgetPanelLcdReservesItsArea) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 400));
    ImGui::Begin("lcd");
    const float before = ImGui::GetCursorPosY();
    VPanel::LcdCells cells;
    VPanel::GlyphRom rom;
    VPanel::drawLcd(cells, rom, 5.0f);
    const float after = ImGui::GetCursorPosY();
    ImGui::End();
    ImGui::Render();
    EXPECT_GE(after - before, 130.0f);
    // 1280 rectangles of four vertices each make 5120, and the total has to exceed that.
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 1280 * 4);
}

}  // namespace
