// The machine folder and its search, on folders made for each case.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/plugin_engine/machine_folder.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace machinefolder;

namespace {

// Lays out files in a temporary folder and runs the search over them. SearchInputs names the
// places to look, machineFolderCandidates turns them into an ordered list, and the search takes
// the first folder that holds both flash.bin and a boot ROM. The files contain just "x", so these
// tests depend on names and places, not on content. Parent folders are made along with a file,
// which lets a case describe a whole tree by its file paths.
void touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    vq4k_test::writeText(path, "x");
}

}  // namespace

TEST(MachineFolder, FilesItNeeds) {
    struct Case {
        std::vector<std::string> files;
        bool complete;
        std::string missing;
        std::string bootRom;
    };
    const std::string bootMissing = "boot-362.bin (beside flash.bin or in its 'full FW' subfolder)";
    // Both missing names are reported together, flash.bin first. Where two boot ROMs exist, the
    // one in the "Full FW" subfolder wins over the one beside flash.bin.
    const Case cases[] = {
        {{}, false, "flash.bin + " + bootMissing, ""},
        {{"flash.bin"}, false, bootMissing, ""},
        {{"boot-362.bin"}, false, "flash.bin", "boot-362.bin"},
        {{"flash.bin", "boot-362.bin"}, true, "", "boot-362.bin"},
        {{"flash.bin", "full FW/boot-362.bin"}, true, "", "full FW/boot-362.bin"},
        {{"flash.bin", "Full FW/boot-362.vq4400.bin", "boot-362.bin"}, true, "", "Full FW/boot-362.vq4400.bin"},
        {{"flash.bin/inner", "boot-362.bin"}, false, "flash.bin", "boot-362.bin"},  // a folder is not a file
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the files of one from completing the next.
        vq4k_test::TempDir dir;
        for (const std::string& f : c.files) touch(dir.file(f));
        EXPECT_EQ(isMachineFolder(dir.path()), c.complete) << c.files.size();
        EXPECT_EQ(missingMachineFiles(dir.path()), c.missing);
        EXPECT_EQ(findDspBootRom(dir.path()), c.bootRom);
    }
    EXPECT_FALSE(isMachineFolder(""));
}

TEST(MachineFolder, PathHelpers) {
    EXPECT_EQ(joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(joinPath("", "b"), "b");
    // An absolute second part replaces the first.
    EXPECT_EQ(joinPath("/a", "/b"), "/b");
    EXPECT_EQ(parentFolder("/a/b/c.so"), "/a/b");
    // The closing slash is dropped before the last name is cut off, so the parent is "/a" and not
    // "/a/b".
    EXPECT_EQ(parentFolder("/a/b/"), "/a");
    EXPECT_EQ(parentFolder("/a"), "/");
    // The root is its own parent, so a walk upwards must stop there by itself or it would never
    // end.
    EXPECT_EQ(parentFolder("/"), "/");
    EXPECT_EQ(parentFolder("name"), "");
}

TEST(MachineFolder, CandidatesInSearchOrder) {
    vq4k_test::TempDir dir;
    const std::string bin = dir.file("A/B/p.vst3/Contents/x86_64-linux/p.so");
    touch(bin);
    // The spaces and the line end around the path must be trimmed away.
    vq4k_test::writeText(dir.file("home.txt"), "  /from/home.txt \n");
    SearchInputs in;
    in.homeVariable = "/from/env";
    in.homeTxtPath = dir.file("home.txt");
    in.documentsFolder = "/docs";
    in.pluginBinary = bin;
    const std::vector<std::string> c = machineFolderCandidates(in);
    // Three named places and the five folders from the binary's own up to A make eight; the
    // folders above the temporary one may add more.
    ASSERT_GE(c.size(), 8u);
    EXPECT_EQ(c[0], "/from/env");
    EXPECT_EQ(c[1], "/from/home.txt");
    EXPECT_EQ(c[2], "/docs/VQ4400R");
    EXPECT_EQ(c[3], dir.file("A/B/p.vst3/Contents/x86_64-linux"));
    EXPECT_EQ(c[4], dir.file("A/B/p.vst3/Contents"));
    EXPECT_EQ(c[5], dir.file("A/B/p.vst3"));
    EXPECT_EQ(c[6], dir.file("A/B"));
    EXPECT_EQ(c[7], dir.file("A"));
    EXPECT_LE(c.size(), kMaxCandidates);
    // The walk upwards ends at the root or at the limit, depending on how deep the temporary
    // folder lies.
    EXPECT_TRUE(c.back() == "/" || c.size() == kMaxCandidates);
}

TEST(MachineFolder, SearchSkipsIncompleteFoldersAndStopsAtSixteen) {
    vq4k_test::TempDir dir;
    touch(dir.file("env/boot-362.bin"));  // no flash.bin: skipped
    touch(dir.file("home/flash.bin"));
    touch(dir.file("home/full FW/boot-362.bin"));
    vq4k_test::writeText(dir.file("home.txt"), dir.file("home"));
    SearchInputs in;
    in.homeVariable = dir.file("env");
    in.homeTxtPath = dir.file("home.txt");
    EXPECT_EQ(findMachineFolder(in), dir.file("home"));

    // A machine folder above the plug-in binary.
    touch(dir.file("up/flash.bin"));
    touch(dir.file("up/boot-362.bin"));
    std::string deep = dir.file("up");
    // The binary ends up in d19, the first candidate. The folder "up" is 20 levels above that and
    // would be the 21st, past the limit of 16.
    for (int i = 0; i < 20; ++i) deep += "/d" + std::to_string(i);
    touch(deep + "/p.so");
    SearchInputs far;
    far.pluginBinary = deep + "/p.so";
    EXPECT_EQ(machineFolderCandidates(far).size(), kMaxCandidates);
    EXPECT_EQ(findMachineFolder(far), "");  // more than 16 folders up
    SearchInputs near;
    // From d1 the walk meets d0 and then "up", well within the limit.
    near.pluginBinary = dir.file("up/d0/d1/p.so");
    touch(near.pluginBinary);
    EXPECT_EQ(findMachineFolder(near), dir.file("up"));
}

TEST(MachineFolder, HomeTxtThatIsNotARegularFileIsNotRead) {
    vq4k_test::TempDir dir;
    // A folder takes the file's name here, and with no other input set there must be no candidate
    // at all.
    fs::create_directories(dir.file("home.txt"));
    SearchInputs in;
    in.homeTxtPath = dir.file("home.txt");
    EXPECT_TRUE(machineFolderCandidates(in).empty());
}

// What the search says of the folders it passed over: each with what it lacks, in search order.
TEST(MachineFolder, TheSearchSaysWhatEachFolderItPassedOverLacks) {
    vq4k_test::TempDir dir;
    touch(dir.file("env/boot-362.bin"));
    touch(dir.file("home/flash.bin"));
    fs::create_directories(dir.file("docs/VQ4400R"));
    vq4k_test::writeText(dir.file("home.txt"), dir.file("home"));
    SearchInputs in;
    in.homeVariable = dir.file("env");
    in.homeTxtPath = dir.file("home.txt");
    // This folder is never created, so the text must say that it does not exist and not list
    // missing files.
    in.documentsFolder = dir.file("nodocs");
    const std::string bootRom = "boot-362.bin (beside flash.bin or in its 'full FW' subfolder)";
    SearchResult r = searchMachineFolder(in);
    EXPECT_EQ(r.found, "");
    ASSERT_EQ(r.passedOver.size(), 3u);
    EXPECT_EQ(searchedFoldersText(r.passedOver), dir.file("env") + ": missing flash.bin; " + dir.file("home") +
                                                     ": missing " + bootRom + "; " + dir.file("nodocs/VQ4400R") +
                                                     ": no such folder");

    // The folders before the one found, and only those.
    in.documentsFolder = dir.file("docs");
    touch(dir.file("docs/VQ4400R/flash.bin"));
    touch(dir.file("docs/VQ4400R/full FW/boot-362.bin"));
    r = searchMachineFolder(in);
    EXPECT_EQ(r.found, dir.file("docs/VQ4400R"));
    EXPECT_EQ(r.passedOver.size(), 2u);
    // An empty list gets a text of its own, so the message is never blank.
    EXPECT_EQ(searchedFoldersText({}), "no folder to search");
}
