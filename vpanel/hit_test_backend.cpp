// Hit testing from a host's pointer record.
#include "vpanel/hit_test_backend.h"

namespace VPanel {

// Answers the panel's hit tests from one pointer record per frame. beginFrame works out the press
// edge and the previous position and drops the hold once the button is up; interact then lets the
// first matching widget claim the hover and, on a press edge, the hold.
void HitTestBackend::beginFrame(const PointerInput& input) {
    const bool wasDown = m_input.primaryDown;
    // On the first frame this is the current position, so no jump from the far-away default shows
    // up as a drag.
    m_previous = m_hadPointer ? m_input.position : input.position;
    m_hadPointer = true;
    m_input = input;
    m_pressEdge = input.primaryDown && !wasDown;
    if (!input.primaryDown) m_active.clear();
    m_hovered.clear();
    m_tooltip.clear();
}

InteractResult HitTestBackend::interact(const char* id, Point min, Point max) {
    InteractResult r;
    const Point pos = m_input.position;
    const bool inside = pos.x >= min.x && pos.x < max.x && pos.y >= min.y && pos.y < max.y;
    const bool free = m_active.empty() || m_active == id;
    if (inside && free && m_hovered.empty()) {
        r.hovered = 1;
        m_hovered = id;
        if (m_pressEdge && m_active.empty()) m_active = id;
    }
    r.held = !m_active.empty() && m_active == id;
    r.shift = m_input.shift;
    r.doubleClicked = r.hovered && m_input.doubleClicked;
    if (r.held) r.dragDelta = pos.y - m_previous.y;
    if (r.hovered) r.wheel = m_input.wheel;
    return r;
}

}  // namespace VPanel
