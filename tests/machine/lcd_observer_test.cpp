// The LCD observer: character placement, address steps, pattern search with one wrong
// character allowed, and the settle time.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "machine/lcd_observer.h"

namespace {

// Sends the text one character at a time through onCharacter, so it lands from the observer's
// present address, which each character moves on by one step. Nothing is reset here: a test that
// needs a certain place sets the address first.
void type(LcdObserver& o, const std::string& s) {
    for (char c : s) o.onCharacter(static_cast<uint8_t>(c));
}

TEST(LcdObserver, CharactersAndAddressSteps) {
    struct Case {
        const char* name;
        uint8_t start;
        std::string typed;
        std::string line0, line1;
        uint8_t address;
    };
    const std::string sp(16, ' ');
    const Case cases[] = {
        {"line 1 from 0", 0x00, "hello", "HELLO" + std::string(11, ' '), sp, 0x05},
        {"0x0F steps to 0x40", 0x0E, "abc", std::string(14, ' ') + "AB", "C" + std::string(15, ' '), 0x41},
        {"0x4F steps to 0x00", 0x4F, "yz", "Z" + std::string(15, ' '), std::string(15, ' ') + "Y", 0x01},
        {"outside both windows nothing is written", 0x20, "xy", sp, sp, 0x22},
        {"unprintable shows as a space", 0x00,
         std::string("a\x01\x7F"
                     "b",
                     4),
         "A  B" + std::string(12, ' '), sp, 0x04},
    };
    for (const Case& c : cases) {
        LcdObserver o;
        o.reset();
        o.setAddress(c.start);
        type(o, c.typed);
        EXPECT_EQ(o.line0(), c.line0) << c.name;
        EXPECT_EQ(o.line1(), c.line1) << c.name;
        EXPECT_EQ(o.address(), c.address) << c.name;
    }
    // An unprintable code overwrites what stood in its place with a space; it does not leave the
    // old character there.
    LcdObserver o;
    o.reset();
    type(o, "####");
    o.setAddress(1);
    type(o, "\x01\x7F");
    EXPECT_EQ(o.line0(), "#  #" + std::string(12, ' '));
}

TEST(LcdObserver, Commands) {
    struct Case {
        uint8_t command;
        uint8_t address;  // after the command, starting at 0x45 with text on line 0
        bool cleared;
    };
    // 0x01 clears the text and homes the address, and 0x02 only homes it. With bit 7 set the low
    // seven bits are the new address, so 0xC7 gives 0x47. The last two must change neither.
    const Case cases[] = {{0x01, 0x00, true},  {0x02, 0x00, false}, {0x80, 0x00, false},
                          {0xC7, 0x47, false}, {0x06, 0x45, false}, {0x38, 0x45, false}};
    for (const Case& c : cases) {
        LcdObserver o;
        o.reset();
        type(o, "TEXT");
        // 0x45 differs from each address that a moving command gives, so a command that was
        // ignored cannot pass for one that worked.
        o.setAddress(0x45);
        o.command(c.command);
        EXPECT_EQ(o.address(), c.address) << std::hex << int(c.command);
        EXPECT_EQ(o.line0().substr(0, 4), c.cleared ? "    " : "TEXT") << std::hex << int(c.command);
    }
}

// Patterns are matched on line 0 first, then line 1, in list order, at the first column
// where at most one character differs (letters compared without case).
TEST(LcdObserver, PatternSearch) {
    struct Case {
        const char* name;
        std::vector<std::string> patterns;
        std::string line0, line1;
        bool matched;
        int pattern, line, column;
    };
    // ABD is one character away from ABC, so as the earlier pattern it wins over the exact one
    // after it. MNOP is found at column 12, the last where four characters fit in 16.
    const Case cases[] = {
        {"exact", {"ready"}, "READY", "", true, 0, 0, 0},
        {"one wrong character at column 0", {"HELLO"}, "HELPO world", "", true, 0, 0, 0},
        {"two wrong everywhere", {"HELLO"}, "HEXXO HEXXO", "", false, -1, -1, -1},
        {"later column", {"prog"}, "  A01 PROG", "", true, 0, 0, 6},
        {"line 1", {"BANK"}, "nothing here", "   bank A", true, 0, 1, 3},
        {"line 0 before line 1", {"XYZ", "ABC"}, "  ABC", "XYZ", true, 1, 0, 2},
        {"list order within a line", {"ABD", "ABC"}, "ABC", "", true, 0, 0, 0},
        {"longer than 16 is skipped", {"ABCDEFGHIJKLMNOPQ", "MNOP"}, "ABCDEFGHIJKLMNOP", "", true, 1, 0, 12},
        {"16 long fits at column 0", {"abcdefghijklmnox"}, "ABCDEFGHIJKLMNOP", "", true, 0, 0, 0},
        {"empty pattern matches at 0", {""}, "anything", "", true, 0, 0, 0},
        {"no patterns no search", {}, "READY", "", false, -1, -1, -1},
    };
    for (const Case& c : cases) {
        LcdObserver o;
        o.reset();
        o.setPatterns(c.patterns);
        type(o, c.line0);
        o.setAddress(0x40);
        type(o, c.line1);
        EXPECT_EQ(o.isMatched(), c.matched) << c.name;
        const LcdObserver::Match m = o.match();
        EXPECT_EQ(m.pattern, c.pattern) << c.name;
        EXPECT_EQ(m.line, c.line) << c.name;
        EXPECT_EQ(m.column, c.column) << c.name;
    }
}

// The first match stays until the next reset, even when later text would match elsewhere.
TEST(LcdObserver, MatchStaysUntilReset) {
    LcdObserver o;
    o.reset();
    o.setPatterns({"ABC", "XYZ"});
    type(o, "XYZ");
    EXPECT_EQ(o.match().pattern, 1);
    o.setAddress(0);
    type(o, "ABC");
    o.checkPatterns();
    EXPECT_EQ(o.match().pattern, 1);
    // The reset drops the match but keeps the patterns: ABC is found again below without another
    // setPatterns.
    o.reset();
    EXPECT_FALSE(o.isMatched());
    EXPECT_EQ(o.match().pattern, -1);
    type(o, "ABC");
    EXPECT_EQ(o.match().pattern, 0);
    // checkPatterns searches the present lines without a new character.
    o.reset();
    // With an empty list the typing finds nothing, and setting the patterns afterwards leaves the
    // search to the explicit checkPatterns.
    o.setPatterns({});
    type(o, "XYZ");
    EXPECT_FALSE(o.isMatched());
    o.setPatterns({"xyz"});
    o.checkPatterns();
    EXPECT_TRUE(o.isMatched());
}

// Times are passed in relative to the last character, so the test needs no sleep. The limit itself
// counts as settled (250, not 249), and a new timeout applies to a character that has already come
// in.
TEST(LcdObserver, SettlesAfterTheTimeout) {
    LcdObserver o;
    o.reset();
    o.onCharacter('A');
    const int64_t t = o.lastCharacterMs();
    EXPECT_FALSE(o.isSettledAt(t + 249));
    EXPECT_TRUE(o.isSettledAt(t + 250));
    o.setSettleTimeout(10);
    EXPECT_TRUE(o.isSettledAt(t + 10));
    o.resetTimeout();
    EXPECT_EQ(o.settleTimeout(), 250u);
    EXPECT_FALSE(o.isSettledAt(t + 10));
}

// The stepping thread writes while the validation thread polls.
TEST(LcdObserver, PollingWhileWriting) {
    LcdObserver o;
    o.reset();
    o.setPatterns({"DONE"});
    std::thread writer([&] {
        // No four columns of the repeated text come within one character of DONE, so a match can
        // come only from the last write.
        for (int i = 0; i < 2000; ++i) {
            o.command(0x80);
            type(o, "WORKING ");
        }
        o.command(0x80);
        type(o, "DONE");
    });
    while (!o.isMatched()) {
        const std::string l = o.line0();
        ASSERT_EQ(l.size(), 16u);
    }
    // The match may be seen before the writer has typed its last letter, since one wrong character
    // is allowed; the thread is joined before the result is checked.
    writer.join();
    EXPECT_EQ(o.match().column, 0);
    EXPECT_EQ(&lcdObserver(), &lcdObserver());
}

}  // namespace
