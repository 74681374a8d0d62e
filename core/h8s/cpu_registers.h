// CPU register file of the H8S/2350 core: general registers with their 32-, 16- and 8-bit
// views, PC, the split condition-code representation, EXR, VBR and the TRAPA vector-base
// configuration. The machine object inherits these blocks, so handlers name the registers
// directly (er[n], rl[n], ccr, flags ...). The operations live in cpu_registers.cpp.
// The block is not copied: the register views hold the address of er[].
#pragma once

#include <cstdint>

namespace mcu {

// TRAPA vector-base report configuration. TRAPA itself always vectors through
// VBR + 4 * (8 + n); baseIndex only feeds the reports.
struct TrapConfig {
    uint8_t autodetect = 0;  // nonzero: setting VBR while unlocked runs the autodetect
    uint16_t baseIndex = 8;  // reported TRAPA vector base index
    uint8_t locked = 1;      // nonzero: setTrapConfig ignores new configurations
};

// Condition-flag bits of the `flags` byte.
namespace h8s_flags {
inline constexpr uint8_t C = 0x01;
inline constexpr uint8_t V = 0x02;
inline constexpr uint8_t Z = 0x04;
inline constexpr uint8_t N = 0x08;
inline constexpr uint8_t H = 0x10;
inline constexpr uint8_t UI = 0x20;  // copy of CCR bit 6
inline constexpr uint8_t I = 0x40;   // copy of CCR bit 7
}  // namespace h8s_flags

// One part of every general register, a view of er[]: the field of T's width at bit Shift.
// part[n] reads and writes that field of er[n] (n 0-7) and nothing else.
template <class T, unsigned Shift>
class RegisterPart {
    static constexpr uint32_t kMask = static_cast<uint32_t>(static_cast<T>(~T{0})) << Shift;

public:
    class Ref {
    public:
        explicit Ref(uint32_t& word) : m_word(word) {}
        operator T() const { return static_cast<T>(m_word >> Shift); }
        Ref& operator=(T v) {
            m_word = (m_word & ~kMask) | (static_cast<uint32_t>(v) << Shift);
            return *this;
        }
        Ref& operator=(const Ref& other) { return *this = static_cast<T>(other); }

    private:
        uint32_t& m_word;
    };
    explicit RegisterPart(uint32_t* words) : m_words(words) {}
    RegisterPart(const RegisterPart&) = delete;
    RegisterPart& operator=(const RegisterPart&) = delete;
    Ref operator[](unsigned n) { return Ref(m_words[n]); }
    T operator[](unsigned n) const { return static_cast<T>(m_words[n] >> Shift); }

private:
    uint32_t* const m_words;
};

// The register block. ER0-ER7 are the one storage of the general registers; E, R, RH and RL
// are views of it.
struct CpuRegisterFile {
    uint32_t er[8] = {};                  // ER0-ER7; ER7 is the stack pointer
    RegisterPart<uint16_t, 16> e{er};     // E0-E7: bits 31-16 of er[n]
    RegisterPart<uint16_t, 0> r{er};      // R0-R7: bits 15-0 of er[n]
    RegisterPart<uint8_t, 8> rh{er};      // R0H-R7H: bits 15-8
    RegisterPart<uint8_t, 0> rl{er};      // R0L-R7L: bits 7-0
    uint32_t pc = 0;             // 24-bit program counter (bits 31-24 zero)
    uint32_t sp = 0;             // 24-bit shadow of ER7
    uint16_t ccr = 0;            // CCR control byte as last loaded; bits 7 (I), 6 (UI), 4 (U) authoritative
    uint16_t exr = 0;            // EXR: T bit 7, reserved bits 6-3, mask I2-I0 bits 2-0
    uint32_t vbr = 0;            // vector base register, 24-bit value
    uint8_t flags = 0;           // C0 V1 Z2 N3 H4, UI copy bit 5, I copy bit 6; bit 7 meaningless
    uint32_t operatingMode = 4;  // advanced mode, 16 MB address space
    TrapConfig trapConfig;
};

// CPU members that lie outside the register block.
struct CpuControlState {
    uint8_t syscr = 0x01;                     // SYSCR; bit 5 selects interrupt control mode 2
    uint64_t m_cycles = 0;                    // MCU states of the 10 MHz clock
    uint64_t m_tickedCycles = 0;              // cycles already handed to the peripheral tick
    bool spWrittenFlags[2] = {false, false};  // set whenever ER7 is rebuilt by a view sync
    bool inReset = false;                     // true while reset runs
    uint32_t stackCanaryLow = 0;              // addresses of the two canary pairs written by reset
    uint32_t stackCanaryHigh = 0;
};

}  // namespace mcu
