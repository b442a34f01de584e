// frame_bench: drawperf's frame without a window (see measure.cpp for what a frame is). It prints
// a header at once, then a sweep 1, 2, 4, ... up to all cores (or OMP_NUM_THREADS), each row as it
// finishes with the CPUs that other programs kept busy meanwhile, then the chosen thread count,
// and last the figure to quote. On a terminal a progress line shows the row that runs. --json
// prints the report as JSON, --save writes it to a file, --svg draws a chart, and --compare puts
// saved reports side by side.
//
// The files beside this one hold the parts: load sampling (load), whole files (files), machine and build description
// (machine), the report and its JSON (report, json), the frame loop (measure), the text (text),
// the comparison (compare), the charts (svg) and the command line (options).
#include "app/canvas.h"
#include "bench/frame_bench/compare.h"
#include "bench/bench_support/files.h"
#include "bench/frame_bench/measure.h"
#include "bench/frame_bench/options.h"
#include "bench/frame_bench/svg.h"
#include "bench/frame_bench/text.h"
#include "imaging/imaging.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using namespace frame_bench;

namespace {

using Clock = std::chrono::steady_clock;

int fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "frame_bench: %s\n", message.c_str());
    return 2;
}

// The progress line on a terminal: written over and over with "\r", cleared before a row.
class ProgressLine {
public:
    explicit ProgressLine(std::FILE* stream) : stream_(stream && isatty(fileno(stream)) ? stream : nullptr) {}

    void start_row(int threads, int row, int rows) {
        threads_ = threads;
        row_ = row;
        rows_ = rows;
        row_start_ = Clock::now();
        last_ = Clock::time_point{};
    }

    void update(int done, int total) {
        if (!stream_) return;
        const Clock::time_point now = Clock::now();
        if (done < total && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - row_start_).count();
        const double per_frame = done > 0 ? elapsed / done : 0.0;
        const double left = per_frame * ((total - done) + static_cast<double>(rows_ - row_) * total);
        std::fprintf(stream_, "\r%s\033[K", progress_text(threads_, row_, rows_, done, total, left).c_str());
        std::fflush(stream_);
        shown_ = true;
    }

    void clear() {
        if (!stream_ || !shown_) return;
        std::fputs("\r\033[K", stream_);
        std::fflush(stream_);
        shown_ = false;
    }

private:
    std::FILE* stream_;
    int threads_ = 0, row_ = 0, rows_ = 0;
    Clock::time_point row_start_, last_;
    bool shown_ = false;
};

int run_compare(const Options& o) {
    std::vector<NamedReport> runs;
    std::string error;
    if (!load_reports(o.compare, &runs, &error)) return fail(error);
    std::fputs(compare_text(runs).c_str(), stdout);
    for (const NamedReport& run : runs) {
        const std::string why = mismatch(runs.front().report, run.report);
        if (!why.empty())
            std::fprintf(stderr, "frame_bench: %s (%s) does not compare with %s: %s\n",
                         run.label.c_str(), run.file.c_str(), runs.front().label.c_str(),
                         why.c_str());
    }
    if (!o.svg.empty()) {
        if (!write_text_file(o.svg, compare_svg(runs))) return fail("cannot write " + o.svg);
        std::printf("\nchart written to %s\n", o.svg.c_str());
    }
    return 0;
}

int run_bench(const Options& o) {
    Report report;
    report.settings = o.settings;
    report.machine = gather_machine_info();
    report.chosen_reason = o.threads_reason;
    report.chosen.threads = o.threads;
    report.sweep_top = o.sweep ? o.sweep_top : o.threads;
    read_load_average(report.load_average_before);

    std::vector<int> counts;
    if (o.sweep) counts = sweep_counts(o.sweep_top);
    const bool chosen_in_sweep = std::find(counts.begin(), counts.end(), o.threads) != counts.end();
    if (!chosen_in_sweep) counts.push_back(o.threads);

    // A canvas the toolkit refuses ends the run before anything is printed. The trial canvas is
    // filled at the first row's width, so that no more workers start before that row.
    imaging::set_thread_count(counts.front());
    if (!create_canvas(o.settings.width, o.settings.height))
        return fail(canvas_refusal(o.settings.width, o.settings.height));
    imaging::discard_image(&canvas);

    const bool text = !o.json;
    ProgressLine progress(text ? stdout : stderr);
    if (text) {
        std::fputs(header_text(report, o.threads_reason, o.sweep).c_str(), stdout);
        std::fputs(table_head().c_str(), stdout);
        std::fflush(stdout);
    }

    double base_fps = 0.0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const int threads = counts[i];
        const bool is_chosen_row = !chosen_in_sweep && i + 1 == counts.size();
        progress.start_row(threads, static_cast<int>(i) + 1, static_cast<int>(counts.size()));
        Row row;
        std::string error;
        if (!measure_row(o.settings, threads,
                         [&](int done, int total) { progress.update(done, total); }, &row,
                         &error)) {
            progress.clear();
            return fail(error);
        }
        progress.clear();
        if (is_chosen_row) {
            report.chosen = row;
        } else {
            report.sweep.push_back(row);
            if (threads == 1) base_fps = row.fps();
            if (threads == o.threads) report.chosen = row;
        }
        if (text) {
            if (is_chosen_row && o.sweep)
                std::printf("\nchosen thread count (%d, %s)\n%s", threads,
                            o.threads_reason.c_str(), table_head().c_str());
            std::fputs(row_text(row, base_fps).c_str(), stdout);
            std::fflush(stdout);
        }
    }
    if (text && chosen_in_sweep && o.sweep) {
        std::printf("\nchosen thread count (%d, %s)\n%s%s", o.threads, o.threads_reason.c_str(),
                    table_head().c_str(), row_text(report.chosen, base_fps).c_str());
    }
    read_load_average(report.load_average_after);

    const Json json = report_to_json(report);
    if (o.json) std::printf("%s\n", json.dump().c_str());
    if (text) std::printf("\n%s\n", quote_text(report).c_str());
    if (!o.save.empty()) {
        if (!write_text_file(o.save, json.dump() + "\n")) return fail("cannot write " + o.save);
        if (text) std::printf("report saved to %s (frame_bench --compare reads it)\n", o.save.c_str());
    }
    if (!o.svg.empty()) {
        if (!write_text_file(o.svg, sweep_svg(report))) return fail("cannot write " + o.svg);
        if (text) std::printf("chart written to %s\n", o.svg.c_str());
    }
    std::fflush(stdout);
    const Load busiest = report.busiest();
    if (machine_busy(busiest)) std::fprintf(stderr, "frame_bench: %s\n", busy_warning(busiest).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The test seam: a load of other programs supplied instead of read (see load.h).
        if (const char* fake = std::getenv("FRAME_BENCH_FAKE_LOAD")) {
            if (!install_fake_load(fake))
                return fail(std::string("FRAME_BENCH_FAKE_LOAD must read like 9.6/15, not ") + fake);
        }
        Options options;
        std::string message;
        switch (parse_options(argc, argv, std::getenv("OMP_NUM_THREADS"), processors_available(),
                              &options, &message)) {
            case ParseResult::help:
                std::fputs(usage_text().c_str(), stdout);
                return 0;
            case ParseResult::error:
                return fail(message);
            case ParseResult::run:
                break;
        }
        return options.compare.empty() ? run_bench(options) : run_compare(options);
    } catch (const std::bad_alloc&) {
        return fail("memory exhausted: " + memory_available_text());
    }
}
