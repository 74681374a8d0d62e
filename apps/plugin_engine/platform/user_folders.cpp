/*
 * Derives per-user paths from the environment and asks the dynamic loader for the module's own
 * file. No folder is created or checked for existence.
 */
#include "apps/plugin_engine/platform/user_folders.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace enginefolders {

std::string applicationDataFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        std::vector<char> buf(16384);
        struct passwd pw {};
        struct passwd* found = nullptr;
        // A missing user entry also returns 0, with found left null, hence both tests.
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty()) return {};
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home + "/.config";
}

std::string settingsFolder() {
    const std::string base = applicationDataFolder();
    // Without the empty check, an unknown home would yield "/VQ4400R" at the root.
    return base.empty() ? std::string() : base + "/VQ4400R";
}

std::string thisModulePath() {
    Dl_info info{};
    // The address looked up lies in this module, so the answer names it and not the host program.
    if (::dladdr(reinterpret_cast<void*>(&thisModulePath), &info) == 0 || !info.dli_fname) return {};
    return info.dli_fname;
}

}  // namespace enginefolders
