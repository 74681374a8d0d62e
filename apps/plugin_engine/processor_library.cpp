// The machine-folder choice from the editor, remembered in home.txt.
#include <filesystem>

#include "apps/plugin_engine/machine_folder.h"
#include "apps/plugin_engine/platform/user_folders.h"
#include "apps/plugin_engine/vq4k_processor.h"
#include "core/board/file_replace.h"

// False means the folder was refused, the process already has a machine elsewhere, or the start
// failed. A running machine is never swapped: the choice then counts from the next start.
bool Vq4kProcessor::setMachineFolder(const std::string& chosen) {
    if (!machinefolder::isMachineFolder(chosen)) {
        setStatus("Missing in " + chosen + ": " + machinefolder::missingMachineFiles(chosen));
        return false;
    }
    std::error_code ec;
    // Made absolute so that the saved path doesn't depend on the host's working folder. If that
    // fails, the path is kept as given.
    std::string path = std::filesystem::absolute(chosen, ec).lexically_normal().string();
    if (ec) path = chosen;
    while (path.size() > 1 && path.back() == '/') path.pop_back();

    const std::string folder = enginefolders::settingsFolder();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        mcu::writeFileReplacing(folder + "/home.txt", path.data(), path.size());
    }
    if (hasMachine()) {
        setStatus("Saved: " + path + " - used from the next start");
        return true;
    }
    if (!bootAttempted) {
        setStatus("Saved: " + path);
        return true;
    }
    if (!ownsProcessMachine) {
        // The exchange tests and takes the claim in one step, so two processors can't both get it.
        // A processor that kept its claim after a failed boot skips this.
        if (vq4kplugin::machineClaimed().exchange(true)) {
            setStatus("Only one VQ4400R can run in a process.");
            return false;
        }
        ownsProcessMachine = true;
    }
    std::lock_guard<std::mutex> g(runnerMutex);
    machineFolder = path;
    ::setenv("VQ4K_MODEL", "R", 0);
    return startMachine();
}
