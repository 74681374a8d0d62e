// The frame time of the panel window with each of its panels, the vector panel and the widget
// panel, drawn by Mesa's software OpenGL with the whole process on one core: how long a frame
// takes from one to the next (events, the UI, drawing, presenting), with no frame limit. The
// machine is switched off (VOLUME at 0), so only the window works. Each panel runs in a child
// process of its own (one window per process); the program prints both and their ratio.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/gui/panel_frame_bench [seconds per panel, default 5]
//
// It pins itself to the first core it may run on and asks Mesa for llvmpipe with one thread
// (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER, LP_NUM_THREADS), unless they are set already.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/emulator/gui/host_window.h"
#include "apps/emulator/gui/thin_gui.h"
#include "machine/vq4k_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
    int frames = 0;
    double meanMs = 0, medianMs = 0, p90Ms = 0;
};

// In the child: the window with one panel, `seconds` of frames after 10 to warm up.
Times measure(bool vectorPanel, double seconds) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vq4k_panel_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    std::ofstream(folder / "thin_gui.ini")
        << "volume=0\npower_switch=1\nvector_panel=" << (vectorPanel ? 1 : 0) << "\n";
    ::setenv("VQ4K_GUI_NOAUDIO", "1", 1);
    std::vector<double> ms;
    Clock::time_point last{}, start{};
    setThinGuiFrameHook([&](ThinGuiFrame& f) {
        const Clock::time_point now = Clock::now();
        if (f.number == 1) f.window->setFrameRateLimit(0);
        if (f.number == 10) start = now;
        if (f.number > 10) ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        if (f.number > 10 && ms.size() >= 20 && now - start >= std::chrono::duration<double>(seconds))
            f.window->requestClose();
    });
    std::unique_ptr<VQ4400::Vq4kRunner> none;
    const int code = runThinGui(none, {});
    setThinGuiFrameHook({});
    std::filesystem::current_path(folder.parent_path());
    std::filesystem::remove_all(folder);
    Times t;
    if (code != 0 || ms.empty()) return t;
    t.frames = static_cast<int>(ms.size());
    for (double v : ms) t.meanMs += v / static_cast<double>(ms.size());
    std::sort(ms.begin(), ms.end());
    t.medianMs = ms[ms.size() / 2];
    t.p90Ms = ms[ms.size() * 9 / 10];
    return t;
}

// Runs measure() in a child process and reads its result back through a pipe.
bool measureInChild(bool vectorPanel, double seconds, Times& out) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(fds[0]);
        const Times t = measure(vectorPanel, seconds);
        const bool written = ::write(fds[1], &t, sizeof t) == static_cast<ssize_t>(sizeof t);
        _exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    const bool read = ::read(fds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0 && out.frames > 0;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        std::fprintf(stderr,
                     "panel_frame_bench needs a display: run it under xvfb-run -a -s \"-screen 0 1920x1080x24\"\n");
        return 2;
    }
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    ::setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    ::setenv("LP_NUM_THREADS", "1", 0);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int core = 0;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed)) ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) std::printf("(could not pin to core %d)\n", core);
    std::printf(
        "panel window frame time: core %d, %s %s, LP_NUM_THREADS=%s, machine off, no frame limit, %.0f s each\n", core,
        std::getenv("LIBGL_ALWAYS_SOFTWARE") ? "software GL" : "", std::getenv("GALLIUM_DRIVER"),
        std::getenv("LP_NUM_THREADS"), seconds);
    Times vector, widget;
    if (!measureInChild(true, seconds, vector) || !measureInChild(false, seconds, widget)) {
        std::fprintf(stderr, "a window did not run (no OpenGL 3.3?)\n");
        return 2;
    }
    for (const auto& [name, t] :
         {std::pair<const char*, const Times&>{"vector panel", vector}, {"widget panel", widget}})
        std::printf("  %-12s %5d frames  mean %7.2f ms  median %7.2f ms  90%% %7.2f ms  (%.1f frames/s)\n", name,
                    t.frames, t.meanMs, t.medianMs, t.p90Ms, 1000.0 / t.meanMs);
    std::printf("  vector / widget: %.2f x the frame time\n", vector.meanMs / widget.meanMs);
    return 0;
}
