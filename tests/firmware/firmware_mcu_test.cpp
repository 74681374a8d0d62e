// Our test firmware on the MCU alone, with a scripted DSP link: the display shows the
// greeting and then the DSP's state and the last event; the DSP is reset, gets its
// program in the bootstrap form over SCI0 in one slave-select frame after the reset line
// rose, and then one word a frame for notes and knobs; MIDI comes back out byte for byte;
// knobs, switches and LEDs follow the panel; a byte-swapped copy of the image boots the
// same way to the cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/board/led_matrix.h"
#include "tests/firmware/test_images.h"
#include "tests/support/fake_dsp_link.h"
#include "tests/support/test_firmware_machine.h"

namespace {

using namespace vq4k_test;
using Kind = FakeDspLink::Kind;

// A DSP as the firmware sees it over the link: it asks for words once its reset line is
// high (HEN and host request in its SHI control word) and, after the first frame (the
// boot stream), answers every word with the tone program's status for the next word.
class ScriptedDsp : public FakeDspLink {
public:
    bool answers = true;   // false: the program never starts
    bool requests = true;  // false: the boot ROM never enables the SHI

    ScriptedDsp() {
        onReset = [this](bool high) { hcsr = high && requests ? 0x81 : 0; };
    }

    void setSlaveSelect(bool selected) override {
        FakeDspLink::setSlaveSelect(selected);
        if (selected) frames.push_back({cycleSource ? *cycleSource : 0, {}});
    }
    uint8_t spiTransfer(uint8_t sent, bool slaveSelected) override {
        const uint8_t reply = FakeDspLink::spiTransfer(sent, slaveSelected);
        if (frames.empty()) return reply;
        std::vector<uint8_t>& bytes = frames.back().bytes;
        bytes.push_back(sent);
        if (frames.size() > 1 && bytes.size() == 3) {
            const uint32_t w = bytes[0] << 16 | bytes[1] << 8 | bytes[2];
            words.push_back(w);
            track(w);
            if (answers) {
                const uint32_t status = kStatusTag << 16 | note << 8 | (words.size() & 0xFF);
                for (int shift = 16; shift >= 0; shift -= 8) replies.push_back(static_cast<uint8_t>(status >> shift));
            }
        }
        return reply;
    }

    struct Frame {
        uint64_t cycle;  // when slave select was asserted
        std::vector<uint8_t> bytes;
    };
    std::vector<Frame> frames;
    std::vector<uint32_t> words;  // the words after the boot stream
    uint32_t note = 0xFF;

private:
    void track(uint32_t w) {
        const uint32_t n = (w >> 8) & 0x7F;
        switch (w >> 16) {
            case 1: note = (w & 0xFF) ? n : 0xFF; break;
            case 2:
                if (n == note) note = 0xFF;
                break;
            case 4: note = 0xFF; break;
            default: break;
        }
    }
};

std::vector<uint8_t> firmwareImage() { return readFile(testImagePath("flash.bin")); }

class Firmware : public ::testing::Test {
protected:
    void SetUp() override { boot(firmwareImage()); }

    void boot(const std::vector<uint8_t>& image) {
        fw = std::make_unique<TestFirmwareMachine>(image);
        ASSERT_TRUE(fw->loaded);
        auto link = std::make_unique<ScriptedDsp>();
        link->cycleSource = &fw->m->m_cycles;
        configure(*link);
        dsp = fw->attach(std::move(link));
    }
    virtual void configure(ScriptedDsp&) {}

    // Until the display's second line shows `text` (at most `ms` of MCU time).
    bool waitForLine2(const std::string& text, double ms = 200) {
        return fw->runUntil([&] { return fw->line(1) == TestFirmwareMachine::padded(text); },
                            static_cast<uint64_t>(ms * 10000));
    }
    // Boots to "DSP ready" and lets the knob baseline go out.
    void bootToReady() {
        ASSERT_TRUE(waitForLine2("DSP ready")) << fw->line(1);
        ASSERT_TRUE(fw->runUntil([&] { return dsp->words.size() >= 2 + 32; }, 200000)) << dsp->words.size();
        fw->runMs(5);
    }
    // The words sent since `from`.
    std::vector<uint32_t> wordsFrom(size_t from) const {
        return std::vector<uint32_t>(dsp->words.begin() + static_cast<long>(from), dsp->words.end());
    }

    std::unique_ptr<TestFirmwareMachine> fw;
    ScriptedDsp* dsp = nullptr;
};

TEST_F(Firmware, ShowsTheGreetingThenLoadsTheDspAndSaysSo) {
    ASSERT_TRUE(waitForLine2("our own image", 100));
    EXPECT_EQ(fw->line(0), TestFirmwareMachine::padded("VQ4400 test fw"));
    bootToReady();
    EXPECT_EQ(fw->line(0), TestFirmwareMachine::padded("VQ4400 test fw"));

    // The display's start: the 4-bit switch (three single nibbles 3 and a nibble 2, paired
    // by the port into 0x33 and 0x32), the set-up, then the lines at their addresses.
    std::vector<std::pair<bool, uint8_t>> start;
    for (size_t i = 0; i < 8 && i < fw->lcdBytes.size(); ++i)
        start.emplace_back(fw->lcdBytes[i].data, fw->lcdBytes[i].value);
    EXPECT_EQ(start, (std::vector<std::pair<bool, uint8_t>>{{false, 0x33},
                                                            {false, 0x32},
                                                            {false, 0x28},
                                                            {false, 0x08},
                                                            {false, 0x01},
                                                            {false, 0x06},
                                                            {false, 0x0C},
                                                            {false, 0x80}}));
    EXPECT_TRUE(fw->lcd.displayOn());
    EXPECT_FALSE(fw->lcd.cursorOn());
}

TEST_F(Firmware, ReleasesTheDspThenSendsTheProgramInTheBootstrapFormInOneFrame) {
    bootToReady();
    const std::vector<FakeDspLink::Event> calls = dsp->linesAndBytes();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_TRUE(dsp->everyCallAfterASync());
    // Deselected first, then the reset line released (it was low from power-on), then the
    // first frame.
    EXPECT_EQ(calls[0].kind, Kind::SlaveSelect);
    EXPECT_FALSE(calls[0].level);
    EXPECT_EQ(calls[1].kind, Kind::Reset);
    EXPECT_TRUE(calls[1].level);
    EXPECT_GE(calls[1].cycle - calls[0].cycle, 20000u) << "reset held for 2 ms";
    EXPECT_EQ(calls[2].kind, Kind::SlaveSelect);
    EXPECT_TRUE(calls[2].level);
    size_t resets = 0;
    for (const auto& c : calls) resets += c.kind == Kind::Reset;
    EXPECT_EQ(resets, 1u);

    ASSERT_GE(dsp->frames.size(), 2u);
    const std::vector<uint8_t> stream = bootstrapStream(toneProgram());
    EXPECT_EQ(dsp->frames[0].bytes, stream) << "the boot stream, most significant byte first";
    EXPECT_GT(dsp->frames[0].cycle, calls[1].cycle);
    // The DMA feeds one byte a character time (32 states at BRR0 = 0).
    // (The stamps are the cycle counter at the end of the instruction during which the
    // byte went, so single gaps vary with the instructions of the waiting loop.)
    ASSERT_EQ(calls[3].kind, Kind::Spi);
    uint64_t longest = 0;
    for (size_t i = 4; i < 3 + stream.size(); ++i) longest = std::max(longest, calls[i].cycle - calls[i - 1].cycle);
    const double mean = static_cast<double>(calls[2 + stream.size()].cycle - calls[3].cycle) / (stream.size() - 1);
    EXPECT_GE(mean, 32.0);
    EXPECT_LE(mean, 48.0);
    EXPECT_LE(longest, 100u);
    size_t unselected = 0;
    for (const auto& c : calls) unselected += c.kind == Kind::Spi && !c.level;
    EXPECT_EQ(unselected, 0u) << "every byte with the slave selected";

    // After the stream every word is a frame of its own: two polls (the second sees the
    // status), then the 32 knobs of the first pass (all at 0).
    for (size_t i = 1; i < dsp->frames.size(); ++i) EXPECT_EQ(dsp->frames[i].bytes.size(), 3u) << i;
    ASSERT_GE(dsp->words.size(), 34u);
    EXPECT_EQ(dsp->words[0], 0u);
    EXPECT_EQ(dsp->words[1], 0u);
    for (unsigned k = 0; k < 32; ++k) EXPECT_EQ(dsp->words[2 + k], knobWord(k, 0)) << k;
    EXPECT_EQ(dsp->words.size(), 34u) << "nothing more while nothing happens";
}

TEST_F(Firmware, MidiComesBackOutByteForByte) {
    bootToReady();
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
    };
    const std::vector<Case> cases = {
        {"note on with running status", {0x90, 0x3C, 0x64, 0x3E, 0x64, 0x3C, 0x00}},
        {"clock inside a message", {0x91, 0x40, 0xF8, 0x50, 0xFA, 0x81, 0x40, 0x10}},
        {"program change, running", {0xC2, 0x05, 0x06, 0x07}},
        {"SysEx with real time inside", {0xF0, 0x43, 0x10, 0xF8, 0x4C, 0x00, 0xF7}},
        {"system common cancels running status", {0xB0, 0x07, 0x64, 0xF2, 0x10, 0x20, 0x07, 0x10, 0xF6}},
        {"active sensing and stray data", {0xFE, 0x12, 0x34, 0xF7, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fw->midiOut.clear();
        fw->pushMidi(c.in);
        fw->runMs(c.in.size() * 0.32 + 2);
        EXPECT_EQ(fw->midiOutBytes(), c.in);
    }
    // A long SysEx message at full rate: the echo keeps up.
    std::vector<uint8_t> sysex{0xF0, 0x42};
    for (int i = 0; i < 600; ++i) sysex.push_back(static_cast<uint8_t>(i & 0x7F));
    sysex.push_back(0xF7);
    fw->midiOut.clear();
    fw->pushMidi(sysex);
    const uint64_t start = fw->m->getCycles();
    // Each byte comes in in 3,200 cycles; it goes out in a character time after the
    // transmit interrupt, so the echo falls a little behind on a long message.
    const bool complete =
        fw->runUntil([&] { return fw->midiOut.size() == sysex.size(); }, sysex.size() * 3200 * 13 / 10);
    ASSERT_TRUE(complete) << fw->midiOut.size();
    EXPECT_LT(fw->m->getCycles() - start, sysex.size() * 3200 * 115 / 100);
    const std::vector<uint8_t> out = fw->midiOutBytes();
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], sysex[i]) << i;
    EXPECT_EQ(fw->m->sci1.ssr & 0x20, 0) << "no overrun";
}

TEST_F(Firmware, NotesBecomeDspWordsAndTheLiveLine) {
    bootToReady();
    struct Case {
        std::vector<uint8_t> midi;
        std::vector<uint32_t> words;
        const char* line;
    };
    const std::vector<Case> cases = {
        {{0x90, 0x3C, 0x64}, {noteOnWord(60, 100)}, "Note on  60 v100"},
        {{0x80, 0x3C, 0x40}, {noteOffWord(60)}, "Note off 60"},
        {{0x9F, 0x45, 0x7F, 0x45, 0x00}, {noteOnWord(69, 127), noteOffWord(69)}, "Note off 69"},
        {{0x92, 0x00, 0x01}, {noteOnWord(0, 1)}, "Note on  0 v1"},
        {{0xB0, 0x7B, 0x00}, {kAllNotesOff}, "All notes off"},
        {{0xB0, 0x07, 0x64, 0xC0, 0x01, 0xE0, 0x00, 0x40}, {}, "All notes off"},  // not notes: nothing
        {{0x90, 0x7F, 0x50, 0xF0, 0x01, 0x02, 0xF7, 0x30, 0x40}, {noteOnWord(127, 80)}, "Note on  127 v80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t from = dsp->words.size();
        fw->pushMidi(c.midi);
        fw->runMs(c.midi.size() * 0.32 + 30);
        EXPECT_EQ(wordsFrom(from), c.words);
        EXPECT_EQ(fw->line(1), TestFirmwareMachine::padded(c.line));
    }
}

TEST_F(Firmware, KnobsSwitchesAndLedsFollowThePanel) {
    bootToReady();
    std::vector<std::pair<unsigned, VQ4400::LEDColor>> matrix;
    fw->m->ledMatrix->setChangeCallback([&](VQ4400::VQ4400LED slot, const VQ4400::LEDColor& c) {
        matrix.emplace_back(static_cast<unsigned>(slot), c);
    });

    struct KnobCase {
        unsigned group, input, value;
    };
    for (const KnobCase k : {KnobCase{0, 0, 1023}, KnobCase{3, 4, 512}, KnobCase{1, 7, 1}, KnobCase{2, 2, 5000}}) {
        const unsigned channel = k.group * 8 + k.input, value = k.value > 1023 ? 1023 : k.value;
        SCOPED_TRACE(channel);
        const size_t from = dsp->words.size();
        fw->m->setKnobInput(k.group, k.input, static_cast<uint16_t>(k.value));
        fw->runMs(40);
        EXPECT_EQ(wordsFrom(from), std::vector<uint32_t>{knobWord(channel, value)});
        EXPECT_EQ(fw->line(1),
                  TestFirmwareMachine::padded("Knob " + std::to_string(channel) + " = " + std::to_string(value)));
    }

    struct SwitchCase {
        unsigned row, column;
        bool held;
    };
    for (const SwitchCase s :
         {SwitchCase{1, 5, true}, SwitchCase{6, 7, true}, SwitchCase{0, 4, true}, SwitchCase{1, 5, false}}) {
        const unsigned number = s.row * 8 + s.column;
        SCOPED_TRACE(number);
        const size_t from = dsp->words.size();
        fw->m->setSwitchInput(s.row, s.column, s.held);
        fw->runMs(30);
        EXPECT_TRUE(wordsFrom(from).empty()) << "switches are not the DSP's";
        EXPECT_EQ(fw->line(1),
                  TestFirmwareMachine::padded("Switch " + std::to_string(number) + (s.held ? " on" : " off")));
    }
    // Held now: row 6 column 7 and row 0 column 4. The LED rows 1-7 mirror the switch rows.
    // A row's duty is taken over the time it was selected since the last snapshot, at
    // least a millisecond of it: three passes of the eight rows.
    fw->m->snapshotLedDuty();
    fw->runMs(24);
    const LedDutySnapshot leds = fw->m->snapshotLedDuty();
    for (unsigned row = 1; row < 8; ++row)
        for (unsigned line = 0; line < 8; ++line) {
            const bool lit = (row == 7 && line == 7) || (row == 1 && line == 4);
            if (lit) {
                EXPECT_GT(leds.duty[row][line], 0.99f) << row << "," << line;
            } else {
                EXPECT_LT(leds.duty[row][line], 0.01f) << row << "," << line;
            }
        }
    EXPECT_GT(leds.duty[0][2], 0.99f) << "DSP ready";
    EXPECT_LT(leds.duty[0][1], 0.01f) << "no note";
    EXPECT_EQ(leds.mute, 0) << "the codec is unmuted once the DSP answers";
    // The board's matrix: switch row 1 column 5 went on and off again (slot 5).
    const VQ4400::LEDColor lit{255, 0}, dark{0, 0};
    EXPECT_EQ(matrix, (std::vector<std::pair<unsigned, VQ4400::LEDColor>>{{5, lit}, {5, dark}}));
}

TEST_F(Firmware, ANoteLightsItsLedAndTheTickKeepsTheHeartbeat) {
    bootToReady();
    fw->pushMidi({0x90, 0x40, 0x40});
    fw->runMs(10);
    fw->m->snapshotLedDuty();
    fw->runMs(24);
    EXPECT_GT(fw->m->snapshotLedDuty().duty[0][1], 0.99f);
    // The heartbeat follows the 1 ms tick: lit in the first half of every second.
    auto heartbeatAt = [&](double ms) {
        fw->run(static_cast<uint64_t>(ms * 10000) - fw->m->getCycles());
        fw->m->snapshotLedDuty();
        fw->runMs(24);
        return fw->m->snapshotLedDuty().duty[0][0];
    };
    // The tick starts a few ms after reset; the phase boundaries sit near the whole and
    // half seconds of MCU time.
    EXPECT_GT(heartbeatAt(1100), 0.99f);
    EXPECT_LT(heartbeatAt(1600), 0.01f);
    EXPECT_GT(heartbeatAt(2100), 0.99f);
}

TEST(FirmwareImage, HoldsItsTagAndVectorsAndASwappedCopyBootsTheSameToTheCycle) {
    const std::vector<uint8_t> image = firmwareImage();
    ASSERT_EQ(image.size(), 1048576u);
    EXPECT_EQ(std::string(image.begin() + 0x800, image.begin() + 0x804), "TAVI");
    EXPECT_EQ(image[0] << 24 | image[1] << 16 | image[2] << 8 | image[3], 0x400) << "reset vector";
    EXPECT_EQ(image.back(), 0xFF) << "padded with 0xFF";
    const std::vector<uint8_t> swapped = swapBytePairs(image);
    ASSERT_TRUE(looksSwapped(swapped));
    EXPECT_FALSE(looksSwapped(image));

    struct Run {
        std::vector<TestFirmwareMachine::LcdByte> lcd;
        std::vector<TestFirmwareMachine::MidiByte> midi;
        std::vector<FakeDspLink::Event> calls;
    };
    auto run = [](const std::vector<uint8_t>& img) {
        TestFirmwareMachine fw(img);
        EXPECT_TRUE(fw.loaded);
        auto link = std::make_unique<ScriptedDsp>();
        link->cycleSource = &fw.m->m_cycles;
        ScriptedDsp* dsp = fw.attach(std::move(link));
        fw.runMs(150);
        fw.pushMidi({0x90, 0x30, 0x7F, 0xF0, 0x01, 0xF7});
        fw.m->setKnobInput(1, 1, 300);
        fw.runMs(40);
        return Run{fw.lcdBytes, fw.midiOut, dsp->events};
    };
    const Run a = run(image), b = run(swapped);
    EXPECT_GT(a.lcd.size(), 40u);
    EXPECT_EQ(a.midi.size(), 6u);
    EXPECT_GT(a.calls.size(), 1000u);
    EXPECT_TRUE(a.lcd == b.lcd);
    EXPECT_TRUE(a.midi == b.midi);
    ASSERT_EQ(a.calls.size(), b.calls.size());
    for (size_t i = 0; i < a.calls.size(); ++i) {
        EXPECT_EQ(a.calls[i].kind, b.calls[i].kind) << i;
        EXPECT_EQ(a.calls[i].byte, b.calls[i].byte) << i;
        EXPECT_EQ(a.calls[i].level, b.calls[i].level) << i;
        EXPECT_EQ(a.calls[i].cycle, b.calls[i].cycle) << i;
    }
}

// Without a DSP that answers, the firmware says so and goes on with MIDI and the panel.
class FirmwareWithoutDsp : public Firmware {
protected:
    void configure(ScriptedDsp& link) override {
        link.requests = GetRequests();
        link.answers = false;
    }
    virtual bool GetRequests() const { return false; }
};

TEST_F(FirmwareWithoutDsp, SaysDspAbsentAndStillEchoesMidi) {
    ASSERT_TRUE(waitForLine2("DSP absent", 200)) << fw->line(1);
    EXPECT_TRUE(dsp->frames.empty()) << "nothing is sent to a DSP that never asked";
    fw->pushMidi({0x90, 0x3C, 0x64});
    fw->runMs(40);
    EXPECT_EQ(fw->midiOutBytes(), (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
    EXPECT_EQ(fw->line(1), TestFirmwareMachine::padded("Note on  60 v100"));
    EXPECT_TRUE(dsp->words.empty());
    EXPECT_EQ(fw->m->snapshotLedDuty().mute, 1) << "the codec stays muted";
}

class FirmwareWithSilentDsp : public FirmwareWithoutDsp {
protected:
    bool GetRequests() const override { return true; }
};

TEST_F(FirmwareWithSilentDsp, SaysDspNoAnswerWhenTheProgramNeverReports) {
    ASSERT_TRUE(waitForLine2("DSP no answer", 200)) << fw->line(1);
    ASSERT_GE(dsp->frames.size(), 2u);
    EXPECT_EQ(dsp->frames[0].bytes, bootstrapStream(toneProgram()));
    const size_t polls = dsp->words.size();
    EXPECT_GT(polls, 10u) << "it polled for a while";
    for (uint32_t w : dsp->words) EXPECT_EQ(w, 0u);
    fw->pushMidi({0x90, 0x3C, 0x64});
    fw->runMs(40);
    EXPECT_EQ(dsp->words.size(), polls) << "no words to a DSP that never answered";
}

TEST(FirmwareNoLink, RunsWithoutADspLinkAtAll) {
    TestFirmwareMachine fw(firmwareImage());
    ASSERT_TRUE(fw.runUntil([&] { return fw.line(1) == TestFirmwareMachine::padded("DSP absent"); }, 2000000));
    fw.pushMidi({0xF0, 0x00, 0xF7});
    fw.runMs(10);
    EXPECT_EQ(fw.midiOutBytes(), (std::vector<uint8_t>{0xF0, 0x00, 0xF7}));
}

}  // namespace
