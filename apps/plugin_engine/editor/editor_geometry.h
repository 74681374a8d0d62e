// The editor's sizes and the panel's place in it: the opening width from the project and the
// global settings, the window size for a width, the size limits, and the panel rectangle
// under the tab strip.
#pragma once

namespace vq4keditor {

inline constexpr int kMinWidth = 700;
inline constexpr int kMinHeight = 380;
inline constexpr int kMaxWidth = 3840;  // also the largest width the project keeps
inline constexpr int kMaxHeight = 2160;
inline constexpr int kDefaultWidth = 1400;
inline constexpr int kTabStripHeight = 30;

// The width the editor opens with: the project's width when it is at least the minimum,
// otherwise the global settings' width when that is, otherwise the default; never more than
// the maximum (a width from a damaged project or settings file would make the editor
// allocate a giant panel image).
int openingWidth(int projectWidth, int settingsWidth);

// The editor's height for a width: the panel at full width under the tab strip.
int heightForWidth(int width);

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

// Where the panel is drawn in the editor's bounds: the largest panel that fits below the tab
// strip, centred horizontally, directly under the strip.
Rect panelRect(Rect bounds);

}  // namespace vq4keditor
