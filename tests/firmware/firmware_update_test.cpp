// The test firmware's update program on the MCU alone, with scripted MIDI: it starts when
// WRITE and TYPE are held at power-on, from a DRAM copy whose length and command table come
// from flash; it answers the query with its versions, takes the update type, writes blocks
// into the flash chip through its command set and acknowledges each, refuses malformed
// blocks with the protocol's codes, keeps running while it rewrites the flash it came from,
// and after a new power-on runs what was installed. The messages are made here from the
// protocol's rules (groups of seven behind their top-bit byte, the sum of the group bytes).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/firmware/test_images.h"
#include "tests/support/test_firmware_machine.h"

namespace {

using namespace vq4k_test;
using Bytes = std::vector<uint8_t>;

constexpr size_t kBlock = 8192, kSystemArea = 0x40000;
constexpr size_t kCopyCountOffset = 7374, kTableOffset = 7388, kFreeOffset = 7639;

Bytes header(uint8_t command) { return {0xF0, 0x42, 0x23, 0x58, command}; }
Bytes query() {
    Bytes m = header(0x00);
    m.push_back(0xF7);
    return m;
}
Bytes setType(uint8_t type) {
    Bytes m = header(0x02);
    m.push_back(type);
    m.push_back(0xF7);
    return m;
}
Bytes ack(uint8_t code) {
    Bytes m = header(0x03);
    m.push_back(code);
    m.push_back(0xF7);
    return m;
}
Bytes writeBlock(unsigned block, const uint8_t* data) {
    Bytes m = header(0x04);
    m.push_back(static_cast<uint8_t>(block & 0x7F));
    m.push_back(0x00);
    unsigned sum = 0;
    for (size_t i = 0; i < kBlock; i += 7) {
        const size_t n = std::min<size_t>(7, kBlock - i);
        uint8_t top = 0;
        for (size_t j = 0; j < n; ++j) top |= static_cast<uint8_t>((data[i + j] >> 7) << j);
        m.push_back(top);
        sum += top;
        for (size_t j = 0; j < n; ++j) {
            m.push_back(data[i + j] & 0x7F);
            sum += data[i + j] & 0x7F;
        }
    }
    m.push_back(static_cast<uint8_t>(sum & 0x7F));
    m.push_back(0xF7);
    return m;
}
const Bytes kVersionReply{0xF0, 0x42, 0x23, 0x58, 0x01, 0x07, 0x01, 0x00, 0x00, 0x00, 0x01, 0xF7};

void putBe16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
uint16_t wordSum(const Bytes& b, size_t size) {
    uint32_t s = 0;
    for (size_t i = 0; i < size; i += 2) s += (b[i] << 8) | b[i + 1];
    return static_cast<uint16_t>(s);
}

class UpdateMode : public ::testing::Test {
protected:
    void SetUp() override { powerOn(readFile(testImagePath("flash.bin"))); }

    // Power-on with WRITE (row 2 column 1) and TYPE (row 4 column 1) held, or without.
    void powerOn(const Bytes& image, bool update = true) {
        fw = std::make_unique<TestFirmwareMachine>(image);
        ASSERT_TRUE(fw->loaded);
        taken = 0;
        if (update) {
            fw->m->setSwitchInput(2, 1, true);
            fw->m->setSwitchInput(4, 1, true);
        }
        fw->runMs(100);
    }

    std::vector<Bytes> messagesOut() {
        std::vector<Bytes> out;
        for (; taken < fw->midiOut.size(); ++taken) {
            const uint8_t b = fw->midiOut[taken].value;
            if (b == 0xF0)
                current = {b};
            else if (!current.empty()) {
                current.push_back(b);
                if (b == 0xF7) {
                    out.push_back(current);
                    current.clear();
                }
            }
        }
        return out;
    }

    // Sends a message and collects the answers until one has come (or `ms` passed).
    std::vector<Bytes> exchange(const Bytes& m, double ms = 2000) {
        fw->pushMidi(m);
        std::vector<Bytes> got;
        fw->runUntil(
            [&] {
                for (Bytes& b : messagesOut()) got.push_back(std::move(b));
                return !got.empty();
            },
            static_cast<uint64_t>((m.size() * 0.32 + ms) * 10000));
        fw->runMs(5);
        for (Bytes& b : messagesOut()) got.push_back(std::move(b));
        return got;
    }

    static Bytes randomBlock(unsigned seed) {
        std::mt19937 rng(seed);
        Bytes b(kBlock);
        for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
        return b;
    }

    Bytes flash(size_t at, size_t n) const {
        return Bytes(fw->m->flashChip.image.begin() + static_cast<long>(at),
                     fw->m->flashChip.image.begin() + static_cast<long>(at + n));
    }

    std::unique_ptr<TestFirmwareMachine> fw;
    size_t taken = 0;
    Bytes current;
};

TEST(SystemArea, IsLaidOutForTheUpdateTools) {
    const Bytes image = readFile(testImagePath("flash.bin"));
    ASSERT_EQ(image.size(), 1048576u);
    EXPECT_EQ(image[kCopyCountOffset] << 8 | image[kCopyCountOffset + 1], 0x1083);
    const uint32_t table[8] = {0x00407376, 0x0040730E, 0x0040737A, 0x0040730E,
                               0x0040738C, 0x0040730E, 0x0040730E, 0x0040730E};
    for (int i = 0; i < 8; ++i) {
        const size_t at = kTableOffset + 4 * i;
        EXPECT_EQ(uint32_t{image[at]} << 24 | image[at + 1] << 16 | image[at + 2] << 8 | image[at + 3], table[i]) << i;
    }
    for (size_t i = kFreeOffset; i < kBlock; ++i) ASSERT_EQ(image[i], 0xFF) << i;
    EXPECT_EQ(wordSum(image, kSystemArea), 0u);
    EXPECT_EQ(std::string(image.begin() + 0x800, image.begin() + 0x804), "TAVI");
    EXPECT_EQ(image[0x806], 0x58);
}

// The update program rewrites the flash it came from, so nothing in it may jump into flash:
// every call and jump in its DRAM range (objdump's listing) stays in DRAM or goes through a
// register (the command table).
TEST(SystemArea, TheUpdateProgramCallsNothingInFlash) {
    std::ifstream in(testImagePath("flash.dis"));
    ASSERT_TRUE(in);
    const std::regex line("^ *([0-9a-f]+):\\t.*\\t(jsr|jmp|bsr|bra|b..)\\t+@?(0x[0-9a-f]+|.*)");
    std::string text;
    size_t inDram = 0;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        const uint32_t at = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
        if (at < 0x407000 || at >= 0x408083) continue;
        ++inDram;
        const std::string target = m[3].str();
        if (target.rfind("0x", 0) != 0) continue;  // @erN, or a relative branch's text
        const uint32_t to = static_cast<uint32_t>(std::stoul(target, nullptr, 16));
        EXPECT_TRUE(to >= 0x407000 && to < 0x408083) << text;
    }
    EXPECT_GT(inDram, 20u);
}

TEST_F(UpdateMode, StartsFromItsDramCopyAndAnswersTheQuery) {
    EXPECT_EQ(fw->line(0), TestFirmwareMachine::padded("IPL s.p.u"));
    const Bytes& image = fw->m->flashChip.image;
    for (size_t i = 0; i < 0x1083; ++i)
        ASSERT_EQ(fw->m->readByte(0x407000 + static_cast<uint32_t>(i)), image[0xD54 + i]) << i;
    EXPECT_GE(fw->m->pc, 0x407000u);
    EXPECT_LT(fw->m->pc, 0x408083u);
    EXPECT_EQ(exchange(query()), std::vector<Bytes>{kVersionReply});
    // With the switches released afterwards it stays in update mode.
    fw->m->setSwitchInput(2, 1, false);
    fw->m->setSwitchInput(4, 1, false);
    EXPECT_EQ(exchange(query()), std::vector<Bytes>{kVersionReply});
}

TEST_F(UpdateMode, AnswersTheProtocolsCases) {
    const Bytes data = randomBlock(1);
    struct Case {
        const char* name;
        Bytes m;
        std::vector<Bytes> answers;
    };
    Bytes badSum = writeBlock(20, data.data());
    badSum[badSum.size() - 2] ^= 0x01;
    Bytes shortBlock = writeBlock(20, data.data());
    shortBlock.erase(shortBlock.begin() + 100);
    Bytes read = header(0x01);
    for (uint8_t b : {0x0F, 0x7F, 0x00, 0x06, 0x00, 0x00, 0x00, 0x04, 0xF7}) read.push_back(b);
    const std::vector<Case> cases = {
        {"block before the type", writeBlock(20, data.data()), {ack(1)}},
        {"read: no answer from this IPL", read, {}},
        {"unknown type", setType(9), {ack(1)}},
        {"type 0", setType(0), {ack(0)}},
        {"checksum", badSum, {ack(2)}},
        {"one byte short", shortBlock, {ack(1)}},
        {"block 20", writeBlock(20, data.data()), {ack(0)}},
        {"command 5",
         [] {
             Bytes m = header(0x05);
             m.push_back(0xF7);
             return m;
         }(),
         {}},
        {"not ours", {0xF0, 0x43, 0x23, 0x58, 0x00, 0xF7}, {}},
        {"query with real time inside", {0xF0, 0x42, 0xF8, 0x23, 0x58, 0x00, 0xFE, 0xF7}, {kVersionReply}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exchange(c.m), c.answers);
    }
    EXPECT_EQ(flash(20 * kBlock, kBlock), data);
    EXPECT_EQ(fw->line(1), TestFirmwareMachine::padded("Block 020 done"));
}

TEST_F(UpdateMode, APauseInsideAMessageIsATimeOut) {
    Bytes m = query();
    m.pop_back();
    EXPECT_EQ(exchange(m, 1500), std::vector<Bytes>{ack(3)});
    EXPECT_EQ(exchange(query()), std::vector<Bytes>{kVersionReply});
}

TEST_F(UpdateMode, InstallsASystemAreaWhileRunningFromDramAndBootsIt) {
    // Our own system area with a longer copy and entry 1 pointing at the query handler, the
    // word sum kept at 0 by the checksum word at offset 8190.
    Bytes system(fw->m->flashChip.image.begin(), fw->m->flashChip.image.begin() + kSystemArea);
    putBe16(system, kCopyCountOffset, 0x11F2);
    for (int i = 0; i < 4; ++i) system[kTableOffset + 4 + i] = static_cast<uint8_t>(0x00407376 >> (24 - 8 * i));
    system[8000] = 0x5A;  // inside the longer copy
    putBe16(system, 8190, 0);
    putBe16(system, 8190, static_cast<uint16_t>(0x10000 - wordSum(system, kSystemArea)));
    ASSERT_EQ(wordSum(system, kSystemArea), 0u);

    // Block 0 erases sector SA0, where the vectors, the start-up and the update program's
    // own flash copy lie, and block 1 puts something else over the firmware's code: the
    // running program, a copy in DRAM, goes on answering.
    ASSERT_EQ(exchange(setType(0)), std::vector<Bytes>{ack(0)});
    ASSERT_EQ(exchange(writeBlock(0, system.data())), std::vector<Bytes>{ack(0)});
    const Bytes other = randomBlock(2);
    ASSERT_EQ(exchange(writeBlock(1, other.data())), std::vector<Bytes>{ack(0)});
    EXPECT_EQ(flash(kBlock, kBlock), other);
    EXPECT_EQ(exchange(query()), std::vector<Bytes>{kVersionReply});
    // A second block 1 over it is not erased first: the flash refuses it.
    ASSERT_EQ(exchange(writeBlock(1, system.data() + kBlock)), std::vector<Bytes>{ack(5)});
    // The whole install again, from the type on, as a tool does after a failure.
    ASSERT_EQ(exchange(setType(0)), std::vector<Bytes>{ack(0)});
    for (unsigned b = 0; b < kSystemArea / kBlock; ++b) {
        SCOPED_TRACE(b);
        ASSERT_EQ(exchange(writeBlock(b, system.data() + b * kBlock)), std::vector<Bytes>{ack(0)});
    }
    EXPECT_EQ(flash(0, kSystemArea), system);
    EXPECT_EQ(exchange(query()), std::vector<Bytes>{kVersionReply});

    // A new power-on in update mode runs the installed program: the longer copy and the new
    // entry 1, which now answers command 1 like a query.
    const Bytes image = fw->m->flashChip.image;
    powerOn(image);
    EXPECT_EQ(fw->m->readByte(0x407000 + 8000 - 0xD54), 0x5A);
    Bytes one = header(0x01);
    one.push_back(0xF7);
    EXPECT_EQ(exchange(one), std::vector<Bytes>{kVersionReply});
    // And without the switches the firmware runs.
    powerOn(image, false);
    EXPECT_TRUE(fw->runUntil([&] { return fw->line(1) == TestFirmwareMachine::padded("DSP absent"); }, 2000000));
    EXPECT_EQ(fw->line(0), TestFirmwareMachine::padded("VQ4400 test fw"));
}

}  // namespace
