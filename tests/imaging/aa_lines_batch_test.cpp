// draw_lines_aa: the same bytes as draw_line_aa called for each line in list order, for awkward
// and random line lists, on images of one row up to many rows, at several thread counts, across
// the passes that bound its working storage, and from two calling threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "imaging/aa_lines_detail.h"
#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using imaging::AaLine;
using test_support::bytes_of;
using test_support::Image;
using test_support::patterned_image;

constexpr imaging::Rgba kColors[] = {0xFF5555FFu, 0x5555FFFFu, 0x66FF663Fu, 0x12345680u,
                                     0xFFFFFF01u, 0x00000000u, 0x8040C0FFu};

test_support::Bytes drawn_one_by_one(int w, int h, int d, const std::vector<AaLine>& lines) {
    Image reference(patterned_image(w, h, d));
    for (const AaLine& l : lines) imaging::draw_line_aa(reference.get(), l.x1, l.y1, l.x2, l.y2, l.color);
    return bytes_of(reference.get());
}

test_support::Bytes drawn_at_once(int w, int h, int d, const std::vector<AaLine>& lines) {
    Image image(patterned_image(w, h, d));
    imaging::draw_lines_aa(image.get(), lines.data(), lines.size());
    return bytes_of(image.get());
}

// Lines far outside on every side (some from one end of int32 to the other), very long and nearly
// flat ones (their accumulated position drifts), lines along the edges and one past them,
// crossings and repeats, coincident end points, and random ones around an image of w x h.
std::vector<AaLine> awkward_lines(int w, int h, unsigned seed) {
    std::vector<AaLine> lines = {
        {-500, 3, 900, 20, 0xFF5555FFu},         {20, -800, 31, 900, 0x5555FFFFu},
        {-3000, 36, 3000, 0, 0x66FF663Fu},       {0, 0, w - 1, 0, 0xFF5555FFu},
        {0, h - 1, w - 1, h - 1, 0x66FF663Fu},   {0, h, w - 1, h, 0xFF5555FFu},
        {w - 1, 0, w - 1, h - 1, 0x5555FFFFu},   {-1, -1, w, h, 0x66FF663Fu},
        {w, -1, -1, h, 0x66FF663Fu},             {10, 10, 10, 10, 0xFF5555FFu},
        {-40, -40, -2, -9, 0xFF5555FFu},         {w + 10, h + 13, w + 40, h + 33, 0x5555FFFFu},
        {w / 2, h / 2, w / 2, 18000, 0x66FF663Fu}, {-200000, 5, 200000, 30, 0x66FF663Fu},
        {-2000000000, 5, 2000000000, 6, 0xFF5555FFu},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0x5555FFFFu},
        {INT_MAX, 3, INT_MIN, 4, 0x66FF663Fu},   {3, INT_MIN, 4, INT_MAX, 0x8040C0FFu},
        {-1500000000, -1400000000, 1500000000, 1400000000, 0x66FF663Fu},
        {-900000000, 1, 40, 2, 0x8040C0FFu},     {5, -1999999999, 6, 40, 0x12345680u},
        {-16777300, 3, 16777300, h - 3, 0x66FF663Fu},
    };
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> x(-60, w + 60), y(-60, h + 60), far(-100000, 100000);
    std::uniform_int_distribution<int> color(0, 6);
    // Enough random lines for the bands even on the smallest images: a list of fewer than 16384
    // steps inside the image is drawn by the plain calls.
    const int count = std::max(600, 40000 / (w + h));
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0)  // now and then an end point far away
            lines.push_back({far(random), y(random), x(random), far(random), kColors[color(random)]});
        else
            lines.push_back({x(random), y(random), x(random), y(random), kColors[color(random)]});
    }
    return lines;
}

TEST(DrawLinesAa, EqualsTheLinesDrawnOneByOneInOrderAtEveryThreadCount) {
    struct Size {
        int w, h, d;
    };
    for (const Size size : {Size{50, 37, 3}, Size{50, 1, 3}, Size{7, 3, 4}, Size{300, 200, 3},
                            Size{64, 300, 4}, Size{1, 40, 3}}) {
        const std::vector<AaLine> lines = awkward_lines(size.w, size.h, 99u + size.w);
        const test_support::Bytes expected = drawn_one_by_one(size.w, size.h, size.d, lines);
        for (int threads : test_support::thread_counts()) {
            test_support::ThreadCount count(threads);
            EXPECT_EQ(drawn_at_once(size.w, size.h, size.d, lines), expected)
                << size.w << " x " << size.h << " x " << size.d << ", " << threads << " threads";
        }
    }
}

TEST(DrawLinesAa, KeepsTheOrderAcrossPasses) {
    // More lines than one pass takes (65536): overlapping translucent and opaque lines on a small
    // image, so that any change of order between passes changes bytes.
    std::vector<AaLine> lines;
    std::mt19937 random(5);
    std::uniform_int_distribution<int> coordinate(-5, 70);
    for (int i = 0; i < 140000; ++i)
        lines.push_back({coordinate(random), coordinate(random), coordinate(random),
                         coordinate(random), kColors[i % 3]});
    const test_support::Bytes expected = drawn_one_by_one(64, 48, 3, lines);
    for (int threads : {1, 3}) {
        test_support::ThreadCount count(threads);
        EXPECT_EQ(drawn_at_once(64, 48, 3, lines), expected) << threads << " threads";
    }
}

TEST(DrawLinesAa, LongLinesOnAWideImageTakeSeveralPassesInOrder) {
    // Lines across a wide image store many positions each, so that the storage bound, not the
    // line count, ends a pass.
    std::vector<AaLine> lines;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> x(-100, 20100), y(-3, 12);
    for (int i = 0; i < 2000; ++i)
        lines.push_back({x(random) % 50 - 60, y(random), 20000 + x(random) % 50, y(random), kColors[i % 3]});
    const test_support::Bytes expected = drawn_one_by_one(20000, 10, 3, lines);
    test_support::ThreadCount count(3);
    EXPECT_EQ(drawn_at_once(20000, 10, 3, lines), expected);
}

TEST(DrawLinesAa, TwoCallersOnDifferentImagesAtOnce) {
    const std::vector<AaLine> first = awkward_lines(120, 90, 1u);
    const std::vector<AaLine> second = awkward_lines(90, 120, 2u);
    const test_support::Bytes expected_first = drawn_one_by_one(120, 90, 3, first);
    const test_support::Bytes expected_second = drawn_one_by_one(90, 120, 4, second);
    test_support::Bytes got_first, got_second;
    std::thread a([&] {
        for (int i = 0; i < 5; ++i) got_first = drawn_at_once(120, 90, 3, first);
    });
    std::thread b([&] {
        for (int i = 0; i < 5; ++i) got_second = drawn_at_once(90, 120, 4, second);
    });
    a.join();
    b.join();
    EXPECT_EQ(got_first, expected_first);
    EXPECT_EQ(got_second, expected_second);
}

TEST(DrawLinesAa, RefusesWhatDrawLineAaRefuses) {
    const std::vector<AaLine> lines = awkward_lines(20, 20, 3u);
    imaging::draw_lines_aa(nullptr, lines.data(), lines.size());  // no image: nothing to do

    Image image(patterned_image(20, 20, 3));
    const test_support::Bytes before = bytes_of(image.get());
    imaging::draw_lines_aa(image.get(), nullptr, 5);
    imaging::draw_lines_aa(image.get(), lines.data(), 0);
    EXPECT_EQ(bytes_of(image.get()), before);

    test_support::Bytes two_deep(20 * 20 * 2, 7);
    test_support::CountingImage shallow_depth(two_deep, 20, 20, 2);
    imaging::draw_lines_aa(&shallow_depth, lines.data(), lines.size());
    EXPECT_EQ(two_deep, test_support::Bytes(20 * 20 * 2, 7));
    EXPECT_EQ(shallow_depth.uncached, 0);

    test_support::CountingImage no_pixels(20, 20, 3);
    imaging::draw_lines_aa(&no_pixels, lines.data(), lines.size());
    EXPECT_EQ(no_pixels.uncached, 0);
}

// The route each call took, through the probe: the bands for the lists and images they are meant
// for on more than one thread; one line after another on one thread, for a short list, an image
// of one row, and a call from inside a piece of the pool (which runs inline); concurrent callers
// on threads of their own share the pool and take the bands.
TEST(DrawLinesAa, TakesTheBandsExactlyWhereTheyAreMeantFor) {
    using imaging::detail::LinesRoute;
    using imaging::detail::last_lines_route;
    const std::vector<AaLine> many = awkward_lines(300, 200, 5);
    const std::vector<AaLine> few(many.begin(), many.begin() + 4);
    struct Shape {
        int w, h, threads;
        const std::vector<AaLine>* lines;
        LinesRoute route;
    };
    const Shape shapes[] = {
        {300, 200, 3, &many, LinesRoute::banded},     {300, 200, 8, &many, LinesRoute::banded},
        {64, 300, 4, &many, LinesRoute::banded},      {300, 200, 1, &many, LinesRoute::one_by_one},
        {300, 200, 8, &few, LinesRoute::one_by_one},  {300, 1, 8, &many, LinesRoute::one_by_one},
    };
    for (const Shape& shape : shapes) {
        const test_support::ThreadCount count(shape.threads);
        Image image(patterned_image(shape.w, shape.h, 3));
        imaging::draw_lines_aa(image.get(), shape.lines->data(), shape.lines->size());
        EXPECT_EQ(last_lines_route(), shape.route)
            << shape.w << " x " << shape.h << ", " << shape.threads << " threads";
    }
    imaging::draw_lines_aa(nullptr, many.data(), many.size());
    EXPECT_EQ(last_lines_route(), LinesRoute::none);

    // Called from inside pieces on three threads of the pool: one line after another, the same
    // bytes.
    const test_support::ThreadCount count(4);
    const test_support::Bytes expected = drawn_one_by_one(300, 200, 3, many);
    std::vector<test_support::Bytes> drawn(3);
    std::vector<LinesRoute> routes(3, LinesRoute::none);
    test_support::on_pool_threads(3, [&](int t) {
        drawn[t] = drawn_at_once(300, 200, 3, many);
        routes[t] = last_lines_route();
    });
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(drawn[t], expected) << "piece " << t;
        EXPECT_EQ(routes[t], LinesRoute::one_by_one) << "piece " << t;
    }
    // Called from three threads of the caller's own at once: the bands, the same bytes.
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&, t] {
            drawn[t] = drawn_at_once(300, 200, 3, many);
            routes[t] = last_lines_route();
        });
    for (std::thread& caller : callers) caller.join();
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(drawn[t], expected) << "caller thread " << t;
        EXPECT_EQ(routes[t], LinesRoute::banded) << "caller thread " << t;
    }
}

}  // namespace
