// The pixel array cache: a few recently released large pixel arrays kept for the next allocation
// of a similar size, so that a caller running the same operations frame after frame reuses pages
// that are already mapped instead of faulting in fresh ones.
//
// Why: the heap serves blocks this large with fresh mappings and unmaps them on release, so every
// frame-sized image cost a page fault per 4 KiB written and an unmap when it went; with the cache
// a repeated frame faults in no new pages (figures in docs/design-notes.md).
//
// What it reuses: only arrays it handed out itself. Every array from acquire_pixels that is large
// enough to be kept is entered in a registry with its size; release_pixels looks the array up
// there, and keeps it only when it is found. Any other array (a caller's own new[] array, one
// too small to keep) is freed with delete[]. Nothing is learnt from the heap (a program that
// replaces operator new[] may lay out its blocks in any way). A registered array that someone
// frees with delete[] instead of handing it back leaves a stale entry; its address is entered
// afresh when the heap hands it out again through acquire_pixels, and, should a foreign array at
// that address come back first, the image's own byte count bounds what is believed of it.
//
// The cache is shared by every thread of the process (like the thread pool). One mutex guards it, held only for a scan
// of at most a few hundred entries, never while memory is allocated or freed. Its storage is
// fixed (arrays inside the object, constant-initialised, trivially destructible), so releasing
// and discarding never allocate and the cache serves images discarded by other static objects'
// destructors at exit.
#include <cstddef>
#include <mutex>
#include <new>
#include <type_traits>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/thread_scratch.h"

namespace imaging {
namespace detail {
namespace {

// The benchmark's frame at 1920 x 1040 releases 5 arrays of 0.5 to 8 MB per frame; 8 entries and
// 64 MiB hold all of them with room for a second caller.
constexpr std::size_t kMaxEntries = 8;
constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
constexpr std::size_t kMinBytes = std::size_t{64} << 10;
// Arrays handed out and not yet back that the registry can follow at once; beyond that, new
// arrays are handed out unregistered (and freed, not kept, when they come back).
constexpr std::size_t kRegistryEntries = 512;

struct Entry {
    std::uint8_t* pixels;
    std::size_t capacity;
};

class PixelCache {
public:
    constexpr PixelCache() = default;

    // The smallest kept array of at least bytes, if it is no more than twice as large (a huge
    // array is not spent on a small request), now registered as handed out; null otherwise.
    std::uint8_t* take(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t best = kept_count_;
        for (std::size_t i = 0; i < kept_count_; ++i) {
            const std::size_t c = kept_[i].capacity;
            if (c >= bytes && c / 2 <= bytes && (best == kept_count_ || c < kept_[best].capacity))
                best = i;
        }
        if (best == kept_count_) {
            ++misses_;
            return nullptr;
        }
        ++hits_;
        const Entry entry = kept_[best];
        for (std::size_t i = best; i + 1 < kept_count_; ++i) kept_[i] = kept_[i + 1];
        --kept_count_;
        bytes_ -= entry.capacity;
        enter(entry);
        return entry.pixels;
    }

    // Enters a freshly allocated array.
    void issue(std::uint8_t* pixels, std::size_t capacity) {
        std::lock_guard<std::mutex> lock(mutex_);
        enter({pixels, capacity});
    }

    // Takes back an array: kept when the registry knows it (newest last, freeing what falls out
    // of the bounds), freed otherwise. declared, when not 0, is a lower bound of its size.
    void give_back(std::uint8_t* pixels, std::size_t declared) {
        std::uint8_t* to_free[kMaxEntries + 1];
        std::size_t freeing = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            std::size_t i = 0;
            while (i < issued_count_ && issued_[i].pixels != pixels) ++i;
            if (i == issued_count_) {
                to_free[freeing++] = pixels;
            } else {
                std::size_t capacity = issued_[i].capacity;
                if (declared != 0 && declared < capacity) capacity = declared;
                issued_[i] = issued_[--issued_count_];
                if (capacity < kMinBytes || capacity > kMaxBytes) {
                    to_free[freeing++] = pixels;
                } else {
                    kept_[kept_count_++] = {pixels, capacity};
                    bytes_ += capacity;
                    std::size_t drop = 0;
                    while (kept_count_ - drop > kMaxEntries || bytes_ > kMaxBytes) {
                        bytes_ -= kept_[drop].capacity;
                        to_free[freeing++] = kept_[drop].pixels;
                        ++drop;
                    }
                    for (std::size_t k = drop; k < kept_count_; ++k) kept_[k - drop] = kept_[k];
                    kept_count_ -= drop;
                }
            }
        }
        for (std::size_t k = 0; k < freeing; ++k) delete[] to_free[k];
    }

    // Frees the kept arrays and forgets the registry: arrays handed out before are freed, not
    // kept, when they come back (which also drops the stale entries of arrays freed elsewhere).
    void clear() {
        Entry all[kMaxEntries];
        std::size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            count = kept_count_;
            for (std::size_t i = 0; i < count; ++i) all[i] = kept_[i];
            kept_count_ = 0;
            bytes_ = 0;
            issued_count_ = 0;
        }
        for (std::size_t i = 0; i < count; ++i) delete[] all[i].pixels;
    }

    PixelCacheStats stats() {
        std::lock_guard<std::mutex> lock(mutex_);
        return {kept_count_, bytes_, hits_, misses_};
    }

private:
    // Under the lock: registers an array handed out (replacing a stale entry of the same
    // address), unless the registry is full.
    void enter(const Entry& entry) {
        for (std::size_t i = 0; i < issued_count_; ++i) {
            if (issued_[i].pixels == entry.pixels) {
                issued_[i] = entry;
                return;
            }
        }
        if (issued_count_ < kRegistryEntries) issued_[issued_count_++] = entry;
    }

    std::mutex mutex_;
    Entry kept_[kMaxEntries + 1] = {};  // oldest first; one over the bound while putting
    std::size_t kept_count_ = 0;
    std::size_t bytes_ = 0;
    Entry issued_[kRegistryEntries] = {};  // arrays handed out, in no order
    std::size_t issued_count_ = 0;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
};

static_assert(std::is_trivially_destructible<PixelCache>::value,
              "the cache outlives every static object that may discard an image at exit");

PixelCache the_cache;

}  // namespace

std::uint8_t* acquire_pixels(std::uint32_t bytes) {
    const bool keepable = bytes >= kMinBytes && bytes <= kMaxBytes;
    if (keepable) {
        if (std::uint8_t* reused = the_cache.take(bytes)) return reused;
    }
    std::uint8_t* pixels = new std::uint8_t[bytes ? bytes : 1];
    if (keepable) the_cache.issue(pixels, bytes);
    return pixels;
}

void release_pixels(std::uint8_t* pixels, std::size_t bytes) {
    if (pixels) the_cache.give_back(pixels, bytes);
}

PixelCacheStats pixel_cache_stats() { return the_cache.stats(); }

}  // namespace detail

void release_pixel_cache() {
    detail::the_cache.clear();
    detail::release_thread_scratch();
}

}  // namespace imaging
