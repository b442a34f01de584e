// The pixel array cache: discarded arrays are reused, a repeated frame of operations stops
// allocating and holds no more after 10,000 frames than after 100, the bounds hold, only arrays
// the cache handed out are kept (a caller's own new[] arrays are freed), and concurrent callers
// never get one array twice.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using imaging::detail::pixel_cache_stats;
using test_support::Image;

constexpr std::size_t kMiB = std::size_t{1} << 20;

class PixelCacheTest : public ::testing::Test {
protected:
    void SetUp() override { imaging::release_pixel_cache(); }
    void TearDown() override { imaging::release_pixel_cache(); }
};

TEST_F(PixelCacheTest, ADiscardedArrayServesTheNextImageOfItsSize) {
    Fl_RGB_Image* first = imaging::create_filled_image(300, 200, 3, 0x10203040u);
    const uchar* array = first->array;
    imaging::discard_image(&first);
    EXPECT_EQ(pixel_cache_stats().entries, 1u);
    const std::uint64_t hits = pixel_cache_stats().hits;

    Image second(imaging::create_filled_image(300, 200, 3, 0x50607080u));
    EXPECT_EQ(second->array, array);
    EXPECT_EQ(pixel_cache_stats().hits, hits + 1);
    EXPECT_EQ(pixel_cache_stats().entries, 0u);
    // The reused array holds the new image, not the old one.
    const test_support::Bytes bytes = test_support::bytes_of(second.get());
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        ASSERT_EQ(bytes[i], 0x50);
        ASSERT_EQ(bytes[i + 2], 0x70);
    }
}

// The same operations frame after frame: after the first frames every large request is served
// from the cache, and what the cache holds does not grow.
TEST_F(PixelCacheTest, ARepeatedFrameStopsAllocatingAndHoldsNoMoreAfter10000FramesThan100) {
    const test_support::ThreadCount one(1);  // the frame is about allocations, not loops
    Image source(test_support::random_image(170, 150, 3, 5));
    Image overlay(test_support::random_image(120, 100, 4, 6));
    auto frame = [&] {
        Fl_RGB_Image* part = imaging::crop(source.get(), 3, 4, 160, 140);       // 67 KB
        Fl_RGB_Image* merged = imaging::merge_images(part, overlay.get(), nullptr);  // 90 KB
        std::uint8_t* scratch = imaging::detail::allocate_pixels(400, 300, 1);  // 120 KB
        scratch[0] = scratch[400 * 300 - 1] = 1;
        imaging::detail::release_pixels(scratch, 400 * 300);
        imaging::discard_image(&merged);
        imaging::discard_image(&part);
    };
    for (int i = 0; i < 100; ++i) frame();
    const imaging::detail::PixelCacheStats after_100 = pixel_cache_stats();
    for (int i = 100; i < 10000; ++i) frame();
    const imaging::detail::PixelCacheStats after_10000 = pixel_cache_stats();

    EXPECT_EQ(after_10000.misses, after_100.misses);
    EXPECT_EQ(after_10000.hits, after_100.hits + 3 * 9900);
    EXPECT_LE(after_10000.entries, after_100.entries);
    EXPECT_LE(after_10000.bytes, after_100.bytes);
    EXPECT_GE(after_100.entries, 3u);
}

// n arrays of `bytes` each from the cache, all held at once.
std::vector<std::uint8_t*> acquire_many(int n, std::uint32_t bytes) {
    std::vector<std::uint8_t*> arrays;
    for (int i = 0; i < n; ++i) arrays.push_back(imaging::detail::acquire_pixels(bytes));
    return arrays;
}

TEST_F(PixelCacheTest, HoldsAtMostEightArraysAnd64MiBAndEmptiesOnRequest) {
    for (std::uint8_t* p : acquire_many(20, kMiB)) imaging::detail::release_pixels(p, kMiB);
    EXPECT_EQ(pixel_cache_stats().entries, 8u);
    EXPECT_EQ(pixel_cache_stats().bytes, 8 * kMiB);

    for (std::uint8_t* p : acquire_many(3, 30 * kMiB)) imaging::detail::release_pixels(p, 30 * kMiB);
    EXPECT_LE(pixel_cache_stats().bytes, 64 * kMiB);
    EXPECT_LE(pixel_cache_stats().entries, 8u);

    // Too large to keep, and too small to be worth keeping.
    imaging::release_pixel_cache();
    EXPECT_EQ(pixel_cache_stats().entries, 0u);
    imaging::detail::release_pixels(imaging::detail::acquire_pixels(65 * kMiB), 65 * kMiB);
    imaging::detail::release_pixels(imaging::detail::acquire_pixels(1000), 1000);
    EXPECT_EQ(pixel_cache_stats().entries, 0u);
    EXPECT_EQ(pixel_cache_stats().bytes, 0u);
}

TEST_F(PixelCacheTest, NeverSpendsAnArrayOnARequestOfLessThanHalfItsSize) {
    imaging::detail::release_pixels(imaging::detail::acquire_pixels(4 * kMiB), 4 * kMiB);
    ASSERT_EQ(pixel_cache_stats().entries, 1u);
    std::uint8_t* small = imaging::detail::acquire_pixels(kMiB);
    EXPECT_EQ(pixel_cache_stats().entries, 1u);
    EXPECT_EQ(pixel_cache_stats().bytes, 4 * kMiB);
    std::uint8_t* large = imaging::detail::acquire_pixels(3 * kMiB);
    EXPECT_EQ(pixel_cache_stats().entries, 0u);
    std::memset(large, 0xAB, 3 * kMiB);
    imaging::detail::release_pixels(small, kMiB);
    delete[] large;  // a plain new[] array either way
}

// An image over the caller's own new[] array (alloc_array 0), discarded: the array is freed, not
// kept, whatever size it claims, and arrays released without a size are freed too.
TEST_F(PixelCacheTest, FreesTheCallersOwnArraysInsteadOfKeepingThem) {
    const std::size_t bytes = 256 * 256 * 4;
    Fl_RGB_Image* image = imaging::detail::wrap_pixels(new std::uint8_t[bytes], 256, 256, 4);
    imaging::discard_image(&image);
    EXPECT_EQ(pixel_cache_stats().entries, 0u);
    imaging::detail::release_pixels(new std::uint8_t[4 * kMiB], 4 * kMiB);
    imaging::detail::release_pixels(new std::uint8_t[kMiB]);
    EXPECT_EQ(pixel_cache_stats().entries, 0u);
    EXPECT_EQ(pixel_cache_stats().bytes, 0u);
}

// An array the cache handed out and that came back through an image claiming fewer bytes is
// believed only as far as the image's count: never handed out for a larger request.
TEST_F(PixelCacheTest, BelievesNoMoreOfAnArrayThanTheImageThatReturnedItHolds) {
    std::uint8_t* array = imaging::detail::acquire_pixels(4 * kMiB);
    Fl_RGB_Image* image = imaging::detail::wrap_pixels(array, 512, 512, 3);  // 768 KiB
    imaging::discard_image(&image);
    ASSERT_EQ(pixel_cache_stats().entries, 1u);
    EXPECT_EQ(pixel_cache_stats().bytes, std::size_t{512} * 512 * 3);
    std::uint8_t* larger = imaging::detail::acquire_pixels(kMiB);
    EXPECT_NE(larger, array);
    imaging::detail::release_pixels(larger, kMiB);
}

// Four threads each hold up to three arrays at once, fill every byte of each with a pattern of
// their own, and check the whole array before handing it back: an array handed out twice, or one
// shorter than requested, would show another thread's bytes (or fail under the sanitizers).
TEST_F(PixelCacheTest, ConcurrentCallersNeverShareAnArrayAndKeepTheBounds) {
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            std::mt19937 rng(static_cast<unsigned>(t));
            std::uniform_int_distribution<std::uint32_t> size(64 * 1024, 1024 * 1024);
            struct Held {
                std::uint8_t* p;
                std::uint32_t n;
                std::uint8_t mark;
            };
            std::vector<Held> held;
            for (int i = 0; i < 300; ++i) {
                const std::uint32_t n = size(rng);
                const auto mark = static_cast<std::uint8_t>(t * 64 + i % 64);
                std::uint8_t* p = imaging::detail::acquire_pixels(n);
                std::memset(p, mark, n);
                held.push_back({p, n, mark});
                if (held.size() < 3) continue;
                const Held h = held[i % 3];
                held.erase(held.begin() + i % 3);
                for (std::uint32_t b = 0; b < h.n; ++b) {
                    if (h.p[b] != h.mark) {
                        ++mismatches[t];
                        break;
                    }
                }
                if (i % 7 == 0)
                    delete[] h.p;
                else
                    imaging::detail::release_pixels(h.p, h.n);
            }
            for (const Held& h : held) imaging::detail::release_pixels(h.p, h.n);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    EXPECT_LE(pixel_cache_stats().entries, 8u);
    EXPECT_LE(pixel_cache_stats().bytes, 64 * kMiB);
}

}  // namespace
