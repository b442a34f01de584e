// Anti-aliased lines: exact bytes of shallow, steep and diagonal lines in both argument orders,
// clipping pixel by pixel, opacity from the alpha byte, refusals, and the row-band form that
// the scene's parallel drawing relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/aa_lines_detail.h"
#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using Pixel = std::array<std::uint8_t, 3>;

// An image over a vector filled with one colour (serially: these tests make many small images,
// and a parallel fill per image would only add thread start-ups).
struct TestImage {
    std::vector<std::uint8_t> pixels;
    Fl_RGB_Image object;
    Fl_RGB_Image* image = &object;
    TestImage(int w, int h, int d, imaging::Rgba fill)
        : pixels(fill_pixels(w, h, d, fill)), object(pixels.data(), w, h, d) {}
    static std::vector<std::uint8_t> fill_pixels(int w, int h, int d, imaging::Rgba fill) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * d);
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = static_cast<std::uint8_t>(fill >> (24 - 8 * (i % d)));
        return px;
    }
    std::uint8_t* at(int x, int y) {
        return imaging::detail::mutable_pixels_of(image) + (y * image->w() + x) * image->d();
    }
    Pixel rgb(int x, int y) {
        const std::uint8_t* p = at(x, y);
        return {p[0], p[1], p[2]};
    }
    std::vector<std::uint8_t> bytes() const { return test_support::bytes_of(image); }
};

struct Painted {
    int x, y;
    Pixel rgb;
};

// Draws one line on a black 12 x 8 image and checks that exactly `painted` changed.
void expect_exactly(int x1, int y1, int x2, int y2, imaging::Rgba color,
                    const std::vector<Painted>& painted) {
    TestImage img(12, 8, 3, 0x00000000u);
    imaging::draw_line_aa(img.image, x1, y1, x2, y2, color);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 12; ++x) {
            Pixel expected{0, 0, 0};
            for (const Painted& p : painted)
                if (p.x == x && p.y == y) expected = p.rgb;
            EXPECT_EQ(img.rgb(x, y), expected) << "pixel (" << x << ", " << y << ") of line ("
                                               << x1 << ", " << y1 << ") - (" << x2 << ", " << y2
                                               << ")";
        }
    }
}

constexpr imaging::Rgba kRed = 0xFF5555FFu;
constexpr Pixel kFullRed{255, 85, 85};

TEST(DrawLineAa, AxisAndDiagonalLinesPaintWholePixelsAndSkipTheLastEndPoint) {
    struct Case {
        int x1, y1, x2, y2;
        std::vector<Painted> painted;
    };
    const std::vector<Painted> horizontal = {{2, 5, kFullRed}, {3, 5, kFullRed}, {4, 5, kFullRed},
                                             {5, 5, kFullRed}, {6, 5, kFullRed}, {7, 5, kFullRed},
                                             {8, 5, kFullRed}};
    const std::vector<Painted> vertical = {
        {3, 1, kFullRed}, {3, 2, kFullRed}, {3, 3, kFullRed}, {3, 4, kFullRed}, {3, 5, kFullRed}};
    // A diagonal counts as steep: one pixel per row, the last row left alone.
    const std::vector<Painted> falling = {
        {1, 1, kFullRed}, {2, 2, kFullRed}, {3, 3, kFullRed}, {4, 4, kFullRed}};
    const std::vector<Painted> rising = {
        {5, 1, kFullRed}, {4, 2, kFullRed}, {3, 3, kFullRed}, {2, 4, kFullRed}};
    const Case cases[] = {
        {2, 5, 9, 5, horizontal}, {9, 5, 2, 5, horizontal}, {3, 1, 3, 6, vertical},
        {3, 6, 3, 1, vertical},   {1, 1, 5, 5, falling},    {5, 5, 1, 1, falling},
        {5, 1, 1, 5, rising},     {1, 5, 5, 1, rising},
    };
    for (const Case& c : cases) expect_exactly(c.x1, c.y1, c.x2, c.y2, kRed, c.painted);
}

TEST(DrawLineAa, ShallowLineSplitsTheOpacityByTheAccumulatedPosition) {
    // g = 0.3: the row position is 0, 0.3, 0.6, ... added up in single precision (2.6999998 at
    // column 9), each step painting the two rows around it. Column 10 stays black.
    const std::vector<Painted> painted = {
        {0, 0, {255, 85, 85}},  {1, 0, {178, 59, 59}}, {1, 1, {76, 25, 25}},
        {2, 0, {101, 33, 33}},  {2, 1, {153, 51, 51}}, {3, 0, {25, 8, 8}},
        {3, 1, {229, 76, 76}},  {4, 1, {203, 67, 67}}, {4, 2, {51, 17, 17}},
        {5, 1, {127, 42, 42}},  {5, 2, {127, 42, 42}}, {6, 1, {51, 17, 17}},
        {6, 2, {203, 67, 67}},  {7, 2, {229, 76, 76}}, {7, 3, {25, 8, 8}},
        {8, 2, {153, 51, 51}},  {8, 3, {101, 33, 33}}, {9, 2, {76, 25, 25}},
        {9, 3, {178, 59, 59}},
    };
    expect_exactly(0, 0, 10, 3, kRed, painted);
    expect_exactly(10, 3, 0, 0, kRed, painted);
}

TEST(DrawLineAa, PixelsOutsideTheImageAreSkippedOneByOne) {
    struct Case {
        int x1, y1, x2, y2;
        std::vector<Painted> painted;
    };
    const Case cases[] = {
        // The start column -1 rounds to 0: one step, at (0, 4).
        {-1, 4, 0, 4, {{0, 4, kFullRed}}},
        {-5, 2, 5, 2,
         {{0, 2, kFullRed}, {1, 2, kFullRed}, {2, 2, kFullRed}, {3, 2, kFullRed}, {4, 2, kFullRed}}},
        {10, 6, 10, 20, {{10, 6, kFullRed}, {10, 7, kFullRed}}},
        {11, 0, 15, 0, {{11, 0, kFullRed}}},
        {-20, -5, -3, -30, {}},
        {100, 100, 200, 150, {}},
        {-40, 20, 60, 9, {}},  // passes below the image
        {7, 7, 7, 7, {}},      // coincident end points paint nothing
    };
    for (const Case& c : cases) expect_exactly(c.x1, c.y1, c.x2, c.y2, kRed, c.painted);
}

TEST(DrawLineAa, OpacityComesFromTheAlphaByteAndTruncates) {
    struct Case {
        imaging::Rgba color;
        imaging::Rgba background;
        Pixel expected;
    };
    const Case cases[] = {
        {0x66FF663Fu, 0x00000000u, {25, 63, 25}},
        {0x66FF663Fu, 0xFFFFFFFFu, {217, 254, 217}},  // 255 over 255 comes out as 254
        {0xFF5555FFu, 0xFFFFFFFFu, {255, 85, 85}},
        {0xFF5555FFu, 0x12345600u, {255, 85, 85}},
        {0xFFFE8001u, 0x00000000u, {1, 0, 0}},        // alpha 1: only a 255 component shows
        {0xFFFFFF00u, 0x12345600u, {0x12, 0x34, 0x56}},  // alpha 0 changes nothing
    };
    for (const Case& c : cases) {
        TestImage img(6, 3, 3, c.background);
        imaging::draw_line_aa(img.image, 1, 1, 4, 1, c.color);
        for (int x = 1; x < 4; ++x)
            EXPECT_EQ(img.rgb(x, 1), c.expected) << std::hex << c.color << " on " << c.background;
        Pixel untouched{static_cast<std::uint8_t>(c.background >> 24),
                        static_cast<std::uint8_t>(c.background >> 16),
                        static_cast<std::uint8_t>(c.background >> 8)};
        EXPECT_EQ(img.rgb(4, 1), untouched);
        EXPECT_EQ(img.rgb(1, 0), untouched);
    }
}

TEST(DrawLineAa, BlendTruncatesEveryByteUnderEveryAlpha) {
    // Whole-weight pixels of a horizontal line get old * (1 - a) + colour * a in single
    // precision, truncated: checked for every alpha byte over every old byte value.
    const imaging::Rgba colors[] = {0xFF5555u, 0x00FF80u, 0x123456u, 0xFFFFFFu, 0x000000u};
    for (const imaging::Rgba rgb : colors) {
        for (std::uint32_t alpha = 0; alpha < 256; ++alpha) {
            TestImage img(256, 1, 3, 0x00000000u);
            for (int x = 0; x < 256; ++x) {
                std::uint8_t* p = img.at(x, 0);
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(255 - x);
                p[2] = static_cast<std::uint8_t>(x * 7);
            }
            const std::vector<std::uint8_t> before = img.bytes();
            imaging::draw_line_aa(img.image, 0, 0, 256, 0, (rgb << 8) | alpha);
            const float a = static_cast<float>(alpha) * 0.003921569f;
            const std::vector<std::uint8_t> after = img.bytes();
            for (std::size_t i = 0; i < after.size(); ++i) {
                const auto q = static_cast<float>((rgb >> (16 - 8 * (i % 3))) & 0xFFu);
                const float keep = 1.0f - a;
                const float old_part = static_cast<float>(before[i]) * keep;
                const float new_part = q * a;
                const auto expected = static_cast<std::uint8_t>(static_cast<int>(old_part + new_part));
                ASSERT_EQ(after[i], expected) << "alpha " << alpha << ", byte " << i << ", colour "
                                              << std::hex << rgb;
            }
        }
    }
}

TEST(DrawLineAa, DepthFourKeepsTheAlphaByte) {
    TestImage img(12, 8, 4, 0x10203040u);
    imaging::draw_line_aa(img.image, 0, 0, 10, 3, kRed);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(img.at(x, y)[3], 0x40) << x << ", " << y;
    EXPECT_EQ(img.rgb(0, 0), kFullRed);
    EXPECT_EQ(img.rgb(5, 1), (Pixel{135, 58, 66}));  // half of (255, 85, 85) over (16, 32, 48)
}

TEST(DrawLineAa, RefusesImagesItCannotPaint) {
    imaging::draw_line_aa(nullptr, 0, 0, 5, 5, kRed);  // must not crash

    Fl_RGB_Image no_pixels(static_cast<const uchar*>(nullptr), 4, 4, 3);
    imaging::draw_line_aa(&no_pixels, 0, 0, 3, 3, kRed);

    for (int depth : {1, 2}) {
        std::vector<std::uint8_t> bytes(6 * 4 * depth, 7);
        Fl_RGB_Image shallow(bytes.data(), 6, 4, depth);
        imaging::draw_line_aa(&shallow, 0, 0, 5, 3, kRed);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 7; }))
            << "depth " << depth;
    }
}

// ---- the row-band form ---------------------------------------------------------------------

struct Line {
    int x1, y1, x2, y2;
    imaging::Rgba color;
};

// Lines of every kind across a 40 x 30 canvas: both slopes and axes, end points outside on every
// side, very long and very flat lines whose accumulated position drifts, and one that only grazes.
std::vector<Line> assorted_lines() {
    std::vector<Line> lines = {
        {0, 0, 39, 29, 0xFF5555FFu},      {39, 0, 0, 29, 0x5555FFFFu},
        {-10, 15, 50, 15, 0x66FF663Fu},   {20, -10, 20, 45, 0x66FF663Fu},
        {-100, 80, 140, -60, 0xFF5555FFu}, {-5000, 3, 5000, 27, 0x5555FFFFu},
        {-300000, 28, 300000, 1, 0x66FF663Fu}, {3, -400000, 37, 400000, 0xFF5555FFu},
        {0, 29, 39, 30, 0x66FF663Fu},     {10, 31, 30, 29, 0xFF5555FFu},
        {-7, -2, 60, -1, 0x5555FFFFu},    {5, 5, 5, 5, 0xFF5555FFu},
    };
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> coordinate(-30, 70);
    const imaging::Rgba colors[] = {0xFF5555FFu, 0x5555FFFFu, 0x66FF663Fu};
    for (int i = 0; i < 300; ++i)
        lines.push_back({coordinate(random), coordinate(random), coordinate(random),
                         coordinate(random), colors[i % 3]});
    return lines;
}

TEST(DrawLineAaRows, BandsInAnyOrderAddUpToTheWholeLine) {
    // Band boundaries at every row (and some wider bands), visited bottom-up, so a wrong skip or
    // an early stop in any band shows as a differing byte.
    const std::vector<std::vector<int>> splits = {
        {0, 30}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30},
        {-5, 7, 8, 19, 35}, {0, 15, 30}};
    for (const Line& line : assorted_lines()) {
        TestImage whole(40, 30, 3, 0x20406000u);
        imaging::draw_line_aa(whole.image, line.x1, line.y1, line.x2, line.y2, line.color);
        for (const auto& bounds : splits) {
            TestImage banded(40, 30, 3, 0x20406000u);
            for (std::size_t b = bounds.size() - 1; b > 0; --b)
                imaging::detail::draw_line_aa_rows(banded.image, line.x1, line.y1, line.x2,
                                                   line.y2, line.color, bounds[b - 1], bounds[b]);
            ASSERT_EQ(banded.bytes(), whole.bytes())
                << "line (" << line.x1 << ", " << line.y1 << ") - (" << line.x2 << ", "
                << line.y2 << "), " << bounds.size() - 1 << " bands";
        }
    }
}

TEST(DrawLineAaRows, ALaterStepWithTheAccumulatedPositionContinuesTheSameWalk) {
    // Starting a steep line at a band's first row, or a shallow one at the image's first column,
    // with the position the walk reaches there, paints the same bytes as the whole walk.
    for (const Line& line : assorted_lines()) {
        const imaging::detail::AaLineWalk walk = imaging::detail::set_up_line_aa(
            line.x1, line.y1, line.x2, line.y2, line.color);
        for (int band_begin : {0, 3, 11, 29}) {
            TestImage whole(40, 30, 3, 0x20406000u);
            imaging::detail::paint_line_aa(whole.image, walk, 0, walk.start, band_begin, 30);
            std::int64_t step = walk.shallow ? -walk.first : band_begin - walk.first;
            step = std::max<std::int64_t>(step, 0);
            TestImage later(40, 30, 3, 0x20406000u);
            imaging::detail::paint_line_aa(later.image, walk, step,
                                           imaging::detail::advance_line_aa(walk, walk.start, step),
                                           band_begin, 30);
            ASSERT_EQ(later.bytes(), whole.bytes())
                << "line (" << line.x1 << ", " << line.y1 << ") - (" << line.x2 << ", "
                << line.y2 << ") from row " << band_begin;
        }
    }
}

TEST(DrawLineAaRows, PaintsNothingOutsideItsRows) {
    TestImage img(40, 30, 3, 0x00000000u);
    for (const Line& line : assorted_lines())
        imaging::detail::draw_line_aa_rows(img.image, line.x1, line.y1, line.x2, line.y2,
                                           line.color, 10, 20);
    for (int y = 0; y < 30; ++y) {
        if (y >= 10 && y < 20) continue;
        for (int x = 0; x < 40; ++x) ASSERT_EQ(img.rgb(x, y), (Pixel{0, 0, 0})) << x << ", " << y;
    }
    // Empty and reversed ranges paint nothing at all.
    TestImage untouched(40, 30, 3, 0x00000000u);
    imaging::detail::draw_line_aa_rows(untouched.image, 0, 0, 39, 29, kRed, 12, 12);
    imaging::detail::draw_line_aa_rows(untouched.image, 0, 0, 39, 29, kRed, 20, 10);
    imaging::detail::draw_line_aa_rows(untouched.image, 0, 0, 39, 29, kRed, 30, 99);
    const auto bytes = untouched.bytes();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
