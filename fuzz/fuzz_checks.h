// Checks shared by the fuzz targets.
#ifndef FUZZ_FUZZ_CHECKS_H
#define FUZZ_FUZZ_CHECKS_H

#include <cstddef>
#include <cstdint>

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace fuzz_checks {

// Traps unless image is a decoder's result as the toolkit promises it: both sides positive,
// depth 3 or 4, unpadded rows, a pixel array of its own (alloc_array 0: discard_image frees it).
// Reads every pixel byte, so the sanitizers see an array smaller than the image says.
inline void check_decoded_image(const Fl_RGB_Image* image) {
    if (image->w() <= 0 || image->h() <= 0 || (image->d() != 3 && image->d() != 4) ||
        image->ld() != 0 || image->alloc_array != 0)
        __builtin_trap();
    const std::uint8_t* px = imaging::detail::pixels_of(image);
    const std::size_t bytes = std::size_t(image->w()) * image->h() * image->d();
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) sum += px[i];
    volatile unsigned sink = sum;
    (void)sink;
}

}  // namespace fuzz_checks

#endif  // FUZZ_FUZZ_CHECKS_H
