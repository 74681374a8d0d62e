// The file chooser's popup.
#include "apps/emulator/gui/file_browser_view.h"

#include <string>

#include "imgui.h"
#include "imgui_stdlib.h"

// Draws the chooser and passes the user's actions to the FileBrowser, which makes the decisions. A
// double-click on a file, Enter in the name field and the Save or Open button all set one flag, so
// accept() runs at most once a frame, after the name field was stored. An existing file on saving
// leads to a nested popup, whose answer goes to confirmOverwrite(). A choice or a cancel closes
// the popup and clears the caller's flag.
bool drawFileBrowser(const char* title, FileBrowser& browser, bool& open) {
    if (!open) return false;
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    ImGui::SetNextWindowSize(ImVec2(640, 460), ImGuiCond_Appearing);
    bool chosen = false;
    bool keepOpen = true;
    // A false result means the popup is closed, for instance by its title bar button; EndPopup
    // must not be called then.
    if (!ImGui::BeginPopupModal(title, &keepOpen, 0)) {
        open = false;
        return false;
    }
    const bool saving = browser.mode() == FileBrowser::Mode::Save;
    if (ImGui::Button("Up")) browser.up();
    ImGui::SameLine();
    ImGui::TextUnformatted(browser.folder().string().c_str());

    // Room for three rows of controls and one message line; the negative child height leaves that
    // much free below the list.
    const float footer = ImGui::GetFrameHeightWithSpacing() * 3 + ImGui::GetTextLineHeightWithSpacing();
    ImGui::BeginChild("##entries", ImVec2(0, -footer), true);
    // The folder is entered after the loop because enter() rebuilds the very vector being walked.
    std::string enterFolder;
    bool acceptNow = false;
    for (const FileBrowser::Entry& e : browser.entries()) {
        const std::string label = e.folder ? "[" + e.name + "]" : e.name;
        const bool selected = !e.folder && e.name == browser.fileName();
        if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            browser.select(e);
            if (ImGui::IsMouseDoubleClicked(0)) {
                if (e.folder) {
                    enterFolder = e.name;
                } else {
                    acceptNow = true;
                }
            }
        }
    }
    ImGui::EndChild();
    if (!enterFolder.empty()) browser.enter(enterFolder);

    // Read after the list, so a name clicked in this frame already shows in the field.
    std::string name = browser.fileName();
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputText("##name", &name, ImGuiInputTextFlags_EnterReturnsTrue)) acceptNow = true;
    browser.setFileName(name);

    int filter = browser.filter();
    ImGui::SetNextItemWidth(240);
    if (ImGui::BeginCombo("Type", browser.filters()[static_cast<std::size_t>(filter)].label.c_str())) {
        for (int i = 0; i < static_cast<int>(browser.filters().size()); ++i) {
            if (ImGui::Selectable(browser.filters()[static_cast<std::size_t>(i)].label.c_str(), i == filter))
                browser.setFilter(i);
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button(saving ? "Save" : "Open")) acceptNow = true;
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) keepOpen = false;

    if (acceptNow) {
        const FileBrowser::Verdict v = browser.accept();
        if (v == FileBrowser::Verdict::Accepted) chosen = true;
        // Opened at the same window level as the BeginPopupModal below, since popup identifiers
        // depend on the window they are opened in.
        if (v == FileBrowser::Verdict::ConfirmOverwrite) ImGui::OpenPopup("Replace file?");
    }
    if (ImGui::BeginPopupModal("Replace file?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(browser.message().c_str());
        if (ImGui::Button("Replace")) {
            chosen = browser.confirmOverwrite() == FileBrowser::Verdict::Accepted;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Keep it")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    } else if (!browser.message().empty()) {
        ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.35f, 1.0f), "%s", browser.message().c_str());
    }

    if (chosen || !keepOpen) {
        ImGui::CloseCurrentPopup();
        open = false;
    }
    ImGui::EndPopup();
    return chosen;
}
