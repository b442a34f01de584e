// The replaced global allocation functions of counting_new.h, over malloc and free.
#include "tests/memory/counting_new.h"

#include "imaging/parallel_loop.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace counting_new {
namespace {

// Counts and optionally fails heap requests across the whole program. Every operator new form
// below ends in allocate, which first asks refuse whether to tally the request and whether to turn
// it down; the throwing forms then change a null into std::bad_alloc. One set of counters serves
// all threads, so arm and disarm must come in pairs that do not overlap. While disarmed, requests
// pass uncounted.
std::atomic<bool> armed{false};
std::atomic<std::int64_t> allocations{0};
std::atomic<std::int64_t> in_parallel{0};
std::atomic<std::int64_t> off_caller{0};
std::atomic<std::int64_t> fail_at{0};
std::atomic<std::size_t> largest{0};
std::atomic<bool> failed{false};
std::atomic<bool> failed_off_caller{false};
pthread_t armer;

// Whether this allocation of n bytes is to be refused.
bool refuse(std::size_t n_bytes) {
    // Pairs with the release store in arm: a thread that reads true here also sees the plain armer
    // and the reset counters.
    if (!armed.load(std::memory_order_acquire)) return false;
    // A failed exchange reloads seen, so the loop ends once n_bytes is stored or another thread
    // has recorded at least as much.
    for (std::size_t seen = largest.load(); n_bytes > seen && !largest.compare_exchange_weak(seen, n_bytes);) {
    }
    // fetch_add gives each request its own number from 1. With fail_at 3 only the third is refused
    // and the fourth passes; with 0 none matches.
    const std::int64_t n = allocations.fetch_add(1) + 1;
    const bool parallel = imaging::detail::inside_piece();
    const bool other = !pthread_equal(pthread_self(), armer);
    if (parallel) in_parallel.fetch_add(1);
    if (other) off_caller.fetch_add(1);
    if (n != fail_at.load()) return false;
    failed.store(true);
    if (parallel || other) failed_off_caller.store(true);
    return true;
}

void* allocate(std::size_t n, std::size_t align) {
    if (refuse(n)) return nullptr;
    // operator new must give a non-null pointer even for zero bytes, while malloc(0) may return
    // null, which would read as failure.
    if (n == 0) n = 1;
    // The unaligned forms pass 0 and so land here too.
    if (align <= alignof(std::max_align_t)) return std::malloc(n);
    void* p = nullptr;
    return posix_memalign(&p, align, n) == 0 ? p : nullptr;
}

void* allocate_or_throw(std::size_t n, std::size_t align = 0) {
    void* p = allocate(n, align);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

void arm(std::int64_t k) {
    armer = pthread_self();
    allocations = 0;
    in_parallel = 0;
    off_caller = 0;
    largest = 0;
    failed = false;
    failed_off_caller = false;
    fail_at = k;
    // Stored last, so no thread starts counting against values that are still being reset.
    armed.store(true, std::memory_order_release);
}

Counts disarm() {
    armed.store(false, std::memory_order_release);
    Counts c;
    c.allocations = allocations;
    c.in_parallel = in_parallel;
    c.off_caller = off_caller;
    c.largest = largest;
    c.failed = failed;
    c.failed_off_caller = failed_off_caller;
    return c;
}

}  // namespace counting_new

using counting_new::allocate;
using counting_new::allocate_or_throw;

void* operator new(std::size_t n) { return allocate_or_throw(n); }
void* operator new[](std::size_t n) { return allocate_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
    return allocate_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(n, static_cast<std::size_t>(a));
}
// free releases blocks from both malloc and posix_memalign, so no delete form needs the size or
// alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
