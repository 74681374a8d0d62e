// Programs assembled by a56 decode word by word to the forms and field values named in their
// sources, and the decoder's word counts agree with a56's address steps.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dsp56k/core/decoder.h"
#include "tests/support/a56_load_file.h"

using namespace dsp56k;

namespace {
// One instruction of the listing. The word count starts at 1 and grows with each extension line
// that follows.
struct ListedInstruction {
    uint32_t address = 0;
    uint32_t words = 0;  // a56's address step
    std::string source;
    std::string annotation;  // text after '@'
};

// Keeps only lines of the form P:, four hex digits, a space and six hex digits, and skips the
// rest. A matching line with nothing but blanks after the word adds to the entry before it, so an
// instruction at P:0010 followed by a bare P:0011 becomes one entry of two words.
std::vector<ListedInstruction> readListing(const std::string& path) {
    std::vector<ListedInstruction> out;
    std::ifstream in(path);
    const std::regex re(R"(^P:([0-9A-Fa-f]{4}) ([0-9A-Fa-f]{6})(.*)$)");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, re)) continue;
        const uint32_t addr = std::stoul(m[1].str(), nullptr, 16);
        std::string rest = m[3].str();
        if (rest.find_first_not_of(" \t") == std::string::npos) {
            // an extension word of the instruction before
            if (!out.empty()) ++out.back().words;
            continue;
        }
        ListedInstruction li;
        li.address = addr;
        li.words = 1;
        li.source = rest.substr(rest.find_first_not_of(" \t"));
        // The source keeps its whole text, annotation included. Without an '@' the annotation
        // stays empty, which checkProgram() reports as a failure.
        const auto at = rest.find('@');
        if (at != std::string::npos) li.annotation = rest.substr(at + 1);
        out.push_back(li);
    }
    return out;
}

// Takes the opcodes from the .lod file and the expectations from the .lst file of the same
// program, matched by address. It returns void because the ASSERT macros leave the function with a
// plain return.
void checkProgram(const std::string& name) {
    const std::string base = std::string(VQ4K_FIXTURE_DIR) + "/dsp/" + name;
    const auto mem = vq4k_test::loadFileWords(base + ".lod");
    const auto listing = readListing(base + ".lst");
    // Either file reading as empty must fail here, since an empty listing would otherwise run the
    // loop zero times.
    ASSERT_FALSE(mem.empty()) << base << ".lod";
    ASSERT_FALSE(listing.empty()) << base << ".lst";

    const OpcodeMatcher matcher;
    size_t checked = 0;

    for (const ListedInstruction& li : listing) {
        SCOPED_TRACE(li.source);
        ASSERT_FALSE(li.annotation.empty()) << "instruction line without an expectation";

        // at() throws if the load file has no word at the listed address, so a mismatch between
        // the two files cannot pass as opcode 0.
        const uint32_t op = mem.at(li.address);
        const auto extIt = mem.find(li.address + 1);
        const uint32_t ext = extIt != mem.end() ? extIt->second : 0;

        std::istringstream as(li.annotation);
        std::vector<std::string> tokens;
        for (std::string t; as >> t;) tokens.push_back(t);

        std::vector<Instruction> expected;
        std::vector<std::string> fields;
        // A token without '=' names an instruction, in decoding order. A token with '=' is a field
        // check, written as name=value or, for a split field, high:low=value.
        for (const std::string& t : tokens) {
            if (t.find('=') == std::string::npos) {
                const Instruction i = findInstructionByName(t);
                ASSERT_NE(i, InstructionNone) << "unknown instruction name " << t;
                expected.push_back(i);
            } else {
                fields.push_back(t);
            }
        }
        ASSERT_FALSE(expected.empty());
        ASSERT_LE(expected.size(), 2u);

        Instruction first, second;
        const uint32_t parts = matcher.getInstructionTypes(op, first, second);
        EXPECT_EQ(getInstructionName(first), std::string(getInstructionName(expected[0])));
        const Instruction expSecond = expected.size() > 1 ? expected[1] : InstructionNone;
        EXPECT_EQ(second, expSecond) << getInstructionName(second);
        EXPECT_EQ(parts, expected.size());

        for (const std::string& f : fields) {
            const auto eq = f.find('=');
            const std::string fname = f.substr(0, eq);
            const std::string vtext = f.substr(eq + 1);
            // A leading '$' marks hexadecimal, so $10 is 16 and 10 is ten.
            const uint32_t value = vtext[0] == '$' ? std::stoul(vtext.substr(1), nullptr, 16) : std::stoul(vtext);

            // FieldCount stands for "not found". After the loop, lo still holding it means either
            // a field in one piece or an unknown low name, and the colon test below tells these
            // apart.
            Field hi = FieldCount, lo = FieldCount;
            const auto colon = fname.find(':');
            for (uint32_t k = 0; k < FieldCount; ++k) {
                if (colon == std::string::npos) {
                    if (fname == getFieldName(static_cast<Field>(k))) hi = static_cast<Field>(k);
                } else {
                    if (fname.substr(0, colon) == getFieldName(static_cast<Field>(k))) hi = static_cast<Field>(k);
                    if (fname.substr(colon + 1) == getFieldName(static_cast<Field>(k))) lo = static_cast<Field>(k);
                }
            }
            ASSERT_NE(hi, FieldCount) << "unknown field " << fname;
            ASSERT_TRUE(colon == std::string::npos || lo != FieldCount) << "unknown field " << fname;

            // the first part that has the field
            bool found = false;
            for (Instruction inst : {first, second}) {
                // Both halves of a split field must belong to the same instruction, because their
                // bits are joined from one row's layout.
                if (inst == InstructionNone || !hasField(inst, hi) || (lo != FieldCount && !hasField(inst, lo)))
                    continue;
                const uint32_t got = lo == FieldCount ? getFieldValue(inst, hi, op) : getFieldValue(inst, hi, lo, op);
                EXPECT_EQ(got, value) << fname << " of " << getInstructionName(inst);
                found = true;
                break;
            }
            EXPECT_TRUE(found) << "no decoded part has field " << fname;
        }

        // The length is checked twice: once with the matcher decoding the opcode itself and once
        // from the parts already found.
        EXPECT_EQ(matcher.getOpWordCount(op), li.words) << "a56 address step";
        EXPECT_EQ(OpcodeMatcher::getOpWordCount(op, first, second), li.words);
        (void)ext;
        ++checked;
    }
    // Guards against a listing whose lines mostly stop matching the pattern, which would leave few
    // instructions checked and no other failure.
    EXPECT_GT(checked, 100u);
}
}  // namespace

TEST(DecoderA56, DecodeForms) { checkProgram("decode_forms"); }
