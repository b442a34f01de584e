// Fixtures shared by every test program: images made from byte lists or a seeded generator, an
// owning handle that discards its image, an image's bytes as a vector, an image that counts
// uncache() calls, a patterned image, the filter of a kind number, and fixed thread counts with
// a guard that sets and restores the toolkit's thread count.
#ifndef TESTS_TEST_SUPPORT_H
#define TESTS_TEST_SUPPORT_H

#include <FL/Fl_RGB_Image.H>
#include <sched.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

// The w x h x d pixel bytes of an image (empty when it has no pixel array).
inline Bytes bytes_of(const Fl_RGB_Image* image) {
    const std::uint8_t* p = imaging::detail::pixels_of(image);
    const std::size_t n = std::size_t(image->w()) * image->h() * image->d();
    return p ? Bytes(p, p + n) : Bytes();
}

// n bytes from a Mersenne twister seeded with seed: the same bytes for the same seed everywhere.
inline Bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(byte(gen));
    return v;
}

// A toolkit-made image (released by imaging::discard_image) holding exactly `bytes`.
inline Fl_RGB_Image* make_image(int w, int h, int d, const Bytes& bytes) {
    auto* px = new std::uint8_t[bytes.size() ? bytes.size() : 1];
    if (!bytes.empty()) std::memcpy(px, bytes.data(), bytes.size());
    return imaging::detail::wrap_pixels(px, w, h, d);
}

inline Fl_RGB_Image* random_image(int w, int h, int d, std::uint32_t seed) {
    return make_image(w, h, d, random_bytes(std::size_t(w) * h * d, seed));
}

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

// An image over bytes the test owns (they must outlive it), counting uncache() calls. The second
// form has no pixel array at all; the third is built over an array-new'ed pixel array that
// imaging::discard_image releases (see counting_copy).
class CountingImage : public Fl_RGB_Image {
public:
    CountingImage(Bytes& bytes, int w, int h, int d) : Fl_RGB_Image(bytes.data(), w, h, d) {}
    CountingImage(int w, int h, int d) : Fl_RGB_Image(nullptr, w, h, d) {}
    CountingImage(const std::uint8_t* pixels, int w, int h, int d)
        : Fl_RGB_Image(pixels, w, h, d) {}
    void uncache() override {
        ++uncached;
        Fl_RGB_Image::uncache();
    }
    int uncached = 0;
};

// A new CountingImage holding a copy of `bytes`, released (array too) by imaging::discard_image.
inline CountingImage* counting_copy(const Bytes& bytes, int w, int h, int d) {
    auto* px = new std::uint8_t[bytes.size() ? bytes.size() : 1];
    if (!bytes.empty()) std::memcpy(px, bytes.data(), bytes.size());
    return new CountingImage(px, w, h, d);
}

// A new filter of the given kind number (0 box, 1 bilinear, 2 bicubic, 3 Lanczos3, 4 and above
// B-spline).
inline std::unique_ptr<imaging::GenericFilter> filter_of(int kind) {
    switch (kind) {
        case 0: return std::make_unique<imaging::BoxFilter>();
        case 1: return std::make_unique<imaging::BilinearFilter>();
        case 2: return std::make_unique<imaging::BicubicFilter>();
        case 3: return std::make_unique<imaging::Lanczos3Filter>();
        default: return std::make_unique<imaging::BSplineFilter>();
    }
}

// A toolkit-made w x h x d image whose bytes run through a fixed pattern (no two neighbours alike).
inline Fl_RGB_Image* patterned_image(int w, int h, int d) {
    Bytes bytes(std::size_t(w) * h * d);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 37) >> 3);
    return make_image(w, h, d, bytes);
}

// The thread counts that results must not depend on: fixed ones, so that a one-core machine still
// compares several, and the machine's own.
// The processors this process may run on.
inline int processor_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
}

inline std::vector<int> thread_counts() {
    std::vector<int> counts = {1, 3, 8};
    const int procs = processor_count();
    if (procs != 1 && procs != 3 && procs != 8) counts.push_back(procs);
    return counts;
}

// Runs f(piece) for pieces 0 .. n - 1 of one call on the toolkit's pool, each on a thread of its
// own (piece 0 on the calling thread): every piece waits until all n have started, so no thread
// takes two. Needs imaging::thread_count() >= n.
template <class F>
void on_pool_threads(int n, F f) {
    std::atomic<int> arrived{0};
    imaging::detail::for_each_piece(n, [&](std::int64_t piece) {
        arrived.fetch_add(1);
        while (arrived.load() < n) std::this_thread::yield();
        f(static_cast<int>(piece));
    });
}

// Sets the toolkit's (process-wide) thread count for its lifetime and puts the previous one back.
class ThreadCount {
public:
    explicit ThreadCount(int threads) : saved_(imaging::thread_count()) {
        imaging::set_thread_count(threads);
    }
    ~ThreadCount() { imaging::set_thread_count(saved_); }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

private:
    int saved_;
};

}  // namespace test_support

#endif  // TESTS_TEST_SUPPORT_H
