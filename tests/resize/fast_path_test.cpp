// The engine's vector and portable pixel loops against the plain reference resampler, on random
// images and sizes, and against each other on random tap tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/resize/resize_kernels.h"
#include "tests/resize/kernel_scratch.h"
#include "tests/resize/reference_resize.h"
#include "tests/test_support.h"

namespace {

using test_support::bytes_of;
using test_support::filter_of;
using test_support::Image;
using test_support::random_image;

struct Trial {
    std::uint32_t w, h, nw, nh;
    int depth, kind;
    bool channel_mode;
    int channel;
};

void expect_matches_reference(const Trial& t, std::uint32_t seed) {
    Image source(random_image(t.w, t.h, t.depth, seed));
    const auto src = bytes_of(source.get());
    const auto filter = filter_of(t.kind);
    imaging::ResizeEngine engine(filter.get());
    if (t.channel_mode) engine.set_channel_mode(true, static_cast<std::uint8_t>(t.channel));
    Image result(engine.scale(source.get(), t.nw, t.nh));
    ASSERT_TRUE(result);
    ASSERT_EQ(bytes_of(result.get()),
              reference::scale(*filter, {engine.single_channel, engine.channel}, src.data(), t.w,
                               t.h, t.depth, t.nw, t.nh))
        << t.w << "x" << t.h << " -> " << t.nw << "x" << t.nh << " depth " << t.depth
        << " kind " << t.kind << " channel mode " << t.channel_mode << " seed " << seed;
}

TEST(FastPath, MatchesTheReferenceOnSmallRandomSizes) {
    std::mt19937 gen(12345);
    std::uniform_int_distribution<std::uint32_t> size(1, 48);
    std::uniform_int_distribution<int> kind(0, 4), depth(3, 4), coin(0, 5), channel(0, 3);
    for (std::uint32_t trial = 0; trial < 600; ++trial) {
        Trial t{size(gen), size(gen), size(gen), size(gen), depth(gen), kind(gen), coin(gen) == 0, 0};
        t.channel = t.channel_mode ? channel(gen) % t.depth : 0;
        if (t.w == t.nw && t.h == t.nh) continue;
        expect_matches_reference(t, trial);
        if (HasFatalFailure()) return;
    }
}

TEST(FastPath, MatchesTheReferenceOnLargerSizes) {
    std::mt19937 gen(777);
    std::uniform_int_distribution<std::uint32_t> size(1, 420);
    std::uniform_int_distribution<int> kind(0, 4), depth(3, 4);
    for (std::uint32_t trial = 0; trial < 60; ++trial) {
        const Trial t{size(gen), size(gen), size(gen), size(gen), depth(gen), kind(gen), false, 0};
        expect_matches_reference(t, trial);
        if (HasFatalFailure()) return;
    }
    // The benchmark's shapes, scaled down: a zoom of a crop, and a blur's shrink and enlargement.
    const Trial shapes[] = {{304, 157, 320, 173, 3, 2, false, 0}, {320, 173, 80, 43, 3, 1, false, 0},
                            {80, 43, 320, 173, 3, 4, false, 0},   {480, 270, 160, 90, 4, 3, false, 0}};
    for (const Trial& t : shapes) expect_matches_reference(t, 1);
}

// Extreme ratios: very wide windows when shrinking, a long run of equal windows when growing.
TEST(FastPath, MatchesTheReferenceOnExtremeRatios) {
    const Trial cases[] = {{1000, 3, 1, 3, 3, 3, false, 0},  {999, 2, 7, 5, 4, 1, false, 0},
                           {2, 2, 700, 3, 3, 2, false, 0},    {1, 300, 9, 1, 4, 4, false, 0},
                           {500, 1, 3, 1, 3, 0, false, 0},    {3, 1, 500, 1, 4, 0, false, 0}};
    for (const Trial& t : cases) expect_matches_reference(t, 9);
    // On one thread the vertical pass gets whole rows: rings of many narrow strips (400 taps)
    // and the fallback for windows of more taps than a ring takes (700, 1200).
    const test_support::ThreadCount one(1);
    const Trial tall[] = {{300, 400, 300, 2, 3, 1, false, 0}, {300, 700, 300, 2, 4, 4, false, 0},
                          {200, 1200, 200, 1, 3, 2, false, 0}};
    for (const Trial& t : tall) expect_matches_reference(t, 10);
}

// The tables of a resize come from a block each calling thread keeps (up to 4 MiB); a larger
// table gets a block of its own, and the next resize uses the kept block again.
TEST(FastPath, MatchesTheReferenceWhenTheTableOutgrowsTheKeptBlock) {
    const Trial cases[] = {{3, 2, 300000, 2, 3, 2, false, 0}, {3, 2, 1200, 5, 4, 2, false, 0},
                           {2, 300000, 3, 2, 3, 1, false, 0}};
    for (const Trial& t : cases) expect_matches_reference(t, 11);
}

// A tap table with random starts and weights (zeros included) for the pixel loops themselves.
imaging::resize_detail::PackedTaps random_taps(std::mt19937& gen, std::int32_t count,
                                               std::int32_t taps, std::int32_t source_length) {
    imaging::resize_detail::PackedTaps p;
    p.count = count;
    p.taps = taps;
    p.start.reset(new std::int32_t[count]);
    p.weights.reset(new double[static_cast<std::size_t>(count) * taps]);
    std::uniform_int_distribution<std::int32_t> start(0, source_length - taps);
    std::uniform_real_distribution<double> weight(-0.4, 1.2);
    std::uniform_int_distribution<int> zero(0, 6);
    for (std::int32_t i = 0; i < count; ++i) {
        p.start[i] = start(gen);
        for (std::int32_t k = 0; k < taps; ++k)
            p.weights[i * taps + k] = zero(gen) == 0 ? 0.0 : weight(gen);
    }
    return p;
}

TEST(FastPath, VectorLoopsMatchThePortableLoops) {
    if (!imaging::detail::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 gen(4242);
    std::uniform_int_distribution<std::int32_t> length(1, 150), tap(1, 20);
    for (int trial = 0; trial < 300; ++trial) {
        const int depth = 3 + trial % 2;
        // Every third source is longer than the span the horizontal loops widen at a time.
        const std::int32_t s =
            trial % 3 == 0 ? std::uniform_int_distribution<std::int32_t>(200, 900)(gen) : length(gen);
        const std::int32_t d = length(gen);
        const std::int32_t n = std::min(s, tap(gen));
        auto taps = random_taps(gen, d, n, s);
        // Every fourth table has sums far beyond int32 (the conversion alone cannot round them);
        // every second one that can skips the upper clamp, as the passes' own tables do.
        if (trial % 4 == 3)
            for (std::int64_t k = 0; k < std::int64_t{d} * n; ++k) taps.weights[k] *= 4.0e7;
        bool small = true;
        for (std::int32_t i = 0; i < d; ++i)
            small = small && imaging::resize_detail::small_sums_row(taps.weights.get() + i * n, n);
        ASSERT_EQ(small, trial % 4 != 3) << "trial " << trial;
        taps.small_sums = small && trial % 2 == 1;
        // Horizontal: 1 to 9 rows, so that both the four-row and the one-row loops run.
        const std::int64_t rows_h = 1 + trial % 9;
        const auto src = test_support::random_bytes(static_cast<std::size_t>(s) * depth * rows_h, trial);
        std::vector<std::uint8_t> fast(static_cast<std::size_t>(d) * depth * rows_h, 0x11), plain = fast;
        const test_support::KernelScratchBlock row_scratch(
            imaging::resize_detail::horizontal_avx2_scratch(taps, s, depth));
        imaging::resize_detail::horizontal_rows_avx2(src.data(), fast.data(), 0, rows_h, s, depth, taps,
                                                     row_scratch.get());
        for (std::int64_t r = 0; r < rows_h; ++r)
            imaging::resize_detail::horizontal_row_portable(src.data() + r * s * depth,
                                                            plain.data() + r * d * depth, depth, taps);
        ASSERT_EQ(fast, plain) << "horizontal trial " << trial;
        // Without scratch the loop takes the plain rows: the same bytes.
        std::vector<std::uint8_t> bare(fast.size(), 0x11);
        imaging::resize_detail::horizontal_rows_avx2(src.data(), bare.data(), 0, rows_h, s, depth, taps,
                                                     {});
        ASSERT_EQ(bare, plain) << "horizontal trial " << trial << " without scratch";

        // Vertical: s rows of `columns` pixels, a byte range that starts and ends anywhere.
        // Up to 1600 bytes per row: narrow blocks, per-tap blocks and several ring strips.
        const std::int64_t columns = std::uniform_int_distribution<std::int64_t>(1, 400)(gen);
        const std::int64_t stride = columns * depth;
        const auto rows = test_support::random_bytes(static_cast<std::size_t>(stride) * s, trial + 1);
        std::uniform_int_distribution<std::int64_t> edge(0, stride);
        std::int64_t first = edge(gen), end = edge(gen);
        if (first > end) std::swap(first, end);
        std::vector<std::uint8_t> vfast(static_cast<std::size_t>(stride) * d, 0x5A), vplain = vfast;
        const test_support::KernelScratchBlock ring(
            imaging::resize_detail::vertical_avx2_scratch(taps.taps, end - first));
        imaging::resize_detail::vertical_block_avx2(rows.data(), vfast.data(), stride, first, end, taps,
                                                    ring.get());
        imaging::resize_detail::vertical_block_portable(rows.data(), vplain.data(), stride, first, end,
                                                        taps);
        ASSERT_EQ(vfast, vplain) << "vertical trial " << trial << " bytes " << first << ".." << end;
        std::vector<std::uint8_t> vbare(vfast.size(), 0x5A);
        imaging::resize_detail::vertical_block_avx2(rows.data(), vbare.data(), stride, first, end, taps,
                                                    {});
        ASSERT_EQ(vbare, vplain) << "vertical trial " << trial << " without scratch";
    }
}

}  // namespace
