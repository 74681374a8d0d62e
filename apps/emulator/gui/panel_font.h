// The font of the drawn panel: a bold sans-serif TrueType face from the system's font
// packages, found by path.
#pragma once

#include <string>
#include <vector>

// The faces tried, in order (narrow bold first: the panel's legends are dense).
std::vector<std::string> panelFontCandidates();

// The first candidate that is a readable file, or "" after a log line that says which
// package to install; the panel then uses the UI's built-in font.
std::string findPanelFont(const std::vector<std::string>& candidates = panelFontCandidates());
