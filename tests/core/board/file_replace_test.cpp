// Replacing writes: what is at the path decides what is written (a file, a link under either
// rule, a folder, a device, a FIFO, a dangling link), a failed write leaves the old file, and
// the clean-up of interrupted writes removes only our own temporary files that no write holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/board/file_replace.h"
#include "support/temp_dir.h"
#include "tests/support/child_process.h"
#include "tests/support/text_search.h"

using namespace mcu;

namespace {

namespace fs = std::filesystem;
using vq4k_test::readText;
using vq4k_test::TempDir;
using vq4k_test::writeText;

using vq4k_test::contains;

std::string pidText() { return std::to_string(::getpid()); }

using vq4k_test::endedProcess;

bool isLink(const std::string& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

std::vector<std::string> names(const TempDir& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir.path())) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
}

bool replace(const std::string& path, const std::string& text, Links links, std::string* error = nullptr) {
    ReplacingWrite w(path, links);
    const bool ok = w.begin() && w.write(text.data(), text.size()) && w.complete() && w.commit();
    if (error) *error = w.error();
    return ok;
}

// What is at the path, and what each rule makes of it.
TEST(ReplacingWrite, WhatIsAtThePathDecidesWhatIsWritten) {
    struct Case {
        const char* what;
        std::function<void(TempDir&, const std::string& path)> make;
        Links links;
        const char* refusal;  // empty: written
        bool keepsLink;       // the link is kept as path.bak and path holds the new file
        const char* target;   // a file the link leads to, and what it holds afterwards
        const char* targetHolds;
    };
    const Case cases[] = {
        {"nothing", [](TempDir&, const std::string&) {}, Links::Replace, "", false, "", ""},
        {"a file", [](TempDir&, const std::string& p) { writeText(p, "old"); }, Links::Replace, "", false, "", ""},
        {"a file, followed", [](TempDir&, const std::string& p) { writeText(p, "old"); }, Links::Follow, "", false, "",
         ""},
        {"a link to a file",
         [](TempDir& d, const std::string& p) {
             writeText(d.file("elsewhere.txt"), "not ours, 40 bytes of someone's own text.");
             fs::create_symlink(d.file("elsewhere.txt"), p);
         },
         Links::Replace, "", true, "elsewhere.txt", "not ours, 40 bytes of someone's own text."},
        {"a link to a file, followed",
         [](TempDir& d, const std::string& p) {
             writeText(d.file("elsewhere.txt"), "theirs");
             fs::create_symlink("elsewhere.txt", p);
         },
         Links::Follow, "", false, "elsewhere.txt", "new"},
        {"a link to a device", [](TempDir&, const std::string& p) { fs::create_symlink("/dev/null", p); },
         Links::Replace, "", true, "", ""},
        {"a link to a device, followed", [](TempDir&, const std::string& p) { fs::create_symlink("/dev/null", p); },
         Links::Follow, "is a character device, not a regular file", false, "", ""},
        {"a dangling link", [](TempDir& d, const std::string& p) { fs::create_symlink(d.file("nowhere/else"), p); },
         Links::Replace, "", true, "", ""},
        {"a loop of links, followed",
         [](TempDir& d, const std::string& p) {
             fs::create_symlink(d.file("b"), p);
             fs::create_symlink(p, d.file("b"));
         },
         Links::Follow, "is a loop of links", false, "", ""},
        {"a folder", [](TempDir&, const std::string& p) { fs::create_directory(p); }, Links::Replace,
         "is a folder, not a file", false, "", ""},
        {"a folder, followed", [](TempDir&, const std::string& p) { fs::create_directory(p); }, Links::Follow,
         "is a folder, not a file", false, "", ""},
        {"a FIFO", [](TempDir&, const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, Links::Replace,
         "is a FIFO, not a regular file", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("state");
        c.make(dir, path);
        std::string error;
        const bool written = replace(path, "new", c.links, &error);
        EXPECT_EQ(written, std::string(c.refusal).empty()) << error;
        if (!written) {
            EXPECT_EQ(error, path + " " + c.refusal);
            const std::vector<std::string> left = names(dir);
            EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const std::string& n) {
                return contains(n, ".tmp");
            })) << "no temporary file is left";
            continue;
        }
        if (c.links == Links::Follow && isLink(path)) {
            EXPECT_EQ(readText(path), "new") << "read through the link";
        } else {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << "a file of its own";
            EXPECT_EQ(readText(path), "new");
        }
        EXPECT_EQ(isLink(path + ".bak"), c.keepsLink) << "the link is kept as a link";
        if (std::string(c.target).size() > 0) {
            EXPECT_EQ(readText(dir.file(c.target)), c.targetHolds);
        }
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A failure at any step leaves the old file as it was and no temporary file behind; a
// temporary file that an interrupted write left is taken over, one that a running write holds
// refuses the second write.
TEST(ReplacingWrite, AFailedWriteKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("state");
    const std::string temporary = path + ".tmp";
    writeText(path, "old");
    fs::create_directory(temporary);  // the temporary name is taken by something not ours
    std::string error;
    EXPECT_FALSE(replace(path, "new", Links::Replace, &error));
    EXPECT_EQ(error, "cannot create " + temporary + ": File exists");
    EXPECT_EQ(readText(path), "old");
    EXPECT_TRUE(fs::is_directory(temporary));

    // What a killed write left is taken over.
    fs::remove(temporary);
    writeText(temporary, "left behind");
    EXPECT_TRUE(replace(path, "new", Links::Replace));
    EXPECT_EQ(readText(path), "new");
    EXPECT_EQ(names(dir), std::vector<std::string>{"state"});

    // A write under way holds its file: a second write of the same file is refused and the
    // first goes on.
    {
        ReplacingWrite first(path, Links::Replace);
        ASSERT_TRUE(first.begin());
        ASSERT_TRUE(first.write("first", 5));
        EXPECT_FALSE(replace(path, "second", Links::Replace, &error));
        EXPECT_EQ(error, "cannot create " + temporary + ": another write of " + path + " is under way");
        ASSERT_TRUE(first.complete());
        ASSERT_TRUE(first.commit());
    }
    EXPECT_EQ(readText(path), "first");

    // Dropped before its commit: nothing changes.
    {
        ReplacingWrite w(path, Links::Replace);
        ASSERT_TRUE(w.begin());
        ASSERT_TRUE(w.write("newer", 5));
        ASSERT_TRUE(w.complete());
    }
    EXPECT_EQ(readText(path), "first");
    EXPECT_EQ(names(dir), std::vector<std::string>{"state"});
}

TEST(ReplacingWrite, KeepOldKeepsTheFileOnceUnderTheFirstFreeName) {
    TempDir dir;
    const std::string path = dir.file("state");
    writeText(path, "first");
    writeText(path + ".bak", "an older backup");
    ReplacingWrite w(path, Links::Replace);
    ASSERT_TRUE(w.begin());
    ASSERT_TRUE(w.write("new", 3));
    ASSERT_TRUE(w.complete());
    ASSERT_TRUE(w.keepOld());
    ASSERT_TRUE(w.keepOld()) << "a second call keeps nothing more";
    ASSERT_TRUE(w.commit());
    ASSERT_EQ(w.backups(), std::vector<std::string>{path + ".bak2"});
    EXPECT_EQ(readText(path + ".bak"), "an older backup");
    EXPECT_EQ(readText(path + ".bak2"), "first");
    EXPECT_EQ(readText(path), "new");
}

// What the start-up clean-up removes: regular files of the names our writes use (and earlier
// versions used, with the number of a process that has ended) that no running write holds;
// nothing else.
TEST(ReplacingWrite, TheCleanUpRemovesOnlyStaleTemporaryFilesOfOurNames) {
    TempDir dir;
    const std::string path = dir.file("vq4400.nvram");
    const std::string ended = std::to_string(endedProcess());
    const std::string alive = std::to_string(::getppid());
    struct Entry {
        std::string name;
        std::function<void(const std::string&)> make;
        bool removed;
    };
    const auto file = [](const std::string& p) { writeText(p, "left behind"); };
    const Entry entries[] = {
        {"vq4400.nvram.tmp", file, true},
        {"vq4400.nvram.tmp" + ended, file, true},
        {"vq4400.nvram.tmp" + pidText(), file, true},  // an earlier process had this number
        {"vq4400.nvram.tmp" + alive, file, false},     // an earlier version that runs may be writing it
        {"vq4400.nvram.tmpx1", file, false},
        {"vq4400.nvram.tmp.bak", file, false},
        {"vq4400.nvram.bak", file, false},
        {"vq4400.nvram", file, false},
        {"other.tmp", file, false},
        {"vq4400.nvramtmp", file, false},
        {"vq4400.nvram.tmp" + ended + "9", [](const std::string& p) { fs::create_directory(p); }, false},
        {"vq4400.nvram.tmp9" + ended, [](const std::string& p) { fs::create_symlink("/dev/null", p); }, false},
    };
    for (const Entry& e : entries) e.make(dir.file(e.name));

    // A write of this process that is under way holds its file.
    const std::string other = dir.file("busy");
    ReplacingWrite running(other, Links::Replace);
    ASSERT_TRUE(running.begin());
    EXPECT_TRUE(removeStaleTemporaries(other, Links::Replace).empty());
    EXPECT_TRUE(fs::exists(running.temporaryPath()));

    std::vector<std::string> expected;
    for (const Entry& e : entries)
        if (e.removed) expected.push_back(dir.file(e.name));
    std::vector<std::string> removed = removeStaleTemporaries(path, Links::Replace);
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const Entry& e : entries) {
        std::error_code ec;
        EXPECT_EQ(!fs::exists(fs::symlink_status(dir.file(e.name), ec)), e.removed) << e.name;
    }

    // Under Links::Follow the temporary files lie beside the file a link leads to.
    fs::create_directory(dir.file("real"));
    writeText(dir.file("real/out.wav"), "old");
    fs::create_symlink(dir.file("real/out.wav"), dir.file("out.wav"));
    writeText(dir.file("real/out.wav.tmp" + ended), "left behind");
    writeText(dir.file("out.wav.tmp" + ended), "not beside the target");
    EXPECT_EQ(removeStaleTemporaries(dir.file("out.wav"), Links::Follow),
              std::vector<std::string>{dir.file("real/out.wav.tmp" + ended)});
    EXPECT_TRUE(fs::exists(dir.file("out.wav.tmp" + ended)));
}

}  // namespace
