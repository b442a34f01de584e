// Memory the toolkit keeps between calls: a second call of the same size allocates nothing,
// release_pixel_cache() leaves nothing kept by the calling thread or the cache, and the pool's
// workers keep nothing of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/thread_scratch.h"
#include "tests/memory/counting_new.h"
#include "tests/test_support.h"

namespace {

std::vector<imaging::AaLine> many_lines() {
    std::vector<imaging::AaLine> lines;
    for (int i = 0; i < 400; ++i)
        lines.push_back({(i * 53) % 640, -10, (i * 29 + 100) % 640, 490, 0x80FF40A0u});
    return lines;
}

struct Call {
    const char* name;
    std::function<void(Fl_RGB_Image*)> run;  // on a 640 x 480 RGB image
};

const std::vector<Call>& calls() {
    static const std::vector<Call> table = {
        {"blur_in_place", [](Fl_RGB_Image* image) { imaging::blur_in_place(image, 4); }},
        {"draw_lines_aa",
         [](Fl_RGB_Image* image) {
             static const std::vector<imaging::AaLine> lines = many_lines();
             imaging::draw_lines_aa(image, lines.data(), lines.size());
         }},
        {"convolve_in_place",
         [](Fl_RGB_Image* image) {
             imaging::ConvolutionKernel* k = imaging::make_preset_kernel("sharpen");
             imaging::convolve_in_place(image, k);
             imaging::discard_kernel(&k);
         }},
    };
    return table;
}

TEST(KeptMemory, ASecondCallOfTheSameSizeAllocatesNothing) {
    const test_support::ThreadCount threads(4);
    for (const Call& c : calls()) {
        imaging::release_pixel_cache();
        test_support::Image image(test_support::random_image(640, 480, 3, 7));
        c.run(image.get());
        const counting_new::Counts second = counting_new::count([&] { c.run(image.get()); });
        // make_preset_kernel's record and weights are the convolution call's own two.
        const std::int64_t own = std::string(c.name) == "convolve_in_place" ? 2 : 0;
        EXPECT_EQ(second.allocations, own) << c.name;
    }
}

TEST(KeptMemory, ReleaseLeavesNothingKeptAndWorkersKeepNothing) {
    const test_support::ThreadCount threads(4);
    test_support::Image image(test_support::random_image(640, 480, 3, 8));
    for (const Call& c : calls()) c.run(image.get());
    test_support::Image small(imaging::rescale(image.get(), 320, 200, 2u));
    EXPECT_GT(imaging::detail::thread_scratch_bytes(), 0u);

    // The pool's workers that ran the toolkit's loops: none of them keeps anything. The caller
    // (which keeps its own scratch) may run any of the pieces, so it is told apart by its id.
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::size_t> kept(4, 1);
    test_support::on_pool_threads(4, [&](int t) {
        kept[t] = std::this_thread::get_id() == caller ? 0 : imaging::detail::thread_scratch_bytes();
    });
    EXPECT_EQ(kept, std::vector<std::size_t>(4, 0));

    imaging::release_pixel_cache();
    EXPECT_EQ(imaging::detail::thread_scratch_bytes(), 0u);
    EXPECT_EQ(imaging::detail::pixel_cache_stats().entries, 0u);
    EXPECT_EQ(imaging::detail::pixel_cache_stats().bytes, 0u);
}

}  // namespace
