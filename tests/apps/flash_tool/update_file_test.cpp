// The update file's checks, the flash-dump version and the checks before an install, on a
// system file of our own making laid out as the maker's is.
#include <gtest/gtest.h>

#include "apps/flash_tool/ipl/read_routine.h"
#include "apps/flash_tool/ipl/update_file.h"
#include "tests/apps/flash_tool/system_file.h"

namespace {

using namespace vq4kipl;
using namespace flash_tool_test;

class UpdateFile : public ::testing::Test {
protected:
    void SetUp() override { trustSystemFile(file); }
    std::vector<uint8_t> file = makeSystemFile();
};

std::string build(const std::vector<uint8_t>& f, std::vector<uint8_t>* out = nullptr) {
    std::vector<uint8_t> dump = {1, 2, 3};
    std::string error;
    const bool ok = buildFlashDumpVersion(f, dump, error);
    if (!ok) {
        EXPECT_EQ(dump, (std::vector<uint8_t>{1, 2, 3}));  // untouched
    }
    if (out) *out = dump;
    return ok ? "" : error;
}

TEST_F(UpdateFile, FlashDumpVersionDiffersOnlyWhereThePatchGoes) {
    std::vector<uint8_t> dump;
    ASSERT_EQ(build(file, &dump), "");
    ASSERT_EQ(dump.size(), kSystemAreaSize);
    EXPECT_EQ(wordSum(dump), 0);
    EXPECT_EQ(dump[7374], 0x11);
    EXPECT_EQ(dump[7375], 0xF2);
    EXPECT_EQ((std::vector<uint8_t>(dump.begin() + 7392, dump.begin() + 7396)),
              (std::vector<uint8_t>{0x00, 0x40, 0x80, 0x84}));
    EXPECT_TRUE(std::equal(kReadRoutine.begin(), kReadRoutine.end(), dump.begin() + 7640));
    EXPECT_EQ(dump[7639], 0xFF);
    for (size_t i = 8006; i < 8190; ++i) ASSERT_EQ(dump[i], 0xFF) << i;
    for (size_t i = 0; i < dump.size(); ++i) {
        const bool patched =
            (i >= 7374 && i < 7376) || (i >= 7392 && i < 7396) || (i >= 7640 && i < 8006) || (i >= 8190 && i < 8192);
        if (!patched) {
            ASSERT_EQ(dump[i], file[i]) << i;
        }
    }
    EXPECT_TRUE(isFlashDumpSystemArea(dump));
    EXPECT_FALSE(isFlashDumpSystemArea(file));
    // The flash-dump version is not the maker's file.
    EXPECT_NE(build(dump).find("SHA-1 differs"), std::string::npos);
}

TEST_F(UpdateFile, RefusalsComeInTheirOrder) {
    std::vector<uint8_t> shortFile(file.begin(), file.end() - 1), longFile = file;
    longFile.push_back(0);
    EXPECT_EQ(build(shortFile), "not a 256 KB system file");
    EXPECT_EQ(build(longFile), "not a 256 KB system file");
    EXPECT_EQ(build({}), "not a 256 KB system file");

    // One byte changed anywhere: the digest refuses it before any structural check.
    for (size_t at : {size_t{0}, size_t{7640}, size_t{200000}}) {
        std::vector<uint8_t> changed = file;
        changed[at] ^= 0x01;
        EXPECT_EQ(build(changed),
                  "this is not TAVI's VQ4400 v1.07 system file p662v107.sys (SHA-1 differs) - only that file is "
                  "supported");
    }

    // Structural checks, each on a file whose digest is trusted.
    struct Case {
        const char* text;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"unexpected IPL size", [](auto& f) { f[7375] = 0x84; }},
        {"unexpected IPL command table", [](auto& f) { f[7388 + 4 * 7 + 3] = 0x10; }},
        {"the space after the IPL is not free", [](auto& f) { f[8100] = 0xFE; }},
        {"the file's word sum is not 0", [](auto& f) { f[100] ^= 0x01; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = file;
        c.change(f);
        if (std::string(c.text) != "the file's word sum is not 0") balanceWordSum(f);
        setExpectedDigests({digestOf(f), ""});
        EXPECT_EQ(build(f), c.text);
    }
}

TEST_F(UpdateFile, NoKnownDigestRefusesEveryFile) {
    setExpectedDigests({"", ""});
    EXPECT_NE(build(file).find("set VQ4K_SYSFILE_SHA1"), std::string::npos);
    EXPECT_NE(validateUpdateFile(0, file), "");
}

TEST_F(UpdateFile, InstallChecksPerUpdateType) {
    std::vector<uint8_t> dump;
    ASSERT_EQ(build(file, &dump), "");
    EXPECT_EQ(validateUpdateFile(0, file), "");
    EXPECT_EQ(validateUpdateFile(0, dump), "");
    EXPECT_EQ(validateUpdateFile(0, std::vector<uint8_t>(kSystemAreaSize, 0)),
              "the system part is neither TAVI's v1.07 nor its flash-dump version - refused (block 0 runs its code)");
    EXPECT_EQ(validateUpdateFile(0, std::vector<uint8_t>(kSystemAreaSize - 1)), "wrong file size for this update type");
    for (uint8_t type : {4, 5, 255}) EXPECT_EQ(validateUpdateFile(type, dump), "wrong file size for this update type");

    // Type 3: the whole flash, the header at 2048; byte 7 of the header is not looked at.
    std::vector<uint8_t> whole = makeFlash(dump);
    EXPECT_EQ(validateUpdateFile(3, whole), "no TAVI VQ4400 header");
    // The header lies inside the system part, so it has to be in the trusted image itself:
    // here a flash-dump digest of an image that carries it.
    std::vector<uint8_t> withHeader(dump);
    std::copy_n("TAVI", 4, withHeader.begin() + 2048);
    withHeader[2054] = 0x58;
    withHeader[2055] = 0x77;
    setExpectedDigests({digestOf(file), digestOf(withHeader)});
    whole = makeFlash(withHeader);
    EXPECT_EQ(validateUpdateFile(3, whole), "");
    EXPECT_EQ(validateUpdateFile(3, dump), "wrong file size for this update type");

    // Types 1 and 2: no digest, the header at 0 with the type in byte 7.
    std::vector<uint8_t> type1(kUpdateType12Size, 0);
    EXPECT_EQ(validateUpdateFile(1, type1), "no TAVI VQ4400 header");
    std::copy_n("TAVI", 4, type1.begin());
    type1[6] = 0x58;
    type1[7] = 1;
    EXPECT_EQ(validateUpdateFile(1, type1), "");
    EXPECT_EQ(validateUpdateFile(2, type1), "the file is for another update type");
    type1[6] = 0x57;
    EXPECT_EQ(validateUpdateFile(1, type1), "no TAVI VQ4400 header");
}

TEST_F(UpdateFile, FlashDumpCheckNeedsTheExactSize) {
    std::vector<uint8_t> dump;
    ASSERT_EQ(build(file, &dump), "");
    std::vector<uint8_t> longer = dump;
    longer.push_back(0xFF);
    EXPECT_FALSE(isFlashDumpSystemArea(longer));
    EXPECT_FALSE(isFlashDumpSystemArea(makeFlash(dump)));
    dump[200000] ^= 0x80;
    EXPECT_FALSE(isFlashDumpSystemArea(dump));
}

}  // namespace
