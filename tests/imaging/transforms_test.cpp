// Geometric transforms: the pixel mapping of every mirror and turn, their identities, the free
// rotation's canvas size and sampling, and the refusals.
#include <gtest/gtest.h>
#include <math.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using test_support::Bytes;
using test_support::bytes_of;
using test_support::CountingImage;
using test_support::Image;
using test_support::make_image;
using test_support::random_bytes;
using test_support::random_image;
using test_support::thread_counts;
using test_support::ThreadCount;

// A whole-pixel transform given by where source pixel (x, y) of a w x h image lands in a result
// rw pixels wide.
struct Mapping {
    std::string name;
    std::function<Fl_RGB_Image*(const Fl_RGB_Image*)> transform;
    bool turns;  // result is h x w
    std::function<void(int w, int h, int x, int y, int* ox, int* oy)> target;
};

std::vector<Mapping> mappings() {
    return {
        {"flip_vertical", imaging::flip_vertical, false,
         [](int, int h, int x, int y, int* ox, int* oy) { *ox = x, *oy = h - 1 - y; }},
        {"flip_horizontal", imaging::flip_horizontal, false,
         [](int w, int, int x, int y, int* ox, int* oy) { *ox = w - 1 - x, *oy = y; }},
        {"rotate_180", imaging::rotate_180, false,
         [](int w, int h, int x, int y, int* ox, int* oy) { *ox = w - 1 - x, *oy = h - 1 - y; }},
        {"rotate_90_clockwise", imaging::rotate_90_clockwise, true,
         [](int, int h, int x, int y, int* ox, int* oy) { *ox = h - 1 - y, *oy = x; }},
        {"rotate_90_counterclockwise", imaging::rotate_90_counterclockwise, true,
         [](int w, int, int x, int y, int* ox, int* oy) { *ox = y, *oy = w - 1 - x; }},
    };
}

struct Size {
    int w, h, d;
};
const Size sizes[] = {{1, 1, 3}, {1, 5, 3}, {6, 1, 4}, {3, 2, 3}, {7, 4, 4},
                      {8, 6, 3}, {5, 9, 5}, {4, 3, 1}, {33, 17, 4},
                      {1100, 3, 3}, {515, 2, 4}, {1024, 2, 3}};  // rows of several 256-pixel blocks

Bytes expected_mapping(const Mapping& m, const Bytes& src, int w, int h, int d) {
    const int rw = m.turns ? h : w;
    Bytes out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int ox = 0, oy = 0;
            m.target(w, h, x, y, &ox, &oy);
            for (int k = 0; k < d; ++k) out[(oy * rw + ox) * d + k] = src[(y * w + x) * d + k];
        }
    return out;
}

TEST(Transforms, EveryMirrorAndTurnMovesWholePixelsToItsPlace) {
    std::uint32_t seed = 1;
    for (const Mapping& m : mappings())
        for (const Size& s : sizes) {
            const Bytes src = random_bytes(std::size_t(s.w) * s.h * s.d, seed++);
            const Image image(make_image(s.w, s.h, s.d, src));
            const Bytes expected = expected_mapping(m, src, s.w, s.h, s.d);
            for (int threads : thread_counts()) {
                const ThreadCount count(threads);
                const Image out(m.transform(image.get()));
                ASSERT_TRUE(out) << m.name;
                EXPECT_EQ(out->w(), m.turns ? s.h : s.w) << m.name;
                EXPECT_EQ(out->h(), m.turns ? s.w : s.h) << m.name;
                EXPECT_EQ(out->d(), s.d);
                EXPECT_EQ(out->ld(), 0);
                EXPECT_EQ(bytes_of(out.get()), expected)
                    << m.name << " " << s.w << "x" << s.h << "x" << s.d << " on " << threads;
            }
            EXPECT_EQ(bytes_of(image.get()), src) << m.name << " changed its source";
        }
}

TEST(Transforms, InPlaceMirrorsEqualTheirCopiesAndUncacheOnce) {
    const std::pair<std::function<Fl_RGB_Image*(const Fl_RGB_Image*)>,
                    std::function<bool(Fl_RGB_Image*)>>
        twins[] = {{imaging::flip_vertical, imaging::flip_vertical_in_place},
                   {imaging::flip_horizontal, imaging::flip_horizontal_in_place}};
    std::uint32_t seed = 100;
    for (const auto& twin : twins)
        for (const Size& s : sizes)
            for (int threads : thread_counts()) {
                const ThreadCount count(threads);
                Bytes bytes = random_bytes(std::size_t(s.w) * s.h * s.d, seed++);
                const Image image(make_image(s.w, s.h, s.d, bytes));
                const Image copy(twin.first(image.get()));
                CountingImage target(bytes, s.w, s.h, s.d);
                EXPECT_TRUE(twin.second(&target));
                EXPECT_EQ(target.uncached, 1);
                EXPECT_EQ(bytes, bytes_of(copy.get()));
            }
}

TEST(Transforms, TwoMirrorsTwoHalfTurnsAndAQuarterTurnEachWayGiveBackTheSource) {
    using Op = Fl_RGB_Image* (*)(const Fl_RGB_Image*);
    const std::pair<Op, Op> pairs[] = {
        {imaging::flip_vertical, imaging::flip_vertical},
        {imaging::flip_horizontal, imaging::flip_horizontal},
        {imaging::rotate_180, imaging::rotate_180},
        {imaging::rotate_90_clockwise, imaging::rotate_90_counterclockwise},
        {imaging::rotate_90_counterclockwise, imaging::rotate_90_clockwise},
    };
    const Image image(random_image(13, 7, 4, 7));
    for (const auto& p : pairs) {
        const Image once(p.first(image.get()));
        const Image twice(p.second(once.get()));
        ASSERT_TRUE(twice);
        EXPECT_EQ(twice->w(), 13);
        EXPECT_EQ(twice->h(), 7);
        EXPECT_EQ(bytes_of(twice.get()), bytes_of(image.get()));
    }
}

TEST(Transforms, ThreeByTwoTurnedClockwisePutsTheTopLeftPixelTopRight) {
    // Pixels a b c / d e f (one byte each, depth 3 with all bytes equal).
    Bytes src;
    for (std::uint8_t v : {'a', 'b', 'c', 'd', 'e', 'f'}) src.insert(src.end(), 3, v);
    const Image image(make_image(3, 2, 3, src));
    const Image cw(imaging::rotate_90_clockwise(image.get()));
    const Image ccw(imaging::rotate_90_counterclockwise(image.get()));
    ASSERT_TRUE(cw && ccw);
    EXPECT_EQ(cw->w(), 2);
    EXPECT_EQ(cw->h(), 3);
    auto pixels = [](const Fl_RGB_Image* i) {
        std::string s;
        const Bytes b = bytes_of(i);
        for (std::size_t k = 0; k < b.size(); k += 3) s += static_cast<char>(b[k]);
        return s;
    };
    EXPECT_EQ(pixels(cw.get()), "dae" "bfc");  // rows: d a / e b / f c
    EXPECT_EQ(pixels(ccw.get()), "cf" "be" "ad");
}

TEST(Transforms, LinesAndSinglePixelsStayPutUnderTheirMirrors) {
    const Image column(random_image(1, 9, 3, 11));
    const Image row(random_image(9, 1, 4, 12));
    const Image dot(random_image(1, 1, 3, 13));
    EXPECT_EQ(bytes_of(Image(imaging::flip_horizontal(column.get())).get()),
              bytes_of(column.get()));
    EXPECT_EQ(bytes_of(Image(imaging::flip_vertical(row.get())).get()), bytes_of(row.get()));
    for (const Mapping& m : mappings())
        EXPECT_EQ(bytes_of(Image(m.transform(dot.get())).get()), bytes_of(dot.get())) << m.name;
}

TEST(Transforms, RefusalsOfTheMirrorsAndTurns) {
    Bytes bytes = random_bytes(4 * 3 * 3, 5);
    CountingImage zero_width(bytes, 0, 3, 3), zero_height(bytes, 4, 0, 3), no_pixels(4, 3, 3);
    for (const Mapping& m : mappings()) {
        EXPECT_EQ(m.transform(nullptr), nullptr) << m.name;
        EXPECT_EQ(m.transform(&zero_width), nullptr) << m.name;
        EXPECT_EQ(m.transform(&zero_height), nullptr) << m.name;
        EXPECT_EQ(m.transform(&no_pixels), nullptr) << m.name;
    }
    for (auto in_place : {imaging::flip_vertical_in_place, imaging::flip_horizontal_in_place}) {
        EXPECT_FALSE(in_place(nullptr));
        EXPECT_FALSE(in_place(&zero_width));
        EXPECT_FALSE(in_place(&zero_height));
        EXPECT_FALSE(in_place(&no_pixels));
    }
    EXPECT_EQ(zero_width.uncached + zero_height.uncached + no_pixels.uncached, 0);
}

// The free rotation written out step by step, one pixel at a time.
Bytes reference_rotation(const Bytes& src, int w, int h, int d, float angle, int* rw, int* rh) {
    const float theta = angle * 0.017453294f;
    const float c = cosf(theta), s = sinf(theta);
    const float cx = w * 0.5f, cy = h * 0.5f;
    const float xs[4] = {0.0f, float(w), float(w), 0.0f}, ys[4] = {0.0f, 0.0f, float(h), float(h)};
    float lo_x = 1e30f, hi_x = -1e30f, lo_y = 1e30f, hi_y = -1e30f;
    for (int i = 0; i < 4; ++i) {
        const float x = (xs[i] - cx) * c - (ys[i] - cy) * s + cx;
        const float y = (xs[i] - cx) * s + (ys[i] - cy) * c + cy;
        lo_x = x < lo_x ? x : lo_x, hi_x = x > hi_x ? x : hi_x;
        lo_y = y < lo_y ? y : lo_y, hi_y = y > hi_y ? y : hi_y;
    }
    const int x0 = int(floorf(lo_x)), y0 = int(floorf(lo_y));
    *rw = int(ceilf(hi_x)) - x0;
    *rh = int(ceilf(hi_y)) - y0;
    Bytes out(std::size_t(*rw) * *rh * d, 0);
    for (int y = 0; y < *rh; ++y)
        for (int x = 0; x < *rw; ++x) {
            const float dx = x - (cx - float(x0)), dy = y - (cy - float(y0));
            const float sx = dx * c + (dy * s + cx), sy = (dy * c + cy) - dx * s;
            if (!(sx >= 0 && sy >= 0 && sx < w - 1 && sy < h - 1)) continue;
            const int ix = int(sx), iy = int(sy);
            const float fx = sx - ix, fy = sy - iy;
            for (int k = 0; k < d; ++k) {
                auto at = [&](int px, int py) { return float(src[(py * w + px) * d + k]); };
                const float top = at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx;
                const float bottom = at(ix + 1, iy + 1) * fx + at(ix, iy + 1) * (1 - fx);
                out[(std::size_t(y) * *rw + x) * d + k] =
                    std::uint8_t(int(bottom * fy + (top * (1 - fy) + 0.5f)));
            }
        }
    return out;
}

TEST(Rotate, CanvasSizesFollowTheTurnedCorners) {
    struct Case {
        int w, h;
        float angle;
        int rw, rh;
    };
    // At +-90 degrees the single-precision cosine is slightly off zero, so the box grows by one
    // pixel on each side of the 640 wide edge but by one in all on the 480 one.
    const Case cases[] = {{640, 480, 90.0f, 482, 641}, {640, 480, -90.0f, 482, 641},
                          {10, 10, 360.0f, 12, 12},    {4, 3, 45.0f, 6, 5},
                          {7, 5, 0.0f, 7, 5},          {0, 3, 0.0f, 0, 3},
                          {1, 1, 0.0f, 1, 1}};
    for (const Case& c : cases) {
        Bytes bytes = random_bytes(std::size_t(c.w) * c.h * 3 + 1, 3);
        CountingImage image(bytes, c.w, c.h, 3);
        const Image out(imaging::rotate(&image, c.angle));
        ASSERT_TRUE(out) << c.w << "x" << c.h << " at " << c.angle;
        EXPECT_EQ(out->w(), c.rw) << c.w << "x" << c.h << " at " << c.angle;
        EXPECT_EQ(out->h(), c.rh) << c.w << "x" << c.h << " at " << c.angle;
        EXPECT_EQ(out->d(), 3);
        EXPECT_EQ(image.uncached, 0);
    }
}

TEST(Rotate, ZeroDegreesKeepsThePixelsButZeroesTheLastRowAndColumn) {
    for (int d : {3, 4}) {
        const int w = 9, h = 6;
        const Image image(random_image(w, h, d, 20 + d));
        const Image out(imaging::rotate(image.get(), 0.0f));
        ASSERT_TRUE(out);
        ASSERT_EQ(out->w(), w);
        ASSERT_EQ(out->h(), h);
        const Bytes src = bytes_of(image.get()), got = bytes_of(out.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < d; ++k) {
                    const std::size_t i = (std::size_t(y) * w + x) * d + k;
                    EXPECT_EQ(got[i], (x == w - 1 || y == h - 1) ? 0 : src[i]) << x << "," << y;
                }
    }
}

TEST(Rotate, SidesOfZeroGiveAnAllZeroCanvasWithoutReadingPixels) {
    CountingImage no_pixels(0, 3, 3);
    const Image out(imaging::rotate(&no_pixels, 0.0f));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->w(), 0);
    EXPECT_EQ(out->h(), 3);
    CountingImage flat(5, 0, 4);
    const Image turned(imaging::rotate(&flat, 30.0f));
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->d(), 4);
    for (std::uint8_t b : bytes_of(turned.get())) EXPECT_EQ(b, 0);
}

TEST(Rotate, DepthFourInterpolatesAlphaAndLeavesUncoveredCornersTransparent) {
    const int w = 20, h = 12;
    const Image image(imaging::create_filled_image(w, h, 4, 0x40806CC8));
    const Image out(imaging::rotate(image.get(), 45.0f));
    ASSERT_TRUE(out);
    const Bytes got = bytes_of(out.get());
    const int rw = out->w(), rh = out->h();
    for (int corner : {0, rw - 1, (rh - 1) * rw, rh * rw - 1})
        for (int k = 0; k < 4; ++k) EXPECT_EQ(got[corner * 4 + k], 0) << corner;
    const std::uint8_t* centre = &got[(std::size_t(rh / 2) * rw + rw / 2) * 4];
    EXPECT_EQ(Bytes(centre, centre + 4), (Bytes{0x40, 0x80, 0x6C, 0xC8}));
}

TEST(Rotate, SamplesMatchTheStepByStepRotation) {
    const float angles[] = {30.0f, -17.5f, 90.0f, 135.0f, 200.0f, 0.001f, -359.0f, 1234.5f};
    const Size shapes[] = {{16, 11, 3}, {9, 14, 4}, {7, 5, 6}, {2, 2, 3}, {1, 6, 3}};
    std::uint32_t seed = 40;
    for (const Size& s : shapes)
        for (float angle : angles) {
            const Bytes src = random_bytes(std::size_t(s.w) * s.h * s.d, seed++);
            const Image image(make_image(s.w, s.h, s.d, src));
            int rw = 0, rh = 0;
            const Bytes expected = reference_rotation(src, s.w, s.h, s.d, angle, &rw, &rh);
            const Image out(imaging::rotate(image.get(), angle));
            ASSERT_TRUE(out);
            EXPECT_EQ(out->w(), rw);
            EXPECT_EQ(out->h(), rh);
            EXPECT_EQ(bytes_of(out.get()), expected) << s.w << "x" << s.h << "x" << s.d << " at "
                                                     << angle;
            EXPECT_EQ(bytes_of(image.get()), src);
        }
}

// A grey 4 x 4 image whose pixel (x, y) has the value 10 + 10 x (4y + x) in every channel, turned
// by 90 and 45 degrees; sizes and values worked out by hand.
//
// Centre (2, 2). A canvas pixel (X, Y) maps back to dx = X - (2 - x0), dy = Y - (2 - y0) and the
// source position sx = 2 + dx c + dy s, sy = 2 + dy c - dx s; the canvas pixel whose d's are zero
// samples the source centre exactly: pixel (2, 2), value 110.
//
// 90 degrees: the angle constant lies just above pi / 180, so c is a tiny negative number and s is
// 1. The turned corners land at 4 or a hair above or below 0 and 4, so x0 = y0 = -1 and the canvas
// is 5 x 5, the source centre at (3, 3). Down column 3 (dx = 0, dy = -2, -1, 0) the samples fall
// on source row 2 at x = 0, 1, 2 (90, 100, 110): a clockwise turn puts the left of a row at the
// top. Right of the centre (dx = 1, dy = 0) sx lies a hair below 2 and sy is 1: just short of
// pixel (2, 1), 70 (the truncation cannot reach 71). (0, 0) and (1, 1) fall at sy = 5 and 4,
// outside the sampled range (sy < 3): zero.
//
// 45 degrees: c and s are both near 0.7071 (sqrt 2 / 2), the corners land at 2 +- 2.83, so
// x0 = y0 = -1 and the canvas is 6 x 6, centre (3, 3). At (3, 1) (dx = 0, dy = -2) the source
// position is (2 - 2s, 2 - 2c), about (0.586, 0.586): top 10 + 10 x 0.586 = 15.86, bottom 55.86,
// value 15.86 + 40 x 0.586 + 0.5 = 39.79, stored 39. At (2, 2) (dx = dy = -1): (2 - sqrt 2, 2),
// on row 2 between 90 and 100: 95.86 + 0.5, stored 96. At (4, 3) (dx = 1, dy = 0): about
// (2.707, 1.293): top 77.07, bottom 117.07, value 77.07 + 40 x 0.293 + 0.5 = 89.29, stored 89.
// The canvas corners fall outside the source: zero.
TEST(Rotate, SmallTurnsWorkedByHand) {
    struct Pixel {
        int x, y, value;
    };
    struct Case {
        float angle;
        int rw, rh;
        std::vector<Pixel> pixels;
    };
    const Case cases[] = {
        {90.0f, 5, 5, {{3, 1, 90}, {3, 2, 100}, {3, 3, 110}, {4, 3, 70}, {0, 0, 0}, {1, 1, 0}}},
        {45.0f, 6, 6, {{3, 3, 110}, {3, 1, 39}, {2, 2, 96}, {4, 3, 89}, {0, 0, 0}, {5, 0, 0},
                       {0, 5, 0}, {5, 5, 0}}},
    };
    Bytes src;
    for (int i = 0; i < 16; ++i) src.insert(src.end(), 3, static_cast<std::uint8_t>(10 + 10 * i));
    for (const Case& c : cases) {
        const Image image(make_image(4, 4, 3, src));
        const Image out(imaging::rotate(image.get(), c.angle));
        ASSERT_TRUE(out);
        ASSERT_EQ(out->w(), c.rw) << c.angle;
        ASSERT_EQ(out->h(), c.rh) << c.angle;
        const Bytes got = bytes_of(out.get());
        for (const Pixel& p : c.pixels)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(got[(std::size_t(p.y) * c.rw + p.x) * 3 + k], p.value)
                    << c.angle << " degrees, pixel " << p.x << "," << p.y;
    }
}

TEST(Rotate, Refusals) {
    const Image image(random_image(4, 4, 3, 1));
    const Image shallow(random_image(4, 4, 2, 2));
    CountingImage no_pixels(4, 4, 3);
    EXPECT_EQ(imaging::rotate(nullptr, 10.0f), nullptr);
    EXPECT_EQ(imaging::rotate(shallow.get(), 10.0f), nullptr);
    EXPECT_EQ(imaging::rotate(&no_pixels, 10.0f), nullptr);
    for (float angle : {std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()})
        EXPECT_EQ(imaging::rotate(image.get(), angle), nullptr);
    // 37000 x 37000 x 3 bytes fit in 32 bits, its canvas at 45 degrees (about 52328 square)
    // does not: refused before anything is allocated or read.
    Bytes one(1);
    CountingImage huge(one, 37000, 37000, 3);
    EXPECT_EQ(imaging::rotate(&huge, 45.0f), nullptr);
}

TEST(Transforms, MinAndMaxOfFour) {
    const float cases[][6] = {{1, 2, 3, 4, 1, 4}, {4, 3, 2, 1, 1, 4}, {2, -7, 9, 0, -7, 9},
                              {5, 5, 5, 5, 5, 5}, {-0.5f, -0.25f, -1, -2, -2, -0.25f}};
    for (const auto& c : cases) {
        EXPECT_EQ(imaging::min_of_four(c[0], c[1], c[2], c[3]), c[4]);
        EXPECT_EQ(imaging::max_of_four(c[0], c[1], c[2], c[3]), c[5]);
    }
}

}  // namespace
