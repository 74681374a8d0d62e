/*
 * Answers hit tests from the mouse record and makes the capture itself, so among overlapping
 * widgets the one asked first wins a press.
 */
#include "apps/plugin_engine/editor/input_backend.h"

namespace vq4keditor {

VPanel::InteractResult InputBackend::interact(const char* id, VPanel::Point min, VPanel::Point max) {
    VPanel::InteractResult r;
    const bool inside = m_mouse.over(min.x, min.y, max.x, max.y);
    // Capturing comes before held is worked out, so the pass that sees the press already reports
    // the widget as held.
    if (m_mouse.pressed && inside && m_mouse.capturedId.empty()) m_mouse.capturedId = id;
    r.held = !m_mouse.capturedId.empty() && m_mouse.capturedId == id;
    const bool otherCaptured = !m_mouse.capturedId.empty() && m_mouse.capturedId != id;
    if (inside && !otherCaptured) {
        r.hovered = 1;
        r.doubleClicked = m_mouse.doubleClicked;
    }
    r.shift = m_mouse.shift;
    // The drag follows the holder even outside its rectangle; the wheel needs the mouse over the
    // widget.
    r.dragDelta = r.held ? m_mouse.dragAccum : 0.0f;
    r.wheel = r.hovered ? m_mouse.wheel : 0.0f;
    return r;
}

}  // namespace vq4keditor
