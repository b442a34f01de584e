// The integer loops of exact passes (weights that are multiples of 1/128) against the plain double
// loops, on random images and random tap tables with exact and inexact indices mixed, and the
// decision which indices are exact against its definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/resize/resize_kernels.h"
#include "tests/resize/kernel_scratch.h"
#include "tests/resize/reference_resize.h"
#include "tests/test_support.h"

namespace {

namespace rd = imaging::resize_detail;

TEST(ExactPath, CoefficientsAreWeightsTimes128WhenExactAndSmallEnough) {
    struct Case {
        std::vector<double> weights;
        bool exact;
        std::vector<int> c;
    };
    const Case cases[] = {
        // The blur's shrink by 4.
        {{0.03125, 0.09375, 0.15625, 0.21875, 0.21875, 0.15625, 0.09375, 0.03125}, true,
         {4, 12, 20, 28, 28, 20, 12, 4}},
        {{0.5, 0.5}, true, {64, 64}},
        {{1.0}, false, {}},                        // 128 does not fit a signed byte
        {{-0.25, 0.75, 0.5}, false, {}},           // magnitudes sum to 192 / 128
        {{-0.125, 0.5, 0.375}, true, {-16, 64, 48}},  // 128 / 128
        {{-0.125, 0.625, 0.5}, false, {}},         // 160 / 128: too much
        {{0.1, 0.9}, false, {}},                   // not multiples of 1/128
        {{1.0 / 256, 0.5}, false, {}},
        {{0.0, 0.25, 0.0}, true, {0, 32, 0}},
        {{0.5, 0.5, 0, 0, 0, 0, 0, 0, 0}, false, {}},  // more than 8 taps
    };
    for (const Case& c : cases) {
        std::int8_t out[rd::kExactBytes];
        const bool exact = rd::exact_coefficients(c.weights.data(),
                                                  static_cast<std::int32_t>(c.weights.size()), out);
        EXPECT_EQ(exact, c.exact) << c.weights[0];
        if (!exact) continue;
        for (std::size_t k = 0; k < c.c.size(); ++k) EXPECT_EQ(out[k], c.c[k]);
        for (std::size_t k = c.c.size(); k < static_cast<std::size_t>(rd::kExactMaxTaps); ++k)
            EXPECT_EQ(out[k], 0);
        EXPECT_EQ(out[rd::kExactMaxTaps], 1);
    }
}

// A table with random starts; each index exact (random multiples of 1/128, magnitudes summing to
// at most 128, negatives included) or, one in five, inexact.
struct ExactTable {
    rd::PackedTaps taps;
    std::vector<std::int8_t> exact;
};

ExactTable random_exact_table(std::mt19937& gen, std::int32_t count, std::int32_t n,
                              std::int32_t source_length) {
    ExactTable t;
    t.taps.count = count;
    t.taps.taps = n;
    t.taps.start.reset(new std::int32_t[count]);
    t.taps.weights.reset(new double[static_cast<std::size_t>(count) * n]);
    t.exact.resize(static_cast<std::size_t>(count) * rd::kExactBytes);
    std::uniform_int_distribution<std::int32_t> start(0, source_length - n);
    std::uniform_int_distribution<int> coefficient(-40, 127), kind(0, 4);
    std::uniform_real_distribution<double> any(-0.3, 1.1);
    for (std::int32_t i = 0; i < count; ++i) {
        t.taps.start[i] = start(gen);
        double* w = t.taps.weights.get() + static_cast<std::int64_t>(i) * n;
        const bool inexact = kind(gen) == 0;
        int budget = 128;
        for (std::int32_t k = 0; k < n; ++k) {
            int c = coefficient(gen);
            if (c < -budget) c = -budget;
            if (c > budget) c = budget;
            budget -= c < 0 ? -c : c;
            w[k] = inexact ? any(gen) : c / 128.0;
        }
        rd::exact_coefficients(w, n, t.exact.data() + static_cast<std::size_t>(i) * rd::kExactBytes);
    }
    return t;
}

TEST(ExactPath, IntegerLoopsMatchThePortableLoops) {
    if (!imaging::detail::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 gen(2024);
    std::uniform_int_distribution<std::int32_t> length(8, 200), tap(1, rd::kExactMaxTaps);
    for (int trial = 0; trial < 300; ++trial) {
        const int depth = 3 + trial % 2;
        const std::int32_t s = length(gen);
        const std::int32_t d = std::uniform_int_distribution<std::int32_t>(1, 120)(gen);
        const std::int32_t n = std::min(s, tap(gen));
        const ExactTable t = random_exact_table(gen, d, n, s);

        // Horizontal, the source exactly as long as its rows: the last pixels of the last row
        // cannot load past it and take the plain loop.
        const std::int64_t rows_h = 1 + trial % 6;
        const auto src = test_support::random_bytes(static_cast<std::size_t>(s) * depth * rows_h, trial);
        std::vector<std::uint8_t> fast(static_cast<std::size_t>(d) * depth * rows_h, 0x11), plain = fast;
        rd::horizontal_rows_exact_avx2(src.data(), fast.data(), 0, rows_h,
                                       static_cast<std::int64_t>(src.size()), s, depth, t.taps,
                                       t.exact.data());
        for (std::int64_t r = 0; r < rows_h; ++r)
            rd::horizontal_row_portable(src.data() + r * s * depth, plain.data() + r * d * depth,
                                        depth, t.taps);
        ASSERT_EQ(fast, plain) << "horizontal trial " << trial;

        // Vertical over a byte range that starts and ends anywhere (narrower than a tile too).
        const std::int64_t columns = std::uniform_int_distribution<std::int64_t>(1, 300)(gen);
        const std::int64_t stride = columns * depth;
        const auto rows = test_support::random_bytes(static_cast<std::size_t>(stride) * s, trial + 1);
        std::uniform_int_distribution<std::int64_t> edge(0, stride);
        std::int64_t first = edge(gen), end = edge(gen);
        if (first > end) std::swap(first, end);
        std::vector<std::uint8_t> vfast(static_cast<std::size_t>(stride) * d, 0x5A), vplain = vfast;
        const test_support::KernelScratchBlock ring(rd::vertical_avx2_scratch(n, end - first));
        rd::vertical_block_exact_avx2(rows.data(), vfast.data(), stride, first, end, t.taps,
                                      t.exact.data(), ring.get());
        rd::vertical_block_portable(rows.data(), vplain.data(), stride, first, end, t.taps);
        ASSERT_EQ(vfast, vplain) << "vertical trial " << trial << " bytes " << first << ".." << end;
    }
}

// Through the engine: shrinks whose weights are exact (box and triangle by powers of two, the
// blur's shrink) at both depths, edges included, against the plain reference resampler.
TEST(ExactPath, ExactShrinksMatchTheReference) {
    struct Shape {
        std::uint32_t w, h, nw, nh;
        int depth, kind;
    };
    const Shape shapes[] = {{640, 346, 160, 86, 3, 1}, {333, 201, 83, 50, 4, 1},
                            {128, 64, 64, 32, 3, 0},   {257, 99, 128, 49, 4, 0},
                            {96, 200, 24, 50, 3, 1},   {40, 40, 10, 10, 4, 1}};
    for (const Shape& t : shapes) {
        test_support::Image source(test_support::random_image(t.w, t.h, t.depth, t.w));
        const auto filter = test_support::filter_of(t.kind);
        imaging::ResizeEngine engine(filter.get());
        test_support::Image result(engine.scale(source.get(), t.nw, t.nh));
        ASSERT_TRUE(result);
        EXPECT_EQ(test_support::bytes_of(result.get()),
                  reference::scale(*filter, {false, 0}, test_support::bytes_of(source.get()).data(),
                                   t.w, t.h, t.depth, t.nw, t.nh))
            << t.w << "x" << t.h << " -> " << t.nw << "x" << t.nh << " depth " << t.depth;
    }
}

}  // namespace
