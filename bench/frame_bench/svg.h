// frame_bench's charts as small self-contained SVG files. The title always names the machine, the
// load other programs put on it and the canvas; a busy machine's warning is drawn in red.
#ifndef FRAME_BENCH_SVG_H
#define FRAME_BENCH_SVG_H

#include "bench/frame_bench/compare.h"
#include "bench/frame_bench/report.h"

#include <string>
#include <vector>

namespace frame_bench {

// The title lines of a chart of one run, and of a comparison.
std::vector<std::string> chart_title(const Report& report);
std::vector<std::string> compare_title(const std::vector<NamedReport>& runs);

// One run: frames per second against threads, and each thread count's frame split into stages.
std::string sweep_svg(const Report& report);

// Several runs: one fps line per run, and each run's top row split into stages (ms).
std::string compare_svg(const std::vector<NamedReport>& runs);

}  // namespace frame_bench

#endif  // FRAME_BENCH_SVG_H
