// Our SHA-256 against the published test vectors and against the system's sha256sum, across
// the padding boundaries, a whole flash image and input given in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/board/sha256.h"
#include "support/temp_dir.h"

namespace {

// Returns the first 64 characters that sha256sum prints, the hex digest without the file name. If
// the tool cannot be run the result is shorter, so callers must check its length.
std::string sha256sumOf(const std::vector<uint8_t>& bytes) {
    vq4k_test::TempDir dir;
    const std::string path = dir.file("data.bin");
    vq4k_test::writeFile(path, bytes);
    FILE* p = ::popen(("sha256sum '" + path + "'").c_str(), "r");
    if (!p) return {};
    char buf[80] = {};
    const size_t n = std::fread(buf, 1, 64, p);
    ::pclose(p);
    return std::string(buf, n);
}

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    // i * 31 + 7 alone repeats every 256 bytes; the XOR with i >> 8 makes neighbouring 256-byte
    // runs differ. Byte 0 is 7, byte 256 is 7 ^ 1 = 6.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 31 + 7) ^ (i >> 8));
    return v;
}

TEST(Sha256, PublishedVectors) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // On failure the length is printed, not the text, which may be a million characters long.
    for (const auto& [text, digest] : cases) EXPECT_EQ(mcu::sha256Hex(text.data(), text.size()), digest) << text.size();
}

TEST(Sha256, AgreesWithSha256sum) {
    // Padding takes at least nine bytes, one marker and eight of length. So 55 still fits one
    // 64-byte block and 56 needs a second; 119 and 120 are the same edge one block later.
    for (size_t size : {size_t{1}, size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65}, size_t{119}, size_t{120},
                        size_t{4096}, size_t{1048576}}) {
        const std::vector<uint8_t> b = pattern(size);
        const std::string expected = sha256sumOf(b);
        ASSERT_EQ(expected.size(), 64u) << "sha256sum did not run";
        EXPECT_EQ(mcu::sha256Hex(b.data(), b.size()), expected) << size;

        // The same bytes added in uneven pieces.
        mcu::Sha256 h;
        // Pieces run 1, 4, 13, 40, 24 and so on, at most 97 bytes, so they straddle block
        // boundaries. The offset advances by the old step before the next is computed.
        for (size_t at = 0, step = 1; at < b.size(); at += step, step = step * 3 % 97 + 1)
            h.add(b.data() + at, std::min(step, b.size() - at));
        std::string hex;
        for (uint8_t byte : h.finish()) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", byte);
            hex += two;
        }
        EXPECT_EQ(hex, expected) << size;
    }
}

}  // namespace
