// The in-window file chooser drawn as a modal popup of the immediate-mode UI.
#pragma once

#include "apps/emulator/gui/file_browser.h"

// Call every frame while `open` is set. Shows the chooser titled `title`; returns true in
// the frame a file was chosen (browser.chosen()), and clears `open` when the chooser closes.
bool drawFileBrowser(const char* title, FileBrowser& browser, bool& open);
