// Thumbnails: the reduction a load chooses for a box (worked by hand from ceil(side / n) >= box),
// the sizes and centred crops of fitting and filling, and the thumbnail's bytes, which are those
// of the reduced load followed by imaging::rescale (and imaging::crop).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io.h"
#include "imaging/io/io_detail.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using imaging::ImagePtr;
using imaging::IoError;
using imaging::IoStatus;
using imaging::LoadOptions;
using imaging::ResizeFilterKind;
using imaging::ThumbnailOptions;

// One row for choose_shrink. Width and height are the sides as stored in the file, while the box
// is meant for the picture once it is upright, so orientation decides whether the box is swapped
// before the sides are compared: the rows swap it for 6 and 8 and keep it for 0 and 3.
struct ShrinkCase {
    const char* what;
    std::uint64_t width, height;
    int orientation;
    std::uint32_t box_width, box_height;
    int shrink;  // LoadOptions::shrink
    // The divisor n of the chosen 1/n load: 8 is the strongest reduction in the table and 1 is a
    // full-size load.
    int expected;
};

// Rows next to each other differ in one respect, so a failure points to one rule. For 4000 x 1000
// in a 160 x 160 box, 1/8 gives 500 x 125 and 125 is short of 160, while 1/4 gives 1000 x 250 and
// covers it. With orientation 6 the 160 x 600 box becomes 600 x 160: 1/8 gives 500 < 600, 1/4
// gives 1000 x 250, so the answer is 4.
const ShrinkCase kShrinkCases[] = {
    {"a photo far larger than the box: 500 x 375 at 1/8", 4000, 3000, 0, 160, 160, 1, 8},
    {"exact fit at 1/8: 160 x 120", 1280, 960, 0, 160, 120, 1, 8},
    {"exact fit at 1/4: 1/8 would give 80 x 60", 640, 480, 0, 160, 120, 1, 4},
    {"exact fit at 1/2", 320, 240, 0, 160, 120, 1, 2},
    {"sides rounded up: ceil(1273 / 8) = 160", 1273, 960, 0, 160, 120, 1, 8},
    {"one pixel short at 1/8: ceil(1272 / 8) = 159", 1272, 960, 0, 160, 120, 1, 4},
    {"the height binds: 1000 / 8 = 125 < 160", 4000, 1000, 0, 160, 160, 1, 4},
    {"the width binds: 1000 / 8 = 125 < 160", 1000, 4000, 0, 160, 160, 1, 4},
    {"the box as large as the photo: no reduction", 160, 120, 0, 160, 120, 1, 1},
    {"a box larger than the photo: no reduction", 100, 80, 0, 160, 160, 1, 1},
    {"a box larger on one side only: no reduction", 4000, 100, 0, 160, 160, 1, 1},
    {"the box is upright: orientation 6 swaps it to 600 x 160", 4000, 1000, 6, 160, 600, 1, 4},
    {"orientation 0 keeps the box as given: 1000 / 2 < 600", 4000, 1000, 0, 160, 600, 1, 1},
    {"orientation 3 (half turn) keeps it too", 4000, 1000, 3, 160, 600, 1, 1},
    {"orientation 8 swaps it", 4000, 1000, 8, 160, 600, 1, 4},
    {"the box takes the place of shrink", 4000, 3000, 0, 160, 160, 2, 8},
    {"no box: shrink 4 as asked", 4000, 3000, 0, 0, 0, 4, 4},
    {"half a box (width only) counts as none", 4000, 3000, 0, 160, 0, 2, 2},
    {"no box: a shrink other than 1, 2, 4, 8 is 1", 4000, 3000, 0, 0, 0, 3, 1},
};

// Calls the chooser directly with plain sizes, so no file is encoded or decoded and the large
// photos in the table cost nothing.
TEST(ChooseShrink, TheLargestReductionKeepingBothSidesAtLeastTheBox) {
    for (const ShrinkCase& c : kShrinkCases) {
        LoadOptions options;
        options.shrink = c.shrink;
        // Both sides of the box must be nonzero for it to count. With one of them 0 the chooser
        // falls back to shrink, as the row with a 160 x 0 box and shrink 2 shows.
        options.at_least_width = c.box_width;
        options.at_least_height = c.box_height;
        EXPECT_EQ(imaging::io_detail::choose_shrink(c.width, c.height, c.orientation, options),
                  c.expected)
            << c.what;
    }
}

// One row for thumbnail_geometry, whose result has two stages: the size the whole image is scaled
// to, then the rectangle of that scaled image which is kept. In the fitting rows the rectangle is
// the whole scaled image at 0, 0.
struct GeometryCase {
    const char* what;
    std::uint32_t width, height, box_width, box_height;
    bool crop, enlarge;
    std::uint32_t scaled_width, scaled_height, x, y, out_width, out_height;
};

const GeometryCase kGeometryCases[] = {
    {"landscape fits by its width", 4000, 3000, 160, 160, false, false, 160, 120, 0, 0, 160, 120},
    {"portrait fits by its height", 3000, 4000, 160, 160, false, false, 120, 160, 0, 0, 120, 160},
    {"the other side rounded: 4000 / 30 = 133.3", 4000, 3000, 160, 100, false, false, 133, 100, 0, 0, 133, 100},
    {"a side never below 1", 1, 1000, 160, 160, false, false, 1, 160, 0, 0, 1, 160},
    {"the loaded image's own size", 160, 120, 160, 160, false, false, 160, 120, 0, 0, 160, 120},
    {"smaller than the box: not enlarged", 100, 80, 160, 160, false, false, 100, 80, 0, 0, 100, 80},
    {"smaller than the box, enlarge: 1.6 times", 100, 80, 160, 160, false, true, 160, 128, 0, 0, 160, 128},
    {"crop: 500 x 375 covers 160 x 160 at 213 x 160, cut 26 from the left", 500, 375, 160, 160, true, false, 213, 160, 26, 0, 160, 160},
    {"crop: portrait cut from the top and bottom", 375, 500, 160, 160, true, false, 160, 213, 0, 26, 160, 160},
    {"crop: a wide box on a 4:3 photo", 4000, 3000, 160, 90, true, false, 160, 120, 0, 15, 160, 90},
    {"crop: the exact proportions leave nothing to cut", 640, 480, 160, 120, true, false, 160, 120, 0, 0, 160, 120},
    {"crop: smaller than the box, not enlarged: the whole image", 100, 80, 160, 160, true, false, 100, 80, 0, 0, 100, 80},
    {"crop: smaller on one side only: the box shrinks to it there", 300, 100, 160, 160, true, false, 300, 100, 70, 0, 160, 100},
    {"crop, enlarge: 100 x 80 doubled, cut 20 from the left", 100, 80, 160, 160, true, true, 200, 160, 20, 0, 160, 160},
};

TEST(ThumbnailGeometry, FitInsideOrFillFromTheCentre) {
    for (const GeometryCase& c : kGeometryCases) {
        ThumbnailOptions options;
        options.crop = c.crop;
        options.enlarge = c.enlarge;
        const imaging::ThumbnailGeometry g =
            imaging::thumbnail_geometry(c.width, c.height, c.box_width, c.box_height, options);
        EXPECT_EQ(g.scaled_width, c.scaled_width) << c.what;
        EXPECT_EQ(g.scaled_height, c.scaled_height) << c.what;
        EXPECT_EQ(g.x, c.x) << c.what;
        EXPECT_EQ(g.y, c.y) << c.what;
        EXPECT_EQ(g.width, c.out_width) << c.what;
        EXPECT_EQ(g.height, c.out_height) << c.what;
    }
}

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one. A failed encoding is therefore reported here and the caller goes on with
// whatever bytes there are.
io_test::Bytes encoded(const Fl_RGB_Image* image, imaging::FileFormat format) {
    std::vector<std::uint8_t> bytes;
    IoStatus status;
    EXPECT_TRUE(imaging::encode_image(image, format, &bytes, imaging::SaveOptions(), &status))
        << status.message;
    return bytes;
}

// One row of the end-to-end test: the photo to encode, the thumbnail to ask for, and the steps
// that should give the same bytes.
struct BytesCase {
    const char* what;
    imaging::FileFormat format;
    int width, height;
    std::uint32_t box_width, box_height;
    bool crop;
    ResizeFilterKind filter;
    // The rescale of the reduced load and the rectangle kept, worked from the sizes by hand.
    std::uint32_t scaled_width, scaled_height, x, y, out_width, out_height;
};

// The scaled sizes follow from the reduced load. For 603 x 1001 and a box of 100, 1/8 gives 76 x
// 126 and 76 is too narrow, so 1/4 is loaded as 151 x 251; fitting that by its height gives 151 x
// 100 / 251 = 60.2, so 60 x 100. The PNG row scales 400 x 300 to 85 x 64 and cuts (85 - 64) / 2 =
// 10 from the left.
const BytesCase kBytesCases[] = {
    {"JPEG fit: 1/4 gives 320 x 240", imaging::FileFormat::Jpeg, 1280, 960, 160, 160, false, ResizeFilterKind::Lanczos3, 160, 120, 0, 0, 160, 120},
    {"JPEG crop", imaging::FileFormat::Jpeg, 1280, 960, 160, 160, true, ResizeFilterKind::Lanczos3, 213, 160, 26, 0, 160, 160},
    {"JPEG exact fit at 1/8", imaging::FileFormat::Jpeg, 1280, 960, 160, 120, false, ResizeFilterKind::Bicubic, 160, 120, 0, 0, 160, 120},
    {"JPEG portrait, odd sides", imaging::FileFormat::Jpeg, 603, 1001, 100, 100, false, ResizeFilterKind::Lanczos3, 60, 100, 0, 0, 60, 100},
    {"PNG (loaded whole) crop", imaging::FileFormat::Png, 400, 300, 64, 64, true, ResizeFilterKind::Bilinear, 85, 64, 10, 0, 64, 64},
};

// Builds the expected image from the separate public steps and asks for the same bytes from both
// thumbnail entry points, so a change to the load, the rescale or the crop inside the thumbnail
// path shows up as a difference.
TEST(Thumbnail, IsTheReducedLoadFollowedByRescale) {
    for (const BytesCase& c : kBytesCases) {
        SCOPED_TRACE(c.what);
        ImagePtr photo(io_test::photo_like(c.width, c.height, 3, 7));
        const io_test::Bytes file = encoded(photo.get(), c.format);
        io_test::TempDir dir;
        // The name has no extension, so the format has to be found without one.
        const std::string path = dir.path() + "/photo";
        io_test::write_file(path, file);

        LoadOptions reduced;
        // The same box that the thumbnail calls get as arguments; it makes this load pick the
        // reduction they are expected to pick.
        reduced.at_least_width = c.box_width;
        reduced.at_least_height = c.box_height;
        IoStatus status;
        ImagePtr loaded(imaging::load_image_from_memory(file.data(), file.size(), &status, reduced));
        ASSERT_TRUE(loaded) << status.message;
        ImagePtr scaled(imaging::rescale(loaded.get(), c.scaled_width, c.scaled_height, c.filter));
        ASSERT_TRUE(scaled);
        // Run for the fitting rows as well, where the rectangle covers the whole scaled image, so
        // that one sequence serves both kinds.
        ImagePtr expected(imaging::crop(scaled.get(), c.x, c.y, c.out_width, c.out_height));
        ASSERT_TRUE(expected);

        ThumbnailOptions options;
        options.crop = c.crop;
        ImagePtr from_memory(imaging::thumbnail_from_memory(file.data(), file.size(), c.box_width,
                                                            c.box_height, c.filter, options,
                                                            &status));
        ASSERT_TRUE(from_memory) << status.message;
        EXPECT_TRUE(status.ok());
        EXPECT_EQ(test_support::bytes_of(from_memory.get()), test_support::bytes_of(expected.get()));
        // bytes_of gives pixel bytes without the sides, so the size needs its own check: 160 x 120
        // and 120 x 160 hold equally many bytes.
        EXPECT_EQ(from_memory->w(), int(c.out_width));
        EXPECT_EQ(from_memory->h(), int(c.out_height));
        ImagePtr from_path(imaging::thumbnail(path.c_str(), c.box_width, c.box_height, c.filter,
                                              options, &status));
        ASSERT_TRUE(from_path) << status.message;
        EXPECT_EQ(test_support::bytes_of(from_path.get()), test_support::bytes_of(expected.get()));
    }
}

// Leaves out filter, options and status. The expected image is made from the photo itself, not
// from a decoded file, which works because PNG is lossless and loaded whole; a JPEG would differ.
// 640 x 480 fits 100 x 100 at 100 x 75.
TEST(Thumbnail, DefaultsToLanczos3AndFitting) {
    ImagePtr photo(io_test::photo_like(640, 480, 3, 9));
    const io_test::Bytes file = encoded(photo.get(), imaging::FileFormat::Png);
    ImagePtr made(imaging::thumbnail_from_memory(file.data(), file.size(), 100, 100));
    ASSERT_TRUE(made);
    ImagePtr expected(imaging::rescale(photo.get(), 100, 75, ResizeFilterKind::Lanczos3));
    EXPECT_EQ(test_support::bytes_of(made.get()), test_support::bytes_of(expected.get()));
}

// Takes the path without any encoding or loading, so the result must equal rescale and crop of the
// source alone.
TEST(Thumbnail, AnImageInMemoryIsRescaledAndCropped) {
    ImagePtr photo(test_support::random_image(90, 40, 4, 3));
    ThumbnailOptions options;
    options.crop = true;
    // Needed because the height of 40 is below the box's 50; without it the image would keep its
    // size and the result would be 50 x 40.
    options.enlarge = true;
    // 90 x 40 fills 50 x 50 at 113 x 50 (90 x 1.25 = 112.5, rounded up); 31 cut from the left.
    ImagePtr made(imaging::make_thumbnail(photo.get(), 50, 50, ResizeFilterKind::Bicubic, options));
    ASSERT_TRUE(made);
    ImagePtr scaled(imaging::rescale(photo.get(), 113, 50, ResizeFilterKind::Bicubic));
    ImagePtr expected(imaging::crop(scaled.get(), 31, 0, 50, 50));
    EXPECT_EQ(test_support::bytes_of(made.get()), test_support::bytes_of(expected.get()));
    // The fourth channel must survive both the rescale and the crop.
    EXPECT_EQ(made->d(), 4);
}

// Compares concurrent calls with a single call made beforehand, so state shared between calls
// would show as differing bytes. The threads share the encoded file and the options, which they
// only read.
TEST(Thumbnail, ManyThreadsAtOnceGiveTheSameBytes) {
    ImagePtr photo(io_test::photo_like(800, 600, 3, 11));
    const io_test::Bytes file = encoded(photo.get(), imaging::FileFormat::Jpeg);
    ThumbnailOptions crop;
    crop.crop = true;
    ImagePtr alone(imaging::thumbnail_from_memory(file.data(), file.size(), 90, 90,
                                                  ResizeFilterKind::Lanczos3, crop));
    ASSERT_TRUE(alone);
    const io_test::Bytes expected = test_support::bytes_of(alone.get());
    // Sized before the threads start, so the vector does not move and each thread writes to its
    // own element without a lock.
    std::vector<io_test::Bytes> made(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < made.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                ImagePtr image(imaging::thumbnail_from_memory(file.data(), file.size(), 90, 90,
                                                              ResizeFilterKind::Lanczos3, crop));
                // Gtest checks are left to the main thread. A thread that got no image at all
                // leaves its element empty, which cannot equal the expected bytes.
                if (image) made[t] = test_support::bytes_of(image.get());
            }
        });
    // The results may be read only after the joins, and a std::thread destroyed while still
    // joinable ends the process.
    for (std::thread& t : threads) t.join();
    for (const io_test::Bytes& bytes : made) EXPECT_EQ(bytes, expected);
}

// Each refusal must return null and also set a code that tells the causes apart. One status object
// serves all the calls, so a call has to overwrite what the one before it left.
TEST(Thumbnail, RefusalsCarryTheirReason) {
    IoStatus status;
    EXPECT_EQ(imaging::thumbnail("/nonexistent/photo.jpg", 160, 160, ResizeFilterKind::Lanczos3,
                                 ThumbnailOptions(), &status),
              nullptr);
    EXPECT_EQ(status.code, IoError::CannotOpen);
    EXPECT_NE(status.message.find("/nonexistent/photo.jpg"), std::string::npos) << status.message;

    ImagePtr photo(io_test::photo_like(64, 48, 3, 5));
    io_test::Bytes file = encoded(photo.get(), imaging::FileFormat::Jpeg);
    EXPECT_EQ(imaging::thumbnail_from_memory(file.data(), file.size(), 0, 160,
                                             ResizeFilterKind::Lanczos3, ThumbnailOptions(),
                                             &status),
              nullptr);
    EXPECT_EQ(status.code, IoError::BadArgument);
    EXPECT_EQ(imaging::thumbnail_from_memory(file.data(), file.size(), 16, 16,
                                             static_cast<ResizeFilterKind>(9), ThumbnailOptions(),
                                             &status),
              nullptr);
    EXPECT_EQ(status.code, IoError::BadArgument);

    // Half of a valid JPEG must be refused as truncated, not turned into a thumbnail of the part
    // that is there. The whole file is no longer available after this, so the checks above come
    // first.
    file.resize(file.size() / 2);
    EXPECT_EQ(imaging::thumbnail_from_memory(file.data(), file.size(), 16, 16,
                                             ResizeFilterKind::Lanczos3, ThumbnailOptions(),
                                             &status),
              nullptr);
    EXPECT_EQ(status.code, IoError::Truncated) << status.message;

    const io_test::Bytes png = encoded(photo.get(), imaging::FileFormat::Png);
    ThumbnailOptions options;
    // Without enlarge a huge box would simply leave the 64 x 48 image at its own size. With it the
    // ratio is 60000 / 64 = 937.5, asking for 60000 x 45000, or 2.7 thousand million pixels.
    options.enlarge = true;
    EXPECT_EQ(imaging::thumbnail_from_memory(png.data(), png.size(), 60000, 60000, ResizeFilterKind::Box, options, &status),
              nullptr);
    EXPECT_EQ(status.code, IoError::TooLarge) << status.message;

    // Here the limit is on the load, not on the box: the image has 64 x 48 = 3072 pixels against a
    // budget of 100, so the modest 16 x 16 request is refused too.
    options.load.pixel_budget = 100;
    EXPECT_EQ(imaging::thumbnail_from_memory(png.data(), png.size(), 16, 16, ResizeFilterKind::Box, options, &status),
              nullptr);
    EXPECT_EQ(status.code, IoError::TooLarge) << status.message;
}

}  // namespace
