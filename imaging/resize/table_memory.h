// Private to imaging/resize: the memory a pass chain works in. One block per chain holds the
// weight tables of all its passes and its threads' scratch; the calling
// thread keeps the block between calls, so repeated frames of one size allocate nothing. Not
// installed.
#ifndef IMAGING_RESIZE_TABLE_MEMORY_H
#define IMAGING_RESIZE_TABLE_MEMORY_H

#include <cstddef>
#include <cstdint>

#include "imaging/imaging.h"
#include "imaging/resize/resize_kernels.h"
#include "imaging/thread_scratch.h"

namespace imaging {
namespace resize_detail {

// At least `bytes` bytes (below 2^32) from base(), which is 64-byte aligned: the calling
// thread's kept block when it is free and small enough, else memory of this object's own. Throws
// std::bad_alloc when memory runs out. `bytes` counts 64 bytes of alignment slack.
class TableMemory {
public:
    explicit TableMemory(std::uint64_t bytes);
    TableMemory(const TableMemory&) = delete;
    TableMemory& operator=(const TableMemory&) = delete;

    char* base() const { return base_; }

private:
    detail::ScratchLease lease_;
    char* base_;
};

// Doubles one pass's table takes in the block: its rows, their weights, the packed starts and
// packed weights, and the exact coefficients.
std::size_t table_doubles(const WeightShape& shape);

// Lays out one pass's table from `next` on (table_doubles(shape) doubles): its rows, their
// weights, the packed taps (count set, starts and room for window_size weights per index, owned
// by the block) and the exact coefficients. Returns the double after the table.
double* place_table(const WeightShape& shape, double* next, WeightRow** rows, double** storage,
                    PackedTaps* taps, std::int8_t** exact);

}  // namespace resize_detail
}  // namespace imaging

#endif  // IMAGING_RESIZE_TABLE_MEMORY_H
