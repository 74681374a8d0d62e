// The LCD screenshot, read back with libpng (an independent decoder that also checks every
// chunk CRC and, through zlib, the Adler-32) and compared with pixels drawn here from the
// glyph rows written out by hand.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "machine/lcd_screenshot.h"
#include "machine/png_grey_writer.h"
#include "machine/file_bytes.h"
#include "support/temp_dir.h"

namespace {

using vq4k_test::filesIn;
using vq4k_test::TempDir;

// The result of reading one PNG back. ok is set last, after the whole file has been read, so the
// other fields count only when it is true; error says which stage failed.
struct Decoded {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = -1;
    std::vector<uint8_t> pixels;
    std::string error;
};

// Reads a PNG file with libpng's low-level reader, which reports the stored format.
Decoded decode(const std::string& path) {
    Decoded d;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        d.error = "cannot open";
        return d;
    }
    // With no error handlers given, libpng reports a failure by jumping to the setjmp point below,
    // which therefore has to be set before the first read.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        d.error = "libpng error";
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return d;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.bitDepth = png_get_bit_depth(png, info);
    d.colourType = png_get_color_type(png, info);
    // 0xEE is neither the background (240) nor a dot (0), so a pixel that was never decoded shows
    // up as a difference. The buffer holds one byte a pixel, as 8-bit grey stores it.
    d.pixels.assign(static_cast<size_t>(d.width) * d.height, 0xEE);
    std::vector<png_bytep> rows(d.height);
    for (uint32_t y = 0; y < d.height; ++y) rows[y] = d.pixels.data() + static_cast<size_t>(y) * d.width;
    png_read_image(png, rows.data());
    // Reads on through the final chunk, so damage after the pixels is an error too and ok stays
    // false.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    d.ok = true;
    return d;
}

// Glyph rows of the characters the tests draw, as the built-in table defines them.
const std::vector<std::pair<char, std::vector<uint8_t>>> kRows = {
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E, 0x00}}, {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x00}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x00}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x00}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11, 0x00}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F, 0x00}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E, 0x00}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E, 0x00}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C, 0x00}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11, 0x00}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E, 0x00}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E, 0x00}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08, 0x00}}, {'Q', {0x0E, 0x11, 0x11, 0x15, 0x12, 0x11, 0x0E, 0x01}},
};

// A character that is missing from kRows comes out blank even if the built-in table draws it, so
// pictures compared through this function may use only capitals and digits listed there.
std::vector<uint8_t> rowsOf(char c) {
    for (const auto& [code, rows] : kRows)
        if (code == c) return rows;
    return std::vector<uint8_t>(8, 0);  // blank: space, lower case, everything not built in
}

// The expected picture, pixel by pixel.
std::vector<uint8_t> expected(const std::string& line1, const std::string& line2,
                              std::vector<uint8_t> (*glyph)(char) = rowsOf) {
    // 240 is the background and 0 a dot. Sixteen cells of 8 pixels make the width of 128, two
    // lines of 32 rows the height of 64.
    std::vector<uint8_t> p(128 * 64, 240);
    for (int l = 0; l < 2; ++l) {
        const std::string& text = l == 0 ? line1 : line2;
        for (int c = 0; c < 16; ++c) {
            // Each text must hold 16 characters, because all sixteen places are read whatever its
            // length.
            const std::vector<uint8_t> rows = glyph(text[static_cast<size_t>(c)]);
            for (int r = 0; r < 8; ++r)
                for (int x = 0; x < 5; ++x)
                    if (rows[static_cast<size_t>(r)] & (0x10 >> x))
                        p[static_cast<size_t>((32 * l + r) * 128 + 8 * c + x)] = 0;
        }
    }
    return p;
}

std::string lines(const std::string& a, const std::string& b) {
    std::string s(34, '\0');
    std::memcpy(s.data(), a.data(), 16);
    std::memcpy(s.data() + 17, b.data(), 16);
    return s;
}

// Reads a big-endian number, the byte order of PNG lengths and CRCs and of zlib's Adler-32. The
// bytes are widened before the shift so that a top bit does not land in a signed int's sign. The
// caller makes sure that four bytes are there.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(LcdScreenshot, SyntheticDemoDecodesToTheExpectedPixels) {
    TempDir dir;
    LcdScreenshot shot;
    shot.setGlyphTable(LcdGlyphTable::builtin());
    // Neither folder level exists yet, so finding the file there also shows that both were made.
    shot.setFolder(dir.file("shots/sub"));
    ASSERT_TRUE(shot.capture(lines("SYNTHETIC DEMO  ", "not machine outp").c_str()));
    const std::vector<std::string> names = filesIn(dir.file("shots/sub"));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("lcd_[0-9]{8}_[0-9]{6}_f0000\\.png"))) << names[0];

    const Decoded d = decode(dir.file("shots/sub/" + names[0]));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, 128u);
    EXPECT_EQ(d.height, 64u);
    EXPECT_EQ(d.bitDepth, 8);
    EXPECT_EQ(d.colourType, PNG_COLOR_TYPE_GRAY);
    // The lower-case second line comes out blank.
    const std::vector<uint8_t> want = expected("SYNTHETIC DEMO  ", "not machine outp");
    // The sizes are compared first because the loop indexes both pictures; it then stops at the
    // first wrong pixel and gives its place.
    ASSERT_EQ(d.pixels.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(d.pixels[i], want[i]) << "x " << i % 128 << " y " << i / 128;
    // Counts dots in the lower half directly, without relying on expected(), which takes its
    // blanks from rowsOf.
    size_t dark = 0;
    for (size_t i = 32 * 128; i < want.size(); ++i) dark += d.pixels[i] == 0;
    EXPECT_EQ(dark, 0u);
}

TEST(LcdScreenshot, FileLayoutAndChecksumsAgreeWithZlib) {
    TempDir dir;
    LcdScreenshot::Picture p;
    p.fill(240);
    p[5] = 0;
    const std::string path = dir.file("one.png");
    ASSERT_TRUE(LcdScreenshot::writePng(path, p));
    const std::vector<uint8_t> b = vq4k_test::readFile(path);
    ASSERT_EQ(b.size(), LcdScreenshot::kPngBytes);
    // 8 bytes of signature, 25 of IHDR, 8,279 of IDAT (8,267 of data and 12 around them) and 12 of
    // IEND. The picture is stored uncompressed, so the size does not depend on what it shows.
    ASSERT_EQ(b.size(), 8324u);
    const std::vector<uint8_t> sig = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_TRUE(std::equal(sig.begin(), sig.end(), b.begin()));
    // IHDR
    EXPECT_EQ(be32(b, 8), 13u);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
    EXPECT_EQ(be32(b, 16), 128u);
    EXPECT_EQ(be32(b, 20), 64u);
    EXPECT_EQ(b[24], 8);
    EXPECT_EQ(b[25], 0);
    // A chunk's CRC covers its type and data but not its length: 4 + 13 = 17 bytes from offset 12.
    EXPECT_EQ(be32(b, 29), ::crc32(0, b.data() + 12, 17));
    // IDAT: one stored block of 8,256 bytes.
    EXPECT_EQ(be32(b, 33), 8267u);
    EXPECT_EQ(std::string(b.begin() + 37, b.begin() + 41), "IDAT");
    // Two bytes of zlib header, then a block marked final and stored, its length 0x2040 (8,256)
    // low byte first, and that length's complement 0xDFBF.
    const std::vector<uint8_t> head = {0x78, 0x01, 0x01, 0x40, 0x20, 0xBF, 0xDF};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin() + 41));
    // The chunk data start at 41 and the seven bytes above come first, so the rows start at 48.
    // Each row takes 129 bytes, a filter byte and 128 pixels: 64 × 129 = 8,256.
    const uint8_t* raw = b.data() + 48;
    EXPECT_EQ(raw[0], 0);      // filter byte of row 0
    EXPECT_EQ(raw[1 + 5], 0);  // the dark pixel
    EXPECT_EQ(raw[129], 0);    // filter byte of row 1
    // The Adler-32 covers the raw rows with their filter bytes, while the CRC after it covers the
    // chunk type and the whole zlib stream, the Adler-32 included.
    EXPECT_EQ(be32(b, 48 + 8256), ::adler32(1, raw, 8256));
    EXPECT_EQ(be32(b, 41 + 8267), ::crc32(0, b.data() + 37, 4 + 8267));
    // IEND
    EXPECT_EQ(be32(b, 8312), 0u);
    EXPECT_EQ(std::string(b.begin() + 8316, b.begin() + 8320), "IEND");
    EXPECT_EQ(be32(b, 8320), ::crc32(0, b.data() + 8316, 4));
}

TEST(GreyPng, ChecksumsMatchZlibOnAssortedInputs) {
    // 5,552 is the longest run of 0xFF bytes whose Adler-32 sums fit in 32 bits before they are
    // reduced modulo 65,521. The last input, 11,105 bytes of 0xFF, goes one byte past two such
    // runs, so a reduction made too late would show.
    const std::vector<std::string> inputs = {"",
                                             "a",
                                             "IEND",
                                             "123456789",
                                             std::string(70000, '\xA5'),
                                             std::string(5552, '\xFF') + std::string(5553, '\xFF')};
    for (const std::string& s : inputs) {
        const auto* p = reinterpret_cast<const uint8_t*>(s.data());
        // zlib takes the running value as its first argument, and a fresh sum starts at 0 for
        // CRC-32 but at 1 for Adler-32; these are also the results for the empty input.
        EXPECT_EQ(greypng::crc32(p, s.size()), ::crc32(0, p, static_cast<uInt>(s.size()))) << s.size();
        EXPECT_EQ(greypng::adler32(p, s.size()), ::adler32(1, p, static_cast<uInt>(s.size()))) << s.size();
    }
    // The well-known CRC-32 check value, which holds without zlib as the reference.
    EXPECT_EQ(greypng::crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
}

// Streams longer than one stored block split at 65,535 bytes and inflate back with zlib.
TEST(GreyPng, LongStreamsSplitIntoStoredBlocks) {
    std::vector<uint8_t> data(140000);
    // i * 7 alone repeats every 256 bytes; the slow second term changes the pattern along the way,
    // so that misplaced data can be told from the right data.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 300);
    const std::vector<uint8_t> z = greypng::storedZlibStream(data.data(), data.size());
    // 140,000 bytes split into 65,535 + 65,535 + 8,930, three blocks with five bytes of header
    // each, between the two-byte zlib header and the four-byte Adler-32.
    EXPECT_EQ(z.size(), 2 + 3 * 5 + data.size() + 4);
    EXPECT_EQ(z[2], 0);  // first block not final
    std::vector<uint8_t> back(data.size());
    // Goes in as the room in the buffer and comes back as the number of bytes inflated.
    uLongf n = static_cast<uLongf>(back.size());
    ASSERT_EQ(::uncompress(back.data(), &n, z.data(), static_cast<uLong>(z.size())), Z_OK);
    EXPECT_EQ(n, data.size());
    EXPECT_EQ(back, data);
}

TEST(LcdScreenshot, CodeZeroIsASpaceAndCountersNameEachCapture) {
    TempDir dir;
    LcdScreenshot shot;
    shot.setGlyphTable(LcdGlyphTable::builtin());
    shot.setFolder(dir.path());
    std::string l = lines("0Q7             ", "SO              ");
    l[5] = '\0';  // code 0 inside line 1
    ASSERT_TRUE(shot.capture(l.c_str()));
    ASSERT_TRUE(shot.capture(l.c_str()));
    const std::vector<std::string> names = filesIn(dir.path());
    ASSERT_EQ(names.size(), 2u);
    // Both captures may fall in the same second, and then the counter alone keeps the second from
    // overwriting the first.
    EXPECT_TRUE(std::regex_search(names[0], std::regex("_f0000\\.png$"))) << names[0];
    EXPECT_TRUE(std::regex_search(names[1], std::regex("_f0001\\.png$"))) << names[1];
    const Decoded d = decode(dir.file(names[1]));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, expected("0Q7             ", "SO              "));
    // Q's tail lies in glyph row 7.
    EXPECT_EQ(d.pixels[7 * 128 + 8 + 4], 0);
    // Setting the folder starts the counter again at 0, even when it is the same folder.
    shot.setFolder(dir.path());
    EXPECT_EQ(shot.frameCounter(), 0u);
}

TEST(LcdScreenshot, DrawCharUsesTheCodeUnchangedAndIgnoresOtherPlaces) {
    LcdGlyphTable t;
    std::memset(t.glyphs[0], 0x1F, 8);  // code 0 all dots
    LcdScreenshot::Picture p;
    p.fill(240);
    LcdScreenshot::drawChar(p, 0, 15, 1, t);
    EXPECT_EQ(p[(32 + 0) * 128 + 120], 0);
    EXPECT_EQ(p[(32 + 7) * 128 + 124], 0);
    EXPECT_EQ(p[(32 + 7) * 128 + 125], 240);
    LcdScreenshot::Picture q;
    q.fill(240);
    // One place beyond each edge. Column 16 would give x 128, which in the flat array is the start
    // of the next row, so without a range check it would draw at the left edge and go unnoticed.
    for (auto [col, line] : std::vector<std::pair<int, int>>{{16, 0}, {-1, 0}, {0, 2}, {0, -1}})
        LcdScreenshot::drawChar(q, 0, col, line, t);
    for (uint8_t v : q) ASSERT_EQ(v, 240);
}

// A ROM whose character c has rows (c + r) & 0x1F.
std::vector<uint8_t> romBytes(size_t size) {
    // Each character has 16 bytes, so a full ROM is 4,096. The size check in the loop lets a ROM
    // be cut short, and bytes past 4,096 stay zero.
    std::vector<uint8_t> rom(size, 0);
    for (size_t c = 0; c < 256; ++c)
        for (size_t r = 0; r < 16 && 16 * c + r < size; ++r) rom[16 * c + r] = static_cast<uint8_t>((c + r) & 0x1F);
    return rom;
}

// The glyph expected from romBytes: the first 8 of a character's 16 rows. For 'a' (0x61) they run
// from 0x01 to 0x08. Lower case draws dots here, which sets a ROM picture apart from a built-in
// one.
std::vector<uint8_t> romRows(char c) {
    std::vector<uint8_t> rows(8);
    for (size_t r = 0; r < 8; ++r) rows[r] = static_cast<uint8_t>((static_cast<uint8_t>(c) + r) & 0x1F);
    return rows;
}

TEST(LcdGlyphTable, ARomFileGivesTheGlyphs) {
    TempDir dir;
    vq4k_test::writeFile(dir.file("hd44780_a00.bin"), romBytes(4096));
    // A path with no file is passed over and the next one is tried.
    const LcdGlyphTable t = LcdGlyphTable::load({dir.file("missing.bin"), dir.file("hd44780_a00.bin")});
    EXPECT_TRUE(t.fromRom);
    LcdScreenshot shot;
    shot.setGlyphTable(t);
    shot.setFolder(dir.file("out"));
    ASSERT_TRUE(shot.capture(lines("abc xyz ABC 019~", "lower CASE text!").c_str()));
    const std::vector<std::string> names = filesIn(dir.file("out"));
    ASSERT_EQ(names.size(), 1u);
    const Decoded d = decode(dir.file("out/" + names[0]));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, expected("abc xyz ABC 019~", "lower CASE text!", romRows));
}

TEST(LcdGlyphTable, AWronglySizedFirstRomMeansTheBuiltInGlyphs) {
    TempDir dir;
    vq4k_test::writeFile(dir.file("short.bin"), romBytes(4095));
    vq4k_test::writeFile(dir.file("good.bin"), romBytes(4096));
    // The first file that exists decides: its size is wrong by one byte, so the built-in glyphs
    // are used and the good ROM after it is not tried.
    const LcdGlyphTable t = LcdGlyphTable::load({dir.file("short.bin"), dir.file("good.bin")});
    EXPECT_FALSE(t.fromRom);
    const LcdGlyphTable b = LcdGlyphTable::builtin();
    EXPECT_EQ(std::memcmp(t.glyphs, b.glyphs, sizeof t.glyphs), 0);
    LcdScreenshot shot;
    EXPECT_FALSE(shot.setFontRom(dir.file("short.bin")));
    EXPECT_TRUE(shot.setFontRom(dir.file("good.bin")));
    // A longer file gives its first 4,096 bytes.
    vq4k_test::writeFile(dir.file("long.bin"), romBytes(8192));
    EXPECT_TRUE(LcdGlyphTable::load({dir.file("long.bin")}).fromRom);
}

TEST(LcdGlyphTable, BuiltInTableHasSpaceDigitsAndCapitalsOnly) {
    const LcdGlyphTable t = LcdGlyphTable::builtin();
    int drawn = 0;
    for (int c = 0; c < 256; ++c) {
        bool any = false;
        for (int r = 0; r < 8; ++r) any |= t.glyphs[c][r] != 0;
        const bool expectedDrawn = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
        EXPECT_EQ(any, expectedDrawn) << c;
        drawn += any;
    }
    // Ten digits and 26 capitals.
    EXPECT_EQ(drawn, 36);
    for (const auto& [code, rows] : kRows)
        for (int r = 0; r < 8; ++r) EXPECT_EQ(t.glyphs[static_cast<uint8_t>(code)][r], rows[static_cast<size_t>(r)]);
}

TEST(LcdScreenshot, SnapshotCaptureAndFailures) {
    TempDir dir;
    LcdScreenshot shot;
    shot.setGlyphTable(LcdGlyphTable::builtin());
    LcdSnapshot s;
    std::memcpy(s.line1.data(), "HELLO 0123456789", 16);
    std::memcpy(s.line2.data(), "                ", 16);
    shot.setFolder(dir.path());
    ASSERT_TRUE(shot.capture(s));
    const std::vector<std::string> names = filesIn(dir.path());
    ASSERT_EQ(names.size(), 1u);
    // A folder that cannot be made: nothing is written.
    vq4k_test::writeText(dir.file("plain"), "x");
    // A plain file stands where the parent folder would have to be, so the folder cannot be made.
    shot.setFolder(dir.file("plain/shots"));
    EXPECT_FALSE(shot.capture(s));
    // writePng does not make the folder for its path; saveAs below does.
    EXPECT_FALSE(LcdScreenshot::writePng(dir.file("missing/a.png"), LcdScreenshot::Picture{}));
    // saveAs puts the file in the folder.
    shot.setFolder(dir.file("saved"));
    LcdScreenshot::Picture p;
    p.fill(240);
    EXPECT_TRUE(shot.saveAs(p, "x.png"));
    EXPECT_EQ(vq4k_test::readFile(dir.file("saved/x.png")).size(), 8324u);
}

// This holds only while no test in the same process captures through the shared instance, so the
// tests above each use their own LcdScreenshot.
TEST(LcdScreenshot, ProcessInstanceStartsWithTheScreenshotsFolder) {
    EXPECT_EQ(lcdScreenshot().folder(), "screenshots");
    EXPECT_EQ(lcdScreenshot().frameCounter(), 0u);
}

}  // namespace
