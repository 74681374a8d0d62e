/*
 * Works out the editor's sizes from plain numbers, keeping no state.
 */
#include "apps/plugin_engine/editor/editor_geometry.h"

#include <algorithm>
#include <cmath>

#include "vpanel/panel_layout.h"

namespace vq4keditor {

int openingWidth(int projectWidth, int settingsWidth) {
    // A project width of 0 with a settings width of 5000 takes the 5000, which is then cut to
    // 3840.
    int w = kDefaultWidth;
    if (projectWidth >= kMinWidth) {
        w = projectWidth;
    } else if (settingsWidth >= kMinWidth) {
        w = settingsWidth;
    }
    return std::min(w, kMaxWidth);
}

int heightForWidth(int width) {
    return static_cast<int>(std::lround(static_cast<float>(width) * VPanel::kDesignHeight / VPanel::kDesignWidth)) +
           kTabStripHeight;
}

Rect panelRect(Rect bounds) {
    // Without room below the strip the height counts as 0, so the scale cannot turn negative
    // through it.
    const float available = bounds.h < kTabStripHeight + 1 ? 0.0f : bounds.h - kTabStripHeight;
    // The smaller of the two scales fits both ways and keeps the panel's proportions.
    const float s = std::min(available / VPanel::kDesignHeight, bounds.w / VPanel::kDesignWidth);
    Rect r;
    r.w = VPanel::kDesignWidth * s;
    r.h = VPanel::kDesignHeight * s;
    r.x = bounds.x + (bounds.w - r.w) / 2.0f;
    r.y = bounds.y + kTabStripHeight;
    return r;
}

}  // namespace vq4keditor
