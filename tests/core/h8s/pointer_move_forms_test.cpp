// The handlers the decode cache binds for MOV.B and MOV.W through a pointer register (@ERn,
// @ERn+ / @-ERn, @(d:16,ERn): first bytes 68, 69, 6C, 6D, 6E, 6F, both directions), and
// their trusting twins, against the family handler on the same state: registers, flags,
// cycles, the bytes in memory, the timing record, the last-write record and the text
// detector. Pointers into plain cpu_ram, onto the instruction's own bytes, across the end of
// cpu_ram, at both edges of the on-chip RAM window, into the 0xF80000 window and the flash
// (in read-array mode and not); with the timing record on, off and full, and with hooks.
// The MOV.L pointer forms are checked the same way for the flash and the on-chip RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/h8s/exec_common.h"
#include "core/h8s/h8s2350_emulator.h"
#include "tests/support/handler_forms.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace pointer_move_forms {

using E = H8S2350Emulator;
constexpr uint32_t kCode = 0x100800;  // in cpu_ram, so that a pointer may reach the code bytes

enum class Record { Off, On, Full };
enum class Hook { None, Write8, Read8, FlashCommandMode };

struct Case {
    std::vector<uint8_t> bytes;
    unsigned pointerReg, dataReg;
    uint32_t pointer, value;
    Record record;
    Hook hook;
};

class PointerMoveForms : public ::testing::Test {
protected:
    void SetUp() override {
        m = periph_test::makeMachine();
        for (size_t i = 0; i < m->cpu_ram.size(); ++i) m->cpu_ram[i] = static_cast<uint8_t>(i * 13 + 0x21);
        for (size_t i = 0; i < m->onchip_ram.size(); ++i) m->onchip_ram[i] = static_cast<uint8_t>(i * 3 + 0x40);
        for (uint32_t i = 0x1000; i < 0x1100; ++i) m->flashChip.image[i] = static_cast<uint8_t>(i * 11);
        savedCpuRam = m->cpu_ram;
        savedOnchip = m->onchip_ram;
    }

    // Runs h on case c from the same starting state each time; everything it may change.
    // The bytes an access of case c may touch (16 around the pointer, the address it
    // displaces to and the code), as offsets into cpu_ram and into the on-chip RAM.
    static std::vector<std::pair<size_t, size_t>> near(const Case& c, size_t size, bool onchip) {
        uint32_t displaced = c.pointer;
        if (c.bytes.size() >= 4 && (c.bytes[0] == 0x6E || c.bytes[0] == 0x6F))
            displaced += static_cast<uint32_t>(static_cast<int16_t>((c.bytes[2] << 8) | c.bytes[3]));
        if (c.bytes.size() >= 6 && c.bytes[2] == 0x6F)
            displaced += static_cast<uint32_t>(static_cast<int16_t>((c.bytes[4] << 8) | c.bytes[5]));
        std::vector<std::pair<size_t, size_t>> ranges;
        for (uint32_t a : {c.pointer & 0xFFFFFF, displaced & 0xFFFFFF, kCode}) {
            for (uint32_t base : onchip ? std::vector<uint32_t>{0xFFF400, 0xF80000} : std::vector<uint32_t>{0x100000}) {
                const int64_t at = static_cast<int64_t>(a) - base;
                if (at < -16 || at >= static_cast<int64_t>(size) + 16) continue;
                ranges.emplace_back(static_cast<size_t>(std::max<int64_t>(at - 16, 0)),
                                    static_cast<size_t>(std::min<int64_t>(at + 16, static_cast<int64_t>(size))));
            }
        }
        return ranges;
    }

    std::string runFrom(const Case& c, const DecodedInstruction& d, InstructionHandler h) {
        const auto ramRanges = near(c, m->cpu_ram.size(), false), onchipRanges = near(c, m->onchip_ram.size(), true);
        handler_forms::restoreRanges(m->cpu_ram, savedCpuRam, ramRanges);
        handler_forms::restoreRanges(m->onchip_ram, savedOnchip, onchipRanges);
        for (size_t i = 0; i < c.bytes.size(); ++i) m->cpu_ram[kCode - 0x100000 + i] = c.bytes[i];
        for (int n = 0; n < 8; ++n) m->setERd(n, 0x11111111u * static_cast<uint32_t>(n + 1));
        m->setERd(static_cast<int>(c.dataReg), c.value);
        m->setERd(static_cast<int>(c.pointerReg), c.pointer);
        handler_forms::resetAccessBookkeeping(*m, (c.pointer & 0xFFFFFF) - 1);
        std::vector<uint32_t> hooked;
        m->write8Hook = nullptr;
        m->read8Hook = nullptr;
        if (c.hook == Hook::Write8)
            m->write8Hook = [&hooked](uint32_t a, uint8_t v) { hooked.push_back((a << 8) | v); };
        if (c.hook == Hook::Read8)
            m->read8Hook = [&hooked](uint32_t a, uint8_t& v) {
                hooked.push_back(a);
                v = static_cast<uint8_t>(a ^ 0x5A);
                return (a & 1) != 0;  // the even bytes fall through to the bus
            };
        m->flashChip.mode = c.hook == Hook::FlashCommandMode ? FlashMode::Autoselect : FlashMode::ReadArray;
        m->pc = (kCode + d.size) & 0xFFFFFF;
        m->openInstructionWindow(kCode, d.size, &m->cpu_ram[kCode - 0x100000], c.record != Record::Off, false);
        if (c.record == Record::Full) m->recordedCount = E::kMaxRecordedAccesses - 1;
        (void)h(d, *m);
        const uint32_t recorded = m->recordedCount;
        m->closeInstructionWindow();
        m->write8Hook = nullptr;
        m->read8Hook = nullptr;
        m->flashChip.mode = FlashMode::ReadArray;

        std::string s = handler_forms::snapshot(*m) + handler_forms::recordText(*m, recorded);
        char buf[128];
        // The costing reads the area and kind bits of the record's keys alone.
        constexpr uint32_t kKeyBits = (7u << 23) | E::kRecordWrite | E::kRecordWord;
        std::snprintf(buf, sizeof buf, " keys=%X/%X last=%X:%X:%u:%d text=%X:%u", m->recordedKeysOr & kKeyBits,
                      m->recordedKeysAnd & kKeyBits,
                      m->lastWrite.address, m->lastWrite.value, m->lastWrite.size, m->lastWrite.valid,
                      m->asciiRunAddress, m->asciiRunLength);
        s += buf;
        return s + handler_forms::hookText(hooked) +
               handler_forms::changedBytes("ram", m->cpu_ram, savedCpuRam, ramRanges) +
               handler_forms::changedBytes("onchip", m->onchip_ram, savedOnchip, onchipRanges);
    }

    std::unique_ptr<H8S2350Emulator> m;
    std::vector<uint8_t> savedCpuRam, savedOnchip;
};

// The lines the handlers print (a first flash store, I/O reports) are kept out of the test's
// output for the scope's lifetime.
// The machine's output is held while the forms run; a failing test gets it back, with the
// failure reports made while it was held.
struct QuietStdout {
    QuietStdout() { testing::internal::CaptureStdout(); }
    ~QuietStdout() {
        const std::string held = testing::internal::GetCapturedStdout();
        if (testing::Test::HasFailure()) std::fputs(held.c_str(), stdout);
    }
};

struct Target {
    uint32_t pointer;  // ERn before the instruction (the top byte is not part of the address)
    const char* name;
};

// Pointers for every form; the last ones only for a few register pairs.
const Target kTargets[] = {
    {0xA5101000, "cpu_ram"},           {0x00101003, "cpu_ram, odd"},
    {kCode + 1, "the code bytes"},     {kCode - 1, "just before the code"},
    {0x0017FFFF, "cpu_ram's last byte"}, {0x00FFF800, "on-chip RAM"},
    {0x00FFF400, "on-chip RAM's first byte"}, {0x00FFFBFF, "on-chip RAM's last byte"},
    {0x00F80010, "the 0xF80000 window"}, {0x00001001, "flash"},
    {0x000FFFFF, "flash's last byte"},  {0x00FFFFFF, "the top of the address space"},
};

TEST_F(PointerMoveForms, BoundFormsAndTwinsAgreeWithTheFamilyHandler) {
    struct Family {
        uint8_t op;
        InstructionHandler general;
    };
    const Family families[] = {{0x68, &E::execute0x68Family}, {0x69, &E::execute0x69Family},
                               {0x6C, &E::execute0x6CFamily}, {0x6D, &E::execute0x6DFamily},
                               {0x6E, &E::execute0x6EFamily}, {0x6F, &E::execute0x6FFamily}};
    const uint32_t values[] = {0x00000105, 0x41424344, 0x80007F20, 0};
    const uint16_t displacements[] = {0x0000, 0x0001, 0xFFFF, 0x7FFE};
    unsigned bound = 0, checked = 0;
    QuietStdout quiet;
    for (const Family& f : families)
        for (unsigned b = 0; b < 256; ++b)
            for (uint16_t disp : displacements) {
                const bool displaced = f.op == 0x6E || f.op == 0x6F;
                if (!displaced && disp != 0) continue;
                std::vector<uint8_t> bytes = {f.op, static_cast<uint8_t>(b)};
                if (displaced) bytes.insert(bytes.end(), {static_cast<uint8_t>(disp >> 8), static_cast<uint8_t>(disp)});
                uint8_t padded[10] = {};
                std::copy(bytes.begin(), bytes.end(), padded);
                const DecodedInstruction d = handler_forms::decodeAt(padded, kCode);
                if (d.size != bytes.size()) continue;
                const InstructionHandler h = h8s_exec::pointerMoveHandlerFor(f.general, padded, d.size);
                ASSERT_NE(h, f.general) << std::hex << int(f.op) << " " << b;
                const InstructionHandler trusted = h8s_exec::trustedPointerMoveHandler(h);
                ASSERT_NE(trusted, h);
                ++bound;
                const unsigned p = (b >> 4) & 7, r = b & 7;
                // Every target for a few register pairs, a few targets for every pair.
                // Two registers, the pointer in ER7, and one register as both.
                const bool wide = ((b & 0x77) == 0x12 || (b & 0x77) == 0x70 || (b & 0x77) == 0x55) &&
                                  (disp == 0 || disp == 0xFFFF);
                for (const Target& t : kTargets) {
                    if (!wide && t.pointer != 0xA5101000 && t.pointer != kCode + 1 && t.pointer != 0x00FFFBFF) continue;
                    for (uint32_t v : values)
                        for (Record rec : {Record::Off, Record::On, Record::Full})
                            for (Hook hook : {Hook::None, Hook::Write8, Hook::Read8, Hook::FlashCommandMode}) {
                                if (!wide && (hook != Hook::None || rec != Record::On || v == 0)) continue;
                                if (hook != Hook::None && v == 0x80007F20) continue;
                                const Case c{bytes, p, r, t.pointer, v, rec, hook};
                                const std::string general = runFrom(c, d, f.general);
                                ASSERT_EQ(runFrom(c, d, h), general)
                                    << std::hex << int(f.op) << " " << b << " disp " << disp << " " << t.name
                                    << " value " << v << " record " << int(rec) << " hook " << int(hook);
                                ASSERT_EQ(runFrom(c, d, trusted), general)
                                    << "twin " << std::hex << int(f.op) << " " << b << " disp " << disp << " "
                                    << t.name << " value " << v << " record " << int(rec) << " hook " << int(hook);
                                ++checked;
                            }
                }
            }
    EXPECT_EQ(bound, 4u * 256 + 2u * 256 * 4);
    EXPECT_GT(checked, 10000u);
}

// MOV.B (6A) and MOV.W (6B) @aa:16 and @aa:32, both directions, every register field, at
// the areas and edges of the pointer forms (the :16 forms reach the top 32 KB and the
// bottom 32 KB of the address space).
TEST_F(PointerMoveForms, AbsoluteFormsAgreeWithTheFamilyHandler) {
    const uint32_t shortAddresses[] = {0xF800, 0xF400, 0xFBFF, 0xFBFE, 0x1001, 0x0FFF};
    const uint32_t wideAddresses[] = {0x101000, 0x101003, kCode + 1, kCode - 1, 0x17FFFF, 0xFFF800,
                                      0xFFFBFF, 0xF80010,  0x001001, 0x0FFFFF};
    const uint32_t values[] = {0x00000105, 0x41424344, 0x80007F20};
    unsigned bound = 0, checked = 0;
    QuietStdout quiet;
    for (uint8_t op : {0x6A, 0x6B})
        for (unsigned nibble : {0x0u, 0x2u, 0x8u, 0xAu})
            for (unsigned d = 0; d < 16; ++d) {
                const bool wide = nibble & 2;
                const uint8_t b1 = static_cast<uint8_t>((nibble << 4) | d);
                const std::vector<uint32_t> addresses =
                    wide ? std::vector<uint32_t>(std::begin(wideAddresses), std::end(wideAddresses))
                         : std::vector<uint32_t>(std::begin(shortAddresses), std::end(shortAddresses));
                for (uint32_t address : addresses) {
                    std::vector<uint8_t> bytes = {op, b1};
                    if (wide)
                        bytes.insert(bytes.end(), {0x00, static_cast<uint8_t>(address >> 16),
                                                   static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
                    else
                        bytes.insert(bytes.end(), {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
                    uint8_t padded[10] = {};
                    std::copy(bytes.begin(), bytes.end(), padded);
                    const DecodedInstruction d0 = handler_forms::decodeAt(padded, kCode);
                    ASSERT_EQ(d0.size, bytes.size());
                    const InstructionHandler general = op == 0x6A ? &E::execute0x6AFamily : &E::execute0x6BFamily;
                    const InstructionHandler h = h8s_exec::pointerMoveHandlerFor(general, padded, d0.size);
                    ASSERT_NE(h, general) << std::hex << int(op) << " " << int(b1);
                    const InstructionHandler trusted = h8s_exec::trustedPointerMoveHandler(h);
                    ASSERT_NE(trusted, h);
                    ++bound;
                    const uint32_t target = wide ? address : (address & 0x8000 ? 0xFF0000 | address : address);
                    for (uint32_t v : values)
                        for (Record rec : {Record::Off, Record::On, Record::Full})
                            for (Hook hook : {Hook::None, Hook::Write8, Hook::Read8, Hook::FlashCommandMode}) {
                                if ((d & 7) != 3 && (hook != Hook::None || rec == Record::Full || v != 0x41424344))
                                    continue;
                                const Case c{bytes, (d & 7) ^ 1, d & 7, target, v, rec, hook};
                                const std::string viaFamily = runFrom(c, d0, general);
                                ASSERT_EQ(runFrom(c, d0, h), viaFamily)
                                    << std::hex << int(op) << " " << int(b1) << " @" << address << " value " << v
                                    << " record " << int(rec) << " hook " << int(hook);
                                ASSERT_EQ(runFrom(c, d0, trusted), viaFamily)
                                    << "twin " << std::hex << int(op) << " " << int(b1) << " @" << address;
                                ++checked;
                            }
                }
            }
    EXPECT_EQ(bound, 2u * 16 * (2 * 6 + 2 * 10));
    EXPECT_GT(checked, 3000u);
}

// Bit operations and other bytes behind 6A and 6B keep the family handler.
TEST_F(PointerMoveForms, AbsoluteBitOperationsKeepTheFamilyHandler) {
    for (uint8_t b1 : {0x10, 0x30, 0x40, 0x90, 0xC0}) {
        const uint8_t bytes[10] = {0x6A, b1, 0x12, 0x34, 0x56, 0x78};
        for (uint32_t size : {2u, 4u, 6u, 8u})
            EXPECT_EQ(h8s_exec::pointerMoveHandlerFor(&E::execute0x6AFamily, bytes, size), &E::execute0x6AFamily)
                << std::hex << int(b1) << " " << size;
    }
    const uint8_t load16[10] = {0x6B, 0x03, 0x12, 0x34};
    EXPECT_EQ(h8s_exec::pointerMoveHandlerFor(&E::execute0x6BFamily, load16, 6), &E::execute0x6BFamily);
}

// The bound form run on bytes of another form or direction takes the family handler, and so
// does a form bound at a length that is not its own (none is).
TEST_F(PointerMoveForms, OtherBytesTakeTheFamilyRoute) {
    QuietStdout quiet;
    uint8_t load[10] = {0x69, 0x12};
    const DecodedInstruction d = handler_forms::decodeAt(load, kCode);
    const InstructionHandler h = h8s_exec::pointerMoveHandlerFor(&E::execute0x69Family, load, d.size);
    ASSERT_NE(h, &E::execute0x69Family);
    const Case store{{0x69, 0x92}, 1, 2, 0x00101000, 0x4142, Record::On, Hook::None};
    EXPECT_EQ(runFrom(store, d, h), runFrom(store, d, &E::execute0x69Family));
    const Case other{{0x6D, 0x12}, 1, 2, 0x00101000, 0x4142, Record::On, Hook::None};
    EXPECT_EQ(runFrom(other, d, h), runFrom(other, d, &E::execute0x69Family));
    EXPECT_EQ(h8s_exec::pointerMoveHandlerFor(&E::execute0x69Family, load, 4), &E::execute0x69Family);
    EXPECT_EQ(h8s_exec::pointerMoveHandlerFor(&E::execute0x6FFamily, load, 2), &E::execute0x6FFamily);
}

// The MOV.L pointer forms (01 00 69/6D/6F) with the flash, the on-chip RAM and the top of
// the address space, which their one-go accesses now cover too.
TEST_F(PointerMoveForms, LongwordFormsAgreeOnTheFlashAndTheOnChipRam) {
    const uint32_t values[] = {0x00000105, 0x41424344};
    unsigned checked = 0;
    QuietStdout quiet;
    for (uint8_t mode : {0x69, 0x6D, 0x6F})
        for (uint8_t b3 : {0x12, 0x92, 0x70, 0xF0, 0x07})
            for (const Target& t : kTargets) {
                std::vector<uint8_t> bytes = {0x01, 0x00, mode, b3};
                if (mode == 0x6F) bytes.insert(bytes.end(), {0xFF, 0xFE});
                uint8_t padded[10] = {};
                std::copy(bytes.begin(), bytes.end(), padded);
                const DecodedInstruction d = handler_forms::decodeAt(padded, kCode);
                ASSERT_EQ(d.size, bytes.size());
                const InstructionHandler h = E::generalHandlerFor(d, padded);
                ASSERT_NE(h, &E::executeMovLongMemory);
                const InstructionHandler trusted = h8s_exec::trustedBoundHandler(h);
                for (uint32_t v : values)
                    for (Record rec : {Record::Off, Record::On, Record::Full})
                        for (Hook hook : {Hook::None, Hook::Write8, Hook::Read8, Hook::FlashCommandMode}) {
                            const Case c{bytes, (b3 >> 4) & 7u, b3 & 7u, t.pointer, v, rec, hook};
                            const std::string general = runFrom(c, d, &E::executeMovLongMemory);
                            ASSERT_EQ(runFrom(c, d, h), general) << std::hex << int(mode) << " " << int(b3) << " " << t.name;
                            ASSERT_EQ(runFrom(c, d, trusted), general)
                                << "twin " << std::hex << int(mode) << " " << int(b3) << " " << t.name;
                            ++checked;
                        }
            }
    EXPECT_EQ(checked, 3u * 5 * 12 * 2 * 3 * 4);
}

}  // namespace pointer_move_forms

namespace pointer_move_forms {

// The detector's closed form over a store of 1, 2 and 4 bytes against its byte steps, on
// runs at, before and after the store's address and of every length up to and past a
// completed run, with bytes printable and not in every position.
TEST(TextDetectorSteps, AgreeWithTheByteSteps) {
    auto machine = periph_test::makeMachine();
    H8S2350Emulator& c = *machine;
    const uint8_t samples[] = {0x00, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0xA0, 0xFE, 0xFF};
    constexpr uint32_t a = 0x101000;
    unsigned checked = 0;
    for (uint32_t n : {1u, 2u, 4u})
        for (uint32_t pattern = 0; pattern < 10000u; ++pattern) {
            if (n < 4 && pattern >= (n == 1 ? 10u : 100u)) break;
            uint32_t v = 0;
            for (uint32_t i = 0, p = pattern; i < n; ++i, p /= 10) v = (v << 8) | samples[p % 10];
            for (uint32_t runAddress : {a - 1, a, a + 1, a + n - 1, a + n})
                for (uint32_t runLength : {0u, 1u, 6u, 7u, 8u}) {
                    uint32_t byteAddress = runAddress, byteLength = runLength;
                    for (uint32_t i = 0; i < n; ++i)
                        (void)E::textRunStep(byteAddress, byteLength, a + i,
                                             static_cast<uint8_t>(v >> (8 * (n - 1 - i))));
                    c.asciiRunAddress = runAddress;
                    c.asciiRunLength = runLength;
                    if (n == 1) h8s_exec::textDetectorSteps<1>(c, a, v);
                    if (n == 2) h8s_exec::textDetectorSteps<2>(c, a, v);
                    if (n == 4) h8s_exec::textDetectorSteps<4>(c, a, v);
                    ASSERT_EQ(c.asciiRunAddress, byteAddress) << n << " " << std::hex << v << " " << runAddress;
                    ASSERT_EQ(c.asciiRunLength, byteLength) << n << " " << std::hex << v << " " << runAddress;
                    ++checked;
                }
        }
    EXPECT_EQ(checked, (10u + 100u + 10000u) * 25u);
}

}  // namespace pointer_move_forms
