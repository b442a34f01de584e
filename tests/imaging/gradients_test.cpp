// Vertical and horizontal gradients: the documented rows and columns, the depth chosen by the
// alpha bytes, the rounding effects of N = 10 and N = 11, empty and refused sizes, and dithering
// (ignored below 256 rows; one std::rand() per pixel in fill order, bounded darkening).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using test_support::Bytes;
using test_support::bytes_of;

// Bytes of a w x h image whose pixel (x, y) is position[vertical ? y : x].
Bytes expected_image(int w, int h, bool vertical, const std::vector<Bytes>& position) {
    Bytes out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Bytes& p = position[vertical ? y : x];
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

const std::vector<Bytes> kRedToBlue = {
    {255, 0, 0, 255}, {191, 0, 63, 255}, {127, 0, 127, 255}, {63, 0, 191, 255}};

TEST(Gradients, RedToBlueOverFourPositions) {
    test_support::Image vertical(
        imaging::make_vertical_gradient(3, 4, 0xFF0000FFu, 0x0000FFFFu, false));
    ASSERT_TRUE(vertical);
    EXPECT_EQ(vertical->d(), 4);
    EXPECT_EQ(bytes_of(vertical.get()), expected_image(3, 4, true, kRedToBlue));

    test_support::Image horizontal(
        imaging::make_horizontal_gradient(4, 2, 0xFF0000FFu, 0x0000FFFFu, false));
    ASSERT_TRUE(horizontal);
    EXPECT_EQ(horizontal->d(), 4);
    EXPECT_EQ(bytes_of(horizontal.get()), expected_image(4, 2, false, kRedToBlue));
}

TEST(Gradients, AZeroAlphaByteInEitherColourGivesDepthThree) {
    std::vector<Bytes> rgb;
    for (const Bytes& p : kRedToBlue) rgb.push_back(Bytes(p.begin(), p.begin() + 3));
    for (auto colours : {std::pair<imaging::Rgba, imaging::Rgba>{0xFF000000u, 0x0000FFFFu},
                         std::pair<imaging::Rgba, imaging::Rgba>{0xFF0000FFu, 0x0000FF00u}}) {
        test_support::Image v(
            imaging::make_vertical_gradient(3, 4, colours.first, colours.second, false));
        ASSERT_TRUE(v);
        EXPECT_EQ(v->d(), 3);
        EXPECT_EQ(bytes_of(v.get()), expected_image(3, 4, true, rgb));
        test_support::Image h(
            imaging::make_horizontal_gradient(4, 2, colours.first, colours.second, false));
        ASSERT_TRUE(h);
        EXPECT_EQ(h->d(), 3);
        EXPECT_EQ(bytes_of(h.get()), expected_image(4, 2, false, rgb));
    }
}

TEST(Gradients, SinglePrecisionRoundingIsKept) {
    // Red 200 -> 100 over ten rows; green 255 -> 0 over eleven rows starts at 254.
    test_support::Image ten(
        imaging::make_vertical_gradient(1, 10, 0xC80000FFu, 0x640000FFu, false));
    ASSERT_TRUE(ten);
    const Bytes b = bytes_of(ten.get());
    const std::uint8_t reds[] = {200, 190, 179, 170, 160, 150, 140, 130, 120, 110};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(b[k * 4], reds[k]) << "row " << k;

    test_support::Image eleven(
        imaging::make_horizontal_gradient(11, 1, 0x00FF0000u, 0x00000000u, false));
    ASSERT_TRUE(eleven);
    EXPECT_EQ(eleven->d(), 3);
    EXPECT_EQ(bytes_of(eleven.get())[1], 254);
}

TEST(Gradients, ZeroSizesGiveEmptyImagesAndHugeOnesNull) {
    struct Case {
        unsigned w, h;
    };
    for (const Case c : {Case{0, 5}, Case{5, 0}, Case{0, 0}}) {
        test_support::Image v(imaging::make_vertical_gradient(c.w, c.h, 1, 2, true));
        test_support::Image h(imaging::make_horizontal_gradient(c.w, c.h, 1, 2, true));
        ASSERT_TRUE(v);
        ASSERT_TRUE(h);
        EXPECT_EQ(v->w(), int(c.w));
        EXPECT_EQ(v->h(), int(c.h));
        EXPECT_EQ(h->w(), int(c.w));
        EXPECT_EQ(h->h(), int(c.h));
    }
    // 65536 x 65536 x 3 bytes do not fit in 32 bits; a side above INT_MAX is refused too.
    EXPECT_EQ(imaging::make_vertical_gradient(65536, 65536, 1, 2, false), nullptr);
    EXPECT_EQ(imaging::make_horizontal_gradient(65536, 65536, 1, 2, false), nullptr);
    EXPECT_EQ(imaging::make_vertical_gradient(0x80000000u, 1, 1, 2, false), nullptr);
    EXPECT_EQ(imaging::make_horizontal_gradient(1, 0x80000000u, 1, 2, false), nullptr);
}

// The value std::rand() gives after `skip` draws from seed.
int draw_after(unsigned seed, long skip) {
    std::srand(seed);
    for (long i = 0; i < skip; ++i) std::rand();
    return std::rand();
}

TEST(Gradients, DitherIsIgnoredBelowTwoHundredFiftySixRows) {
    for (bool vertical : {true, false}) {
        auto make = [&](bool dither) {
            return vertical
                       ? imaging::make_vertical_gradient(7, 100, 0x10F0A0FFu, 0xF0F0F0FFu, dither)
                       : imaging::make_horizontal_gradient(7, 100, 0x10F0A0FFu, 0xF0F0F0FFu,
                                                           dither);
        };
        test_support::Image plain(make(false));
        std::srand(42);
        test_support::Image dithered(make(true));
        const int next = std::rand();
        EXPECT_EQ(next, draw_after(42, 0)) << "the generator was called";
        EXPECT_EQ(bytes_of(dithered.get()), bytes_of(plain.get()));
    }
}

TEST(Gradients, DitherDrawsOncePerPixelAndDarkensByAtMostTwelve) {
    const int w = 5, h = 256;
    for (bool vertical : {true, false}) {
        auto make = [&](bool dither) {
            return vertical
                       ? imaging::make_vertical_gradient(w, h, 0x20FF80FFu, 0xFFFFFFFFu, dither)
                       : imaging::make_horizontal_gradient(w, h, 0x20FF80FFu, 0xFFFFFFFFu, dither);
        };
        test_support::Image plain(make(false));
        std::srand(7);
        test_support::Image dithered(make(true));
        const int next = std::rand();
        EXPECT_EQ(next, draw_after(7, long(w) * h)) << "one draw per pixel";
        const Bytes p = bytes_of(plain.get()), d = bytes_of(dithered.get());
        ASSERT_EQ(p.size(), d.size());
        int darkened = 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            EXPECT_LE(d[i], p[i]) << i;
            EXPECT_GE(int(d[i]), int(p[i]) - 12) << i;
            darkened += d[i] < p[i];
        }
        EXPECT_GT(darkened, 0);
    }
}

// The darkening of one pixel as written out: value - trunc((second x t) x o), o from one draw.
std::uint8_t dithered_byte(std::uint8_t value, float second, unsigned n, unsigned k, int draw) {
    const float q = 0.1f / static_cast<float>(n);
    const float r = (static_cast<float>(10 * n) - static_cast<float>(10 * k)) * q;
    const float t = 1.0f - r;
    const float o = static_cast<float>(draw % 256) * 0.0001953125f;
    return static_cast<std::uint8_t>(value - static_cast<int>((second * t) * o));
}

TEST(Gradients, DitherDrawsFollowTheFillOrder) {
    // Rows from the top for the vertical gradient, columns from the left for the horizontal one.
    const unsigned w = 3, h = 300;
    for (bool vertical : {true, false}) {
        test_support::Image plain(
            vertical ? imaging::make_vertical_gradient(w, h, 0xFFu, 0xFFFFFFFFu, false)
                     : imaging::make_horizontal_gradient(w, h, 0xFFu, 0xFFFFFFFFu, false));
        std::srand(99);
        test_support::Image dithered(
            vertical ? imaging::make_vertical_gradient(w, h, 0xFFu, 0xFFFFFFFFu, true)
                     : imaging::make_horizontal_gradient(w, h, 0xFFu, 0xFFFFFFFFu, true));
        const Bytes p = bytes_of(plain.get()), d = bytes_of(dithered.get());
        std::srand(99);
        const unsigned n = vertical ? h : w;
        for (unsigned outer = 0; outer < (vertical ? h : w); ++outer)
            for (unsigned inner = 0; inner < (vertical ? w : h); ++inner) {
                const unsigned x = vertical ? inner : outer, y = vertical ? outer : inner;
                const int draw = std::rand();
                const std::size_t i = (std::size_t(y) * w + x) * 4;
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(d[i + c], dithered_byte(p[i + c], 255.0f, n, outer, draw))
                        << (vertical ? "vertical" : "horizontal") << " x " << x << " y " << y;
            }
    }
}

}  // namespace

namespace {

// Worked by hand: black to white across two columns, 256 rows (alpha 0: depth 3). Column 0 has r = 20 x (0.1 / 2)
// = 1 and t = 0: value 0, nothing to take off. Column 1 has r = 10 x 0.05 = 0.5 and t = 0.5:
// value trunc(0.5 x 255) = 127, and a draw v (0 .. 255) takes off trunc(127.5 x v / 5120) =
// floor(255 v / 10240), from 0 (v < 41) up to 6 (v = 255). The pixels are filled column by
// column, each from the top, so column 0 takes draws 0 .. 255 and column 1 draws 256 .. 511,
// row y of column 1 the draw 256 + y.
TEST(Gradients, DitherOfAWorkedExampleTakesTheDrawsInColumnOrder) {
    std::srand(2026);
    std::vector<int> draws(512);
    for (int& v : draws) v = std::rand() % 256;
    std::srand(2026);
    test_support::Image image(imaging::make_horizontal_gradient(2, 256, 0x00000000u, 0xFFFFFF00u, true));
    const Bytes got = bytes_of(image.get());
    ASSERT_EQ(got.size(), 2u * 256 * 3);
    for (int y = 0; y < 256; ++y) {
        const int v = draws[256 + y];
        const int expected = 127 - (255 * v) / 10240;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(got[(y * 2 + 0) * 3 + k], 0) << "row " << y;
            EXPECT_EQ(got[(y * 2 + 1) * 3 + k], expected) << "row " << y << ", draw " << v;
        }
    }
}

}  // namespace
