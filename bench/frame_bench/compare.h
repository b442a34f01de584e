// frame_bench --compare: saved runs side by side. Rows are matched by thread count; each run's
// top row (its largest thread count, the all-core figure) is matched with the others' top rows.
// A run made on another canvas size or segment count than the first is flagged: its figures are
// shown, but no ratio to the first.
#ifndef FRAME_BENCH_COMPARE_H
#define FRAME_BENCH_COMPARE_H

#include "bench/frame_bench/report.h"

#include <string>
#include <vector>

namespace frame_bench {

struct NamedReport {
    std::string label;  // "A", "B", ...
    std::string file;
    Report report;
};

// Why `other` does not compare with `first` ("canvas 120 x 90 against 160 x 90", "12 segments
// against 1 segment", both joined by "; "), or "" when canvas and segments agree.
std::string mismatch(const Report& first, const Report& other);

// The row measured at `threads` (the sweep's, else the chosen one), or null.
const Row* row_at(const Report& report, int threads);

// The row with the largest thread count, or null when there is none.
const Row* top_row(const Report& report);

// Every thread count measured by any of the runs, ascending.
std::vector<int> all_thread_counts(const std::vector<NamedReport>& runs);

// Reads saved reports, labelled A, B, ... in order; false with "<file>: <reason>" on the first
// that cannot be read.
bool load_reports(const std::vector<std::string>& files, std::vector<NamedReport>* runs,
                  std::string* error);

// The side-by-side text: one paragraph per run (machine, build, canvas, load, and the flag when
// it does not compare with the first), fps and speed-up per thread count with the ratio to the
// first run, and the per-stage times at 1 thread and at each run's top thread count.
std::string compare_text(const std::vector<NamedReport>& runs);

}  // namespace frame_bench

#endif  // FRAME_BENCH_COMPARE_H
