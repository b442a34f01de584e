// Measuring one row: drawperf's own frame (the same scene and trail code) run on an off-screen
// canvas at one thread count, timed as a whole and stage by stage, with the load of the machine
// sampled before and after.
#ifndef FRAME_BENCH_MEASURE_H
#define FRAME_BENCH_MEASURE_H

#include "bench/frame_bench/report.h"

#include <functional>
#include <string>

namespace frame_bench {

// Called after every frame of a row (warm-up and repeats included) with the frames done and the
// frames the row runs in all.
using ProgressFn = std::function<void(int done, int total)>;

// The frames a row runs: repeat x (warmup + frames).
int frames_per_row(const Settings& settings);

// Runs settings.repeat runs of warmup + measured frames at the given thread count, each on a
// fresh black canvas and scene, and keeps the fastest (on a shared machine the slower ones
// measure the neighbours). The load is sampled through cpu_sampler before the first and after the
// last run, at least a tenth of a second apart (a shorter row waits for the rest). False, with *error naming the limit, when the toolkit refuses the canvas or a step
// of the trail.
bool measure_row(const Settings& settings, int threads, const ProgressFn& progress, Row* row,
                 std::string* error);

}  // namespace frame_bench

#endif  // FRAME_BENCH_MEASURE_H
