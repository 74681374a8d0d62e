// The flash tool's command line: the modes and values it takes, and the ports' messages.
// (Its refusals are checked on the program itself, in program_test.cpp.)
#include <gtest/gtest.h>

#include "apps/flash_tool/jobs/tool_command_line.h"

namespace {

using vq4kipl::parseToolCommandLine;
using vq4kipl::ToolCommand;
using Mode = ToolCommand::Mode;

TEST(ToolCommandLine, ModesAndValues) {
    EXPECT_EQ(parseToolCommandLine({}).mode, Mode::Window);
    // --help wins over everything else, also over a refused command line.
    EXPECT_EQ(parseToolCommandLine({"--test", "--help"}).mode, Mode::Help);
    EXPECT_EQ(parseToolCommandLine({"--dump", "-h"}).error, "");

    const ToolCommand shot = parseToolCommandLine({"--shot", "my shot.png"});
    EXPECT_EQ(shot.mode, Mode::Shot);
    EXPECT_EQ(shot.shot, "my shot.png");

    const ToolCommand t = parseToolCommandLine(
        {"--dump", "d.bin", "--test", "--sys", "p.sys", "--out", "Out 1", "--install", "--in", "In 1", "--log", "l"});
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.mode, Mode::Test);
    EXPECT_EQ(t.in, "In 1");
    EXPECT_EQ(t.out, "Out 1");
    EXPECT_EQ(t.log, "l");
    EXPECT_EQ(t.sys, "p.sys");
    EXPECT_EQ(t.dump, "d.bin");
    EXPECT_TRUE(t.install);

    const ToolCommand check = parseToolCommandLine({"--test", "--in", "a", "--out", "a"});
    EXPECT_EQ(check.mode, Mode::Test);
    EXPECT_FALSE(check.install);
    EXPECT_TRUE(check.dump.empty() && check.log.empty());
    // A value that looks like the next option is no value.
    EXPECT_EQ(parseToolCommandLine({"--test", "--in", "--out", "b"}).error, "--in needs a MIDI input's name");
}

TEST(ToolCommandLine, PortMessages) {
    const std::vector<std::string> ins{"Loop In", "Other"}, outs{"Loop Out"};
    EXPECT_EQ(vq4kipl::missingPortsText(ins, outs, "Other", "Loop Out"), "");
    EXPECT_EQ(vq4kipl::missingPortsText(ins, outs, "Loop", "Loop Out"), "no MIDI input is named 'Loop'");
    EXPECT_EQ(vq4kipl::missingPortsText(ins, outs, "Loop In", "x"), "no MIDI output is named 'x'");
    EXPECT_EQ(vq4kipl::missingPortsText({}, {}, "a", "b"), "no MIDI input is named 'a'; no MIDI output is named 'b'");
    EXPECT_EQ(vq4kipl::portListText(ins, {}), "MIDI inputs: 'Loop In', 'Other'; MIDI outputs: none");
    const std::string usage = vq4kipl::toolUsageText(ins, outs);
    EXPECT_NE(usage.find("\nMIDI ports:\n  in:  Loop In\n  in:  Other\n  out: Loop Out\n"), std::string::npos) << usage;
    EXPECT_NE(vq4kipl::toolUsageText({}, {}).find("\nMIDI ports:\n  (none)\n"), std::string::npos);
}

}  // namespace
