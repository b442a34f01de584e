// Private to imaging/resize: how a pass's rows (or columns) are cut into the chunks the pool's
// threads take (parallel_loop.h): contiguous, in whole units (a horizontal pass's vector loops
// take four rows together), the last unit possibly short. Which thread computes a chunk never
// changes its bytes. Not installed.
#ifndef IMAGING_RESIZE_CHUNK_SPLIT_H
#define IMAGING_RESIZE_CHUNK_SPLIT_H

#include <algorithm>
#include <cstdint>

namespace imaging {
namespace resize_detail {

// Chunk c of chunks over [0, count) in units of `unit` items (the last unit may be short).
inline void chunk_range(std::int64_t count, std::int64_t unit, std::int64_t chunks, std::int64_t c,
                        std::int64_t* first, std::int64_t* end) {
    const std::int64_t units = (count + unit - 1) / unit;
    *first = std::min(count, units * c / chunks * unit);
    *end = std::min(count, units * (c + 1) / chunks * unit);
}

}  // namespace resize_detail
}  // namespace imaging

#endif  // IMAGING_RESIZE_CHUNK_SPLIT_H
