// frame_bench's text output: the header printed before the first row, the rows (each with the
// CPUs other programs kept busy meanwhile), the progress line shown on a terminal while a row
// runs, and the closing line with the figure to quote.
#ifndef FRAME_BENCH_TEXT_H
#define FRAME_BENCH_TEXT_H

#include "bench/frame_bench/report.h"

#include <string>

namespace frame_bench {

// What the run is, on which machine and build: printed at once, before anything is measured.
std::string header_text(const Report& report, const std::string& threads_reason, bool sweep);

// The column heads of the table, and one row of it (speed-up against base_fps; "-" without).
std::string table_head();
std::string row_text(const Row& row, double base_fps);

// "  threads 8 (row 4 of 5): 37 of 110 frames, about 6 s left" (without a line end); the time
// left is for the whole run: this row's rest and the rows to come at this row's pace.
std::string progress_text(int threads, int row, int rows, int done, int total,
                          double seconds_left);

// The figure to quote when comparing machines, with its canvas and load:
// "to compare machines, quote: 719.30 fps at 15 threads (all cores), 1280 x 692 canvas,
// 1 segment; other programs kept 0.1 of 15 CPUs busy".
std::string quote_text(const Report& report);

}  // namespace frame_bench

#endif  // FRAME_BENCH_TEXT_H
