// The trail pass against the same toolkit steps made one by one, its margin, the canvases too low
// for a trail, the release and the timing hook.
#include "app/trail.h"
#include "imaging/imaging.h"
#include "tests/test_support.h"

#include <FL/Fl_RGB_Image.H>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using test_support::bytes_of;
using test_support::patterned_canvas;

// What one trail pass must leave on a copy of `source`, made with the toolkit step by step.
std::vector<std::uint8_t> expected_after_trail(const Fl_RGB_Image* source) {
    Fl_RGB_Image* expected = imaging::crop(source, 0, 0, source->w(), source->h());
    const std::uint32_t w = source->w(), h = source->h(), m = w / 40;
    Fl_RGB_Image* cropped = imaging::crop(expected, m, m, w - 2 * m, h - 2 * m);
    EXPECT_NE(cropped, nullptr);
    Fl_RGB_Image* trail = imaging::rescale(cropped, w, h, imaging::ResizeFilterKind::Bicubic);
    imaging::discard_image(&cropped);
    EXPECT_NE(trail, nullptr);
    EXPECT_TRUE(imaging::blur_in_place(trail, 4));
    EXPECT_TRUE(imaging::adjust_brightness_in_place(trail, -2.0));
    EXPECT_TRUE(imaging::draw_image_on_image(expected, trail, 0, 0, 0.4f));
    imaging::discard_image(&trail);
    std::vector<std::uint8_t> result = bytes_of(expected);
    imaging::discard_image(&expected);
    return result;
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

// One pass equals crop, bicubic rescale, blur by 4, brightness -2 and a 0.4 blend, made by hand;
// the second size is narrower than 40 pixels, so the crop is the whole canvas (m = 0).
TEST_F(TrailTest, OnePassEqualsTheToolkitStepsMadeOneByOne) {
    for (const auto& size : {std::pair<int, int>{160, 90}, std::pair<int, int>{33, 21}}) {
        canvas = patterned_canvas(size.first, size.second);
        const std::vector<std::uint8_t> before = bytes_of(canvas);
        const std::vector<std::uint8_t> expected = expected_after_trail(canvas);
        ASSERT_NE(expected, before) << "the fixture must show the pass";

        build_and_blend_trail();
        ASSERT_NE(trail_image, nullptr);
        EXPECT_EQ(trail_image->w(), size.first);
        EXPECT_EQ(trail_image->h(), size.second);
        EXPECT_EQ(bytes_of(canvas), expected) << size.first << " x " << size.second;

        release_trail();
        EXPECT_EQ(trail_image, nullptr);
        imaging::discard_image(&canvas);
    }
}

// Height 2m gives an empty crop (which must still be released), height below 2m a refused one.
TEST_F(TrailTest, CanvasNoHigherThanTwiceTheMarginGetsNoTrail) {
    for (const auto& size : {std::pair<int, int>{400, 20}, std::pair<int, int>{400, 19},
                            std::pair<int, int>{1280, 64}, std::pair<int, int>{1280, 1}}) {
        canvas = patterned_canvas(size.first, size.second);
        const std::vector<std::uint8_t> before = bytes_of(canvas);
        build_and_blend_trail();
        EXPECT_EQ(trail_image, nullptr) << size.first << " x " << size.second;
        EXPECT_EQ(bytes_of(canvas), before) << size.first << " x " << size.second;
        release_trail();
        imaging::discard_image(&canvas);
    }
}

TEST_F(TrailTest, ReleaseWithoutTrailChangesNothing) {
    canvas = patterned_canvas(64, 48);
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
    canvas = patterned_canvas(120, 80);
    for (int frame = 0; frame < 40; ++frame) {
        build_and_blend_trail();
        ASSERT_NE(trail_image, nullptr);
        release_trail();
        ASSERT_EQ(trail_image, nullptr);
    }
}

TEST_F(TrailTest, TimingHookMeasuresWithoutChangingThePixels) {
    canvas = patterned_canvas(160, 90);
    const std::vector<std::uint8_t> expected = expected_after_trail(canvas);
    TrailTimings timings;
    timings.crop_ms = timings.rescale_ms = timings.blur_ms = timings.darken_ms =
        timings.blend_ms = -1.0;
    trail_timings = &timings;
    build_and_blend_trail();
    EXPECT_EQ(bytes_of(canvas), expected);
    for (double ms : {timings.crop_ms, timings.rescale_ms, timings.blur_ms, timings.darken_ms,
                      timings.blend_ms})
        EXPECT_GE(ms, 0.0);
}

}  // namespace
