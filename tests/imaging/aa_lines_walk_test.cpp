// The walk of a line's minor position: many additions at once give exactly the float of the
// plain loop, and a line's cost does not grow with how far its end points lie outside the image.
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/aa_lines_detail.h"
#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using imaging::detail::advance_exactly;
using imaging::detail::advance_few;

std::uint32_t bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

void expect_same_as_loop(float c, float g, std::int64_t n) {
    const float expected = advance_few(c, g, n);
    std::int64_t work = 0;
    const float got = advance_exactly(c, g, n, &work);
    ASSERT_EQ(bits(got), bits(expected)) << std::hexfloat << "c " << c << ", g " << g << ", " << n
                                         << " additions";
    EXPECT_LE(work, 1000) << std::hexfloat << "c " << c << ", g " << g;
}

void check_random_walks() {
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> small(-3000, 3000), wide(INT_MIN, INT_MAX);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 3000; ++i) {
        // Gradients as the lines make them (a quotient of two coordinate differences, at most 1
        // in size) and positions near, inside and far from an image.
        const float dx = static_cast<float>(wide(random)) - static_cast<float>(wide(random) / 4);
        const float dy = static_cast<float>(i % 3 == 0 ? small(random) : wide(random) / 8);
        float g = std::fabs(dy) < std::fabs(dx) ? dy / dx : dx / (dy == 0.0f ? 1.0f : dy);
        if (i % 7 == 0) g = static_cast<float>(small(random)) / 3001.0f;
        const float c = static_cast<float>(i % 2 ? small(random) : wide(random) / (1 << (i % 30)));
        const auto n = static_cast<std::int64_t>(std::exp(unit(random) * std::log(60000.0)));
        expect_same_as_loop(c, g, n);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

void check_ties_crossings_and_edges() {
    // g exactly half a unit of c's last place, and odd multiples of it (the rounding ties to
    // even), at and around powers of two, and walks that cross zero.
    for (int e = -20; e <= 30; e += 5) {
        const float base = std::ldexp(1.0f, e);
        const float unit = std::ldexp(1.0f, e - 23);
        for (float c : {base, base + unit, -base, -base - unit, 2.0f * base - unit, -2.0f * base + unit})
            for (float k : {0.5f, 1.5f, 2.5f, 3.0f, 7.5f, 1000.5f, -0.5f, -1.5f, -2.5f, -1000.5f})
                expect_same_as_loop(c, k * unit, 40000);
    }
    for (float c : {-100.0f, 100.0f, -0.3f, 7.25f})
        for (float g : {0.3f, -0.3f, 0.001f, -0.001f, 1.0f, -1.0f})
            expect_same_as_loop(c, g, 200000);
}

TEST(AdvanceExactly, GivesTheFloatOfThePlainLoop) { check_random_walks(); }

TEST(AdvanceExactly, TiesCrossingsOfZeroAndBinadeEdges) {
    check_ties_crossings_and_edges();
    expect_same_as_loop(5.0f, 2.5e-10f, 2000000000);  // stalls at once: the loop is not run here
    expect_same_as_loop(1.0f, std::nanf(""), 100);
    expect_same_as_loop(std::nanf(""), 1.0f, 100);
}

// A caller may choose another rounding mode; the jumps then follow it, addition for addition.
TEST(AdvanceExactly, FollowsTheCallersRoundingMode) {
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        check_random_walks();
        check_ties_crossings_and_edges();
        expect_same_as_loop(0.0f, 40.0f / 3000000.0f, 3000000);
        const bool failed = HasFailure();
        std::fesetround(FE_TONEAREST);
        ASSERT_FALSE(failed) << "rounding mode " << mode;
    }
}

TEST(AdvanceExactly, ALongWalkAcrossManyBinadesMatchesTheLoop) {
    // 30 million additions from 0 to about 40: every binade from 1e-6 up on the way.
    expect_same_as_loop(0.0f, 40.0f / 30000000.0f, 30000000);
    expect_same_as_loop(0.0f, -1.0f / 3.0f, 30000000);  // up to 2^22 and stalls there
}

std::int64_t work_of(int w, int h, int x1, int y1, int x2, int y2, Fl_RGB_Image* image) {
    std::int64_t work = 0;
    imaging::detail::draw_line_aa_rows(image, x1, y1, x2, y2, 0xFF5555FFu, 0, h, &work);
    (void)w;
    return work;
}

TEST(DrawLineAa, FarOutsideEndPointsCostABoundedNumberOfSteps) {
    // From two billion columns left of a 64 x 64 image to two billion right of it: the position
    // stalls at 5 after the first addition (5 + 2.5e-10 == 5), so the walk jumps to the image.
    test_support::Image image(test_support::patterned_image(64, 64, 3));
    const test_support::Bytes before = test_support::bytes_of(image.get());
    const std::int64_t work = work_of(64, 64, -2000000000, 5, 2000000000, 6, image.get());
    EXPECT_LE(work, 64 + 10);
    // Row 5 painted at full weight, all else unchanged.
    const test_support::Bytes after = test_support::bytes_of(image.get());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const bool row5 = i / (64 * 3) == 5;
        const std::uint8_t red[3] = {255, 85, 85};
        ASSERT_EQ(after[i], row5 ? red[i % 3] : before[i]) << "byte " << i;
    }

    // Lines whose position keeps moving outside the image, across many binades, and the
    // extremes of int32: a bound that does not depend on the distance.
    struct Far {
        int x1, y1, x2, y2;
    };
    for (const Far f : {Far{-2000000000, 0, 2000000000, 1000000000}, Far{INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                        Far{INT_MAX, 3, INT_MIN, 4}, Far{3, INT_MIN, 4, INT_MAX},
                        Far{-1500000000, 30, 1500000000, -2000000}, Far{30, -1999999999, -40000000, 2000000000}})
        EXPECT_LE(work_of(64, 64, f.x1, f.y1, f.x2, f.y2, image.get()), 1000)
            << f.x1 << ", " << f.y1 << " - " << f.x2 << ", " << f.y2;
}

TEST(DrawLineAa, AWalkJumpedOverPaintsWhatTheStepByStepWalkPaints) {
    // 30 million columns before the image, the position climbing through many binades on the way:
    // the same bytes as painting from the image's first column with the plain loop's position.
    for (const int y1 : {0, -20, 3}) {
        const auto walk = imaging::detail::set_up_line_aa(-30000000, y1, 64, 40, 0x66FF663Fu);
        test_support::Image expected(test_support::patterned_image(64, 64, 3));
        const std::int64_t skipped = -walk.first;
        imaging::detail::paint_line_aa(expected.get(), walk, skipped,
                                       advance_few(walk.start, walk.gradient, skipped), 0, 64);
        test_support::Image image(test_support::patterned_image(64, 64, 3));
        imaging::draw_line_aa(image.get(), -30000000, y1, 64, 40, 0x66FF663Fu);
        EXPECT_EQ(test_support::bytes_of(image.get()), test_support::bytes_of(expected.get())) << y1;
        EXPECT_NE(test_support::bytes_of(image.get()),
                  test_support::bytes_of(test_support::Image(test_support::patterned_image(64, 64, 3)).get()))
            << y1;
    }
}

}  // namespace
