// Turns a pass's weight table into the fixed-width tap layout the pixel loops read (see
// resize_kernels.h for why padding with zero weights leaves every byte unchanged).
//
// Only the span from the first to the last non-zero weight of a window is kept; the longest such
// span fixes the tap count. A window that would run past the end of the source is shifted left
// and padded in front instead, so that every tap reads a sample inside the source.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "imaging/resize/resize_kernels.h"

namespace imaging {
namespace resize_detail {

std::int32_t nonzero_span(const WeightRow& row, std::int32_t* first) {
    std::int32_t from = row.left;
    std::int32_t to = row.right;
    while (from <= to && row.weights[from - row.left] == 0.0) ++from;
    while (to >= from && row.weights[to - row.left] == 0.0) --to;
    *first = from <= to ? from : 0;
    return from <= to ? to - from + 1 : 0;
}

void place_taps(const WeightRow& row, std::int32_t first, std::uint32_t source_length,
                std::int32_t taps, std::int32_t* start, double* weights) {
    // Every span lies inside the source, so taps <= source length.
    const std::int64_t length = source_length;
    const std::int64_t shifted =
        std::max<std::int64_t>(0, std::min<std::int64_t>(first, length - taps));
    *start = static_cast<std::int32_t>(shifted);
    for (std::int32_t k = 0; k < taps; ++k) {
        const std::int64_t j = shifted + k;
        weights[k] = (j >= row.left && j <= row.right) ? row.weights[j - row.left] : 0.0;
    }
}

bool small_sums_row(const double* weights, std::int32_t taps) {
    double magnitude = 0.0;
    for (std::int32_t k = 0; k < taps; ++k) magnitude += std::fabs(weights[k]);
    return magnitude <= 1048576.0;  // false for NaN and infinities
}

}  // namespace resize_detail
}  // namespace imaging
