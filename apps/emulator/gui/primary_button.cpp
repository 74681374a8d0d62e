#include "apps/emulator/gui/primary_button.h"

void PrimaryButtonEvents::push(bool pressed, double seconds, float x, float y) {
    // A queue that is never drained (no frames) must not grow without end: the oldest
    // changes are the ones nobody will see.
    constexpr std::size_t kMaxQueued = 64;
    if (m_events.size() >= kMaxQueued) m_events.pop_front();
    m_events.push_back({pressed, seconds, x, y});
}

PrimaryButtonEvents::Frame PrimaryButtonEvents::nextFrame(double doubleClickSeconds, float maxDistance) {
    Frame f;
    f.down = m_down;
    while (!m_events.empty()) {
        const Event e = m_events.front();
        m_events.pop_front();
        if (e.pressed == m_down) continue;  // no change (a repeat, or one the queue lost)
        m_down = e.pressed;
        f.down = m_down;
        f.atEvent = true;
        f.x = e.x;
        f.y = e.y;
        if (e.pressed) {
            const float dx = e.x - m_pressX, dy = e.y - m_pressY;
            const bool repeated = m_clicks > 0 && e.seconds - m_pressSeconds < doubleClickSeconds &&
                                  dx * dx + dy * dy < maxDistance * maxDistance;
            m_clicks = repeated ? m_clicks + 1 : 1;
            m_pressSeconds = e.seconds;
            m_pressX = e.x;
            m_pressY = e.y;
            f.clicks = m_clicks;
        }
        break;
    }
    return f;
}
