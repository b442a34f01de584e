// Private to the toolkit: the one parallel-loop shape every operation uses, the size of the team
// a region will really get, the caller's rounding mode carried into a region, and the depth
// dispatch of per-pixel loops. Not installed.
#ifndef IMAGING_PARALLEL_LOOP_H
#define IMAGING_PARALLEL_LOOP_H

#include <omp.h>

#include <cfenv>
#include <cstdint>

namespace imaging {
namespace detail {

// The number of threads a parallel region started here will have at most: 1 when the enclosing
// active regions already reach the runtime's nesting limit (a call from inside a caller's own
// parallel region, with nesting off), otherwise the runtime's thread count. Work is divided by it,
// so nested calls take the one-thread route instead of preparing for a team they never get.
inline int team_size() {
    if (omp_get_active_level() >= omp_get_max_active_levels()) return 1;
    return omp_get_max_threads() > 1 ? omp_get_max_threads() : 1;
}

// Carries the calling thread's rounding mode into a parallel region: made at the start of the
// region by every thread with the caller's mode (std::fegetround() read before the region), it
// switches a worker to that mode and back at the end. So every thread computes as the calling
// thread would, whatever mode the caller chose.
class RoundingScope {
public:
    explicit RoundingScope(int mode) : saved_(std::fegetround()) {
        if (saved_ != mode) std::fesetround(mode);
    }
    ~RoundingScope() {
        if (std::fegetround() != saved_) std::fesetround(saved_);
    }
    RoundingScope(const RoundingScope&) = delete;
    RoundingScope& operator=(const RoundingScope&) = delete;

private:
    int saved_;
};

// The parallel loop shape of the toolkit: indices 0..count-1 divided into contiguous equal blocks,
// one per thread (OpenMP static schedule); the calling thread waits at the end. body(i) must only
// write what belongs to index i. The threads compute in the caller's rounding mode.
//
// Each thread runs its own copy of the body: with a shared reference the compiler must assume that
// every byte the body stores may overwrite the pointers it captured and reloads them per index
// (a 1280 x 692 tone pass on one thread took 3.98 ms that way and 2.17 ms with the copy).
template <class Body>
inline void for_each_index(std::int64_t count, const Body& body) {
    const int mode = std::fegetround();
#pragma omp parallel
    {
        const RoundingScope rounding(mode);
        Body local = body;
#pragma omp for schedule(static)
        for (std::int64_t i = 0; i < count; ++i) local(i);
    }
}

// Depth dispatch for per-pixel loops: calls f with a depth object whose operator() gives the
// number of bytes per pixel, a compile-time constant for depths 3 and 4 (so channel loops unroll)
// and the run-time value otherwise. Write the loop once as a generic lambda.
template <int D>
struct FixedDepth {
    constexpr std::int64_t operator()() const { return D; }
};
struct RuntimeDepth {
    std::int64_t d;
    std::int64_t operator()() const { return d; }
};
template <class F>
inline void with_depth(std::int64_t depth, F&& f) {
    if (depth == 3)
        f(FixedDepth<3>{});
    else if (depth == 4)
        f(FixedDepth<4>{});
    else
        f(RuntimeDepth{depth});
}

}  // namespace detail
}  // namespace imaging

#endif  // IMAGING_PARALLEL_LOOP_H
