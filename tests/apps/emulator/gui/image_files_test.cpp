// Screenshot files as an independent reader (Python's struct and zlib) decodes them.
#include <gtest/gtest.h>

#include <sstream>

#include "apps/emulator/gui/image_files.h"
#include "gui_test_support.h"

using gui_test::LogCapture;
using gui_test::run;
using gui_test::TempDir;

namespace {

// Writes generated images as BMP and PNG and checks them in two ways: through a Python script's
// text output, and directly on the encoded bytes. pattern() makes the pixels, expected() turns
// them into text, and decode() fetches the script's text for the written file, so both texts must
// share one format. The remaining cases cover the BMP layout and input or paths that must be
// refused. Channel values wrap at 256: x = 7, y = 0 gives red 280, stored as 24.
RgbaImage pattern(int w, int h) {
    RgbaImage img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 40 + y);
            p[1] = static_cast<std::uint8_t>(200 - y * 30);
            p[2] = static_cast<std::uint8_t>(x * y * 17);
            p[3] = static_cast<std::uint8_t>(x * 11);  // the back buffer's alpha is not kept
        }
    return img;
}

// The decoder's view: "w h" then one hex line of RGB per row, top first.
std::string expected(const RgbaImage& img) {
    std::ostringstream s;
    s << img.width << " " << img.height << "\n";
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* p = img.pixel(x, y);
            char hex[7];
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", p[0], p[1], p[2]);
            s << hex;
        }
        s << "\n";
    }
    return s.str();
}

// The single quotes keep spaces in either path from splitting the shell command.
std::string decode(const std::string& path, int* status) {
    return run(std::string("python3 '") + VQ4K_DECODE_IMAGE + "' '" + path + "'", status);
}

}  // namespace

TEST(ScreenshotFiles, BmpAndPngDecodeToTheImage) {
    if (!gui_test::haveTool("python3")) GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    for (auto [w, h] : {std::pair{5, 3}, {1, 1}, {33, 17}}) {
        const RgbaImage img = pattern(w, h);
        for (const char* name : {"shot.bmp", "shot.png"}) {
            const std::string path = dir.file(name);
            const bool png = std::string(name).ends_with(".png");
            ASSERT_TRUE(png ? writePng(path, img) : writeBmp32(path, img));
            // Stays -1 if the command cannot be started, so the status check below fails too.
            int status = -1;
            EXPECT_EQ(decode(path, &status), expected(img)) << name << " " << w << "x" << h;
            EXPECT_EQ(status, 0) << name;
        }
    }
}

TEST(ScreenshotFiles, BmpLayoutForAWindowSizedImage) {
    const RgbaImage img = pattern(1584, 1021);
    const auto bmp = encodeBmp32(img);
    // Four bytes per pixel need no row padding: 54 + 6336 * 1021 = 6469110. The assertion also
    // guards the indexing below.
    ASSERT_EQ(bmp.size(), 54u + 1584u * 4u * 1021u);
    // The first pixel row in the file is the bottom row of the image, blue first.
    const std::uint8_t* bottomLeft = img.pixel(0, 1020);
    EXPECT_EQ(bmp[54], bottomLeft[2]);
    EXPECT_EQ(bmp[55], bottomLeft[1]);
    EXPECT_EQ(bmp[56], bottomLeft[0]);
    // The pattern's alpha is 0 at x = 0, so 255 must come from the encoder.
    EXPECT_EQ(bmp[57], 255);
}

TEST(ScreenshotFiles, NothingIsWrittenForAnEmptyImageOrAnUnwritablePath) {
    TempDir dir;
    LogCapture log;
    EXPECT_FALSE(writeBmp32(dir.file("empty.bmp"), RgbaImage{}));
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.bmp")));
    EXPECT_FALSE(writePng(dir.file("missing/shot.png"), pattern(2, 2)));
    // One line for each refused write; counted before the encodePng() call below.
    EXPECT_EQ(log.lines.size(), 2u);
    RgbaImage shortPixels = pattern(4, 4);
    // A 4 x 4 image needs 64 bytes, so its size no longer matches its dimensions.
    shortPixels.pixels.resize(10);
    EXPECT_TRUE(encodePng(shortPixels).empty());
}
