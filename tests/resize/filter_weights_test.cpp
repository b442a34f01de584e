// The weight table of one pass: window sizes, the one-sample-too-wide rule, normalisation only
// when the sum is not exactly 1.0 and positive, trailing-zero trimming, the accessors, and the
// order in which the filter is evaluated.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "imaging/imaging.h"
#include "tests/resize/reference_resize.h"
#include "tests/test_support.h"

namespace {

using imaging::FilterWeights;

// Reads one window back through the public accessors. weight() takes an offset from the window's
// left bound, not a source index, hence j - t.left(i). A window with left greater than right gives
// an empty vector.
std::vector<double> window_of(const FilterWeights& t, std::uint32_t i) {
    std::vector<double> w;
    for (std::int32_t j = t.left(i); j <= t.right(i); ++j)
        w.push_back(t.weight(i, static_cast<std::uint32_t>(j - t.left(i))));
    return w;
}

// Doubling puts the centres at -0.25, 0.25, 0.75 and 1.25. The first window starts as {0.75, 0};
// its sum of 0.75 makes it normalise to {1, 0} and lose the trailing zero. The last is {0, 0.75},
// which becomes {0, 1}: a leading zero stays, since trimming works from the right end.
TEST(FilterWeights, BilinearUpSamplingTwoToFour) {
    const imaging::BilinearFilter f;
    FilterWeights t;
    t.build(&f, 4, 2);
    EXPECT_EQ(t.count, 4);
    EXPECT_EQ(t.window_size, 3);
    struct Expected { int left, right; std::vector<double> weights; };
    const Expected expected[] = {
        {0, 0, {1.0}}, {0, 1, {0.75, 0.25}}, {0, 1, {0.25, 0.75}}, {0, 1, {0.0, 1.0}}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t.left(i), expected[i].left) << i;
        EXPECT_EQ(t.right(i), expected[i].right) << i;
        EXPECT_EQ(window_of(t, i), expected[i].weights) << i;
    }
}

// Halving widens the box from 0.5 to 1, so destination 0 has centre 0.5 and window 0..2. The raw
// weights 0.5, 0.5 and 0 already sum to exactly 1.0, so neither normalisation nor trimming runs
// and the last zero stays.
TEST(FilterWeights, BoxDownSamplingKeepsAnExactSumUntrimmed) {
    const imaging::BoxFilter f;
    FilterWeights t;
    t.build(&f, 2, 4);
    EXPECT_EQ(t.window_size, 3);
    EXPECT_EQ(t.left(0), 0);
    EXPECT_EQ(t.right(0), 2);
    EXPECT_EQ(window_of(t, 0), (std::vector<double>{0.5, 0.5, 0.0}));
}

// The centre is 1.5 and the widened radius 4, so the window begins as 0..6. Cutting it off at
// source 0 leaves a sum of 0.875, which triggers normalisation, and the zero weight of source 6 is
// then trimmed, leaving right at 5.
TEST(FilterWeights, BilinearEightToTwoDropsTheTrailingZero) {
    const imaging::BilinearFilter f;
    FilterWeights t;
    t.build(&f, 2, 8);
    EXPECT_EQ(t.window_size, 9);
    EXPECT_EQ(t.left(0), 0);
    EXPECT_EQ(t.right(0), 5);
}

// For destination 1 the centre is 5.5 and the radius 4, giving 1..10, ten samples for a window
// size of nine. The left bound moves to 2. The remaining weights sum to exactly 1.0, so the zero
// at source 10 is kept.
TEST(FilterWeights, BilinearSixteenToFourMovesTheLeftBoundOfAWindowTooWide) {
    const imaging::BilinearFilter f;
    FilterWeights t;
    t.build(&f, 4, 16);
    EXPECT_EQ(t.window_size, 9);
    EXPECT_EQ(t.left(1), 2);
    EXPECT_EQ(t.right(1), 10);
    EXPECT_EQ(window_of(t, 1), (std::vector<double>{0.03125, 0.09375, 0.15625, 0.21875, 0.21875,
                                                    0.15625, 0.09375, 0.03125, 0.0}));
}

TEST(FilterWeights, WeightAccessorIsZeroOutsideTheTable) {
    const imaging::BicubicFilter f;
    FilterWeights t;
    t.build(&f, 4, 2);
    EXPECT_EQ(t.window_size, 5);
    EXPECT_EQ(t.weight(4, 0), 0.0);
    EXPECT_EQ(t.weight(0, 5), 0.0);
    // The largest unsigned index would become -1 if it were converted to a signed type before the
    // range check.
    EXPECT_EQ(t.weight(0xFFFFFFFFu, 0), 0.0);
    EXPECT_NE(t.weight(1, 0), 0.0);
    // The end windows get a negative weight after normalisation.
    EXPECT_NEAR(t.weight(0, 1), -0.0309, 0.00005);
}

// The accessor must answer 0.0 even for row 0 when the table has no rows.
TEST(FilterWeights, ZeroDestinationLengthBuildsNoTable) {
    const imaging::BilinearFilter f;
    FilterWeights t;
    t.build(&f, 0, 10);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.weight(0, 0), 0.0);
}

// With no source samples the right bound is clamped to -1 while the left stays at 0 or above, so
// loops from left to right do nothing.
TEST(FilterWeights, EmptySourceGivesWindowsWithoutWeights) {
    const imaging::BilinearFilter f;
    FilterWeights t;
    t.build(&f, 3, 0);
    EXPECT_EQ(t.count, 3);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_GT(t.left(i), t.right(i));
}

// The second build has more rows but a smaller window than the first (4 by 3 after 2 by 9), so a
// leftover in either dimension would show.
TEST(FilterWeights, RebuildingReplacesTheTable) {
    const imaging::BilinearFilter f;
    FilterWeights t;
    t.build(&f, 2, 8);
    t.build(&f, 4, 2);
    EXPECT_EQ(t.count, 4);
    EXPECT_EQ(t.window_size, 3);
}

TEST(FilterWeights, InvariantsAndRowsAgreeWithTheReferenceOnManyLengths) {
    std::unique_ptr<imaging::GenericFilter> filters[] = {
        std::make_unique<imaging::BoxFilter>(), std::make_unique<imaging::BilinearFilter>(),
        std::make_unique<imaging::BicubicFilter>(), std::make_unique<imaging::Lanczos3Filter>(),
        std::make_unique<imaging::BSplineFilter>()};
    // The fixed seed makes a failing pair of lengths repeatable.
    std::mt19937 gen(7);
    std::uniform_int_distribution<std::uint32_t> length(1, 400);
    for (int trial = 0; trial < 300; ++trial) {
        const std::uint32_t d = length(gen), s = length(gen);
        for (const auto& f : filters) {
            FilterWeights t;
            t.build(f.get(), d, s);
            const reference::Table r = reference::build_table(*f, d, s);
            ASSERT_EQ(t.count, static_cast<std::int32_t>(d));
            ASSERT_EQ(t.window_size, r.window_size);
            for (std::uint32_t i = 0; i < d; ++i) {
                ASSERT_LE(0, t.left(i));
                ASSERT_LE(t.left(i), t.right(i));
                ASSERT_LE(t.right(i), static_cast<std::int32_t>(s) - 1);
                ASSERT_LE(t.right(i) - t.left(i) + 1, t.window_size);
                ASSERT_EQ(t.left(i), r.rows[i].left) << d << " " << s << " " << i;
                ASSERT_EQ(t.right(i), r.rows[i].right) << d << " " << s << " " << i;
                // The doubles are compared exactly, so the table has to do its arithmetic in the
                // same order as the reference; an algebraically equal rearrangement can fail here.
                ASSERT_EQ(window_of(t, i), r.rows[i].weights) << d << " " << s << " " << i;
            }
        }
    }
}

// Records every distance it is asked for; evaluate() stays free of side effects on the filter
// itself (the log is external and only written with one thread).
struct RecordingFilter : imaging::BicubicFilter {
    std::vector<double>* log;
    explicit RecordingFilter(std::vector<double>* l) : log(l) {}
    // Logs the distance as the builder passes it, after scaling by the shrink factor, then
    // forwards to the real kernel so that the windows are genuine.
    double evaluate(double x) const override {
        log->push_back(x);
        return BicubicFilter::evaluate(x);
    }
};

TEST(FilterWeights, EvaluatesOncePerTapInIncreasingSourceOrder) {
    for (const auto& [d, s] : {std::pair<std::uint32_t, std::uint32_t>{7, 3}, {5, 23}, {64, 64}}) {
        std::vector<double> seen, expected;
        const RecordingFilter recorder(&seen);
        const RecordingFilter expecting(&expected);
        FilterWeights t;
        {
            const test_support::ThreadCount one(1);  // the log is not shared safely
            t.build(&recorder, d, s);
        }
        // The returned table is dropped; the call is made for the log it leaves in `expected`.
        reference::build_table(expecting, d, s);
        EXPECT_EQ(seen, expected) << d << " from " << s;
    }
}

// With several threads the order of calls is not fixed, so the total is compared instead. An extra
// or skipped evaluation in any thread changes it.
TEST(FilterWeights, EvaluatesOncePerTapWithAllThreads) {
    struct Counting : imaging::BSplineFilter {
        std::atomic<long>* calls;
        explicit Counting(std::atomic<long>* c) : calls(c) {}
        double evaluate(double x) const override {
            // Relaxed order is enough because nothing but the final total is read, after build()
            // has returned.
            calls->fetch_add(1, std::memory_order_relaxed);
            return BSplineFilter::evaluate(x);
        }
    };
    for (const auto& [d, s] : {std::pair<std::uint32_t, std::uint32_t>{1000, 333}, {333, 1000}}) {
        std::atomic<long> calls{0};
        const Counting f(&calls);
        FilterWeights t;
        t.build(&f, d, s);
        // Takes the parallel total and resets the counter in one step, so the reference run below
        // counts from zero.
        const long parallel_calls = calls.exchange(0);
        reference::build_table(f, d, s);
        EXPECT_EQ(parallel_calls, calls.load()) << d << " from " << s;
    }
}

}  // namespace
