// The flash image reader and the flash-state pair on hostile files. The input is a mask
// text, a zero byte, a layout byte and the image bytes: the layout byte decides whether the
// image file is the bytes as they come (any length) or the bytes repeated to the full size.
// Whatever the files hold, loading must not crash or hang, must restore only whole sectors
// of a full-sized image named by a valid mask (and checked by the digest file when there is
// one), and a save followed by a load must give back the saved sectors.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/board/flash_chip.h"
#include "fuzz/fuzz_files.h"

using mcu::FlashChip;
using vq4k_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, std::min<size_t>(size, 64)));
    const size_t maskLength = zero ? static_cast<size_t>(zero - data) : std::min<size_t>(size, 64);
    const size_t rest = zero ? maskLength + 1 : maskLength;
    const uint8_t layout = rest < size ? data[rest] : 0;
    const uint8_t* imageBytes = data + std::min(size, rest + 1);
    const size_t imageLength = size - std::min(size, rest + 1);

    vq4k_fuzz::freshFolder();
    const std::string image = vq4k_fuzz::workFile("state.bin");
    const std::string mask = vq4k_fuzz::workFile("state.sectors");
    std::vector<uint8_t> file(imageBytes, imageBytes + imageLength);
    if ((layout & 1) && !file.empty()) {
        file.resize(FlashChip::kSize);
        for (size_t i = imageLength; i < file.size(); ++i) file[i] = file[i % imageLength];
    }
    vq4k_fuzz::writeBytes(image, file.data(), file.size());
    vq4k_fuzz::writeBytes(mask, data, maskLength);

    // The image reader: only a full-sized file is taken, and then exactly.
    FlashChip reader;
    const bool loaded = reader.loadImage(image);
    require(loaded == (file.size() == FlashChip::kSize));
    if (loaded) require(reader.image == file);
    if (!loaded) require(reader.image == std::vector<uint8_t>(FlashChip::kSize, 0xFF));

    // The state pair: only whole sectors named by a valid mask of a full-sized image (the mask
    // in the form the program writes). A digest file is there when the layout says so: the
    // pair then loads only when it matches.
    const std::string digest = vq4k_fuzz::workFile("state.sha256");
    if (layout & 0x80) vq4k_fuzz::writeBytes(digest, data, maskLength);
    FlashChip chip;
    const uint32_t restored = chip.loadState({image, mask, digest});
    uint32_t parsed = 0;
    const bool validMask = FlashChip::parseSectorMask(std::string(data, data + maskLength), parsed);
    require(restored == 0 || (validMask && file.size() == FlashChip::kSize));
    require((restored & ~(parsed & FlashChip::kSectorMaskAll)) == 0);
    for (uint32_t sector = 0; sector < FlashChip::kSectorCount; ++sector) {
        uint32_t first = 0, last = 0;
        FlashChip::sectorRange(sector, first, last);
        const bool from = (restored >> sector) & 1;
        for (uint32_t at = first; at <= last; at += 0x1000) require(chip.image[at] == (from ? file[at] : 0xFF));
    }

    // Saving and loading again gives back every changed sector.
    if (layout & 2) {
        chip.writtenSectors = (layout >> 2) & FlashChip::kSectorMaskAll;
        chip.image[0] ^= layout;
        if (chip.saveState({image, mask, digest})) {
            FlashChip again;
            const uint32_t back = again.loadState({image, mask, digest});
            const uint32_t saved = (restored | chip.writtenSectors) & FlashChip::kSectorMaskAll;
            require((back & saved) == saved);
            for (uint32_t sector = 0; sector < FlashChip::kSectorCount; ++sector) {
                if (!((back >> sector) & 1)) continue;
                uint32_t first = 0, last = 0;
                FlashChip::sectorRange(sector, first, last);
                require(
                    std::equal(chip.image.begin() + first, chip.image.begin() + last + 1, again.image.begin() + first));
            }
        }
    }
    return 0;
}
