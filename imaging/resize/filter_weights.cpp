// The weight table of one resampling pass: for every destination index the window of source
// samples it reads and their normalised weights.
//
// build() evaluates the filter exactly once per tap, through the GenericFilter interface, in
// increasing source order within each window (callers may hand in their own filters, so nothing is
// cached by phase and no symmetry is exploited). Rows are computed in a static-schedule parallel
// loop; each row is written by one thread only. All rows share one zero-initialised block of
// window_size + 1 doubles per row, so positions past a window's end read as 0.0.
//
// Refuses (leaves the table empty, count 0, nothing allocated): a null filter, a destination
// length of 0 (its scale factor would divide by zero), lengths that do not fit int32, a filter
// width that is negative, -0.0 or NaN, a window size that does not fit int32 (an infinite width
// too), and tables whose weight block (destination length x (window size + 1) doubles) or row
// array (destination length + 1 rows) would need 2^32 bytes or more.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/resize/resize_kernels.h"

namespace imaging {

FilterWeights::~FilterWeights() { release(); }

void FilterWeights::release() {
    delete[] storage_;
    delete[] rows;
    storage_ = nullptr;
    rows = nullptr;
    window_size = 0;
    count = 0;
}

namespace resize_detail {

// False for everything build() refuses. Every conversion to an integer here is range-checked
// first: the width is finite and not negative once the window size is below INT32_MAX.
bool shape_weight_table(const GenericFilter* filter, std::uint32_t destination_length,
                        std::uint32_t source_length, WeightShape* shape) {
    if (!filter || destination_length == 0) return false;
    if (destination_length > INT32_MAX || source_length > INT32_MAX) return false;
    const double width = filter->width;
    // Negative, -0.0 and NaN widths describe no kernel; they refuse like an empty destination.
    if (!(width >= 0.0) || std::signbit(width)) return false;

    shape->filter = filter;
    shape->scale = static_cast<double>(destination_length) / static_cast<double>(source_length);
    shape->w = width;
    shape->fscale = 1.0;
    if (shape->scale < 1.0) {  // down-sampling widens the kernel by the reduction factor
        shape->w = width / shape->scale;
        shape->fscale = shape->scale;
    }
    const double size = 2.0 * std::ceil(shape->w) + 1.0;  // at least 1
    if (!(size < static_cast<double>(INT32_MAX))) return false;  // also an infinite width
    shape->window_size = static_cast<std::int32_t>(size);
    shape->stride = static_cast<std::size_t>(shape->window_size) + 1;
    shape->count = static_cast<std::int32_t>(destination_length);
    shape->inverse = 1.0 / shape->scale;
    shape->offset = 0.5 / shape->scale - 0.5;
    shape->last = static_cast<double>(source_length) - 1.0;

    // The two allocations obey the same 32-bit byte limit as the images.
    std::uint32_t bytes = 0;
    if (!detail::checked_bytes(destination_length, shape->stride, sizeof(double), &bytes))
        return false;
    return detail::checked_bytes(std::uint64_t{destination_length} + 1, sizeof(WeightRow), 1,
                                 &bytes);
}

bool weight_table_fits(const GenericFilter* filter, std::uint32_t destination_length,
                       std::uint32_t source_length) {
    WeightShape shape;
    return shape_weight_table(filter, destination_length, source_length, &shape);
}

void compute_weight_row(const WeightShape& shape, std::int64_t i, double* weights,
                        WeightRow* row) {
    const GenericFilter* const filter = shape.filter;
    const double w = shape.w;
    const double fscale = shape.fscale;
    const std::int32_t ws = shape.window_size;
    row->weights = weights;
    for (std::size_t k = 0; k < shape.stride; ++k) weights[k] = 0.0;
    // Centre of destination sample i in source coordinates ((i + 0.5) / scale - 0.5).
    const double c = static_cast<double>(i) * shape.inverse + shape.offset;
    // Bounds are clamped while still in double so that the int32 conversion cannot overflow:
    // with w >= 0, c lies within (-0.5, source length - 0.5), so floor(c - w) is below the
    // source length once raised to 0, and ceil(w + c) is at least -1 once lowered to the last
    // index (both in int32 range).
    double lo = std::floor(c - w);
    if (lo < 0.0) lo = 0.0;
    double hi = std::ceil(w + c);
    if (hi > shape.last) hi = shape.last;
    std::int32_t left = static_cast<std::int32_t>(lo);
    std::int32_t right = static_cast<std::int32_t>(hi);
    // Rounding of c - w and w + c can make the window one sample too wide.
    if (static_cast<std::int64_t>(right) - left >= ws) ++left;
    row->left = left;
    row->right = right;
    if (left > right) return;  // empty source: no weights

    double sum = 0.0;
    for (std::int32_t j = left; j <= right; ++j) {
        const double weight = filter->evaluate((c - static_cast<double>(j)) * fscale) * fscale;
        weights[j - left] = weight;
        sum += weight;
    }
    if (sum != 1.0 && sum > 0.0) {
        const double reciprocal = 1.0 / sum;
        for (std::int32_t k = 0; k <= right - left; ++k) weights[k] *= reciprocal;
        // Trailing zeros after normalisation cost multiplications for nothing; the first
        // weight always stays.
        while (right > left && weights[right - left] == 0.0) --right;
        row->right = right;
    }
}

}  // namespace resize_detail

void FilterWeights::build(const GenericFilter* filter, std::uint32_t destination_length,
                          std::uint32_t source_length) {
    release();
    resize_detail::WeightShape shape;
    if (!resize_detail::shape_weight_table(filter, destination_length, source_length, &shape))
        return;
    const std::int32_t n = shape.count;
    rows = new WeightRow[static_cast<std::size_t>(n) + 1];
    storage_ = new double[static_cast<std::size_t>(n) * shape.stride]();
    window_size = shape.window_size;
    count = n;

    WeightRow* const table = rows;
    double* const block = storage_;
    const std::size_t stride = shape.stride;
    detail::for_each_index(n, [&](std::int64_t i) {
        resize_detail::compute_weight_row(shape, i, block + static_cast<std::size_t>(i) * stride,
                                          &table[i]);
    });
}

double FilterWeights::weight(std::uint32_t i, std::uint32_t k) const {
    if (i >= static_cast<std::uint32_t>(count) || k >= static_cast<std::uint32_t>(window_size))
        return 0.0;
    return rows[i].weights[k];
}

std::int32_t FilterWeights::left(std::uint32_t i) const { return rows[i].left; }

std::int32_t FilterWeights::right(std::uint32_t i) const { return rows[i].right; }

}  // namespace imaging
