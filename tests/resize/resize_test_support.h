// Small helpers shared by the resampling tests: images made from byte lists or a seeded random
// generator, an owning handle that discards them, and their bytes as vectors.
#ifndef TESTS_RESIZE_RESIZE_TEST_SUPPORT_H
#define TESTS_RESIZE_RESIZE_TEST_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace resize_test {

// Discards its image when it goes out of scope.
class Image {
public:
    explicit Image(Fl_RGB_Image* image = nullptr) : image_(image) {}
    ~Image() { imaging::discard_image(&image_); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Fl_RGB_Image* get() const { return image_; }
    Fl_RGB_Image* operator->() const { return image_; }
    explicit operator bool() const { return image_ != nullptr; }

private:
    Fl_RGB_Image* image_;
};

// A toolkit-made image holding exactly `bytes` (w x h x d of them).
inline Fl_RGB_Image* make_image(int w, int h, int d, const std::vector<std::uint8_t>& bytes) {
    auto* px = new std::uint8_t[bytes.size() ? bytes.size() : 1];
    if (!bytes.empty()) std::memcpy(px, bytes.data(), bytes.size());
    return imaging::detail::wrap_pixels(px, w, h, d);
}

inline std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(byte(gen));
    return v;
}

inline Fl_RGB_Image* random_image(int w, int h, int d, std::uint32_t seed) {
    return make_image(w, h, d, random_bytes(std::size_t(w) * h * d, seed));
}

inline std::vector<std::uint8_t> bytes_of(const Fl_RGB_Image* image) {
    const std::uint8_t* p = imaging::detail::pixels_of(image);
    const std::size_t n = std::size_t(image->w()) * image->h() * image->d();
    return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

// A new filter of the given kind number (0 box ... 4 and above B-spline).
inline std::unique_ptr<imaging::GenericFilter> filter_of(int kind) {
    switch (kind) {
        case 0: return std::make_unique<imaging::BoxFilter>();
        case 1: return std::make_unique<imaging::BilinearFilter>();
        case 2: return std::make_unique<imaging::BicubicFilter>();
        case 3: return std::make_unique<imaging::Lanczos3Filter>();
        default: return std::make_unique<imaging::BSplineFilter>();
    }
}

}  // namespace resize_test

#endif  // TESTS_RESIZE_RESIZE_TEST_SUPPORT_H
