// The processor's answers to the host framework, its host parameters and its machine
// lifecycle, with a scripted machine behind the machine seam.
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/apps/plugin_engine/processor_fixture.h"

using namespace vq4k_test;

TEST_F(ProcessorTest, AnswersToTheHostFramework) {
    Vq4kProcessor p;
    EXPECT_EQ(p.getName(), "VQ4400R");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_TRUE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_FALSE(p.supportsMPE());
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_TRUE(p.hasEditor());
    ASSERT_EQ(p.getBusCount(true), 1);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Audio In");
    EXPECT_FALSE(p.getBus(true, 0)->isEnabledByDefault());
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_TRUE(p.getBus(false, 0)->isEnabledByDefault());
    EXPECT_EQ(p.statusText(), "starting");
}

TEST_F(ProcessorTest, BusLayouts) {
    Vq4kProcessor p;
    using S = juce::AudioChannelSet;
    struct Case {
        S in, out;
        bool ok;
    };
    const Case cases[] = {{S::disabled(), S::stereo(), true}, {S::mono(), S::stereo(), true},
                          {S::stereo(), S::stereo(), true},   {S::create5point1(), S::stereo(), false},
                          {S::stereo(), S::mono(), false},    {S::disabled(), S::disabled(), false}};
    for (const Case& c : cases) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(c.in);
        l.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(l), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F(ProcessorTest, FiftyNineParametersInTableOrder) {
    Vq4kProcessor p;
    const auto& all = p.getParameters();
    ASSERT_EQ(all.size(), hostparams::kCount);
    for (int i = 0; i < hostparams::kCount; ++i) {
        const hostparams::Row& r = hostparams::kTable[static_cast<size_t>(i)];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(all[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), r.id);
        EXPECT_EQ(ranged->getName(100), r.name);
        EXPECT_EQ(ranged->getParameterIndex(), i);
        const float def = r.kind == hostparams::Kind::knob ? hostparams::kKnobDefault
                          : hostparams::isFloat(r.kind)    ? 1.0f
                                                           : 0.0f;
        EXPECT_FLOAT_EQ(ranged->getDefaultValue(), def) << r.id;
        EXPECT_FLOAT_EQ(ranged->getValue(), def) << r.id;
        EXPECT_EQ(dynamic_cast<juce::AudioParameterBool*>(all[i]) != nullptr, !hostparams::isFloat(r.kind)) << r.id;
    }
}

TEST_F(ProcessorTest, HostValuesReachThePanelState) {
    Vq4kProcessor p;
    auto* cut = p.params[static_cast<size_t>(paramIndex("cut"))];       // knob row 3 column 7
    auto* key = p.params[static_cast<size_t>(paramIndex("k_bankdn"))];  // key row 2 column 7
    struct Case {
        float knob, key;
        uint16_t knobValue;
        bool pressed;
    };
    const Case cases[] = {{0.5f, 0.5f, 512, true}, {1.0f, 0.4999f, 1023, false}, {0.0f, 1.0f, 0, true}};
    for (const Case& c : cases) {
        cut->setValueNotifyingHost(c.knob);
        key->setValueNotifyingHost(c.key);
        p.pullParametersFromHost(false);
        EXPECT_EQ(p.knobs[3][7], c.knobValue);
        EXPECT_EQ(p.keys[2][7], c.pressed);
    }
    auto* vol = p.params[static_cast<size_t>(paramIndex("vol"))];
    vol->setValueNotifyingHost(0.5f);
    p.pullParametersFromHost(false);
    EXPECT_FLOAT_EQ(p.volume, 0.5f);
    EXPECT_NEAR(p.outputGain.load(), 11000.0 / 24500.0, 1e-6);
}

TEST_F(ProcessorTest, AHostChangeWhileTheMachineRestartsIsNotLost) {
    useMachineFolder();
    auto p = scripted();
    p->prepareToPlay(48000, 64);
    ASSERT_TRUE(p->hasMachine()) << p->statusText();
    auto* cut = p->params[static_cast<size_t>(paramIndex("cut"))];
    {
        std::lock_guard<std::mutex> restarting(p->runnerMutex);  // as the message thread holds it
        cut->setValueNotifyingHost(1.0f);
        std::thread audio([&] { runBlock(*p); });
        audio.join();
        EXPECT_EQ(p->knobs[3][7], 1023);          // the panel state has it
        EXPECT_NE(m_log.knobInputs[3][7], 1023);  // the machine has not seen it yet
    }
    runBlock(*p);
    EXPECT_EQ(m_log.knobInputs[3][7], 1023);
}

TEST_F(ProcessorTest, EditorGesturesBeginOnceAndEndTogether) {
    Vq4kProcessor p;
    NotificationCounter n;
    p.addListener(&n);
    p.setKnobFromEditor(3, 7, 100);
    p.setKnobFromEditor(3, 7, 200);
    EXPECT_EQ(n.gestureBegins, 1);
    EXPECT_EQ(p.knobs[3][7], 200);
    EXPECT_NEAR(p.params[static_cast<size_t>(paramIndex("cut"))]->getValue(), 200.0f / 1023.0f, 1e-6);
    p.setKeyFromEditor(7, 0, true);  // row 7: stored, no parameter
    EXPECT_TRUE(p.keys[7][0]);
    EXPECT_EQ(n.gestureBegins, 1);
    p.endParameterGestures();
    EXPECT_EQ(n.gestureEnds, 1);
    p.setKnobFromEditor(3, 7, 300);
    EXPECT_EQ(n.gestureBegins, 2);
    p.endParameterGestures();
    p.removeListener(&n);
}

TEST_F(ProcessorTest, PushingUnchangedValuesNotifiesNothing) {
    Vq4kProcessor p;
    NotificationCounter n;
    p.addListener(&n);
    p.pushAllParametersToHost();
    EXPECT_EQ(n.changes, 0);
    p.knobs[0][0] = 1;
    p.pushAllParametersToHost();
    EXPECT_EQ(n.changes, 1);
    p.removeListener(&n);
}

TEST_F(ProcessorTest, OutputGain) {
    Vq4kProcessor p;
    struct Case {
        float volume;
        int boost;
        double gain;
    };
    const Case cases[] = {{1.0f, 12, 3.981}, {0.0f, 12, 0.0}, {0.5f, 0, 0.449}, {1.0f, 40, 3.981}, {1.0f, -3, 1.0}};
    for (const Case& c : cases) {
        p.volume = c.volume;
        p.boostDb = c.boost;
        p.updateOutputGain();
        EXPECT_NEAR(p.outputGain.load(), c.gain, 1e-3) << c.volume << " " << c.boost;
    }
}

TEST_F(ProcessorTest, LiveProcessorCountFollowsConstructionAndDestruction) {
    const int32_t before = vq4kplugin::liveProcessorCount().load();
    {
        Vq4kProcessor a, b;
        EXPECT_EQ(vq4kplugin::liveProcessorCount().load(), before + 2);
    }
    EXPECT_EQ(vq4kplugin::liveProcessorCount().load(), before);
}

// The status's first line says what is wrong; its second, and one console line, which
// folders were searched and what each lacks.
TEST_F(ProcessorTest, WithoutAMachineFolderTheStatusSaysWhyAndBlocksAreSilent) {
    const std::string half = m_dir.file("half");
    std::filesystem::create_directories(half);
    vq4k_test::writeText(half + "/flash.bin", "x");
    ::setenv("VQ4K_HOME", half.c_str(), 1);
    const std::string documents =
        juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName().toStdString();
    const std::string searched = half + ": missing boot-362.bin (beside flash.bin or in its 'full FW' subfolder); " +
                                 documents + "/VQ4400R: no such folder";
    Vq4kProcessor p;
    testing::internal::CaptureStdout();
    p.prepareToPlay(0, 512);  // sample rate 0 counts as 48 kHz
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.hostRate, 48000.0);
    EXPECT_FALSE(p.hasMachine());
    EXPECT_EQ(
        p.statusText(),
        "The VQ4400 folder (flash.bin + boot-362.bin, the latter beside it or in its 'full FW' subfolder) was not "
        "found - Settings: Choose the VQ4400 folder.\nSearched: " +
            searched);
    EXPECT_NE(out.find("[HOME] no VQ4400 folder found (flash.bin + boot-362.bin). Searched: " + searched + "\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(vq4kplugin::machineClaimed().load());  // kept for a folder chosen later

    juce::AudioBuffer<float> buffer(2, 256);
    buffer.applyGain(0.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i) buffer.setSample(c, i, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 10);
    p.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);
    EXPECT_TRUE(midi.isEmpty());
    EXPECT_EQ(p.totalFrames.load(), 0u);
    EXPECT_EQ(p.blockCount.load(), 1u);
}

// The engine's own machine over a folder whose flash.bin is empty: the start fails and says
// so; the host's working folder is never changed.
TEST_F(ProcessorTest, TheDefaultEngineReportsAFolderItCannotBootFrom) {
    const std::string folder = useMachineFolder();
    vq4k_test::writeText(folder + "/flash.bin", "");
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ::unsetenv("VQ4K_MODEL");
    Vq4kProcessor p;
    p.prepareToPlay(44100, 512);
    EXPECT_FALSE(p.hasMachine());
    EXPECT_EQ(p.statusText(), "The machine did not start (ROM load / init failed).");
    char after[4096];
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);  // the working folder stays the host's
    ASSERT_NE(std::getenv("VQ4K_MODEL"), nullptr);
    EXPECT_STREQ(std::getenv("VQ4K_MODEL"), "R");
}

TEST_F(ProcessorTest, AModelTheUserChoseIsKept) {
    useMachineFolder();
    ::setenv("VQ4K_MODEL", "K", 1);
    auto p = scripted();
    p->prepareToPlay(48000, 64);
    EXPECT_STREQ(std::getenv("VQ4K_MODEL"), "K");
}

TEST_F(ProcessorTest, OnlyOneProcessorPerModuleRunsAMachine) {
    useMachineFolder();
    auto a = scripted();
    auto b = scripted();
    a->prepareToPlay(48000, 64);
    b->prepareToPlay(48000, 64);
    EXPECT_TRUE(a->hasMachine());
    EXPECT_FALSE(b->hasMachine());
    EXPECT_EQ(b->statusText(), "Only one VQ4400R can run in a process.");
    a.reset();
    EXPECT_FALSE(vq4kplugin::machineClaimed().load());
}

TEST_F(ProcessorTest, StartedMachineGetsThePanelAndAnAbsoluteFolder) {
    const std::string folder = useMachineFolder();
    auto p = scripted();
    p->knobs[1][2] = 2000;  // above the knob range: the board gets 1023
    p->keys[3][4] = true;
    p->keys[7][1] = true;  // row 7 never reaches the board
    p->in1 = 0.25f;
    p->dac20 = true;
    p->prepareToPlay(48000, 64);
    ASSERT_TRUE(p->hasMachine());
    EXPECT_EQ(m_log.lastRequest.folder, folder);
    EXPECT_TRUE(std::filesystem::path(m_log.lastRequest.folder).is_absolute());
    EXPECT_FALSE(m_log.lastRequest.projectFlashPending);
    EXPECT_EQ(m_log.knobInputs[1][2], 1023);
    EXPECT_EQ(m_log.knobInputs[0][0], 512);
    EXPECT_EQ(m_log.switchMask, uint64_t{1} << 28);
    EXPECT_FLOAT_EQ(m_log.in1, 0.25f);
    EXPECT_TRUE(m_log.dac20);
    EXPECT_EQ(p->statusText(), "running - " + m_log.lastRequest.folder + "  (flash from the folder, factory)");
}

TEST_F(ProcessorTest, AFailedStartLeavesNoMachine) {
    useMachineFolder();
    m_log.failStart = true;
    auto p = scripted();
    p->prepareToPlay(48000, 64);
    EXPECT_FALSE(p->hasMachine());
    EXPECT_EQ(p->statusText(), "The machine did not start (ROM load / init failed).");
}

TEST_F(ProcessorTest, PowerSwitchOnTheMasterVolume) {
    useMachineFolder();
    auto p = scripted();
    p->volume = 0.001f;
    p->prepareToPlay(48000, 64);
    EXPECT_FALSE(p->hasMachine());
    EXPECT_EQ(p->statusText(), "POWER off (Master VOLUME at its minimum)");
    p->volume = 0.002f;
    p->timerCallback();
    ASSERT_TRUE(p->hasMachine());

    // Switched off: the flash the machine wrote becomes the project's pending flash ...
    m_log.sectorMask = 1u << 5;
    m_log.flash[0x20000] = 0x42;
    p->volume = 0.0f;
    p->timerCallback();
    EXPECT_FALSE(p->hasMachine());
    EXPECT_TRUE(p->pendingFlashValid);
    EXPECT_EQ(p->pendingFlashMask, 1u << 5);
    // ... and the machine boots with it when switched on again.
    p->volume = 0.5f;
    p->timerCallback();
    ASSERT_TRUE(p->hasMachine());
    EXPECT_TRUE(m_log.lastRequest.projectFlashPending);
    EXPECT_EQ(m_log.lastRequest.projectFlashMask, 1u << 5);
    EXPECT_EQ(m_log.lastRequest.projectFlash.at(0x20000), 0x42);
    EXPECT_NE(p->statusText().find("(flash from the project, sectors 20)"), std::string::npos) << p->statusText();
}

namespace {

// One block with a note-on at its start: the MIDI the machine is given.
void blockWithNote(Vq4kProcessor& p, uint8_t note) {
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
    p.processBlock(buffer, midi);
}

}  // namespace

// VOLUME automated to its minimum switches the machine off at that block, without any timer:
// from that block on it is not clocked and gets no MIDI. An offline render also takes it down
// there and boots a new one at the block that raises VOLUME again; in real time the timer does
// that (the audio thread never waits for a machine to stop or start).
TEST_F(ProcessorTest, PowerSwitchActsAtTheBlock) {
    for (const bool offline : {true, false}) {
        SCOPED_TRACE(offline ? "offline" : "real time");
        m_log = MachineLog{};
        useMachineFolder();
        auto p = scripted();
        p->setNonRealtime(offline);
        p->prepareToPlay(48000, 64);
        ASSERT_TRUE(p->hasMachine());
        auto* vol = p->params[static_cast<size_t>(paramIndex("vol"))];
        blockWithNote(*p, 60);
        const size_t renders = m_log.renderCalls.size();
        ASSERT_EQ(renders, 1u);
        m_log.sectorMask = 1u << 7;
        m_log.flash[0x40000] = 0x5C;

        vol->setValueNotifyingHost(0.0f);
        blockWithNote(*p, 62);
        blockWithNote(*p, 64);
        EXPECT_EQ(m_log.renderCalls.size(), renders) << "the machine was clocked after it was switched off";
        EXPECT_EQ(m_log.renderedEvents.size(), 1u);  // only the first note reached it
        EXPECT_TRUE(p->poweredOff.load());
        EXPECT_EQ(m_log.stops, offline ? 1 : 0);
        if (!offline) p->timerCallback();
        EXPECT_EQ(m_log.stops, 1);
        EXPECT_FALSE(p->hasMachine());
        EXPECT_EQ(p->statusText(), "POWER off (Master VOLUME at its minimum)");
        EXPECT_EQ(p->pendingFlashMask, 1u << 7);

        vol->setValueNotifyingHost(0.8f);
        blockWithNote(*p, 66);
        if (!offline) {
            EXPECT_EQ(m_log.starts, 1);  // not on the audio thread
            EXPECT_EQ(m_log.renderCalls.size(), renders);
            p->timerCallback();
            blockWithNote(*p, 66);
        }
        EXPECT_EQ(m_log.starts, 2);
        ASSERT_TRUE(p->hasMachine());
        EXPECT_FALSE(p->poweredOff.load());
        EXPECT_EQ(m_log.lastRequest.projectFlashMask, 1u << 7);  // the new machine has the old one's flash
        EXPECT_EQ(m_log.lastRequest.projectFlash.at(0x40000), 0x5C);
        ASSERT_EQ(m_log.renderCalls.size(), renders + 1);  // the block that boots it renders it
        ASSERT_EQ(m_log.renderedEvents.size(), 2u);
        EXPECT_EQ(m_log.renderedEvents[1].data[1], 66);
    }
}

// Switched off and on again at two blocks in a row, before any timer: the machine is still
// taken down, with its flash, and a new one boots.
TEST_F(ProcessorTest, PowerOffAndOnBeforeTheTimerBootsANewMachine) {
    useMachineFolder();
    auto p = scripted();
    p->prepareToPlay(48000, 64);
    auto* vol = p->params[static_cast<size_t>(paramIndex("vol"))];
    runBlock(*p);
    m_log.sectorMask = 1u << 3;
    vol->setValueNotifyingHost(0.0f);
    runBlock(*p);
    vol->setValueNotifyingHost(1.0f);
    runBlock(*p);
    EXPECT_EQ(m_log.starts, 1);
    p->timerCallback();
    EXPECT_EQ(m_log.stops, 1);
    EXPECT_EQ(m_log.starts, 2);
    EXPECT_EQ(m_log.lastRequest.projectFlashMask, 1u << 3);
    EXPECT_FALSE(p->poweredOff.load());
    const size_t renders = m_log.renderCalls.size();
    runBlock(*p);
    EXPECT_EQ(m_log.renderCalls.size(), renders + 1);
}

// An offline render's block that comes while the timer boots the machine (VOLUME raised between
// blocks) waits for it and renders it: none of an offline render's blocks may be dropped.
TEST_F(ProcessorTest, AnOfflineBlockWaitsForTheMachineTheTimerStarts) {
    useMachineFolder();
    std::mutex m;
    std::condition_variable cv;
    bool starting = false, release = false;
    int launches = 0;
    const vq4kplugin::MachineLauncher scriptedStart = scriptedLauncher(m_log);
    // the second start (the timer's) waits until the test lets it go
    auto p = std::make_unique<Vq4kProcessor>([&](const vq4kplugin::MachineStartRequest& request) {
        if (++launches == 2) {
            std::unique_lock<std::mutex> g(m);
            starting = true;
            cv.notify_all();
            cv.wait(g, [&] { return release; });
        }
        return scriptedStart(request);
    });
    p->setNonRealtime(true);
    p->prepareToPlay(48000, 64);
    ASSERT_TRUE(p->hasMachine());
    p->params[static_cast<size_t>(paramIndex("vol"))]->setValueNotifyingHost(0.0f);
    runBlock(*p);
    ASSERT_FALSE(p->hasMachine());
    p->volume = 1.0f;

    std::thread timer([&] { p->timerCallback(); });
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return starting; });
    }
    const size_t renders = m_log.renderCalls.size();
    const uint64_t blocks = p->blockCount.load();
    std::thread audio([&] { runBlock(*p); });
    while (p->blockCount.load() == blocks) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    timer.join();
    audio.join();
    EXPECT_EQ(m_log.starts, 2);
    EXPECT_EQ(m_log.renderCalls.size(), renders + 1) << "the block was dropped";
}

TEST_F(ProcessorTest, WithThePowerSwitchOffVolumeZeroKeepsTheMachine) {
    useMachineFolder();
    auto p = scripted();
    p->powerSwitch = false;
    p->prepareToPlay(48000, 64);
    p->volume = 0.0f;
    p->timerCallback();
    EXPECT_TRUE(p->hasMachine());
    p->updateOutputGain();
    EXPECT_EQ(p->outputGain.load(), 0.0f);
}

TEST_F(ProcessorTest, LibrarianTalksToTheMachine) {
    useMachineFolder();
    auto p = scripted();
    p->prepareToPlay(48000, 64);
    ASSERT_TRUE(p->hasMachine());
    p->librarian.askChannel(ProgramLibrarian::kSendMessages);
    const std::vector<uint8_t> inquiry = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    EXPECT_EQ(m_log.midiIn, inquiry);
}
