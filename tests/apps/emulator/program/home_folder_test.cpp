// The program's machine-folder search on folders made for each case.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/emulator/program/home_folder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void makeMachineFolder(const std::string& dir, bool withBootRom = true) {
    fs::create_directories(dir);
    vq4k_test::writeText(dir + "/flash.bin", "x");
    if (withBootRom) vq4k_test::writeText(dir + "/boot-362.bin", "x");
}

TEST(HomeFolder, SearchOrder) {
    vq4k_test::TempDir root;
    // The program's folder lies two levels below "a", so a hit there shows that the search climbs
    // past the direct parent.
    const std::string home = root.file("home"), cwd = root.file("cwd"), prog = root.file("a/b/bin");
    const std::string half = root.file("half");
    fs::create_directories(prog);
    fs::create_directories(cwd);
    makeMachineFolder(half, false);
    struct Case {
        const char* name;
        bool homeOk, cwdOk, progAncestorOk;
        std::string variable;
        std::string expect;
        HomeFolder::Source source;
    };
    const std::string ancestor = root.file("a");
    const Case cases[] = {
        {"the variable first", true, true, true, home, home, HomeFolder::Source::Variable},
        {"then the current folder", false, true, true, "", cwd, HomeFolder::Source::Current},
        // A folder the user named is the only one looked at, even when another would do.
        {"a variable without a boot ROM is an error", false, true, true, half, half, HomeFolder::Source::BadVariable},
        {"a variable naming no folder is an error", false, true, true, root.file("nowhere"), root.file("nowhere"),
         HomeFolder::Source::BadVariable},
        {"then the program's folder and above", false, false, true, "", ancestor, HomeFolder::Source::Program},
        {"none", false, false, false, "", cwd, HomeFolder::Source::None},
    };
    for (const Case& c : cases) {
        // Undo the previous case first, since the cases share one tree. Only home goes entirely;
        // cwd and ancestor lose just their two files, because ancestor also holds the program's
        // folder. Removing a file that does not exist is no error, so the first pass works too.
        fs::remove_all(home);
        fs::remove(cwd + "/flash.bin");
        fs::remove(cwd + "/boot-362.bin");
        fs::remove(ancestor + "/flash.bin");
        fs::remove(ancestor + "/boot-362.bin");
        if (c.homeOk) makeMachineFolder(home);
        if (c.cwdOk) makeMachineFolder(cwd);
        if (c.progAncestorOk) makeMachineFolder(ancestor);
        const HomeFolder h = findHomeFolder(c.variable, cwd, prog + "/vq4400_emulator");
        EXPECT_EQ(h.folder, c.expect) << c.name;
        EXPECT_EQ(h.source, c.source) << c.name;
        if (c.source == HomeFolder::Source::Current) {
            EXPECT_TRUE(h.message.empty()) << c.name;
        }
        if (c.source == HomeFolder::Source::Variable || c.source == HomeFolder::Source::Program) {
            EXPECT_EQ(h.message, "[HOME] " + c.expect) << c.name;
        }
        if (c.source == HomeFolder::Source::BadVariable) {
            EXPECT_TRUE(h.message.empty()) << c.name;
            // Only the start of the error is compared, as the reason after the colon differs
            // between the two cases: one folder lacks a file, the other does not exist.
            EXPECT_EQ(h.error.rfind("VQ4K_HOME names " + c.expect + ", which is not a VQ4400 machine folder: ", 0), 0u)
                << h.error;
        }
        // Even with nothing found, the folder returned is the current one, and the message lists
        // both files because the clean-up above emptied it.
        if (c.source == HomeFolder::Source::None) {
            EXPECT_EQ(h.message,
                      "[HOME] no VQ4400 folder found (VQ4K_HOME, the current folder, the exe's folder and the ones "
                      "above it). Missing in " +
                          cwd + ": flash.bin + boot-362.bin (beside flash.bin or in its 'full FW' subfolder)")
                << c.name;
        }
    }
}

TEST(HomeFolder, TheErrorSaysWhatTheNamedFolderLacks) {
    vq4k_test::TempDir root;
    makeMachineFolder(root.file("half"), false);
    EXPECT_EQ(findHomeFolder(root.file("half"), root.path(), "").error,
              "VQ4K_HOME names " + root.file("half") +
                  ", which is not a VQ4400 machine folder: missing boot-362.bin (beside flash.bin or in its 'full FW' "
                  "subfolder)");
    EXPECT_EQ(findHomeFolder(root.file("none"), root.path(), "").error,
              "VQ4K_HOME names " + root.file("none") + ", which is not a VQ4400 machine folder: no such folder");
}

TEST(HomeFolder, ARelativeVariableIsTakenAgainstTheCurrentFolder) {
    vq4k_test::TempDir root;
    makeMachineFolder(root.file("m"));
    const fs::path before = fs::current_path();
    // The working directory belongs to the whole process, so it is put back before the
    // expectations and before the temporary root goes. The folder passed as current, "elsewhere",
    // is never created; finding "m" therefore shows that a relative variable resolves against the
    // process's real working directory.
    fs::current_path(root.path());
    const HomeFolder h = findHomeFolder("m", root.file("elsewhere"), "");
    fs::current_path(before);
    EXPECT_EQ(h.folder, root.file("m"));
    EXPECT_EQ(h.source, HomeFolder::Source::Variable);
}

}  // namespace
