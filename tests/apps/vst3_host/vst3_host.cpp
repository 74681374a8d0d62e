// The project's VST3 test host, built from JUCE's plug-in hosting classes. It runs one check
// per process on a plug-in bundle and exits 0 when the check passed, 1 when it failed and 77
// when it could not run here (ctest's skip code):
//
//   vq4k_vst3_host --bundle <path to VQ4400R.vst3> --check <name>
//   vq4k_vst3_host --list
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>

#include "tests/apps/vst3_host/check_registry.h"
#include "support/x11_desktop.h"

namespace vst3host {

std::vector<Check>& checks() {
    static std::vector<Check> all;
    return all;
}

Register::Register(std::string name, std::string about, std::function<Outcome(const Options&)> run) {
    checks().push_back({std::move(name), std::move(about), std::move(run)});
}

}  // namespace vst3host

int main(int argc, char** argv) {
    vst3host::Options options;
    std::string check;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--list") {
            for (const auto& c : vst3host::checks()) std::printf("%-28s %s\n", c.name.c_str(), c.about.c_str());
            return 0;
        }
        if (a == "--bundle" && i + 1 < argc) {
            options.bundle = argv[++i];
        } else if (a == "--check" && i + 1 < argc) {
            check = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s --bundle <plug-in.vst3> --check <name> | --list\n", argv[0]);
            return 2;
        }
    }
    options.display = vq4k_test::prepareX11();
    for (const auto& c : vst3host::checks()) {
        if (c.name != check) continue;
        vst3host::Outcome outcome;
        {
            juce::ScopedJuceInitialiser_GUI juce;
            outcome = c.run(options);
        }
        std::printf("%s: %s\n", c.name.c_str(),
                    outcome == vst3host::Outcome::pass   ? "passed"
                    : outcome == vst3host::Outcome::skip ? "skipped"
                                                         : "FAILED");
        std::fflush(stdout);
        return outcome == vst3host::Outcome::pass ? 0 : outcome == vst3host::Outcome::skip ? 77 : 1;
    }
    std::fprintf(stderr, "no check named '%s' (--list shows them)\n", check.c_str());
    return 2;
}
