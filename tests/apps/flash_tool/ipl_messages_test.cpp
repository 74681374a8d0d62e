// The update-mode messages: every message built and parsed again with the exact lengths of
// the protocol, the packings checked against hand-worked bytes, and malformed, truncated
// and lengthened messages refused. The fuzz body also runs here over generated inputs.
#include <gtest/gtest.h>

#include <random>

#include "apps/flash_tool/ipl/ipl_messages.h"

// Tests the message functions alone, without a link or a unit: built messages are compared with
// literal bytes, fed back to the matching parser, and then damaged so that the parser must refuse
// them. The literal bytes matter because a builder and a parser sharing one mistake would still
// agree in a round trip. The tests share no state, only pattern(), whose fixed seeds repeat the
// same bytes in each run. The last test calls the libFuzzer entry point declared here like an
// ordinary function, and the C linkage has to match its definition.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace vq4kipl;

// The standard fixes the sequence of mt19937 for a given seed, so a failure can be repeated
// anywhere. The low 8 bits of each draw are kept, and n = 0 gives an empty vector.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

TEST(IplMessages, FixedMessagesHaveTheirExactBytes) {
    EXPECT_EQ(makeHeader(0x04), (Bytes{0xF0, 0x42, 0x23, 0x58, 0x04}));
    EXPECT_EQ(makeQuery(), (Bytes{0xF0, 0x42, 0x23, 0x58, 0x00, 0xF7}));
    EXPECT_EQ(makeSetType(0), (Bytes{0xF0, 0x42, 0x23, 0x58, 0x02, 0x00, 0xF7}));
    EXPECT_EQ(makeAck(5), (Bytes{0xF0, 0x42, 0x23, 0x58, 0x03, 0x05, 0xF7}));
    // Address 0x0FFF80 goes out as 0F 7F 00, the low 7 bits of its three bytes, then 06 for the
    // top bits of 0xFF (2) and 0x80 (4). Length 128 is 0x000080, so its first three bytes are 0
    // and the 04 carries all of it.
    EXPECT_EQ(makeReadRequest(0x0FFF80, 128),
              (Bytes{0xF0, 0x42, 0x23, 0x58, 0x01, 0x0F, 0x7F, 0x00, 0x06, 0x00, 0x00, 0x00, 0x04, 0xF7}));
    // Each version goes low byte first, so 0x0107 becomes 07 01. The command byte 01 is also that
    // of the read request above; the two differ in length, 12 bytes against 14.
    EXPECT_EQ(makeVersionReply({0x0107, 0, 0x0102}),
              (Bytes{0xF0, 0x42, 0x23, 0x58, 0x01, 0x07, 0x01, 0x00, 0x00, 0x02, 0x01, 0xF7}));
}

TEST(IplMessages, Packed24PutsTheTopBitsInTheFourthByte) {
    // Bits 23, 15 and 7 of the value land in bits 0, 1 and 2 of the fourth byte, so the most
    // significant byte has the lowest flag. Three of the cases set one of these bits each.
    struct Case {
        int value;
        Bytes packed;
    } cases[] = {
        {0x000000, {0x00, 0x00, 0x00, 0x00}},  {0x800000, {0x00, 0x00, 0x00, 0x01}},
        {0x008000, {0x00, 0x00, 0x00, 0x02}},  {0x000080, {0x00, 0x00, 0x00, 0x04}},
        {0xFFFFFF, {0x7F, 0x7F, 0x7F, 0x07}},  {0x123456, {0x12, 0x34, 0x56, 0x00}},
        {0x1FFFFFF, {0x7F, 0x7F, 0x7F, 0x07}},  // bits above 23 are not sent
    };
    for (const Case& c : cases) {
        Bytes m;
        appendPacked24(m, c.value);
        EXPECT_EQ(m, c.packed) << std::hex << c.value;
        EXPECT_EQ(readPacked24(m.data()), static_cast<uint32_t>(c.value) & 0xFFFFFF);
    }
}

TEST(IplMessages, WriteBlockOfAllOnesHasItsGroupsAndChecksum) {
    const std::vector<uint8_t> ones(kBlockSize, 0xFF);
    const Bytes m = makeBlockMessage(1, ones.data());
    ASSERT_EQ(m.size(), kWriteBlockLength);
    // The data starts after 7 bytes: the 5-byte header, the block number and a zero. Each 7 data
    // bytes become 8, one holding their top bits and seven holding the low 7 bits, so all ones
    // give 0x7F throughout.
    for (size_t i = 7; i < 7 + 1170 * 8; ++i) ASSERT_EQ(m[i], 0x7F) << i;
    // 1170 groups hold 8190 of the 8192 bytes. The 2 left over form a short group, led by a
    // top-bits byte with just two bits set.
    EXPECT_EQ(m[7 + 1170 * 8], 0x03);
    EXPECT_EQ(m[7 + 1170 * 8 + 1], 0x7F);
    EXPECT_EQ(m[7 + 1170 * 8 + 2], 0x7F);
    // The checksum is the low 7 bits of the sum of the packed bytes: 9362 * 0x7F + 3 = 1188977,
    // which leaves 113 = 0x71. The block number 1 is not in the sum, or this would be 0x72.
    EXPECT_EQ(m[kWriteBlockLength - 2], 0x71);
    EXPECT_EQ(m.back(), 0xF7);

    const std::vector<uint8_t> zeros(kBlockSize, 0x00);
    const Bytes z = makeBlockMessage(33, zeros.data());
    EXPECT_EQ(z[5], 0x21);
    EXPECT_EQ(z[6], 0x00);
    // The sum of zeros stays 0 although the block number is 33, which shows again that the number
    // is not covered.
    EXPECT_EQ(z[kWriteBlockLength - 2], 0x00);
    // Only 7 bits of the number are sent: 200 is 0xC8 and goes out as 0x48, just like block 72.
    EXPECT_EQ(makeBlockMessage(200, zeros.data())[5], 0x48);
}

TEST(IplMessages, EveryMessageRoundTripsWithItsExactLength) {
    UnitVersions v{0x0107, 0x0000, 0x010A}, back;
    const Bytes version = makeVersionReply(v);
    EXPECT_EQ(version.size(), kVersionReplyLength);
    ASSERT_TRUE(parseVersionReply(version, back));
    EXPECT_EQ(back.system, v.system);
    EXPECT_EQ(back.pcm, v.pcm);
    EXPECT_EQ(back.user, v.user);

    EXPECT_EQ(makeQuery().size(), kQueryLength);
    EXPECT_TRUE(parseQuery(makeQuery()));

    for (int code : {0, 1, 5, 7, 127}) {
        // The start value is no valid code, so a parser that returned true without storing one
        // would fail below.
        int got = -1;
        ASSERT_TRUE(parseAck(makeAck(static_cast<uint8_t>(code)), got));
        EXPECT_EQ(got, code);
    }
    uint8_t type = 9;
    EXPECT_EQ(makeSetType(3).size(), kSetTypeLength);
    ASSERT_TRUE(parseSetType(makeSetType(3), type));
    EXPECT_EQ(type, 3);

    // 0x7F and 0x80 lie on either side of the 7-bit limit, and 0xFFFFFF is the largest address
    // that 24 bits hold. A length of 0 is parsed like the others.
    for (uint32_t address : {0u, 0x7Fu, 0x80u, 0x0FFF80u, 0xFFFFFFu}) {
        for (uint32_t length : {0u, 1u, 127u, 128u}) {
            const Bytes r = makeReadRequest(address, length);
            EXPECT_EQ(r.size(), kReadLength);
            uint32_t a = 0, l = 0;
            ASSERT_TRUE(parseReadRequest(r, a, l));
            EXPECT_EQ(a, address);
            EXPECT_EQ(l, length);
        }
    }

    for (int block : {0, 5, 31, 127}) {
        const std::vector<uint8_t> data = pattern(kBlockSize, static_cast<uint32_t>(block));
        const Bytes m = makeBlockMessage(block, data.data());
        EXPECT_EQ(m.size(), kWriteBlockLength);
        int number = -1;
        Bytes decoded;
        // The block parser returns a reply code instead of a bool, because it has to tell a format
        // error from a checksum error.
        ASSERT_EQ(parseBlockMessage(m, number, decoded), kReplyOk);
        EXPECT_EQ(number, block);
        EXPECT_EQ(decoded, data);
    }
}

TEST(IplMessages, ReadRepliesRoundTripForEveryChunkLength) {
    for (unsigned length = 0; length <= 128; ++length) {
        const std::vector<uint8_t> data = pattern(length, length);
        const Bytes reply = makeReadReply(data.data(), length);
        // Each started group of 7 data bytes costs one top-bits byte, and the frame costs 2. For
        // 128 bytes that is 128 + 19 + 2 = 149, for 0 bytes just the 2.
        ASSERT_EQ(reply.size(), length + (length + 6) / 7 + 2) << length;
        ASSERT_EQ(reply.size(), readReplyLength(length));
        Bytes out;
        ASSERT_TRUE(unpackReadReply(reply, length, out)) << length;
        EXPECT_EQ(out, data) << length;
    }
    EXPECT_EQ(readReplyLength(128), 149u);
}

TEST(IplMessages, ReadRepliesWithWrongFramingAreRefused) {
    const std::vector<uint8_t> data = pattern(128, 3);
    const Bytes good = makeReadReply(data.data(), 128);
    Bytes longer = good;
    // longer has 150 bytes and shorter 148, both still between F0 and F7, so only their length is
    // wrong. wrongEnd is the opposite case: the right 149 bytes with a bad last one.
    longer.insert(longer.end() - 1, 0x00);
    Bytes shorter = good;
    shorter.erase(shorter.end() - 2);
    Bytes noStart(good.begin() + 1, good.end());
    Bytes noEnd(good.begin(), good.end() - 1);
    Bytes wrongEnd = good;
    wrongEnd.back() = 0x7F;
    const Bytes tooShort[] = {{}, {0xF0}, {0xF7}, {0xF0, 0xF7}};
    Bytes out;
    for (const Bytes& bad : {longer, shorter, noStart, noEnd, wrongEnd}) {
        EXPECT_FALSE(unpackReadReply(bad, 128, out));
        EXPECT_EQ(out.size(), 128u);  // out always has the asked length
    }
    for (const Bytes& bad : tooShort) EXPECT_FALSE(unpackReadReply(bad, 128, out));
    // An empty chunk is just the two frame bytes, so the message refused for 128 bytes above is
    // valid for 0.
    EXPECT_TRUE(unpackReadReply({0xF0, 0xF7}, 0, out));
    // A reply for another length is refused.
    EXPECT_FALSE(unpackReadReply(good, 127, out));
    // For 121 bytes a reply has 121 + 18 + 2 = 141 bytes and for 127 it has 148, while good has
    // 149. The length grows with every data byte, so no two chunk lengths share one.
    EXPECT_FALSE(unpackReadReply(good, 121, out));
}

TEST(IplMessages, MalformedAndTruncatedMessagesAreRefused) {
    const std::vector<uint8_t> data = pattern(kBlockSize, 11);
    const Bytes block = makeBlockMessage(2, data.data());
    int number = 0;
    Bytes decoded;
    // The checksum and the end byte go and the end byte is put back, so the message is one byte
    // short but still ends properly.
    Bytes truncated(block.begin(), block.end() - 2);
    truncated.push_back(0xF7);
    Bytes damaged = block;
    // A flipped low bit keeps the length right and the byte below 0x80, so only the checksum can
    // show it.
    damaged[100] ^= 0x01;
    Bytes highBit = block;
    // Adding 0x80 leaves a 7-bit sum unchanged, so the checksum would miss this; it takes the
    // check that data bytes are below 0x80.
    highBit[100] |= 0x80;
    Bytes secondByte = block;
    secondByte[6] = 0x01;
    Bytes otherMaker = block;
    otherMaker[1] = 0x43;
    EXPECT_EQ(parseBlockMessage(truncated, number, decoded), kReplyFormatError);
    EXPECT_EQ(parseBlockMessage(highBit, number, decoded), kReplyFormatError);
    EXPECT_EQ(parseBlockMessage(secondByte, number, decoded), kReplyFormatError);
    EXPECT_EQ(parseBlockMessage(otherMaker, number, decoded), kReplyFormatError);
    EXPECT_EQ(parseBlockMessage(damaged, number, decoded), kReplyChecksumError);
    EXPECT_TRUE(decoded.empty());  // untouched by the refusals

    // Each fixed-length message one byte short, one byte long, with another command, or
    // without its end byte.
    const Bytes version = makeVersionReply({0x0107, 0, 0});
    const Bytes ack = makeAck(0);
    const Bytes read = makeReadRequest(0x100, 128);
    const Bytes setType = makeSetType(0);
    auto variants = [](const Bytes& m) {
        Bytes shortOne(m.begin(), m.end() - 2);
        shortOne.push_back(0xF7);
        Bytes longOne = m;
        longOne.insert(longOne.end() - 1, 0x00);
        Bytes otherCommand = m;
        // The flip changes every command used here to a different one: 0 to 7, 1 to 6, 2 to 5 and
        // 3 to 4.
        otherCommand[4] ^= 0x07;
        Bytes noEnd = m;
        noEnd.back() = 0x00;
        return std::vector<Bytes>{shortOne, longOne, otherCommand, noEnd};
    };
    UnitVersions v;
    int code = 0;
    uint32_t a = 0, l = 0;
    uint8_t type = 0;
    for (const Bytes& bad : variants(version)) EXPECT_FALSE(parseVersionReply(bad, v));
    for (const Bytes& bad : variants(ack)) EXPECT_FALSE(parseAck(bad, code));
    for (const Bytes& bad : variants(read)) EXPECT_FALSE(parseReadRequest(bad, a, l));
    for (const Bytes& bad : variants(setType)) EXPECT_FALSE(parseSetType(bad, type));
    for (const Bytes& bad : variants(makeQuery())) EXPECT_FALSE(parseQuery(bad));
    // With 0 or 1 bytes the parser has to test the length before it looks at any position.
    EXPECT_FALSE(parseAck({}, code));
    EXPECT_FALSE(parseVersionReply({0xF0}, v));
}

TEST(IplMessages, ReplyAndVersionTexts) {
    const std::pair<int, const char*> texts[] = {
        {0, "OK"},
        {1, "format error (the unit did not accept the message)"},
        {2, "checksum error (data damaged on the MIDI cable)"},
        {3, "timeout"},
        {4, "MIDI receive error at the unit (overrun / framing)"},
        {5, "flash WRITE error at the unit"},
        {7, "unknown reply 7"},
        {200, "unknown reply 200"},
    };
    for (const auto& [code, text] : texts) EXPECT_EQ(replyText(code), text);
    EXPECT_EQ(versionText(0), "-");
    EXPECT_EQ(versionText(0x0107), "1.07");
    // The low byte is printed in decimal with two digits: 0x0A is 10 and gives 1.10, while 0x02
    // gives 1.02. A version of 0 becomes a dash.
    EXPECT_EQ(versionText(0x010A), "1.10");
    EXPECT_EQ(versionText(0x0102), "1.02");
}

// The fuzz target's body over random bytes and over damaged copies of valid messages: it
// checks its own invariants and must not crash.
TEST(IplMessages, FuzzBodyHoldsOnGeneratedInputs) {
    std::mt19937 rng(2024);
    const std::vector<uint8_t> block = pattern(kBlockSize, 5), chunk = pattern(128, 6);
    const Bytes seeds[] = {makeQuery(),
                           makeVersionReply({0x0107, 0, 0x0102}),
                           makeReadRequest(0x1234, 77),
                           makeReadReply(chunk.data(), 128),
                           makeReadReply(chunk.data(), 13),
                           makeSetType(0),
                           makeAck(2),
                           makeBlockMessage(9, block.data())};
    for (int i = 0; i < 3000; ++i) {
        Bytes input = seeds[rng() % std::size(seeds)];
        // There are 0 to 3 edits, so about a quarter of the copies stay valid and also exercise
        // the accepting paths.
        const int edits = static_cast<int>(rng() % 4);
        // The test for an empty input protects the modulo below from a division by zero.
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const size_t at = rng() % input.size();
            switch (rng() % 3) {
                case 0: input[at] = static_cast<uint8_t>(rng()); break;
                case 1: input.erase(input.begin() + static_cast<long>(at)); break;
                default: input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
            }
        }
        // Every tenth input is replaced by 0 to 199 random bytes that owe nothing to a valid
        // message; i as the seed makes them differ from round to round.
        if (i % 10 == 0) input = pattern(rng() % 200, static_cast<uint32_t>(i));
        ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
}

}  // namespace
