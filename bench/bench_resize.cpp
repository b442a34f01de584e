// Timings of the resampling operations: imaging::rescale with each filter kind on the trail's
// zoom shape (1216 x 628 -> 1280 x 692) and on a 3:1 reduction (1920 x 1080 -> 640 x 360), and
// imaging::blur_in_place with factor 4 at 1280 x 692 and 1920 x 1080, all depth 3. The thread
// count is the toolkit's (set OMP_NUM_THREADS=1 for the single-thread figures).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "bench/bench_images.h"

namespace {

using bench_images::random_image;

const char* kind_name(std::uint32_t kind) {
    static const char* names[] = {"box", "bilinear", "bicubic", "lanczos3", "bspline"};
    return names[kind];
}

// args: kind, source width, source height, new width, new height
void BM_rescale(benchmark::State& state) {
    const auto kind = static_cast<std::uint32_t>(state.range(0));
    const int w = static_cast<int>(state.range(1));
    const int h = static_cast<int>(state.range(2));
    const auto nw = static_cast<std::uint32_t>(state.range(3));
    const auto nh = static_cast<std::uint32_t>(state.range(4));
    Fl_RGB_Image* source = random_image(w, h, 3, 1);
    for (auto _ : state) {
        Fl_RGB_Image* result = imaging::rescale(source, nw, nh, kind);
        benchmark::DoNotOptimize(result);
        imaging::discard_image(&result);
    }
    state.SetLabel(kind_name(kind));
    state.counters["threads"] = imaging::thread_count();
    imaging::discard_image(&source);
}

void rescale_cases(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < 5; ++kind) b->Args({kind, 1216, 628, 1280, 692});
    for (int kind = 0; kind < 5; ++kind) b->Args({kind, 1920, 1080, 640, 360});
}
BENCHMARK(BM_rescale)->Apply(rescale_cases)->Unit(benchmark::kMicrosecond)->UseRealTime();

// args: width, height; factor 4, as the trail pass blurs.
void BM_blur_in_place(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    // The work does not depend on the pixel values, so blurring the same image again and again
    // times the same thing.
    Fl_RGB_Image* image = random_image(w, h, 3, 2);
    for (auto _ : state) benchmark::DoNotOptimize(imaging::blur_in_place(image, 4));
    state.counters["threads"] = imaging::thread_count();
    imaging::discard_image(&image);
}
BENCHMARK(BM_blur_in_place)->Args({1280, 692})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
