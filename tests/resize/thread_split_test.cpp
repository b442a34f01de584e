// The engine divides a vertical pass among the threads by bands of destination rows, or by
// columns when the destination is too short for a band per thread: either way every byte is the
// reference resampler's, at fixed thread counts and the machine's own; and the pixel loops write
// exactly the rows they are given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

TEST(ThreadSplit, BandsOfRowsOrColumnsGiveTheReferenceBytesAtEveryThreadCount) {
    struct Case {
        std::uint32_t w, h, nw, nh;
        int depth, kind;
        bool channel_mode;
    };
    // Tall and short destinations (by rows, by columns), growing and shrinking, both depths,
    // the benchmark's zoom and blur shapes scaled down, and channel mode.
    const Case cases[] = {{301, 187, 320, 200, 3, 2, false}, {187, 301, 97, 500, 4, 1, false},
                          {301, 187, 1203, 9, 3, 4, false},  {90, 40, 23, 90, 3, 3, false},
                          {320, 173, 80, 43, 3, 1, false},   {80, 43, 320, 173, 3, 4, false},
                          {120, 77, 140, 130, 4, 0, true},   {64, 200, 64, 3, 4, 2, false}};
    for (const Case& c : cases) {
        Image source(random_image(c.w, c.h, c.depth, c.w * 7 + c.h));
        const auto src = bytes_of(source.get());
        const auto filter = filter_of(c.kind);
        imaging::ResizeEngine engine(filter.get());
        if (c.channel_mode) engine.set_channel_mode(true, 2);
        const auto expected = reference::scale(*filter, {engine.single_channel, engine.channel},
                                               src.data(), c.w, c.h, c.depth, c.nw, c.nh);
        for (int threads : test_support::thread_counts()) {
            test_support::ThreadCount count(threads);
            Image result(engine.scale(source.get(), c.nw, c.nh));
            ASSERT_TRUE(result);
            EXPECT_EQ(bytes_of(result.get()), expected)
                << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh << ", " << threads << " threads";
        }
    }
}

TEST(ThreadSplit, VerticalLoopsWriteExactlyTheirRows) {
    std::mt19937 gen(99);
    for (int trial = 0; trial < 60; ++trial) {
        const int depth = 3 + trial % 2;
        const std::int32_t s = std::uniform_int_distribution<std::int32_t>(4, 60)(gen);
        const std::int32_t d = std::uniform_int_distribution<std::int32_t>(1, 60)(gen);
        const std::int32_t n = std::min(s, std::uniform_int_distribution<std::int32_t>(1, 9)(gen));
        imaging::resize_detail::PackedTaps taps;
        taps.count = d;
        taps.taps = n;
        taps.start.reset(new std::int32_t[d]);
        taps.weights.reset(new double[static_cast<std::size_t>(d) * n]);
        for (std::int32_t i = 0; i < d; ++i) {
            taps.start[i] = std::uniform_int_distribution<std::int32_t>(0, s - n)(gen);
            for (std::int32_t k = 0; k < n; ++k)
                taps.weights[i * n + k] = std::uniform_real_distribution<double>(-0.3, 1.1)(gen);
        }
        const std::int64_t stride = std::uniform_int_distribution<std::int64_t>(1, 500)(gen) * depth;
        const auto rows = test_support::random_bytes(static_cast<std::size_t>(stride) * s, trial);
        const std::int32_t from = std::uniform_int_distribution<std::int32_t>(0, d)(gen);
        const std::int32_t to = std::uniform_int_distribution<std::int32_t>(from, d + 3)(gen);
        // The whole pass, and the rows from .. to alone over a canvas of a fixed byte.
        std::vector<std::uint8_t> whole(static_cast<std::size_t>(stride) * d, 0x5A);
        imaging::resize_detail::vertical_block_portable(rows.data(), whole.data(), stride, 0, stride, taps);
        std::vector<std::uint8_t> expected(whole.size(), 0x5A);
        for (std::int64_t b = from * stride; b < std::min(to, d) * stride; ++b) expected[b] = whole[b];
        std::vector<std::uint8_t> plain(whole.size(), 0x5A), fast = plain;
        imaging::resize_detail::vertical_block_portable(rows.data(), plain.data(), stride, 0, stride,
                                                        taps, from, to);
        EXPECT_EQ(plain, expected) << "portable, trial " << trial;
        if (imaging::detail::cpu_has_avx2()) {
            const test_support::KernelScratchBlock ring(
                imaging::resize_detail::vertical_avx2_scratch(taps.taps, stride));
            imaging::resize_detail::vertical_block_avx2(rows.data(), fast.data(), stride, 0, stride,
                                                        taps, ring.get(), from, to);
            EXPECT_EQ(fast, expected) << "vector, trial " << trial;
        }
    }
}

}  // namespace
