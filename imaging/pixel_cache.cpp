// The pixel array cache: a few recently released large pixel arrays kept for the next allocation
// of a similar size, so that a caller running the same operations frame after frame reuses pages
// that are already mapped instead of faulting in fresh ones.
//
// Why: glibc serves blocks above its mmap threshold (128 KiB at start) with a fresh mapping and
// unmaps them on release, so every frame-sized image costs a page fault per 4 KiB written and an
// unmap when it goes. At 1280 x 692, 1 thread, the benchmark's rescale took 4.9 ms through the
// public API against 2.8 ms in a program that had raised glibc's thresholds with mallopt, and
// releasing the frame's temporaries 1.0 to 1.3 ms. With the cache, the public-API frame (bench/
// peer_frame) went from about 1,850 page faults per pass to none in steady state (30 more passes:
// 10 more faults), releasing from 1.0 ms to 3 us and the rescale to 2.9 ms; drawperf's frame ran
// as fast without its mallopt settings as with them (7.1 ms a frame at 1 thread either way,
// 0.2 page faults a frame), so those settings were dropped.
//
// Every array is a plain new[] array and stays one while cached: whoever frees an array with
// delete[] instead of handing it back (a caller, or FLTK after alloc_array was set) only loses the
// reuse. The cache learns an array's size when it gets it back: on glibc from malloc_usable_size
// (new[] of bytes is malloc underneath; the size covers the whole block, whoever allocated it),
// elsewhere from the byte count the caller vouches for. There is no record of arrays in use.
//
// Bounds: at most kMaxEntries arrays and kMaxBytes bytes; the oldest release goes first, and an
// array over kMaxBytes or under kMinBytes is freed at once (small blocks come from the heap's free
// lists without faults). One mutex guards the list; arrays are freed outside it.
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace imaging {
namespace detail {
namespace {

// The benchmark's frame at 1920 x 1040 releases 5 arrays of 0.5 to 8 MB per frame; 8 entries and
// 64 MiB hold all of them with room for a second caller.
constexpr std::size_t kMaxEntries = 8;
constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
constexpr std::size_t kMinBytes = std::size_t{64} << 10;

struct Entry {
    std::uint8_t* pixels;
    std::size_t capacity;
};

class PixelCache {
public:
    PixelCache() { entries_.reserve(kMaxEntries + 1); }

    // The smallest cached array of at least bytes, if it is no more than twice as large (a huge
    // array is not spent on a small request); null otherwise.
    std::uint8_t* take(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t best = entries_.size();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::size_t c = entries_[i].capacity;
            if (c >= bytes && c / 2 <= bytes &&
                (best == entries_.size() || c < entries_[best].capacity))
                best = i;
        }
        if (best == entries_.size()) {
            ++misses_;
            return nullptr;
        }
        ++hits_;
        std::uint8_t* pixels = entries_[best].pixels;
        bytes_ -= entries_[best].capacity;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(best));
        return pixels;
    }

    // Keeps pixels (newest last) and frees what falls out of the bounds.
    void put(std::uint8_t* pixels, std::size_t capacity) {
        std::vector<std::uint8_t*> evicted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_.push_back({pixels, capacity});
            bytes_ += capacity;
            std::size_t drop = 0;
            std::size_t bytes = bytes_;
            while (entries_.size() - drop > kMaxEntries || bytes > kMaxBytes) {
                bytes -= entries_[drop].capacity;
                evicted.push_back(entries_[drop].pixels);
                ++drop;
            }
            entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(drop));
            bytes_ = bytes;
            if (evicted.empty()) return;
        }
        for (std::uint8_t* p : evicted) delete[] p;
    }

    void clear() {
        std::vector<Entry> all;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            all.swap(entries_);
            bytes_ = 0;
        }
        for (const Entry& e : all) delete[] e.pixels;
    }

    PixelCacheStats stats() {
        std::lock_guard<std::mutex> lock(mutex_);
        return {entries_.size(), bytes_, hits_, misses_};
    }

private:
    std::mutex mutex_;
    std::vector<Entry> entries_;  // oldest first; reserved up front, so put() never allocates
    std::size_t bytes_ = 0;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
};

// Never destroyed: images discarded by other static objects' destructors at exit still find it.
PixelCache& cache() {
    static PixelCache* const instance = new PixelCache;
    return *instance;
}

// The usable size of a new[] array of at least `bytes` bytes: the block's own size on glibc,
// the caller's count elsewhere.
std::size_t capacity_of(std::uint8_t* pixels, std::size_t bytes) {
#if defined(__GLIBC__)
    (void)bytes;
    return malloc_usable_size(pixels);
#else
    (void)pixels;
    return bytes;
#endif
}

}  // namespace

std::uint8_t* acquire_pixels(std::uint32_t bytes) {
    if (bytes >= kMinBytes && bytes <= kMaxBytes) {
        if (std::uint8_t* reused = cache().take(bytes)) return reused;
    }
    return new std::uint8_t[bytes ? bytes : 1];
}

void release_pixels(std::uint8_t* pixels, std::size_t bytes) {
    if (!pixels) return;
    const std::size_t capacity = capacity_of(pixels, bytes);
    if (capacity < kMinBytes || capacity > kMaxBytes) {
        delete[] pixels;
        return;
    }
    cache().put(pixels, capacity);
}

PixelCacheStats pixel_cache_stats() { return cache().stats(); }

}  // namespace detail

void release_pixel_cache() { detail::cache().clear(); }

}  // namespace imaging
