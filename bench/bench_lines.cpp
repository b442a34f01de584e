// Timings of imaging::draw_line_aa on the calling thread: a batch of random lines of the scene's
// kind (end points anywhere on a 1280 x 692 canvas) in the polygon's opaque colour and in the
// wave's translucent one, and short lines on a small canvas that stays in the cache. Reported per
// painted step (one major-axis position: two blended pixels).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/imaging.h"

namespace {

struct Batch {
    std::vector<int> coordinates;  // x1, y1, x2, y2 of each line
    std::int64_t steps = 0;
};

Batch random_lines(int count, int w, int h, unsigned seed) {
    Batch batch;
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        const int x1 = static_cast<int>(random() % w), y1 = static_cast<int>(random() % h);
        const int x2 = static_cast<int>(random() % w), y2 = static_cast<int>(random() % h);
        batch.coordinates.insert(batch.coordinates.end(), {x1, y1, x2, y2});
        batch.steps += std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    }
    return batch;
}

void run(benchmark::State& state, int w, int h, imaging::Rgba color) {
    Fl_RGB_Image* canvas = imaging::create_filled_image(w, h, 3, 0x00000000u);
    const Batch batch = random_lines(1000, w, h, 1u);
    for (auto _ : state) {
        const std::vector<int>& c = batch.coordinates;
        for (std::size_t i = 0; i < c.size(); i += 4)
            imaging::draw_line_aa(canvas, c[i], c[i + 1], c[i + 2], c[i + 3], color);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * batch.steps);
    imaging::discard_image(&canvas);
}

void BM_lines_canvas_opaque(benchmark::State& state) { run(state, 1280, 692, 0xFF5555FFu); }
void BM_lines_canvas_translucent(benchmark::State& state) { run(state, 1280, 692, 0x66FF663Fu); }
void BM_lines_small_canvas(benchmark::State& state) { run(state, 64, 64, 0xFF5555FFu); }

BENCHMARK(BM_lines_canvas_opaque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lines_canvas_translucent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lines_small_canvas)->Unit(benchmark::kMicrosecond);

}  // namespace
