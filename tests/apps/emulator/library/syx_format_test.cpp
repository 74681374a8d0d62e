// The .syx message format: packing, splitting a file into messages, reading programs.
#include "apps/emulator/library/syx_format.h"

#include <gtest/gtest.h>

#include "../byte_helpers.h"

#include <random>

namespace {

using vq4k_test::concat;

using syx::Bytes;

// The standard fixes the output sequence of mt19937, so a seed gives the same bytes on every
// platform and a failure can be repeated.
Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Programs whose first bytes spell "P<index>" and whose other bytes use all 8 bits.
Bytes programBank(size_t count) {
    Bytes b = randomBytes(count * syx::kProgramBytes, 7);
    for (size_t i = 0; i < count; ++i) {
        const std::string name = "P" + std::to_string(i);
        // Names are padded to the full 12 bytes with spaces, which reading drops again: "P5" is
        // stored as P5 and ten spaces and comes back as "P5". Without the padding, random bytes
        // would end up in the name.
        for (size_t k = 0; k < 12; ++k)
            b[i * syx::kProgramBytes + k] = static_cast<uint8_t>(k < name.size() ? name[k] : ' ');
    }
    return b;
}

TEST(SyxPacking, KnownGroups) {
    struct Case {
        Bytes plain, packed;
    };
    // Up to seven plain bytes become one byte of their top bits, the first byte's in bit 0,
    // followed by the bytes with the top bit cleared. For 80 01 FF the top bits of bytes 0 and 2
    // are set, which gives 05, then 00 01 7F. A short last group gets its own leading byte, so 8
    // plain bytes become 8 + 2 = 10.
    const Case cases[] = {
        {{}, {}},
        {{0x80, 0x01, 0xFF}, {0x05, 0x00, 0x01, 0x7F}},
        {{0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF},
         {0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x7F}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(syx::pack7(c.plain), c.packed);
        EXPECT_EQ(syx::unpack7(c.packed), c.plain);
    }
}

TEST(SyxPacking, RoundTripsEverySizeAndGivesTheDumpLengths) {
    // The small sizes sit on both sides of the 7-byte group boundaries. 254 is one program and
    // 32512 is 128 of them.
    for (size_t n : {1u, 2u, 6u, 7u, 8u, 13u, 14u, 15u, 254u, 32512u}) {
        const Bytes plain = randomBytes(n, static_cast<unsigned>(n));
        const Bytes packed = syx::pack7(plain);
        EXPECT_EQ(packed.size(), syx::packedSize(n));
        // Inside a SysEx message a byte of 0x80 or more would be read as a status byte and end the
        // data.
        for (uint8_t b : packed) ASSERT_LT(b, 0x80);
        EXPECT_EQ(syx::unpack7(packed), plain) << n;
    }
    // 254 = 36 * 7 + 2, so 36 * 8 + 3 = 291. 32512 = 4644 * 7 + 4, so 4644 * 8 + 5 = 37157. A dump
    // adds six bytes, five in front and the closing F7, which gives 297 and 37163.
    EXPECT_EQ(syx::packedSize(254), 291u);
    EXPECT_EQ(syx::packedSize(32512), 37157u);
    EXPECT_EQ(syx::kProgramDumpBytes, 297u);
    EXPECT_EQ(syx::kAllProgramDumpBytes, 37163u);
    EXPECT_EQ(syx::makeDump(0, syx::kAllProgramDump, programBank(128)).size(), 37163u);
}

TEST(SyxSplit, TableOfFiles) {
    const Bytes inquiry{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    const Bytes answer{0xF0, 0x42, 0x35, 0x58, 0x23, 0xF7};
    struct Case {
        const char* what;
        Bytes file;
        std::vector<Bytes> kept;
        size_t skipped;
    };
    // The skipped count goes up once for each F0 whose message is not kept, whether it is foreign,
    // too short or cut off. Stray bytes between messages, a lone F7 among them, do not count. Any
    // other status byte inside a message, such as the note's 0x90, ends it just as a new F0 does.
    const Case cases[] = {
        {"empty file", {}, {}, 0},
        {"only a device inquiry", inquiry, {}, 1},
        {"incomplete message ended by the next F0", concat({{0xF0, 0x42, 0x30, 0x58, 0x40}, answer}), {answer}, 1},
        {"five bytes are too short", {0xF0, 0x42, 0x30, 0x58, 0xF7}, {}, 1},
        {"file ends inside a message", concat({answer, {0xF0, 0x42, 0x30}}), {answer}, 1},
        {"bytes outside messages are passed over", concat({{0x00, 0x90, 0x3C}, answer, {0x12, 0xF7}}), {answer}, 0},
        {"another maker's message", {0xF0, 0x43, 0x30, 0x58, 0x40, 0xF7}, {}, 1},
        {"channel byte outside 3n", {0xF0, 0x42, 0x40, 0x58, 0x40, 0xF7}, {}, 1},
        {"a note inside a message cuts it", concat({{0xF0, 0x42, 0x30, 0x58, 0x40, 0x90, 0x3C}, answer}), {answer}, 1},
        {"three programs and two others",
         concat({answer, inquiry, answer, {0xF0, 0x41, 0xF7}, answer}),
         {answer, answer, answer},
         2},
    };
    for (const Case& c : cases) {
        const syx::SplitResult r = syx::splitMessages(c.file);
        EXPECT_EQ(r.messages, c.kept) << c.what;
        EXPECT_EQ(r.skipped, c.skipped) << c.what;
    }
}

TEST(SyxSplit, AllProgramDumpIsOneMessage) {
    const Bytes dump = syx::makeDump(3, syx::kAllProgramDump, programBank(128));
    const syx::SplitResult r = syx::splitMessages(dump);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].size(), 37163u);
    EXPECT_EQ(r.messages[0], dump);
}

TEST(SyxPrograms, DumpsYieldProgramsInFileOrder) {
    // One program more than an all-program dump holds, so the last one can only come from the
    // second message; the two dumps also have different channels.
    const Bytes bank = programBank(129);
    const Bytes first128(bank.begin(), bank.begin() + 128 * syx::kProgramBytes);
    const Bytes last(bank.begin() + 128 * syx::kProgramBytes, bank.end());
    const auto programs = syx::readPrograms(
        concat({syx::makeDump(0, syx::kAllProgramDump, first128), syx::makeDump(1, syx::kProgramDump, last)}));
    ASSERT_EQ(programs.size(), 129u);
    for (size_t i = 0; i < programs.size(); ++i) {
        EXPECT_EQ(programs[i].name, "P" + std::to_string(i));
        EXPECT_EQ(programs[i].data, Bytes(bank.begin() + i * 254, bank.begin() + (i + 1) * 254));
    }
}

TEST(SyxPrograms, PartialAndForeignDumps) {
    const Bytes bank = programBank(2);
    struct Case {
        const char* what;
        Bytes file;
        size_t programs;
    };
    // A trailing part of a program is dropped: 300 bytes are one program of 254 and 46 left over.
    // The function byte decides how many programs are looked for, so the same two-program payload
    // yields 2, 1 or 0.
    const Case cases[] = {
        {"4C with 300 bytes gives one program",
         syx::makeDump(0, syx::kAllProgramDump, Bytes(bank.begin(), bank.begin() + 300)), 1},
        {"50 is read like 4C", syx::makeDump(0, syx::kBankDump, bank), 2},
        {"40 gives at most one", syx::makeDump(0, syx::kProgramDump, bank), 1},
        {"other functions carry none", syx::makeDump(0, 0x41, bank), 0},
        {"a dump without F7 ends the scan; earlier programs stay",
         concat({syx::makeDump(0, syx::kProgramDump, Bytes(bank.begin(), bank.begin() + 254)),
                 {0xF0, 0x42, 0x30, 0x58, 0x40, 0x01, 0x02, 0x03}}),
         1},
    };
    for (const Case& c : cases) EXPECT_EQ(syx::readPrograms(c.file).size(), c.programs) << c.what;
}

TEST(SyxPrograms, ShortFilesStayInBounds) {
    // Every prefix of a dump shorter than 7 bytes, in a buffer of exactly that size: nothing is
    // read past its end (checked by the sanitizer and fuzz builds) and nothing is found.
    const Bytes dump = syx::makeDump(0, syx::kProgramDump, programBank(1));
    // None of these prefixes reaches the closing F7, so each is an unfinished message at most, and
    // n = 0 covers the empty buffer.
    for (size_t n = 0; n < 7; ++n) {
        const Bytes prefix(dump.begin(), dump.begin() + n);
        EXPECT_TRUE(syx::readPrograms(prefix).empty()) << n;
        EXPECT_TRUE(syx::splitMessages(prefix).messages.empty()) << n;
    }
}

TEST(SyxPrograms, NamesShowPrintableBytesAndDropTrailingSpaces) {
    Bytes p(254, 0);
    const char text[] = "Lead  Synt";
    for (size_t i = 0; i < 10; ++i) p[i] = static_cast<uint8_t>(text[i]);
    EXPECT_EQ(syx::programName(p.data()), "Lead  Synt");
    // Unprintable bytes become spaces before the trailing ones are dropped. Byte 1 turns "Lead"
    // into "L ad", and the zero in byte 10 now shows as a space because the x in byte 11 follows
    // it. With all 12 bytes unprintable the name is empty.
    p[1] = 0x07;
    p[11] = 'x';
    EXPECT_EQ(syx::programName(p.data()), "L ad  Synt x");
    EXPECT_EQ(syx::programName(Bytes(254, 0xFF).data()), "");
}

}  // namespace
