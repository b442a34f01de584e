// Compositing: blending and subtracting a source onto images and raw buffers (weights, clipping,
// clamps, untouched bytes), merging two images and subtracting one from a copy of another.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using test_support::Bytes;
using test_support::bytes_of;
using test_support::CountingImage;
using test_support::random_bytes;

// NaN fails each ordered comparison, so it slips past a guard written as opacity < 0; the cases
// below use it to pin that it counts as opacity 0.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The combination written out plainly over the whole destination, for comparing bytes.
void reference(bool subtract, Bytes& dst, int dw, int dh, int bpp, const Bytes& src, int sw,
               int sh, int sd, int x, int y, float opacity) {
    // The loop below writes three colour bytes per pixel, so on a shallower destination it would
    // spill into the next pixel; such destinations stay as they are.
    if (bpp < 3) return;
    // The negated comparison sends NaN to 0 along with the negatives; opacity <= 0.0f would let
    // NaN through to the float-to-int conversion at the end.
    if (!(opacity > 0.0f)) opacity = 0.0f;
    if (opacity > 1.0f) opacity = 1.0f;
    // Close to 1/255, so that an alpha byte times k lies in 0..1. As a float, k x 255 rounds to
    // exactly 1.0, which gives full opacity a weight of 1 with nothing left over for the
    // destination.
    const float k = 0.003921569f;
    for (int r = 0; r < dh; ++r) {
        for (int c = 0; c < dw; ++c) {
            // Source coordinates of this destination pixel. They are widened before subtracting
            // because c - x would overflow an int for offsets near INT_MIN.
            const long long sc = static_cast<long long>(c) - x;
            const long long sr = static_cast<long long>(r) - y;
            if (sc < 0 || sr < 0 || sc >= sw || sr >= sh) continue;
            const std::uint8_t* s = &src[(sr * sw + sc) * sd];
            // A depth-4 source scales the weight by its own alpha, and any other depth counts as
            // alpha 255. The grouping (opacity * k) fixes where float rounding happens; since
            // results are compared byte for byte, another order could tip a value across an
            // integer.
            const float w = sd == 4 ? static_cast<float>(s[3]) * (opacity * k) : (opacity * k) * 255.0f;
            if (w <= 0.0f) continue;
            std::uint8_t* d = &dst[(static_cast<std::size_t>(r) * dw + c) * bpp];
            // Three channels whatever bpp is: a fourth or fifth destination byte keeps its value.
            for (int ch = 0; ch < 3; ++ch) {
                const float a = static_cast<float>(d[ch]) * (1.0f - w);
                const float b = static_cast<float>(s[ch]) * w;
                // Subtraction also fades the destination by 1 - w before taking the source away.
                // For 200 and 100 at 0.4 that is 119.99999 - 40.000004 = 79.99999, which truncates
                // to 79 rather than 160.
                float v = subtract ? a - b : a + b;
                // The difference can go below 0 but not above 255, and the blend is the reverse,
                // so each needs one clamp. Without it the narrowing to a byte would wrap.
                if (subtract && v < 0.0f) v = 0.0f;
                if (!subtract && v > 255.0f) v = 255.0f;
                // The conversion drops the fraction instead of rounding. This is why 255 blended
                // with 0 at 0.4 gives 152: 255 x 0.59999996 falls just short of 153.
                d[ch] = static_cast<std::uint8_t>(static_cast<int>(v));
            }
        }
    }
}

// Uniform images: every colour byte of the destination becomes `expected`.
struct UniformCase {
    bool subtract;
    // The byte that fills the whole destination or source image, in all three channels.
    int destination, source;
    float opacity;
    int expected;
};

// Each case runs through three routes, the image function and two buffer functions, and must give
// the same bytes on each. Equal sizes and offset 0 mean that no byte escapes the operation, so one
// expected value describes the whole result.
TEST(Compositing, UniformBlendsAndSubtractions) {
    const UniformCase cases[] = {
        {false, 0, 255, 0.4f, 102},  {false, 255, 0, 0.4f, 152},  {false, 100, 200, 0.4f, 140},
        {false, 37, 201, 1.0f, 201}, {false, 100, 200, 0.0f, 100},
        // Opacities outside 0..1 are limited first; NaN paints nothing.
        {false, 100, 200, -0.5f, 100}, {false, 100, 200, 1.5f, 200}, {false, 100, 200, kNaN, 100},
        {true, 200, 100, 0.4f, 79},  {true, 50, 255, 0.4f, 0},    {true, 255, 0, 0.4f, 152},
        {true, 200, 100, 0.0f, 200}, {true, 200, 100, 2.0f, 0},   {true, 200, 100, kNaN, 200},
        {true, 200, 100, -3.0f, 200},
        // Infinite opacities are limited like any other (every conversion stays in range).
        {false, 100, 200, kInf, 200}, {false, 100, 200, -kInf, 100},
        {true, 200, 100, kInf, 0},    {true, 200, 100, -kInf, 200},
    };
    for (const UniformCase& c : cases) {
        SCOPED_TRACE(std::string(c.subtract ? "subtract " : "blend ") + std::to_string(c.destination) +
                     " / " + std::to_string(c.source) + " at " + std::to_string(c.opacity));
        Bytes src(9 * 4 * 3, static_cast<std::uint8_t>(c.source));
        CountingImage source(src, 9, 4, 3);

        // Onto an image ...
        Bytes dst(9 * 4 * 3, static_cast<std::uint8_t>(c.destination));
        // The image paints straight into dst, so dst itself is compared afterwards and has to
        // outlive the image.
        CountingImage destination(dst, 9, 4, 3);
        EXPECT_TRUE(c.subtract ? imaging::subtract_image_from_image(&destination, &source, 0, 0, c.opacity)
                               : imaging::draw_image_on_image(&destination, &source, 0, 0, c.opacity));
        EXPECT_EQ(dst, Bytes(dst.size(), static_cast<std::uint8_t>(c.expected)));
        // One paint must uncache the destination once; otherwise FLTK could go on drawing a copy
        // it cached before the pixels changed.
        EXPECT_EQ(destination.uncached, 1);

        // ... and onto a raw buffer, through the public and the worker entry points.
        for (int entry = 0; entry < 2; ++entry) {
            // A fresh buffer for each entry point, because the operations accumulate: blending 255
            // at 0.4 onto 0 gives 102, and a second time 163.
            Bytes buf(9 * 4 * 3, static_cast<std::uint8_t>(c.destination));
            if (c.subtract)
                (entry ? imaging::subtract_into_buffer : imaging::subtract_image_from_buffer)(
                    buf.data(), 9, 4, 3, &source, 0, 0, c.opacity);
            else
                (entry ? imaging::blend_into_buffer : imaging::draw_image_on_buffer)(
                    buf.data(), 9, 4, 3, &source, 0, 0, c.opacity);
            EXPECT_EQ(buf, Bytes(buf.size(), static_cast<std::uint8_t>(c.expected)));
        }
    }
}

// The weight comes out as exactly 1, so the destination's share is 0 and truncation has no
// fraction to drop. A weight slightly under 1 would already fail here: 200 x 0.9999999 truncates
// to 199.
TEST(Compositing, OpacityOneCopiesTheSourceColours) {
    Bytes src = random_bytes(30 * 20 * 3, 1);
    CountingImage source(src, 30, 20, 3);
    Bytes dst = random_bytes(30 * 20 * 3, 2);
    CountingImage destination(dst, 30, 20, 3);
    ASSERT_TRUE(imaging::draw_image_on_image(&destination, &source, 0, 0, 1.0f));
    EXPECT_EQ(dst, src);
}

TEST(Compositing, AlphaOfADepthFourSourceScalesTheWeight) {
    // Alpha 128 at opacity 1: weight 128 x 0.003921569 = 0.50196081, white over black gives 128.
    Bytes src = {255, 255, 255, 128, 255, 255, 255, 0, 255, 255, 255, 255};
    CountingImage source(src, 3, 1, 4);
    Bytes dst(9, 0);
    CountingImage destination(dst, 3, 1, 3);
    // The other two pixels are the ends of the range: alpha 0 has weight 0 and leaves black, alpha
    // 255 has weight 1 and gives full white.
    ASSERT_TRUE(imaging::draw_image_on_image(&destination, &source, 0, 0, 1.0f));
    EXPECT_EQ(dst, (Bytes{128, 128, 128, 0, 0, 0, 255, 255, 255}));

    // A source whose alpha bytes are all 0 changes nothing, blended or subtracted.
    Bytes clear = random_bytes(8 * 8 * 4, 3);
    // Just the alpha bytes are cleared. The colours stay random, so a path that ignored alpha
    // would visibly change the target.
    for (std::size_t i = 3; i < clear.size(); i += 4) clear[i] = 0;
    CountingImage transparent(clear, 8, 8, 4);
    Bytes target = random_bytes(8 * 8 * 3, 4);
    const Bytes before = target;
    CountingImage canvas(target, 8, 8, 3);
    EXPECT_TRUE(imaging::draw_image_on_image(&canvas, &transparent, 0, 0, 1.0f));
    EXPECT_TRUE(imaging::subtract_image_from_image(&canvas, &transparent, 0, 0, 1.0f));
    EXPECT_EQ(target, before);
}

TEST(Compositing, ClippedPlacementChangesExactlyTheCoveredRectangle) {
    // Source 100 x 50 at (-30, 40) on 200 x 60: rows 40..59, columns 0..69 change, taken from
    // source rows 0..19 and columns 30..99.
    Bytes src = random_bytes(100 * 50 * 3, 5);
    CountingImage source(src, 100, 50, 3);
    Bytes dst = random_bytes(200 * 60 * 3, 6);
    const Bytes before = dst;
    CountingImage destination(dst, 200, 60, 3);
    // Opacity 1 makes a covered pixel equal its source pixel, so the loop can check positions
    // without any blending arithmetic.
    ASSERT_TRUE(imaging::draw_image_on_image(&destination, &source, -30, 40, 1.0f));
    for (int r = 0; r < 60; ++r) {
        for (int c = 0; c < 200; ++c) {
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = (r * 200 + c) * 3 + k;
                // Column 70 is where the source ends (-30 + 100). Rows need no upper bound, since
                // the source would reach row 89 and the destination stops at 59.
                const bool covered = r >= 40 && c < 70;
                const std::uint8_t want =
                    covered ? src[((r - 40) * 100 + (c + 30)) * 3 + k] : before[i];
                ASSERT_EQ(dst[i], want) << "row " << r << " column " << c;
            }
        }
    }
}

TEST(Compositing, SourcesWhollyOutsideChangeNothing) {
    // White at opacity 1 turns the destination's 9 into 255 when blended and 0 when subtracted, so
    // even one stray pixel shows.
    Bytes src(100 * 50 * 3, 255);
    CountingImage source(src, 100, 50, 3);
    // The first four offsets sit exactly one step outside an edge: -100 + 100 ends before column
    // 0, and 200 starts after column 199. The extreme ones would overflow an int if the far edge
    // were computed as offset plus size, as in INT_MAX - 10 + 100.
    const std::pair<int, int> offsets[] = {
        {-100, 0}, {200, 0}, {0, 60}, {0, -50}, {250, 100}, {-100, -50},
        {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MAX - 10, 0}, {0, INT_MAX - 10}, {INT_MIN, 0}};
    for (const auto& o : offsets) {
        SCOPED_TRACE(std::to_string(o.first) + ", " + std::to_string(o.second));
        Bytes dst(200 * 60 * 3, 9);
        CountingImage destination(dst, 200, 60, 3);
        EXPECT_TRUE(imaging::draw_image_on_image(&destination, &source, o.first, o.second, 1.0f));
        EXPECT_TRUE(imaging::subtract_image_from_image(&destination, &source, o.first, o.second, 1.0f));
        // Being clipped away entirely is still success: both calls return true and both uncache.
        EXPECT_EQ(destination.uncached, 2);
        EXPECT_EQ(dst, Bytes(dst.size(), 9));
    }
}

// The sources overhang each of the four edges in at least one case, and the depths mix 3, 4 and 5
// byte destinations with 3 and 4 byte sources. The reference visits the whole destination and
// tests each pixel, so it shares no clipping arithmetic with a loop over a precomputed rectangle.
TEST(Compositing, MatchesAPlainPerPixelLoopByteForByte) {
    struct Case { int dw, dh, bpp, sw, sh, sd, x, y; float opacity; };
    const Case cases[] = {
        {1280, 37, 3, 1280, 37, 3, 0, 0, 0.4f},  {97, 61, 3, 53, 70, 3, 17, -9, 0.73f},
        {97, 61, 3, 53, 70, 4, -20, 5, 0.9f},    {64, 40, 4, 70, 20, 3, -3, 30, 0.25f},
        {64, 40, 4, 33, 44, 4, 40, -2, 1.0f},    {31, 17, 5, 20, 20, 3, 5, 5, 0.61f},
        {31, 17, 5, 20, 20, 4, 15, -4, 0.05f},   {33, 9, 3, 33, 9, 3, 0, 0, 0.999f},
    };
    // Counting up gives source and destination different noise in each run while keeping failures
    // repeatable.
    unsigned seed = 100;
    for (const Case& c : cases) {
        for (bool subtract : {false, true}) {
            SCOPED_TRACE(std::to_string(c.dw) + "x" + std::to_string(c.dh) + "x" +
                         std::to_string(c.bpp) + " <- " + std::to_string(c.sw) + "x" +
                         std::to_string(c.sh) + "x" + std::to_string(c.sd) +
                         (subtract ? " subtract" : " blend"));
            const Bytes src = random_bytes(c.sw * c.sh * c.sd, ++seed);
            // The image gets a copy, leaving src intact both as the reference's input and for
            // detecting writes to the source.
            Bytes src_copy = src;
            CountingImage source(src_copy, c.sw, c.sh, c.sd);
            Bytes got = random_bytes(c.dw * c.dh * c.bpp, ++seed);
            // Both sides start from the same noise, so the comparison also covers bytes outside
            // the overlap and those beyond the third channel.
            Bytes want = got;
            reference(subtract, want, c.dw, c.dh, c.bpp, src, c.sw, c.sh, c.sd, c.x, c.y, c.opacity);
            (subtract ? imaging::subtract_image_from_buffer : imaging::draw_image_on_buffer)(
                got.data(), c.dw, c.dh, c.bpp, &source, c.x, c.y, c.opacity);
            EXPECT_EQ(got, want);
            EXPECT_EQ(src_copy, src);  // the source is only read
        }
    }
}

TEST(Compositing, FourthDestinationByteIsKept) {
    Bytes src = random_bytes(10 * 10 * 4, 7);
    CountingImage source(src, 10, 10, 4);
    Bytes dst = random_bytes(12 * 12 * 4, 8);
    const Bytes before = dst;
    CountingImage destination(dst, 12, 12, 4);
    ASSERT_TRUE(imaging::draw_image_on_image(&destination, &source, 1, 1, 1.0f));
    ASSERT_TRUE(imaging::subtract_image_from_image(&destination, &source, 2, 0, 0.7f));
    // Without this the loop below would also pass if neither call had painted anything.
    EXPECT_NE(dst, before);
    for (std::size_t i = 3; i < dst.size(); i += 4) ASSERT_EQ(dst[i], before[i]) << i;
}

TEST(Compositing, UnusableDepthsPaintNothing) {
    Bytes src(6 * 6 * 3, 255);
    CountingImage source(src, 6, 6, 3);
    // Destinations with fewer than three bytes per pixel.
    for (int bpp : {1, 2}) {
        SCOPED_TRACE(bpp);
        Bytes buf(6 * 6 * bpp, 40);
        imaging::draw_image_on_buffer(buf.data(), 6, 6, bpp, &source, 0, 0, 1.0f);
        imaging::subtract_image_from_buffer(buf.data(), 6, 6, bpp, &source, 0, 0, 1.0f);
        EXPECT_EQ(buf, Bytes(buf.size(), 40));
        CountingImage shallow(buf, 6, 6, bpp);
        // An unusable depth is not an error for the image function: it returns true and uncaches,
        // unlike a null argument, which returns false.
        EXPECT_TRUE(imaging::draw_image_on_image(&shallow, &source, 0, 0, 1.0f));
        EXPECT_EQ(shallow.uncached, 1);
        EXPECT_EQ(buf, Bytes(buf.size(), 40));
    }
    // Sources of depth 1 and 2.
    for (int d : {1, 2}) {
        SCOPED_TRACE(d);
        // If a grey byte were spread over the three colours, 40 would become 255 by blending or 0
        // by subtraction.
        Bytes grey(6 * 6 * d, 255);
        CountingImage shallow(grey, 6, 6, d);
        Bytes dst(6 * 6 * 3, 40);
        CountingImage destination(dst, 6, 6, 3);
        EXPECT_TRUE(imaging::draw_image_on_image(&destination, &shallow, 0, 0, 1.0f));
        EXPECT_TRUE(imaging::subtract_image_from_image(&destination, &shallow, 0, 0, 1.0f));
        EXPECT_EQ(destination.uncached, 2);
        EXPECT_EQ(dst, Bytes(dst.size(), 40));
    }
}

TEST(Compositing, NullArgumentsAreAnsweredWithoutEffect) {
    Bytes src(4 * 4 * 3, 255);
    CountingImage source(src, 4, 4, 3);
    Bytes dst(4 * 4 * 3, 0);
    CountingImage destination(dst, 4, 4, 3);
    EXPECT_FALSE(imaging::draw_image_on_image(nullptr, &source, 0, 0, 1.0f));
    EXPECT_FALSE(imaging::draw_image_on_image(&destination, nullptr, 0, 0, 1.0f));
    EXPECT_FALSE(imaging::subtract_image_from_image(nullptr, &source, 0, 0, 1.0f));
    EXPECT_FALSE(imaging::subtract_image_from_image(&destination, nullptr, 0, 0, 1.0f));
    // A refused call must not uncache the destination it was given.
    EXPECT_EQ(destination.uncached, 0);
    // The buffer functions return nothing, so the evidence is that they come back at all and that
    // dst is still zero below.
    imaging::draw_image_on_buffer(nullptr, 4, 4, 3, &source, 0, 0, 1.0f);
    imaging::draw_image_on_buffer(dst.data(), 4, 4, 3, nullptr, 0, 0, 1.0f);
    imaging::subtract_image_from_buffer(nullptr, 4, 4, 3, &source, 0, 0, 1.0f);
    imaging::subtract_image_from_buffer(dst.data(), 4, 4, 3, nullptr, 0, 0, 1.0f);
    EXPECT_EQ(dst, Bytes(dst.size(), 0));

    // A destination without a pixel array is not painted but still uncached.
    CountingImage no_pixels(4, 4, 3);
    EXPECT_TRUE(imaging::draw_image_on_image(&no_pixels, &source, 0, 0, 1.0f));
    EXPECT_EQ(no_pixels.uncached, 1);

    // A null placement is legal, as the merge tests show, so the null result here is down to the
    // missing image.
    EXPECT_EQ(imaging::merge_images(nullptr, &source, nullptr), nullptr);
    EXPECT_EQ(imaging::merge_images(&source, nullptr, nullptr), nullptr);
    EXPECT_EQ(imaging::subtract_images(nullptr, &source, 0, 0, 1.0f), nullptr);
    EXPECT_EQ(imaging::subtract_images(&source, nullptr, 0, 0, 1.0f), nullptr);
}

// Two depth-3 images of solid colours a (first) and b (second).
class MergeTest : public ::testing::Test {
protected:
    // The second image is 20 rows shorter than the first, so a plain merge shows both colours.
    void SetUp() override {
        a_ = imaging::create_filled_image(100, 50, 3, 0x102030FFu);
        b_ = imaging::create_filled_image(100, 30, 3, 0xC0B0A0FFu);
    }
    void TearDown() override {
        imaging::discard_image(&a_);
        imaging::discard_image(&b_);
    }
    // The four bytes of result pixel (c, r).
    static Bytes pixel(const Fl_RGB_Image* image, int c, int r) {
        // This holds for depth-4 results with tightly packed rows; the depth-3 inputs would need a
        // factor of 3.
        const auto* p = imaging::detail::pixels_of(image) + (r * image->w() + c) * 4;
        return Bytes(p, p + 4);
    }
    Fl_RGB_Image* a_ = nullptr;
    Fl_RGB_Image* b_ = nullptr;
    // The fourth byte is 0 even under an opaque image: merging paints three colour bytes and
    // leaves the result's fourth at 0.
    const Bytes a_colour_ = {0x10, 0x20, 0x30, 0};
    const Bytes b_colour_ = {0xC0, 0xB0, 0xA0, 0};
    // A result pixel that neither image covers.
    const Bytes empty_ = {0, 0, 0, 0};
};

TEST_F(MergeTest, WithoutPlacementSecondLiesOnTopOfFirst) {
    Fl_RGB_Image* m = imaging::merge_images(a_, b_, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->w(), 100);
    EXPECT_EQ(m->h(), 50);
    EXPECT_EQ(m->d(), 4);
    // With alloc_array at 0 FLTK's destructor does not free the pixel array, so results are
    // released through discard_image rather than a plain delete.
    EXPECT_EQ(m->alloc_array, 0);
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 100; ++c) ASSERT_EQ(pixel(m, c, r), r < 30 ? b_colour_ : a_colour_);
    imaging::discard_image(&m);
}

TEST_F(MergeTest, PlacementOffsetsAndLimitedOpacities) {
    imaging::MergePlacement p;
    p.x1 = 10;
    p.y1 = 0;
    p.x2 = 60;
    p.y2 = 40;
    p.alpha1 = 7.0f;   // limited to 1
    p.alpha2 = 0.4f;
    // Without expansion the result stays 100 x 50 and overhang is cut: the first image keeps
    // columns 10..99, the second columns 60..99 and rows 40..49.
    p.expand = false;
    Fl_RGB_Image* m = imaging::merge_images(a_, b_, &p);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->w(), 100);
    EXPECT_EQ(m->h(), 50);
    // b at 0.4 over a: 0x10 -> 16 * 0.59999996 + 192 * 0.40000004 = 86.4 -> 86, and so on.
    const Bytes both = {86, 89, 92, 0};
    EXPECT_EQ(pixel(m, 5, 45), empty_);
    EXPECT_EQ(pixel(m, 10, 0), a_colour_);
    // Columns 59 and 60 straddle the second image's left edge, so an offset wrong by one fails
    // here or on the next line.
    EXPECT_EQ(pixel(m, 59, 45), a_colour_);
    EXPECT_EQ(pixel(m, 60, 40), both);
    EXPECT_EQ(pixel(m, 99, 49), both);
    imaging::discard_image(&m);

    // A NaN opacity paints nothing of that image.
    p.alpha2 = std::nanf("");
    m = imaging::merge_images(a_, b_, &p);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(pixel(m, 99, 49), a_colour_);
    imaging::discard_image(&m);
}

TEST_F(MergeTest, ExpandGrowsTheResultWithoutShiftingTheImages) {
    Fl_RGB_Image* wide = imaging::create_filled_image(100, 50, 3, 0xC0B0A0FFu);
    // The second image starts 20 columns left of the origin, so the union spans -20..99 and the
    // result is 120 wide.
    imaging::MergePlacement p{0, 0, -20, 0, 1.0f, 1.0f, true};
    Fl_RGB_Image* m = imaging::merge_images(a_, wide, &p);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->w(), 120);
    EXPECT_EQ(m->h(), 50);
    for (int c = 0; c < 120; ++c) {
        // The origin stays at column 0: the second image loses its first 20 columns and ends at
        // 79, the first shows through in 80..99, and the added width remains empty on the right.
        const Bytes& want = c < 80 ? b_colour_ : c < 100 ? a_colour_ : empty_;
        for (int r = 0; r < 50; ++r) ASSERT_EQ(pixel(m, c, r), want) << c << ", " << r;
    }
    imaging::discard_image(&m);
    imaging::discard_image(&wide);
}

TEST_F(MergeTest, ExpandToNothingOrTooMuchIsRefused) {
    // The sizes noted are the larger image side minus the smaller offset, for example 100 - 200 =
    // -100. The last case gives 40100 x 40050 x 4 = 6424020000 bytes, although each side alone
    // fits an int.
    const imaging::MergePlacement cases[] = {
        {100, 0, 100, 0, 1.0f, 1.0f, true},            // width 0
        {200, 0, 300, 0, 1.0f, 1.0f, true},            // width -100
        {0, 50, 0, 60, 1.0f, 1.0f, true},              // height 0
        {INT_MIN, 0, 0, 0, 1.0f, 1.0f, true},          // width above INT_MAX
        {-40000, -40000, 0, 0, 1.0f, 1.0f, true},      // 2^32 bytes or more
    };
    for (const auto& p : cases) {
        SCOPED_TRACE(std::to_string(p.x1) + ", " + std::to_string(p.y1));
        EXPECT_EQ(imaging::merge_images(a_, b_, &p), nullptr);
    }
}

TEST(SubtractImages, CopiesFirstWeightedByItsAlphaThenSubtractsSecond) {
    // Depth-3 first is copied exactly; the second (all 100) is subtracted at (1, 0), opacity 0.4.
    Bytes first = {200, 50, 255, 10, 20, 30};
    CountingImage a(first, 2, 1, 3);
    Bytes second = {100, 100, 100};
    CountingImage b(second, 1, 1, 3);
    Fl_RGB_Image* m = imaging::subtract_images(&a, &b, 1, 0, 0.4f);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->w(), 2);
    EXPECT_EQ(m->h(), 1);
    EXPECT_EQ(m->d(), 4);
    // In the second pixel even the largest byte goes negative, 30 x 0.6 - 40 = -22, so all three
    // clamp to 0. The first pixel lies outside the second image and arrives unchanged.
    EXPECT_EQ(bytes_of(m), (Bytes{200, 50, 255, 0, 0, 0, 0, 0}));
    imaging::discard_image(&m);

    // A depth-4 first arrives multiplied by its own alpha: trunc(200 x (128 x k)) = 100.
    Bytes rgba = {200, 255, 1, 128};
    CountingImage c(rgba, 1, 1, 4);
    // Lying outside is no refusal: the result is still created and shows the first image's
    // weighting alone.
    m = imaging::subtract_images(&c, &b, 5, 5, 1.0f);  // second wholly outside
    ASSERT_NE(m, nullptr);
    // 255 x 0.50196081 gives 128 and 1 x 0.50196081 truncates to 0. The source's alpha of 128 is
    // used up as a weight and not carried into the fourth byte.
    EXPECT_EQ(bytes_of(m), (Bytes{100, 128, 0, 0}));
    imaging::discard_image(&m);
}

}  // namespace
