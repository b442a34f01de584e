// frame_bench's command line (see usage_text for what each option does).
#ifndef FRAME_BENCH_OPTIONS_H
#define FRAME_BENCH_OPTIONS_H

#include "bench/frame_bench/report.h"

#include <string>
#include <vector>

namespace frame_bench {

struct Options {
    Settings settings;
    int threads = 0;        // the chosen row's thread count; 0 until resolved
    std::string threads_reason;  // "all cores", "OMP_NUM_THREADS", "--threads"
    int sweep_top = 0;      // the sweep's largest thread count
    bool sweep = true;
    bool json = false;
    std::string save;       // --save FILE: the JSON written there too
    std::string svg;
    std::vector<std::string> compare;  // --compare FILE...: compare saved runs, measure nothing
};

enum class ParseResult { run, help, error };

// Reads argv. omp_num_threads is the environment's OMP_NUM_THREADS (null when unset); cores is
// omp_get_num_procs(). When it returns error, *message says why (without the program's name).
ParseResult parse_options(int argc, char** argv, const char* omp_num_threads, int cores,
                          Options* options, std::string* message);

// The first number of an OMP_NUM_THREADS value ("4" or "4,2"), or 0 when it does not start with
// a positive number.
int threads_from_omp_num_threads(const char* value);

// 1, 2, 4, ... below top, then top.
std::vector<int> sweep_counts(int top);

// --help's text.
std::string usage_text();

}  // namespace frame_bench

#endif  // FRAME_BENCH_OPTIONS_H
