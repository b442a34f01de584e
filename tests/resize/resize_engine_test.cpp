// ResizeEngine: the worked examples byte for byte, the pass order, channel mode, same-size
// copies, refusals and zero sizes, and independence from the number of threads.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/imaging.h"
#include "tests/resize/reference_resize.h"
#include "tests/test_support.h"

namespace {

using test_support::bytes_of;
using test_support::filter_of;
using test_support::Image;
using test_support::make_image;
using test_support::random_image;

// A grey image whose pixels all have three equal bytes.
std::vector<std::uint8_t> grey(const std::vector<int>& values) {
    // Repeats each value three times, so one list of numbers can serve as a row or as a column of
    // depth-3 pixels.
    std::vector<std::uint8_t> v;
    for (int x : values) v.insert(v.end(), 3, static_cast<std::uint8_t>(x));
    return v;
}

struct Example {
    const char* name;
    // The kind number, in the same 0 to 4 order as the filters elsewhere: box, bilinear, bicubic,
    // Lanczos, B-spline.
    int kind;
    // The lengths of the two lists set the old and new image lengths.
    std::vector<int> source;
    std::vector<int> expected;
};

// In the bicubic case the end windows weigh about 1.0309 and -0.0309. The last pixel is 103.09,
// rounded to 103, while the first is -3.09 and is clamped to 0. The box case averages pairs: (0 +
// 100) / 2 = 50 and (200 + 40) / 2 = 120.
const Example kExamples[] = {
    {"bilinear 2 to 4", 1, {0, 100}, {0, 25, 75, 100}},
    {"bicubic 2 to 4 overshoots", 2, {0, 100}, {0, 25, 75, 103}},
    {"box 4 to 2", 0, {0, 100, 200, 40}, {50, 120}},
    {"box 3 to 6", 0, {10, 20, 30}, {10, 10, 20, 20, 30, 30}},
    {"bilinear 16 to 4", 1, {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255},
     {0, 32, 223, 255}},
    {"lanczos3 4 to 8", 3, {0, 255, 255, 0}, {0, 47, 183, 255, 255, 183, 47, 0}},
    {"bspline 4 to 8", 4, {0, 255, 255, 0}, {26, 87, 174, 236, 236, 174, 87, 26}},
};

// Each example runs once as a one-pixel-high row and once as a one-pixel-wide column. The other
// side keeps its length, so exactly one pass runs each time and both must give the same bytes.
TEST(ResizeEngine, WorkedExamplesAlongRowsAndAlongColumns) {
    for (const Example& e : kExamples) {
        const auto filter = filter_of(e.kind);
        const imaging::ResizeEngine engine(filter.get());
        const int n = static_cast<int>(e.source.size());
        const auto m = static_cast<std::uint32_t>(e.expected.size());
        Image row(make_image(n, 1, 3, grey(e.source)));
        Image wide(engine.scale(row.get(), m, 1));
        ASSERT_TRUE(wide) << e.name;
        EXPECT_EQ(wide->w(), static_cast<int>(m));
        EXPECT_EQ(wide->h(), 1);
        EXPECT_EQ(bytes_of(wide.get()), grey(e.expected)) << e.name;
        Image column(make_image(1, n, 3, grey(e.source)));
        Image tall(engine.scale(column.get(), 1, m));
        ASSERT_TRUE(tall) << e.name;
        EXPECT_EQ(bytes_of(tall.get()), grey(e.expected)) << e.name;
    }
}

TEST(ResizeEngine, ConstantImagesStayConstant) {
    // Each entry is source width, source height, new width, new height. The set mixes enlarging
    // and shrinking in both directions, sources one pixel wide or high, and one case with an
    // unchanged width.
    const std::uint32_t sizes[][4] = {{5, 7, 13, 3}, {40, 30, 9, 61}, {1, 9, 17, 2},
                                      {33, 1, 2, 40}, {64, 48, 64, 7}, {3, 3, 200, 150}};
    for (int kind = 0; kind < 5; ++kind) {
        const auto filter = filter_of(kind);
        const imaging::ResizeEngine engine(filter.get());
        for (const auto& s : sizes) {
            for (const int depth : {3, 4}) {
                // The four bytes differ so that mixed-up channels show, and 255 checks that
                // rounding errors in the weights do not push a byte over the top. Depth 3 uses the
                // first three.
                const std::uint8_t pixel[4] = {200, 7, 255, 91};
                std::vector<std::uint8_t> bytes;
                for (std::uint32_t i = 0; i < s[0] * s[1]; ++i) bytes.insert(bytes.end(), pixel, pixel + depth);
                Image source(make_image(s[0], s[1], depth, bytes));
                Image result(engine.scale(source.get(), s[2], s[3]));
                ASSERT_TRUE(result);
                const auto out = bytes_of(result.get());
                ASSERT_EQ(out.size(), std::size_t(s[2]) * s[3] * depth);
                for (std::size_t i = 0; i < out.size(); ++i)
                    ASSERT_EQ(out[i], pixel[i % depth]) << "kind " << kind << " byte " << i;
            }
        }
    }
}

// With one source pixel each window is clamped to index 0, and its single weight is normalised to
// 1 whatever the kernel. For 1 to 37 the first centre is about -0.486, still inside the box's
// half-width of 0.5.
TEST(ResizeEngine, SinglePixelEnlargedGivesCopiesOfIt) {
    for (int kind = 0; kind < 5; ++kind) {
        const auto filter = filter_of(kind);
        const imaging::ResizeEngine engine(filter.get());
        Image source(make_image(1, 1, 4, {12, 250, 3, 128}));
        Image result(engine.scale(source.get(), 37, 5));
        ASSERT_TRUE(result);
        const auto out = bytes_of(result.get());
        for (std::size_t i = 0; i < out.size(); i += 4)
            ASSERT_EQ(std::vector<std::uint8_t>(out.begin() + i, out.begin() + i + 4),
                      (std::vector<std::uint8_t>{12, 250, 3, 128}));
    }
}

TEST(ResizeEngine, AlphaIsResampledLikeTheColours) {
    // Alpha holds the row that the colour bytes of the examples hold.
    std::vector<std::uint8_t> bytes;
    // The colours are constant while alpha varies. If the colours were weighted by alpha, the 9s
    // would not survive.
    for (int a : {0, 255, 255, 0}) bytes.insert(bytes.end(), {9, 9, 9, static_cast<std::uint8_t>(a)});
    Image source(make_image(4, 1, 4, bytes));
    const imaging::BSplineFilter f;
    const imaging::ResizeEngine engine(&f);
    Image result(engine.scale(source.get(), 8, 1));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->d(), 4);
    const auto out = bytes_of(result.get());
    const int expected[] = {26, 87, 174, 236, 236, 174, 87, 26};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[4 * i + 3], expected[i]) << i;
        EXPECT_EQ(out[4 * i], 9) << i;
    }
}

// Covers both single passes and the four combinations of wider or narrower with taller or shorter.
// The height change must have no influence on the order.
TEST(ResizeEngine, PassOrderFollowsTheWidthChange) {
    using reference::Order;
    // `other` is the opposite order of a two-pass case. For a single pass it repeats `order`,
    // which switches off the second comparison.
    struct Case { std::uint32_t nw, nh; Order order, other; };
    // 23 x 17 source; the other order of a two-pass case gives different bytes for this image.
    const Case cases[] = {
        {40, 17, Order::Horizontal, Order::Horizontal},
        {40, 30, Order::VerticalThenHorizontal, Order::HorizontalThenVertical},
        {40, 9, Order::VerticalThenHorizontal, Order::HorizontalThenVertical},
        {23, 30, Order::Vertical, Order::Vertical},
        {11, 17, Order::Horizontal, Order::Horizontal},
        {11, 30, Order::HorizontalThenVertical, Order::VerticalThenHorizontal},
        {11, 9, Order::HorizontalThenVertical, Order::VerticalThenHorizontal},
    };
    Image source(random_image(23, 17, 3, 99));
    const auto src = bytes_of(source.get());
    const imaging::BicubicFilter f;
    const imaging::ResizeEngine engine(&f);
    for (const Case& c : cases) {
        Image result(engine.scale(source.get(), c.nw, c.nh));
        ASSERT_TRUE(result);
        const auto out = bytes_of(result.get());
        EXPECT_EQ(out, reference::scale(f, {}, src.data(), 23, 17, 3, c.nw, c.nh, c.order))
            << c.nw << "x" << c.nh;
        // Without this check the test could pass for either order, if the image happened to give
        // the same bytes both ways.
        if (c.other != c.order) {
            EXPECT_NE(out, reference::scale(f, {}, src.data(), 23, 17, 3, c.nw, c.nh, c.other))
                << c.nw << "x" << c.nh;
        }
    }
}

TEST(ResizeEngine, SameSizeGivesAnOwningCopyForEveryDepth) {
    const imaging::BicubicFilter f;
    imaging::ResizeEngine engine(&f);
    engine.set_channel_mode(true, 2);  // no pass runs, so channel mode does not matter
    // Depths 1, 2 and 5 are accepted here though the passes refuse them, because equal sizes never
    // reach a pass.
    for (const int depth : {1, 2, 3, 4, 5}) {
        Image source(random_image(9, 4, depth, depth));
        Image copy(engine.scale(source.get(), 9, 4));
        ASSERT_TRUE(copy) << depth;
        EXPECT_NE(copy->array, source->array);
        // A non-zero alloc_array tells FLTK that the image owns its pixels and deletes them, so
        // the copy can outlive the source.
        EXPECT_NE(copy->alloc_array, 0);
        EXPECT_EQ(copy->d(), depth);
        EXPECT_EQ(bytes_of(copy.get()), bytes_of(source.get()));
    }
}

TEST(ResizeEngine, RefusesWhatItCannotResample) {
    const imaging::BilinearFilter f;
    const imaging::ResizeEngine engine(&f);
    EXPECT_EQ(engine.scale(nullptr, 4, 4), nullptr);
    Image empty_w(make_image(0, 5, 3, {}));
    Image empty_h(make_image(5, 0, 3, {}));
    EXPECT_EQ(engine.scale(empty_w.get(), 4, 4), nullptr);
    EXPECT_EQ(engine.scale(empty_h.get(), 4, 4), nullptr);
    // The three calls would need a horizontal pass, a vertical pass, and an empty result. An
    // unsupported depth is refused even when there would be no pixel to compute.
    for (const int depth : {1, 2, 5}) {
        Image odd(random_image(4, 4, depth, 1));
        EXPECT_EQ(engine.scale(odd.get(), 8, 4), nullptr) << depth;
        EXPECT_EQ(engine.scale(odd.get(), 4, 2), nullptr) << depth;
        EXPECT_EQ(engine.scale(odd.get(), 0, 4), nullptr) << depth;
    }
}

TEST(ResizeEngine, RefusesByteCountsBeyond32BitsBeforeReading) {
    const imaging::BilinearFilter f;
    const imaging::ResizeEngine engine(&f);
    Image small(random_image(2, 2, 3, 5));
    // 65536 x 16384 x 4 + 1 bytes do not fit 32 bits.
    EXPECT_EQ(engine.scale(small.get(), 65536, 16384), nullptr);
    EXPECT_EQ(engine.scale(small.get(), 2, 0x80000000u), nullptr);
    // The intermediate of a narrowing two-pass resize (h x d x W + 1 bytes) is too large even
    // though the result is tiny. The pixel array is never read: it is only 1 byte.
    std::uint8_t byte = 0;
    // FLTK keeps the pointer and does not copy the pixels, so the claimed size can be far larger
    // than the one byte behind it. The intermediate would need 2^30 x 4 x 1 + 1 bytes, just above
    // 2^32.
    Fl_RGB_Image huge(&byte, 2, 1 << 30, 4);
    EXPECT_EQ(engine.scale(&huge, 1, 1), nullptr);
}

TEST(ResizeEngine, ZeroNewSizesGiveEmptyImages) {
    const imaging::BicubicFilter f;
    const imaging::ResizeEngine engine(&f);
    Image source(random_image(6, 5, 4, 3));
    // The source is 6 x 5, so {0, 5} and {6, 0} change one side and the others change both,
    // including a zero on one side with growth or shrinkage on the other.
    const std::uint32_t sizes[][2] = {{0, 5}, {0, 9}, {0, 2}, {6, 0}, {9, 0}, {3, 0}, {0, 0}};
    for (const auto& s : sizes) {
        Image result(engine.scale(source.get(), s[0], s[1]));
        // An empty image is a success and must stay distinct from the null pointer that marks a
        // refusal.
        ASSERT_TRUE(result) << s[0] << "x" << s[1];
        EXPECT_EQ(result->w(), static_cast<int>(s[0]));
        EXPECT_EQ(result->h(), static_cast<int>(s[1]));
        EXPECT_EQ(result->d(), 4);
    }
}

TEST(ResizeEngine, ChannelModeSetting) {
    const imaging::BoxFilter f;
    imaging::ResizeEngine engine(&f);
    EXPECT_EQ(engine.filter, &f);
    EXPECT_FALSE(engine.single_channel);
    EXPECT_EQ(engine.channel, 0);
    struct Case { bool enabled; std::uint8_t value; std::int32_t channel; };
    // Values 1 to 3 are stored as given, larger ones become 0, and switching the mode off stores 0
    // whatever the value.
    const Case cases[] = {{true, 1, 1}, {true, 2, 2}, {true, 3, 3}, {true, 0, 0},
                          {true, 4, 0}, {true, 255, 0}, {false, 2, 0}};
    for (const Case& c : cases) {
        engine.set_channel_mode(c.enabled, c.value);
        EXPECT_EQ(engine.single_channel, c.enabled);
        EXPECT_EQ(engine.channel, c.channel) << int(c.value);
    }
}

// The sizes cover both two-pass orders and a single pass. In the two-pass cases the second pass
// reads an intermediate that is already grey, and the chosen byte there still has to hold the
// right channel.
TEST(ResizeEngine, ChannelModeResamplesOneByteIntoAGreyImage) {
    const imaging::BicubicFilter f;
    for (const int depth : {3, 4}) {
        Image source(random_image(19, 13, depth, 40 + depth));
        const auto src = bytes_of(source.get());
        // For depth 4 this includes channel 3, where alpha itself becomes the grey value.
        for (std::uint8_t channel = 0; channel < depth; ++channel) {
            imaging::ResizeEngine engine(&f);
            engine.set_channel_mode(true, channel);
            for (const auto& size : {std::pair<std::uint32_t, std::uint32_t>{31, 7}, {8, 20}, {40, 13}}) {
                Image result(engine.scale(source.get(), size.first, size.second));
                ASSERT_TRUE(result);
                const auto out = bytes_of(result.get());
                EXPECT_EQ(out, reference::scale(f, {true, channel}, src.data(), 19, 13, depth,
                                                size.first, size.second));
                for (std::size_t i = 0; i < out.size(); i += depth) {
                    ASSERT_EQ(out[i], out[i + 1]);
                    ASSERT_EQ(out[i], out[i + 2]);
                }
            }
        }
    }
}

TEST(ResizeEngine, ChannelModeRefusesAChannelNotBelowTheDepth) {
    const imaging::BicubicFilter f;
    imaging::ResizeEngine engine(&f);
    // The setter accepts 3 without knowing the image. Whether the channel exists can be decided
    // only in scale(), once the depth is known.
    engine.set_channel_mode(true, 3);
    Image rgb(random_image(5, 5, 3, 8));
    EXPECT_EQ(engine.scale(rgb.get(), 7, 7), nullptr);
    // Assigning the field directly bypasses the setter's limits, so scale() has to check the lower
    // bound as well.
    engine.channel = -1;  // the field is public
    Image rgba(random_image(5, 5, 4, 8));
    EXPECT_EQ(engine.scale(rgba.get(), 7, 7), nullptr);
}

// The passes write into memory the caller supplies. The horizontal pass takes rows and then source
// length, the vertical one columns and then source length.
TEST(ResizeEngine, PassesCanBeCalledOnBuffers) {
    const imaging::Lanczos3Filter f;
    const imaging::ResizeEngine engine(&f);
    const auto src = test_support::random_bytes(13 * 6 * 4, 17);
    // The buffer holds 936 bytes, enough for the 29 x 6 x 4 = 696 of the first pass and the 13 x
    // 11 x 4 = 572 of the second. The vertical pass leaves the tail of the horizontal result in
    // both buffers, so the whole vectors can still be compared.
    std::vector<std::uint8_t> out(13 * 6 * 4 * 3), expected(out.size());
    engine.horizontal_pass(src.data(), 6, 13, 4, out.data(), 29);
    reference::horizontal(f, {}, src.data(), 6, 13, 4, expected.data(), 29);
    EXPECT_EQ(out, expected);
    engine.vertical_pass(src.data(), 13, 6, 4, out.data(), 11);
    reference::vertical(f, {}, src.data(), 13, 6, 4, expected.data(), 11);
    EXPECT_EQ(out, expected);
    // Other depths write nothing.
    std::vector<std::uint8_t> untouched(64, 0xAB);
    engine.horizontal_pass(src.data(), 2, 4, 5, untouched.data(), 6);
    engine.vertical_pass(src.data(), 2, 4, 2, untouched.data(), 6);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(64, 0xAB));
}

// A caller's filter whose windows do not sum to a positive value keeps its raw weights, so sums
// far outside 0..255 (and NaN) reach the rounding; they clamp to 255 and 0, NaN to 0.
TEST(ResizeEngine, SumsFarOutsideTheByteRangeSaturate) {
    struct Wild : imaging::GenericFilter {
        Wild() : GenericFilter(1.5) {}
        double evaluate(double x) const override {
            // A NaN weight makes the whole window sum NaN. That is not greater than 0, so the
            // window is not normalised and the pixel sums are NaN too.
            if (x > 0.7 && x < 0.8) return std::numeric_limits<double>::quiet_NaN();
            // Sums of this size lie far outside int32, so they must be clamped before the
            // conversion to an integer.
            return x > 0 ? 1e12 : -3e12;
        }
    };
    const Wild f;
    Image source(random_image(7, 5, 4, 77));
    const auto src = bytes_of(source.get());
    for (const bool channel_mode : {false, true}) {
        imaging::ResizeEngine engine(&f);
        engine.set_channel_mode(channel_mode, 2);
        for (const auto& size : {std::pair<std::uint32_t, std::uint32_t>{40, 5}, {7, 23}, {31, 17}}) {
            Image result(engine.scale(source.get(), size.first, size.second));
            ASSERT_TRUE(result);
            const auto out = bytes_of(result.get());
            EXPECT_EQ(out, reference::scale(f, {engine.single_channel, engine.channel}, src.data(),
                                            7, 5, 4, size.first, size.second));
            int extremes = 0;
            for (const std::uint8_t b : out) extremes += b == 0 || b == 255;
            // Not all bytes are extreme. Near the right or bottom edge a window can lie wholly
            // below its centre: from 7 to 40 the last centre is 6.41 and its sources are 4 to 6,
            // so the weights are all positive and normalise to an ordinary average. Hence the test
            // asks for more than half.
            EXPECT_GT(extremes, static_cast<int>(out.size()) / 2);
        }
    }
}

// Every thread count gives the bytes of the plain resampler (which runs on one thread).
TEST(ResizeEngine, BytesDoNotDependOnTheNumberOfThreads) {
    // The two images have swapped sides and different depths, so one list of sizes makes some
    // passes enlarge for one image and shrink for the other.
    Image source(random_image(301, 187, 3, 2024));
    Image alpha(random_image(187, 301, 4, 2025));
    // The last size keeps the height of the first image, which gives a single horizontal pass; for
    // the second image it is a two-pass resize.
    const std::uint32_t sizes[][2] = {{640, 360}, {97, 500}, {1203, 55}, {300, 187}};
    for (int kind = 0; kind < 5; ++kind) {
        const auto filter = filter_of(kind);
        const imaging::ResizeEngine engine(filter.get());
        for (const auto& s : sizes) {
            for (const Image* image : {&source, &alpha}) {
                const Fl_RGB_Image* in = image->get();
                // The expected bytes are computed once per image and size, outside the loop over
                // thread counts, so all counts are held to the same result and not merely to each
                // other.
                const auto expected = reference::scale(*filter, {}, bytes_of(in).data(), in->w(),
                                                       in->h(), in->d(), s[0], s[1]);
                for (const int threads : test_support::thread_counts()) {
                    const test_support::ThreadCount scoped(threads);
                    Image result(engine.scale(in, s[0], s[1]));
                    ASSERT_TRUE(result);
                    EXPECT_EQ(bytes_of(result.get()), expected)
                        << kind << " " << s[0] << "x" << s[1] << ", " << threads << " threads";
                }
            }
        }
    }
}

}  // namespace
