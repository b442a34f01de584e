// Anti-aliased lines (Xiaolin Wu's method): the line is walked one pixel at a time along its major
// axis, and at each step the two pixels straddling the exact position across the minor axis are
// blended with the colour, their weights splitting the opacity by the fractional position. The
// first end point is an ordinary step; the last end point's column (shallow) or row (steep) is
// never painted. All geometry and blending is single precision, with the minor position
// accumulated by repeated addition.
//
// Refuses (does nothing for) a null image, an image without pixels and a depth below 3. Writes
// colour bytes 0..2 only, skips pixels outside the image one by one, allocates nothing and never
// calls uncache().
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/aa_lines_detail.h"
#include "imaging/aa_lines_painter.h"
#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace imaging {
namespace {

// float -> int, truncating toward zero; values beyond int's range saturate instead of being
// undefined (only reachable with end points near INT_MIN / INT_MAX).
int truncate_to_int(float value) {
    if (value >= 2147483648.0f) return INT_MAX;
    if (value < -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

// Smallest float not below value / largest float not above value (exact for |value| <= 2^24).
float float_at_least(std::int64_t value) {
    float f = static_cast<float>(value);
    if (static_cast<double>(f) < static_cast<double>(value)) f = std::nextafter(f, INFINITY);
    return f;
}
float float_at_most(std::int64_t value) {
    float f = static_cast<float>(value);
    if (static_cast<double>(f) > static_cast<double>(value)) f = std::nextafter(f, -INFINITY);
    return f;
}

// Whether a shallow line that starts at minor position c0 and adds g `additions` times can paint
// a row of row_begin .. row_end - 1. The bound on the accumulated rounding error is generous
// (each addition errs by at most 2^-24 of its result, plus a whole row of slack); very long lines
// are simply walked.
bool rows_may_meet(float c0, float g, std::int64_t additions, std::int64_t row_begin,
                   std::int64_t row_end) {
    if (additions >= (std::int64_t{1} << 22)) return true;
    const double m = static_cast<double>(additions);
    const double start = c0;
    const double end = start + m * static_cast<double>(g);
    const double error = m * 0x1p-23 * (std::fabs(start) + m * std::fabs(static_cast<double>(g))) + 1.0;
    const double low = std::min(start, end) - error;
    const double high = std::max(start, end) + error;
    // Each step paints rows floor(c) and floor(c) + 1.
    return std::floor(high) + 1.0 >= static_cast<double>(row_begin) &&
           std::floor(low) < static_cast<double>(row_end);
}

}  // namespace

namespace detail {

AaLineWalk set_up_line_aa(int x1, int y1, int x2, int y2, Rgba color) {
    AaLineWalk walk;
    walk.color = color;
    // Differences of the converted coordinates, major axis, start point, gradient.
    const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    const float fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);
    const float dx = fx2 - fx1;
    const float dy = fy2 - fy1;
    if (dx == 0.0f && dy == 0.0f) return walk;  // coincident end points have no gradient
    walk.shallow = std::fabs(dx) > std::fabs(dy);
    float start_major, start_minor, end_major;
    if (walk.shallow) {
        const bool swap = fx2 < fx1;
        start_major = swap ? fx2 : fx1;
        start_minor = swap ? fy2 : fy1;
        end_major = swap ? fx1 : fx2;
    } else {
        const bool swap = fy2 < fy1;
        start_major = swap ? fy2 : fy1;
        start_minor = swap ? fx2 : fx1;
        end_major = swap ? fy1 : fy2;
    }
    walk.gradient = walk.shallow ? dy / dx : dx / dy;
    const int ma = truncate_to_int(start_major + 0.5f);
    const int mb = truncate_to_int(end_major + 0.5f);
    walk.start = (static_cast<float>(ma) - start_major) * walk.gradient + start_minor;
    // Major positions painted: ma, then ma + 1 .. mb - 1 (just ma when mb <= ma + 1).
    walk.first = ma;
    walk.steps = std::max<std::int64_t>(1, std::int64_t{mb} - ma);
    return walk;
}

void paint_line_aa(Fl_RGB_Image* image, const AaLineWalk& walk, std::int64_t step, float c,
                   int row_begin, int row_end, std::int64_t* work) {
    std::uint8_t* pixels = mutable_pixels_of(image);
    if (!pixels || image->d() < 3 || image->w() <= 0 || image->h() <= 0) return;
    if (step < 0 || step >= walk.steps) return;
    const std::int64_t rows_from = std::max(row_begin, 0);
    const std::int64_t rows_to = std::min(row_end, image->h());
    if (rows_from >= rows_to) return;

    const float g = walk.gradient;
    const std::int64_t k0 = walk.first + step;          // major position of the first step
    const std::int64_t last = walk.first + walk.steps - 1;  // and of the last
    const Painter painter(pixels, image->w(), image->d(), rows_from, rows_to, walk.color);
    std::int64_t walked = 1;  // the first step

    if (!walk.shallow) {
        // The major positions are the rows: exactly k0 .. last.
        if (last < rows_from || k0 >= rows_to) return;
        painter.step(false, k0, c);
        const std::int64_t stop = std::min(last, rows_to - 1);
        std::int64_t k = k0 + 1;
        if (k < rows_from) {  // rows above the band: accumulate only
            c = advance_exactly(c, g, rows_from - k, work);
            k = rows_from;
        }
        walked += std::max<std::int64_t>(0, stop - k + 1);
#if defined(IMAGING_AVX2_LINES)
        if (detail::cpu_has_avx2()) walk_steep_groups_avx2(painter, k, stop, c, g);
#endif
        for (; k <= stop; ++k) {
            c = c + g;
            painter.step(false, k, c);
        }
        if (work) *work += walked;
        return;
    }

    // Shallow: the major positions are columns; the rows follow c, which moves monotonically in
    // the direction of g (adding a value of fixed sign never turns back under rounding).
    if (last < 0 || k0 >= painter.width) return;
    if (!rows_may_meet(c, g, last - k0, rows_from, rows_to)) return;
    painter.step(true, k0, c);
    const std::int64_t stop = std::min(last, painter.width - 1);
    // A step paints rows floor(c) and floor(c) + 1: none of them is in the band when
    // c < rows_from - 1 (above it) or c >= rows_to (below it).
    const float above = float_at_most(rows_from - 1);
    const float below = float_at_least(rows_to);
    std::int64_t k = k0 + 1;
    if (k < 0) {
        // Columns left of the image: accumulate only. c is monotonic, so once it is past the band
        // in its direction of travel it stays there.
        c = advance_exactly(c, g, -k, work);
        k = 0;
        if (g >= 0.0f ? c >= below : c < above) {
            if (work) *work += walked;
            return;
        }
    }
    const std::int64_t from = k;
    bool in_band = true;
#if defined(IMAGING_AVX2_LINES)
    if (detail::cpu_has_avx2()) in_band = walk_shallow_groups_avx2(painter, k, stop, c, g, above, below);
#endif
    if (in_band && g >= 0.0f) {
        for (; k <= stop; ++k) {
            c = c + g;
            if (c >= below) break;  // moving down and past the band
            if (c < above) continue;
            painter.step(true, k, c);
        }
    } else if (in_band) {
        for (; k <= stop; ++k) {
            c = c + g;
            if (c < above) break;  // moving up and past the band
            if (c >= below) continue;
            painter.step(true, k, c);
        }
    }
    walked += k - from;
    if (work) *work += walked;
}

void draw_line_aa_rows(Fl_RGB_Image* image, int x1, int y1, int x2, int y2, Rgba color,
                       int row_begin, int row_end, std::int64_t* work) {
    const AaLineWalk walk = set_up_line_aa(x1, y1, x2, y2, color);
    paint_line_aa(image, walk, 0, walk.start, row_begin, row_end, work);
}

}  // namespace detail

void draw_line_aa(Fl_RGB_Image* image, int x1, int y1, int x2, int y2, Rgba color) {
    if (!image) return;
    detail::draw_line_aa_rows(image, x1, y1, x2, y2, color, 0, image->h());
}

}  // namespace imaging
