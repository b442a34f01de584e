// frame_bench's text output (see text.h).
#include "bench/frame_bench/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace frame_bench {

namespace {

// Formats the benchmark's terminal output and returns it as strings, leaving the printing to the
// caller. header_text comes before the table, table_head and row_text make its lines, and
// progress_text and quote_text each give one line without a newline. The column widths in
// table_head, row_text and others_column are matched by hand, so a change to one needs the same
// change in the others. Numbers go through snprintf into fixed buffers, which cuts long text short
// instead of writing past the end.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Eight characters wide.
std::string others_column(const Load& load) {
    return load.known ? format("%8.1f", load.other_busy_cpus) : std::string("       ?");
}

}  // namespace

std::string header_text(const Report& report, const std::string& threads_reason, bool sweep) {
    const Settings& s = report.settings;
    const MachineInfo& m = report.machine;
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line,
                  "frame_bench: %d x %d canvas, %s, %d frames after %d warm-up frames and %d "
                  "scene updates, fastest of %d run(s) per thread count\n",
                  s.width, s.height, segments_text(s.segments).c_str(), s.frames, s.warmup,
                  s.settle, s.repeat);
    out += line;
    std::snprintf(line, sizeof line, "machine: %s, %.1f GiB, %s\n", machine_name(m).c_str(),
                  static_cast<double>(m.memory_bytes) / (1024.0 * 1024.0 * 1024.0),
                  m.kernel.c_str());
    out += line;
    // Joined as strings, not through line, so long build flags are not cut at the buffer's size.
    out += "build: " + m.compiler + ", " + m.build_type + " (" + m.build_flags + "), threads: " +
           m.openmp_runtime + " (waiting: " + m.wait_policy + "), drawperf " +
           m.project_version + " " + m.git_revision + "\n";
    // A negative value means the load average is unknown, and the line is then left out.
    if (report.load_average_before[0] >= 0) {
        std::snprintf(line, sizeof line, "load average at start: %.2f %.2f %.2f\n",
                      report.load_average_before[0], report.load_average_before[1],
                      report.load_average_before[2]);
        out += line;
    }
    out += "times in ms per frame; fps = 1000 / frame ms (the measured frame: trail and scene "
           "drawing); 'update' is the scene update before it, not part of the frame; 'others' "
           "is how many CPUs other programs kept busy during the row\n\n";
    // Both sweep_top and chosen.threads must be set before this call, though the rows themselves
    // aren't read here.
    if (sweep) {
        out += "sweep 1, 2, 4, ... " + std::to_string(report.sweep_top) + " threads (speed-up " +
               "against 1 thread), then the chosen thread count (" +
               std::to_string(report.chosen.threads) + ", " + threads_reason + ")\n";
    } else {
        out += "chosen thread count (" + std::to_string(report.chosen.threads) + ", " +
               threads_reason + ")\n";
    }
    return out;
}

std::string table_head() {
    std::string out;
    char cell[32];
    std::snprintf(cell, sizeof cell, "%7s %9s %9s", "threads", "fps", "frame ms");
    out += cell;
    for (const char* name : stage_names) {
        // Eight characters is exactly the length of "segments", so a longer stage name would push
        // the heading out of line with the numbers.
        std::snprintf(cell, sizeof cell, " %8s", name);
        out += cell;
    }
    std::snprintf(cell, sizeof cell, " %9s %8s %8s\n", "speed-up", "update", "others");
    return out + cell;
}

std::string row_text(const Row& r, double base_fps) {
    std::string out;
    char cell[48];
    std::snprintf(cell, sizeof cell, "%7d %9.2f %9.3f", r.threads, r.fps(), r.frame_ms);
    out += cell;
    for (double ms : r.stage_ms) {
        std::snprintf(cell, sizeof cell, " %8.3f", ms);
        out += cell;
    }
    // Both forms take ten characters: a space, then either eight digits' width and the x, or a
    // dash padded to nine. A row at 70 fps against a base of 20 shows 3.50x.
    if (base_fps > 0.0)
        std::snprintf(cell, sizeof cell, " %8.2fx", r.fps() / base_fps);
    else
        std::snprintf(cell, sizeof cell, " %9s", "-");
    out += cell;
    // The trailing space separates the next column, as others_column returns its eight characters
    // without one.
    std::snprintf(cell, sizeof cell, " %8.3f ", r.update_ms);
    return out + cell + others_column(r.load) + "\n";
}

std::string progress_text(int threads, int row, int rows, int done, int total,
                          double seconds_left) {
    char text[128];
    // The time left is rounded up and never shown as negative: 12.1 gives 13, and an estimate of
    // -3 gives 0.
    std::snprintf(text, sizeof text, "  threads %d (row %d of %d): %d of %d frames, about %.0f s left",
                  threads, row, rows, done, total, std::ceil(std::max(0.0, seconds_left)));
    return text;
}

// The fps is the chosen row's, but the load is the busiest of the whole run, so a disturbance
// during another row still shows in the quoted line.
std::string quote_text(const Report& report) {
    const Row& r = report.chosen;
    const Settings& s = report.settings;
    char text[256];
    std::snprintf(text, sizeof text,
                  "to compare machines, quote: %.2f fps at %d thread%s (%s), %d x %d canvas, %s; "
                  "other programs kept %s busy",
                  r.fps(), r.threads, r.threads == 1 ? "" : "s", report.chosen_reason.c_str(),
                  s.width, s.height, segments_text(s.segments).c_str(),
                  describe_other_cpus(report.busiest()).c_str());
    return text;
}

}  // namespace frame_bench
