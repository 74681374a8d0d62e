// SHA-256 (FIPS 180-4): the digest that the flash-state pair is checked against.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mcu {

class Sha256 {
public:
    Sha256();
    void add(const void* data, size_t size);
    // The digest of everything added; the object is spent afterwards.
    std::array<uint8_t, 32> finish();

private:
    void block(const uint8_t* p);

    std::array<uint32_t, 8> m_state;
    std::array<uint8_t, 64> m_buffer{};
    size_t m_buffered = 0;
    uint64_t m_length = 0;  // bytes added
};

// The digest of a byte range as 64 lower-case hexadecimal digits (as sha256sum prints it).
std::string sha256Hex(const void* data, size_t size);

}  // namespace mcu
