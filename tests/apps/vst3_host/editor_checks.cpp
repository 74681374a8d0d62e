// The plug-in's editor in the host's window, through JUCE's VST3 hosting and the shim: the
// editor's screenshot hook after a resize, compared with the reference image, and real mouse
// clicks (through the X server's XTEST extension) on a panel key that reach the processor and
// come back to the host as the key's parameter.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "apps/plugin_engine/host_parameter_table.h"
#include "support/png_reference.h"
#include "tests/apps/vst3_host/check_registry.h"
#include "tests/apps/vst3_host/host_session.h"
#include "tests/apps/vst3_host/machine_run.h"
#include "support/x11_desktop.h"

namespace vst3host {
namespace {

constexpr int kEditorWidth = 1400, kEditorHeight = 756;  // the editor's default size
constexpr float kDesignWidth = 1834.0f;                  // the panel's design width

void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// Runs the message loop until done() holds, for at most `ms`; whether it holds. (The host, the
// X server and the plug-in's editor share the machine with other tests: how long a step takes
// is not known, only what it leads to. The limits below are last guards of a minute or more.)
template <class Done>
bool pumpUntil(Done done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pump(10);
    }
    return true;
}

// Whether the window and every window inside it are mapped, with at least one inside it (the
// plug-in's view): before that a click at the editor's place goes elsewhere.
bool viewableWithViews(Display* d, Window w, int depth = 0) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return false;
    bool ok = depth > 0 || n > 0;
    for (unsigned i = 0; i < n && ok; ++i) ok = viewableWithViews(d, children[i], depth + 1);
    if (children) XFree(children);
    return ok;
}

// Whether the pointer is over the plug-in's own window at the editor's full size: the host's
// window, inside it the host's frame for the view, inside that the plug-in's window, which gets
// its size after it appeared.
bool pointerOverPluginView(Display* d, Window top) {
    Window root = 0, child = 0, w = top;
    int rootX = 0, rootY = 0, x = 0, y = 0, depth = 0;
    unsigned mask = 0;
    while (XQueryPointer(d, w, &root, &child, &rootX, &rootY, &x, &y, &mask) && child) {
        w = child;
        ++depth;
    }
    XWindowAttributes a;
    return depth >= 2 && XGetWindowAttributes(d, w, &a) && a.width == kEditorWidth && a.height == kEditorHeight;
}

Window editorWindow(juce::Component& editor) {
    juce::ComponentPeer* peer = editor.getPeer();
    return peer ? reinterpret_cast<Window>(peer->getNativeHandle()) : 0;
}

bool editorOnScreen(juce::Component& editor) {
    juce::ComponentPeer* peer = editor.getPeer();
    if (!peer || !editor.isShowing()) return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const bool ok = viewableWithViews(d, editorWindow(editor));
    XCloseDisplay(d);
    return ok;
}

constexpr int kGuardMs = 60000;

// The host's window around the plug-in's editor, on the desktop; `beforeShown` sees the editor
// just made, before any message is dispatched (so before its timer's first tick).
std::unique_ptr<juce::AudioProcessorEditor> openEditor(
    juce::AudioPluginInstance& p, const std::function<void(juce::AudioProcessorEditor&)>& beforeShown = {}) {
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditorIfNeeded());
    if (!editor) return nullptr;
    if (beforeShown) beforeShown(*editor);
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(0);
    editor->setVisible(true);
    pump(300);
    if (!pumpUntil([&] { return editorOnScreen(*editor); }, kGuardMs))
        std::printf("the editor's windows are not all mapped\n");
    return editor;
}

std::string tempPath(const char* name) {
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getChildFile(juce::String(name) + "_" + juce::String(::getpid()))
        .getFullPathName()
        .toStdString();
}

// Moves the pointer to the screen's bottom-right corner, away from the editor (so that no
// knob shows its tooltip in a screenshot).
void pointerAway() {
    if (Display* d = XOpenDisplay(nullptr)) {
        const int screen = DefaultScreen(d);
        XWarpPointer(d, None, RootWindow(d, screen), 0, 0, 0, 0, DisplayWidth(d, screen) - 1,
                     DisplayHeight(d, screen) - 1);
        XSync(d, False);
        XCloseDisplay(d);
    }
}

Outcome editorShot(const Options& o) {
    if (!o.display) return Outcome::skip;
    pointerAway();
    const std::string shot = tempPath("vq4k_editor_shot") + ".png";
    ::setenv("VQ4K_EDITORSHOT", shot.c_str(), 1);
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(p != nullptr, "not created");
    p->prepareToPlay(48000.0, 256);
    // The host makes the window smaller; the editor's test hook sets its size back at its
    // 60th tick and takes the shot at its 180th (5.4 s after opening on an idle machine). The
    // host's resize comes before the first tick, however long the window takes to appear.
    int openedWidth = 0, openedHeight = 0, resizedWidth = 0, resizedHeight = 0;
    auto editor = openEditor(*p, [&](juce::AudioProcessorEditor& e) {
        openedWidth = e.getWidth();
        openedHeight = e.getHeight();
        e.setSize(1000, 575);
        resizedWidth = e.getWidth();
        resizedHeight = e.getHeight();
    });
    HOST_EXPECT(editor != nullptr, "no editor");
    HOST_EXPECT(openedWidth == kEditorWidth && openedHeight == kEditorHeight, "opened at %d x %d", openedWidth,
                openedHeight);
    HOST_EXPECT(resizedWidth == 1000, "the host's resize left %d x %d", resizedWidth, resizedHeight);
    // The report is written before the picture, which appears whole (written aside, then
    // moved into place).
    pumpUntil([&] { return juce::File(shot).existsAsFile(); }, 2 * kGuardMs);
    HOST_EXPECT(juce::File(shot).existsAsFile(), "no screenshot at %s", shot.c_str());
    HOST_EXPECT(editor->getWidth() == kEditorWidth && editor->getHeight() == kEditorHeight,
                "after the editor's resize the host's window is %d x %d", editor->getWidth(), editor->getHeight());
    editor.reset();
    pump(50);

    const juce::String report = juce::File(shot + ".txt").loadFileAsString();
    std::printf("report:\n%s", report.toRawUTF8());
    // Without a machine folder the status line, which the editor shows, says why nothing plays.
    HOST_EXPECT(report.startsWith("The VQ4400 folder (flash.bin + boot-362.bin, the latter beside it or in its 'full FW' "
                                  "subfolder) was not found - Settings: Choose the VQ4400 folder.\r\n"),
                "the status line does not say that the machine folder was not found");
    HOST_EXPECT(report.contains("\r\neditor 1400 x 756 (scale 1.00), last panel draw "), "report without the size");
    HOST_EXPECT(report.contains("drawn pots: CUTOFF 512 RESONANCE 512 EG1 ATTACK 512 LEVEL 512 TEMPO 512 (follow 0)"),
                "report without the pots");
    const vq4k_test::RgbaImage got = vq4k_test::readPng(shot);
    HOST_EXPECT(got.ok && got.width == kEditorWidth && got.height == kEditorHeight, "the PNG is %u x %u (ok %d)",
                got.width, got.height, got.ok);
    const vq4k_test::ImageDifference d =
        vq4k_test::compareWithReference(got, std::string(VQ4K_EDITOR_REFERENCE_DIR) + "/editor_no_machine.png");
    std::printf("against the reference: mean difference %.3f, %.4f %% of the pixels off, largest %d\n", d.meanAbs,
                100.0 * d.fractionOff, d.maxDiff);
    HOST_EXPECT(d.withinTolerance(), "the shot differs from the reference (kept at %s)", shot.c_str());
    juce::File(shot).deleteFile();
    juce::File(shot + ".txt").deleteFile();
    HOST_EXPECT(vq4k_test::x11ErrorCount() == 0, "%d X errors", vq4k_test::x11ErrorCount());
    return Outcome::pass;
}

// The values a host-side parameter took, in order. The plug-in may report a change on a thread
// of its own while the check reads the log on the host's thread, so every access takes the lock.
struct ValueLog : juce::AudioProcessorParameter::Listener {
    struct Seen {
        size_t count = 0;
        float first = -1.0f, last = -1.0f;
        int gestures = 0;
        int gestureEnds = 0;  // the editor ends a gesture once no mouse button is down
    };
    void parameterValueChanged(int, float v) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.push_back(v);
    }
    void parameterGestureChanged(int, bool starting) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++(starting ? m_gestures : m_gestureEnds);
    }
    Seen seen() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        Seen s;
        s.count = m_values.size();
        if (!m_values.empty()) s.first = m_values.front(), s.last = m_values.back();
        s.gestures = m_gestures;
        s.gestureEnds = m_gestureEnds;
        return s;
    }
    void clearValues() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_values;
    int m_gestures = 0;
    int m_gestureEnds = 0;
};

// Keeps a listener on a parameter for a scope, so that an early return of a check does not leave
// it registered past its lifetime.
struct ListenerScope {
    ListenerScope(juce::AudioProcessorParameter& parameter, juce::AudioProcessorParameter::Listener& listener)
        : m_parameter(parameter), m_listener(listener) {
        m_parameter.addListener(&m_listener);
    }
    ~ListenerScope() { m_parameter.removeListener(&m_listener); }
    ListenerScope(const ListenerScope&) = delete;
    ListenerScope& operator=(const ListenerScope&) = delete;

private:
    juce::AudioProcessorParameter& m_parameter;
    juce::AudioProcessorParameter::Listener& m_listener;
};

constexpr float kPanelScale = std::min(static_cast<float>(kEditorHeight - 30) / 951.0f, kEditorWidth / kDesignWidth);

// The screen position of a point of the panel's design, in the editor's default size.
juce::Point<int> designToScreen(juce::Point<int> editorOnScreen, float designX, float designY) {
    const float left = (kEditorWidth - kDesignWidth * kPanelScale) / 2.0f;
    return {editorOnScreen.x + static_cast<int>(std::lround(left + designX * kPanelScale)),
            editorOnScreen.y + static_cast<int>(std::lround(30.0f + designY * kPanelScale))};
}

// Moves the pointer a pixel to the right and back. An event that the plug-in's X connection
// has already read into its queue (while it waited for a reply to a request of its own) does
// not wake the plug-in's loop, as nothing more is readable on the connection, until the next
// event comes; on a loaded machine a click can wait there. A user's pointer is never still for
// long; the test's is moved by this while it waits for what a click or press leads to.
void nudgePointer(Display* d, int x, int y) {
    XTestFakeMotionEvent(d, -1, x + 1, y, CurrentTime);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
}

// A click with the X server's test extension at a point of the panel's design, in the
// editor's default size; shift held when asked. After the release the loop runs until
// `handled` holds (a minute as the last guard): the caller names what shows that the editor
// has taken both events; then a little longer, so that a late change still shows.
template <class Handled>
void clickAt(Display* d, juce::Component& editor, float designX, float designY, bool shift, const char* what,
             Handled handled) {
    const juce::Point<int> at = designToScreen(editor.getScreenPosition(), designX, designY);
    const int x = at.x, y = at.y;
    const KeyCode shiftKey = XKeysymToKeycode(d, XK_Shift_L);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
    pump(100);
    if (!pumpUntil([&] { return pointerOverPluginView(d, editorWindow(editor)); }, kGuardMs))
        std::printf("the pointer is not over the plug-in's view at its full size\n");
    if (shift) XTestFakeKeyEvent(d, shiftKey, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
    pump(150);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shiftKey, False, CurrentTime);
    XFlush(d);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (!pumpUntil(handled, 500) && std::chrono::steady_clock::now() < deadline) nudgePointer(d, x, y);
    if (!handled()) std::printf("the editor did not show the %s within a minute\n", what);
    pump(150);
}

// The display for clicks made with the X server's test extension; null when it cannot be opened.
// A server without the extension sets noXTest (the check is then not run).
Display* openXTestDisplay(bool& noXTest) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (XTestQueryExtension(d, &event, &error, &major, &minor)) return d;
    std::printf("the X server has no XTEST extension: not run\n");
    XCloseDisplay(d);
    noXTest = true;
    return nullptr;
}

Outcome editorClick(const Options& o) {
    if (!o.display) return Outcome::skip;
    bool noXTest = false;
    Display* d = openXTestDisplay(noXTest);
    if (noXTest) return Outcome::skip;
    HOST_EXPECT(d != nullptr, "no display");
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(p != nullptr, "not created");
    p->prepareToPlay(48000.0, 256);
    auto editor = openEditor(*p);
    HOST_EXPECT(editor != nullptr, "no editor");
    HOST_EXPECT(editor->getWidth() == kEditorWidth, "editor %d wide", editor->getWidth());

    // The OSC 1 WAVE key (switch row 0, column 7) at (311, 272) of the design.
    const int index = hostparams::indexOf("k_o1wave");
    HOST_EXPECT(index >= 0, "no k_o1wave parameter");
    juce::AudioProcessorParameter* key = p->getParameters()[index];
    ValueLog log;
    {
        ListenerScope listening(*key, log);
        clickAt(d, *editor, 311.0f, 272.0f, false, "first click", [&] {
            const ValueLog::Seen v = log.seen();
            return v.count >= 2 && v.last == 0.0f && v.gestureEnds >= 1;
        });
        const ValueLog::Seen v = log.seen();
        std::printf("a click: %zu values, %d gestures (%d ended), now %.1f\n", v.count, v.gestures, v.gestureEnds,
                    key->getValue());
        HOST_EXPECT(v.count >= 2 && v.first == 1.0f && v.last == 0.0f, "the key's parameter took %zu values (first %.1f)",
                    v.count, v.first);
        HOST_EXPECT(v.gestures >= 1, "no change gesture");

        // Shift-click latches the key (it stays pressed); a second click lets it go.
        // (Each click ends with a gesture: the press changes the key, or the release does.)
        log.clearValues();
        const int ends = log.seen().gestureEnds;
        clickAt(d, *editor, 311.0f, 272.0f, true, "shift-click", [&] { return log.seen().gestureEnds > ends; });
        HOST_EXPECT(key->getValue() == 1.0f, "after a shift-click the key reads %.1f", key->getValue());
        const int latchedEnds = log.seen().gestureEnds;
        clickAt(d, *editor, 311.0f, 272.0f, false, "second click",
                [&] { return log.seen().gestureEnds > latchedEnds && key->getValue() == 0.0f; });
        HOST_EXPECT(key->getValue() == 0.0f, "after the second click the key reads %.1f", key->getValue());
    }

    // Processing goes on after the clicks.
    HOST_EXPECT(processBlocks(*p, 8, 256, 256).ok(), "unclean output");
    editor.reset();
    pump(50);
    XCloseDisplay(d);
    HOST_EXPECT(vq4k_test::x11ErrorCount() == 0, "%d X errors", vq4k_test::x11ErrorCount());
    return Outcome::pass;
}

// The mean brightness (0-255) of a square of the screen around a point of the panel's design.
double brightnessAt(Display* d, juce::Point<int> editorOnScreen, float designX, float designY, float halfSide) {
    const int half = static_cast<int>(halfSide * kPanelScale);
    const juce::Point<int> centre = designToScreen(editorOnScreen, designX, designY);
    const int x = centre.x - half, y = centre.y - half;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(2 * half),
                              static_cast<unsigned>(2 * half), AllPlanes, ZPixmap);
    if (!image) return -1.0;
    double sum = 0.0;
    for (int j = 0; j < 2 * half; ++j)
        for (int i = 0; i < 2 * half; ++i) {
            const unsigned long px = XGetPixel(image, i, j);
            sum += static_cast<double>(((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF)) / 3.0;
        }
    XDestroyImage(image);
    return sum / (4.0 * half * half);
}

// The test firmware lights LED row r + 1, line c while switch row r, column c is held. The
// OSC 1 WAVE key is switch row 0, column 7; LED row 1, line 7 is the lamp of program key 16
// (at (1778, 855) of the design). The witness is the X server's own pixels of that key.
Outcome editorClickFirmware(const Options& o) {
    if (!o.display) return Outcome::skip;
    bool noXTest = false;
    Display* d = openXTestDisplay(noXTest);
    if (noXTest) return Outcome::skip;
    HOST_EXPECT(d != nullptr, "no display");
    pointerAway();
    MachineHome home;
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(p != nullptr, "not created");
    p->prepareToPlay(48000.0, 256);
    std::atomic<bool> stop{false};
    std::atomic<long long> played{0};
    std::thread audio([&] {
        for (unsigned i = 0; !stop.load(); ++i) {
            processBlocks(*p, 1, 256, 256, i);
            played.fetch_add(256);
        }
    });
    // Waits until the machine has run `seconds` more and at least `ms` have passed.
    auto runMachine = [&](double seconds, int ms) {
        const long long until = played.load() + static_cast<long long>(seconds * 48000.0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        pump(ms);
        while (played.load() < until && std::chrono::steady_clock::now() < deadline) pump(20);
    };
    auto editor = openEditor(*p);
    const auto finish = [&] {
        stop = true;
        audio.join();
    };
    if (!editor) {
        finish();
        HOST_EXPECT(false, "no editor");
    }
    runMachine(0.6, 100);
    const juce::Point<int> at = editor->getScreenPosition();
    const float padX = 258.0f + 15.0f * 101.33f, padY = 855.0f;
    const float neighbourX = 258.0f + 14.0f * 101.33f;  // program key 15: LED row 1, line 6
    const double before = brightnessAt(d, at, padX, padY, 24.0f);
    const double neighbourBefore = brightnessAt(d, at, neighbourX, padY, 24.0f);

    const juce::Point<int> key = designToScreen(at, 311.0f, 272.0f);  // OSC 1 WAVE
    const int x = key.x, y = key.y;
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
    pump(100);
    // The press goes through the X server, the editor, the firmware's switch scan, its lamp
    // output and the editor's next lamp read: the lamp is waited for (a minute as the last
    // guard) while the machine runs on: lit, it is more than 20 from its first brightness;
    // let go, it fades back to within 5 of it (the checks below).
    auto lampAfter = [&](bool lit) {
        auto reached = [&](double now) {
            return lit ? std::fabs(now - before) > 20.0 : std::fabs(now - before) < 5.0;
        };
        double now = brightnessAt(d, at, padX, padY, 24.0f);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        for (int i = 1; !reached(now) && std::chrono::steady_clock::now() < deadline; ++i) {
            runMachine(0.01, 20);
            if (i % 25 == 0) nudgePointer(d, x, y);
            now = brightnessAt(d, at, padX, padY, 24.0f);
        }
        return now;
    };
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XFlush(d);
    runMachine(0.1, 100);
    const double held = lampAfter(true);
    const double neighbourHeld = brightnessAt(d, at, neighbourX, padY, 24.0f);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    runMachine(0.1, 100);
    const double after = lampAfter(false);
    finish();
    editor.reset();
    pump(50);
    XCloseDisplay(d);
    std::printf("program key 16: brightness %.1f before, %.1f while OSC 1 WAVE is held, %.1f after\n", before, held,
                after);
    HOST_EXPECT(before >= 0 && held >= 0 && after >= 0, "the screen could not be read");
    std::printf("program key 15: brightness %.1f before, %.1f while held\n", neighbourBefore, neighbourHeld);
    // A lit lamp paints the key in its lamp colour.
    HOST_EXPECT(std::fabs(held - before) > 20.0, "the key's lamp did not light (%.1f -> %.1f)", before, held);
    HOST_EXPECT(std::fabs(neighbourHeld - neighbourBefore) < 5.0, "another key changed too (%.1f -> %.1f)",
                neighbourBefore, neighbourHeld);
    HOST_EXPECT(std::fabs(after - before) < 5.0, "the lamp stays at %.1f after the release (%.1f before)", after,
                before);
    HOST_EXPECT(vq4k_test::x11ErrorCount() == 0, "%d X errors", vq4k_test::x11ErrorCount());
    return Outcome::pass;
}

const Register r1("editor-shot", "the editor resized by its test hook and captured to PNG, as the reference",
                  editorShot);
const Register r2("editor-click", "mouse clicks on a panel key reach the processor and the host's parameter",
                  editorClick);
const Register r3("editor-click-firmware",
                  "a held click on a panel key reaches the firmware, whose LED for it lights in the editor",
                  editorClickFirmware);

}  // namespace
}  // namespace vst3host
