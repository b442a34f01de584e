// Private helpers shared by the toolkit's source files: pixel arrays with checked sizes, the
// pixel cache, and wrapping arrays in Fl_RGB_Image objects. It also brings in the parallel loop
// (parallel_loop.h) and the processor check (cpu_features.h), which files that need only those
// include on their own. Not installed; nothing outside imaging/ includes it.
#ifndef IMAGING_DETAIL_H
#define IMAGING_DETAIL_H

#include <FL/Fl_RGB_Image.H>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "imaging/cpu_features.h"
#include "imaging/parallel_loop.h"

namespace imaging {
namespace detail {

// Byte count of a width x height x depth pixel array plus `extra` bytes. Returns false when a
// dimension exceeds INT_MAX (FLTK keeps them as int) or when the count does not fit in 32 bits;
// a wrapped product would under-allocate, so such sizes are refused rather than truncated.
inline bool checked_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                          std::uint32_t* bytes, std::uint64_t extra = 0) {
    if (width > INT_MAX || height > INT_MAX || depth > INT_MAX) return false;
    // Each factor is below 2^31, so the first product cannot wrap 64 bits; check before the second.
    const std::uint64_t wh = width * height;
    if (depth != 0 && wh > (UINT64_C(0xFFFFFFFF) - extra) / depth) return false;
    const std::uint64_t total = wh * depth + extra;
    if (total > UINT64_C(0xFFFFFFFF)) return false;
    *bytes = static_cast<std::uint32_t>(total);
    return true;
}

// The pixel array of an image (element 0 of data()), or null.
inline const std::uint8_t* pixels_of(const Fl_RGB_Image* image) {
    if (!image) return nullptr;
    const char* const* d = const_cast<Fl_RGB_Image*>(image)->data();
    if (!d) return nullptr;
    return reinterpret_cast<const std::uint8_t*>(d[0]);
}
inline std::uint8_t* mutable_pixels_of(Fl_RGB_Image* image) {
    return const_cast<std::uint8_t*>(pixels_of(image));
}

// Memory exhaustion, one rule for the whole toolkit: std::bad_alloc reaches the caller of the
// public operation, on the calling thread, and the caller's image is left as it was. So every
// allocation an operation makes happens on the calling thread before it changes anything (never
// inside a parallel loop, where an exception would end the process), and whatever it holds is
// released on the way out. A null from the helpers below means a refused size only.

void release_pixels(std::uint8_t* pixels, std::size_t bytes = 0);

// Wraps an array-new'ed pixel array in an image that does not own it (alloc_array stays 0);
// discard_image releases both. Takes the array over: when the image object cannot be allocated,
// the array is released (release_pixels) and std::bad_alloc propagates, so a caller hands it over
// with PixelBuffer::release() and keeps no other reference.
inline Fl_RGB_Image* wrap_pixels(std::uint8_t* pixels, int width, int height, int depth) {
    try {
        return new Fl_RGB_Image(pixels, width, height, depth, 0);
    } catch (...) {
        release_pixels(pixels);
        throw;
    }
}

// The pixel array cache (pixel_cache.cpp). acquire_pixels gives an uninitialised array of at
// least `bytes` bytes, often a recently released one whose pages are already mapped; it throws
// std::bad_alloc when memory runs out (it never returns null). It is a plain new[] array:
// delete[] frees it, release_pixels (or discard_image, for an image wrapping it) hands it back for
// reuse instead. release_pixels accepts any new[] array and null, keeps only arrays that
// acquire_pixels handed out (bytes, when not 0, is a lower bound of the array's size), frees any
// other with delete[], and never allocates or throws.
std::uint8_t* acquire_pixels(std::uint32_t bytes);
// What the cache holds now, and how many large requests it served or missed so far.
struct PixelCacheStats {
    std::size_t entries;
    std::size_t bytes;
    std::uint64_t hits;
    std::uint64_t misses;
};
PixelCacheStats pixel_cache_stats();

// An owning handle for a working array from acquire_pixels: handed back to the cache when it goes.
struct PixelReleaser {
    void operator()(std::uint8_t* pixels) const { release_pixels(pixels); }
};
using PixelBuffer = std::unique_ptr<std::uint8_t[], PixelReleaser>;

// The sides, depth and pixel byte count of an image an operation can work on.
struct ImageShape {
    std::int64_t w = 0, h = 0, d = 0;
    std::uint32_t bytes = 0;
};

// Fills *shape for an image with both sides positive, a depth of at least min_depth, a pixel array
// and a byte count that fits in 32 bits; false (and *shape untouched) for anything else.
inline bool shape_of(const Fl_RGB_Image* image, int min_depth, ImageShape* shape) {
    if (!image || image->w() <= 0 || image->h() <= 0 || image->d() < min_depth) return false;
    std::uint32_t bytes = 0;
    if (!checked_bytes(static_cast<std::uint32_t>(image->w()),
                       static_cast<std::uint32_t>(image->h()),
                       static_cast<std::uint32_t>(image->d()), &bytes))
        return false;
    if (!pixels_of(image)) return false;
    *shape = ImageShape{image->w(), image->h(), image->d(), bytes};
    return true;
}

// Allocates an uninitialised array for width x height x depth (+ extra) bytes through the cache,
// or returns null when the size is refused by checked_bytes; throws std::bad_alloc when memory
// runs out. *bytes receives the pixel byte count without extra.
inline std::uint8_t* allocate_pixels(std::uint64_t width, std::uint64_t height,
                                     std::uint64_t depth, std::uint32_t* bytes = nullptr,
                                     std::uint64_t extra = 0) {
    std::uint32_t total = 0;
    if (!checked_bytes(width, height, depth, &total, extra)) return nullptr;
    if (bytes) *bytes = static_cast<std::uint32_t>(total - extra);
    return acquire_pixels(total);
}

// A toolkit-made copy of image's w x h x d pixel bytes, or null when image has no pixels or its
// size is refused. The basis of every new-image twin of an in-place operation.
inline Fl_RGB_Image* duplicate_image(const Fl_RGB_Image* image) {
    const std::uint8_t* src = pixels_of(image);
    if (!src) return nullptr;
    std::uint32_t bytes = 0;
    std::uint8_t* px = allocate_pixels(static_cast<std::uint32_t>(image->w()),
                                       static_cast<std::uint32_t>(image->h()),
                                       static_cast<std::uint32_t>(image->d()), &bytes);
    if (!px) return nullptr;
    if (bytes) std::memcpy(px, src, bytes);
    return wrap_pixels(px, image->w(), image->h(), image->d());  // takes px over
}

// An array of width x height x depth bytes that is handed to the caller to free with delete[]
// (maps, blurred buffers): a plain new[] array, not from the cache, so that freeing it leaves no
// entry behind there. Null when the size is refused; throws std::bad_alloc when memory runs out.
inline std::uint8_t* allocate_caller_array(std::uint64_t width, std::uint64_t height,
                                           std::uint64_t depth, std::uint32_t* bytes = nullptr) {
    std::uint32_t total = 0;
    if (!checked_bytes(width, height, depth, &total)) return nullptr;
    if (bytes) *bytes = total;
    return new std::uint8_t[total ? total : 1];
}

// allocate_pixels with every byte set to 0 (for arrays whose unwritten parts must be black).
inline std::uint8_t* allocate_cleared_pixels(std::uint64_t width, std::uint64_t height,
                                             std::uint64_t depth, std::uint32_t* bytes = nullptr) {
    std::uint32_t total = 0;
    std::uint8_t* px = allocate_pixels(width, height, depth, &total);
    if (px && total) std::memset(px, 0, total);
    if (bytes) *bytes = total;
    return px;
}

}  // namespace detail
}  // namespace imaging

#endif  // IMAGING_DETAIL_H
