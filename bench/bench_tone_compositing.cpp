// Timings of the two toolkit steps on the benchmark's per-frame path: blending a full canvas-sized
// depth-3 image at opacity 0.4 (calling thread only) and darkening an image in place by 2 percent
// (the parallel table pass), the latter on one thread and on all of them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "bench/bench_images.h"

namespace {

using bench_images::random_image;

void set_bytes_processed(benchmark::State& state, int w, int h, int d) {
    state.SetBytesProcessed(state.iterations() * std::int64_t{w} * h * d);
}

// draw_image_on_image of a w x h depth-3 image onto a canvas of the same size at opacity 0.4.
void BM_blend_depth3(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    Fl_RGB_Image* canvas = random_image(w, h, 3, 1);
    Fl_RGB_Image* trail = random_image(w, h, 3, 2);
    for (auto _ : state) {
        imaging::draw_image_on_image(canvas, trail, 0, 0, 0.4f);
        benchmark::ClobberMemory();
    }
    set_bytes_processed(state, w, h, 3);
    imaging::discard_image(&canvas);
    imaging::discard_image(&trail);
}
BENCHMARK(BM_blend_depth3)->Args({1280, 692})->Unit(benchmark::kMicrosecond);

// The same with a depth-4 source (per-pixel weights), for comparison.
void BM_blend_depth4_source(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    Fl_RGB_Image* canvas = random_image(w, h, 3, 1);
    Fl_RGB_Image* overlay = random_image(w, h, 4, 3);
    for (auto _ : state) {
        imaging::draw_image_on_image(canvas, overlay, 0, 0, 0.4f);
        benchmark::ClobberMemory();
    }
    set_bytes_processed(state, w, h, 3);
    imaging::discard_image(&canvas);
    imaging::discard_image(&overlay);
}
BENCHMARK(BM_blend_depth4_source)->Args({1280, 692})->Unit(benchmark::kMicrosecond);

// adjust_brightness_in_place(-2) of a w x h depth-3 image on range(2) threads (0 = all). On a
// shared machine the all-threads figure is only as good as the least-loaded core allows.
void BM_brightness_in_place(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const int all = imaging::thread_count();
    const int threads = state.range(2) > 0 ? static_cast<int>(state.range(2)) : all;
    imaging::set_thread_count(threads);
    Fl_RGB_Image* image = random_image(w, h, 3, 4);
    for (auto _ : state) {
        imaging::adjust_brightness_in_place(image, -2.0);
        benchmark::ClobberMemory();
    }
    set_bytes_processed(state, w, h, 3);
    state.counters["threads"] = threads;
    imaging::discard_image(&image);
    imaging::set_thread_count(all);
}
BENCHMARK(BM_brightness_in_place)
    ->Args({1280, 692, 1})
    ->Args({1280, 692, 4})
    ->Args({1280, 692, 8})
    ->Args({1280, 692, 0})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
