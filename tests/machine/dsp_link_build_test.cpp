// Building the DSP link: the boot ROM image and its search, the mended jump words, the
// DSP's memory with the external DRAM seen four times, the boot state, the switches that
// change the clock and the sample phase, and the choice of engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/dsp_boot_rom.h"
#include "tests/support/dsp_link_fixture.h"

namespace {

using namespace vq4k_test;
using dsp56k::MemArea_P;
using dsp56k::MemArea_X;
using dsp56k::MemArea_Y;

// Sets an environment switch for one scope.
class Switch {
public:
    // The value replaces one already in the environment, and the destructor removes the variable
    // instead of restoring what was there before. Only the pointer to the name is kept, so the
    // name must outlive the object. A test declares its Switch ahead of the BuiltLink that is
    // meant to see it.
    Switch(const char* name, const char* value) : m_name(name) { ::setenv(name, value, 1); }
    ~Switch() { ::unsetenv(m_name); }

private:
    const char* m_name;
};

// An image whose words $17 and $2D are the jump target the plain image gets wrong.
std::vector<uint32_t> imageWithBadJumps() {
    // The spin loop stays at the front for the DSP to run. The image is then sized to 0x2E words,
    // which makes 0x2D the last valid index, and the gap after the loop is filled with zeros.
    std::vector<uint32_t> w = BuiltLink::spinLoop();
    w.resize(0x2E, 0);
    w[0x17] = w[0x2D] = 0xFF0018;
    return w;
}

// A slash is added only when the folder is not empty and does not already end in a slash, a
// backslash or a drive colon. A name that starts at a root or names a drive drops the folder, and
// an empty name gives an empty path.
TEST(DspBootRom, JoinPathFollowsThePathRules) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    for (const Case& c :
         {Case{"dir", "boot-362.bin", "dir/boot-362.bin"}, Case{"dir/", "b", "dir/b"}, Case{"dir\\", "b", "dir\\b"},
          Case{"", "b", "b"}, Case{"C:", "b", "C:b"}, Case{"dir", "/abs/b", "/abs/b"}, Case{"dir", "\\abs", "\\abs"},
          Case{"dir", "D:b", "D:b"}, Case{"dir", "", ""}}) {
        EXPECT_EQ(dsp_boot_rom::joinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    }
}

// The file name outweighs the folder: a model image in the top folder beats a plain image in "full
// FW". Between two images of the same name, the one in the subfolder wins. The result is relative
// to the searched folder, and is empty when nothing is found.
TEST(DspBootRom, TheSearchPrefersTheModelImageAndTheFullFwFolder) {
    struct Case {
        std::vector<std::string> present;
        std::string found;
    };
    const Case cases[] = {
        {{}, ""},
        {{"boot-362.bin"}, "boot-362.bin"},
        {{"boot-362.bin", "full FW/boot-362.bin"}, "full FW/boot-362.bin"},
        {{"boot-362.bin", "boot-362.vq4400.bin"}, "boot-362.vq4400.bin"},
        {{"full FW/boot-362.bin", "boot-362.vq4400.bin"}, "boot-362.vq4400.bin"},
        {{"Full FW/boot-362.vq4400.bin", "boot-362.vq4400.bin"}, "Full FW/boot-362.vq4400.bin"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Both spellings exist in every case, even when nothing is written into them, so an empty
        // subfolder must not end the search. Where the file system ignores case, the second call
        // finds the folder already there and does no harm.
        std::filesystem::create_directories(dir.file("full FW"));
        std::filesystem::create_directories(dir.file("Full FW"));
        for (const std::string& name : c.present) writeBytes(dir.file(name), bootRomBytes({}));
        EXPECT_EQ(dsp_boot_rom::find(dir.path()), c.found) << (c.present.empty() ? "" : c.present.back());
    }
    TempDir dir;  // a folder of that name is not an image
    std::filesystem::create_directories(dir.file("boot-362.bin"));
    EXPECT_EQ(dsp_boot_rom::find(dir.path()), "");
}

TEST(DspLinkBuild, TheImageGoesToFF0000AndTheDspWaitsInResetInMode5) {
    BuiltLink b({0x123456, 0x00ABCD, kJmp, 0xFF0000});
    ASSERT_TRUE(b.built) << b.output;
    EXPECT_EQ(b.word(MemArea_P, 0xFF0000), 0x123456u);
    EXPECT_EQ(b.word(MemArea_P, 0xFF0001), 0x00ABCDu);
    // $FF00BF is the last of the 192 words of the boot ROM ($FF0000 + 191). The image given here
    // has four words, so the rest must read as zero.
    EXPECT_EQ(b.word(MemArea_P, 0xFF00BF), 0u);
    EXPECT_EQ(b.dsp().getPC(), 0xFF0000u);
    // The low four bits of OMR are MA, MB, MC and MD from bit 0 upwards, so 5 = 0101 is mode 5.
    EXPECT_EQ(b.dsp().getRegs().omr & 0xF, 5u) << "MA and MC set, MB and MD clear";
    EXPECT_TRUE(b.link->resetHeld());
    EXPECT_EQ(b.link->extalHz(), 3072000u);
    EXPECT_NE(b.output.find("[DSP56362] BUILT - Peripherals56362, boot ROM '" + b.dir.file("boot-362.bin") +
                            "', mode 5 (SHI SPI slave), 3072000 Hz core clock"),
              std::string::npos)
        << b.output;
    // A second build changes nothing.
    b.setWord(MemArea_P, 0xFF0000, 0x111111);
    EXPECT_TRUE(b.link->build(3072000, 48000));
    EXPECT_EQ(b.word(MemArea_P, 0xFF0000), 0x111111u);
}

// The four windows are 0x100000 words each, so only the low 20 bits of an address choose the word:
// Y:$412345 and Y:$712345 are both word 0x12345 of the array.
TEST(DspLinkBuild, TheDramWindowsAreOneArraySeenFourTimes) {
    BuiltLink b;
    ASSERT_TRUE(b.built);
    ASSERT_TRUE(b.link->dramMirrored()) << b.output;
    EXPECT_NE(b.output.find("[DSP56362] DRAM: Y:$400000-$7FFFFF = one 1M-word array"), std::string::npos);
    b.setWord(MemArea_Y, 0x412345, 0xABCDEF);
    for (uint32_t a : {0x512345u, 0x612345u, 0x712345u}) EXPECT_EQ(b.word(MemArea_Y, a), 0xABCDEFu) << std::hex << a;
    // Only Y is aliased. The same address in X and P keeps storage of its own, so the write must
    // not show there.
    EXPECT_EQ(b.word(MemArea_X, 0x412345), 0u);
    EXPECT_EQ(b.word(MemArea_P, 0x412345), 0u);
    EXPECT_EQ(b.word(MemArea_Y, 0x3FFFFF), 0u) << "below the DRAM: its own words";
    EXPECT_EQ(b.word(MemArea_Y, 0x812345), 0u) << "above the DRAM: its own words";
    // This time the write goes through the last window and is read through the first, at the top
    // word 0xFFFFF, which checks the other direction and the upper edge.
    b.setWord(MemArea_Y, 0x7FFFFF, 0x000042);
    EXPECT_EQ(b.word(MemArea_Y, 0x4FFFFF), 0x42u);
    // The self-test leaves no trace.
    for (uint32_t a : {0x490000u, 0x3FFFFFu, 0x800000u}) EXPECT_EQ(b.word(MemArea_Y, a), 0u);
}

TEST(DspLinkBuild, FlatMemoryOnRequestHasNoAliases) {
    Switch flat("VQ4K_DSPDRAM", "flat");
    BuiltLink b;
    ASSERT_TRUE(b.built);
    EXPECT_FALSE(b.link->dramMirrored());
    EXPECT_NE(b.output.find("VQ4K_DSPDRAM=flat - flat X/Y/P, no DRAM aliasing"), std::string::npos);
    b.setWord(MemArea_Y, 0x412345, 0xABCDEF);
    // With the mirror this address would return 0xABCDEF, as the windows test shows. Flat memory
    // keeps the two words apart.
    EXPECT_EQ(b.word(MemArea_Y, 0x712345), 0u);
}

// Mending needs both conditions: the plain file name, and an image found by the search. A model
// image, or a plain one named through the switch, is loaded word for word, so $FF0018 stays.
TEST(DspLinkBuild, TheJumpWordsOfThePlainImageAreMendedOnlyWhereAllowed) {
    struct Case {
        const char* name;  // the image's file name
        bool bySwitch;     // named through VQ4K_DSPROM
        uint32_t word17;
    };
    for (const Case& c : {Case{"boot-362.bin", false, 0xFF0019}, Case{"boot-362.vq4400.bin", false, 0xFF0018},
                          Case{"boot-362.bin", true, 0xFF0018}}) {
        SCOPED_TRACE(std::string(c.name) + (c.bySwitch ? " by switch" : ""));
        TempDir elsewhere;
        const std::string path = elsewhere.file(c.name);
        writeBytes(path, bootRomBytes(imageWithBadJumps()));
        std::unique_ptr<Switch> rom;
        // The switch is held by pointer because only one case needs it. Since it is declared
        // before the link, it is set while the link is built and removed after the link is gone.
        if (c.bySwitch) rom = std::make_unique<Switch>("VQ4K_DSPROM", path.c_str());
        // Found by the search under its own name, or named by the switch.
        BuiltLink b(imageWithBadJumps(), {}, c.name);
        ASSERT_TRUE(b.built) << b.output;
        EXPECT_EQ(b.word(MemArea_P, 0xFF0017), c.word17);
        EXPECT_EQ(b.word(MemArea_P, 0xFF002D), c.word17);
        // The report must appear exactly when a word was changed: with a mended word both sides
        // are true, with an untouched one both are false.
        EXPECT_EQ(b.output.find("corrected $FF0018 -> $FF0019") != std::string::npos, c.word17 == 0xFF0019);
    }
}

// What is wrong with the image is said: missing, empty (a file that is there is not "not
// found"), or how many bytes it has.
TEST(DspLinkBuild, AMissingOrWrongSizeImageBuildsNothing) {
    struct Case {
        int bytes;  // -1: no file
        const char* what;
    };
    for (const Case& c :
         {Case{-1, "not found"}, Case{0, "is empty"}, Case{767, "has 767 bytes"}, Case{769, "has 769 bytes"}}) {
        TempDir dir;
        // For -1 nothing is written, so the folder stays empty. The sizes 767 and 769 lie one byte
        // either side of the required 768.
        if (c.bytes >= 0) writeBytes(dir.file("boot-362.bin"), std::vector<uint8_t>(static_cast<size_t>(c.bytes), 0));
        Dsp56362Wrapper::Options o;
        o.bootRomFolder = dir.path();
        Dsp56362Wrapper link(o);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(link.build(3072000, 48000));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(link.built());
        // An image of the wrong size is reported under its own path. When none exists, the message
        // names the one in "full FW".
        const std::string path = dir.file(c.bytes >= 0 ? "boot-362.bin" : "full FW/boot-362.bin");
        EXPECT_NE(out.find("[DSP56362] NOT BUILT - boot ROM '" + path + "' " + c.what +
                           " (need 768 bytes = 192 words x 4, LE)"),
                  std::string::npos)
            << out;
        // The machine may still use a link that was not built: a transfer answers 0xFF instead of
        // reaching for a DSP.
        EXPECT_EQ(link.spiTransfer(0x12, true), 0xFF);
    }
}

TEST(DspLinkBuild, SpeedAndPhaseSwitchesApplyOnlyStrictlyInsideTheirRanges) {
    struct Case {
        const char* name;
        const char* value;
        uint32_t extal;
        uint64_t phase;
    };
    for (const Case& c : {Case{"VQ4K_DSPSPEED", "10", 3072000, 0}, Case{"VQ4K_DSPSPEED", "0.1", 3072000, 0},
                          Case{"VQ4K_DSPSPEED", "2", 6144000, 0}, Case{"VQ4K_FSPHASE", "0", 3072000, 0},
                          Case{"VQ4K_FSPHASE", "1", 3072000, 0}, Case{"VQ4K_FSPHASE", "0.25", 3072000, 2500000}}) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        Switch s(c.name, c.value);
        BuiltLink b;
        ASSERT_TRUE(b.built);
        EXPECT_EQ(b.link->extalHz(), c.extal);
        EXPECT_EQ(b.link->currentSamplePhase(), c.phase);
        // The log marks a changed clock as an experiment and a changed phase as a diagnostic. An
        // ignored value must leave neither mark.
        EXPECT_EQ(b.output.find("(EXPERIMENT)") != std::string::npos, c.extal != 3072000);
        EXPECT_EQ(b.output.find("(DIAGNOSTIC)") != std::string::npos, c.phase != 0);
    }
}

TEST(DspLinkBuild, TheEngineIsTheInterpreterUnlessARecompilerIsMade) {
    {
        // The default: the recompiler this build makes, unless the switch asks for the interpreter.
        BuiltLink b;
        EXPECT_EQ(b.link->engine(), DspEngine::Recompiler);
        EXPECT_EQ(b.dsp().getEngine(), dsp56k::DSP::Engine::Recompiler);
        // The switch is set after b was built, so it acts on c alone. It ends with this block,
        // which keeps it from deciding the engine in the blocks below.
        Switch choose("VQ4K_DSPENGINE", "interpreter");
        BuiltLink c;
        EXPECT_EQ(c.link->engine(), DspEngine::Interpreter);
        EXPECT_EQ(c.dsp().getEngine(), dsp56k::DSP::Engine::Interpreter);
    }
    {
        // Here the choice comes from the options, with no switch set.
        Dsp56362Wrapper::Options o;
        o.engine = DspEngine::Interpreter;
        BuiltLink b(BuiltLink::spinLoop(), o);
        EXPECT_EQ(b.link->engine(), DspEngine::Interpreter);
        EXPECT_EQ(b.dsp().getEngine(), dsp56k::DSP::Engine::Interpreter);
    }
    {
        Dsp56362Wrapper::Options o;
        o.engine = DspEngine::Recompiler;
        // Asking for the recompiler is not enough. Without a function to make one, the link falls
        // back to the interpreter and says so, and the build goes on.
        o.recompiler = nullptr;  // a build without a recompiler
        BuiltLink b(BuiltLink::spinLoop(), o);
        EXPECT_EQ(b.link->engine(), DspEngine::Interpreter);
        EXPECT_NE(b.output.find("no recompiler in this build - the DSP is interpreted"), std::string::npos);
    }
    {
        StandInRecompiler* r = nullptr;
        BuiltLink b(BuiltLink::spinLoop(), standInRecompiler(StandInRecompiler::Mode::Interpret, &r));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(b.link->engine(), DspEngine::Recompiler);
        EXPECT_EQ(b.dsp().getEngine(), dsp56k::DSP::Engine::Recompiler);
        Switch choose("VQ4K_DSPENGINE", "interpreter");
        BuiltLink c(BuiltLink::spinLoop(), standInRecompiler(StandInRecompiler::Mode::Interpret, &r));
        EXPECT_EQ(c.link->engine(), DspEngine::Interpreter);
    }
}

}  // namespace
