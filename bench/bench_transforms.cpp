// Timings of the heaviest pixel filters and transforms on a canvas-sized image: the free rotation
// (calling thread only), the wrap-around convolution with the 3 x 3 and 5 x 5 presets, and the
// sharpening by the difference of box averages, the parallel ones on one thread and on all.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "imaging/imaging.h"
#include "bench/bench_images.h"

namespace {

using bench_images::random_image;

void set_bytes_processed(benchmark::State& state, int w, int h, int d) {
    state.SetBytesProcessed(state.iterations() * std::int64_t{w} * h * d);
}

// Sets the thread count of range(index) (0 = all) for the lifetime of the object.
class Threads {
public:
    Threads(benchmark::State& state, int index) : all_(imaging::thread_count()) {
        const int wanted = static_cast<int>(state.range(index));
        count_ = wanted > 0 ? wanted : all_;
        imaging::set_thread_count(count_);
        state.counters["threads"] = count_;
    }
    ~Threads() { imaging::set_thread_count(all_); }

private:
    int all_;
    int count_ = 0;
};

// rotate of a 1280 x 692 depth-3 image by range(0) degrees.
void BM_rotate(benchmark::State& state) {
    const int w = 1280, h = 692;
    const float angle = static_cast<float>(state.range(0));
    Fl_RGB_Image* image = random_image(w, h, 3, 1);
    for (auto _ : state) {
        Fl_RGB_Image* turned = imaging::rotate(image, angle);
        benchmark::DoNotOptimize(turned);
        imaging::discard_image(&turned);
    }
    set_bytes_processed(state, w, h, 3);
    imaging::discard_image(&image);
}
BENCHMARK(BM_rotate)->Arg(30)->Arg(90)->Unit(benchmark::kMillisecond);

// convolve_in_place of a 1280 x 692 depth-range(1) image with the preset "blur" (range(0) = 3)
// or "blurmore" (5) on range(2) threads.
void BM_convolve(benchmark::State& state) {
    const int w = 1280, h = 692, d = static_cast<int>(state.range(1));
    const Threads threads(state, 2);
    imaging::ConvolutionKernel* kernel =
        imaging::make_preset_kernel(state.range(0) == 5 ? "blurmore" : "blur");
    Fl_RGB_Image* image = random_image(w, h, d, 2);
    for (auto _ : state) {
        imaging::convolve_in_place(image, kernel);
        benchmark::ClobberMemory();
    }
    set_bytes_processed(state, w, h, d);
    imaging::discard_image(&image);
    imaging::discard_kernel(&kernel);
}
BENCHMARK(BM_convolve)
    ->Args({3, 3, 1})
    ->Args({3, 3, 4})
    ->Args({3, 3, 0})
    ->Args({5, 3, 1})
    ->Args({5, 3, 0})
    ->Args({3, 4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// sharpen_by_difference_in_place of a 1280 x 692 depth-3 image, amount 8, border 0, on
// range(0) threads. On a shared machine the all-threads figures are only as good as the
// least-loaded core allows.
void BM_sharpen_in_place(benchmark::State& state) {
    const int w = 1280, h = 692;
    const Threads threads(state, 0);
    Fl_RGB_Image* image = random_image(w, h, 3, 3);
    for (auto _ : state) {
        imaging::sharpen_by_difference_in_place(image, 8, 0);
        benchmark::ClobberMemory();
    }
    set_bytes_processed(state, w, h, 3);
    imaging::discard_image(&image);
}
BENCHMARK(BM_sharpen_in_place)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The new-image sharpening, for the cost of the result array and the copied band.
void BM_sharpen_copy(benchmark::State& state) {
    const int w = 1280, h = 692;
    const Threads threads(state, 0);
    Fl_RGB_Image* image = random_image(w, h, 3, 4);
    for (auto _ : state) {
        Fl_RGB_Image* out = imaging::sharpen_by_difference(image, 8, 10);
        benchmark::DoNotOptimize(out);
        imaging::discard_image(&out);
    }
    set_bytes_processed(state, w, h, 3);
    imaging::discard_image(&image);
}
BENCHMARK(BM_sharpen_copy)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
