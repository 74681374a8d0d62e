/*
 * Decides which folder the machine uses and says how it was found. The overload without arguments
 * collects the environment variable, the working folder and the program's path, and the one with
 * arguments does the search on these, so the search can also be run on chosen inputs. Each outcome
 * fills the same HomeFolder, whose source tells the caller whether to expect a message, an error
 * or neither.
 */
#include "apps/emulator/program/home_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "machine/machine_folder.h"

HomeFolder findHomeFolder(const std::string& homeVariable, const std::string& currentFolder,
                          const std::string& program) {
    using machinefolder::isMachineFolder;
    HomeFolder home;
    if (!homeVariable.empty()) {
        const std::string folder = machinefolder::absolutePath(homeVariable);
        if (isMachineFolder(folder)) {
            home = {folder, HomeFolder::Source::Variable, "[HOME] " + folder, ""};
            return home;
        }
        // The error code version of is_directory returns false for a folder that cannot be
        // examined, where the other version would throw.
        std::error_code ec;
        home.folder = folder;
        home.source = HomeFolder::Source::BadVariable;
        home.error =
            "VQ4K_HOME names " + folder + ", which is not a VQ4400 machine folder: " +
            (std::filesystem::is_directory(folder, ec) ? "missing " + machinefolder::missingMachineFiles(folder)
                                                       : std::string("no such folder"));
        return home;
    }
    if (isMachineFolder(currentFolder)) return {currentFolder, HomeFolder::Source::Current, "", ""};
    if (!program.empty()) {
        // Climbs from the program's folder to the root: for /opt/vq/bin/prog it tries /opt/vq/bin,
        // /opt/vq, /opt and then /. The test for "/" ends the loop there, whatever parentFolder
        // gives for the root.
        for (std::string folder = machinefolder::parentFolder(program); !folder.empty();
             folder = machinefolder::parentFolder(folder)) {
            if (isMachineFolder(folder)) return {folder, HomeFolder::Source::Program, "[HOME] " + folder, ""};
            if (folder == "/") break;
        }
    }
    home.folder = currentFolder;
    home.source = HomeFolder::Source::None;
    home.message =
        "[HOME] no VQ4400 folder found (VQ4K_HOME, the current folder, the exe's folder and the ones above it). "
        "Missing in " +
        currentFolder + ": " + machinefolder::missingMachineFiles(currentFolder);
    return home;
}

std::string programPath() {
    char buf[4096];
    // readlink adds no terminating null, so one byte of the buffer is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return buf;
}

HomeFolder findHomeFolder() {
    const char* v = std::getenv("VQ4K_HOME");
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    // An unset variable becomes an empty string, so unset and set to nothing are treated alike.
    return findHomeFolder(v ? v : "", cwd, programPath());
}
