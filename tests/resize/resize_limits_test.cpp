// What the resampler refuses up front: filter widths that describe no kernel (negative, -0.0,
// NaN, infinite) and weight tables whose byte count does not fit in 32 bits. Each refusal is an
// empty table or a null image, never an exception; the limits sit exactly at 2^32 bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/resize/pass_chain.h"
#include "imaging/resize/resize_kernels.h"
#include "tests/resize/reference_resize.h"
#include "tests/test_support.h"

namespace {

using imaging::FilterWeights;
using test_support::bytes_of;
using test_support::Image;
using test_support::random_image;

// A triangle of any half-width (the bilinear kernel with its width field set).
imaging::BilinearFilter triangle(double width) {
    imaging::BilinearFilter f;
    f.width = width;
    return f;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Widths that describe no kernel, and lengths for up-sampling, down-sampling and equal lengths.
const double kRefusedWidths[] = {-1.0, -1e10, -0.0, kNaN, -kNaN, kInf, -kInf, -1e-300};
const std::uint32_t kLengths[][2] = {{8, 3}, {3, 8}, {5, 5}};

TEST(ResizeLimits, WidthsThatDescribeNoKernelGiveAnEmptyTable) {
    for (const double width : kRefusedWidths) {
        const auto f = triangle(width);
        for (const auto& l : kLengths) {
            FilterWeights t;
            EXPECT_NO_THROW(t.build(&f, l[0], l[1]));
            EXPECT_EQ(t.count, 0) << width << " " << l[0] << " from " << l[1];
            EXPECT_EQ(t.window_size, 0) << width;
            EXPECT_EQ(t.weight(0, 0), 0.0) << width;
        }
    }
}

TEST(ResizeLimits, WidthsThatDescribeNoKernelMakeScaleGiveNull) {
    Image source(random_image(5, 4, 3, 11));
    const std::uint32_t sizes[][2] = {{9, 4}, {2, 4}, {5, 9}, {5, 2}, {9, 7}, {2, 1}, {9, 1}};
    for (const double width : kRefusedWidths) {
        const auto f = triangle(width);
        const imaging::ResizeEngine engine(&f);
        for (const auto& s : sizes) {
            Fl_RGB_Image* result = nullptr;
            EXPECT_NO_THROW(result = engine.scale(source.get(), s[0], s[1]));
            EXPECT_EQ(result, nullptr) << width << " to " << s[0] << "x" << s[1];
            imaging::discard_image(&result);
        }
        // No pass runs for the same size: that is still a copy.
        Image copy(engine.scale(source.get(), 5, 4));
        ASSERT_TRUE(copy) << width;
        EXPECT_EQ(bytes_of(copy.get()), bytes_of(source.get()));
    }
}

// A width of +0.0 is a kernel (one sample per window), not a refusal.
TEST(ResizeLimits, ZeroWidthIsAccepted) {
    const auto f = triangle(0.0);
    FilterWeights t;
    t.build(&f, 4, 2);
    EXPECT_EQ(t.count, 4);
    EXPECT_EQ(t.window_size, 1);
}

// The 1 x 2 -> 1 x 1073741823 rescale passes the result's size check (4294967293 bytes), but its
// table would need 1073741823 x (window size + 1) doubles: refused for every kind.
TEST(ResizeLimits, TallRescaleOfATinyImageGivesNull) {
    Image source(random_image(1, 2, 3, 3));
    for (std::uint32_t kind = 0; kind < 5; ++kind) {
        Fl_RGB_Image* result = nullptr;
        EXPECT_NO_THROW(result = imaging::rescale(source.get(), 1, 1073741823u, kind));
        EXPECT_EQ(result, nullptr) << kind;
        imaging::discard_image(&result);
    }
    const imaging::BicubicFilter f;
    FilterWeights t;
    EXPECT_NO_THROW(t.build(&f, 1073741823u, 2));
    EXPECT_EQ(t.count, 0);
}

// A width of 1e9 makes every row hold 2e9 + 2 doubles: refused for any length.
TEST(ResizeLimits, VeryWideFilterGivesNull) {
    const auto f = triangle(1e9);
    const imaging::ResizeEngine engine(&f);
    Image source(random_image(4, 4, 4, 9));
    for (const auto& s : {std::pair<std::uint32_t, std::uint32_t>{5, 5}, {2, 2}, {4, 9}, {1, 4}}) {
        Fl_RGB_Image* result = nullptr;
        EXPECT_NO_THROW(result = engine.scale(source.get(), s.first, s.second));
        EXPECT_EQ(result, nullptr) << s.first << "x" << s.second;
        imaging::discard_image(&result);
    }
    FilterWeights t;
    EXPECT_NO_THROW(t.build(&f, 1, 1));
    EXPECT_EQ(t.count, 0);
}

// The limits are the byte counts themselves. With equal lengths the window size is
// 2 ceil(width) + 1, so one row of (window size + 1) doubles is 16 ceil(width) + 16 bytes:
// 268435454 gives 4294967280 bytes, 268435455 gives 2^32. With width 0 (2 doubles per row) the
// row array of (length + 1) x 16 bytes is the tighter limit: 268435454 rows fit, one more does not.
TEST(ResizeLimits, TablesAreRefusedExactlyAt2To32Bytes) {
    static_assert(sizeof(imaging::WeightRow) == 16, "the row array limit below assumes 16 bytes");
    struct Case {
        double width;
        std::uint32_t length;
        bool fits;
    };
    const Case cases[] = {
        {268435454.0, 1, true},   {268435455.0, 1, false}, {268435453.5, 1, true},
        {0.0, 268435454u, true},  {0.0, 268435455u, false}, {0.0, 0x7FFFFFFFu, false},
    };
    for (const Case& c : cases) {
        const auto f = triangle(c.width);
        EXPECT_EQ(imaging::resize_detail::weight_table_fits(&f, c.length, c.length), c.fits)
            << c.width << " " << c.length;
    }
}

// A reduction so strong that one group of destination pixels reads a very long source span takes
// the plain loop instead of the vector loops' scratch memory; the bytes are the same.
TEST(ResizeLimits, ExtremeReductionOfALongRowMatchesThePlainResampler) {
    const std::uint32_t length = 1u << 18;
    Image source(random_image(static_cast<int>(length), 1, 4, 21));
    const auto src = bytes_of(source.get());
    const imaging::BoxFilter f;
    const imaging::ResizeEngine engine(&f);
    for (const std::uint32_t w : {1u, 2u, 5u}) {
        Image result(engine.scale(source.get(), w, 1));
        ASSERT_TRUE(result) << w;
        EXPECT_EQ(bytes_of(result.get()),
                  reference::scale(f, {false, 0}, src.data(), length, 1, 4, w, 1))
            << w;
    }
}

}  // namespace

namespace {

// The block of working memory a one-pass vertical resize of one depth-3 column from 2 rows to n
// rows with Lanczos3 allocates on one thread, worked out from its layout: 64 bytes of alignment
// slack and, rounded up to 64 bytes, n + 1 weight rows of 2 doubles,
// n rows of 8 weights (window 2 x 3 + 1, plus one), (n + 1) / 2 doubles of packed starts,
// n x 7 packed weights and n x 16 bytes of exact coefficients. A column of 3 bytes needs no
// vector scratch.
std::uint64_t lanczos_column_block(std::uint64_t n) {
    const std::uint64_t doubles = 2 * (n + 1) + 8 * n + (n + 1) / 2 + 7 * n + 2 * n;
    return 64 + (doubles * 8 + 63) / 64 * 64;
}

std::uint64_t measured_block(std::uint32_t n, bool* fits) {
    static const imaging::Lanczos3Filter lanczos;
    imaging::resize_detail::PassSpec pass;
    pass.filter = &lanczos;
    pass.horizontal = false;
    pass.lines = 1;
    pass.source_length = 2;
    pass.destination_length = n;
    pass.depth = 3;
    std::uint64_t bytes = 0;
    *fits = imaging::resize_detail::chain_block_bytes(&pass, 1, {}, &bytes);
    return bytes;
}

// 1 x 2 -> 1 x 40,000,000 with Lanczos3 passes the result's check (160 MB) and each table's, but
// the one block of all its tables and packed weights needs about 5.6 GB: refused, and the
// refusal sits exactly where that block reaches 2^32 bytes.
TEST(ResizeLimits, TheWholeWorkingBlockIsRefusedFrom2To32Bytes) {
    const test_support::ThreadCount one(1);
    Image source(random_image(1, 2, 3, 4));
    EXPECT_EQ(imaging::rescale(source.get(), 1, 40000000u, imaging::ResizeFilterKind::Lanczos3),
              nullptr);

    // The largest destination length whose block fits, by the layout above.
    std::uint64_t last = 0;
    for (std::uint64_t step = std::uint64_t{1} << 31; step > 0; step /= 2)
        if (lanczos_column_block(last + step) <= UINT64_C(0xFFFFFFFF)) last += step;
    ASSERT_GT(last, 1000000u);
    bool fits = false;
    EXPECT_EQ(measured_block(static_cast<std::uint32_t>(last), &fits), lanczos_column_block(last));
    EXPECT_TRUE(fits);
    EXPECT_GE(measured_block(static_cast<std::uint32_t>(last + 1), &fits), UINT64_C(1) << 32);
    EXPECT_FALSE(fits);
    EXPECT_EQ(imaging::rescale(source.get(), 1, static_cast<std::uint32_t>(last + 1),
                               imaging::ResizeFilterKind::Lanczos3),
              nullptr);
    // A block of exactly 2^32 bytes is refused too (one length gives it, when any does).
    for (std::uint64_t n = last + 1; lanczos_column_block(n) <= (UINT64_C(1) << 32); ++n) {
        if (lanczos_column_block(n) != (UINT64_C(1) << 32)) continue;
        EXPECT_EQ(measured_block(static_cast<std::uint32_t>(n), &fits), UINT64_C(1) << 32);
        EXPECT_FALSE(fits);
    }
}

}  // namespace
