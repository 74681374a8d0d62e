// Loading a firmware image into the machine's flash chip: from a file (with its diagnostics,
// and the repair of an image stored with the bytes of every 16-bit word exchanged) or from
// bytes in memory. The image is put at the start of the flash, which is erased first; the
// decode cache is told that the flash changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class H8S2350Emulator;

namespace firmware {

constexpr size_t kMaxImageBytes = 0x100000;  // the flash chip's 1,048,576 bytes
constexpr size_t kTagOffset = 0x800;

// The tag at 0x800 reads "ATIV": the image's 16-bit words are stored with their bytes
// exchanged (the maker's tag "TAVI" as a swapped dump shows it).
bool looksByteSwapped(const std::vector<uint8_t>& image);
// Exchanges the two bytes of every pair (an odd last byte stays).
void swapBytePairs(std::vector<uint8_t>& image);

// Reads the firmware file and loads it. Only a regular file of 1 to 1,048,576 bytes is
// read; anything else is refused before reading, with a line on the error stream that says
// what is wrong (also returned in `error`). True once the image is in the flash.
bool loadFirmwareFile(H8S2350Emulator& machine, const std::string& path, std::string* error = nullptr);

// Puts the bytes at the start of the erased flash image: false for no bytes or more than
// the flash holds.
bool loadFirmwareData(H8S2350Emulator& machine, const std::vector<uint8_t>& bytes);

}  // namespace firmware
