// The handlers the decode cache binds for the MOV.L memory forms through a pointer register
// (@ERn, @ERn+ / @-ERn, @(d:16,ERn), both directions), and their trusting twins, against
// executeMovLongMemory on the same state: registers, flags, cycles, the bytes in memory, the
// timing record, the last-write record and the text detector. Pointers into plain cpu_ram,
// onto the instruction's own bytes, across the end of cpu_ram, into the on-chip RAM and the
// flash; with the timing record on, off and full, and with a byte write hook installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/h8s/decoder.h"
#include "core/h8s/exec_common.h"
#include "core/h8s/h8s2350_emulator.h"
#include "tests/support/handler_forms.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace mov_long_forms {

using E = H8S2350Emulator;
constexpr uint32_t kCode = 0x100800;  // in cpu_ram, so that a pointer may reach the code bytes

struct Target {
    uint32_t pointer;  // ERn before the instruction (the top byte is not part of the address)
    const char* name;
};

// Off opens the window without the timing record, On with it, and Full with it but two entries
// short of kMaxRecordedAccesses, so that the cases also run at its limit.
enum class Record { Off, On, Full };

struct Case {
    std::vector<uint8_t> bytes;
    // For the absolute forms this holds the target address, which runFrom needs to find the memory
    // concerned.
    uint32_t pointer;
    uint32_t value;
    Record record;
    bool hook;
};

// Compares handlers by text: runFrom turns what it observes after one handler into a string, and
// the bound handler and its twin must give the same string as executeMovLongMemory.
class MovLongForms : public ::testing::Test {
protected:
    void SetUp() override {
        m = periph_test::makeMachine();
        // Images of the freshly made machine, used both to restore memory before a run and as the
        // baseline for the list of changed bytes.
        savedCpuRam = m->cpu_ram;
        savedOnchip = m->onchip_ram;
    }

    // Runs h on case c from the same starting state each time; everything it may change.
    std::string runFrom(const Case& c, const DecodedInstruction& d, InstructionHandler h) {
        // The bytes an access may touch: around the pointer, displacements included.
        const uint32_t at = (c.pointer & 0xFFFFFF) - 0x100000u;
        // The subtraction is unsigned, so flash and on-chip pointers wrap or land beyond cpu_ram
        // and give the empty range 0 to 0. For a cpu_ram pointer the 0x20 bytes below cover the
        // displacement -0x10 and the decrement by 4; the 0x8020 above cover 0x7FFC plus the four
        // bytes of the access.
        const size_t from = at < m->cpu_ram.size() ? (at > 0x20 ? at - 0x20 : 0) : 0;
        const size_t to = at < m->cpu_ram.size() ? std::min<size_t>(at + 0x8020, m->cpu_ram.size()) : 0;
        std::copy(savedCpuRam.begin() + from, savedCpuRam.begin() + to, m->cpu_ram.begin() + from);
        m->onchip_ram = savedOnchip;
        // Must follow the restore, which would otherwise put old bytes over the instruction when
        // the range includes kCode.
        for (size_t i = 0; i < c.bytes.size(); ++i) m->cpu_ram[kCode - 0x100000 + i] = c.bytes[i];
        const unsigned ar = (c.bytes[3] >> 4) & 7, dr = c.bytes[3] & 7;
        for (int n = 0; n < 8; ++n) m->setERd(n, 0x11111111u * static_cast<uint32_t>(n + 1));
        m->setERd(static_cast<int>(dr), c.value);
        // The pointer is written after the value, so it wins when both fields name the same
        // register: for a fourth byte of 0x11, ER1 holds the pointer.
        m->setERd(static_cast<int>(ar), c.pointer);
        handler_forms::resetAccessBookkeeping(*m, (c.pointer & 0xFFFFFF) - 1);
        // Each hook call is packed as address and byte, so 0x41 written to 0x101000 becomes
        // 0x10100041.
        std::vector<uint32_t> hooked;
        if (c.hook)
            m->write8Hook = [&hooked](uint32_t a, uint8_t v) { hooked.push_back((a << 8) | v); };
        else
            m->write8Hook = nullptr;
        m->pc = (kCode + d.size) & 0xFFFFFF;
        m->openInstructionWindow(kCode, d.size, &m->cpu_ram[kCode - 0x100000], c.record != Record::Off, false);
        if (c.record == Record::Full) m->recordedCount = E::kMaxRecordedAccesses - 2;
        testing::internal::CaptureStdout();
        (void)m->invokeHandler(h, d);
        testing::internal::GetCapturedStdout();
        const uint32_t recorded = m->recordedCount;
        m->closeInstructionWindow();
        m->write8Hook = nullptr;

        std::string s = handler_forms::snapshot(*m) + handler_forms::recordText(*m, recorded);
        char buf[128];
        std::snprintf(buf, sizeof buf, " keys=%X/%X last=%X:%X:%u:%d text=%X:%u", m->recordedKeysOr, m->recordedKeysAnd,
                      m->lastWrite.address, m->lastWrite.value, m->lastWrite.size, m->lastWrite.valid,
                      m->asciiRunAddress, m->asciiRunLength);
        s += buf;
        return s + handler_forms::hookText(hooked) +
               handler_forms::changedBytes("ram", m->cpu_ram, savedCpuRam, {{from, to}}) +
               handler_forms::changedBytes("onchip", m->onchip_ram, savedOnchip, {{0, m->onchip_ram.size()}});
    }

    std::unique_ptr<H8S2350Emulator> m;
    std::vector<uint8_t> savedCpuRam, savedOnchip;
};

TEST_F(MovLongForms, BoundHandlersAndTwinsAgreeWithTheGeneralHandler) {
    // Two targets overlap the instruction. With no displacement or decrement, a store at kCode + 2
    // overwrites it from its third byte on, and one at kCode - 2 overwrites its first two bytes.
    // At 0x0017FFFE the first word lies in cpu_ram and the second behind it.
    const Target targets[] = {
        {0xA5101000, "cpu_ram"},       {0x00101003, "cpu_ram, odd"},        {kCode + 2, "the code bytes"},
        {kCode - 2, "before the code"}, {0x0017FFFE, "across cpu_ram's end"}, {0x00FFF800, "on-chip RAM"},
        {0x00001000, "flash"},
    };
    // 0x41424344 is four ASCII letters for the text detector, 0x80000000 has the sign bit set and
    // 0 is zero, which gives the flags different results.
    const uint32_t values[] = {0x00000105, 0x41424344, 0x00410000, 0x80000000, 0};
    const uint16_t displacements[] = {0x0000, 0x0010, 0xFFF0, 0x7FFC};
    unsigned bound = 0, checked = 0;
    for (uint8_t mode : {0x69, 0x6D, 0x6F})
        for (unsigned b3 = 0; b3 < 256; b3 += (mode == 0x6F ? 5 : 1)) {
            // Bit 3 lies between the two register fields and is 0 in these forms, which leaves 128
            // values of the byte.
            if (b3 & 0x08) continue;
            for (uint16_t disp : displacements) {
                // Only the 0x6F form carries a displacement, so the other two are run once rather
                // than four times.
                if (mode != 0x6F && disp != 0) continue;
                std::vector<uint8_t> bytes = {0x01, 0x00, mode, static_cast<uint8_t>(b3)};
                if (mode == 0x6F) {
                    bytes.push_back(static_cast<uint8_t>(disp >> 8));
                    bytes.push_back(static_cast<uint8_t>(disp));
                }
                std::vector<uint8_t> padded = bytes;
                padded.resize(10, 0);
                const DecodedInstruction d = handler_forms::decodeAt(padded.data(), kCode);
                ASSERT_EQ(d.size, bytes.size());
                const InstructionHandler h = E::generalHandlerFor(d, padded.data());
                // Without this check a form that has no handler of its own would pass by comparing
                // executeMovLongMemory with itself.
                ASSERT_NE(h, &E::executeMovLongMemory) << std::hex << int(mode) << " " << b3;
                ++bound;
                const InstructionHandler trusted = h8s_exec::trustedBoundHandler(h);
                ASSERT_NE(trusted, h);
                // Every target for a few registers; a few targets for every register pair.
                const bool wide = (b3 & 0x77) == 0x12 || (b3 & 0x77) == 0x70 || (b3 & 0x77) == 0x07;
                for (const Target& t : targets) {
                    if (!wide && t.pointer != 0xA5101000 && t.pointer != kCode + 2) continue;
                    for (uint32_t v : values)
                        for (Record r : {Record::Off, Record::On, Record::Full})
                            for (bool hook : {false, true}) {
                                if (!wide && (hook || r == Record::Full)) continue;
                                const Case c{bytes, t.pointer, v, r, hook};
                                const std::string general = runFrom(c, d, &E::executeMovLongMemory);
                                ASSERT_EQ(runFrom(c, d, h), general)
                                    << std::hex << int(mode) << " " << b3 << " disp " << disp << " " << t.name
                                    << " value " << v << " record " << int(r) << " hook " << hook;
                                ASSERT_EQ(runFrom(c, d, trusted), general)
                                    << "twin " << std::hex << int(mode) << " " << b3 << " disp " << disp << " "
                                    << t.name << " value " << v << " record " << int(r) << " hook " << hook;
                                ++checked;
                            }
                }
            }
        }
    // Modes 0x69 and 0x6D bind 128 bytes each. For 0x6F, 52 multiples of 5 fit below 256 and 26 of
    // them have bit 3 clear, times four displacements: 256 + 104 = 360.
    EXPECT_EQ(bound, 2u * 128 + 4u * 26);
    EXPECT_GT(checked, 3000u);
}

// The absolute forms, @aa:16 (sign-extended) and @aa:32, both directions, every register.
TEST_F(MovLongForms, AbsoluteFormsAgreeWithTheGeneralHandler) {
    const uint32_t shortAddresses[] = {0xF800, 0x1000, 0xFFFC};  // 0xFFF800 on-chip, flash, 0xFFFFFC
    const Target wideTargets[] = {{0x101000, "cpu_ram"},
                                  {0x100FFE, "cpu_ram, unaligned"},
                                  {kCode + 2, "the code bytes"},
                                  {0x17FFFE, "across cpu_ram's end"},
                                  {0xFFF800, "on-chip RAM"},
                                  {0x001000, "flash"}};
    const uint32_t values[] = {0x00000105, 0x41424344, 0x80000000};
    unsigned checked = 0;
    for (bool wide : {false, true})
        for (bool storeForm : {false, true})
            for (unsigned dr = 0; dr < 8; ++dr) {
                // Bit 7 selects a store, 0x20 the 32-bit address, and the low bits the register:
                // storing ER3 to a 32-bit address gives 0xA3.
                const uint8_t b3 = static_cast<uint8_t>((storeForm ? 0x80 : 0) | (wide ? 0x20 : 0) | dr);
                std::vector<uint32_t> addresses;
                if (wide)
                    for (const Target& t : wideTargets) addresses.push_back(t.pointer);
                else
                    addresses.assign(std::begin(shortAddresses), std::end(shortAddresses));
                for (uint32_t address : addresses) {
                    std::vector<uint8_t> bytes = {0x01, 0x00, 0x6B, b3};
                    if (wide)
                        bytes.insert(bytes.end(), {0x00, static_cast<uint8_t>(address >> 16),
                                                   static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
                    else
                        bytes.insert(bytes.end(), {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
                    std::vector<uint8_t> padded = bytes;
                    padded.resize(10, 0);
                    const DecodedInstruction d = handler_forms::decodeAt(padded.data(), kCode);
                    ASSERT_EQ(d.size, bytes.size());
                    const InstructionHandler h = E::generalHandlerFor(d, padded.data());
                    ASSERT_NE(h, &E::executeMovLongMemory) << std::hex << int(b3);
                    const InstructionHandler trusted = h8s_exec::trustedBoundHandler(h);
                    ASSERT_NE(trusted, h);
                    // Repeats the sign extension so that runFrom looks at the memory the
                    // instruction really reaches: 0xF800 becomes 0xFFF800, 0x1000 stays. runFrom
                    // also loads this into the register named by bits 4 to 6, ER0 in the short
                    // form and ER2 in the wide one, so with that data register a store writes the
                    // address instead of v.
                    const uint32_t target = wide ? address : (address & 0x8000 ? 0xFF0000 | address : address);
                    for (uint32_t v : values)
                        for (Record r : {Record::Off, Record::On, Record::Full})
                            for (bool hook : {false, true}) {
                                const Case c{bytes, target, v, r, hook};
                                const std::string general = runFrom(c, d, &E::executeMovLongMemory);
                                ASSERT_EQ(runFrom(c, d, h), general) << std::hex << int(b3) << " @" << address;
                                ASSERT_EQ(runFrom(c, d, trusted), general)
                                    << "twin " << std::hex << int(b3) << " @" << address;
                                ++checked;
                            }
                }
            }
    // Two directions, eight registers, three short plus six wide addresses, three values, three
    // record states, hook on or off: 2592 cases, none skipped.
    EXPECT_EQ(checked, 2u * 8 * (3 + 6) * 3 * 3 * 2);
}

// The bound handler hands bytes of another form (or of no MOV.L form) to the general one.
TEST_F(MovLongForms, BoundHandlerWithOtherBytesTakesTheGeneralRoute) {
    uint8_t bytes[10] = {0x01, 0x00, 0x69, 0x12};
    // d and load stay those of MOV.L @ER1,ER2 throughout; only the bytes that runFrom puts at
    // kCode change.
    const DecodedInstruction d = handler_forms::decodeAt(bytes, kCode);
    const InstructionHandler load = E::generalHandlerFor(d, bytes);
    // The same handler run on the store's bytes (the window no longer holds its own).
    const Case store{{0x01, 0x00, 0x69, 0x92}, 0x00101000, 0x12345678, Record::On, false};
    EXPECT_EQ(runFrom(store, d, load), runFrom(store, d, &E::executeMovLongMemory));
    // 0x6D makes this a post-increment load, so a handler that ignored the changed bytes would
    // leave ER1 at 0x00101000 instead of advancing it by 4.
    const Case other{{0x01, 0x00, 0x6D, 0x12}, 0x00101000, 0x12345678, Record::On, false};
    EXPECT_EQ(runFrom(other, d, load), runFrom(other, d, &E::executeMovLongMemory));
}

}  // namespace mov_long_forms
