// SHA-1 (FIPS 180-4) of a byte range, as 40 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>

namespace vq4kipl {

std::string sha1Hex(const uint8_t* data, uint64_t size);

}  // namespace vq4kipl
