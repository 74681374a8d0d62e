// The primary mouse button as the window system reports it, press by press, handed to the UI
// one change per frame. A frame takes longer than a click when the panel is drawn in software:
// then a press and its release both fall between two frames, and so may a whole double-click.
// Each change is still seen in a frame of its own, and a double-click is told by the times at
// which the window took the two presses from the window system (the start of the frame they
// arrived in), however many frames of the UI it takes to hand them over.
#pragma once

#include <deque>

class PrimaryButtonEvents {
public:
    // What the UI is to see in the next frame.
    struct Frame {
        bool down = false;     // the button is held
        int clicks = 0;        // a press in this frame: 1, 2 for the second of a double-click, 3 ...
        bool atEvent = false;  // this frame carries a press or release from the queue
        float x = 0, y = 0;    // where the pointer was at that press or release
    };

    // One press or release, at `seconds` on a steady clock, with the pointer at (x, y).
    void push(bool pressed, double seconds, float x, float y);

    // Takes the next change from the queue. A press counts on from the previous press when it
    // follows it by less than `doubleClickSeconds` and lies within `maxDistance` of it;
    // otherwise it is a first click.
    Frame nextFrame(double doubleClickSeconds, float maxDistance);

    bool down() const { return m_down; }

private:
    struct Event {
        bool pressed;
        double seconds;
        float x, y;
    };
    std::deque<Event> m_events;
    bool m_down = false;
    int m_clicks = 0;  // the count of the last press (0: none yet)
    double m_pressSeconds = 0;
    float m_pressX = 0, m_pressY = 0;
};
