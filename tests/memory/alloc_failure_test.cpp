// Memory exhaustion: every operation in the table is run with the k-th allocation refused, for
// k = 1, 2, ... until it runs through with fewer allocations. Each refusal must reach the caller
// as std::bad_alloc on the calling thread, with the process alive and the images it was given
// (the one an in-place operation changes included) exactly as they were; and no allocation may
// happen inside a parallel region, where it could not. Each operation runs in a child process of
// its own (a death test that expects a clean exit), so that an exception escaping a parallel
// region (std::terminate) fails the test instead of ending the test program; under
// AddressSanitizer the child's exit also checks that nothing leaked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "tests/memory/counting_new.h"
#include "tests/test_support.h"

namespace {

using test_support::Bytes;

// The images an operation is given: a is changed by the in-place ones, b is only read.
struct Inputs {
    Fl_RGB_Image* a;
    Fl_RGB_Image* b;
};

struct Case {
    const char* name;
    std::function<void(const Inputs&)> run;  // releases whatever it made, also when it throws
};

imaging::ImagePtr keep(Fl_RGB_Image* image) { return imaging::ImagePtr(image); }

// Lines for the banded drawing: long enough in all that the bands pay, so a first call on
// several threads takes them.
std::vector<imaging::AaLine> banded_lines() {
    std::vector<imaging::AaLine> lines;
    for (int i = 0; i < 96; ++i)
        lines.push_back({(i * 37) % 320, -20 + i % 7, (i * 91 + 50) % 320, 260 - i % 5,
                         0xFF000000u | (static_cast<imaging::Rgba>(i) << 8) | 0xC0u});
    return lines;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"rescale, two passes", [](const Inputs& in) { keep(imaging::rescale(in.a, 300, 170, 2u)); }},
        {"rescale, one long pass", [](const Inputs& in) { keep(imaging::rescale(in.b, 160, 900, 3u)); }},
        {"blurred copy", [](const Inputs& in) { keep(imaging::blurred_copy(in.a, 4)); }},
        {"blur in place", [](const Inputs& in) { imaging::blur_in_place(in.a, 4); }},
        {"draw_lines_aa, first call",
         [](const Inputs& in) {
             static const std::vector<imaging::AaLine> lines = banded_lines();
             imaging::draw_lines_aa(in.a, lines.data(), lines.size());
         }},
        {"sharpening", [](const Inputs& in) { keep(imaging::sharpen_by_difference(in.a, 40, 6)); }},
        {"sharpening in place",
         [](const Inputs& in) { imaging::sharpen_by_difference_in_place(in.a, 40, 6); }},
        {"convolution in place",
         [](const Inputs& in) {
             const float w[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
             const imaging::ConvolutionKernel k{3, 3, 1.0f, 0.0f, 9, const_cast<float*>(w)};
             imaging::convolve_in_place(in.a, &k);
         }},
        {"convolution",
         [](const Inputs& in) {
             const float w[9] = {0, 0.2f, 0, 0.2f, 0.4f, 0.2f, 0, 0.2f, 0};
             const imaging::ConvolutionKernel k{3, 3, 0.8f, 0.0f, 9, const_cast<float*>(w)};
             keep(imaging::convolve(in.a, &k));
         }},
        {"merge",
         [](const Inputs& in) {
             imaging::MergePlacement place;
             place.x2 = 30;
             place.y2 = -12;
             place.alpha2 = 0.6f;
             place.expand = true;
             keep(imaging::merge_images(in.a, in.b, &place));
         }},
        {"subtraction", [](const Inputs& in) { keep(imaging::subtract_images(in.a, in.b, 7, 9, 0.5f)); }},
        {"vertical gradient, dithered",
         [](const Inputs&) { keep(imaging::make_vertical_gradient(90, 300, 0x102030FFu, 0xF0E0D0FFu, true)); }},
        {"horizontal gradient",
         [](const Inputs&) { keep(imaging::make_horizontal_gradient(300, 40, 0x102030FFu, 0xF0E0D0FFu, false)); }},
        {"make_preset_kernel",
         [](const Inputs&) {
             imaging::ConvolutionKernel* k = imaging::make_preset_kernel("blurmore");
             imaging::discard_kernel(&k);
         }},
        {"init_kernel",
         [](const Inputs&) {
             const float w[4] = {1, 2, 3, 4};
             imaging::ConvolutionKernel k{};
             try {
                 imaging::init_kernel(&k, 2, 2, 1.0f, 0.0f, w);
             } catch (const std::bad_alloc&) {
                 if (k.width || k.height || k.count || k.weights)
                     std::fprintf(stderr, "init_kernel changed the record before it threw\n");
                 if (k.width || k.height || k.count || k.weights) std::exit(3);
                 throw;
             }
             delete[] k.weights;
         }},
        {"create_filled_image", [](const Inputs&) { keep(imaging::create_filled_image(200, 100, 4, 0x11223344u)); }},
        {"crop", [](const Inputs& in) { keep(imaging::crop(in.a, 10, 20, 100, 50)); }},
        {"rotate", [](const Inputs& in) { keep(imaging::rotate(in.a, 33.0f)); }},
        {"flip and turn",
         [](const Inputs& in) {
             keep(imaging::flip_vertical(in.a));
             keep(imaging::rotate_90_clockwise(in.a));
             keep(imaging::rotate_180(in.a));
         }},
        {"tone curves",
         [](const Inputs& in) {
             keep(imaging::adjust_gamma(in.a, 1.8));
             keep(imaging::invert(in.a));
         }},
        {"alpha channel",
         [](const Inputs& in) {
             keep(imaging::add_alpha_channel(in.a, 0.5f));
             std::uint8_t* map = nullptr;
             imaging::extract_alpha_map(&map, in.a, 0.7f);
             delete[] map;
         }},
        {"box blur buffer",
         [](const Inputs& in) {
             std::uint8_t* out = nullptr;
             imaging::box_blur_buffer(&out, imaging::detail::pixels_of(in.a),
                                      static_cast<std::uint32_t>(in.a->w()),
                                      static_cast<std::uint32_t>(in.a->h()), 3, 5);
             delete[] out;
         }},
        {"polygon fill",
         [](const Inputs& in) {
             const imaging::PolygonVertex corners[] = {{5, 5}, {200, 9}, {120, 12}, {10, 10}};
             imaging::fill_polygon(in.a, corners, 4, 0x00FF00FFu);
         }},
    };
    return table;
}

[[noreturn]] void fail(const Case& c, std::int64_t k, const char* what) {
    std::fprintf(stderr, "%s, allocation %lld refused: %s\n", c.name, static_cast<long long>(k),
                 what);
    std::exit(1);
}

// The child's work for one case: refuses allocation k = 1, 2, ... until the operation needs fewer
// than k, checking every outcome. Exits 0 when all held.
[[noreturn]] void refuse_each_allocation(const Case& c) {
    imaging::set_thread_count(4);
    // The pool's workers start before the count does: they are the process's, not the operation's.
    test_support::on_pool_threads(4, [](int) {});
    const Bytes a_bytes = test_support::random_bytes(320 * 240 * 3, 1);
    const Bytes b_bytes = test_support::random_bytes(160 * 90 * 4, 2);
    std::int64_t k = 1;
    for (; k <= 5000; ++k) {
        test_support::Image a(test_support::make_image(320, 240, 3, a_bytes));
        test_support::Image b(test_support::make_image(160, 90, 4, b_bytes));
        imaging::release_pixel_cache();  // a first call each time: nothing kept from the last
        bool threw = false;
        counting_new::arm(k);
        try {
            c.run(Inputs{a.get(), b.get()});
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const counting_new::Counts seen = counting_new::disarm();
        if (seen.in_parallel != 0) fail(c, k, "an allocation was made inside a parallel region");
        if (!seen.failed) {
            if (threw) fail(c, k, "std::bad_alloc without a refused allocation");
            break;  // ran through: every allocation up to the last one was refused once
        }
        if (!threw) fail(c, k, "the refusal did not reach the caller as std::bad_alloc");
        if (seen.failed_off_caller) fail(c, k, "the refused allocation was not the caller's");
        if (test_support::bytes_of(a.get()) != a_bytes || test_support::bytes_of(b.get()) != b_bytes)
            fail(c, k, "an image changed");
    }
    if (k == 1) fail(c, k, "the operation allocated nothing: the case tests nothing");
    if (k > 5000) fail(c, k, "still allocating after 5000 refusals");
    std::exit(0);
}

TEST(MemoryExhaustion, EveryOperationThrowsBadAllocToItsCallerAndChangesNothing) {
    for (const Case& c : cases()) {
        EXPECT_EXIT(refuse_each_allocation(c), ::testing::ExitedWithCode(0), "") << c.name;
    }
}

// The same table run through once, counting: none of them allocates inside a parallel region.
TEST(MemoryExhaustion, NoOperationAllocatesInsideAParallelRegion) {
    const test_support::ThreadCount threads(4);
    for (const Case& c : cases()) {
        test_support::Image a(test_support::random_image(320, 240, 3, 1));
        test_support::Image b(test_support::random_image(160, 90, 4, 2));
        imaging::release_pixel_cache();
        const counting_new::Counts seen = counting_new::count([&] { c.run(Inputs{a.get(), b.get()}); });
        EXPECT_EQ(seen.in_parallel, 0) << c.name;
        EXPECT_EQ(seen.off_caller, 0) << c.name;
    }
}

}  // namespace
