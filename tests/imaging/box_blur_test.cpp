// Box blur and sharpening: the integer box average with its filled band, the sharpening's worked
// examples and region rules, both against a plain per-pixel version, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
using test_support::thread_counts;
using test_support::ThreadCount;

// Runs box_blur_buffer and returns its array as bytes (empty when refused).
Bytes box_blur(const Bytes& src, std::uint32_t w, std::uint32_t h, std::uint32_t d,
               std::uint32_t n) {
    std::uint8_t* out = nullptr;
    if (!imaging::box_blur_buffer(&out, src.data(), w, h, d, n)) return Bytes();
    const std::unique_ptr<std::uint8_t[]> owned(out);
    return Bytes(out, out + src.size());
}

// The window average of byte c of pixel (x, y), whose window lies inside the image.
int window_average(const Bytes& src, int w, int d, int n, int x, int y, int c) {
    const int m = n / 2;
    unsigned sum = 0;
    for (int dy = -m; dy <= m; ++dy)
        for (int dx = -m; dx <= m; ++dx) sum += src[((y + dy) * w + (x + dx)) * d + c];
    const unsigned average = sum / unsigned(n * n);
    return average > 255 ? 255 : int(average);
}

// The box average written out pixel by pixel; uncomputed bytes keep the source bytes.
Bytes reference_box(const Bytes& src, int w, int h, int d, int n) {
    Bytes out = src;
    const int m = n / 2;
    for (int y = m; y < h - m; ++y)
        for (int x = m; x < w - m; ++x)
            for (int c = 0; c < d && c < 4; ++c)
                out[(y * w + x) * d + c] = std::uint8_t(window_average(src, w, d, n, x, y, c));
    return out;
}

// The sharpening written out pixel by pixel, with its region rules: copying leaves rows and
// columns up to b alone, in place up to b - 1; pixels within 4 of an edge stay as they were.
Bytes reference_sharpen(const Bytes& src, int w, int h, int d, std::uint32_t amount,
                        std::uint32_t border, bool copying) {
    long b = border;
    if (2 * b > w || 2 * b > h) b = 0;
    const float f = float(amount) * 0.125f;
    Bytes out = src;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = copying ? (x > b && x < w - b && y > b && y < h - b)
                                        : (x >= b && x < w - b && y >= b && y < h - b);
            const bool averaged = x >= 4 && x < w - 4 && y >= 4 && y < h - 4;
            if (!inside || !averaged) continue;
            for (int c = 0; c < d && c < 4; ++c) {
                const int a = window_average(src, w, d, 5, x, y, c);
                const int bb = window_average(src, w, d, 9, x, y, c);
                const float v = float(src[(y * w + x) * d + c]) + float(a - bb) * f;
                const float magnitude = std::fabs(v);
                out[(y * w + x) * d + c] = magnitude > 255.0f ? 255 : std::uint8_t(magnitude);
            }
        }
    return out;
}

Bytes sharpened(const Bytes& src, int w, int h, int d, std::uint32_t amount,
                std::uint32_t border) {
    const Image image(make_image(w, h, d, src));
    const Image out(imaging::sharpen_by_difference(image.get(), amount, border));
    EXPECT_TRUE(out);
    EXPECT_EQ(bytes_of(image.get()), src);
    return out ? bytes_of(out.get()) : Bytes();
}

Bytes sharpened_in_place(Bytes bytes, int w, int h, int d, std::uint32_t amount,
                         std::uint32_t border) {
    CountingImage image(bytes, w, h, d);
    EXPECT_TRUE(imaging::sharpen_by_difference_in_place(&image, amount, border));
    EXPECT_EQ(image.uncached, 1);
    return bytes;
}

TEST(BoxBlur, ConstantImagesAverageToTheIntegerQuotient) {
    struct Case {
        std::uint32_t n;
        std::uint8_t in, out;
    };
    // n = 2 has a 3 x 3 window but the divisor 4: 810 / 4 = 202, 1080 / 4 = 270 -> 255.
    const Case cases[] = {{3, 90, 90}, {2, 90, 202}, {2, 120, 255}, {5, 255, 255}, {4, 7, 10}};
    for (const Case& c : cases) {
        const int size = 9, m = int(c.n / 2);
        const Bytes src(size * size * 3, c.in);
        const Bytes out = box_blur(src, size, size, 3, c.n);
        ASSERT_EQ(out.size(), src.size());
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const bool band = x < m || y < m || x >= size - m || y >= size - m;
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(out[(y * size + x) * 3 + k], band ? c.in : c.out)
                        << "n " << c.n << " at " << x << "," << y;
            }
    }
}

TEST(BoxBlur, RandomArraysMatchThePlainWindowSumOnAnyThreadCount) {
    struct Case {
        int w, h, d, n;
    };
    const Case cases[] = {{12, 9, 3, 2}, {12, 9, 4, 3}, {10, 11, 5, 4}, {17, 13, 3, 5},
                          {20, 20, 4, 9}, {9, 30, 3, 8}, {5, 5, 3, 3},  {1, 7, 3, 2},
                          {4, 4, 4, 9}, {23, 6, 6, 2}};
    std::uint32_t seed = 300;
    for (const Case& c : cases) {
        const Bytes src = random_bytes(std::size_t(c.w) * c.h * c.d, seed++);
        const Bytes expected = reference_box(src, c.w, c.h, c.d, c.n);
        for (int threads : thread_counts()) {
            const ThreadCount count(threads);
            EXPECT_EQ(box_blur(src, c.w, c.h, c.d, c.n), expected)
                << c.w << "x" << c.h << "x" << c.d << " n " << c.n << " on " << threads;
        }
    }
}

TEST(BoxBlur, WindowSumsBeyond32BitsStayExact) {
    // One window of 4105 x 4105 bytes of 255 sums to 4297011375, past 2^32: its average
    // (divided by 4104^2) is limited to 255 rather than wrapping to a small value.
    const std::uint32_t side = 4105, n = 4104;
    const Bytes src(std::size_t(side) * side * 3, 255);
    const Bytes out = box_blur(src, side, side, 3, n);
    ASSERT_EQ(out.size(), src.size());
    const std::size_t centre = (std::size_t(side / 2) * side + side / 2) * 3;
    EXPECT_EQ(Bytes(out.begin() + centre, out.begin() + centre + 3), Bytes(3, 255));
}

TEST(BoxBlur, ImagesInsideTheMarginAreCopiedWhole) {
    // w <= 2m or h <= 2m: no window fits, so the result is the source.
    const Bytes src = random_bytes(4 * 8 * 3, 9);
    EXPECT_EQ(box_blur(src, 4, 8, 3, 4), src);
    EXPECT_EQ(box_blur(src, 8, 4, 3, 5), src);
}

TEST(BoxBlur, RefusalsLeaveTheOutputPointerAlone) {
    const Bytes src = random_bytes(6 * 6 * 4, 2);
    std::uint8_t sentinel = 0;
    struct Case {
        std::string what;
        const std::uint8_t* source;
        std::uint32_t w, h, d, n;
    };
    const Case cases[] = {{"n 1", src.data(), 6, 6, 3, 1},  {"n 0", src.data(), 6, 6, 3, 0},
                          {"d 2", src.data(), 6, 6, 2, 3},  {"d 0", src.data(), 6, 6, 0, 3},
                          {"w 0", src.data(), 0, 6, 3, 3},  {"h 0", src.data(), 6, 0, 3, 3},
                          {"null source", nullptr, 6, 6, 3, 3},
                          // 65536 x 65536 x 3 bytes do not fit in 32 bits; nothing is read.
                          {"4 GiB", src.data(), 65536, 65536, 3, 3}};
    for (const Case& c : cases) {
        std::uint8_t* out = &sentinel;
        EXPECT_FALSE(imaging::box_blur_buffer(&out, c.source, c.w, c.h, c.d, c.n)) << c.what;
        EXPECT_EQ(out, &sentinel) << c.what;
    }
    EXPECT_FALSE(imaging::box_blur_buffer(nullptr, src.data(), 6, 6, 3, 3));
}

// A 9 x 9 image whose centre holds s, the rest of its 5 x 5 window p and the outer ring q: the
// centre is the only pixel with a 9 x 9 window, and its averages follow from s, p and q.
Bytes rings(int d, std::uint8_t s, std::uint8_t p, std::uint8_t q) {
    Bytes b(9 * 9 * d);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const int ring = std::max(std::abs(x - 4), std::abs(y - 4));
            for (int k = 0; k < d; ++k) b[(y * 9 + x) * d + k] = ring == 0 ? s : ring <= 2 ? p : q;
        }
    return b;
}

TEST(Sharpen, WorkedExamplesOnTheCentrePixel) {
    struct Case {
        std::uint8_t s, p, q;  // averages a (5 x 5) and bb (9 x 9) in the comment
        std::uint32_t amount;
        std::uint8_t out;
    };
    const Case cases[] = {
        {100, 121, 92, 8, 120},  // a = 3004 / 25 = 120, bb = 8156 / 81 = 100: 100 + 20
        {10, 0, 58, 8, 30},      // a = 0, bb = 3258 / 81 = 40: |10 - 40| = 30, not 0
        {200, 255, 107, 8, 255},  // a = 252, bb = 152: 300 limited to 255
        {100, 121, 92, 4, 110},  // factor 0.5
        {100, 121, 92, 12, 130},  // factor 1.5
        {100, 121, 92, 0, 100},   // factor 0: the byte itself
        {10, 0, 58, 0xFFFFFFFFu, 255},
    };
    for (const Case& c : cases)
        for (int d : {3, 4}) {
            const Bytes src = rings(d, c.s, c.p, c.q);
            Bytes expected = src;
            for (int k = 0; k < d; ++k) expected[(4 * 9 + 4) * d + k] = c.out;  // alpha too
            EXPECT_EQ(sharpened(src, 9, 9, d, c.amount, 0), expected)
                << int(c.s) << " " << c.amount;
            EXPECT_EQ(sharpened_in_place(src, 9, 9, d, c.amount, 0), expected);
        }
}

TEST(Sharpen, AmountZeroAndConstantImagesChangeNothing) {
    const Bytes noise = random_bytes(30 * 20 * 4, 17);
    const Bytes flat(30 * 20 * 4, 77);
    for (std::uint32_t border : {0u, 3u, 10u}) {
        EXPECT_EQ(sharpened(noise, 30, 20, 4, 0, border), noise);
        EXPECT_EQ(sharpened_in_place(noise, 30, 20, 4, 0, border), noise);
        EXPECT_EQ(sharpened(flat, 30, 20, 4, 8, border), flat);
        EXPECT_EQ(sharpened_in_place(flat, 30, 20, 4, 200, border), flat);
    }
}

TEST(Sharpen, RegionRulesOfBothVariants) {
    const int w = 100, h = 100;
    const Bytes src = random_bytes(w * h * 3, 23);
    // Border 10: the copy changes 11..89, in place 10..89; border 60 exceeds half the side and
    // counts as 0, and then only pixels 4 or more from every edge have their averages.
    for (std::uint32_t border : {10u, 60u, 0u}) {
        const Bytes copy = sharpened(src, w, h, 3, 8, border);
        const Bytes in_place = sharpened_in_place(src, w, h, 3, 8, border);
        EXPECT_EQ(copy, reference_sharpen(src, w, h, 3, 8, border, true)) << border;
        EXPECT_EQ(in_place, reference_sharpen(src, w, h, 3, 8, border, false)) << border;
        const int b = border == 60 ? 0 : int(border);
        for (int x = 0; x < w; ++x) {  // row 50 is inside for every border
            const std::size_t i = (50 * w + x) * 3;
            if (x <= b || x >= w - b || x < 4 || x >= w - 4) {
                EXPECT_EQ(copy[i], src[i]) << x;
            }
            if (x < b || x >= w - b || x < 4 || x >= w - 4) {
                EXPECT_EQ(in_place[i], src[i]) << x;
            }
        }
    }
    EXPECT_EQ(sharpened(src, w, h, 3, 8, 60), sharpened(src, w, h, 3, 8, 0));
    // Column 10 and row 10 separate the variants under border 10 (as long as the noise moves
    // them at all, which it does for this seed).
    const Bytes copy = sharpened(src, w, h, 3, 8, 10);
    const Bytes in_place = sharpened_in_place(src, w, h, 3, 8, 10);
    EXPECT_NE(copy, in_place);
}

TEST(Sharpen, RandomImagesMatchThePlainVersionOnAnyThreadCount) {
    struct Case {
        int w, h, d;
        std::uint32_t amount, border;
    };
    const Case cases[] = {{31, 17, 3, 8, 0},  {31, 17, 4, 3, 1},  {24, 24, 5, 13, 4},
                          {24, 24, 3, 8, 5},  {16, 40, 4, 100, 2}, {9, 9, 3, 8, 0},
                          {8, 20, 3, 8, 0},   {3, 3, 4, 8, 0},    {40, 12, 3, 0xFFFFFFFFu, 3},
                          {50, 30, 6, 5, 40}};
    std::uint32_t seed = 700;
    for (const Case& c : cases) {
        const Bytes src = random_bytes(std::size_t(c.w) * c.h * c.d, seed++);
        const Bytes copy = reference_sharpen(src, c.w, c.h, c.d, c.amount, c.border, true);
        const Bytes in_place = reference_sharpen(src, c.w, c.h, c.d, c.amount, c.border, false);
        for (int threads : thread_counts()) {
            const ThreadCount count(threads);
            EXPECT_EQ(sharpened(src, c.w, c.h, c.d, c.amount, c.border), copy)
                << c.w << "x" << c.h << "x" << c.d << " on " << threads;
            EXPECT_EQ(sharpened_in_place(src, c.w, c.h, c.d, c.amount, c.border), in_place)
                << c.w << "x" << c.h << "x" << c.d << " on " << threads;
        }
    }
}

TEST(Sharpen, Refusals) {
    Bytes bytes = random_bytes(10 * 10 * 3, 4);
    const Bytes before = bytes;
    CountingImage zero_width(bytes, 0, 10, 3), zero_height(bytes, 10, 0, 3);
    CountingImage shallow(bytes, 10, 10, 2), no_pixels(10, 10, 3);
    EXPECT_EQ(imaging::sharpen_by_difference(nullptr, 8, 0), nullptr);
    EXPECT_FALSE(imaging::sharpen_by_difference_in_place(nullptr, 8, 0));
    for (CountingImage* image : {&zero_width, &zero_height, &shallow, &no_pixels}) {
        EXPECT_EQ(imaging::sharpen_by_difference(image, 8, 0), nullptr);
        EXPECT_FALSE(imaging::sharpen_by_difference_in_place(image, 8, 0));
        EXPECT_EQ(image->uncached, 0);
    }
    EXPECT_EQ(bytes, before);
}

}  // namespace
