// What one frame_bench run measured, as data: the settings, the machine, each row (one thread
// count) with the load other programs put on the machine meanwhile, and the conversion to and
// from the JSON that --json prints and --save writes (and --compare reads back).
#ifndef FRAME_BENCH_REPORT_H
#define FRAME_BENCH_REPORT_H

#include "bench/bench_support/json.h"
#include "bench/bench_support/load.h"
#include "bench/frame_bench/machine.h"

#include <string>
#include <vector>

namespace frame_bench {

// The bench library's JSON value, load sampling and files.
using namespace bench_support;

// The stages of a frame, in frame order. "other" is what the measured frame spends outside them
// (uncache, release of the trail image).
constexpr int stage_count = 8;
extern const char* const stage_names[stage_count];

// One thread count.
struct Row {
    int threads = 0;
    int frames = 0;
    double frame_ms = 0.0;              // mean measured frame time
    double stage_ms[stage_count] = {};  // mean time of each stage per frame
    double update_ms = 0.0;             // mean scene update (outside the measured frame)
    double seconds = 0.0;               // wall time of the row, warm-up and repeats included
    Load load;                          // CPUs other programs kept busy during the row
    double fps() const { return frame_ms > 0.0 ? 1000.0 / frame_ms : 0.0; }
};

struct Settings {
    int width = 1280;
    int height = 692;
    int segments = 1;
    int frames = 100;
    int warmup = 10;
    int settle = 300;
    int repeat = 1;
};

struct Report {
    Settings settings;
    MachineInfo machine;
    std::vector<Row> sweep;        // 1, 2, 4, ... top; empty with --no-sweep
    Row chosen;                    // the thread count of --threads (or its default)
    std::string chosen_reason;     // "all cores", "OMP_NUM_THREADS", "--threads"
    int sweep_top = 0;             // the sweep's largest thread count
    double load_average_before[3] = {-1, -1, -1};  // /proc/loadavg, -1 when unknown
    double load_average_after[3] = {-1, -1, -1};

    // The most CPUs other programs kept busy during any row (unknown when no row knows).
    Load busiest() const;
    // The sweep's 1-thread row's fps, or 0 without one.
    double one_thread_fps() const;
};

// "1 segment", "50 segments"
std::string segments_text(int segments);

// The report as JSON: the settings at the top level (width, height, segments, frames, ...), the
// machine and build under "machine" and "build", the load under "load" (numbers), then "chosen"
// and "sweep" (rows with fps, frame_ms, stages_ms, speedup, and each row's "load").
Json report_to_json(const Report& report);

// Reads a report written by report_to_json; false with a reason when a needed field is missing.
bool report_from_json(const Json& json, Report* report, std::string* error);

}  // namespace frame_bench

#endif  // FRAME_BENCH_REPORT_H
