// The in-window file chooser's rules: what it lists, when an open or a save is accepted,
// the question before replacing a file, and a working folder that never changes.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/emulator/gui/file_browser.h"
#include "gui_test_support.h"

using gui_test::TempDir;
using Verdict = FileBrowser::Verdict;

namespace {

// Gives each test a fresh folder tree and checks afterwards that the browser moved only its own
// folder, not the process's working folder.
class FileBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        cwd = std::filesystem::current_path();
        std::filesystem::create_directory(root / "banks");
        std::filesystem::create_directory(root / "Archive");
        // The set mixes upper and lower case in names and extensions, a file outside the first
        // filter, a hidden file and one inside a subfolder. The folders are made first because
        // ofstream does not create them.
        for (const char* f : {"b.syx", "c.SYX", "Z.syx", "d.txt", ".hidden.syx", "banks/inner.syx"})
            std::ofstream(root / f) << "F0 F7";
    }
    void TearDown() override { EXPECT_EQ(std::filesystem::current_path(), cwd) << "the working folder changed"; }

    // Keeps the browser's order, so comparing the result checks sorting as well as content;
    // folders are marked by brackets.
    static std::vector<std::string> names(const FileBrowser& b) {
        std::vector<std::string> n;
        for (const auto& e : b.entries()) n.push_back(e.folder ? "[" + e.name + "]" : e.name);
        return n;
    }

    TempDir dir;
    // Must stay declared after dir, since members are initialised in declaration order and this
    // one reads dir.path().
    std::filesystem::path root{dir.path()};
    std::filesystem::path cwd;
};

TEST_F(FileBrowserTest, ListsFoldersFirstThenTheFilteredFiles) {
    FileBrowser b(FileBrowser::Mode::Open, root, syxFileFilters(), "syx");
    // Sorting ignores case: by byte value Z.syx would come before b.syx. The filter ignores it
    // too, as c.SYX is listed, and the hidden file is left out.
    EXPECT_EQ(names(b), (std::vector<std::string>{"[Archive]", "[banks]", "b.syx", "c.SYX", "Z.syx"}));
    b.setFilter(1);
    EXPECT_EQ(names(b), (std::vector<std::string>{"[Archive]", "[banks]", "b.syx", "c.SYX", "d.txt", "Z.syx"}));
}

TEST_F(FileBrowserTest, OpenNeedsAnExistingFile) {
    struct Case {
        const char* typed;
        Verdict verdict;
        const char* chosen;  // file name, for accepted ones
    };
    // d.txt is accepted although the first filter does not list it: the filter limits the listing,
    // not what may be typed.
    const Case cases[] = {
        {"b.syx", Verdict::Accepted, "b.syx"},
        {"b", Verdict::Accepted, "b.syx"},  // the default extension is added
        {"c.SYX", Verdict::Accepted, "c.SYX"},
        {"d.txt", Verdict::Accepted, "d.txt"},
        {"missing.syx", Verdict::Rejected, nullptr},
        {"missing", Verdict::Rejected, nullptr},
        {"", Verdict::Rejected, nullptr},
    };
    for (const Case& c : cases) {
        // A new browser for each case, so a choice or message left from the previous one cannot
        // satisfy the checks.
        FileBrowser b(FileBrowser::Mode::Open, root, syxFileFilters(), "syx");
        b.setFileName(c.typed);
        EXPECT_EQ(b.accept(), c.verdict) << c.typed;
        if (c.chosen) {
            EXPECT_EQ(b.chosen(), root / c.chosen) << c.typed;
        } else {
            EXPECT_TRUE(b.chosen().empty()) << c.typed;
            EXPECT_FALSE(b.message().empty()) << c.typed;
        }
    }
}

TEST_F(FileBrowserTest, TypingAFolderNameOpensTheFolder) {
    FileBrowser b(FileBrowser::Mode::Open, root, syxFileFilters(), "syx");
    b.setFileName("banks");
    // Rejected here means that no file was chosen yet; the browser has still moved into the
    // folder.
    EXPECT_EQ(b.accept(), Verdict::Rejected);
    EXPECT_EQ(b.folder(), std::filesystem::canonical(root / "banks"));
    EXPECT_EQ(names(b), (std::vector<std::string>{"inner.syx"}));
    EXPECT_TRUE(b.up());
    EXPECT_EQ(b.folder(), std::filesystem::canonical(root));
    EXPECT_TRUE(b.enter("Archive"));
    EXPECT_TRUE(b.enter(".."));
    // A failed enter leaves the folder as it was, which is root again after going into Archive and
    // back.
    EXPECT_FALSE(b.enter("nowhere"));
    EXPECT_EQ(b.folder(), std::filesystem::canonical(root));
}

TEST_F(FileBrowserTest, SaveAsksBeforeReplacingAFile) {
    FileBrowser b(FileBrowser::Mode::Save, root, syxFileFilters(), "syx");
    b.setFileName("new");
    EXPECT_EQ(b.accept(), Verdict::Accepted);
    EXPECT_EQ(b.chosen(), root / "new.syx");

    b.setFileName("b.syx");
    EXPECT_EQ(b.accept(), Verdict::ConfirmOverwrite);
    // The same browser accepted new.syx just before, so an empty path shows that the pending
    // question clears the earlier choice.
    EXPECT_TRUE(b.chosen().empty());
    EXPECT_NE(b.message().find("already exists"), std::string::npos);
    EXPECT_EQ(b.confirmOverwrite(), Verdict::Accepted);
    EXPECT_EQ(b.chosen(), root / "b.syx");
    // The first confirmation used up the question, so a second call has nothing to confirm.
    EXPECT_EQ(b.confirmOverwrite(), Verdict::Rejected) << "one confirmation per question";

    b.setFileName("nowhere/x.syx");
    EXPECT_EQ(b.accept(), Verdict::Rejected);
    EXPECT_NE(b.message().find("Folder not found"), std::string::npos);
}

TEST_F(FileBrowserTest, AStartFolderThatIsMissingFallsBackToTheWorkingFolder) {
    // This folder is never created by SetUp.
    FileBrowser b(FileBrowser::Mode::Open, root / "gone", syxFileFilters(), "syx");
    EXPECT_EQ(b.folder(), std::filesystem::canonical(cwd));
}

TEST_F(FileBrowserTest, PickingAnEntry) {
    FileBrowser b(FileBrowser::Mode::Open, root, syxFileFilters(), "syx");
    b.select({"Z.syx", false});
    EXPECT_EQ(b.fileName(), "Z.syx");
    b.select({"banks", true});
    EXPECT_EQ(b.fileName(), "Z.syx") << "a folder does not go into the name field";
    // The name field still holds Z.syx after the folder was selected, so accepting takes that
    // file.
    EXPECT_EQ(b.accept(), Verdict::Accepted);
}

}  // namespace
