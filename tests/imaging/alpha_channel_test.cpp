// The alpha channel operations: map extraction and constant maps, alpha from an opacity or a map,
// the in-place scale, factor limiting (NaN included) and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using test_support::Bytes;
using test_support::bytes_of;

// A map handed out by the toolkit, released with array delete.
struct Map {
    // Null until a call stores an array here, and delete[] on null does nothing, so a Map is also
    // fine after a refusal.
    std::uint8_t* bytes = nullptr;
    ~Map() { delete[] bytes; }
    // n is not checked against the array, so assert the returned count first.
    Bytes first(std::size_t n) const { return Bytes(bytes, bytes + n); }
};

// Every ordered comparison with NaN is false, so it can slip through a plain range check; the
// tests expect it to act as factor 0.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ExtractAlphaMap, MeanOfDepthThreeAndRedOfDepthFourScaledByTheLimitedFactor) {
    struct Case {
        int depth;
        Bytes pixel;
        float factor;
        std::uint8_t expected;
    };
    // The mean of 10, 20 and 31 is 20.33, cut to 20. A factor of 7 acts as 1 and -3 as 0. Depth 4
    // takes red alone, whatever the alpha byte, while depth 5 is averaged like depth 3: (90 + 60 +
    // 30) / 3 = 60. Half of 255 is 127.5 and gives 127.
    const Case cases[] = {
        {3, {10, 20, 31}, 1.0f, 20},     {3, {10, 20, 31}, 0.5f, 10},
        {4, {200, 0, 0, 0}, 1.0f, 200},  {4, {200, 0, 0, 255}, 1.0f, 200},
        {3, {10, 20, 31}, 7.0f, 20},     {3, {10, 20, 31}, -3.0f, 0},
        {4, {200, 9, 9, 9}, kNaN, 0},    {5, {90, 60, 30, 0, 0}, 1.0f, 60},
        {4, {255, 0, 0, 0}, 0.5f, 127},
    };
    for (const Case& c : cases) {
        Bytes px;
        // Two equal pixels, so a wrong step from one pixel to the next shows in the second entry.
        for (int i = 0; i < 2; ++i) px.insert(px.end(), c.pixel.begin(), c.pixel.end());
        test_support::Image image(test_support::make_image(2, 1, c.depth, px));
        Map map;
        // An assertion that stops the test, because first(2) would read through a null pointer
        // after a refusal.
        ASSERT_EQ(imaging::extract_alpha_map(&map.bytes, image.get(), c.factor), 2u);
        EXPECT_EQ(map.first(2), (Bytes{c.expected, c.expected}))
            << "depth " << c.depth << " factor " << c.factor;
    }
}

TEST(ExtractAlphaMap, KeepsRowMajorOrder) {
    // Random bytes on an image that is not square, so swapped rows and columns would show.
    const Bytes px = test_support::random_bytes(4 * 3 * 3, 11);
    test_support::Image image(test_support::make_image(4, 3, 3, px));
    Map map;
    ASSERT_EQ(imaging::extract_alpha_map(&map.bytes, image.get(), 1.0f), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(map.bytes[i], (px[i * 3] + px[i * 3 + 1] + px[i * 3 + 2]) / 3) << i;
}

TEST(ExtractAlphaMap, RefusalsReturnZeroAndLeaveOutAlone) {
    Bytes px(4 * 4, 1);
    test_support::CountingImage depth_two(px, 2, 4, 2);
    test_support::CountingImage no_pixels(2, 2, 3);
    test_support::CountingImage no_columns(px, 0, 2, 3);
    test_support::CountingImage no_rows(px, 2, 0, 3);
    // 40000 x 40000 x 4 bytes do not fit in 32 bits (nothing is read before the refusal).
    test_support::CountingImage huge(px, 40000, 40000, 3);
    // out starts at a real address, so storing either null or a new array on refusal would be
    // noticed.
    std::uint8_t sentinel = 0;
    std::uint8_t* out = &sentinel;
    EXPECT_EQ(imaging::extract_alpha_map(&out, nullptr, 1.0f), 0u);
    // The casts give the list one element type; a braced list of different pointer types would not
    // compile.
    for (const Fl_RGB_Image* image : {static_cast<const Fl_RGB_Image*>(&depth_two),
                                      static_cast<const Fl_RGB_Image*>(&no_pixels),
                                      static_cast<const Fl_RGB_Image*>(&no_columns),
                                      static_cast<const Fl_RGB_Image*>(&no_rows),
                                      static_cast<const Fl_RGB_Image*>(&huge)})
        EXPECT_EQ(imaging::extract_alpha_map(&out, image, 1.0f), 0u);
    EXPECT_EQ(out, &sentinel);
}

TEST(MakeAlphaMap, FillsWithTheLevel) {
    for (int level : {255, 0, 77}) {
        Map map;
        ASSERT_EQ(imaging::make_alpha_map(&map.bytes, 4, 3, std::uint8_t(level)), 12u);
        EXPECT_EQ(map.first(12), Bytes(12, std::uint8_t(level)));
    }
    // An empty map is no refusal: the count is 0, yet an array is handed out and must still be
    // released.
    Map empty;
    EXPECT_EQ(imaging::make_alpha_map(&empty.bytes, 0, 3, 9), 0u);
    EXPECT_NE(empty.bytes, nullptr);

    std::uint8_t sentinel = 0;
    std::uint8_t* out = &sentinel;
    // 70000 x 70000 is 4,900,000,000, which cut to 32 bits would look like a plausible
    // 605,032,704.
    EXPECT_EQ(imaging::make_alpha_map(&out, 70000, 70000, 9), 0u);  // 2^32 bytes and more
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(imaging::make_alpha_map(nullptr, 4, 3, 9), 0u);
}

TEST(AddAlphaChannel, ScalesTheOpaqueOrOwnAlphaByTheLimitedOpacity) {
    struct Case {
        int depth;
        Bytes pixel;
        float opacity;
        Bytes expected;
    };
    // Depth 3 starts from opaque: 255 * 0.5 = 127.5, cut to 127. Depth 4 scales its own alpha: 200
    // * 0.25 = 50. Depth 5 also starts from opaque, so its fourth byte, 6, plays no part and the
    // result is 255.
    const Case cases[] = {
        {3, {1, 2, 3}, 0.5f, {1, 2, 3, 127}},        {3, {1, 2, 3}, 2.0f, {1, 2, 3, 255}},
        {3, {1, 2, 3}, 0.0f, {1, 2, 3, 0}},          {3, {1, 2, 3}, kNaN, {1, 2, 3, 0}},
        {4, {9, 8, 7, 200}, 0.25f, {9, 8, 7, 50}},   {4, {9, 8, 7, 200}, 1.0f, {9, 8, 7, 200}},
        {5, {9, 8, 7, 6, 5}, 1.0f, {9, 8, 7, 255}},  {3, {1, 2, 3}, -1.0f, {1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        Bytes px = c.pixel;
        // The second copy comes from c.pixel, as inserting a vector's own range into itself is
        // undefined.
        px.insert(px.end(), c.pixel.begin(), c.pixel.end());
        test_support::Image image(test_support::make_image(1, 2, c.depth, px));
        test_support::Image result(imaging::add_alpha_channel(image.get(), c.opacity));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->w(), 1);
        EXPECT_EQ(result->h(), 2);
        // The result has depth 4 whatever the source depth, so the fifth byte of depth 5 is
        // dropped.
        EXPECT_EQ(result->d(), 4);
        Bytes expected = c.expected;
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(bytes_of(result.get()), expected) << "opacity " << c.opacity;
        EXPECT_EQ(bytes_of(image.get()), px);  // the source is only read
    }
}

TEST(ApplyAlphaMap, SetsAlphaInRowMajorOrderOnlyWhenTheLengthMatches) {
    const Bytes px = test_support::random_bytes(4 * 3 * 3, 5);
    test_support::Image image(test_support::make_image(4, 3, 3, px));
    Bytes map(12);
    // The values 1, 11, 21 up to 111 are all different, so an entry put on the wrong pixel cannot
    // go unseen.
    for (int i = 0; i < 12; ++i) map[i] = std::uint8_t(10 * i + 1);
    test_support::Image result(imaging::apply_alpha_map(image.get(), map.data(), 12));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->d(), 4);
    const Bytes out = bytes_of(result.get());
    // Colour moves from 3 bytes per pixel to 4, so the two offsets grow at different rates.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(Bytes(out.begin() + i * 4, out.begin() + i * 4 + 3),
                  Bytes(px.begin() + i * 3, px.begin() + i * 3 + 3));
        EXPECT_EQ(out[i * 4 + 3], map[i]);
    }

    // The same map on 5 x 3 is ignored as a whole: depth 3 stays opaque, depth 4 keeps its own.
    test_support::Image wide(test_support::random_image(5, 3, 3, 6));
    // 12 entries for 15 pixels: a new image still comes back, and not even the first 12 pixels
    // take their alpha from the map.
    test_support::Image ignored(imaging::apply_alpha_map(wide.get(), map.data(), 12));
    ASSERT_TRUE(ignored);
    const Bytes kept = bytes_of(ignored.get());
    for (int i = 0; i < 15; ++i) EXPECT_EQ(kept[i * 4 + 3], 255);

    const Bytes rgba = test_support::random_bytes(4 * 3 * 4, 8);
    test_support::Image own(test_support::make_image(4, 3, 4, rgba));
    // One short, one over, none, and the right size with the wrong sign; only an exact match may
    // apply the map.
    for (int length : {0, 11, 13, -12}) {
        test_support::Image same(imaging::apply_alpha_map(own.get(), map.data(), length));
        ASSERT_TRUE(same);
        EXPECT_EQ(bytes_of(same.get()), rgba) << length;
    }
    // Here the length does match, so the null pointer alone makes the map ignored.
    test_support::Image no_map(imaging::apply_alpha_map(own.get(), nullptr, 12));
    ASSERT_TRUE(no_map);
    EXPECT_EQ(bytes_of(no_map.get()), rgba);
}

TEST(NewAlphaImages, RefuseNullShallowAndPixelLessImages) {
    Bytes px(2 * 2 * 2, 0);
    test_support::CountingImage depth_two(px, 2, 2, 2);
    test_support::CountingImage no_pixels(2, 2, 3);
    test_support::CountingImage huge(px, 40000, 40000, 3);
    // Four entries match the 2 x 2 images, so their refusal cannot be put down to the map's
    // length.
    const Bytes map(4, 1);
    EXPECT_EQ(imaging::add_alpha_channel(nullptr, 1.0f), nullptr);
    EXPECT_EQ(imaging::apply_alpha_map(nullptr, map.data(), 4), nullptr);
    for (const Fl_RGB_Image* image : {static_cast<const Fl_RGB_Image*>(&depth_two),
                                      static_cast<const Fl_RGB_Image*>(&no_pixels),
                                      static_cast<const Fl_RGB_Image*>(&huge)}) {
        EXPECT_EQ(imaging::add_alpha_channel(image, 1.0f), nullptr);
        EXPECT_EQ(imaging::apply_alpha_map(image, map.data(), 4), nullptr);
    }
}

TEST(ScaleAlpha, FadesColourBytesOfDepthThreeAndTheAlphaOfDepthFour) {
    struct Case {
        int depth;
        Bytes pixel;
        float factor;
        Bytes expected;
    };
    // 255 * 0.1 = 25.5, cut to 25. Depth 3 has no alpha, so its colours fade instead; depth 5
    // fades its first three bytes and keeps 40 and 50. A factor of 3 acts as 1, and NaN as 0.
    const Case cases[] = {
        {3, {255, 200, 100}, 0.1f, {25, 20, 10}},
        {4, {255, 200, 100, 255}, 0.1f, {255, 200, 100, 25}},
        {3, {255, 200, 100}, 3.0f, {255, 200, 100}},
        {4, {255, 200, 100, 255}, kNaN, {255, 200, 100, 0}},
        {5, {255, 200, 100, 40, 50}, 0.5f, {127, 100, 50, 40, 50}},
    };
    for (const Case& c : cases) {
        Bytes px = c.pixel;
        // The image works directly on px, so the change made in place is read back from the
        // vector.
        test_support::CountingImage image(px, 1, 1, c.depth);
        imaging::scale_alpha(&image, c.factor);
        EXPECT_EQ(px, c.expected) << "factor " << c.factor;
        // The bytes have changed, yet the image's counter must still be 0.
        EXPECT_EQ(image.uncached, 0);
    }

    // At factor 0.5 a scaled 9 would become 4, so any write to the refused depth would show.
    Bytes two = {9, 9};
    test_support::CountingImage depth_two(two, 1, 1, 2);
    imaging::scale_alpha(&depth_two, 0.5f);
    EXPECT_EQ(two, (Bytes{9, 9}));
    // Without pixels or without an image the call must simply return, with the counter still at 0.
    test_support::CountingImage no_pixels(2, 2, 3);
    imaging::scale_alpha(&no_pixels, 0.5f);
    imaging::scale_alpha(nullptr, 0.5f);
    EXPECT_EQ(no_pixels.uncached, 0);
}

}  // namespace
