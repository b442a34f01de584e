// Inputs shared by the Google Benchmark programs.
#ifndef BENCH_BENCH_IMAGES_H
#define BENCH_BENCH_IMAGES_H

#include <cstdint>
#include <random>

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace bench_images {

// A toolkit-made image of random bytes; random content keeps the loops honest (no uniform runs).
inline Fl_RGB_Image* random_image(int w, int h, int d, unsigned seed) {
    Fl_RGB_Image* image = imaging::create_filled_image(w, h, d, 0);
    std::mt19937 rng(seed);
    std::uint8_t* px = imaging::detail::mutable_pixels_of(image);
    for (std::int64_t i = 0, n = std::int64_t{w} * h * d; i < n; ++i)
        px[i] = static_cast<std::uint8_t>(rng());
    return image;
}

}  // namespace bench_images

#endif  // BENCH_BENCH_IMAGES_H
