// The board's 1 MB flash chip: an 8-Mbit bottom-boot part used in 16-bit mode, driven by
// the AMD-style command set (unlock cycles at word addresses 0x555 and 0x2AA). Program and
// erase complete at once. The chip also owns the on-disk forms of the flash: the image file
// and the flash-state pair (image plus changed-sector mask).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mcu {

enum class FlashMode : uint32_t {
    ReadArray = 0,
    Autoselect = 1,
    ProgramFailed = 2,
};

class FlashChip {
public:
    static constexpr uint32_t kSize = 0x100000;   // 1,048,576 bytes
    static constexpr uint32_t kSectorCount = 19;  // SA0-SA18
    static constexpr uint32_t kSectorMaskAll = 0x7FFFF;
    static constexpr uint16_t kManufacturerCode = 0x0004;
    static constexpr uint16_t kDeviceCode = 0x225B;
    static constexpr uint32_t kReportCap = 64;
    static constexpr size_t kMaskFileLimit = 4096;  // a mask file is one short line

    FlashChip();

    // One write cycle: word address ((byte address >> 1) & 0x7FFFF), data, PC for reports.
    void commandCycle(uint32_t wordAddress, uint16_t data, uint32_t pc);
    // One byte in the current mode (byte address taken modulo 1 MB).
    uint8_t read(uint32_t byteAddress);
    // Big-endian array word at word address w; 0xFFFF beyond the image.
    uint16_t readWord(uint32_t wordAddress) const;

    void programWord(uint32_t wordAddress, uint16_t data, uint32_t pc);
    void eraseSector(uint32_t wordAddress, uint32_t pc);
    void badSequence(uint32_t wordAddress, uint16_t data, uint32_t pc);
    // Counts one report; true when it may be printed. Prints the cap line once.
    static bool reportCapped();
    // Reports counted so far in this process (shared by every chip).
    static uint32_t reportCount();

    // Loads a regular file of exactly kSize bytes; anything else is refused with a line
    // saying what is wrong, and the chip keeps its image.
    bool loadImage(const std::string& path);
    // Writes the whole image under a temporary name and renames it into place (through a
    // link, to the file it leads to: the image file is one the user names). On failure
    // *error (when given) says why.
    bool saveImage(const std::string& path, std::string* error = nullptr) const;
    // Replaces an image file that cannot be used as the chip image (wrong size): the old
    // file is first kept under a backup name (backup receives it); then saveImage. Refuses
    // (false, nothing written) when the old file exists and no backup could be made.
    bool replaceImageFile(const std::string& path, std::string& backup) const;

    // The flash-state files (flash_state.cpp): the whole image, the mask of the sectors that
    // changed since the factory image as five hexadecimal digits and a line end ("%05X\n"),
    // and the digest file, which holds the SHA-256 of the two as sha256sum prints it
    // ("<64 hex digits>  <file name>" a line): first the pair of this save, then the pair
    // of the save before it, so that a save cut short between its renames still leaves a
    // state that checks. A folder without a digest file (written by an earlier version)
    // loads unchecked; an empty digest path neither writes nor checks one.
    struct StateFiles {
        std::string image;
        std::string mask;
        std::string digest;
    };
    // loadState restores the masked sectors and says what it could not read or check. A
    // saved state that was not loaded (an unreadable or malformed mask, an image of the wrong
    // size, files that do not match their digest) is never overwritten: saveState first keeps
    // the old files under backup names, and refuses to save when it cannot. saveState writes
    // nothing when any of the paths holds something that is not a regular file or a link;
    // it never writes through a link (the link is kept under a backup name and a file takes
    // its place). On failure *problem (when given) says why.
    bool saveState(const StateFiles& files, std::string* problem = nullptr);
    uint32_t loadState(const StateFiles& files);
    bool saveState(const std::string& imagePath, const std::string& maskPath) {
        return saveState(StateFiles{imagePath, maskPath, {}});
    }
    uint32_t loadState(const std::string& imagePath, const std::string& maskPath) {
        return loadState(StateFiles{imagePath, maskPath, {}});
    }
    // The mask file's value: five hexadecimal digits (as saveState writes them) naming only
    // sectors the flash has, then a line end ("\n" or "\r\n") or nothing. Missing or not of
    // that form: 0.
    static uint32_t readSectorMask(const std::string& maskPath);
    enum class MaskFile { Valid, Missing, Invalid };
    // The same with the outcome; problem says what is wrong with an invalid file.
    static MaskFile readSectorMaskFile(const std::string& maskPath, uint32_t& mask, std::string& problem);
    // The mask of a file's contents (the part after the file checks); false with the reason
    // in problem (when given) when it is not of the form above.
    static bool parseSectorMask(const std::string& text, uint32_t& mask, std::string* problem = nullptr);
    uint32_t restoreSectors(uint32_t mask, const uint8_t* source, size_t length);

    static bool sectorRange(uint32_t sector, uint32_t& first, uint32_t& last);
    static uint32_t sectorOf(uint32_t byteOffset);
    bool blankSector(uint32_t sector);
    bool blankAll();

    // Fields, in this order.
    std::vector<uint8_t> image;
    FlashMode mode = FlashMode::ReadArray;
    uint32_t step = 0;
    uint8_t pendingCommand = 0;
    uint8_t unlockBypass = 0;
    uint16_t failedData = 0;
    uint8_t toggle = 0;
    uint32_t generation = 0;
    uint32_t writtenSectors = 0;
    uint32_t restoredSectors = 0;
    // Sector-erase time-out: after a sector erase, further sector addresses with 0x30
    // are queued (and erased) until any other cycle arrives.
    bool eraseWindowOpen = false;

private:
    // The state image last loaded or saved: the files there hold this chip's state.
    std::string m_currentState;
    // The SHA-256 of the image and the mask there (empty when not known).
    std::string m_currentImageDigest;
    std::string m_currentMaskDigest;
};

}  // namespace mcu
