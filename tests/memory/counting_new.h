// A replacement of the global operator new and new[] (every form, aligned and nothrow ones too)
// for the memory tests: it counts the allocations made while it is armed, notes those made inside
// a piece of the toolkit's pool or off the thread that armed it, and can fail the k-th one with
// std::bad_alloc (the nothrow forms with null). Linked into the memory test programs only.
#ifndef TESTS_MEMORY_COUNTING_NEW_H
#define TESTS_MEMORY_COUNTING_NEW_H

#include <cstddef>
#include <cstdint>

namespace counting_new {

struct Counts {
    std::int64_t allocations = 0;        // while armed, on any thread
    std::int64_t in_parallel = 0;        // of them, made inside a parallel region
    std::int64_t off_caller = 0;         // of them, made on another thread than the armer's
    std::size_t largest = 0;             // bytes of the largest
    bool failed = false;                 // the k-th allocation was refused
    bool failed_off_caller = false;      // ... on another thread or inside a parallel region
};

// Starts counting on the calling thread; fail_at = k > 0 refuses the k-th allocation.
void arm(std::int64_t fail_at = 0);
// Stops counting and returns what was seen since arm().
Counts disarm();

// Counts the allocations of f() (no failure).
template <class F>
Counts count(F&& f) {
    arm();
    f();
    return disarm();
}

}  // namespace counting_new

#endif  // TESTS_MEMORY_COUNTING_NEW_H
