// The window over GLFW, OpenGL 3.3 core and the UI's GLFW and OpenGL 3 back ends.
#include "apps/emulator/gui/host_window.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <array>
#include <cstring>

#include "apps/emulator/gui/frame_limiter.h"
#include "apps/emulator/gui/gui_log.h"
#include "apps/emulator/gui/panel_font.h"
#include "apps/emulator/gui/primary_button.h"
#include "imgui.h"
#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"

namespace {

// Runs a GLFW window with an OpenGL 3.3 context and the UI's back ends on top. A frame goes
// through pollEvents, beginFrame, the caller's drawing, render and present, which swaps the
// buffers and applies the frame limit. Callbacks during polling collect button changes and key
// presses in Impl, and beginFrame hands them on, with a scripted pointer taking the place of the
// real position. The error text is a static because GLFW's error callback receives no window or
// user pointer.
std::string& glfwErrorText() {
    static std::string text;
    return text;
}

void onGlfwError(int code, const char* description) {
    glfwErrorText() = "GLFW error " + std::to_string(code) + ": " + (description ? description : "");
}

}  // namespace

// Each flag is set only once its layer is up, so the destructor can undo a start that stopped at
// any step.
struct HostWindow::Impl {
    GLFWwindow* window = nullptr;
    bool glfwUp = false;
    bool imguiUp = false;
    bool glfwBackendUp = false;
    bool glBackendUp = false;
    ImFont* panelFont = nullptr;
    std::optional<ScriptedPointer> pointer;
    // The last scripted button state, kept so that only changes are queued.
    bool scriptedDown = false;
    double limit = 60;
    std::unique_ptr<FrameLimiter> limiter;

    // Input as the window system reported it, event by event (see primary_button.h).
    PrimaryButtonEvents button;
    bool cursorKnown = false;
    float cursorX = 0, cursorY = 0;  // the pointer as of the last motion event
    // Presses gather in keysPending between frames and move to keysThisFrame for exactly one
    // frame; both are indexed by HostKey.
    std::array<bool, 2> keysPending{};
    std::array<bool, 2> keysThisFrame{};

    static Impl& of(GLFWwindow* w) { return *static_cast<Impl*>(glfwGetWindowUserPointer(w)); }

    // Installed before the UI's back end, which calls them first from its own.
    static void onCursor(GLFWwindow* w, double x, double y) {
        Impl& m = of(w);
        m.cursorKnown = true;
        m.cursorX = static_cast<float>(x);
        m.cursorY = static_cast<float>(y);
    }
    static void onButton(GLFWwindow* w, int button, int action, int) {
        if (button != GLFW_MOUSE_BUTTON_LEFT || (action != GLFW_PRESS && action != GLFW_RELEASE)) return;
        Impl& m = of(w);
        // A press can arrive before any motion event, so the position is asked for once.
        if (!m.cursorKnown) {
            double x = 0, y = 0;
            glfwGetCursorPos(w, &x, &y);
            onCursor(w, x, y);
        }
        // Stamped while the event is handled, so click timing does not depend on when the next
        // frame begins.
        m.button.push(action == GLFW_PRESS, glfwGetTime(), m.cursorX, m.cursorY);
    }
    static void onKey(GLFWwindow* w, int key, int, int action, int mods) {
        // Key repeats and releases do not count, nor do presses with Ctrl, Alt or Super; Shift is
        // let through.
        if (action != GLFW_PRESS || (mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER))) return;
        Impl& m = of(w);
        if (key == GLFW_KEY_F5) m.keysPending[static_cast<size_t>(HostKey::F5)] = true;
        if (key == GLFW_KEY_R) m.keysPending[static_cast<size_t>(HostKey::R)] = true;
    }

    // Reverse order of starting: the back ends need the UI context, and the OpenGL one also needs
    // the window's context to free its objects.
    ~Impl() {
        if (glBackendUp) ImGui_ImplOpenGL3_Shutdown();
        if (glfwBackendUp) ImGui_ImplGlfw_Shutdown();
        if (imguiUp) ImGui::DestroyContext();
        if (window) glfwDestroyWindow(window);
        if (glfwUp) glfwTerminate();
    }
};

HostWindow::HostWindow() : m(std::make_unique<Impl>()) {}

HostWindow::~HostWindow() = default;

std::unique_ptr<HostWindow> HostWindow::open(const HostWindowOptions& options, std::string& error) {
    // Every early return below destroys this object, and with it whatever had already been
    // started.
    std::unique_ptr<HostWindow> w(new HostWindow());
    Impl& m = *w->m;
    // GLFW allows this before glfwInit, and it must come first for the reason of a failed start to
    // be captured.
    glfwSetErrorCallback(onGlfwError);
    glfwErrorText().clear();
    if (!glfwInit()) {
        error = "cannot open a window (no display?): " + glfwErrorText();
        return nullptr;
    }
    m.glfwUp = true;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
    m.window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (!m.window) {
        error = "cannot create an OpenGL 3.3 window: " + glfwErrorText();
        return nullptr;
    }
    glfwSetWindowPos(m.window, options.x, options.y);
    // Must precede the callbacks, which reach Impl through this pointer. Impl lives on the heap,
    // so its address holds when the HostWindow pointer is handed to the caller.
    glfwSetWindowUserPointer(m.window, &m);
    glfwSetCursorPosCallback(m.window, &Impl::onCursor);
    glfwSetMouseButtonCallback(m.window, &Impl::onButton);
    glfwSetKeyCallback(m.window, &Impl::onKey);
    glfwMakeContextCurrent(m.window);
    // Acts on the current context, hence after glfwMakeContextCurrent.
    glfwSwapInterval(1);

    m.limit = options.frameRateLimit;
    // Only a negative option is derived from the monitor; 0 is kept and means no limit.
    if (m.limit < 0) {
        const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
        // An unknown rate or one above 480 counts as 60, which gives a limit of 66.
        const double refresh = mode && mode->refreshRate > 0 && mode->refreshRate <= 480 ? mode->refreshRate : 60;
        // A little above the refresh rate: a display that paces the swap is never held back
        // further, and one that does not (a virtual display) still gets a bounded frame rate.
        m.limit = refresh * 1.1;
    }
    m.limiter = std::make_unique<FrameLimiter>(m.limit);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    m.imguiUp = true;
    ImGuiIO& io = ImGui::GetIO();
    // Keeps the UI from saving its window layout in a file of its own.
    io.IniFilename = nullptr;
    ImGui::StyleColorsDark();
    // Added first because the UI uses the first font as its default; the panel font is only used
    // where asked for.
    io.Fonts->AddFontDefault();
    const std::string fontPath = options.panelFontPath.empty() ? findPanelFont() : options.panelFontPath;
    if (!fontPath.empty()) {
        m.panelFont = io.Fonts->AddFontFromFileTTF(fontPath.c_str(), options.panelFontSize);
        if (!m.panelFont)
            guiLogf("[THIN-GUI] panel font %s could not be loaded; using the built-in font", fontPath.c_str());
    }
    if (!ImGui_ImplGlfw_InitForOpenGL(m.window, true)) {
        error = "the UI's window back end did not start";
        return nullptr;
    }
    m.glfwBackendUp = true;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        error = "the UI's OpenGL 3 back end did not start";
        return nullptr;
    }
    m.glBackendUp = true;
    return w;
}

bool HostWindow::closeRequested() const { return glfwWindowShouldClose(m->window); }

void HostWindow::requestClose() { glfwSetWindowShouldClose(m->window, GLFW_TRUE); }

void HostWindow::pollEvents() { glfwPollEvents(); }

void HostWindow::beginFrame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    if (m->pointer) {
        // The position and Shift are set anew each frame, while the wheel is added each frame for
        // as long as this pointer stays set.
        io.MousePos = ImVec2(m->pointer->x, m->pointer->y);
        io.KeyShift = m->pointer->shift;
        io.MouseWheel += m->pointer->wheel;
    }
    // The UI's own back end would merge the presses of one frame into one and time a
    // double-click by its frames; the button is taken from the queue of events instead.
    const PrimaryButtonEvents::Frame b = m->button.nextFrame(io.MouseDoubleClickTime, io.MouseDoubleClickMaxDist);
    io.MouseDown[0] = b.down;
    // Places the pointer where the button event happened, so a click hits its target even if the
    // mouse has moved on since.
    if (b.atEvent && !m->pointer) io.MousePos = ImVec2(b.x, b.y);
    m->keysThisFrame = m->keysPending;
    m->keysPending = {};
    ImGui::NewFrame();
    // The UI counted the clicks by its frames' times; the window system's times count.
    if (b.clicks > 0) {
        io.MouseClickedCount[0] = io.MouseClickedLastCount[0] = static_cast<ImU16>(b.clicks);
        io.MouseDoubleClicked[0] = b.clicks == 2;
    }
}

void HostWindow::render(float red, float green, float blue, float alpha) {
    ImGui::Render();
    int w = 0, h = 0;
    // The framebuffer is measured in pixels, which can differ from the window size on a scaled
    // display.
    glfwGetFramebufferSize(m->window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(red, green, blue, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// Call between render and present, as the back buffer's content is undefined after a swap. A
// window without area gives false, and the image is left untouched on failure.
bool HostWindow::readBackBuffer(RgbaImage& image) {
    int w = 0, h = 0;
    glfwGetFramebufferSize(m->window, &w, &h);
    if (w <= 0 || h <= 0) return false;
    std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(w) * h * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    if (glGetError() != GL_NO_ERROR) return false;
    image.width = w;
    image.height = h;
    image.pixels.resize(bottomUp.size());
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    // OpenGL delivers the bottom row first; with a height of 480, image row 0 comes from row 479.
    for (int y = 0; y < h; ++y)
        std::memcpy(&image.pixels[static_cast<std::size_t>(y) * row],
                    &bottomUp[static_cast<std::size_t>(h - 1 - y) * row], row);
    return true;
}

void HostWindow::present() {
    glfwSwapBuffers(m->window);
    // Waiting after the swap shows the finished frame before the pause.
    m->limiter->wait();
}

ImFont* HostWindow::panelFont() const { return m->panelFont; }

int HostWindow::framebufferWidth() const {
    int w = 0, h = 0;
    glfwGetFramebufferSize(m->window, &w, &h);
    return w;
}

int HostWindow::framebufferHeight() const {
    int w = 0, h = 0;
    glfwGetFramebufferSize(m->window, &w, &h);
    return h;
}

double HostWindow::frameRateLimit() const { return m->limit; }

// The new limiter has no deadline yet, so its first wait does not sleep. A negative rate here
// means no limit and is not derived from the monitor.
void HostWindow::setFrameRateLimit(double framesPerSecond) {
    m->limit = framesPerSecond;
    m->limiter = std::make_unique<FrameLimiter>(framesPerSecond);
}

bool HostWindow::keyPressed(HostKey key) const {
    // While a text field has the keyboard, typing an "r" must not trigger the shortcut.
    return m->keysThisFrame[static_cast<size_t>(key)] && !ImGui::GetIO().WantTextInput;
}

void HostWindow::setScriptedPointer(std::optional<ScriptedPointer> pointer) {
    const bool down = pointer && pointer->primaryDown;
    if (down != m->scriptedDown) {
        // Removing a pointer whose button was down queues a release at its last position, so the
        // button does not stay held.
        const ScriptedPointer at = pointer ? *pointer : m->pointer.value_or(ScriptedPointer{});
        m->button.push(down, glfwGetTime(), at.x, at.y);
    }
    m->scriptedDown = down;
    m->pointer = pointer;
}

namespace {

// The image is read from the back buffer, so the frame must be rendered but not yet presented; the
// writer passed in decides the format.
bool saveWindowImage(HostWindow& window, const std::string& path, bool (*write)(const std::string&, const RgbaImage&)) {
    RgbaImage image;
    if (!window.readBackBuffer(image)) {
        guiLogf("[THIN-GUI] screenshot %s not written: the frame could not be read", path.c_str());
        return false;
    }
    return write(path, image);
}

}  // namespace

bool saveWindowBmp(HostWindow& window, const std::string& path) { return saveWindowImage(window, path, writeBmp32); }

bool saveWindowPng(HostWindow& window, const std::string& path) { return saveWindowImage(window, path, writePng); }
