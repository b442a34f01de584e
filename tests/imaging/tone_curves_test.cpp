// Tone curves: the tables behind gamma, brightness and contrast, the caller's lookup table,
// inversion, the new-image / in-place twins and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

// 256 x 1 depth-3 ramp: pixel v holds (v, 255 - v, v * 7 mod 256), so byte 0 of pixel v of a
// curve's result is the curve's table entry v, and the other two bytes must agree with it.
Bytes ramp() {
    // One row of 256 pixels, three bytes each, so pixel v starts at byte v * 3.
    Bytes b(256 * 3);
    for (int v = 0; v < 256; ++v) {
        b[v * 3] = static_cast<std::uint8_t>(v);
        b[v * 3 + 1] = static_cast<std::uint8_t>(255 - v);
        // The cast wraps modulo 256: v = 37 gives 259, stored as 3. Because 7 is odd, the 256 blue
        // values are all different, so blue exercises every table entry once, as red and green do.
        b[v * 3 + 2] = static_cast<std::uint8_t>(v * 7);
    }
    return b;
}

// The table a curve applies, read back from the ramp; fails the test when the three channels
// disagree (i.e. some byte did not go through the same table).
imaging::ToneTable table_of(const std::function<bool(Fl_RGB_Image*)>& curve) {
    Bytes b = ramp();
    // The image works on b itself, so the curve's result is read straight from b afterwards.
    CountingImage image(b, 256, 1, 3);
    // EXPECT and not ASSERT: gtest's fatal assertions need a function returning void, and this one
    // returns the table.
    EXPECT_TRUE(curve(&image));
    EXPECT_EQ(image.uncached, 1);
    imaging::ToneTable t{};
    for (int v = 0; v < 256; ++v) t[v] = b[v * 3];
    // Needs the finished table, hence a second loop: green of pixel 0 is checked against entry
    // 255, which the first loop fills last.
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(b[v * 3 + 1], t[255 - v]) << "green of pixel " << v;
        EXPECT_EQ(b[v * 3 + 2], t[static_cast<std::uint8_t>(v * 7)]) << "blue of pixel " << v;
    }
    return t;
}

TEST(ToneCurves, BrightnessMinusTwoDarkensByTwoPercentAndStopsAt25) {
    const auto t = table_of([](Fl_RGB_Image* i) { return imaging::adjust_brightness_in_place(i, -2.0); });
    // Scaling by 0.98 takes at most half a step off values up to 25 (25 gives 24.5, rounded up to
    // 25), so repeated darkening comes to rest there instead of reaching black.
    for (int v = 0; v <= 25; ++v) EXPECT_EQ(t[v], v) << v;
    // 26 x 0.98 = 25.48 is the first value to drop. 75, 125, 175 and 225 land exactly on a half
    // (73.5, 122.5, 171.5, 220.5) and pin the rounding as upward; 255 gives 249.9, so 250.
    const std::pair<int, int> entries[] = {{26, 25}, {75, 74}, {125, 123}, {175, 172}, {225, 221},
                                           {255, 250}};
    for (const auto& e : entries) EXPECT_EQ(t[e.first], e.second) << e.first;
}

struct CurveCase {
    std::string name;
    // Must work in place, since table_of reads the table back from the bytes it handed in.
    std::function<bool(Fl_RGB_Image*)> curve;
    // -1 can serve as the marker because real entries are 0..255. Only TablesOfTheCurves skips it;
    // NonFiniteParametersGiveDefinedTables compares every entry, so a -1 there would fail.
    std::function<int(int)> expected;  // entry for v, or -1 where the case does not pin it
};

TEST(ToneCurves, TablesOfTheCurves) {
    using imaging::adjust_brightness_in_place;
    using imaging::adjust_contrast_in_place;
    using imaging::adjust_gamma_in_place;
    // Builds an expectation from single points plus a rule for the rest, the points winning. For
    // contrast +100, 65 gives 2 from the list, 64 gives 0 from the rule and 100 gives -1,
    // unchecked. The returned lambda copies both arguments because it outlives this call.
    auto pinned = [](std::vector<std::pair<int, int>> points, std::function<int(int)> rest) {
        return [points, rest](int v) {
            for (const auto& p : points)
                if (p.first == v) return p.second;
            return rest(v);
        };
    };
    auto unpinned = [](int) { return -1; };
    // The numbers follow from the formulas with rounding to nearest. Gamma 2: sqrt(64 x 255) =
    // 127.7, so 128. Gamma 0.5: 11 x 11 / 255 = 0.47 gives 0, while 12 x 12 / 255 = 0.56 gives 1.
    // Contrast +100 doubles the distance from 128: 65 gives 128 - 126 = 2, and 192 gives 256,
    // clamped to 255.
    const CurveCase cases[] = {
        {"brightness 0", [](Fl_RGB_Image* i) { return adjust_brightness_in_place(i, 0.0); },
         [](int v) { return v; }},
        {"brightness -100", [](Fl_RGB_Image* i) { return adjust_brightness_in_place(i, -100.0); },
         [](int) { return 0; }},
        {"brightness +100", [](Fl_RGB_Image* i) { return adjust_brightness_in_place(i, 100.0); },
         [](int v) { return v <= 127 ? 2 * v : 255; }},
        {"contrast 0", [](Fl_RGB_Image* i) { return adjust_contrast_in_place(i, 0.0); },
         [](int v) { return v; }},
        {"contrast -100", [](Fl_RGB_Image* i) { return adjust_contrast_in_place(i, -100.0); },
         [](int) { return 128; }},
        {"contrast +100", [](Fl_RGB_Image* i) { return adjust_contrast_in_place(i, 100.0); },
         pinned({{65, 2}, {191, 254}},
                [](int v) { return v <= 64 ? 0 : v >= 192 ? 255 : -1; })},
        {"gamma 1", [](Fl_RGB_Image* i) { return adjust_gamma_in_place(i, 1.0); },
         [](int v) { return v; }},
        {"gamma 2", [](Fl_RGB_Image* i) { return adjust_gamma_in_place(i, 2.0); },
         pinned({{0, 0}, {1, 16}, {64, 128}, {128, 181}, {255, 255}}, unpinned)},
        {"gamma 0.5", [](Fl_RGB_Image* i) { return adjust_gamma_in_place(i, 0.5); },
         pinned({{12, 1}, {64, 16}, {128, 64}, {255, 255}},
                [](int v) { return v <= 11 ? 0 : -1; })},
        {"gamma -1", [](Fl_RGB_Image* i) { return adjust_gamma_in_place(i, -1.0); },
         [](int) { return 255; }},
        // Taken literally: pow(255, -1000) underflows to 0, so scale is 0; pow(v, 1000) is finite
        // up to v = 2 (giving 0) and infinite from 3 on, where inf x 0 is NaN and clamps to 255.
        {"gamma 0.001", [](Fl_RGB_Image* i) { return adjust_gamma_in_place(i, 0.001); },
         [](int v) { return v <= 2 ? 0 : 255; }},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = table_of(c.curve);
        for (int v = 0; v < 256; ++v) {
            const int want = c.expected(v);
            // Entries the case leaves open are passed over; table_of has still checked that the
            // three channels agree on them.
            if (want >= 0) {
                EXPECT_EQ(t[v], want) << "entry " << v;
            }
        }
    }
}

// Parameters that are not finite numbers, and gamma's zeros, taken through IEEE arithmetic:
// every entry is defined (the clamps catch NaN and the infinities) and none is out of 0..255.
// Gamma 0 gives e = inf and scale = 0: pow(v, inf) x 0 is 0 x 0 for v = 0 and 1 x 0 for v = 1,
// inf x 0 = NaN (255) from 2 on; gamma -0 gives scale = inf, and every product is inf or NaN.
TEST(ToneCurves, NonFiniteParametersGiveDefinedTables) {
    using imaging::adjust_brightness_in_place;
    using imaging::adjust_contrast_in_place;
    using imaging::adjust_gamma_in_place;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Makes the expectation of a table holding one value throughout.
    auto all = [](int value) { return [value](int) { return value; }; };
    // For infinite gamma the exponent is 0, so every power is 1, even that of 0, and each entry is
    // the full 255. For brightness, 0 x NaN and 0 x inf are NaN, which the clamp would turn into
    // 255, so the 0 expected at entry 0 cannot come from clamping that product.
    const CurveCase cases[] = {
        {"gamma NaN", [=](Fl_RGB_Image* i) { return adjust_gamma_in_place(i, nan); }, all(255)},
        {"gamma +inf", [=](Fl_RGB_Image* i) { return adjust_gamma_in_place(i, inf); }, all(255)},
        {"gamma -inf", [=](Fl_RGB_Image* i) { return adjust_gamma_in_place(i, -inf); }, all(255)},
        {"gamma 0", [](Fl_RGB_Image* i) { return adjust_gamma_in_place(i, 0.0); },
         [](int v) { return v <= 1 ? 0 : 255; }},
        {"gamma -0", [](Fl_RGB_Image* i) { return adjust_gamma_in_place(i, -0.0); }, all(255)},
        {"brightness NaN", [=](Fl_RGB_Image* i) { return adjust_brightness_in_place(i, nan); },
         [](int v) { return v == 0 ? 0 : 255; }},
        {"brightness +inf", [=](Fl_RGB_Image* i) { return adjust_brightness_in_place(i, inf); },
         [](int v) { return v == 0 ? 0 : 255; }},
        {"brightness -inf", [=](Fl_RGB_Image* i) { return adjust_brightness_in_place(i, -inf); },
         all(0)},
        {"contrast NaN", [=](Fl_RGB_Image* i) { return adjust_contrast_in_place(i, nan); },
         all(255)},
        // (v - 128) x inf: -inf below 128, 0 x inf = NaN at 128, +inf above.
        {"contrast +inf", [=](Fl_RGB_Image* i) { return adjust_contrast_in_place(i, inf); },
         [](int v) { return v < 128 ? 0 : 255; }},
        {"contrast -inf", [=](Fl_RGB_Image* i) { return adjust_contrast_in_place(i, -inf); },
         [](int v) { return v <= 128 ? 255 : 0; }},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = table_of(c.curve);
        for (int v = 0; v < 256; ++v) EXPECT_EQ(t[v], c.expected(v)) << "entry " << v;
    }
}

TEST(ToneCurves, GammaAboveOneBrightensAndBelowOneDarkensMonotonically) {
    const auto bright = table_of([](Fl_RGB_Image* i) { return imaging::adjust_gamma_in_place(i, 2.2); });
    const auto dark = table_of([](Fl_RGB_Image* i) { return imaging::adjust_gamma_in_place(i, 0.45); });
    // Starts at 1 because each entry is compared with the one before. Equal neighbours are
    // allowed: rounding merges some, such as entries 1 and 2 of the dark curve, both 0.
    for (int v = 1; v < 256; ++v) {
        EXPECT_GE(bright[v], bright[v - 1]);
        EXPECT_GE(dark[v], dark[v - 1]);
        if (v < 255) {
            EXPECT_GE(bright[v], v) << v;
            EXPECT_LE(dark[v], v) << v;
        }
    }
    EXPECT_EQ(bright[255], 255);
    EXPECT_EQ(dark[255], 255);
}

// A random w x h x d image held by the test.
TEST(ToneCurves, LookupTableReachesEveryByteWhateverTheThreadCount) {
    imaging::ToneTable table{};
    // The odd factor and the XOR keep all 256 entries different, so a byte looked up at the wrong
    // index cannot give the right result by chance. Entry 0 is 90 and entry 1 is 127.
    for (int v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>((v * 37) ^ 0x5A);
    // A row is 993 bytes and the image 96321, both odd, so a loop working in even-sized blocks
    // always has bytes left over to handle.
    const int w = 331, h = 97, d = 3;
    const Bytes source = random_bytes(w * h * d, 1);
    Bytes expected = source;
    // The expectation comes from a plain byte-by-byte loop that shares nothing with the library.
    for (auto& v : expected) v = table[v];

    for (const int threads : test_support::thread_counts()) {
        SCOPED_TRACE(threads);
        // Has to be a named object: an unnamed temporary would be destroyed at the end of this
        // line, before the operation runs.
        const test_support::ThreadCount scoped(threads);
        // A fresh copy for each thread count, as a second pass over the same bytes would give
        // table[table[v]].
        Bytes b = source;
        CountingImage image(b, w, h, d);
        EXPECT_TRUE(imaging::apply_lookup_table_in_place(&image, &table));
        EXPECT_EQ(b, expected);
        EXPECT_EQ(image.uncached, 1);
    }

    // The raw-bytes overload applies the same table.
    Bytes b = source;
    CountingImage image(b, w, h, d);
    EXPECT_TRUE(imaging::apply_lookup_table_in_place(&image, table.data()));
    EXPECT_EQ(b, expected);
}

TEST(ToneCurves, TableOperationsSendAlphaThroughTheTableButInversionKeepsIt) {
    Bytes b = random_bytes(6 * 4 * 4, 2);
    // Alpha runs over 200..249, which fits a byte and is far from its own inverse (203 would
    // become 52), so an inverted alpha cannot go unnoticed.
    for (std::size_t i = 3; i < b.size(); i += 4) b[i] = static_cast<std::uint8_t>(200 + i % 50);
    const Bytes original = b;
    CountingImage image(b, 6, 4, 4);

    ASSERT_TRUE(imaging::invert_in_place(&image));
    for (std::size_t i = 0; i < b.size(); ++i)
        EXPECT_EQ(b[i], i % 4 == 3 ? original[i] : 255 - original[i]) << i;

    // The source is the image just inverted in place, so the copy must equal the original while b
    // stays inverted.
    Fl_RGB_Image* copy = imaging::invert(&image);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(bytes_of(copy), original);  // inverted back, alpha carried over
    imaging::discard_image(&copy);

    // Brightness -100 makes a depth-4 image fully transparent as well as black.
    ASSERT_TRUE(imaging::adjust_brightness_in_place(&image, -100.0));
    EXPECT_EQ(b, Bytes(b.size(), 0));
}

TEST(ToneCurves, InvertingTwiceGivesBackTheBytes) {
    // The check holds whichever bytes a depth inverts, since 255 - (255 - x) is x and an untouched
    // byte stays as it was.
    for (int d : {3, 4, 5}) {
        SCOPED_TRACE(d);
        Bytes b = random_bytes(13 * 7 * d, 3 + d);
        const Bytes original = b;
        CountingImage image(b, 13, 7, d);
        ASSERT_TRUE(imaging::invert_in_place(&image));
        // Rules out an inversion that does nothing. No byte equals its own inverse, as that would
        // take 127.5.
        EXPECT_NE(b, original);
        ASSERT_TRUE(imaging::invert_in_place(&image));
        EXPECT_EQ(b, original);
        EXPECT_EQ(image.uncached, 2);
    }
}

// Each operation as a new-image function and as its in-place twin.
struct Twin {
    std::string name;
    // Returns an image the caller must release with discard_image, or null on refusal.
    std::function<Fl_RGB_Image*(const Fl_RGB_Image*)> make;
    std::function<bool(Fl_RGB_Image*)> in_place;
};

std::vector<Twin> all_twins() {
    // Static because the lambdas below use the table without capturing it and run after this
    // function has returned.
    static const imaging::ToneTable table = [] {
        imaging::ToneTable t{};
        // A falling table with integer division: 0 and 1 both give 255, 2 gives 254 and 255 gives
        // 128.
        for (int v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>(255 - v / 2);
        return t;
    }();
    // Both functions of a twin must take the same parameter, or the comparison of their results
    // means nothing.
    return {
        {"lookup table", [](const Fl_RGB_Image* i) { return imaging::apply_lookup_table(i, &table); },
         [](Fl_RGB_Image* i) { return imaging::apply_lookup_table_in_place(i, &table); }},
        {"gamma", [](const Fl_RGB_Image* i) { return imaging::adjust_gamma(i, 1.8); },
         [](Fl_RGB_Image* i) { return imaging::adjust_gamma_in_place(i, 1.8); }},
        {"brightness", [](const Fl_RGB_Image* i) { return imaging::adjust_brightness(i, -2.0); },
         [](Fl_RGB_Image* i) { return imaging::adjust_brightness_in_place(i, -2.0); }},
        {"contrast", [](const Fl_RGB_Image* i) { return imaging::adjust_contrast(i, 35.0); },
         [](Fl_RGB_Image* i) { return imaging::adjust_contrast_in_place(i, 35.0); }},
        {"invert", [](const Fl_RGB_Image* i) { return imaging::invert(i); },
         [](Fl_RGB_Image* i) { return imaging::invert_in_place(i); }},
    };
}

TEST(ToneCurves, NewImageTwinMatchesInPlaceAndLeavesTheSourceAlone) {
    for (const Twin& t : all_twins()) {
        for (int d : {3, 4}) {
            SCOPED_TRACE(t.name + " depth " + std::to_string(d));
            Bytes b = random_bytes(17 * 5 * d, 10 + d);
            const Bytes original = b;
            CountingImage source(b, 17, 5, d);
            // The copy is made before the in-place call, which overwrites the shared source bytes.
            Fl_RGB_Image* result = t.make(&source);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(b, original);
            // Making a copy leaves the source's pixels alone, so its cached form stays valid and
            // must not be dropped.
            EXPECT_EQ(source.uncached, 0);
            EXPECT_EQ(result->w(), 17);
            EXPECT_EQ(result->h(), 5);
            EXPECT_EQ(result->d(), d);
            EXPECT_EQ(result->ld(), 0);
            // With alloc_array at 0, FLTK's own destructor does not delete the pixel array;
            // results go back through discard_image.
            EXPECT_EQ(result->alloc_array, 0);
            ASSERT_TRUE(t.in_place(&source));
            EXPECT_EQ(bytes_of(result), b);
            imaging::discard_image(&result);
        }
    }
}

TEST(ToneCurves, RefusalsChangeNothing) {
    for (const Twin& t : all_twins()) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.make(nullptr), nullptr);
        EXPECT_FALSE(t.in_place(nullptr));
        for (auto size : {std::pair<int, int>{0, 5}, std::pair<int, int>{5, 0}}) {
            // The buffer exists and holds a known value, so the refusal rests on the size alone
            // and a stray write would show.
            Bytes b(16, 77);
            CountingImage empty(b, size.first, size.second, 3);
            EXPECT_EQ(t.make(&empty), nullptr);
            EXPECT_FALSE(t.in_place(&empty));
            EXPECT_EQ(empty.uncached, 0);
            EXPECT_EQ(b, Bytes(16, 77));
        }
        // The opposite case: a proper size without pixel data.
        CountingImage no_pixels(4, 4, 3);
        EXPECT_EQ(t.make(&no_pixels), nullptr);
        EXPECT_FALSE(t.in_place(&no_pixels));
        EXPECT_EQ(no_pixels.uncached, 0);

        // A 1 x 1 image is processed normally.
        Bytes one = {10, 20, 30};
        CountingImage single(one, 1, 1, 3);
        Fl_RGB_Image* copy = t.make(&single);
        ASSERT_NE(copy, nullptr);
        imaging::discard_image(&copy);
        EXPECT_TRUE(t.in_place(&single));
    }
    // A typed null pointer is needed: a bare nullptr would fit the ToneTable and the raw-bytes
    // overloads equally well and not compile.
    const imaging::ToneTable* no_table = nullptr;
    Bytes b(12, 5);
    CountingImage image(b, 2, 2, 3);
    EXPECT_EQ(imaging::apply_lookup_table(&image, no_table), nullptr);
    EXPECT_FALSE(imaging::apply_lookup_table_in_place(&image, no_table));
}

TEST(ToneCurves, ShallowDepthsGoThroughTablesButAreNotInverted) {
    for (int d : {1, 2}) {
        SCOPED_TRACE(d);
        // With 200 everywhere, a wrongly inverted byte would read 55, and the halving below gives
        // exactly 100.
        Bytes b(3 * 2 * d, 200);
        CountingImage image(b, 3, 2, d);
        EXPECT_FALSE(imaging::invert_in_place(&image));
        EXPECT_EQ(imaging::invert(&image), nullptr);
        EXPECT_EQ(b, Bytes(b.size(), 200));
        // Runs after the refused inversions have been checked, because it does change the bytes.
        // At depth 2 the second channel is halved too.
        EXPECT_TRUE(imaging::adjust_brightness_in_place(&image, -50.0));
        EXPECT_EQ(b, Bytes(b.size(), 100));
    }
}

}  // namespace
