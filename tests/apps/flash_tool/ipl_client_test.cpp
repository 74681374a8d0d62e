// The exchanges against a model of the unit over a simulated MIDI link: the query, the read
// and the install with their waits, retries, pauses and texts, and the answers that get
// lost or come after their wait has ended, which must never shift the data or the
// acknowledgements.
#include <gtest/gtest.h>

#include "apps/flash_tool/ipl/ipl_client.h"
#include "apps/flash_tool/ipl/ipl_messages.h"
#include "apps/flash_tool/ipl/update_file.h"
#include "tests/apps/flash_tool/fake_unit.h"
#include "tests/apps/flash_tool/simulated_link.h"
#include "tests/apps/flash_tool/system_file.h"

namespace {

using namespace vq4kipl;
using namespace flash_tool_test;

// Runs queryUnit, readMemory, installImage and waitForAck over a SimulatedLink with a FakeUnit
// behind it, then compares the result text, the messages sent, the simulated clock and the flash.
// The fixture's unit already holds the flash-dump version; tests that need the maker's version
// build their own unit and link. A test first shapes the traffic, with fate for lost or delayed
// answers, failSend for failing sends and inject for extra messages, and then makes the call.
// Error texts are compared whole, so new wording in the client has to be repeated here.
const char* const kContinuation =
    " The unit is still in update mode: do NOT switch it off - run the whole update again.";

// Records the progress calls in order and answers true until the call whose zero-based index is
// stopAt; the default -1 matches no index, so nothing is stopped.
struct Calls {
    std::vector<std::tuple<int, int, std::string>> seen;
    int stopAt = -1;
    // The returned function keeps a pointer to this object, which must therefore stay in place and
    // outlive the exchange. A call is recorded before it is compared, so with stopAt 3 the fourth
    // call is in seen and gets false.
    ProgressFn fn() {
        return [this](int done, int total, const std::string& phase) {
            seen.emplace_back(done, total, phase);
            return static_cast<int>(seen.size()) - 1 != stopAt;
        };
    }
};

class Exchanges : public ::testing::Test {
protected:
    // Members are built in the order they are declared: dump needs system, unit needs dump and
    // link needs unit, so this order has to stay.
    std::vector<uint8_t> system = makeSystemFile();
    std::vector<uint8_t> dump = flashDumpOf(system);
    FakeUnit unit{makeFlash(dump)};
    SimulatedLink link{unit};
};

TEST_F(Exchanges, QueryReadsTheVersionsAndSkipsUpToSevenStrays) {
    UnitVersions v;
    ASSERT_TRUE(queryUnit(link, v).ok);
    EXPECT_EQ(v.system, 0x0107);
    EXPECT_EQ(v.pcm, 0);
    EXPECT_EQ(v.user, 0x0102);

    // Stray messages, also version replies of 11 and 13 bytes, before the reply.
    for (int strays : {7, 8}) {
        SimulatedLink l(unit);
        // The true reply is held back to 100 ms while the strays are due from 1 ms on, so they are
        // taken first. Seven leave the eighth message to be the reply; eight use up the query's
        // allowance before it comes.
        l.fate = [](size_t, const Bytes&) { return Fate{false, 100}; };
        // A version reply has 12 bytes. A byte removed or added at index 5 leaves the header,
        // command and end byte intact, so only the length tells these from a true reply.
        Bytes eleven = makeVersionReply({1, 2, 3}), thirteen = eleven;
        eleven.erase(eleven.begin() + 5);
        thirteen.insert(thirteen.begin() + 5, 0x00);
        for (int i = 0; i < strays; ++i) l.inject(i % 2 ? eleven : thirteen, 1.0 + i);
        UnitVersions got;
        const IplResult r = queryUnit(l, got);
        if (strays == 7) {
            EXPECT_TRUE(r.ok) << r.error;
        } else {
            EXPECT_EQ(r.error, "unexpected answer (not an VQ4400 / VQ4400R in update mode)");
        }
    }
}

TEST_F(Exchanges, QueryFailures) {
    link.fate = [](size_t, const Bytes&) { return Fate{true, 0}; };
    UnitVersions v{1, 2, 3};
    EXPECT_EQ(queryUnit(link, v).error,
              "no answer - is the unit in update mode (hold WRITE + TYPE while switching on) and are MIDI IN/OUT "
              "connected both ways?");
    EXPECT_EQ(v.system, 1);  // written only on success
    // Only the 6 query bytes on the cable and one wait of 3000 ms have passed: unlike a read, the
    // query is not repeated.
    EXPECT_DOUBLE_EQ(link.nowMs(), SimulatedLink::cableMs(6) + 3000);
    link.failSend = [](const Bytes&) { return true; };
    EXPECT_EQ(queryUnit(link, v).error, "MIDI send failed");
}

TEST_F(Exchanges, ReadsTheWholeFlashWithItsProgressCalls) {
    Calls calls;
    std::vector<uint8_t> out;
    ASSERT_TRUE(readMemory(link, 0, kFlashSize, out, calls.fn(), 3).ok);
    EXPECT_EQ(out, unit.flash());
    // 8192 requests of 128 bytes cover 1048576 bytes. One progress call comes before each request
    // and a closing one after the last, which makes 8193.
    EXPECT_EQ(link.sent.size(), 8192u);
    ASSERT_EQ(calls.seen.size(), 8193u);
    EXPECT_EQ(calls.seen.front(), std::make_tuple(0, 8192, std::string("read")));
    EXPECT_EQ(calls.seen[8191], std::make_tuple(8191, 8192, std::string("read")));
    EXPECT_EQ(calls.seen.back(), std::make_tuple(8192, 8192, std::string("done")));
}

TEST_F(Exchanges, ReadLengthsAndTheLastShorterChunk) {
    std::vector<uint8_t> out;
    Calls calls;
    // 300 bytes go as 128 + 128 + 44, so the third request starts at 0x1000 + 0x100 and asks for
    // the rest only.
    ASSERT_TRUE(readMemory(link, 0x1000, 300, out, calls.fn(), 0).ok);
    EXPECT_EQ(out, std::vector<uint8_t>(unit.flash().begin() + 0x1000, unit.flash().begin() + 0x1000 + 300));
    ASSERT_EQ(link.sent.size(), 3u);
    uint32_t a = 0, l = 0;
    ASSERT_TRUE(parseReadRequest(link.sent[2], a, l));
    EXPECT_EQ(a, 0x1100u);
    EXPECT_EQ(l, 44u);

    Calls none;
    SimulatedLink quiet(unit);
    // A length of 0 succeeds without sending anything and still makes the closing progress call,
    // with 0 of 0.
    ASSERT_TRUE(readMemory(quiet, 0, 0, out, none.fn(), 3).ok);
    EXPECT_TRUE(quiet.sent.empty());
    ASSERT_EQ(none.seen.size(), 1u);
    EXPECT_EQ(none.seen[0], std::make_tuple(0, 0, std::string("done")));
}

TEST_F(Exchanges, SilentUnitCostsEveryTryAndNamesTheChunk) {
    FakeUnit plain(makeFlash(system));  // the maker's IPL: no read routine
    ASSERT_FALSE(plain.answersReads());
    SimulatedLink l(plain);
    std::vector<uint8_t> out;
    const IplResult r = readMemory(l, 0, kFlashSize, out, {}, 3);
    EXPECT_EQ(r.error,
              "no valid data for 0x000000 after 4 tries - is the flash-dump update installed, and the unit in update "
              "mode?");
    // Three repeats make four tries. Each costs its 14 request bytes on the cable and 3000 + 20
    // ms, with 300 ms more between tries: 12080 + 900 = 12980 ms besides the cable time.
    EXPECT_NEAR(l.nowMs(), 4 * (3000 + 20) + 3 * 300 + 4 * SimulatedLink::cableMs(14), 1e-6);
}

TEST_F(Exchanges, BadlyFramedReplyIsAskedForAgain) {
    // The unit's first answer loses a byte on the way.
    link.fate = [this](size_t n, const Bytes& answer) {
        if (n != 0) return Fate{};
        Bytes shorter = answer;
        shorter.erase(shorter.begin() + 3);
        // The copy has 148 bytes instead of 149 but keeps both frame bytes. The true answer is
        // dropped below, so this copy is all that the first try gets.
        link.inject(shorter, 60);
        return Fate{true, 0};
    };
    std::vector<uint8_t> out;
    ASSERT_TRUE(readMemory(link, 0, 128, out, {}, 3).ok);
    EXPECT_EQ(link.sent.size(), 2u);
    EXPECT_EQ(out, std::vector<uint8_t>(unit.flash().begin(), unit.flash().begin() + 128));
}

// Answers that are lost or come late, at several delays: past the wait but before the
// repeat, after the repeat was sent, and long after. The dump stays byte-exact and nothing
// is left in flight to be taken later.
TEST_F(Exchanges, DroppedAndLateReadRepliesNeverShiftTheDump) {
    struct Case {
        const char* name;
        Fate fate;
    } cases[] = {
        {"dropped", {true, 0}},
        {"late, before the repeat", {false, 3100}},
        {"late, after the repeat was sent", {false, 3400}},
        {"very late", {false, 5500}},
    };
    for (const Case& c : cases) {
        SimulatedLink l(unit);
        // Answers 5, 42, 79 and so on are hit. The repeat for a hit chunk gets the next number, 6
        // after 5, so it passes and one retry is enough.
        l.fate = [&](size_t n, const Bytes&) { return n % 37 == 5 ? c.fate : Fate{}; };
        std::vector<uint8_t> out;
        const uint32_t length = 256 * 128;
        const IplResult r = readMemory(l, 0x10000, length, out, {}, 3);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
        // A read reply carries no address. A late one taken for the next chunk would pass the
        // framing check and show up only in this comparison, as data moved by 128 bytes.
        EXPECT_TRUE(out ==
                    std::vector<uint8_t>(unit.flash().begin() + 0x10000, unit.flash().begin() + 0x10000 + length))
            << c.name;
    }
}

TEST_F(Exchanges, StaleReplyFromBeforeTheReadIsNotTakenAsData) {
    // This reply is well formed and has the length asked for, so nothing in it gives it away: the
    // read has to discard what has already arrived before it asks. With 0 retries the single try
    // must get the right data.
    link.inject(makeReadReply(std::vector<uint8_t>(128, 0x55).data(), 128), 0);
    std::vector<uint8_t> out;
    ASSERT_TRUE(readMemory(link, 0, 128, out, {}, 0).ok);
    EXPECT_EQ(out, std::vector<uint8_t>(unit.flash().begin(), unit.flash().begin() + 128));
}

TEST_F(Exchanges, StopDuringARead) {
    Calls calls;
    // Index 3 is the call before the fourth request, so exactly three requests have gone out.
    calls.stopAt = 3;
    std::vector<uint8_t> out;
    EXPECT_EQ(readMemory(link, 0, kFlashSize, out, calls.fn(), 3).error, "stopped by the user");
    EXPECT_EQ(link.sent.size(), 3u);
}

TEST_F(Exchanges, InstallWritesEveryBlockWithItsProgress) {
    // The fixture's unit already holds dump, which would hide a block that was never written, so
    // this one starts from the maker's system.
    FakeUnit plain(makeFlash(system));
    SimulatedLink l(plain);
    Calls calls;
    ASSERT_TRUE(installImage(l, 0, dump, calls.fn()).ok);
    EXPECT_TRUE(std::equal(dump.begin(), dump.end(), plain.flash().begin()));
    EXPECT_EQ(plain.blocksWritten(), 32);
    EXPECT_EQ(l.inFlight(), 0u);
    // One call before the Set Type, one before each of the 32 blocks and the closing one make 34.
    // The messages are one fewer, as the closing call sends nothing.
    ASSERT_EQ(calls.seen.size(), 34u);
    EXPECT_EQ(calls.seen[0], std::make_tuple(0, 32, std::string("set type")));
    EXPECT_EQ(calls.seen[1], std::make_tuple(0, 32, std::string("block 0")));
    EXPECT_EQ(calls.seen[32], std::make_tuple(31, 32, std::string("block 31")));
    EXPECT_EQ(calls.seen[33], std::make_tuple(32, 32, std::string("done")));
    ASSERT_EQ(l.sent.size(), 33u);
    EXPECT_EQ(l.sent[0], makeSetType(0));
    EXPECT_EQ(l.sent[1].size(), kWriteBlockLength);
    // After the restart the read routine answers.
    EXPECT_FALSE(plain.answersReads());
    // The new code is in the flash by now, but the model keeps its old behaviour until it is
    // switched on again.
    plain.powerOn();
    EXPECT_TRUE(plain.answersReads());
}

// The expected text ends with kContinuation from the moment the Set Type is acknowledged, even
// when no block has been written yet; failures before that point come without it.
TEST_F(Exchanges, InstallFailures) {
    const std::vector<uint8_t> zeros(kSystemAreaSize, 0);
    EXPECT_EQ(installImage(link, 0, zeros, {}).error,
              "the system part is neither TAVI's v1.07 nor its flash-dump version - refused (block 0 runs its code)");
    EXPECT_TRUE(link.sent.empty());

    // setUp changes the unit, link or recorder before the install starts, and an empty error means
    // that the install must succeed. Progress call 0 is the Set Type and call n + 1 is block n, so
    // stopAt 4 stops ahead of block 3 with block 2 the last one done.
    struct Case {
        const char* name;
        std::function<void(FakeUnit&, SimulatedLink&, Calls&)> setUp;
        std::string error;
    } cases[] = {
        {"refused at the first progress call", [](FakeUnit&, SimulatedLink&, Calls& c) { c.stopAt = 0; },
         "stopped before anything was sent"},
        {"stopped at block 3", [](FakeUnit&, SimulatedLink&, Calls& c) { c.stopAt = 4; },
         std::string("stopped by the user after block 2.") + kContinuation},
        {"stopped at block 0", [](FakeUnit&, SimulatedLink&, Calls& c) { c.stopAt = 1; },
         std::string("stopped by the user after the Set Type, before block 0.") + kContinuation},
        {"unknown code 7 at block 5",
         [](FakeUnit& u, SimulatedLink&, Calls&) { u.blockAckCode = [](int b) { return b == 5 ? 7 : -1; }; },
         std::string("block 5: unknown reply 7.") + kContinuation},
        {"write error at block 2",
         [](FakeUnit& u, SimulatedLink&, Calls&) { u.blockAckCode = [](int b) { return b == 2 ? 5 : -1; }; },
         std::string("block 2: flash WRITE error at the unit.") + kContinuation},
        {"eight strays before an ack",
         [](FakeUnit& u, SimulatedLink&, Calls&) {
             // Queries are valid messages but not acknowledgements. Eight ahead of the answer
             // exhaust the wait for block 4; the seven in the next case leave room for it.
             u.straysBeforeAck = [](int b) {
                 return b == 4 ? std::vector<Bytes>(8, makeQuery()) : std::vector<Bytes>{};
             };
         },
         std::string("block 4: no answer.") + kContinuation},
        {"seven strays are fine",
         [](FakeUnit& u, SimulatedLink&, Calls&) {
             u.straysBeforeAck = [](int b) {
                 return b == 4 ? std::vector<Bytes>(7, makeQuery()) : std::vector<Bytes>{};
             };
         },
         ""},
        {"no answer to Set Type",
         [](FakeUnit&, SimulatedLink& l, Calls&) { l.fate = [](size_t n, const Bytes&) {
                                                       return Fate{n == 0, 0};
                                                   }; },
         "no answer to Set Type"},
        {"send fails at block 1",
         [](FakeUnit&, SimulatedLink& l, Calls&) { l.failSend = [&l](const Bytes&) { return l.sent.size() == 2; }; },
         std::string("MIDI send failed at block 1.") + kContinuation},
        {"send of Set Type fails",
         [](FakeUnit&, SimulatedLink& l, Calls&) { l.failSend = [](const Bytes&) { return true; }; },
         "MIDI send failed"},
    };
    // Each case gets its own unit, link and recorder, so a half-done install cannot affect the
    // next. The hooks may refer to l, which lives until the end of the round. The failing send at
    // block 1 is the one made when two messages, the Set Type and block 0, have already gone.
    for (const Case& c : cases) {
        FakeUnit u(makeFlash(system));
        SimulatedLink l(u);
        Calls calls;
        c.setUp(u, l, calls);
        const IplResult r = installImage(l, 0, dump, calls.fn());
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.ok, c.error.empty()) << c.name;
        if (c.error == "stopped before anything was sent") {
            EXPECT_TRUE(l.sent.empty());
        }
    }

    FakeUnit u(makeFlash(system));
    // A Set Type refused by the unit.
    SimulatedLink refusing(u);
    // The unit's own acknowledgement is dropped and code 1 put in its place, which gives the
    // format error text.
    refusing.fate = [&](size_t n, const Bytes&) {
        if (n == 0) {
            refusing.inject(makeAck(1), 10);
            return Fate{true, 0};
        }
        return Fate{};
    };
    EXPECT_EQ(installImage(refusing, 0, dump, {}).error,
              "Set Type: format error (the unit did not accept the message)");
}

TEST_F(Exchanges, LateAcknowledgementDoesNotRunTheNextInstallOneBehind) {
    FakeUnit u(makeFlash(system));
    SimulatedLink l(u);
    // The acknowledgement of block 5 comes a second after its 30 s wait.
    l.fate = [](size_t n, const Bytes&) { return n == 6 ? Fate{false, 31000} : Fate{}; };
    // Answer 0 belongs to the Set Type, so answer 6 is the one to block 5.
    EXPECT_EQ(installImage(l, 0, dump, {}).error, std::string("block 5: no answer.") + kContinuation);
    l.pause(5000);  // the user reads the message and installs again
    // If the next install did not discard this answer, it would pass for the one to the new Set
    // Type, each later wait would take the answer before its own, and one would be left at the
    // end.
    ASSERT_EQ(l.inFlight(), 1u);
    l.fate = {};
    // l.sent runs on over both installs and already holds 7 messages, the Set Type and blocks 0 to
    // 5, so only the difference counts.
    const size_t sentBefore = l.sent.size();
    ASSERT_TRUE(installImage(l, 0, dump, {}).ok);
    // Every block of the second run was acknowledged by its own answer: none is left over.
    EXPECT_EQ(l.inFlight(), 0u);
    EXPECT_EQ(l.sent.size() - sentBefore, 33u);
    EXPECT_TRUE(std::equal(dump.begin(), dump.end(), u.flash().begin()));
}

// A code from the unit is returned as it is, and the client's own outcomes are negative: -2 when
// the time runs out, -3 when eight other messages came instead.
TEST_F(Exchanges, WaitForAckCodes) {
    link.inject(makeAck(4), 1);
    EXPECT_EQ(waitForAck(link, 100), 4);
    EXPECT_EQ(waitForAck(link, 100), -2);
    // The waits above have moved the simulated clock on, so the arrival is set relative to
    // nowMs().
    for (int i = 0; i < 8; ++i) link.inject(makeQuery(), link.nowMs() + 1);
    EXPECT_EQ(waitForAck(link, 100), -3);
}

}  // namespace
