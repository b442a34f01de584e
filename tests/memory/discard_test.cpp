// discard_image never allocates: not on the first use of the pixel cache, not after
// release_pixel_cache(), not when keeping the array evicts older ones, not for a caller's own
// array, and not for an image whose array FLTK owns.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "tests/memory/counting_new.h"
#include "tests/test_support.h"

namespace {

// Allocations made by discarding *image (counted from the call on).
std::int64_t discard_allocations(Fl_RGB_Image* image) {
    return counting_new::count([&] { imaging::discard_image(&image); }).allocations;
}

TEST(DiscardImage, AllocatesNothing) {
    imaging::release_pixel_cache();
    EXPECT_EQ(discard_allocations(imaging::create_filled_image(400, 300, 3, 0x102030FFu)), 0)
        << "after release_pixel_cache";

    // Nine arrays of 1 MiB kept one after the other: the ninth evicts the oldest.
    std::vector<Fl_RGB_Image*> images;
    for (int i = 0; i < 9; ++i) images.push_back(imaging::create_filled_image(512, 512, 4, 0u));
    for (Fl_RGB_Image* image : images) EXPECT_EQ(discard_allocations(image), 0) << "eviction";
    EXPECT_EQ(imaging::detail::pixel_cache_stats().entries, 8u);

    EXPECT_EQ(discard_allocations(test_support::random_image(300, 300, 3, 1)), 0)
        << "a caller's own array";
    Fl_RGB_Image* owner = new Fl_RGB_Image(new uchar[300 * 300 * 3], 300, 300, 3);
    owner->alloc_array = 1;
    EXPECT_EQ(discard_allocations(owner), 0) << "an array FLTK owns";
    imaging::release_pixel_cache();
}

}  // namespace

namespace {

// A resize whose working memory would need 2^32 bytes or more is refused before its large blocks
// are allocated: only the call's few small objects are.
TEST(ResizeRefusal, ComesBeforeAnyLargeAllocation) {
    test_support::Image source(test_support::random_image(1, 2, 3, 3));
    Fl_RGB_Image* result = nullptr;
    const counting_new::Counts seen = counting_new::count(
        [&] { result = imaging::rescale(source.get(), 1, 40000000u, imaging::ResizeFilterKind::Lanczos3); });
    EXPECT_EQ(result, nullptr);
    EXPECT_LT(seen.largest, 1024u);
}

}  // namespace
