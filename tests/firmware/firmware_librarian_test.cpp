// The test firmware's program exchange on the MCU alone, with scripted MIDI: the Device
// Inquiry reply, the all program dump of the factory set, all 128 programs and single
// programs taken with their answers, the programs kept in flash across a new boot, memory
// protect and the MIDI channel from the panel, and the answers to malformed dumps. The
// packing is done here on its own terms (groups of 7 behind their top-bit byte).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/firmware/test_images.h"
#include "tests/support/test_firmware_machine.h"

namespace {

using namespace vq4k_test;
using Bytes = std::vector<uint8_t>;

// One full set is 254 x 128 = 32,512 bytes before packing.
constexpr size_t kProgramBytes = 254, kPrograms = 128, kAllBytes = kProgramBytes * kPrograms;

// Each group of up to 7 bytes becomes one byte of top bits, bit j for byte j, followed by the low
// 7 bits of each byte: 80 01 FF packs to 05 00 01 7F. The last group may be shorter and is not
// padded, so a program of 254 bytes takes 37 groups and 291 bytes.
Bytes pack(const Bytes& data) {
    Bytes out;
    for (size_t i = 0; i < data.size(); i += 7) {
        const size_t n = std::min<size_t>(7, data.size() - i);
        uint8_t top = 0;
        for (size_t j = 0; j < n; ++j) top |= static_cast<uint8_t>((data[i + j] >> 7) << j);
        out.push_back(top);
        for (size_t j = 0; j < n; ++j) out.push_back(data[i + j] & 0x7F);
    }
    return out;
}

// The channel counts from 0 and shares its byte with 0x30, so it must stay within 0 to 15. The
// payload goes in as it is and must already be packed, since a byte of 0x80 or more would break
// the message.
Bytes message(unsigned channel, uint8_t function, const Bytes& payload = {}) {
    Bytes m{0xF0, 0x42, static_cast<uint8_t>(0x30 | channel), 0x58, function};
    for (uint8_t b : payload) m.push_back(b);
    m.push_back(0xF7);
    return m;
}

// The factory programs: "TestProg nnn", then (p x 7 + i x 13) modulo 256.
Bytes factoryPrograms() {
    Bytes b(kAllBytes);
    for (size_t p = 0; p < kPrograms; ++p) {
        const std::string name = "TestProg " +
                                 std::string(p + 1 < 10    ? "00"
                                             : p + 1 < 100 ? "0"
                                                           : "") +
                                 std::to_string(p + 1);
        // The name fills exactly 12 bytes, which the zero padding of the number guarantees. The
        // pattern after it also sets top bits (program 0, byte 12 is 156), so a dump exercises the
        // packing.
        for (size_t i = 0; i < kProgramBytes; ++i)
            b[p * kProgramBytes + i] = i < 12 ? static_cast<uint8_t>(name[i]) : static_cast<uint8_t>(p * 7 + i * 13);
    }
    return b;
}

// The generator's raw output is fixed by the C++ standard, so a seed gives the same bytes on every
// platform.
Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

Bytes inquiryReply(unsigned channel) {
    return {0xF0, 0x7E, static_cast<uint8_t>(channel), 0x06, 0x02, 0x42, 0x58, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00,
            0x00, 0xF7};
}

class Librarian : public ::testing::Test {
protected:
    void SetUp() override { boot(readFile(testImagePath("flash.bin"))); }

    // Replaces the machine but leaves `taken` alone, so a test that boots a second time must set
    // it to 0 before it reads MIDI OUT again. The limit of 3,000,000 cycles is 0.3 s of MCU time.
    void boot(const Bytes& image) {
        fw = std::make_unique<TestFirmwareMachine>(image);
        ASSERT_TRUE(fw->loaded);
        ASSERT_TRUE(fw->runUntil([&] { return fw->line(1) == TestFirmwareMachine::padded("DSP absent"); }, 3000000));
        fw->runMs(10);
    }

    // The complete System Exclusive messages on MIDI OUT since the last call.
    std::vector<Bytes> messagesOut() {
        std::vector<Bytes> out;
        for (; taken < fw->midiOut.size(); ++taken) {
            const uint8_t b = fw->midiOut[taken].value;
            // A start byte drops whatever was being collected, and bytes outside a message are
            // skipped. A message still unfinished at the end of the output stays in `current` for
            // the next call.
            if (b == 0xF0) {
                current = {b};
            } else if (!current.empty()) {
                current.push_back(b);
                if (b == 0xF7) {
                    out.push_back(current);
                    current.clear();
                }
            }
        }
        return out;
    }

    // Sends a message and waits until the firmware's answer (a message other than the echo)
    // has come out, at most `seconds` of MCU time; the messages that came out.
    std::vector<Bytes> exchange(const Bytes& m, double seconds = 2.0, size_t expected = 2) {
        fw->pushMidi(m);
        std::vector<Bytes> got;
        // The condition itself drains MIDI OUT each time it is evaluated. Asking for more messages
        // than should come makes the run last the whole time limit, which is how the tests show
        // that no answer follows.
        fw->runUntil(
            [&] {
                for (Bytes& b : messagesOut()) got.push_back(std::move(b));
                return got.size() >= expected;
            },
            static_cast<uint64_t>(seconds * 1e7));
        // The extra 20 ms let a surplus message show up in the count.
        fw->runMs(20);
        for (Bytes& b : messagesOut()) got.push_back(std::move(b));
        return got;
    }

    // 128 programs in and the answer.
    Bytes loadAll(const Bytes& programs, unsigned channel = 0) {
        const Bytes m = message(channel, 0x4C, pack(programs));
        // 32,512 bytes make 4,645 groups, so 37,157 packed bytes and 6 of framing. At MIDI's 3,125
        // bytes a second that takes 11.9 s, hence the limit of 16 s.
        EXPECT_EQ(m.size(), 37163u);
        const std::vector<Bytes> got = exchange(m, 16.0);
        // Without exactly an echo and an answer the result is empty, which fails the caller's
        // comparison.
        if (got.size() != 2) return {};
        EXPECT_EQ(got[0], m) << "the echo";
        return got[1];
    }

    Bytes dumpAll(unsigned channel = 0) {
        const Bytes request = message(channel, 0x1C);
        const std::vector<Bytes> got = exchange(request, 16.0);
        if (got.size() != 2) return {};
        EXPECT_EQ(got[0], request);
        return got[1];
    }

    void press(unsigned row, unsigned column) {
        fw->m->setSwitchInput(row, column, true);
        fw->runMs(400);  // the settings go to flash
        fw->m->setSwitchInput(row, column, false);
        fw->runMs(20);
    }

    std::unique_ptr<TestFirmwareMachine> fw;
    // Index of the first byte of the present machine's `midiOut` not yet read.
    size_t taken = 0;
    Bytes current;
};

TEST_F(Librarian, AnswersTheDeviceInquiryForAllOrItsOwnDevice) {
    struct Case {
        uint8_t device;
        bool answered;
    };
    for (const Case c : {Case{0x7F, true}, Case{0x00, true}, Case{0x05, false}}) {
        SCOPED_TRACE(c.device);
        const Bytes inquiry{0xF0, 0x7E, c.device, 0x06, 0x01, 0xF7};
        const std::vector<Bytes> got = exchange(inquiry, 0.2, c.answered ? 2 : 3);
        ASSERT_EQ(got.size(), c.answered ? 2u : 1u);
        EXPECT_EQ(got[0], inquiry);
        if (c.answered) {
            EXPECT_EQ(got[1], inquiryReply(0));
        }
    }
    EXPECT_EQ(fw->line(1), TestFirmwareMachine::padded("Device inquiry"));
}

TEST_F(Librarian, DumpsTheFactoryProgramsAndTakesAll128Back) {
    const Bytes factory = message(0, 0x4C, pack(factoryPrograms()));
    EXPECT_EQ(dumpAll(), factory);
    EXPECT_EQ(fw->line(1), TestFirmwareMachine::padded("128 programs out"));

    // The factory dump has to come first, because this load overwrites the set.
    const Bytes programs = randomBytes(kAllBytes, 7);
    EXPECT_EQ(loadAll(programs), message(0, 0x23));
    EXPECT_EQ(fw->line(1), TestFirmwareMachine::padded("128 programs in"));
    EXPECT_EQ(dumpAll(), message(0, 0x4C, pack(programs))) << "byte for byte what went in";
}

TEST_F(Librarian, ProgramsStayInFlashForTheNextBoot) {
    const Bytes programs = randomBytes(kAllBytes, 11);
    ASSERT_EQ(loadAll(programs), message(0, 0x23));
    // A copy, which outlives the machine it came from when `boot` replaces that one.
    const Bytes image = fw->m->flashChip.image;
    EXPECT_EQ(image[0xF0000], 'V');
    // The programs lie unpacked and back to back from 16 bytes after the marker, 0xF0010 up to
    // 0xF7F0F.
    EXPECT_EQ(Bytes(image.begin() + 0xF0010, image.begin() + 0xF0010 + kAllBytes), programs);
    // A new machine from the written flash: the same programs.
    boot(image);
    taken = 0;
    EXPECT_EQ(dumpAll(), message(0, 0x4C, pack(programs)));
}

TEST_F(Librarian, SingleProgramsGoToTheEditBufferAndWrongSizesAreFormatErrors) {
    struct Case {
        const char* name;
        Bytes m;
        Bytes answer;  // empty: none
        const char* line;
    };
    const Bytes program = randomBytes(kProgramBytes, 3);
    const Bytes shortProgram = randomBytes(kProgramBytes - 1, 4);
    const Bytes longProgram = randomBytes(kProgramBytes + 1, 5);
    const std::vector<Case> cases = {
        {"one program", message(0, 0x40, pack(program)), message(0, 0x23), "Program received"},
        {"one byte short", message(0, 0x40, pack(shortProgram)), message(0, 0x26), "Format error"},
        {"one byte long", message(0, 0x40, pack(longProgram)), message(0, 0x26), "Format error"},
        {"all programs, short", message(0, 0x4C, pack(randomBytes(kAllBytes - 7, 6))), message(0, 0x26),
         "Format error"},
        {"another channel", message(3, 0x40, pack(program)), {}, "Format error"},
        {"another function", message(0, 0x11), {}, "Format error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit must cover the short set of all programs, 37,155 bytes or about 11.9 s on the
        // wire.
        const std::vector<Bytes> got = exchange(c.m, 14.0, c.answer.empty() ? 3 : 2);
        ASSERT_GE(got.size(), 1u);
        EXPECT_EQ(got[0], c.m);
        if (c.answer.empty()) {
            EXPECT_EQ(got.size(), 1u);
        } else {
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[1], c.answer);
        }
        EXPECT_EQ(fw->line(1), TestFirmwareMachine::padded(c.line));
    }
    // The programs are untouched by all that.
    EXPECT_EQ(dumpAll(), message(0, 0x4C, pack(factoryPrograms())));
}

TEST_F(Librarian, MemoryProtectRefusesAllProgramsAndTheChannelFollowsThePanel) {
    press(0, 1);
    EXPECT_EQ(fw->line(1), TestFirmwareMachine::padded("Protect on"));
    EXPECT_EQ(loadAll(randomBytes(kAllBytes, 9)), message(0, 0x24));
    EXPECT_EQ(fw->line(1), TestFirmwareMachine::padded("Memory protected"));
    press(0, 1);
    EXPECT_EQ(fw->line(1), TestFirmwareMachine::padded("Protect off"));

    // Three steps up and one down from channel 1 give channel 3 on the display, which is 2 in the
    // messages.
    press(0, 3);
    press(0, 3);
    press(0, 3);
    press(0, 2);
    EXPECT_EQ(fw->line(1), TestFirmwareMachine::padded("MIDI ch 3"));
    const Bytes inquiry{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    // Device 0x7F is answered on whatever channel is set, so the reply's device byte reveals the
    // current one.
    std::vector<Bytes> got = exchange(inquiry, 0.2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], inquiryReply(2));
    got = exchange(message(0, 0x1C), 0.2, 3);
    EXPECT_EQ(got.size(), 1u) << "channel 1 is no longer ours";

    // The channel is kept in flash too.
    const Bytes image = fw->m->flashChip.image;
    boot(image);
    taken = 0;
    got = exchange(inquiry, 0.2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], inquiryReply(2));
    // Finding the factory set here also shows that the refused load changed nothing in flash.
    EXPECT_EQ(dumpAll(2), message(2, 0x4C, pack(factoryPrograms())));
}

}  // namespace
