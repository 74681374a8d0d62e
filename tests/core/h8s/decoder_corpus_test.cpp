// The decoder against the independent toolchain: every instruction form of the corpus
// (tests/fixtures/h8s/isa/corpus.s, assembled with h8300-hms-as) must decode to the length
// that h8300-hms-objdump lists, under a mnemonic that names the same instruction, with the
// operand fields the decoder fills naming the operands objdump prints.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/h8s/decoder.h"
#include "core/h8s/diag/trace_settings.h"

using namespace mcu;

namespace {

// Walks an objdump listing and the raw code image it was made from in step, and checks the
// decoder's record for each listed instruction. readListing turns the listing into Listed entries,
// and the test decodes the image at each entry's address. objdumpNames widens the decoder's own
// mnemonic into the set of listed names it may stand for, while expectedOperands rebuilds operand
// text from the record's fields, to be looked up among the tokens of the printed operands. Entries
// matched by deviationFor are held to the table's values instead. The comparison rests on the
// listing being contiguous and byte-equal to the image, so both are asserted before each decode.
struct Listed {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    std::string mnemonic;
    std::string operands;
};

std::string fixture(const char* name) { return std::string(VQ4K_FIXTURE_DIR) + "/h8s/" + name; }

// A file that cannot be opened yields an empty vector, not an error; the size assertion in the
// test is what catches it.
std::vector<uint8_t> readBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Parses objdump's listing: "  addr:\tbytes \tmnemonic\toperands", and continuation lines
// that carry only further bytes of the instruction above.
std::vector<Listed> readListing(const std::string& path) {
    std::ifstream in(path);
    std::vector<Listed> out;
    std::string line;
    bool inText = false;
    while (std::getline(in, line)) {
        // Nothing above one of these labels is parsed. inText never goes back to false, so later
        // label lines are rejected by the tab test below.
        if (line.find("<.text>:") != std::string::npos || line.find("<start>:") != std::string::npos) {
            inText = true;
            continue;
        }
        if (!inText) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || line.find('\t') == std::string::npos) continue;
        const std::string addr = line.substr(0, colon);
        // Only blanks and lower-case hex digits may stand before the colon; this also keeps other
        // text away from the std::stoul call below, which throws when it finds no number.
        if (addr.find_first_not_of(" 0123456789abcdef") != std::string::npos) continue;
        std::vector<std::string> fields;
        std::stringstream ss(line.substr(colon + 1));
        // The text after the colon starts with a tab, so fields[0] is empty, the bytes are in
        // fields[1], the mnemonic in fields[2] and the operands in fields[3].
        std::string field;
        while (std::getline(ss, field, '\t')) fields.push_back(field);
        if (fields.size() < 2) continue;
        std::vector<uint8_t> bytes;
        std::stringstream bs(fields[1]);
        std::string hex;
        while (bs >> hex) bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
        // A mnemonic column opens a new entry. Without one the bytes extend the previous entry, so
        // its byte count ends up as the full instruction length that the decoder's size is
        // compared with.
        if (fields.size() >= 3 && !fields[2].empty()) {
            Listed l;
            l.address = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
            l.bytes = bytes;
            // Trailing blanks must go, because the name is later compared whole with the deviation
            // table and the accepted names.
            l.mnemonic = fields[2];
            while (!l.mnemonic.empty() && l.mnemonic.back() == ' ') l.mnemonic.pop_back();
            l.operands = fields.size() >= 4 ? fields[3] : "";
            out.push_back(l);
        } else if (!out.empty()) {
            out.back().bytes.insert(out.back().bytes.end(), bytes.begin(), bytes.end());
        }
    }
    return out;
}

// The operand text split into tokens: registers, "#imm", addresses "0x12:8" ...
std::set<std::string> tokens(const std::string& operands) {
    // Being a set, the result loses order and repeats: the test proves that an operand is printed,
    // not where. '#' and ':' are not separators, so "@(0x10:16,er1)" gives "0x10:16" and "er1",
    // and "er4-er6" gives both ends of the range.
    std::set<std::string> out;
    std::string cur;
    for (char c : operands) {
        if (c == ',' || c == '(' || c == ')' || c == '@' || c == '+' || c == '-' || c == ' ') {
            if (!cur.empty()) out.insert(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.insert(cur);
    return out;
}

// Bit 3 picks the low half and bits above it are ignored: 0xA gives "r2l", 0x12 gives "r2h".
// Callers rely on this to pass fields that still carry flag bits.
std::string byteReg(unsigned n) { return "r" + std::to_string(n & 7) + ((n & 8) ? "l" : "h"); }
// Bit 3 picks the upper word here: 0x2 gives "r2", 0xA gives "e2".
std::string wordReg(unsigned n) { return ((n & 8) ? "e" : "r") + std::to_string(n & 7); }
std::string longReg(unsigned n) { return "er" + std::to_string(n & 7); }
std::string hexImm(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "#0x%x", v);
    return b;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Deliberate differences from the tools, reviewed: the forms this system does not decode.
// Executing any of them is refused as stated (illegal-instruction exception or halt).
struct Deviation {
    const char* objdumpMnemonic;
    const char* decodedMnemonic;
    uint8_t decodedSize;
    const char* reason;
};
// Keys must be distinct and each must occur in the corpus: the test gathers the matched keys in a
// set and requires its size to equal the number of rows.
const Deviation kDeviations[] = {
    {"movfpe", "0x6A_UNKNOWN", 2,
     "E-clock transfer (6A 4x): no E-clock peripheral on this board; the 6A handler takes the "
     "illegal-instruction exception"},
    {"movtpe", "0x6A_UNKNOWN", 2, "E-clock transfer (6A Cx): as MOVFPE"},
    {"tas", "0x01_PREFIX_UNKNOWN", 2,
     "TAS (01 E0) is not a decoded 01 form; executing it halts the CPU with [0x01-UNDECODED]"},
    {"sleep", "0x01_PREFIX_UNKNOWN", 2,
     "SLEEP (01 80): the length agrees, but the system has no sleep state; executing it halts "
     "the CPU with [0x01-UNDECODED]"},
};

// Null means that the instruction gets the full comparison. The match is exact, so a suffixed name
// needs its own row.
const Deviation* deviationFor(const std::string& objdumpMnemonic) {
    for (const Deviation& d : kDeviations)
        if (objdumpMnemonic == d.objdumpMnemonic) return &d;
    return nullptr;
}

// Which objdump mnemonics a decoded mnemonic text stands for.
std::set<std::string> objdumpNames(const DecodedInstruction& d, const std::vector<uint8_t>& bytes) {
    // Holds the texts whose first word, lower-cased, is not enough to name the listed instruction:
    // "INC.B Rd" would give "inc.b" where the listing has "inc". The right-hand side decides what
    // is accepted, whatever the decoder's text says. A text shared by several instructions accepts
    // them all, so for those the mnemonic check cannot tell one from another.
    static const std::map<std::string, std::set<std::string>> special = {
        {"SUB.B_R_R", {"sub.b"}},
        {"SUB.W_R_R", {"sub.w"}},
        {"SUB.L_ER_ER", {"sub.l"}},
        {"DAA.B", {"daa"}},
        {"DAS.B", {"das"}},
        {"INC.B Rd", {"inc"}},
        {"ADDX_RR", {"addx"}},
        {"ADDX_IMM8", {"addx"}},
        {"SUBX_RR", {"subx"}},
        {"SUBX_IMM8", {"subx"}},
        {"0x69_FAMILY", {"mov.w"}},
        {"MOV.B_INDIRECT_TO_REG", {"mov.b"}},
        {"MOVU_W_AT_ERM_INC_RN", {"mov.w"}},
        {"MOV.B_REG_TO_DISP_INDIRECT", {"mov.b"}},
        {"MOV_B_IMM8_RN", {"add.b"}},
        {"0x7A_IMM32", {"mov.l", "add.l", "cmp.l", "sub.l", "or.l", "xor.l", "and.l"}},
        {"MOV.L_ext(01)", {"mov.l"}},
        {"LDC/STC.W(01)", {"ldc", "stc"}},
        {"LDC Rs,CCR/EXR", {"ldc"}},
        {"STC.B CCR/EXR,Rd", {"stc"}},
        {"BITOP @mem (test)", {"btst", "bor", "bior", "bxor", "bixor", "band", "biand", "bld", "bild"}},
        {"BITOP @mem (modify)", {"bset", "bnot", "bclr", "bst", "bist"}},
        {"BIT.B @aa:16",
         {"btst", "bor", "bior", "bxor", "bixor", "band", "biand", "bld", "bild", "bset", "bnot", "bclr", "bst",
          "bist"}},
        {"BIT.B @aa:32",
         {"btst", "bor", "bior", "bxor", "bixor", "band", "biand", "bld", "bild", "bset", "bnot", "bclr", "bst",
          "bist"}},
    };
    const std::string m = d.mnemonic;
    if (auto it = special.find(m); it != special.end()) return it->second;
    // The decoder leaves the text empty for 16-bit branches and for shifts and rotates, so the
    // name has to come from the instruction bytes.
    if (m.empty()) {
        if (bytes[0] == 0x58) {
            static const char* names[16] = {"bra", "brn", "bhi", "bls", "bcc", "bcs", "bne", "beq",
                                            "bvc", "bvs", "bpl", "bmi", "bge", "blt", "bgt", "ble"};
            // operandA is the condition number and indexes the table: 58 40 has operandA 4, hence
            // "bcc".
            return {names[d.operandA & 0xF]};
        }
        // Bit 7 of the second byte separates the two operations that share a first byte. All three
        // size suffixes are accepted, so a wrong operand size does not show up here.
        const bool arith = bytes[1] & 0x80;
        switch (bytes[0]) {
            case 0x10: return {arith ? "shal.b" : "shll.b", arith ? "shal.w" : "shll.w", arith ? "shal.l" : "shll.l"};
            case 0x11: return {arith ? "shar.b" : "shlr.b", arith ? "shar.w" : "shlr.w", arith ? "shar.l" : "shlr.l"};
            case 0x12:
                return {arith ? "rotl.b" : "rotxl.b", arith ? "rotl.w" : "rotxl.w", arith ? "rotl.l" : "rotxl.l"};
            case 0x13:
                return {arith ? "rotr.b" : "rotxr.b", arith ? "rotr.w" : "rotxr.w", arith ? "rotr.l" : "rotxr.l"};
        }
        // An empty set matches no listed name, so an unexpected record with an empty text fails
        // the test.
        return {};
    }
    // With no space in the text, find returns npos and substr keeps the whole of it.
    std::string first = m.substr(0, m.find(' '));
    first = lower(first);
    if (first == "push.b") return {"push.b"};
    return {first};
}

// The operands that the decoder's own fields name, as objdump would print them.
std::vector<std::string> expectedOperands(const DecodedInstruction& d, const std::vector<uint8_t>& b) {
    // The first matching rule wins, so the tests on form and mnemonic must stay ahead of the
    // broader ones on the first byte. An instruction that matches no rule returns an empty list
    // and is checked for length and mnemonic only.
    const std::string m = d.mnemonic;
    const uint8_t b0 = b[0];
    std::vector<std::string> e;
    // 2A 34 has operandA 0xA and operandB 0x34, which gives "r2l" and "0x34:8".
    if (d.form == 0x40) {  // MOV.B @aa:8
        char a[16];
        std::snprintf(a, sizeof a, "0x%x:8", d.operandB);
        return {byteReg(d.operandA), a};
    }
    if (d.form == 0x26 || d.form == 0x0F) return {longReg(d.operandA), longReg(d.operandB)};
    if (m == "ADD.L ERs,ERd" || m == "SUB.L_ER_ER") return {longReg(d.operandA), longReg(d.operandB)};
    if (m == "DAA.B" || m == "DAS.B" || m == "INC.B Rd" || m == "DEC.B Rd") return {byteReg(d.operandB)};
    // The register width comes from the last letter of the decoder's text, which must therefore
    // not be empty; anything but B or W is taken as long.
    if (b0 == 0x17) {
        const char w = m[m.size() - 1];
        return {w == 'B' ? byteReg(d.operandB) : w == 'W' ? wordReg(d.operandB) : longReg(d.operandB)};
    }
    if (b0 == 0x50 || b0 == 0x51) return {byteReg(d.operandA), wordReg(d.operandB)};
    if (b0 == 0x52 || b0 == 0x53) return {wordReg(d.operandA), longReg(d.operandB)};
    if (b0 == 0x59) return {longReg(d.operandB)};
    if (m == "TRAPA") return {hexImm(d.immediate)};
    if (b0 == 0x5B || b0 == 0x5F) {
        char a[16];
        std::snprintf(a, sizeof a, "%x", d.immediate);  // objdump: "@@<n> (0x<n>)"
        return {a};
    }
    if (b0 == 0x58) {
        char t[24];
        // The offset is signed and counts from the end of the 4-byte instruction. At 0x1000,
        // 0x1234 leads to 0x2238, and 0x8000 leads back to 0xFF9004 after the 24-bit mask.
        const int16_t disp = static_cast<int16_t>(d.immediate);
        std::snprintf(t, sizeof t, "0x%x", static_cast<unsigned>(d.pc + 4 + disp) & 0xFFFFFF);
        return {t};
    }
    if (b0 == 0x63) return {byteReg(d.operandA), byteReg(d.operandB)};
    if (b0 >= 0x70 && b0 <= 0x73) return {hexImm(d.operandA), byteReg(d.operandB)};
    // operandA can carry a flag above the bit number here, so it is masked: 0xB is expected as
    // "#0x3". The 0x70 to 0x73 rule above compares the field unmasked.
    if (b0 == 0x67 || (b0 >= 0x74 && b0 <= 0x77)) return {hexImm(d.operandA & 7), byteReg(d.operandB)};
    if (b0 >= 0x14 && b0 <= 0x16) return {byteReg(d.operandA), byteReg(d.operandB)};
    if (b0 == 0x0E || b0 == 0x1E || b0 == 0x1C) return {byteReg(d.operandA), byteReg(d.operandB)};
    if ((b0 >= 0x64 && b0 <= 0x66) || b0 == 0x1D) return {wordReg(d.operandA), wordReg(d.operandB)};
    if (m == "ADDX_IMM8" || m == "SUBX_IMM8") return {hexImm(d.immediate), byteReg(d.operandB)};
    if (b0 == 0x79) return {wordReg(d.operandB)};
    if (b0 == 0x0B || b0 == 0x1B) {
        if (m.find(".W") != std::string::npos) return {wordReg(d.operandB)};
        return {longReg(d.operandB)};
    }
    if (b0 == 0x6A && (d.operandA == 0 || d.operandA == 2 || d.operandA == 8 || d.operandA == 0xA))
        return {byteReg(d.operandB)};
    if (b0 == 0x6B) return {wordReg(d.operandB)};
    if (b0 == 0x6F) return {longReg(d.operandA), wordReg(d.operandB)};
    // The third byte tells the word form from the byte form; the first byte is the same for both.
    if (b0 == 0x78) return {longReg(d.operandA), b[2] == 0x6B ? wordReg(d.operandB) : byteReg(d.operandB)};
    // Bit 4 of operandB selects exr; byteReg ignores that bit.
    if (b0 == 0x03) return {byteReg(d.operandB), (d.operandB & 0x10) ? "exr" : "ccr"};
    if (d.form == 0x30) {
        static const char* names[4] = {"orc", "xorc", "andc", "ldc"};
        (void)names;
        return {"ccr"};
    }
    if (b0 == 0x01) {
        if (d.form == 1) return {hexImm(d.operandA), d.operandB ? "exr" : "ccr"};
        // operandB is the first register and operandA the count minus one: 2 and 4 give er4 to
        // er6. For the load form too, operandB is already the lowest register.
        if (d.form == 0x10 || d.form == 0x11) return {longReg(d.operandB), longReg(d.operandB + d.operandA), "sp"};
        if (d.form == 0x12) return {longReg(d.operandB >> 4), longReg(d.operandB)};
        // Bit 1 of operandA tells the wide form from the narrow one, and operandB packs both
        // registers. 0x50 with 0x12 gives "r1h" and "r2"; 0x53 with 0x12 gives "r1" and "er2".
        if (d.form == 0x51) {
            if (d.operandA & 0x02) return {wordReg(d.operandB >> 4), longReg(d.operandB)};
            return {byteReg(d.operandB >> 4), wordReg(d.operandB)};
        }
    }
    return e;
}

class DecoderCorpus : public ::testing::Test {
protected:
    void SetUp() override { h8s_trace::setQuiet(true); }
};

TEST_F(DecoderCorpus, LengthsMnemonicsAndOperandsAgreeWithObjdump) {
    const std::vector<uint8_t> text = readBinary(fixture("isa_corpus.text.bin"));
    const std::vector<Listed> listing = readListing(fixture("isa_corpus.dis"));
    // Both readers return empty results for a missing fixture, and the loop below would then
    // compare nothing.
    ASSERT_GT(text.size(), 1000u);
    ASSERT_GT(listing.size(), 300u);

    DecoderByteSource source;
    // The context pointer is non-const, hence the cast; the callback turns it back into const and
    // only reads. Reads past the image return 0, so looking ahead at its end is harmless.
    source.context = const_cast<std::vector<uint8_t>*>(&text);
    source.read = [](void* context, uint32_t address) -> uint8_t {
        const auto& t = *static_cast<const std::vector<uint8_t>*>(context);
        return address < t.size() ? t[address] : 0;
    };

    std::set<std::string> deviationsSeen;
    uint32_t expectedNext = 0;
    for (const Listed& l : listing) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << "at 0x" << l.address << ": " << l.mnemonic << " " << l.operands);
        // A 4-byte instruction at 0x10 requires the next entry at 0x14, so a lost line or
        // continuation stops the test here instead of skewing later comparisons.
        ASSERT_EQ(l.address, expectedNext) << "listing not contiguous";
        expectedNext = l.address + static_cast<uint32_t>(l.bytes.size());
        for (size_t i = 0; i < l.bytes.size(); ++i) ASSERT_EQ(text[l.address + i], l.bytes[i]);

        // Decoding starts from the listed address, not from the previous decoded size, so one
        // wrong length does not spoil the entries after it.
        const DecodedInstruction d = decodeInstruction(source, l.address);
        EXPECT_EQ(d.pc, l.address);
        if (const Deviation* dev = deviationFor(l.mnemonic)) {
            deviationsSeen.insert(dev->objdumpMnemonic);
            EXPECT_STREQ(d.mnemonic, dev->decodedMnemonic) << dev->reason;
            EXPECT_EQ(d.size, dev->decodedSize) << dev->reason;
            continue;
        }
        EXPECT_EQ(d.size, l.bytes.size()) << "decoded " << d.mnemonic;
        const std::set<std::string> names = objdumpNames(d, l.bytes);
        EXPECT_TRUE(names.count(l.mnemonic)) << "decoded mnemonic \"" << d.mnemonic << "\"";
        // The check runs one way: each operand rebuilt from the record must be printed, but a
        // printed operand that no rule predicts goes unreported.
        const std::set<std::string> listed = tokens(l.operands);
        for (const std::string& want : expectedOperands(d, l.bytes))
            EXPECT_TRUE(listed.count(want))
                << "operand " << want << " not in \"" << l.operands << "\" (decoded " << d.mnemonic << ")";
        EXPECT_GE(d.cycles, 1);
    }
    // Every reviewed deviation is exercised by the corpus, so the table cannot go stale.
    EXPECT_EQ(deviationsSeen.size(), std::size(kDeviations));
}

}  // namespace
