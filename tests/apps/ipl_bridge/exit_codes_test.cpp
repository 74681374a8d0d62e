// The bridge's answer to every refusal, by its exit code and its message: missing options
// (with the host's MIDI devices listed), a work image that is flash.bin by name or as the
// same file under another name, one that is no flash image (wrong size, a folder, a folder
// that does not exist), ports that are not there, a machine that does not start. None of
// them touches flash.bin or an existing work file, and each closes what it opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/apps/ipl_bridge/bridge_fixture.h"

namespace {

using namespace bridge_test;
namespace fs = std::filesystem;

// A missing file and a folder both give an empty vector, so the before and after comparison also
// works for cases where work.bin never was a file. Links are followed: a work.bin linked to
// flash.bin reads as the flash.
std::vector<uint8_t> contents(const std::string& path) {
    return fs::is_regular_file(path) ? vq4k_test::readFile(path) : std::vector<uint8_t>{};
}

class ExitCodes : public BridgeTest {};

TEST_F(ExitCodes, EachRefusalHasItsCodeAndMessage) {
    // The device list must match the ports set up in the loop below, where 'Other In' joins the
    // default input of FakePorts.
    const std::string usage = ipl_bridge::IplBridge::usageText() + "  in:  Loop In\n  in:  Other In\n  out: Loop Out\n";
    const std::string notFlashBin = "refused: give a work file, not flash.bin itself\n";
    struct Case {
        const char* name;
        // Prepares the folder and gives the arguments.
        std::function<std::vector<std::string>(const std::string& dir)> setUp;
        int code;
        std::string output;  // the whole output; "..." stands for any text
    };
    // Rows that capture this use the fixture's args(), which fills in valid port names. The others
    // write the list out because a port name or an option is what they get wrong.
    const std::vector<Case> cases = {
        {"no options", [](const std::string&) { return std::vector<std::string>{}; }, 2, usage},
        {"empty input name",
         [](const std::string& d) {
             // An empty name counts as an option not given: the usage comes without an error line
             // before it.
             return std::vector<std::string>{"--image", d + "/work.bin", "--in", "", "--out", "Loop Out"};
         },
         2, usage},
        {"--out given last, without its value",
         [](const std::string& d) {
             return std::vector<std::string>{"--image", d + "/work.bin", "--in", "Loop In", "--out"};
         },
         2, "option --out needs a value\n" + usage},
        {"an argument it does not know",
         [](const std::string& d) {
             return std::vector<std::string>{"--image", d + "/work.bin", "--in",  "Loop In",
                                             "--out",   "Loop Out",      "--sec", "5"};
         },
         2, "unknown argument '--sec'\n" + usage},
        {"a run time that is not a number",
         [this](const std::string& d) {
             return args(d + "/work.bin", {"--secs", "abc"});
         },
         2, "--secs needs a number of seconds, 0 or more, not 'abc'\n" + usage},
        {"a negative run time",
         [this](const std::string& d) {
             return args(d + "/work.bin", {"--secs", "-5"});
         },
         2, "--secs needs a number of seconds, 0 or more, not '-5'\n" + usage},
        {"flash.bin itself", [this](const std::string& d) { return args(d + "/flash.bin"); }, 2, notFlashBin},
        {"FLASH.BIN", [this](const std::string& d) { return args(d + "/FLASH.BIN"); }, 2, notFlashBin},
        {"sub/Flash.bin",
         [this](const std::string& d) {
             // Only the folder is made and no Flash.bin is in it, so the refusal has to come from
             // the file name alone, whatever its case and folder.
             fs::create_directory(d + "/sub");
             return args(d + "/sub/Flash.bin");
         },
         2, notFlashBin},
        {"a hard link to flash.bin",
         [this](const std::string& d) {
             // Here the name is harmless and the path is an ordinary file. The refusal depends on
             // seeing that both names lead to the same file.
             fs::create_hard_link(d + "/flash.bin", d + "/work.bin");
             return args(d + "/work.bin");
         },
         2, notFlashBin},
        {"a symbolic link to flash.bin",
         [this](const std::string& d) {
             fs::create_symlink(d + "/flash.bin", d + "/work.bin");
             return args(d + "/work.bin");
         },
         2, notFlashBin},
        {"flash.bin through a linked folder",
         [this](const std::string& d) {
             // Two detours at once: alias leads back to the machine folder, and copy is a second
             // name for flash.bin. Neither the path as text nor the file name gives the flash
             // away.
             fs::create_directory_symlink(d, d + "/alias");
             fs::create_hard_link(d + "/flash.bin", d + "/copy");
             return args(d + "/alias/copy");
         },
         2, notFlashBin},
        {"an image of the wrong size",
         [this](const std::string& d) {
             // The fill gives the file known contents, so the check after the run would notice if
             // the refused file had been overwritten or extended.
             vq4k_test::writeFile(d + "/work.bin", std::vector<uint8_t>(1000, 0x5A));
             return args(d + "/work.bin");
         },
         2, "refused: the work image ...holds 1000 bytes, not 1048576 ..."},
        {"a folder",
         [this](const std::string& d) {
             fs::create_directory(d + "/work.bin");
             return args(d + "/work.bin");
         },
         2, "refused: the work image ...is a folder, not a file\n"},
        {"a folder that does not exist", [this](const std::string& d) { return args(d + "/none/work.bin"); }, 2,
         "refused: the folder of the work image ...does not exist\n"},
        {"no such input",
         [](const std::string& d) {
             return std::vector<std::string>{"--image", d + "/work.bin", "--in", "Nope", "--out", "Loop Out"};
         },
         3, "cannot open MIDI in 'Nope' / out 'Loop Out'\n"},
        {"no such output",
         [](const std::string& d) {
             // 'Loop' is only the beginning of 'Loop Out', and FakePorts compares whole names, so
             // it is not found. The options also come in another order than in the other rows.
             return std::vector<std::string>{"--out", "Loop", "--in", "Loop In", "--image", d + "/work.bin"};
         },
         3, "cannot open MIDI in 'Loop In' / out 'Loop'\n"},
        {"no firmware in the machine folder",
         [this](const std::string& d) {
             // Without flash.bin there is no firmware to start and nothing to copy, which is why
             // the loop checks flash.bin only where it exists.
             fs::rename(d + "/flash.bin", d + "/elsewhere.bin");
             return args(d + "/work.bin");
         },
         4, "machine did not start\n"},
        {"a run of no time",
         [this](const std::string& d) {
             // Zero seconds is a valid run of 0 passes: it starts, creates the work image and ends
             // by itself with code 0.
             return args(d + "/work.bin", {"--secs", "0"});
         },
         0, "VQ4400R (emulated) on MIDI in 'Loop In' / out 'Loop Out', UPDATE MODE (WRITE + TYPE held), image ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, because the rows leave links, folders and renamed files
        // behind.
        vq4k_test::TestImagesFolder dir;
        const std::vector<std::string> a = c.setUp(dir.path());
        // Read after setUp, which may have just created the file, and before the bridge can touch
        // it.
        const std::vector<uint8_t> workBefore = contents(dir.file("work.bin"));
        FakePorts ports;
        ports.inputs.push_back("Other In");
        std::ostringstream text;
        SleepOnlyClock clock;
        // The LCD text is process-wide and SetUp clears it only once per test, so text from an
        // earlier case's machine must not reach this one.
        lcdTextModel().clear();
        int code = -1;
        {
            // The inner block destroys the bridge before the checks, so they see the ports and
            // files as they are once it is gone.
            ipl_bridge::IplBridge bridge(ipl_bridge::parseBridgeOptions(a), ports, text, dir.path());
            // No stop callback is given. Most rows have no --secs either, so if a refusal failed
            // to happen, the run would go on for 10^12 passes and the test would seem to hang.
            code = bridge.run(clock, nullptr);
        }
        EXPECT_EQ(code, c.code);
        const std::string got = text.str();
        const std::string& want = c.output;
        if (want.find("...") != std::string::npos) {
            // Pieces separated by "...", in order.
            size_t at = 0, from = 0;
            // Take "refused: the work image ...holds 1000 bytes, not 1048576 ...": the pieces are
            // the text up to "image ", then "holds 1000 bytes, not 1048576 ", then an empty one
            // that is found anywhere. The first piece is not tied to the start of the output.
            for (;;) {
                const size_t dots = want.find("...", from);
                // When no dots are left, dots is npos and the length is huge; substr then cuts it
                // to the rest of the text.
                const std::string piece = want.substr(from, dots - from);
                const size_t found = got.find(piece, at);
                EXPECT_NE(found, std::string::npos) << "'" << piece << "' in: " << got;
                if (found == std::string::npos || dots == std::string::npos) break;
                // Searching on from behind the match keeps the pieces in order and stops them from
                // overlapping.
                at = found + piece.size();
                from = dots + 3;
            }
        } else {
            EXPECT_EQ(got, want);
        }
        EXPECT_FALSE(ports.isOpen);
        // Holds both for ports never opened (0 and 0) and for ports opened once and closed.
        // FakePorts counts a close only while open, so a second close does no harm here.
        EXPECT_EQ(ports.opened, ports.closed);
        if (fs::exists(dir.file("flash.bin"))) {
            // flashBin was read from the fixture's own folder, so this relies on each
            // TestImagesFolder holding the same flash.bin.
            EXPECT_EQ(vq4k_test::readFile(dir.file("flash.bin")), flashBin);
        }
        if (c.code != 0) {
            // A refusal may come after the ports were opened, but never after the input was
            // started.
            EXPECT_EQ(ports.started, 0);
            EXPECT_EQ(contents(dir.file("work.bin")), workBefore) << "the work file was changed";
        } else {
            EXPECT_EQ(vq4k_test::readFile(dir.file("work.bin")), flashBin) << "the work image is a copy of flash.bin";
        }
    }
}

// A run whose machine could not save its clock at the end is no success: exit code 5, with
// the reason; the work image holds the run's flash all the same.
TEST_F(ExitCodes, AClockThatCannotBeSavedEndsWithCodeFive) {
    vq4k_test::TestImagesFolder dir;
    // A folder under the clock file's name makes the save at the end of the run fail, while the
    // start is not hindered.
    fs::create_directory(dir.file("vq4400.nvram"));
    FakePorts ports;
    std::ostringstream text;
    SleepOnlyClock clock;
    lcdTextModel().clear();
    int code = -1;
    {
        // With 0 passes the firmware has no time to change the flash, so the work image can be
        // compared with flash.bin below.
        ipl_bridge::IplBridge bridge(ipl_bridge::parseBridgeOptions(args(dir.file("work.bin"), {"--secs", "0"})), ports,
                                     text, dir.path());
        code = bridge.run(clock, nullptr);
    }
    EXPECT_EQ(code, 5);
    const std::string nvram = dir.file("vq4400.nvram");
    // Two messages in a row: the reason with the full path, then the bridge's own line, which
    // explains the exit code.
    EXPECT_NE(text.str().find("[RTC] Clock state file '" + nvram + "' not written (" + nvram +
                              " is a folder, not a file); the old file is kept\n"
                              "the machine's clock (vq4400.nvram) could not be saved\n"),
              std::string::npos)
        << text.str();
    EXPECT_EQ(vq4k_test::readFile(dir.file("work.bin")), flashBin);
    EXPECT_TRUE(fs::is_directory(nvram));
    EXPECT_FALSE(ports.isOpen);
}

// Usage asked for is no refusal: exit code 0, the usage text with the devices, and nothing
// opened, booted or written, whatever else the command line holds.
TEST_F(ExitCodes, HelpShowsTheUsageAndStartsNothing) {
    for (const std::vector<std::string>& extra : {std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"}}) {
        SCOPED_TRACE(extra[0]);
        vq4k_test::TestImagesFolder dir;
        std::vector<std::string> a = args(dir.file("work.bin"));
        // Goes in after the pair "--image", path. One place earlier, the parser would take
        // '--help' as the image's name, and help would never be asked for.
        a.insert(a.begin() + 2, extra.begin(), extra.end());
        FakePorts ports;
        std::ostringstream text;
        SleepOnlyClock clock;
        ipl_bridge::IplBridge bridge(ipl_bridge::parseBridgeOptions(a), ports, text, dir.path());
        // The rest of the command line is complete and valid, so without the help option this
        // would boot and run. Zero passes and the missing files show that it did not.
        EXPECT_EQ(bridge.run(clock, nullptr), 0);
        EXPECT_EQ(text.str(), ipl_bridge::IplBridge::usageText() + "  in:  Loop In\n  out: Loop Out\n");
        EXPECT_EQ(ports.opened, 0);
        EXPECT_EQ(bridge.passes(), 0u);
        EXPECT_FALSE(fs::exists(dir.file("work.bin")));
        EXPECT_FALSE(fs::exists(dir.file("vq4400.nvram")));
    }
}

}  // namespace
