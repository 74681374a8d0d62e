// The program librarian against a scripted instrument: a 128-program round trip through .syx
// files, the answers and time-outs of each state, and the limits of its message collection.
#include "apps/emulator/library/program_librarian.h"

#include <gtest/gtest.h>

#include "../byte_helpers.h"

#include <filesystem>
#include <fstream>
#include <random>

#include "apps/emulator/library/syx_format.h"
#include "instrument_double.h"
#include "support/temp_dir.h"

namespace {

using vq4k_test::concat;
using vq4k_test::writeRaw;

using syx::Bytes;
using vq4k_test::InstrumentDouble;

Bytes randomPrograms(size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(count * syx::kProgramBytes);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// The librarian wired to the instrument double on a clock the test advances. The double's
// MIDI OUT reaches the librarian byte by byte, with a clock byte (F8) after every 97th byte as
// the running firmware would interleave them.
struct Session {
    explicit Session(int channel = 5) : instrument(channel) {
        librarian.clock = [this] { return now; };
        librarian.send = [this](const uint8_t* p, size_t n) {
            sent.emplace_back(p, p + n);
            if (connected) instrument.receive(p, n);
        };
    }

    void deliver() {
        for (size_t i = 0; i < instrument.out.size(); ++i) {
            librarian.onMachineMidiByte(instrument.out[i]);
            if (i % 97 == 96) librarian.onMachineMidiByte(0xF8);
        }
        instrument.out.clear();
    }

    // Polls every 10 ms of clock time until the librarian is idle or the limit passes.
    void run(double limit = 120) {
        for (const double end = now + limit; librarian.state != ProgramLibrarian::kIdle && now < end;) {
            deliver();
            librarian.poll();
            now += 0.01;
        }
    }

    ProgramLibrarian librarian;
    InstrumentDouble instrument;
    double now = 100;
    bool connected = true;
    std::vector<Bytes> sent;
};

TEST(ProgramLibrarian, RoundTripsAllProgramsThroughSyxFilesByteExact) {
    vq4k_test::TempDir dir;
    const Bytes original = syx::makeDump(9, syx::kAllProgramDump, randomPrograms(128, 1));
    writeRaw(dir.file("bank.syx"), original);

    Session s(5);
    ASSERT_TRUE(s.librarian.loadSyx(dir.file("bank.syx")));
    s.run();
    EXPECT_EQ(s.librarian.statusText(), "Loaded bank.syx: the VQ4400 answered DATA LOAD COMPLETED");
    EXPECT_EQ(s.instrument.memory, randomPrograms(128, 1));
    // The file's channel nibble was replaced by the instrument's.
    ASSERT_EQ(s.sent.size(), 2u);
    EXPECT_EQ(s.sent[0], (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    EXPECT_EQ(s.sent[1][2], 0x35);

    s.librarian.savePath = dir.file("saved.syx");
    s.librarian.displayName = "saved.syx";
    s.librarian.askChannel(ProgramLibrarian::kReceiveAll);
    s.run();
    EXPECT_EQ(s.librarian.statusText(), "Saved all 128 programs to saved.syx (37163 bytes)");
    EXPECT_EQ(s.sent.back(), (Bytes{0xF0, 0x42, 0x35, 0x58, 0x1C, 0xF7}));
    Bytes expected = original;
    expected[2] = 0x35;  // the file holds the dump as the instrument sent it
    EXPECT_EQ(vq4k_test::readFile(dir.file("saved.syx")), expected);

    // The saved file loads back into a fresh instrument unchanged.
    Session again(5);
    ASSERT_TRUE(again.librarian.loadSyx(dir.file("saved.syx")));
    again.run();
    EXPECT_EQ(again.instrument.memory, randomPrograms(128, 1));
}

TEST(ProgramLibrarian, StatusOfFinishedLoads) {
    vq4k_test::TempDir dir;
    const Bytes program = syx::makeDump(0, syx::kProgramDump, randomPrograms(1, 2));
    const Bytes other{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    struct Case {
        const char* what;
        Bytes file;
        bool protect;
        std::string status;
        size_t sentMessages;  // after the inquiry
    };
    const Bytes badProgram = syx::makeMessage(0, syx::kProgramDump, Bytes(10, 1));  // too short: format error
    const Bytes bank = syx::makeDump(0, syx::kAllProgramDump, randomPrograms(128, 3));
    const Case cases[] = {
        {"one program", program, false, "Loaded x.syx: the VQ4400 answered DATA LOAD COMPLETED", 1},
        {"three programs and two others", concat({program, other, program, other, program}), false,
         "Loaded x.syx: the VQ4400 answered DATA LOAD COMPLETED to all 3 messages (2 other messages left out)", 3},
        {"format error on the second of three", concat({program, badProgram, program}), false,
         "The VQ4400 answered DATA FORMAT ERROR to message 2 of x.syx", 2},
        {"load error on the second of three", concat({program, bank, program}), true,
         "The VQ4400 answered DATA LOAD ERROR (memory protect on? GLOBAL) to message 2 of x.syx", 2},
    };
    for (const Case& c : cases) {
        writeRaw(dir.file("x.syx"), c.file);
        Session s(2);
        s.instrument.memoryProtect = c.protect;
        ASSERT_TRUE(s.librarian.loadSyx(dir.file("x.syx"))) << c.what;
        s.run();
        EXPECT_EQ(s.librarian.state, ProgramLibrarian::kIdle) << c.what;
        EXPECT_EQ(s.librarian.statusText(), c.status) << c.what;
        EXPECT_EQ(s.sent.size(), 1 + c.sentMessages) << c.what;
    }
}

TEST(ProgramLibrarian, TimeOutsAndIgnoredAnswers) {
    vq4k_test::TempDir dir;
    writeRaw(dir.file("x.syx"), syx::makeDump(0, syx::kProgramDump, randomPrograms(1, 4)));

    {  // A 7-byte Device Inquiry reply is not an answer; the request times out after 3 s.
        Session s;
        s.connected = false;
        ASSERT_TRUE(s.librarian.loadSyx(dir.file("x.syx")));
        EXPECT_EQ(s.librarian.statusText(), "Asking the VQ4400 for its MIDI channel...");
        for (uint8_t b : Bytes{0xF0, 0x7E, 0x05, 0x06, 0x02, 0x42, 0xF7}) s.librarian.onMachineMidiByte(b);
        s.now += 2.99;
        s.librarian.poll();
        EXPECT_EQ(s.librarian.state, ProgramLibrarian::kAsking);
        s.now += 0.02;
        s.librarian.poll();
        EXPECT_EQ(s.librarian.state, ProgramLibrarian::kIdle);
        EXPECT_EQ(s.librarian.statusText(), "No answer to the Device Inquiry - is the machine running?");
    }
    {  // Sending: no DATA LOAD answer within the transfer time + 30 s.
        Session s;
        ASSERT_TRUE(s.librarian.loadSyx(dir.file("x.syx")));
        s.deliver();
        s.librarian.poll();  // takes the inquiry reply, sends the program
        ASSERT_EQ(s.librarian.state, ProgramLibrarian::kSending);
        s.instrument.out.clear();  // the answer is lost
        s.now += 1;
        s.librarian.poll();
        EXPECT_EQ(s.librarian.statusText(), "Loading x.syx: message 1 of 1, 1 of ~0 s");
        s.now += 29.2;
        s.librarian.poll();
        EXPECT_EQ(s.librarian.statusText(), "No answer from the VQ4400 in time (x.syx)");
    }
    {  // Receiving: DATA LOAD ERROR to the request; then no dump within 45 s.
        Session s;
        s.librarian.displayName = "out.syx";
        s.librarian.savePath = dir.file("out.syx");
        s.librarian.askChannel(ProgramLibrarian::kReceiveAll);
        s.deliver();
        s.librarian.poll();
        ASSERT_EQ(s.librarian.state, ProgramLibrarian::kReceiving);
        s.instrument.out = syx::makeMessage(5, syx::kDataLoadError);
        s.deliver();
        s.librarian.poll();
        EXPECT_EQ(s.librarian.statusText(), "The VQ4400 answered DATA LOAD ERROR to the dump request");

        s.librarian.askChannel(ProgramLibrarian::kReceiveAll);
        s.deliver();
        s.librarian.poll();
        s.instrument.out.clear();
        s.now += 12;
        s.librarian.poll();
        EXPECT_EQ(s.librarian.statusText(), "Receiving the programs: 12 of ~12 s");
        s.now += 33.5;
        s.librarian.poll();
        EXPECT_EQ(s.librarian.statusText(), "No answer from the VQ4400 in time (out.syx)");
    }
}

TEST(ProgramLibrarian, TransferTimeAndTimeOutFollowTheMessageLength) {
    Session s;
    s.librarian.messages = {syx::makeMessage(0, syx::kProgramDump, Bytes(312 - 6, 0))};
    s.librarian.askChannel(ProgramLibrarian::kSendMessages);
    s.deliver();
    s.connected = false;
    s.librarian.poll();
    ASSERT_EQ(s.sent.back().size(), 312u);
    EXPECT_DOUBLE_EQ(s.librarian.expected, 312 * 10 / 31250.0);
    EXPECT_DOUBLE_EQ(s.librarian.timeout, 30.09984);
}

TEST(ProgramLibrarian, RefusesLoadsWhileBusyAndBadFiles) {
    vq4k_test::TempDir dir;
    writeRaw(dir.file("x.syx"), syx::makeDump(0, syx::kProgramDump, randomPrograms(1, 5)));
    writeRaw(dir.file("none.syx"), Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 0x12});
    Session s;
    s.connected = false;

    EXPECT_FALSE(s.librarian.loadSyx(dir.file("missing.syx")));
    EXPECT_EQ(s.librarian.statusText(), "Cannot open " + dir.file("missing.syx"));
    EXPECT_FALSE(s.librarian.loadSyx(dir.file("none.syx")));
    EXPECT_EQ(s.librarian.statusText(), "No VQ4400 SysEx in " + dir.file("none.syx"));
    EXPECT_FALSE(s.librarian.loadSyx(dir.path()));
    EXPECT_EQ(s.librarian.statusText(), dir.path() + " is not a regular file");
    EXPECT_TRUE(s.sent.empty());

    ASSERT_TRUE(s.librarian.loadSyx(dir.file("x.syx")));
    const auto before = s.librarian.messages;
    EXPECT_FALSE(s.librarian.loadSyx(dir.file("none.syx")));
    EXPECT_EQ(s.librarian.state, ProgramLibrarian::kAsking);
    EXPECT_EQ(s.librarian.messages, before);
    EXPECT_EQ(s.librarian.statusText(), "Asking the VQ4400 for its MIDI channel...");
}

TEST(ProgramLibrarian, NothingToSendEndsInsteadOfReadingPastTheList) {
    Session s;
    s.librarian.askChannel(ProgramLibrarian::kSendMessages);  // a host that set no messages
    s.run();
    EXPECT_EQ(s.librarian.state, ProgramLibrarian::kIdle);
    EXPECT_EQ(s.librarian.statusText(), "Nothing to send to the VQ4400");
    EXPECT_EQ(s.sent.size(), 1u);
}

TEST(ProgramLibrarian, SaveFailureKeepsTheOldFile) {
    vq4k_test::TempDir dir;
    const std::string path = dir.file("keep.syx");
    writeRaw(path, Bytes{0xF0, 0x01, 0xF7});
    std::filesystem::create_directory(path + ".tmp");  // the new file cannot be written
    Session s;
    s.librarian.savePath = path;
    s.librarian.displayName = "keep.syx";
    s.librarian.askChannel(ProgramLibrarian::kReceiveAll);
    s.run();
    EXPECT_EQ(s.librarian.statusText(), "Could not write " + path);
    EXPECT_EQ(vq4k_test::readFile(path), (Bytes{0xF0, 0x01, 0xF7}));
}

TEST(ProgramLibrarian, CollectionDropsBrokenAndOversizeMessages) {
    Session s;
    s.connected = false;
    s.librarian.askChannel(ProgramLibrarian::kReceiveAll);
    const Bytes reply{0xF0, 0x7E, 0x05, 0x06, 0x02, 0x42, 0x58, 0x00, 0xF7};
    auto feed = [&](const Bytes& b) {
        for (uint8_t x : b) s.librarian.onMachineMidiByte(x);
    };
    // A note-on inside the reply drops it; a reply longer than the largest valid message is
    // dropped and counted; neither is answered.
    feed({0xF0, 0x7E, 0x05, 0x06, 0x90, 0x3C, 0x64, 0x02, 0x42, 0x58, 0x00, 0xF7});
    feed(Bytes(reply.begin(), reply.end() - 1));
    feed(Bytes(syx::kLargestMessageBytes, 0x00));
    feed({0xF7});
    s.librarian.poll();
    EXPECT_EQ(s.librarian.state, ProgramLibrarian::kAsking);
    EXPECT_EQ(s.librarian.oversizeDrops(), 1u);

    // A whole reply afterwards, with clock bytes inside, is answered.
    feed({0xF0, 0x7E, 0x05, 0xF8, 0x06, 0x02, 0x42, 0xFE, 0x58, 0x00, 0xF7});
    s.librarian.poll();
    EXPECT_EQ(s.librarian.state, ProgramLibrarian::kReceiving);
    EXPECT_EQ(s.librarian.channel, 5);
}

TEST(ProgramLibrarian, QueueOfUnpolledMessagesIsBounded) {
    ProgramLibrarian librarian;
    const Bytes m = syx::makeMessage(0, syx::kDataLoadCompleted);
    for (size_t i = 0; i < ProgramLibrarian::kMaxQueuedMessages + 36; ++i)
        for (uint8_t b : m) librarian.onMachineMidiByte(b);
    EXPECT_EQ(librarian.queueDrops(), 36u);
}

}  // namespace
