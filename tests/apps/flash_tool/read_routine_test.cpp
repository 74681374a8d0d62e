// The read routine that the flash-dump version adds to the IPL: the constant the tool
// carries is what the assembler makes of its source, and the code, run on our H8S/2350
// core, answers read requests on SCI1 with replies that the tool's decoder accepts and that
// carry the bytes at the requested address.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "apps/flash_tool/ipl/ipl_messages.h"
#include "apps/flash_tool/ipl/read_routine.h"
#include "tests/support/cpu_driver.h"
#include "tests/support/periph_machine.h"

namespace {

using namespace vq4kipl;

constexpr uint32_t kRequestAt = 0x410000;  // the IPL's copy of the received message
constexpr uint32_t kDriverAt = 0x420000;   // JSR @routine, then BRA to itself
constexpr uint32_t kSCR1 = 0xFFFF82;

TEST(ReadRoutine, ConstantIsTheAssembledSource) {
    std::ifstream in(VQ4K_READ_ROUTINE_BIN, std::ios::binary);
    ASSERT_TRUE(in) << VQ4K_READ_ROUTINE_BIN;
    const std::vector<uint8_t> assembled((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(assembled.size(), kReadRoutineSize);
    EXPECT_TRUE(std::equal(assembled.begin(), assembled.end(), kReadRoutine.begin()));
}

class RoutineOnCore : public ::testing::Test {
protected:
    void SetUp() override {
        m = periph_test::makeMachine();
        // A flash with a pattern, so that every read has something to show.
        for (size_t i = 0; i < 0x100000; ++i) m->flashChip.image[i] = static_cast<uint8_t>((i * 7 + (i >> 8)) ^ 0xA5);
        periph_test::captured([&] {
            for (size_t i = 0; i < kReadRoutineSize; ++i) m->writeByte(kReadRoutineEntry + i, kReadRoutine[i]);
            const uint8_t driver[] = {
                0x5E, (kReadRoutineEntry >> 16) & 0xFF, (kReadRoutineEntry >> 8) & 0xFF, kReadRoutineEntry & 0xFF, 0x40,
                0xFE};
            for (size_t i = 0; i < sizeof driver; ++i) m->writeByte(kDriverAt + i, driver[i]);
            m->writeByte(kSCR1, 0x20);  // transmitter on
        });
        m->setMidiOutCallback([this](uint8_t b) { out.push_back(b); });
    }

    // Runs the routine for one request; returns the bytes it sent.
    std::vector<uint8_t> call(const Bytes& request) {
        out.clear();
        periph_test::captured([&] {
            for (size_t i = 0; i < request.size(); ++i) m->writeByte(kRequestAt + i, request[i]);
        });
        m->setERd(0, kRequestAt);
        for (int r = 4; r <= 6; ++r) m->setERd(r, 0x11110000u * static_cast<uint32_t>(r));
        m->setSP24(periph_test::kStackTop);
        m->setPC(kDriverAt);
        periph_test::captured([&] {
            vq4k_test::runUntil(
                *m, [&] { return m->pc == kDriverAt + 4; }, 5000000);
        });
        EXPECT_EQ(m->pc, kDriverAt + 4) << "the routine did not return";
        for (int r = 4; r <= 6; ++r) EXPECT_EQ(m->er[r], 0x11110000u * static_cast<uint32_t>(r)) << "ER" << r;
        return out;
    }

    std::unique_ptr<H8S2350Emulator> m;
    std::vector<uint8_t> out;
};

TEST_F(RoutineOnCore, AnswersReadsOfEveryChunkLength) {
    struct Case {
        uint32_t address, length;
    } cases[] = {{0x000000, 128}, {0x0FFF80, 128}, {0x001235, 1}, {0x00ABCD, 7},
                 {0x000080, 8},   {0x080000, 127}, {0x000100, 0}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> reply = call(makeReadRequest(c.address, c.length));
        Bytes data;
        ASSERT_TRUE(unpackReadReply(reply, c.length, data)) << std::hex << c.address << " " << std::dec << c.length;
        EXPECT_EQ(reply.size(), readReplyLength(c.length));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), m->flashChip.image.begin() + c.address)) << c.address;
    }
}

TEST_F(RoutineOnCore, RefusesRequestsItCannotAnswer) {
    EXPECT_TRUE(call(makeReadRequest(0, 129)).empty());
    Bytes broken = makeReadRequest(0, 16);
    broken[13] = 0x00;
    EXPECT_TRUE(call(broken).empty());
}

}  // namespace
