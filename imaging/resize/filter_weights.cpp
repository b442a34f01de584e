// The weight table of one resampling pass: for every destination index the window of source
// samples it reads and their normalised weights.
//
// build() evaluates the filter exactly once per tap, through the GenericFilter interface, in
// increasing source order within each window (callers may hand in their own filters, so nothing is
// cached by phase and no symmetry is exploited). Rows are computed in a static-schedule parallel
// loop; each row is written by one thread only. All rows share one zero-initialised block of
// window_size + 1 doubles per row, so positions past a window's end read as 0.0.
//
// Refuses (leaves the table empty, count 0): a null filter, a destination length of 0 (its scale
// factor would divide by zero), lengths that do not fit int32, and filter widths whose window
// size is not a number or does not fit int32.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "imaging/detail.h"
#include "imaging/imaging.h"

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

void FilterWeights::build(const GenericFilter* filter, std::uint32_t destination_length,
                          std::uint32_t source_length) {
    release();
    if (!filter || destination_length == 0) return;
    if (destination_length > INT32_MAX || source_length > INT32_MAX) return;

    const double scale = static_cast<double>(destination_length) /
                         static_cast<double>(source_length);
    double w = filter->width;
    double fscale = 1.0;
    if (scale < 1.0) {  // down-sampling widens the kernel by the reduction factor
        w = w / scale;
        fscale = scale;
    }
    const double size = 2.0 * std::ceil(w) + 1.0;
    if (!(size < static_cast<double>(INT32_MAX))) return;  // also NaN
    const std::int32_t ws = size > static_cast<double>(INT32_MIN)
                                ? static_cast<std::int32_t>(size)
                                : INT32_MIN;
    // A negative width gives a window size below 1; such windows are always empty, but every
    // row still gets one slot so that the pointers stay valid.
    const std::size_t stride = ws >= 0 ? static_cast<std::size_t>(ws) + 1 : 1;
    const std::int32_t n = static_cast<std::int32_t>(destination_length);

    rows = new WeightRow[static_cast<std::size_t>(n) + 1];
    storage_ = new double[static_cast<std::size_t>(n) * stride]();
    window_size = ws;
    count = n;

    const double inverse = 1.0 / scale;
    const double offset = 0.5 / scale - 0.5;
    const double last = static_cast<double>(source_length) - 1.0;
    WeightRow* const table = rows;
    double* const block = storage_;

    detail::for_each_index(n, [&](std::int64_t i) {
        WeightRow& row = table[i];
        row.weights = block + static_cast<std::size_t>(i) * stride;
        // Centre of destination sample i in source coordinates ((i + 0.5) / scale - 0.5).
        const double c = static_cast<double>(i) * inverse + offset;
        // Bounds are clamped while still in double so that the int32 conversion cannot overflow.
        double lo = std::floor(c - w);
        if (lo < 0.0) lo = 0.0;
        double hi = std::ceil(w + c);
        if (hi > last) hi = last;
        std::int32_t left = static_cast<std::int32_t>(lo);
        std::int32_t right = hi < static_cast<double>(INT32_MIN) ? INT32_MIN
                                                                 : static_cast<std::int32_t>(hi);
        // Rounding of c - w and w + c can make the window one sample too wide.
        if (static_cast<std::int64_t>(right) - left >= ws) ++left;
        row.left = left;
        row.right = right;
        if (left > right) return;  // empty source: no weights

        double* const weights = row.weights;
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
            row.right = right;
        }
    });
}

double FilterWeights::weight(std::uint32_t i, std::uint32_t k) const {
    if (i >= static_cast<std::uint32_t>(count) || k >= static_cast<std::uint32_t>(window_size))
        return 0.0;
    if (window_size <= 0) return 0.0;  // a negative width's windows hold nothing
    return rows[i].weights[k];
}

std::int32_t FilterWeights::left(std::uint32_t i) const { return rows[i].left; }

std::int32_t FilterWeights::right(std::uint32_t i) const { return rows[i].right; }

}  // namespace imaging
