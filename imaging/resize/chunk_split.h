// Private to imaging/resize: how the threads of a parallel region divide the work of a pass.
// Either static blocks (each thread a fixed contiguous range), or chunks handed out by per-thread
// counters: a thread first takes the chunks of its own block, then helps with what others have
// not taken. Every function here is called by every thread of the running team (or outside any
// region, as a team of one). Not installed.
#ifndef IMAGING_RESIZE_CHUNK_SPLIT_H
#define IMAGING_RESIZE_CHUNK_SPLIT_H

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace imaging {
namespace resize_detail {

// The block of [0, count) that the calling thread of a parallel region owns under a static
// schedule: contiguous, sizes differing by at most one, the larger blocks first.
inline void static_block(std::int64_t count, std::int64_t* first, std::int64_t* end) {
    const std::int64_t threads = omp_get_num_threads();
    const std::int64_t thread = omp_get_thread_num();
    std::int64_t size = count / threads;
    std::int64_t extra = count % threads;
    if (thread < extra) {
        ++size;
        extra = 0;
    }
    *first = size * thread + extra;
    *end = *first + size;
}

// Rows of a pass handed out in chunks: each thread takes the chunks of its own static block in
// order, then helps with the chunks other threads have not taken yet. Which thread computes a
// row never changes its bytes; it only evens out threads that run at different speeds. Profiled
// on 8 threads of the shared machine, the calling thread's part of the static blocks took about
// 17 % less time than the slowest worker's and it then waited a third of its time in the runtime.
// On one thread every pass is one chunk: nothing to even out, and a vertical pass's ring of
// converted rows restarts with every chunk.
constexpr int kChunksPerThread = 4;

struct alignas(64) ChunkCounter {  // one per thread, a cache line each
    std::atomic<std::int64_t> next{0};
};

// Chunk c of chunks over [0, count) in units of `unit` items (the last unit may be short).
inline void chunk_range(std::int64_t count, std::int64_t unit, std::int64_t chunks, std::int64_t c,
                 std::int64_t* first, std::int64_t* end) {
    const std::int64_t units = (count + unit - 1) / unit;
    *first = std::min(count, units * c / chunks * unit);
    *end = std::min(count, units * (c + 1) / chunks * unit);
}

// Sets the calling thread's counter of a pass to the first chunk of its own block.
inline void reset_counter(ChunkCounter* counters) {
    const int thread = omp_get_thread_num();
    const int per = omp_get_num_threads() > 1 ? kChunksPerThread : 1;
    counters[thread].next.store(std::int64_t{thread} * per, std::memory_order_relaxed);
}

// Calls body(first, end) for chunks of [0, count) until none is left (see kChunksPerThread).
template <class Body>
void for_each_chunk(ChunkCounter* counters, std::int64_t count, std::int64_t unit,
                    const Body& body) {
    const int threads = omp_get_num_threads();
    const int thread = omp_get_thread_num();
    const int per = threads > 1 ? kChunksPerThread : 1;
    const std::int64_t chunks = std::int64_t{threads} * per;
    for (int k = 0; k < threads; ++k) {
        const int owner = (thread + k) % threads;
        for (;;) {
            const std::int64_t c = counters[owner].next.fetch_add(1, std::memory_order_relaxed);
            if (c >= std::int64_t{owner + 1} * per) break;
            std::int64_t first = 0;
            std::int64_t end = 0;
            chunk_range(count, unit, chunks, c, &first, &end);
            if (first < end) body(first, end);
        }
    }
}

}  // namespace resize_detail
}  // namespace imaging

#endif  // IMAGING_RESIZE_CHUNK_SPLIT_H
