// A build without the window libraries: the window mode says so and ends.
#include <cstdio>

#include "apps/emulator/gui/thin_gui.h"

void setThinGuiFrameHook(ThinGuiFrameHook) {}

int runThinGui(std::unique_ptr<VQ4400::Vq4kRunner>&, const RunnerFactory&, const ThinGuiChoices&) {
    std::fprintf(stderr,
                 "ERROR: this build has no panel window (install libglfw3-dev libgl-dev libimgui-dev and build "
                 "again) - use --headless, --selftest or --render-test\n");
    return -1;
}
