// Small fixtures shared by the toolkit's tests: an image's bytes as a vector, random bytes, and an
// image over test-owned bytes that counts uncache() calls.
#ifndef TESTS_IMAGING_TEST_IMAGES_H
#define TESTS_IMAGING_TEST_IMAGES_H

#include <FL/Fl_RGB_Image.H>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/detail.h"

namespace test_images {

using Bytes = std::vector<std::uint8_t>;

// The w x h x d pixel bytes of an image.
inline Bytes bytes_of(const Fl_RGB_Image* image) {
    const auto* p = imaging::detail::pixels_of(image);
    return Bytes(p, p + image->w() * image->h() * image->d());
}

inline Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    return b;
}

// An image over bytes the test owns (they must outlive it), counting uncache() calls.
class CountingImage : public Fl_RGB_Image {
public:
    CountingImage(Bytes& bytes, int w, int h, int d) : Fl_RGB_Image(bytes.data(), w, h, d) {}
    CountingImage(int w, int h, int d) : Fl_RGB_Image(nullptr, w, h, d) {}
    void uncache() override {
        ++uncached;
        Fl_RGB_Image::uncache();
    }
    int uncached = 0;
};

}  // namespace test_images

#endif  // TESTS_IMAGING_TEST_IMAGES_H
