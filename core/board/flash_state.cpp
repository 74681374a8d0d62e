// The flash-state files: the image, its changed-sector mask and the digest file that holds
// the SHA-256 of both.
//
// A save completes all three under temporary names, keeps a saved state that this chip did
// not load under backup names, then renames the digest file, the mask and the image into
// place, in that order. The digest file lists the pair of this save and the pair of the save
// before it, so a save cut short at any point leaves files that check: the old pair, the new
// mask with the old image (which restores the old contents: the new mask only adds sectors,
// and the old image holds what the chip had in them then) or the new pair.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/board/bounded_read.h"
#include "core/board/file_replace.h"
#include "core/board/flash_chip.h"
#include "core/board/sha256.h"

namespace mcu {

namespace {

constexpr size_t kDigestFileLimit = 4096;
constexpr size_t kDigestDigits = 64;
constexpr const char* kNotAMask =
    "not a sector mask as this program writes it (five hexadecimal digits and a line end)";

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

FlashChip::MaskFile readMask(const std::string& maskPath, uint32_t& mask, std::string& problem,
                             std::vector<uint8_t>& bytes) {
    mask = 0;
    problem.clear();
    const ReadResult r = readRegularFile(maskPath, FlashChip::kMaskFileLimit, bytes);
    if (r.status == ReadStatus::Missing) return FlashChip::MaskFile::Missing;
    if (r.status != ReadStatus::Ok) {
        problem = r.problem;
        return FlashChip::MaskFile::Invalid;
    }
    if (bytes.empty()) {
        problem = "empty";
        return FlashChip::MaskFile::Invalid;
    }
    if (!FlashChip::parseSectorMask(std::string(bytes.begin(), bytes.end()), mask, &problem))
        return FlashChip::MaskFile::Invalid;
    return FlashChip::MaskFile::Valid;
}

// The digests the digest file lists for the image and for the mask.
struct Digests {
    std::vector<std::string> image;
    std::vector<std::string> mask;
};

bool parseDigestFile(const std::string& text, const std::string& imageName, const std::string& maskName, Digests& out,
                     std::string& problem) {
    out = {};
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool hex = line.size() > kDigestDigits + 2;
        for (size_t i = 0; hex && i < kDigestDigits; ++i) hex = hexDigit(line[i]) >= 0;
        // sha256sum's two forms: two blanks (text mode) or a blank and '*' (binary mode).
        if (!hex || line[kDigestDigits] != ' ' || (line[kDigestDigits + 1] != ' ' && line[kDigestDigits + 1] != '*')) {
            problem = "not a list of SHA-256 digests (\"<64 hexadecimal digits>  <file name>\" a line)";
            return false;
        }
        std::string digest = line.substr(0, kDigestDigits);
        std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::string name = line.substr(kDigestDigits + 2);
        if (name == imageName) {
            out.image.push_back(digest);
        } else if (name == maskName) {
            out.mask.push_back(digest);
        } else {
            problem = "names a file that is not part of the flash state (" + name + ")";
            return false;
        }
    }
    if (out.image.empty() || out.mask.empty()) {
        problem = "holds no digest of " + (out.image.empty() ? imageName : maskName);
        return false;
    }
    return true;
}

bool listed(const std::vector<std::string>& digests, const std::string& digest) {
    return std::find(digests.begin(), digests.end(), digest) != digests.end();
}

std::string digestLine(const std::string& digest, const std::string& path) {
    return digest + "  " + baseName(path) + "\n";
}

bool writeWhole(ReplacingWrite& w, const void* data, size_t size) {
    return w.begin() && w.write(data, size) && w.complete();
}

}  // namespace

bool FlashChip::parseSectorMask(const std::string& text, uint32_t& mask, std::string* problem) {
    size_t digits = 0;
    uint32_t v = 0;
    for (; digits < text.size() && digits < 6 && hexDigit(text[digits]) >= 0; ++digits)
        v = (v << 4) | static_cast<uint32_t>(hexDigit(text[digits]));
    const std::string rest = text.substr(digits);
    if (digits != 5 || !(rest.empty() || rest == "\n" || rest == "\r\n")) {
        if (problem) *problem = kNotAMask;
        return false;
    }
    if (v & ~kSectorMaskAll) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%05X", v);
        if (problem) *problem = std::string("names sectors the flash does not have (") + hex + "; its 19 are 7FFFF)";
        return false;
    }
    mask = v;
    return true;
}

FlashChip::MaskFile FlashChip::readSectorMaskFile(const std::string& maskPath, uint32_t& mask, std::string& problem) {
    std::vector<uint8_t> bytes;
    return readMask(maskPath, mask, problem, bytes);
}

uint32_t FlashChip::readSectorMask(const std::string& maskPath) {
    uint32_t mask = 0;
    std::string problem;
    return readSectorMaskFile(maskPath, mask, problem) == MaskFile::Valid ? mask : 0;
}

bool FlashChip::saveState(const StateFiles& files, std::string* problem) {
    const std::string& imagePath = files.image;
    const std::string& maskPath = files.mask;
    const bool withDigest = !files.digest.empty();
    auto fail = [&](const std::string& why) {
        if (problem) *problem = why;
        return false;
    };

    // Nothing is written unless every path can take its file.
    std::string why;
    for (const std::string* path : {&imagePath, &maskPath, &files.digest}) {
        if (path->empty()) continue;
        if (!replaceableFile(*path, why, Links::Replace)) {
            std::printf("[FLASH-STATE] not saved: %s is %s - nothing written\n", path->c_str(), why.c_str());
            return fail(*path + " is " + why);
        }
    }
    // A saved state this chip did not load (or an image of the wrong size) is kept rather
    // than lost: the files at the path hold this chip's state only after it loaded or saved them.
    // The kept mask goes with its image; otherwise the sectors it names stay marked.
    const bool keepOld =
        exists(imagePath) && (fileSize(imagePath) != static_cast<int64_t>(kSize) || imagePath != m_currentState);
    uint32_t oldMask = 0;
    const MaskFile oldMaskFile = readSectorMaskFile(maskPath, oldMask, why);
    const uint32_t mask =
        ((oldMaskFile == MaskFile::Valid && !keepOld ? oldMask : 0) | restoredSectors | writtenSectors) &
        kSectorMaskAll;
    if (mask == 0) return true;

    char text[16];
    const int len = std::snprintf(text, sizeof text, "%05X\n", mask);
    const std::string imageDigest = sha256Hex(image.data(), image.size());
    const std::string maskDigest = sha256Hex(text, static_cast<size_t>(len));
    std::string digestText = digestLine(imageDigest, imagePath) + digestLine(maskDigest, maskPath);
    const bool previousKnown =
        !keepOld && imagePath == m_currentState && !m_currentImageDigest.empty() && !m_currentMaskDigest.empty();
    if (previousKnown && (m_currentImageDigest != imageDigest || m_currentMaskDigest != maskDigest))
        digestText += digestLine(m_currentImageDigest, imagePath) + digestLine(m_currentMaskDigest, maskPath);

    ReplacingWrite imageFile(imagePath, Links::Replace);
    ReplacingWrite maskFile(maskPath, Links::Replace);
    ReplacingWrite digestFile(withDigest ? files.digest : std::string(), Links::Replace);
    // All files are complete on disk before any replaces its old file (the objects remove
    // their temporary files on every early return).
    if (!writeWhole(imageFile, image.data(), image.size())) return fail(imageFile.error());
    if (!writeWhole(maskFile, text, static_cast<size_t>(len))) return fail(maskFile.error());
    if (withDigest && !writeWhole(digestFile, digestText.data(), digestText.size())) return fail(digestFile.error());
    if (keepOld) {
        if (!imageFile.keepOld() || !maskFile.keepOld() || (withDigest && !digestFile.keepOld())) {
            std::printf(
                "[FLASH-STATE] not saved: the saved state %s that was not loaded could not be kept under "
                "a backup name - nothing replaced\n",
                imagePath.c_str());
            return fail("the saved state " + imagePath + " that was not loaded could not be kept under a backup name");
        }
        std::string kept = imagePath + " as " + imageFile.backups().front();
        if (!maskFile.backups().empty()) kept += ", its mask as " + maskFile.backups().front();
        if (withDigest && !digestFile.backups().empty()) kept += ", its digest as " + digestFile.backups().front();
        std::printf("[FLASH-STATE] kept the saved state that was not loaded: %s\n", kept.c_str());
    }
    if (withDigest && !digestFile.commit()) return fail(digestFile.error());
    if (!maskFile.commit()) return fail(maskFile.error());
    if (!imageFile.commit()) return fail(imageFile.error());
    for (const ReplacingWrite* w : {&digestFile, &maskFile, &imageFile})
        if (w->replacesLink())
            std::printf(
                "[FLASH-STATE] %s was a symbolic link: the link is kept as %s, the state is saved in a file of "
                "its own\n",
                w->path().c_str(), w->backups().back().c_str());
    m_currentState = imagePath;
    m_currentImageDigest = imageDigest;
    m_currentMaskDigest = maskDigest;
    return true;
}

uint32_t FlashChip::loadState(const StateFiles& files) {
    const std::string& imagePath = files.image;
    const std::string& maskPath = files.mask;
    m_currentState.clear();
    m_currentImageDigest.clear();
    m_currentMaskDigest.clear();
    const bool imageThere = exists(imagePath);
    auto notLoaded = [&](const char* what, const std::string& path, const std::string& why) {
        std::printf("[FLASH-STATE] %s %s: %s - no sectors restored%s\n", what, path.c_str(), why.c_str(),
                    imageThere ? "; the saved state is kept under a backup name before the next save" : "");
        return 0u;
    };

    uint32_t mask = 0;
    std::string problem;
    std::vector<uint8_t> maskBytes;
    switch (readMask(maskPath, mask, problem, maskBytes)) {
        case MaskFile::Missing:
            if (!imageThere) {
                m_currentState = imagePath;  // no saved state: nothing to restore or to keep
                return 0;
            }
            return notLoaded("mask missing", maskPath, "no such file");
        case MaskFile::Invalid: return notLoaded("mask unusable", maskPath, problem);
        case MaskFile::Valid: break;
    }

    // The digest file; a folder of an earlier version has none, and its pair loads unchecked.
    Digests digests;
    bool checked = false;
    if (!files.digest.empty()) {
        std::vector<uint8_t> bytes;
        const ReadResult r = readRegularFile(files.digest, kDigestFileLimit, bytes);
        if (r.status == ReadStatus::Ok) {
            if (!parseDigestFile(std::string(bytes.begin(), bytes.end()), baseName(imagePath), baseName(maskPath),
                                 digests, problem))
                return notLoaded("digest unusable", files.digest, problem);
            checked = true;
        } else if (r.status != ReadStatus::Missing) {
            return notLoaded("digest unusable", files.digest, r.problem);
        }
    }
    const std::string maskDigest = sha256Hex(maskBytes.data(), maskBytes.size());
    const std::string notListed = "its SHA-256 is not one that " + files.digest + " holds";
    if (checked && !listed(digests.mask, maskDigest)) return notLoaded("mask damaged", maskPath, notListed);
    if (mask == 0 && !checked) {
        m_currentState = imagePath;  // a saved state in which no sector changed
        m_currentMaskDigest = maskDigest;
        return 0;
    }

    std::vector<uint8_t> buffer;
    const ReadResult r = readRegularFile(imagePath, kSize, buffer);
    if (r.status == ReadStatus::Missing) {
        std::printf("[FLASH-STATE] %s names sectors %05X but %s is missing - no sectors restored\n", maskPath.c_str(),
                    mask, imagePath.c_str());
        m_currentState = imagePath;
        return 0;
    }
    if (r.status == ReadStatus::Ok && buffer.size() != kSize) {
        std::printf("[FLASH-STATE] refused %s: %lld bytes, expected %u - no sectors restored\n", imagePath.c_str(),
                    static_cast<long long>(buffer.size()), kSize);
        return 0;
    }
    if (r.status == ReadStatus::TooLarge) {
        std::printf("[FLASH-STATE] refused %s: %lld bytes, expected %u - no sectors restored\n", imagePath.c_str(),
                    static_cast<long long>(fileSize(imagePath)), kSize);
        return 0;
    }
    if (r.status != ReadStatus::Ok) return notLoaded("image unusable", imagePath, r.problem);
    const std::string imageDigest = sha256Hex(buffer.data(), buffer.size());
    if (checked && !listed(digests.image, imageDigest)) return notLoaded("image damaged", imagePath, notListed);
    m_currentState = imagePath;
    m_currentImageDigest = imageDigest;
    m_currentMaskDigest = maskDigest;
    return mask == 0 ? 0 : restoreSectors(mask, buffer.data(), buffer.size());
}

}  // namespace mcu
