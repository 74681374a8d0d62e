/*
 * Checks a firmware image, undoes a byte-pair swap when the tag at 0x800 shows one, and copies the
 * result to the start of the emulated flash chip. loadFirmwareFile settles the path and the size
 * first, then reads, repairs and hands the bytes to loadFirmwareData, which can also be called
 * directly and then does no swap repair. The chip is written only after the last check, so a
 * refusal leaves the machine as it was.
 */
#include "machine/firmware_loader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/h8s/h8s2350_emulator.h"

namespace firmware {

namespace {

// Returning false lets a caller report and leave in one statement. A null error pointer skips only
// the copy; the text is still printed.
bool refuse(std::string* error, const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    if (error) *error = text;
    return false;
}

// Has to run after the flash image is rewritten: the new generation number marks earlier decoded
// code as out of date, and the fetch window may no longer be relied on.
void noteFlashChanged(H8S2350Emulator& m) {
    ++m.codeGeneration;
    m.fetchWindowValid = false;
}

}  // namespace

bool looksByteSwapped(const std::vector<uint8_t>& image) {
    // The size test comes first because memcmp reads up to byte 0x803; an image under 2,052 bytes
    // therefore counts as not swapped.
    return image.size() >= kTagOffset + 4 && std::memcmp(image.data() + kTagOffset, "ATIV", 4) == 0;
}

void swapBytePairs(std::vector<uint8_t>& image) {
    // Testing i + 1 instead of size() - 1 keeps an empty vector from wrapping to a huge bound. A
    // second run restores the original order.
    for (size_t i = 0; i + 1 < image.size(); i += 2) std::swap(image[i], image[i + 1]);
}

bool loadFirmwareFile(H8S2350Emulator& m, const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    std::printf("=== FIRMWARE FILE DEBUG ===\nFile path: %s\n", path.c_str());
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A missing file can come back as an error code too; it is let through here so that the exists
    // test below reports it in its own words.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        std::printf("Filesystem error: %s\n", ec.message().c_str());
        return refuse(error, "Failed to open firmware file: " + path + " (" + ec.message() + ")");
    }
    if (!fs::exists(status)) {
        std::printf("File does not exist (filesystem check)\n");
        return refuse(error, "Failed to open firmware file: " + path + " (no such file)");
    }
    if (!fs::is_regular_file(status)) {
        return refuse(error, "Firmware path is not a regular file: " + path + " (a " +
                                 (fs::is_directory(status) ? "folder" : "special file") + ")");
    }
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) return refuse(error, "Failed to open firmware file: " + path + " (" + ec.message() + ")");
    std::printf("File size (filesystem): %ju bytes\n", size);
    if (size == 0) return refuse(error, "Invalid file size: 0 (the firmware file " + path + " is empty)");
    // Both size limits are checked before the buffer is allocated. Exactly 1,048,576 bytes pass,
    // one more is refused.
    if (size > kMaxImageBytes)
        return refuse(error, "Firmware too large! Max: " + std::to_string(kMaxImageBytes) +
                                 " bytes, Got: " + std::to_string(size) + " bytes (" + path + ")");

    std::ifstream in(path, std::ios::binary);
    if (!in) return refuse(error, "Failed to open firmware file: " + path + " (" + std::strerror(errno) + ")");
    std::printf("File opened successfully!\n");
    std::vector<uint8_t> buffer(static_cast<size_t>(size), 0);
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    // gcount gives the bytes that really arrived. If the file shrank after its size was taken, the
    // count is smaller and the load is refused, instead of passing on a tail of zeros.
    const size_t got = static_cast<size_t>(in.gcount());
    std::printf("Bytes read: %zu bytes\n", got);
    if (got != buffer.size())
        return refuse(error, "File read incomplete! Expected: " + std::to_string(buffer.size()) +
                                 ", Got: " + std::to_string(got));

    // The repair works on the buffer alone and the file stays as it is. A positive answer also
    // proves that the four tag bytes printed below exist.
    if (looksByteSwapped(buffer)) {
        std::printf("[QLT-DETECT] Quillet firmware detected (byte-pair swapped)\n");
        std::printf("[QLT-DECODE] Decoding Quillet byte-pair swap...\n");
        swapBytePairs(buffer);
        std::printf("[QLT-DECODE] Done. TAVI at 0x800: %c%c%c%c\n", buffer[kTagOffset], buffer[kTagOffset + 1],
                    buffer[kTagOffset + 2], buffer[kTagOffset + 3]);
    }
    // loadFirmwareData prints its own reason but has no error string, so the path is added and
    // `error` filled here.
    if (!loadFirmwareData(m, buffer)) return refuse(error, "Firmware not loaded: " + path);
    return true;
}

bool loadFirmwareData(H8S2350Emulator& m, const std::vector<uint8_t>& bytes) {
    mcu::FlashChip& chip = m.flashChip;
    if (bytes.empty()) {
        std::fprintf(stderr, "Firmware data is empty!\n");
        return false;
    }
    // Checked again because callers with bytes in memory do not pass through the file checks; the
    // memcpy below relies on it.
    if (bytes.size() > mcu::FlashChip::kSize) {
        std::fprintf(stderr, "Firmware too large! Max: %u bytes, Got: %zu bytes\n", mcu::FlashChip::kSize,
                     bytes.size());
        return false;
    }
    // Fills the whole chip with 0xFF, the erased state, so nothing of an earlier, longer image
    // survives. With 0x40000 bytes loaded, everything from 0x40000 up reads 0xFF.
    chip.image.assign(mcu::FlashChip::kSize, 0xFF);
    std::memcpy(chip.image.data(), bytes.data(), bytes.size());
    // A command mode left over from before the load must not remain, since reads are meant to
    // return the new contents.
    chip.mode = mcu::FlashMode::ReadArray;
    noteFlashChanged(m);
    std::printf("\xE2\x9C\x85 Successfully loaded firmware: %zu bytes\n", bytes.size());
    if (bytes.size() < mcu::FlashChip::kSize) {
        std::printf("[ROM-SHORT] *** %zu bytes - this is NOT the full image. ***\n", bytes.size());
        std::printf("[ROM-SHORT] *** Presets and waveforms are MISSING. Everything above 0x%zX reads blank. ***\n",
                    bytes.size());
        std::printf(
            "[ROM-SHORT] *** Use --rom flash.bin (1048576 bytes). Do not draw conclusions from this run. ***\n");
    }
    // The reported mirror ends at 256 KiB or at the end of a shorter image: 0x1000 bytes give
    // 0x000FFF. The image is not empty here, so subtracting 1 cannot wrap.
    const size_t mirrored = bytes.size() < 0x40000 ? bytes.size() : 0x40000;
    std::printf("[BOOT] Vector ROM mirror active: 0x000000..0x%06zX\n", mirrored - 1);
    std::printf("[BOOT] ROM mirror @000000: ");
    // Read through the machine and not from `bytes`, so the line shows what the machine answers at
    // address 0 after the load.
    for (uint32_t a = 0; a < 16; ++a) std::printf("%02X ", m.readByte(a));
    std::printf(" (showing vec#0 + vec#4@0x10)\n");
    if (bytes.size() >= 4) {
        // The vector is big-endian: 00 00 04 00 gives 0x400. It is only reported; whatever its
        // value, the load still succeeds.
        const uint32_t vector =
            (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
        std::printf("Reset vector: 0x%X -> PC=0x%X\n", vector, vector & 0xFFFFFF);
        if (vector >= 0x1000000)
            std::printf("\xE2\x9C\x85 Reset vector points to external memory (0x10000000 range)\n");
        else if (vector < bytes.size())
            std::printf("\xE2\x9C\x85 Reset vector points to flash ROM\n");
        else
            std::printf("\xE2\x9A\xA0\xEF\xB8\x8F  Reset vector points outside mapped memory\n");
    }
    return true;
}

}  // namespace firmware
