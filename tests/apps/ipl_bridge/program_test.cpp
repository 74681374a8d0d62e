// The program itself, started in a machine folder: --help and the refusals that need no MIDI
// device end with their exit codes and messages on standard output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/test_images_folder.h"

#ifndef VQ4K_IPL_BRIDGE
// Without a path from the build the name is empty, and the test below skips itself.
#define VQ4K_IPL_BRIDGE ""
#endif

namespace {

struct Outcome {
    // Stays -1 if the command could not be started or did not exit normally, so it matches none of
    // the expected codes.
    int code = -1;
    std::string output;
};

Outcome runIn(const std::string& folder, const std::string& arguments) {
    // The folder stands in single quotes and must not contain one. The arguments go to the shell
    // unquoted, so it splits them, and a case with spaces in a port name brings its own quotes.
    // Standard error is dropped: the messages must be on standard output.
    const std::string command = "cd '" + folder + "' && '" VQ4K_IPL_BRIDGE "' " + arguments + " 2>/dev/null";
    Outcome o;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return o;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.output.append(buf, n);
    // pclose gives a wait status, not the exit code, which has to be taken out of it.
    const int status = ::pclose(p);
    if (WIFEXITED(status)) o.code = WEXITSTATUS(status);
    return o;
}

TEST(BridgeProgram, RefusalsEndWithTheirExitCodes) {
    if (std::string(VQ4K_IPL_BRIDGE).empty()) GTEST_SKIP() << "skipped: the program is not built (no JUCE)";
    vq4k_test::TestImagesFolder folder;
    vq4k_test::writeFile(folder.file("short.bin"), std::vector<uint8_t>(512, 0));
    // Only the beginning is compared, since the usage goes on with the MIDI devices of whatever
    // host runs the test. A relative image name comes back in the message with its folder.
    struct Case {
        const char* arguments;
        int code;
        std::string begins;
    } cases[] = {
        {"", 2, "usage: VQ4400IplBridge --image <work.bin> --in <MIDI in port> --out <MIDI out port> [--normal] "
                "[--secs N]\n"},
        {"--image Flash.Bin --in a --out b", 2, "refused: give a work file, not flash.bin itself\n"},
        {"--image short.bin --in a --out b", 2, "refused: the work image " + folder.file("short.bin") + " holds 512"},
        {"--image work.bin --in 'no such port' --out none --secs 0", 3,
         "cannot open MIDI in 'no such port' / out 'none'\n"},
        {"--image work.bin --in a --out b --sec 5", 2,
         "unknown argument '--sec'\nusage: VQ4400IplBridge --image <work.bin> "},
        {"--help", 0, "usage: VQ4400IplBridge --image <work.bin> "},
        {"--image work.bin -h --in a --out b", 0, "usage: VQ4400IplBridge --image <work.bin> "},
    };
    // The cases share one folder, so a file written by one would be met by the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome o = runIn(folder.path(), c.arguments);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.output.rfind(c.begins, 0), 0u) << o.output;
    }
    EXPECT_EQ(vq4k_test::readFile(folder.file("short.bin")).size(), 512u);
    // Several commands name work.bin, one of them getting as far as the ports, and none may leave
    // it behind.
    EXPECT_FALSE(std::filesystem::exists(folder.file("work.bin")));
}

}  // namespace
