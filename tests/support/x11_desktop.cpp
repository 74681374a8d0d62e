/*
 * Interns window-manager atoms over a connection that is never closed and counts the errors Xlib
 * reports. Xlib keeps one error handler per process, so errors from connections opened elsewhere
 * land in the same counter, which is read but never reset.
 */
#include "support/x11_desktop.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace vq4k_test {

namespace {

std::atomic<int> errors{0};
Display* atomsDisplay = nullptr;  // kept open: a server resets (and forgets atoms) when its last client leaves

int onXError(Display* display, XErrorEvent* event) {
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::printf("X error: %s (request %d.%d, resource 0x%lx)\n", text, event->request_code, event->minor_code,
                event->resourceid);
    std::fflush(stdout);
    errors.fetch_add(1);
    return 0;
}

}  // namespace

bool prepareX11() {
    // A repeat call after success changes nothing; after a failed open the pointer is still null,
    // so the next call tries again.
    if (atomsDisplay) return true;
    XInitThreads();
    XSetErrorHandler(onXError);
    atomsDisplay = XOpenDisplay(nullptr);
    if (!atomsDisplay) return false;
    const char* wmAtoms[] = {
        "WM_PROTOCOLS",  "WM_DELETE_WINDOW",    "WM_TAKE_FOCUS",       "_NET_WM_PING",
        "WM_STATE",      "WM_CHANGE_STATE",     "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"};
    for (const char* name : wmAtoms) XInternAtom(atomsDisplay, name, False);
    XSync(atomsDisplay, False);
    return true;
}

int x11ErrorCount() { return errors.load(); }

}  // namespace vq4k_test
