// imaging::draw_line: the pixels of each path with both end points, either argument order,
// clipping against an independent walk, extreme end points, the alpha rule and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using test_support::Bytes;
using test_support::bytes_of;
using Pixel = std::pair<int, int>;  // x, y

// The pixels of a depth-3 image that are not black.
std::set<Pixel> painted(const Fl_RGB_Image* image) {
    // Assumes depth 3 with no padding between rows: in a 21-pixel-wide image, pixel (2, 1) starts
    // at byte (21 + 2) * 3 = 69. One non-zero channel is enough to count, so a line drawn in black
    // over black would go unseen.
    const Bytes b = bytes_of(image);
    std::set<Pixel> out;
    for (int y = 0; y < image->h(); ++y)
        for (int x = 0; x < image->w(); ++x) {
            const std::size_t i = (std::size_t(y) * image->w() + x) * 3;
            if (b[i] || b[i + 1] || b[i + 2]) out.insert({x, y});
        }
    return out;
}

// The pixel list is turned into a set before comparing, so its order is free and a duplicate would
// go unnoticed.
struct LineCase {
    int x1, y1, x2, y2;
    std::vector<Pixel> pixels;
};

class LinePixels : public ::testing::TestWithParam<LineCase> {};

TEST_P(LinePixels, PaintsExactlyTheListedPixelsInEitherOrder) {
    const LineCase& c = GetParam();
    const std::set<Pixel> expected(c.pixels.begin(), c.pixels.end());
    for (bool swapped : {false, true}) {
        // Each direction gets a fresh black image; on a shared one, the pixels of the first pass
        // would hide any that the swapped pass leaves out.
        test_support::Image image(imaging::create_filled_image(12, 12, 3, 0x000000FFu));
        if (swapped)
            imaging::draw_line(image.get(), c.x2, c.y2, c.x1, c.y1, 0xFF5555FFu);
        else
            imaging::draw_line(image.get(), c.x1, c.y1, c.x2, c.y2, 0xFF5555FFu);
        EXPECT_EQ(painted(image.get()), expected) << "swapped " << swapped;
        // The set only shows that a pixel is not black. This checks the exact value: 0xFF5555FF
        // holds red, green and blue in its top three bytes and alpha in the lowest, giving 255,
        // 85, 85.
        const Bytes b = bytes_of(image.get());
        for (const Pixel& p : expected) {
            const std::size_t i = (std::size_t(p.second) * 12 + p.first) * 3;
            EXPECT_EQ(Bytes(b.begin() + i, b.begin() + i + 3), (Bytes{255, 85, 85}));
        }
    }
}

// Both ends are included, so run(2, 9, 5) gives eight pixels on row 5; x0 greater than x1 gives
// none.
std::vector<Pixel> run(int x0, int x1, int y) {
    std::vector<Pixel> v;
    for (int x = x0; x <= x1; ++x) v.push_back({x, y});
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LinePixels,
    ::testing::Values(
        LineCase{2, 5, 9, 5, run(2, 9, 5)},
        LineCase{0, 0, 10, 2,
                 {{10, 2}, {9, 2}, {8, 2}, {7, 1}, {6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 0}, {1, 0},
                  {0, 0}}},
        LineCase{0, 0, 2, 10,
                 {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {2, 8}, {2, 9},
                  {2, 10}}},
        LineCase{0, 0, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        LineCase{0, 5, 5, 0, {{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 1}, {5, 0}}},
        LineCase{4, 4, 4, 4, {{4, 4}}},
        LineCase{3, 9, 3, 1,
                 {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {3, 8}, {3, 9}}},
        // Off the image: only the pixels inside are painted.
        LineCase{-3, 2, 4, 2, run(0, 4, 2)},
        LineCase{7, 11, 7, 20, {{7, 11}}},
        LineCase{12, 0, 12, 5, {}},
        LineCase{5, -1, 15, -1, {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
        // "from_2_5_to_9_5"; a negative coordinate reads "minus3".
        auto number = [](int v) { return (v < 0 ? "minus" : "") + std::to_string(v < 0 ? -v : v); };
        // GoogleTest accepts only letters, digits and underscores here and needs each name to be
        // unique, so two cases with the same four coordinates would clash.
        const LineCase& c = info.param;
        return "from_" + number(c.x1) + "_" + number(c.y1) + "_to_" + number(c.x2) + "_" +
               number(c.y2);
    });

// The walk as written out for a single pixel sink, without any clipping shortcut.
std::vector<Pixel> reference_walk(std::int64_t x1, std::int64_t y1, std::int64_t x2,
                                  std::int64_t y2) {
    // The arguments are 64-bit so that differences and their doubles cannot overflow for int
    // coordinates. The cost is one step per pixel of the longer axis, wherever the image lies, so
    // use it only for lines of modest length.
    std::vector<Pixel> out;
    auto put = [&](std::int64_t x, std::int64_t y) { out.push_back({int(x), int(y)}); };
    if (x1 == x2) {
        for (std::int64_t y = std::max(y1, y2); y >= std::min(y1, y2); --y) put(x1, y);
    } else if (y1 == y2) {
        for (std::int64_t x = std::min(x1, x2); x <= std::max(x1, x2); ++x) put(x, y1);
    } else if (std::llabs(y2 - y1) < std::llabs(x2 - x1)) {
        // A shallow line is walked from its larger x down to the smaller, whichever end was passed
        // first. That fixed direction is what makes swapped arguments give the same pixels, even
        // where the rounding is a tie.
        const bool first_big = x1 > x2;
        const std::int64_t xb = first_big ? x1 : x2, yb = first_big ? y1 : y2;
        const std::int64_t xs = first_big ? x2 : x1, ys = first_big ? y2 : y1;
        const std::int64_t dx = xb - xs, m = std::llabs(yb - ys), s = yb >= ys ? 1 : -1;
        std::int64_t d = 2 * m - dx, o = 0;
        for (std::int64_t x = xb; x >= xs; --x) {
            put(x, yb - o);
            // Zero counts as a step, so ties move to the next row. For (0, 0) to (10, 2), d starts
            // at 2 * 2 - 10 = -6 and reads -6, -2, 2 at columns 10, 9, 8; the 2 moves the row, so
            // column 7 is the first on row 1, with d = -14.
            if (d < 0) {
                d += 2 * m;
            } else {
                d += 2 * (m - dx);
                o += s;
            }
        }
    } else {
        // Steep lines are walked from the smaller y upwards. Exact diagonals come here too, since
        // the shallow test is strict: for (0, 0) to (5, 5), d starts at 5 and changes by 0, so the
        // column moves on every row.
        const bool first_small = y1 < y2;
        const std::int64_t xs = first_small ? x1 : x2, ys = first_small ? y1 : y2;
        const std::int64_t xb = first_small ? x2 : x1, yb = first_small ? y2 : y1;
        const std::int64_t n = yb - ys, m = std::llabs(xb - xs), s = xb >= xs ? 1 : -1;
        std::int64_t d = 2 * m - n, o = 0;
        for (std::int64_t y = ys; y <= yb; ++y) {
            put(xs + o, y);
            if (d < 0) {
                d += 2 * m;
            } else {
                d += 2 * (m - n);
                o += s;
            }
        }
    }
    return out;
}

TEST(DrawLine, LinesReachingFarOutsideMatchTheFullWalkClippedPerPixel) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coordinate(-3000, 3000);
    // Reaches eight pixels beyond the 21 x 17 image on the left and top and somewhat more on the
    // right and bottom, so these lines mix inside, crossing and missing ones.
    std::uniform_int_distribution<int> near(-8, 28);
    for (int i = 0; i < 400; ++i) {
        // Half the lines have both ends near the image, the others reach far outside.
        auto pick = [&] { return i % 2 ? coordinate(rng) : near(rng); };
        // The four declarators are initialised left to right, so the fixed seed yields the same
        // lines on each run with a given library. Passing the picks directly as call arguments
        // would leave their order unspecified.
        const int x1 = pick(), y1 = pick(), x2 = pick(), y2 = pick();
        test_support::Image image(imaging::create_filled_image(21, 17, 3, 0x000000FFu));
        imaging::draw_line(image.get(), x1, y1, x2, y2, 0xFFFFFFFFu);
        // Pixels are filtered only after the whole walk, so clipping cannot disturb the error
        // term. A drawing routine that skips the outside part must enter the image with the same
        // term and offset.
        std::set<Pixel> expected;
        for (const Pixel& p : reference_walk(x1, y1, x2, y2))
            if (p.first >= 0 && p.first < 21 && p.second >= 0 && p.second < 17) expected.insert(p);
        ASSERT_EQ(painted(image.get()), expected)
            << "(" << x1 << ", " << y1 << ") - (" << x2 << ", " << y2 << ")";
    }
}

TEST(DrawLine, EndPointsAtTheIntegerLimitsDoNotOverflow) {
    // The expected pixels are written by hand because the reference walk would have to store about
    // 2^32 of them for each of these lines.
    struct Case {
        int x1, y1, x2, y2;
        std::set<Pixel> expected;
    };
    // From (INT_MAX, 1) the shallow walk reaches offset 1 after 2^31 steps (where x = -1), so
    // every column of the image is still on row 1. The 45-degree diagonal steps once per row.
    const Case cases[] = {
        {INT_MIN, 0, INT_MAX, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, {{0, 0}, {1, 1}, {2, 2}}},
        {INT_MIN, 2, INT_MAX, 2, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},
        {3, INT_MAX, 3, INT_MIN, {{3, 0}, {3, 1}, {3, 2}}},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN + 1, {{0, 0}, {1, 1}, {2, 2}}},
    };
    // In the last case the x extent is one more than the y extent. By the walk above, d starts at
    // 2^32 - 3 and loses 2 per column, so it is still 1 at column 1 and the row moves once more:
    // column 0 lands on row 0, the last pixel before a row repeats.
    for (const Case& c : cases) {
        test_support::Image image(imaging::create_filled_image(4, 3, 3, 0x000000FFu));
        imaging::draw_line(image.get(), c.x1, c.y1, c.x2, c.y2, 0xFFFFFFFFu);
        EXPECT_EQ(painted(image.get()), c.expected)
            << "(" << c.x1 << ", " << c.y1 << ") - (" << c.x2 << ", " << c.y2 << ")";
    }
}

// The old value times (1 - a) is cut to an integer before the new share is added. For 200 over
// 100: 49.8 becomes 49, plus 100.39 gives 149.39, stored as 149; without the first cut it would be
// 150. Likewise 255 over 255 gives 126 + 128 = 254.
TEST(DrawLine, TranslucentColoursTruncateTheFadedValueFirst) {
    struct Case {
        std::uint8_t component, old_value, expected;
    };
    // Alpha 0x80: a = 0.50196081.
    const Case cases[] = {{255, 0, 128}, {0, 255, 126}, {255, 255, 254}, {200, 100, 149}};
    for (const Case& c : cases) {
        // Three pixels in one row, of which the line covers the first two; the third must keep its
        // old value, which shows that the line stops at its end point.
        Bytes px(3 * 3, c.old_value);
        test_support::Image image(test_support::make_image(3, 1, 3, px));
        // The component is widened before the shift, because a byte promotes to int and 200 << 24
        // does not fit in one.
        const imaging::Rgba color =
            (imaging::Rgba{c.component} << 24) | (imaging::Rgba{c.component} << 16) |
            (imaging::Rgba{c.component} << 8) | 0x80u;
        imaging::draw_line(image.get(), 0, 0, 1, 0, color);
        EXPECT_EQ(bytes_of(image.get()),
                  (Bytes{c.expected, c.expected, c.expected, c.expected, c.expected, c.expected,
                         c.old_value, c.old_value, c.old_value}))
            << int(c.component) << " over " << int(c.old_value);
    }
}

TEST(DrawLine, AlphaZeroChangesNothingAndDepthFourKeepsItsAlphaByte) {
    const Bytes before = test_support::random_bytes(6 * 5 * 4, 3);
    test_support::Image image(test_support::make_image(6, 5, 4, before));
    imaging::draw_line(image.get(), 0, 0, 5, 4, 0xFFFFFF00u);
    EXPECT_EQ(bytes_of(image.get()), before);

    // An opaque line along row 2, whose pixels start at byte 48. Colour bytes must be replaced
    // exactly, while the fourth byte is compared with the random one from before, still valid
    // because the first call changed nothing.
    imaging::draw_line(image.get(), 0, 2, 5, 2, 0x5555FFFFu);
    const Bytes after = bytes_of(image.get());
    for (int x = 0; x < 6; ++x) {
        const std::size_t i = (2 * 6 + x) * 4;
        EXPECT_EQ(Bytes(after.begin() + i, after.begin() + i + 4),
                  (Bytes{0x55, 0x55, 0xFF, before[i + 3]}));
    }
}

TEST(DrawLine, RefusesBadImagesAndNeverUncaches) {
    imaging::draw_line(nullptr, 0, 0, 3, 3, 0xFFFFFFFFu);  // no effect, no crash

    // Depth 2 is refused. The fill value 9 differs from both black and the white being drawn, so a
    // stray write would show.
    Bytes two(4 * 4 * 2, 9);
    test_support::CountingImage shallow(two, 4, 4, 2);
    imaging::draw_line(&shallow, 0, 0, 3, 3, 0xFFFFFFFFu);
    EXPECT_EQ(two, Bytes(4 * 4 * 2, 9));

    test_support::CountingImage no_pixels(4, 4, 3);
    imaging::draw_line(&no_pixels, 0, 0, 3, 3, 0xFFFFFFFFu);
    EXPECT_EQ(no_pixels.uncached, 0);

    // A drawing that succeeds must not call uncache() either; the changed first byte proves that
    // this call was not just another refusal.
    Bytes three(4 * 4 * 3, 0);
    test_support::CountingImage counted(three, 4, 4, 3);
    imaging::draw_line(&counted, 0, 0, 3, 3, 0xFFFFFFFFu);
    EXPECT_EQ(three[0], 255);
    EXPECT_EQ(counted.uncached, 0);
    EXPECT_EQ(shallow.uncached, 0);
}

}  // namespace
