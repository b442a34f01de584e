// GIF: files built with giflib (a screen larger than the image, a transparent index, interlaced
// or not) against the pixels they hold; saving refused naming PNG; the refusals of damaged files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imaging/io.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using imaging::FileFormat;
using imaging::IoError;
using imaging::IoStatus;
using io_test::Bytes;
using io_test::cat;
using io_test::cut;
using io_test::encode;
using io_test::expect_refusals;
using io_test::have_pillow;
using io_test::le;
using io_test::load;
using io_test::text;
using test_support::bytes_of;

// The expected pixels are worked out here from the index array, so the loader is held to a result
// that doesn't come from it. The loaded image must have the size of the screen, 11 x 13, and not
// that of the 6 x 9 image placed on it.
TEST(IoGif, ImageOnItsScreenWithTransparencyInterlacedOrNot) {
    const std::vector<GifColorType> colours = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
    // The margins all differ in size or side: 2 columns left, 3 right, 3 rows above, 1 below, so
    // swapped offsets would show. Nine rows give every interlace pass something to hold: rows 0
    // and 8, then 4, then 2 and 6, then the odd ones.
    const int sw = 11, sh = 13, left = 2, top = 3, fw = 6, fh = 9;
    Bytes indices;
    // Row 0 is 0 1 2 3 0 1 and row 1 is 2 3 0 1 2 3, so neighbouring rows differ and each row
    // contains the transparent index 2.
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x) indices.push_back(std::uint8_t((x + 2 * y) % 4));
    for (bool interlaced : {false, true}) {
        // -1 stands for no transparent index, which must load without an alpha channel.
        for (int transparent : {-1, 2}) {
            SCOPED_TRACE(std::string(interlaced ? "interlaced" : "plain") + (transparent >= 0 ? " transparent" : ""));
            const Bytes file = io_test::giflib_file(sw, sh, left, top, fw, fh, indices, transparent, interlaced, 3, colours);
            ASSERT_EQ(imaging::detect_format(file.data(), file.size()), FileFormat::Gif);
            imaging::ImagePtr image = load(file);
            ASSERT_TRUE(image);
            const int d = transparent >= 0 ? 4 : 3;
            ASSERT_EQ(image->w(), sw);
            ASSERT_EQ(image->h(), sh);
            ASSERT_EQ(image->d(), d);
            // Expected: the screen transparent (or the background colour 3), the image's colours
            // inside it, its transparent index with alpha 0.
            Bytes expected;
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x) {
                    const bool inside = x >= left && x < left + fw && y >= top && y < top + fh;
                    // Screen pixel (2, 3) maps to index 0 of the array and (7, 11) to 8 * 6 + 5 =
                    // 53, its last.
                    const int index = inside ? indices[std::size_t(y - top) * fw + (x - left)] : -1;
                    if (index < 0 && d == 4) {
                        expected.insert(expected.end(), {0, 0, 0, 0});
                        continue;
                    }
                    const GifColorType& c = colours[index < 0 ? 3 : index];
                    expected.insert(expected.end(), {c.Red, c.Green, c.Blue});
                    // A transparent pixel inside the image keeps its palette colour, here 0, 200,
                    // 0, unlike the all-zero pixels around the image.
                    if (d == 4) expected.push_back(index == transparent ? 0 : 255);
                }
            EXPECT_EQ(bytes_of(image.get()), expected);
        }
    }
}

TEST(IoGif, SavingIsRefusedNamingPng) {
    test_support::Image image(io_test::photo_like(5, 5, 3, 1));
    io_test::TempDir dir;
    const std::string path = dir.path() + "/out.gif";
    IoStatus status;
    EXPECT_FALSE(imaging::save_image(image.get(), path.c_str(), FileFormat::ByExtension, {}, &status));
    EXPECT_EQ(status.code, IoError::Unsupported);
    EXPECT_NE(status.message.find("PNG"), std::string::npos) << status.message;
    // The refusal must leave nothing in the directory, neither an empty out.gif nor a temporary
    // file.
    EXPECT_EQ(dir.entries(), 0u);
    Bytes out;
    EXPECT_FALSE(imaging::encode_image(image.get(), FileFormat::Gif, &out, {}, &status));
    EXPECT_EQ(status.code, IoError::Unsupported);
    EXPECT_TRUE(out.empty());
}

TEST(IoGif, DamagedFilesAreRefusedWithTheirCodes) {
    const std::vector<GifColorType> colours = {{0, 0, 0}, {255, 255, 255}};
    Bytes indices(30 * 20);
    // Gives runs of three equal pixels: i = 0..2 yield 0, i = 3..5 yield 7, 9, 11 and so 1.
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = std::uint8_t((i * 7 / 3) % 2);
    const Bytes file = io_test::giflib_file(30, 20, 0, 0, 30, 20, indices, -1, false, 0, colours);
    // The screen descriptor's size is bytes 6..9: a 65535 x 65535 screen.
    Bytes bomb = file;
    bomb[6] = bomb[7] = bomb[8] = bomb[9] = 0xFF;
    // 13 is the 6-byte signature plus the 7-byte screen descriptor; 6 is two colours of three
    // bytes.
    Bytes no_image = cut(file, 13 + 6);  // header, screen, global table
    no_image.push_back(0x3B);            // trailer
    expect_refusals({
        {"cut in the image data", cut(file, file.size() - 8), IoError::Truncated, "GIF: data ends early"},
        {"cut in the screen", cut(file, 9), IoError::Truncated, "GIF: data ends early"},
        {"signature only", text("GIF8"), IoError::Truncated, "GIF: data ends inside the signature"},
        {"65535 x 65535 screen", bomb, IoError::TooLarge, "GIF: image of 65535 x 65535 exceeds"},
        {"no image", no_image, IoError::Corrupt, "GIF: the file holds no image"},
    });
}

}  // namespace
