// Timings of the plain drawing primitives and gradients on a 1280 x 692 canvas: a batch of random
// plain lines (opaque and translucent), a filled random 64-corner polygon (its crossing text goes
// to /dev/null while it runs), and gradients with and without dithering.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/imaging.h"

namespace {

// Times each primitive in a loop driven by the benchmark library, with fixed seeds so that runs
// see the same input. The line and polygon cases prepare their coordinates and one canvas before
// the loop and paint over that canvas in every iteration. The gradient cases make and discard an
// image per iteration, so their times include both. Item rates count pixels, except for the
// polygon, which counts canvas rows.
constexpr int kW = 1280, kH = 692;

// Points the process's standard output at /dev/null while it lives.
class DiscardStdout {
public:
    // Flushes first, so text already buffered still reaches the real output, then keeps a
    // duplicate of descriptor 1 for the destructor. If /dev/null cannot be opened, output simply
    // stays where it was.
    DiscardStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    // The flush must come before dup2: text still buffered then goes to /dev/null instead of
    // appearing once the real output is back.
    ~DiscardStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }
    // A copy would restore and close the same saved_ descriptor a second time.
    DiscardStdout(const DiscardStdout&) = delete;
    DiscardStdout& operator=(const DiscardStdout&) = delete;

private:
    int saved_ = -1;
};

void run_lines(benchmark::State& state, imaging::Rgba color) {
    Fl_RGB_Image* canvas = imaging::create_filled_image(kW, kH, 3, 0x000000FFu);
    std::mt19937 random(1u);
    std::vector<int> c;
    std::int64_t pixels = 0;
    for (int i = 0; i < 1000; ++i) {
        const int x1 = int(random() % kW), y1 = int(random() % kH);
        const int x2 = int(random() % kW), y2 = int(random() % kH);
        c.insert(c.end(), {x1, y1, x2, y2});
        // Counts positions along the longer axis, both ends included: (10, 5) to (110, 45) adds
        // max(100, 40) + 1 = 101.
        pixels += std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1;
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < c.size(); i += 4)
            imaging::draw_line(canvas, c[i], c[i + 1], c[i + 2], c[i + 3], color);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    imaging::discard_image(&canvas);
}

void BM_plain_lines_opaque(benchmark::State& state) { run_lines(state, 0xFF5555FFu); }
void BM_plain_lines_translucent(benchmark::State& state) { run_lines(state, 0x66FF663Fu); }

void BM_fill_polygon(benchmark::State& state) {
    Fl_RGB_Image* canvas = imaging::create_filled_image(kW, kH, 3, 0x000000FFu);
    std::mt19937 random(2u);
    std::vector<imaging::PolygonVertex> corners;
    // Corners range from -100 to 1379 across and -100 to 791 down, so the polygon can reach past
    // every canvas edge. The cast precedes the subtraction because random() is unsigned: a
    // remainder of 30 must become -70, not wrap around.
    for (int i = 0; i < 64; ++i)
        corners.push_back(
            {std::int32_t(random() % (kW + 200)) - 100, std::int32_t(random() % (kH + 200)) - 100});
    {
        // The inner block ends the redirection right after the timed loop, before the library
        // prints its results.
        const DiscardStdout quiet;
        for (auto _ : state) {
            imaging::fill_polygon(canvas, corners.data(), std::uint32_t(corners.size()),
                                  0x5555FFFFu);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kH);  // rows
    imaging::discard_image(&canvas);
}

void BM_vertical_gradient(benchmark::State& state) {
    for (auto _ : state) {
        Fl_RGB_Image* image =
            imaging::make_vertical_gradient(kW, kH, 0xFF0000FFu, 0x0000FFFFu, false);
        benchmark::DoNotOptimize(image);
        imaging::discard_image(&image);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_horizontal_gradient_dithered(benchmark::State& state) {
    // Seeded once, outside the timed loop: std::rand starts from the same state on each call of
    // this function and is not reset between iterations.
    std::srand(3u);
    for (auto _ : state) {
        Fl_RGB_Image* image =
            imaging::make_horizontal_gradient(kW, kH, 0xFF0000FFu, 0x0000FFFFu, true);
        benchmark::DoNotOptimize(image);
        imaging::discard_image(&image);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

BENCHMARK(BM_plain_lines_opaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_lines_translucent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fill_polygon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vertical_gradient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_horizontal_gradient_dithered)->Unit(benchmark::kMillisecond);

}  // namespace
