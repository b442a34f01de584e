// The five reconstruction kernels: construction, exact values at selected distances (both signs),
// the closed box interval, and evaluation from many threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/imaging.h"

namespace {

using imaging::BicubicFilter;
using imaging::BilinearFilter;
using imaging::BoxFilter;
using imaging::BSplineFilter;
using imaging::GenericFilter;
using imaging::Lanczos3Filter;

// The order is relied on by the width test, which pairs the filters with its numbers by position.
std::vector<std::unique_ptr<GenericFilter>> all_filters() {
    std::vector<std::unique_ptr<GenericFilter>> f;
    f.emplace_back(new BoxFilter);
    f.emplace_back(new BilinearFilter);
    f.emplace_back(new BicubicFilter);
    f.emplace_back(new Lanczos3Filter);
    f.emplace_back(new BSplineFilter);
    return f;
}

TEST(Filters, ConstructorsSetTheSupportWidth) {
    const double widths[] = {0.5, 1.0, 2.0, 3.0, 2.0};
    auto filters = all_filters();
    for (std::size_t i = 0; i < filters.size(); ++i) EXPECT_EQ(filters[i]->width, widths[i]) << i;
}

// Distances below 1 use p0 + p2 x^2 + p3 x^3 and those from there to 2 use the q polynomial. At 1
// the p terms give about 0.8889 - 2 + 1.1667 = 0.0556, the value expected further down. The
// comparisons are exact because a change in the last bit of a coefficient can change weights and
// therefore output bytes.
TEST(Filters, BicubicCoefficientsAreTheStoredDoubles) {
    const BicubicFilter f;
    EXPECT_EQ(f.p0, 0.8888888888888888);
    EXPECT_EQ(f.p2, -2.0);
    EXPECT_EQ(f.p3, 1.1666666666666665);
    EXPECT_EQ(f.q0, 1.7777777777777777);
    EXPECT_EQ(f.q1, -3.333333333333333);
    EXPECT_EQ(f.q2, 2.0);
    EXPECT_EQ(f.q3, -0.3888888888888889);
    // p3 sits one unit in the last place below the double nearest 7/6.
    EXPECT_EQ(f.p3, std::nextafter(7.0 / 6.0, 0.0));
}

TEST(Filters, ValuesAtSelectedDistancesForBothSigns) {
    // The B-spline column comes before Lanczos here, unlike the order in all_filters().
    struct Row { double x, box, bilinear, bicubic, bspline, lanczos; };
    const Row rows[] = {
        {0.0, 1.0, 1.0, 0.8888888888888888, 0.6666666666666666, 1.0},
        {0.5, 1.0, 0.5, 0.5347222222222221, 0.47916666666666663, 0.6079271018540267},
        {1.5, 0.0, 0.0, -0.03472222222222188, 0.020833333333333332, -0.13509491152311703},
        {2.5, 0.0, 0.0, 0.0, 0.0, 0.024317084074161062},
        {3.0, 0.0, 0.0, 0.0, 0.0, 0.0},
        {7.25, 0.0, 0.0, 0.0, 0.0, 0.0},
    };
    const BoxFilter box;
    const BilinearFilter bilinear;
    const BicubicFilter bicubic;
    const BSplineFilter bspline;
    const Lanczos3Filter lanczos;
    for (const Row& r : rows) {
        // The kernels are symmetric, and the table builder passes signed distances (centre minus
        // source index), so both signs must give identical doubles. For the first row this also
        // covers negative zero.
        for (const double x : {r.x, -r.x}) {
            EXPECT_EQ(box.evaluate(x), r.box) << x;
            EXPECT_EQ(bilinear.evaluate(x), r.bilinear) << x;
            EXPECT_EQ(bicubic.evaluate(x), r.bicubic) << x;
            EXPECT_EQ(bspline.evaluate(x), r.bspline) << x;
            EXPECT_EQ(lanczos.evaluate(x), r.lanczos) << x;
        }
    }
    // Distance 1 is kept out of the table because Lanczos needs a tolerance there. It is also
    // where bilinear reaches zero and the two cubic kernels change from one polynomial piece to
    // the next.
    for (const double x : {1.0, -1.0}) {
        EXPECT_EQ(box.evaluate(x), 0.0);
        EXPECT_EQ(bilinear.evaluate(x), 0.0);
        EXPECT_EQ(bicubic.evaluate(x), 0.0555555555555558);
        EXPECT_EQ(bspline.evaluate(x), 0.16666666666666666);
        // sin(pi) is not exactly 0 in double, so neither is the Lanczos value.
        EXPECT_NE(lanczos.evaluate(x), 0.0);
        EXPECT_NEAR(lanczos.evaluate(x), 3.2e-17, 0.1e-17);
    }
    // Distance 2 is the end of the support of the bicubic and B-spline kernels, where both must be
    // exactly zero. Lanczos still has a tiny rounding residue, so it gets a tolerance.
    for (const double x : {2.0, -2.0}) {
        EXPECT_EQ(bicubic.evaluate(x), 0.0);
        EXPECT_EQ(bspline.evaluate(x), 0.0);
        EXPECT_NE(lanczos.evaluate(x), 0.0);
        EXPECT_NEAR(lanczos.evaluate(x), -1.6e-17, 0.1e-17);
    }
}

// The window is applied as s * (sin(v) / v), the quotient first. The values were computed apart
// from the toolkit (Python's double-precision math.sin, with pi = 3.141592653589793, in the
// documented order); at every distance listed but 1.78125, (s * sin(v)) / v would differ from
// them in the last bit.
TEST(Filters, LanczosAppliesTheWindowAsAProductWithTheQuotient) {
    const Lanczos3Filter f;
    const std::pair<double, double> values[] = {
        {0.03125, 0.9982162023874817},     {0.28125, 0.8622752607494858},
        {0.65625, 0.39488557320990375},    {1.15625, -0.10030828084201589},
        {1.34375, -0.14647872604925363},   {1.78125, -0.05815876720927112},
        {2.21875, 0.02858941912378566},    {2.65625, 0.013383339332803128},
        {2.96875, 0.00011060567339473436},
    };
    for (const auto& [x, value] : values) {
        EXPECT_EQ(f.evaluate(x), value) << x;
        EXPECT_EQ(f.evaluate(-x), value) << x;
    }
    // A NaN distance has to come out as 0.0 and not spread into the weights.
    EXPECT_EQ(f.evaluate(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

// nextafter gives the very next double above 0.5, so a strict comparison at the edge fails the
// first pair of checks and a tolerance around it fails the second.
TEST(Filters, BoxIntervalIsClosedAtHalf) {
    const BoxFilter f;
    EXPECT_EQ(f.evaluate(0.5), 1.0);
    EXPECT_EQ(f.evaluate(-0.5), 1.0);
    EXPECT_EQ(f.evaluate(std::nextafter(0.5, 1.0)), 0.0);
    EXPECT_EQ(f.evaluate(-std::nextafter(0.5, 1.0)), 0.0);
}

TEST(Filters, KernelsFollowTheirOwnWidthOrFixedBreakPoints) {
    // Box and bilinear read the width; bicubic and B-spline have fixed break points.
    BilinearFilter bilinear;
    bilinear.width = 4.0;
    // The bilinear value is the width minus the distance, 4 - 1 = 3. The peak grows with the
    // width, and it is left to the weight table to normalise.
    EXPECT_EQ(bilinear.evaluate(1.0), 3.0);
    EXPECT_EQ(bilinear.evaluate(4.0), 0.0);
    BoxFilter box;
    box.width = 2.0;
    EXPECT_EQ(box.evaluate(2.0), 1.0);
    BicubicFilter bicubic;
    // 2.5 lies inside the enlarged width but beyond the fixed end at 2, so the kernel still gives
    // zero.
    bicubic.width = 10.0;
    EXPECT_EQ(bicubic.evaluate(2.5), 0.0);
    BSplineFilter bspline;
    bspline.width = 10.0;
    EXPECT_EQ(bspline.evaluate(2.5), 0.0);
}

// The B-spline adds 1/6 + 2/3 + 1/6 and the bicubic about 0.0556 + 0.8889 + 0.0556. The thirds and
// sixths are not exact in binary, hence the tolerance.
TEST(Filters, IntegerDistancesOfTheSmoothKernelsSumToOneUpToRounding) {
    const BSplineFilter bspline;
    const BicubicFilter bicubic;
    EXPECT_NEAR(bspline.evaluate(-1) + bspline.evaluate(0) + bspline.evaluate(1), 1.0, 1e-15);
    EXPECT_NEAR(bicubic.evaluate(-1) + bicubic.evaluate(0) + bicubic.evaluate(1), 1.0, 1e-15);
}

TEST(Filters, EvaluationFromManyThreadsMatchesOneThread) {
    auto filters = all_filters();
    const int n = 20000;
    for (const auto& f : filters) {
        std::vector<double> serial(n), parallel(n);
        // The distances run from -3.7 to just under 3.7, past the widest support of 3 on both
        // sides.
        for (int i = 0; i < n; ++i) serial[i] = f->evaluate((i - n / 2) * 0.00037);
        const GenericFilter* shared = f.get();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                // Thread t takes elements t, t + 8, t + 16 and so on. No two threads write the
                // same element, so the vector needs no lock and the filter object is the one thing
                // they share.
                for (int i = t; i < n; i += 8) parallel[i] = shared->evaluate((i - n / 2) * 0.00037);
            });
        // All threads must be joined before `parallel` is read.
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(serial, parallel);
    }
}

}  // namespace
