// Turns a pass's weight table into the fixed-width tap layout the pixel loops read (see
// resize_kernels.h for why padding with zero weights leaves every byte unchanged).
//
// Only the span from the first to the last non-zero weight of a window is kept; the longest such
// span fixes the tap count. A window that would run past the end of the source is shifted left
// and padded in front instead, so that every tap reads a sample inside the source.
#include <algorithm>
#include <cstddef>

#include "imaging/resize/resize_kernels.h"

namespace imaging {
namespace resize_detail {

void pack_taps(const FilterWeights& table, std::uint32_t source_length, PackedTaps* packed) {
    const std::int32_t count = table.count;
    const std::int64_t length = source_length;
    packed->count = count;
    packed->start.reset(new std::int32_t[count > 0 ? count : 1]);

    // First and last source index of each window's non-zero span (first > last when none).
    std::int32_t longest = 1;
    for (std::int32_t i = 0; i < count; ++i) {
        const WeightRow& row = table.rows[i];
        std::int32_t first = row.left;
        std::int32_t last = row.right;
        while (first <= last && row.weights[first - row.left] == 0.0) ++first;
        while (last >= first && row.weights[last - row.left] == 0.0) --last;
        if (first <= last) longest = std::max(longest, last - first + 1);
        packed->start[i] = first <= last ? first : 0;
    }
    // Every span lies inside the source, so longest <= length.
    const std::int32_t taps = longest;
    packed->taps = taps;
    packed->weights.reset(new double[static_cast<std::size_t>(count > 0 ? count : 1) * taps]());

    for (std::int32_t i = 0; i < count; ++i) {
        const WeightRow& row = table.rows[i];
        const std::int64_t start = std::max<std::int64_t>(
            0, std::min<std::int64_t>(packed->start[i], length - taps));
        packed->start[i] = static_cast<std::int32_t>(start);
        double* w = packed->weights.get() + static_cast<std::size_t>(i) * taps;
        for (std::int32_t k = 0; k < taps; ++k) {
            const std::int64_t j = start + k;
            if (j >= row.left && j <= row.right) w[k] = row.weights[j - row.left];
        }
    }
}

}  // namespace resize_detail
}  // namespace imaging
