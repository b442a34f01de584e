// The trail pass: fixed results on canvases of one colour, the outward drift of its zoom, its
// margin, the canvases too low for a trail, the release and the timing hook.
#include "app/trail.h"
#include "imaging/imaging.h"
#include "tests/test_support.h"

#include <FL/Fl_RGB_Image.H>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using test_support::bytes_of;
using test_support::patterned_image;

// A canvas of one colour (depth 3).
Fl_RGB_Image* uniform_canvas(int width, int height, std::uint8_t r, std::uint8_t g,
                             std::uint8_t b) {
    return imaging::create_filled_image(static_cast<std::uint32_t>(width),
                                        static_cast<std::uint32_t>(height), 3,
                                        (std::uint32_t{r} << 24) | (std::uint32_t{g} << 16) |
                                            (std::uint32_t{b} << 8) | 0xFFu);
}

// Where byte 0 is largest among columns [from, to) of a row, or among rows [from, to) of a column.
int brightest_column(const Fl_RGB_Image* image, int row, int from, int to) {
    const std::vector<std::uint8_t> b = bytes_of(image);
    int best = from;
    for (int x = from + 1; x < to; ++x)
        if (b[(row * image->w() + x) * 3] > b[(row * image->w() + best) * 3]) best = x;
    return best;
}
int brightest_row(const Fl_RGB_Image* image, int column, int from, int to) {
    const std::vector<std::uint8_t> b = bytes_of(image);
    int best = from;
    for (int y = from + 1; y < to; ++y)
        if (b[(y * image->w() + column) * 3] > b[(best * image->w() + column) * 3]) best = y;
    return best;
}

class TrailTest : public ::testing::Test {
protected:
    void TearDown() override {
        release_trail();
        imaging::discard_image(&canvas);
        trail_timings = nullptr;
    }
};

TEST(TrailMargin, IsWidthOverForty) {
    EXPECT_EQ(trail_margin(0), 0u);
    EXPECT_EQ(trail_margin(39), 0u);
    EXPECT_EQ(trail_margin(40), 1u);
    EXPECT_EQ(trail_margin(1280), 32u);
    EXPECT_EQ(trail_margin(1919), 47u);
}

// A canvas of one colour stays one colour through the crop, the zoom and the blur, so one pass
// gives each byte v the blend of v and its darkened value d = floor(0.98 v + 0.5) at weight
// w = (0.4 x 0.003921569) x 255 = 0.40000004 in single precision: trunc(v (1 - w) + d w).
// Worked out apart from the toolkit (Python, single precision): 25 -> 25 (d 25), 26 -> 25 (d 25),
// 51 -> 50 (d 50), 100 -> 99 (d 98), 128 -> 126 (d 125), 200 -> 198 (d 196), 255 -> 253 (d 250).
// The second size is narrower than 40 pixels, so its crop is the whole canvas (margin 0).
TEST_F(TrailTest, UniformCanvasFadesTowardItsDarkenedSelf) {
    struct Case {
        std::uint8_t rgb[3];
        std::uint8_t trail[3];
        std::uint8_t after[3];
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{25, 26, 51}, {25, 25, 50}, {25, 25, 50}},
        {{100, 128, 200}, {98, 125, 196}, {99, 126, 198}},
        {{255, 255, 255}, {250, 250, 250}, {253, 253, 253}},
    };
    for (const auto& size : {std::pair<int, int>{160, 90}, std::pair<int, int>{33, 21}}) {
        for (const Case& c : cases) {
            canvas = uniform_canvas(size.first, size.second, c.rgb[0], c.rgb[1], c.rgb[2]);
            build_and_blend_trail();
            ASSERT_NE(trail_image, nullptr);
            EXPECT_EQ(trail_image->w(), size.first);
            EXPECT_EQ(trail_image->h(), size.second);
            const std::size_t pixels = static_cast<std::size_t>(size.first) * size.second;
            std::vector<std::uint8_t> trail, after;
            for (std::size_t p = 0; p < pixels; ++p) {
                trail.insert(trail.end(), c.trail, c.trail + 3);
                after.insert(after.end(), c.after, c.after + 3);
            }
            EXPECT_EQ(bytes_of(trail_image), trail) << int(c.rgb[0]) << " " << size.first;
            EXPECT_EQ(bytes_of(canvas), after) << int(c.rgb[0]) << " " << size.first;
            release_trail();
            EXPECT_EQ(trail_image, nullptr);
            imaging::discard_image(&canvas);
        }
    }
}

// The crop and zoom move everything away from the centre: on a 160 x 90 canvas (margin 4) a
// line at column 20 reappears in the trail near column 16.9 ((20 - 4 + 0.5) x 160 / 152 - 0.5)
// and one at column 140 near 143.2; a line at row 10 near row 6.6, one at row 80 near 83.5. The
// blur widens them but keeps their place.
TEST_F(TrailTest, TrailDriftsOutwardsFromTheCentre) {
    canvas = uniform_canvas(160, 90, 0, 0, 0);
    std::uint8_t* p = imaging::detail::mutable_pixels_of(canvas);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            if (x == 20 || x == 140 || y == 10 || y == 80)
                std::memset(p + (y * 160 + x) * 3, 255, 3);
    build_and_blend_trail();
    ASSERT_NE(trail_image, nullptr);
    // Row 45 and column 60 are crossed only by the lines that run the other way.
    const int left = brightest_column(trail_image, 45, 0, 80);
    const int right = brightest_column(trail_image, 45, 80, 160);
    const int top = brightest_row(trail_image, 60, 0, 45);
    const int bottom = brightest_row(trail_image, 60, 45, 90);
    EXPECT_TRUE(left >= 16 && left <= 17) << left;
    EXPECT_TRUE(right >= 143 && right <= 144) << right;
    EXPECT_TRUE(top >= 6 && top <= 7) << top;
    EXPECT_TRUE(bottom >= 83 && bottom <= 84) << bottom;
    // The blur spreads a one-pixel line over many columns; the zoom alone (bicubic, support 2)
    // would leave nothing 6 columns away.
    const std::vector<std::uint8_t> b = bytes_of(trail_image);
    EXPECT_GT(b[(45 * 160 + left - 6) * 3], 0);
    EXPECT_GT(b[(45 * 160 + left + 6) * 3], 0);
}

// Height 2m gives an empty crop (which must still be released), height below 2m a refused one.
TEST_F(TrailTest, CanvasNoHigherThanTwiceTheMarginGetsNoTrail) {
    for (const auto& size : {std::pair<int, int>{400, 20}, std::pair<int, int>{400, 19},
                            std::pair<int, int>{1280, 64}, std::pair<int, int>{1280, 1}}) {
        canvas = patterned_image(size.first, size.second, 3);
        const std::vector<std::uint8_t> before = bytes_of(canvas);
        build_and_blend_trail();
        EXPECT_EQ(trail_image, nullptr) << size.first << " x " << size.second;
        EXPECT_EQ(bytes_of(canvas), before) << size.first << " x " << size.second;
        release_trail();
        imaging::discard_image(&canvas);
    }
}

TEST_F(TrailTest, ReleaseWithoutTrailChangesNothing) {
    canvas = patterned_image(64, 48, 3);
    const std::vector<std::uint8_t> before = bytes_of(canvas);
    ASSERT_EQ(trail_image, nullptr);
    release_trail();
    release_trail();
    EXPECT_EQ(trail_image, nullptr);
    EXPECT_EQ(bytes_of(canvas), before);
}

TEST_F(TrailTest, NoCanvasDoesNothing) {
    ASSERT_EQ(canvas, nullptr);
    build_and_blend_trail();
    EXPECT_EQ(trail_image, nullptr);
    release_trail();
}

// Many frames in a row: every trail is released within its frame (the sanitizer build reports
// any leak).
TEST_F(TrailTest, ManyFramesReleaseEveryTrail) {
    canvas = patterned_image(120, 80, 3);
    for (int frame = 0; frame < 40; ++frame) {
        build_and_blend_trail();
        ASSERT_NE(trail_image, nullptr);
        release_trail();
        ASSERT_EQ(trail_image, nullptr);
    }
}

// The hook fills in every stage's duration and changes no pixel: the same canvas with and without
// it ends up with the same bytes.
TEST_F(TrailTest, TimingHookMeasuresWithoutChangingThePixels) {
    canvas = patterned_image(160, 90, 3);
    build_and_blend_trail();
    const std::vector<std::uint8_t> unhooked = bytes_of(canvas);
    release_trail();
    imaging::discard_image(&canvas);

    canvas = patterned_image(160, 90, 3);
    const double unset = std::numeric_limits<double>::quiet_NaN();
    TrailTimings timings;
    timings.crop_ms = timings.rescale_ms = timings.blur_ms = timings.darken_ms =
        timings.blend_ms = unset;
    trail_timings = &timings;
    build_and_blend_trail();
    EXPECT_EQ(bytes_of(canvas), unhooked);
    for (double ms : {timings.crop_ms, timings.rescale_ms, timings.blur_ms, timings.darken_ms,
                      timings.blend_ms})
        EXPECT_FALSE(std::isnan(ms)) << "a stage was not measured";
}

}  // namespace
