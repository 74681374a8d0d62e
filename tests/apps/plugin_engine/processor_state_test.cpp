// The processor's project state, global settings, machine-folder choice and program library.
#include <cmath>
#include <limits>

#include "apps/plugin_engine/program_library.h"
#include "apps/plugin_engine/state/plugin_state.h"
#include "apps/plugin_engine/state/value_tree_codec.h"
#include "tests/apps/plugin_engine/processor_fixture.h"

using namespace vq4k_test;

namespace {

// Writes the panel fields directly, so the closing pushAllParametersToHost() is needed to bring
// the host parameters into line with them; the round-trip test compares those parameters one by
// one.
void setSomeState(Vq4kProcessor& p) {
    p.knobs[0][3] = 17;
    p.knobs[3][7] = 1000;
    p.keys[2][7] = true;
    p.volume = 0.75f;
    p.in2 = 0.125f;
    p.mic2 = true;
    p.editorW = 900;
    p.editorTab = 2;
    p.hostClock = false;
    p.boostDb = 6;
    p.libraryPath = "/music/bank.syx";
    p.pushAllParametersToHost();
}

// Encodes a valid state, decodes it to a tree, lets the caller edit the tree and encodes it again.
// The edit comes after the state writer, so a test can put in values or types that a PluginState
// could not hold. All knobs are 300, a mark by which the tests tell whether the chunk was applied.
std::vector<uint8_t> chunkWith(const std::function<void(vtree::Node&)>& edit) {
    pluginstate::PluginState st;
    st.knobs.fill(300);
    vtree::Node t;
    std::string error;
    const std::vector<uint8_t> b = pluginstate::writePluginState(st);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // stand in a function that returns one.
    EXPECT_TRUE(vtree::decode(b.data(), b.size(), t, error));
    edit(t);
    return vtree::encode(t);
}

}  // namespace

TEST_F(ProcessorTest, StateMovesToAnotherInstanceWithItsParameters) {
    Vq4kProcessor a;
    setSomeState(a);
    const std::vector<uint8_t> chunk = stateOf(a);
    Vq4kProcessor b;
    loadState(b, chunk);
    EXPECT_EQ(b.knobs[0][3], 17);
    EXPECT_EQ(b.knobs[3][7], 1000);
    EXPECT_FALSE(b.keys[2][7]);  // panel keys are momentary: the state does not carry them
    EXPECT_FLOAT_EQ(b.volume, 0.75f);
    EXPECT_FLOAT_EQ(b.in2, 0.125f);
    EXPECT_TRUE(b.mic2);
    EXPECT_EQ(b.editorW, 900);
    EXPECT_EQ(b.editorTab, 2);
    EXPECT_FALSE(b.hostClock.load());
    EXPECT_EQ(b.boostDb.load(), 6);
    EXPECT_EQ(b.libraryPath, "/music/bank.syx");
    for (int i = 0; i < hostparams::kCount; ++i) {
        // The source had key row 2 column 7 pressed when it pushed its parameters, so key
        // parameters are expected at 0 here instead of being compared with the source.
        const bool key = hostparams::kTable[static_cast<size_t>(i)].kind == hostparams::Kind::key;
        EXPECT_FLOAT_EQ(b.params[static_cast<size_t>(i)]->getValue(),
                        key ? 0.0f : a.params[static_cast<size_t>(i)]->getValue())
            << hostparams::kTable[static_cast<size_t>(i)].id;
    }
    EXPECT_EQ(stateOf(b), chunk);  // saved, restored and saved again: the same chunk
}

TEST_F(ProcessorTest, RefusedChunksLeaveTheInstanceAsItWas) {
    Vq4kProcessor p;
    setSomeState(p);
    // The knobs here (17 and 1000 among them) differ from the 300 in the chunks built below, so
    // even a partly applied chunk would change the saved state.
    const std::vector<uint8_t> before = stateOf(p);
    const std::vector<uint8_t> valid = chunkWith([](vtree::Node&) {});
    const std::string statusBefore = p.statusText();

    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    // Each case breaks at a different depth: no data, a tail cut by 3 bytes, a well-formed tree of
    // a foreign type, counts with no data behind them, and bytes that form no tree.
    std::vector<Case> cases = {
        {"empty", {}},
        {"truncated",
         std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() - 3))},
        {"wrong type", chunkWith([](vtree::Node& t) { t.type = "OtherSynth"; })},
        {"huge counts", {'V', 'Q', '4', '4', '0', '0', 'R', 0, 4, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"random bytes", std::vector<uint8_t>(5000, 0xC3)},
    };
    for (const Case& c : cases) {
        // An empty vector's data() may or may not be null, so the null pointer is passed
        // explicitly, together with size 0.
        p.setStateInformation(c.data.empty() ? nullptr : c.data.data(), static_cast<int>(c.data.size()));
        EXPECT_EQ(stateOf(p), before) << c.what;
    }
    EXPECT_EQ(p.statusText(), statusBefore);
    // The data is valid and only the size is wrong. The size has to be checked while it is still
    // signed: converted to size_t, -5 would become a huge length.
    p.setStateInformation(valid.data(), -5);
    EXPECT_EQ(stateOf(p), before);
}

// A host that sets a parameter and asks for the state before the next block (as validators
// do right after their parameter fuzzing) saves what it set.
TEST_F(ProcessorTest, AHostValueSetJustBeforeSavingIsInTheState) {
    useMachineFolder();
    auto a = scripted();
    a->prepareToPlay(48000, 64);
    ASSERT_TRUE(a->hasMachine());
    runBlock(*a);
    struct Case {
        const char* id;
        float value;
    };
    const Case cases[] = {{"o1c1", 0.794305f}, {"cut", 0.0f}, {"vol", 0.25f}, {"in1", 0.125f}, {"mic2", 1.0f}};
    // This sets only the host parameters. No block runs before the save, so the state has to be
    // built from these values and not from what the last block left in the panel fields.
    for (const Case& c : cases) a->params[static_cast<size_t>(paramIndex(c.id))]->setValueNotifyingHost(c.value);
    const std::vector<uint8_t> chunk = stateOf(*a);  // no block in between

    Vq4kProcessor b;
    loadState(b, chunk);
    // Knobs are stored as whole steps of 0 to 1023, so a value may come back off by up to half a
    // step. For example 0.794305 * 1023 = 812.57 is stored as 813, which reads back as about
    // 0.79472.
    for (const Case& c : cases)
        EXPECT_NEAR(b.params[static_cast<size_t>(paramIndex(c.id))]->getValue(), c.value, 0.5f / 1023.0f) << c.id;
    EXPECT_EQ(b.knobs[2][6], hostparams::knobFromValue(0.794305f));
    // The first instance still takes the values into its machine at its next block.
    runBlock(*a);
    // Saving must not use up the change. If it counted the value as already delivered, this block
    // would pass nothing on and the machine would keep its old knob position.
    EXPECT_EQ(m_log.knobInputs[2][6], hostparams::knobFromValue(0.794305f));
    EXPECT_EQ(m_log.knobInputs[3][7], 0);
}

// Truncated or corrupt flash data: the message says so, the panel settings of the chunk are
// applied and the machine keeps the flash it has.
TEST_F(ProcessorTest, DamagedFlashKeepsTheMachinesFlashAndAppliesThePanel) {
    useMachineFolder();
    pluginstate::PluginState good;
    good.knobs.fill(300);
    good.volume = 0.5;
    good.boostDb = 4;
    good.flashMask = (1u << 5) | (1u << 6);
    good.flashImage.assign(flashstate::kFlashBytes, 0x11);
    const std::vector<uint8_t> whole = pluginstate::writePluginState(good);
    vtree::Node tree;
    std::string error;
    ASSERT_TRUE(vtree::decode(whole.data(), whole.size(), tree, error)) << error;
    // A copy, taken before the loop overwrites the tree's "flash" property. The cases reuse one
    // tree and differ only in that property, so the panel settings stay intact in each of them.
    const vtree::Bytes compressed = std::get<vtree::Bytes>(*tree.find("flash"));
    struct Case {
        const char* what;
        vtree::Value flash;
    };
    const Case cases[] = {
        {"truncated", vtree::Bytes(compressed.begin(), compressed.begin() + compressed.size() / 2)},
        {"corrupt", vtree::Bytes(100, 0x5A)},
        {"not binary", std::string("flash")},
    };
    for (const Case& c : cases) {
        // The log is cleared before each processor is made, so the start and stop counts below
        // belong to one case. The previous processor is already destroyed by then and cannot add
        // its stop to the new log.
        m_log = MachineLog{};
        auto p = scripted();
        p->prepareToPlay(48000, 64);
        ASSERT_TRUE(p->hasMachine());
        tree.set("flash", c.flash);
        loadState(*p, vtree::encode(tree));
        EXPECT_EQ(p->statusText(), "The project's flash state is damaged - not loaded.") << c.what;
        EXPECT_EQ(p->knobs[1][1], 300) << c.what;
        // No block has run since the load, so loading itself has to hand the panel to the running
        // machine.
        EXPECT_EQ(m_log.knobInputs[1][1], 300) << c.what;
        EXPECT_FLOAT_EQ(p->volume, 0.5f) << c.what;
        EXPECT_EQ(p->boostDb.load(), 4) << c.what;
        EXPECT_NEAR(p->params[static_cast<size_t>(paramIndex("vol"))]->getValue(), 0.5f, 1e-6f) << c.what;
        EXPECT_EQ(m_log.starts, 1) << c.what;  // not restarted: the flash stays the machine's
        EXPECT_EQ(m_log.stops, 0) << c.what;
        // Damaged flash must not be left pending either, or the next start would boot with it.
        EXPECT_FALSE(p->pendingFlashValid) << c.what;
    }
}

TEST_F(ProcessorTest, NonFiniteLevelsAreRejectedAndOthersClamped) {
    Vq4kProcessor p;
    p.in1 = 0.3f;
    p.in2 = 0.4f;
    p.volume = 0.6f;
    loadState(p, chunkWith([](vtree::Node& t) {
                  // A range clamp alone does not cover these values: NaN fails every comparison,
                  // and minus infinity would turn into the lower limit. Both must leave the old
                  // level standing, while the finite 25.0 is clamped to 1 and a boost of 40 to 12.
                  t.set("in1", std::numeric_limits<double>::quiet_NaN());
                  t.set("in2", 25.0);
                  t.set("volume", -std::numeric_limits<double>::infinity());
                  t.set("boostDb", int32_t{40});
              }));
    EXPECT_FLOAT_EQ(p.in1, 0.3f);  // rejected: unchanged
    EXPECT_FLOAT_EQ(p.in2, 1.0f);  // clamped
    EXPECT_FLOAT_EQ(p.volume, 0.6f);
    EXPECT_EQ(p.boostDb.load(), 12);
    // Rejection works per field: the knobs of the same chunk are still applied.
    EXPECT_EQ(p.knobs[2][2], 300);
}

TEST_F(ProcessorTest, ProjectFlashIsPendingBeforeTheFirstStart) {
    useMachineFolder();
    pluginstate::PluginState st;
    st.flashMask = 1u << 5;
    st.flashImage.assign(flashstate::kFlashBytes, 0xFF);
    // One odd byte in an image of 0xFF. Finding it again in the start request, and later in the
    // saved state, shows that the image itself was carried along and not just its mask.
    st.flashImage[0x20010] = 0x99;
    const std::vector<uint8_t> chunk = pluginstate::writePluginState(st);
    auto p = scripted();
    loadState(*p, chunk);
    // There is no machine to take the flash yet, so loading parks it in the processor until
    // prepareToPlay passes it on in the start request.
    EXPECT_TRUE(p->pendingFlashValid);
    p->prepareToPlay(48000, 64);
    ASSERT_TRUE(p->hasMachine());
    EXPECT_EQ(m_log.starts, 1);
    EXPECT_TRUE(m_log.lastRequest.projectFlashPending);
    EXPECT_EQ(m_log.lastRequest.projectFlashMask, 1u << 5);
    EXPECT_EQ(m_log.lastRequest.projectFlash.at(0x20010), 0x99);
    // Saving reads the machine's flash through the runner's copy.
    const int copies = m_log.copies;
    const std::vector<uint8_t> saved = stateOf(*p);
    EXPECT_EQ(m_log.copies, copies + 1);
    pluginstate::LoadedState back;
    std::string error;
    ASSERT_EQ(pluginstate::readPluginState(saved.data(), saved.size(), back, error), pluginstate::ReadResult::ok);
    EXPECT_EQ(back.flashMask, 1u << 5);
    EXPECT_EQ(back.flashImage.at(0x20010), 0x99);
}

TEST_F(ProcessorTest, AStateWithOtherFlashRestartsTheMachineAndTheSameFlashDoesNot) {
    useMachineFolder();
    auto p = scripted();
    p->prepareToPlay(48000, 64);
    ASSERT_TRUE(p->hasMachine());
    // The firmware wrote sector 2.
    m_log.sectorMask = 1u << 2;
    m_log.flash[0x6000] = 0x12;
    const std::vector<uint8_t> same = stateOf(*p);
    // Mask and image match what the machine holds, so the load must not cost a restart.
    loadState(*p, same);
    EXPECT_EQ(m_log.starts, 1);
    EXPECT_EQ(m_log.stops, 0);

    // A state without written sectors: the machine restarts from the folder's flash alone.
    loadState(*p, chunkWith([](vtree::Node&) {}));
    EXPECT_EQ(m_log.stops, 1);
    EXPECT_EQ(m_log.starts, 2);
    // Pending with a mask of 0 is not the same as nothing pending: the project states that it has
    // no written sectors, which drops the sector 2 data the machine had.
    EXPECT_TRUE(m_log.lastRequest.projectFlashPending);
    EXPECT_EQ(m_log.lastRequest.projectFlashMask, 0u);
    EXPECT_EQ(p->knobs[1][1], 300);
    EXPECT_EQ(m_log.knobInputs[1][1], 300);
}

// Mask 8 is bit 3, but chunkWith gave the state no flash image. The mask differs from the
// machine's, yet without data it must neither restart the machine nor leave flash pending.
TEST_F(ProcessorTest, AMaskWithoutSectorsChangesOnlyThePanel) {
    useMachineFolder();
    auto p = scripted();
    p->prepareToPlay(48000, 64);
    loadState(*p, chunkWith([](vtree::Node& t) { t.set("flashMask", int32_t{8}); }));
    EXPECT_EQ(m_log.starts, 1);
    EXPECT_FALSE(p->pendingFlashValid);
    EXPECT_EQ(m_log.knobInputs[0][0], 300);
}

TEST_F(ProcessorTest, GlobalSettingsLiveInTheConfigFolder) {
    {
        // The inner scope destroys this instance first, so the next one can get its values only
        // from the settings file, which it reads while being constructed.
        Vq4kProcessor a;
        a.mic2 = true;
        a.sysexOut = false;
        a.boostDb = 5;
        a.settingsEditorW = 650;  // too narrow to be kept
        a.saveGlobalSettings();
    }
    const juce::File file = Vq4kProcessor::settingsFile();
    EXPECT_EQ(file.getFullPathName().toStdString(), m_dir.file("config") + "/VQ4400R/VQ4400R.settings");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_FALSE(file.loadFileAsString().contains("editorW"));
    Vq4kProcessor b;
    EXPECT_TRUE(b.mic2);
    EXPECT_FALSE(b.sysexOut.load());
    EXPECT_EQ(b.boostDb.load(), 5);

    // Writes values into the file that saveGlobalSettings was not asked to store, to test the
    // reading side. saveIfNeeded must run before the next processor is constructed. A boost of 40
    // is clamped to 12, whereas an absurd width is dropped to 0 rather than clamped.
    juce::PropertiesFile props(file, Vq4kProcessor::getSettingsFileOptions());
    props.setValue("boostDb", 40);
    props.setValue("editorW", 1 << 30);
    props.saveIfNeeded();
    Vq4kProcessor c;
    EXPECT_EQ(c.boostDb.load(), 12);
    EXPECT_EQ(c.settingsEditorW, 0);
}

TEST_F(ProcessorTest, ChoosingTheMachineFolder) {
    Vq4kProcessor p;
    const std::string incomplete = m_dir.file("incomplete");
    std::filesystem::create_directories(incomplete);
    writeText(incomplete + "/flash.bin", "f");
    EXPECT_FALSE(p.setMachineFolder(incomplete));
    EXPECT_EQ(p.statusText(),
              "Missing in " + incomplete + ": boot-362.bin (beside flash.bin or in its 'full FW' subfolder)");
    // A refused folder must not be remembered, or later starts would be pointed at a folder that
    // cannot boot.
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("config/VQ4400R/home.txt")));

    const std::string folder = m_dir.file("chosen");
    makeMachineFolder(folder);
    // The trailing slash is stripped before the path is stored, so the status, home.txt and the
    // search result agree on one spelling.
    EXPECT_TRUE(p.setMachineFolder(folder + "/"));
    EXPECT_EQ(p.statusText(), "Saved: " + folder);
    EXPECT_EQ(readText(m_dir.file("config/VQ4400R/home.txt")), folder);  // no line end
    EXPECT_EQ(p.findMachineFolderCandidates(), folder);                  // the first start finds it through home.txt
}

// Since prepareToPlay has already run, choosing a usable folder boots the machine at once.
// Choosing again while it runs only saves the path, and the status says when it takes effect.
TEST_F(ProcessorTest, AFolderChosenAfterAFailedFirstStartStartsTheMachine) {
    auto p = scripted();
    p->prepareToPlay(48000, 64);
    ASSERT_FALSE(p->hasMachine());
    const std::string folder = m_dir.file("later");
    makeMachineFolder(folder);
    EXPECT_TRUE(p->setMachineFolder(folder));
    EXPECT_TRUE(p->hasMachine());
    EXPECT_EQ(m_log.lastRequest.folder, folder);
    EXPECT_TRUE(p->setMachineFolder(folder));
    EXPECT_EQ(p->statusText(), "Saved: " + folder + " - used from the next start");
}

TEST(ProgramLibrary, Packing) {
    using B = std::vector<uint8_t>;
    // Seven bytes become eight: the first collects their top bits, bit 0 for the first byte, and
    // the rest keep their low 7 bits. 0x80 therefore gives 0x01, 0. The eighth input byte 0xFF
    // opens a short group of its own: 0x01, 0x7F.
    EXPECT_EQ(vq4kplugin::packSysex7Bit(B{0x80, 1, 2, 3, 4, 5, 6, 0xFF}), (B{0x01, 0, 1, 2, 3, 4, 5, 6, 0x01, 0x7F}));
    EXPECT_TRUE(vq4kplugin::packSysex7Bit(B{}).empty());
    // 254 = 36 * 7 + 2, so 36 full groups give 288 bytes, and the last two bytes with their
    // top-bit byte give 3 more.
    EXPECT_EQ(vq4kplugin::packSysex7Bit(B(254, 0)).size(), 291u);
}

TEST(ProgramLibrary, ReadingAFileAndSendingAProgram) {
    TempDir dir;
    std::vector<uint8_t> programs(254 * 128);
    // The values run from 32 to 128, so some bytes have the top bit set and a bank that lost it in
    // packing would not read back the same.
    for (size_t i = 0; i < programs.size(); ++i) programs[i] = static_cast<uint8_t>(i % 97 + 32);
    std::vector<uint8_t> one(254, 0);
    const char name[] = "Lead  Synt";
    std::copy(name, name + 10, one.begin());
    std::vector<uint8_t> file = syx::makeDump(0, syx::kAllProgramDump, programs);
    const std::vector<uint8_t> second = syx::makeDump(3, syx::kProgramDump, one);
    file.insert(file.end(), second.begin(), second.end());
    writeFile(dir.file("bank.syx"), file);

    std::vector<syx::Program> got;
    std::string error;
    ASSERT_TRUE(vq4kplugin::parseSyxPrograms(dir.file("bank.syx"), got, error)) << error;
    // The file holds two dumps in a row, 128 programs and then a single one, which lands at index
    // 128. Its name keeps the double space inside.
    ASSERT_EQ(got.size(), 129u);
    EXPECT_EQ(got[128].name, "Lead  Synt");
    EXPECT_FALSE(vq4kplugin::parseSyxPrograms(dir.file("none.syx"), got, error));
    EXPECT_EQ(error, "Cannot open " + dir.file("none.syx"));

    ProgramLibrarian lib;
    std::vector<uint8_t> sent;
    lib.send = [&](const uint8_t* b, size_t n) { sent.assign(b, b + n); };
    // Time stands still, so none passes between the sends below.
    lib.clock = [] { return 0.0; };
    EXPECT_FALSE(vq4kplugin::sendLibraryProgram(lib, std::vector<uint8_t>(253), "x"));
    ASSERT_TRUE(vq4kplugin::sendLibraryProgram(lib, got[0].data, got[0].name));
    ASSERT_EQ(lib.messages.size(), 1u);
    // 5 header bytes, 291 packed bytes and the closing 0xF7 make 297.
    EXPECT_EQ(lib.messages[0].size(), 297u);
    EXPECT_EQ(std::vector<uint8_t>(lib.messages[0].begin(), lib.messages[0].begin() + 5),
              (std::vector<uint8_t>{0xF0, 0x42, 0x30, 0x58, 0x40}));
    // The program is queued, not sent: what goes out first is the device inquiry. The librarian
    // stays occupied until that exchange is over, hence the refusal of the next program.
    EXPECT_EQ(sent, (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    EXPECT_FALSE(vq4kplugin::sendLibraryProgram(lib, got[1].data, got[1].name));  // busy
}
