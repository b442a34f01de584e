// The block a pass chain works in, and where each pass's table lies inside it (table_memory.h).
#include "imaging/resize/table_memory.h"

#include <cstdint>
#include <memory>

namespace imaging {
namespace resize_detail {

namespace {

constexpr std::size_t kDoublesPerRow = (sizeof(WeightRow) + sizeof(double) - 1) / sizeof(double);
static_assert(alignof(WeightRow) <= alignof(double), "rows are placed in an array of doubles");

// The block that each calling thread keeps between calls up to kKeptBytes (thread_scratch.h):
// fresh table memory every call went back to the system at each release and faulted in again,
// 55 page faults a frame, and made the blur on 8 threads about a quarter slower. Larger blocks,
// and a chain started while the thread's block is in use (from inside a filter's evaluate), get
// a block of their own call.
constexpr std::size_t kKeptBytes = std::size_t{4} << 20;

// The first 64-byte boundary at or after p.
void* align_64(void* p) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
    return static_cast<char*>(p) + (64 - address % 64) % 64;
}

}  // namespace

TableMemory::TableMemory(std::uint64_t bytes)
    : lease_(detail::ScratchKind::resize, static_cast<std::size_t>(bytes), kKeptBytes),
      base_(static_cast<char*>(align_64(lease_.get()))) {}

std::size_t table_doubles(const WeightShape& shape) {
    const std::size_t n = static_cast<std::size_t>(shape.count);
    static_assert(kExactBytes % sizeof(double) == 0, "exact coefficients fill whole doubles");
    return kDoublesPerRow * (n + 1) + n * shape.stride + (n + 1) / 2 +
           n * static_cast<std::size_t>(shape.window_size) + n * (kExactBytes / sizeof(double));
}

double* place_table(const WeightShape& shape, double* next, WeightRow** rows, double** storage,
                    PackedTaps* taps, std::int8_t** exact) {
    const std::size_t n = static_cast<std::size_t>(shape.count);
    *rows = reinterpret_cast<WeightRow*>(next);
    next += kDoublesPerRow * (n + 1);
    *storage = next;
    next += n * shape.stride;
    *taps = PackedTaps();
    taps->count = shape.count;
    taps->start = std::unique_ptr<std::int32_t[], ArrayDeleter>(
        reinterpret_cast<std::int32_t*>(next), ArrayDeleter{false});
    next += (n + 1) / 2;
    // The tap count is at most the window size: room for the longest span before it is known.
    taps->weights = std::unique_ptr<double[], ArrayDeleter>(next, ArrayDeleter{false});
    next += n * static_cast<std::size_t>(shape.window_size);
    *exact = reinterpret_cast<std::int8_t*>(next);
    next += n * (kExactBytes / sizeof(double));
    return next;
}

}  // namespace resize_detail
}  // namespace imaging
