// The five reconstruction kernels: box, triangle (bilinear), Mitchell-Netravali cubic with
// B = C = 1/3, cubic B-spline and a three-lobe Lanczos window.
//
// Each evaluate() is an even function of the distance x (in source samples, already scaled by the
// engine's down-sampling factor), returns an unnormalised value and only reads the object's own
// constant fields, so one filter may be evaluated from many threads at once. The expressions are
// written in the exact operation order the resampler's byte-exact results depend on; do not
// "simplify" them (no dividing by 6, no reordering of products).
#include <cmath>

#include "imaging/imaging.h"

namespace imaging {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSixth = 1.0 / 6.0;  // 0.16666666666666666, always multiplied

}  // namespace

BoxFilter::BoxFilter() : GenericFilter(0.5) {}

// Closed interval: a distance of exactly the width still counts as inside.
double BoxFilter::evaluate(double x) const {
    const double a = std::fabs(x);
    if (a > width) return 0.0;
    return 1.0;
}

BilinearFilter::BilinearFilter() : GenericFilter(1.0) {}

// The peak equals the width: the triangle is not rescaled when the width changes.
double BilinearFilter::evaluate(double x) const {
    const double a = std::fabs(x);
    if (width > a) return width - a;
    return 0.0;
}

// Coefficients from B = C = 1/3, each bracket multiplied (not divided) by 1/6.
BicubicFilter::BicubicFilter() : GenericFilter(2.0) {
    const double b = 1.0 / 3.0;
    const double c = 1.0 / 3.0;
    p0 = (6.0 - 2.0 * b) * kSixth;
    p2 = (-18.0 + 12.0 * b + 6.0 * c) * kSixth;
    p3 = (12.0 - 9.0 * b - 6.0 * c) * kSixth;
    q0 = (8.0 * b + 24.0 * c) * kSixth;
    q1 = (-12.0 * b - 48.0 * c) * kSixth;
    q2 = (6.0 * b + 30.0 * c) * kSixth;
    q3 = (-b - 6.0 * c) * kSixth;
}

// Break points 1 and 2 are fixed; the width is not consulted.
double BicubicFilter::evaluate(double x) const {
    const double a = std::fabs(x);
    if (a < 1.0) return (p3 * a + p2) * (x * x) + p0;
    if (a < 2.0) return ((q3 * a + q2) * a + q1) * a + q0;
    return 0.0;
}

BSplineFilter::BSplineFilter() : GenericFilter(2.0) {}

// Break points 1 and 2 are fixed; the width is not consulted.
double BSplineFilter::evaluate(double x) const {
    const double a = std::fabs(x);
    if (a < 1.0) return ((x * x) * (3.0 * a - 6.0) + 4.0) * kSixth;
    if (a < 2.0) {
        const double t = 2.0 - a;
        return t * t * kSixth * t;
    }
    return 0.0;
}

Lanczos3Filter::Lanczos3Filter() : GenericFilter(3.0) {}

// sinc(a) windowed by sinc(a / width). The window factor is applied as s * (sin(v) / v): the
// quotient first, then the product.
double Lanczos3Filter::evaluate(double x) const {
    const double a = std::fabs(x);
    if (!(width > a)) return 0.0;  // also NaN
    double s = 1.0;
    if (x != 0.0) {
        const double d = kPi * a;
        s = std::sin(d) / d;
    }
    const double u = a / width;
    if (u != 0.0) {
        const double v = u * kPi;
        s = s * (std::sin(v) / v);
    }
    return s;
}

}  // namespace imaging
