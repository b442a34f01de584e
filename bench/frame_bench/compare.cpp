// frame_bench --compare (see compare.h).
#include "bench/frame_bench/compare.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace frame_bench {

namespace {

// Loads saved reports from JSON files and lays them out as one text, with a column per run.
// load_reports fills the list in file order, and compare_text takes its first entry as the base:
// mismatch decides which later runs get a ratio column, and row_at and top_row pick the rows to
// print. Those two return pointers into the reports, so the list must stay alive and unchanged
// while the rows are in use. A null row means nothing was measured there and prints as "-".
std::string canvas_text(const Settings& s) {
    return std::to_string(s.width) + " x " + std::to_string(s.height);
}

// The pattern must consume exactly one double; snprintf cuts the result at 63 characters.
std::string cell(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Right-aligns. Text already as wide as the column is returned uncut, which also keeps the
// unsigned subtraction from wrapping around.
std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// "54.80 (1.00x)" or "-".
std::string fps_cell(const Report& report, const Row* row) {
    if (!row) return "-";
    // The ratio is taken against this run's own one-thread rate, so a base of 54.80 and a row of
    // 109.60 give "109.60 (2.00x)". Without a positive base only the rate is printed, which avoids
    // dividing by zero.
    const double base = report.one_thread_fps();
    std::string text = cell("%.2f", row->fps());
    if (base > 0) text += cell(" (%.2fx)", row->fps() / base);
    return text;
}

}  // namespace

std::string mismatch(const Report& first, const Report& other) {
    std::string why;
    const Settings& a = first.settings;
    const Settings& b = other.settings;
    if (a.width != b.width || a.height != b.height)
        why = "canvas " + canvas_text(b) + " against " + canvas_text(a);
    if (a.segments != b.segments) {
        // The separator is needed only if the canvas part was written before.
        if (!why.empty()) why += "; ";
        why += segments_text(b.segments) + " against " + segments_text(a.segments);
    }
    return why;
}

const Row* row_at(const Report& report, int threads) {
    for (const Row& row : report.sweep)
        if (row.threads == threads) return &row;
    // The sweep is searched first, so the chosen row counts only when no sweep row has this thread
    // count. A frame time of zero marks it as not measured.
    if (report.chosen.threads == threads && report.chosen.frame_ms > 0) return &report.chosen;
    return nullptr;
}

const Row* top_row(const Report& report) {
    const Row* top = report.chosen.frame_ms > 0 ? &report.chosen : nullptr;
    // The strict comparison lets the chosen row win a tie, the reverse of row_at: with a chosen
    // row at 8 threads and a sweep of 1, 4 and 8, this returns the chosen row while row_at(report,
    // 8) returns the sweep's.
    for (const Row& row : report.sweep)
        if (!top || row.threads > top->threads) top = &row;
    return top;
}

std::vector<int> all_thread_counts(const std::vector<NamedReport>& runs) {
    std::vector<int> counts;
    for (const NamedReport& run : runs) {
        for (const Row& row : run.report.sweep) counts.push_back(row.threads);
        if (run.report.chosen.frame_ms > 0) counts.push_back(run.report.chosen.threads);
    }
    // std::unique drops only neighbouring duplicates, so the sort must come first: 1, 8, 8 and 1,
    // 2 become 1, 2, 8.
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

bool load_reports(const std::vector<std::string>& files, std::vector<NamedReport>* runs,
                  std::string* error) {
    // Old entries are dropped at once; after a failure the list holds the files read before the
    // bad one.
    runs->clear();
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ifstream in(files[i]);
        if (!in) {
            *error = files[i] + ": cannot be read";
            return false;
        }
        std::ostringstream text;
        text << in.rdbuf();
        Json json;
        std::string why;
        NamedReport run;
        // The report is built only if the parse succeeded; whichever step fails leaves its reason
        // in why.
        if (!Json::parse(text.str(), &json, &why) || !report_from_json(json, &run.report, &why)) {
            *error = files[i] + ": " + why;
            return false;
        }
        // Index 25 gives "Z", and index 26 goes on with "R27".
        run.label = i < 26 ? std::string(1, static_cast<char>('A' + i)) : "R" + std::to_string(i + 1);
        run.file = files[i];
        runs->push_back(run);
    }
    return true;
}

std::string compare_text(const std::vector<NamedReport>& runs) {
    std::string out = "frame_bench --compare: " + std::to_string(runs.size()) + " run" +
                      (runs.size() == 1 ? "" : "s") + "\n";
    // Must precede the use of front(), which needs at least one run.
    if (runs.empty()) return out;
    const Report& first = runs.front().report;
    std::vector<bool> comparable;
    for (const NamedReport& run : runs) {
        const Report& r = run.report;
        const MachineInfo& m = r.machine;
        out += run.label + "  " + run.file + ": " + machine_name(m) + ", " +
               cell("%.1f GiB", static_cast<double>(m.memory_bytes) / (1024.0 * 1024.0 * 1024.0)) +
               ", " + m.kernel + "\n   " + m.compiler + " " + m.build_type + ", threads: " +
               m.openmp_runtime + " (waiting: " + m.wait_policy + "), drawperf " +
               m.project_version + " " + m.git_revision + "\n   " + canvas_text(r.settings) +
               " canvas, " + segments_text(r.settings.segments) + ", " +
               std::to_string(r.settings.frames) + " frames; other programs kept " +
               describe_other_cpus(r.busiest()) + " busy (busiest row)" +
               (machine_busy(r.busiest()) ? ": machine busy, its all-core figures understate it"
                                          : "") +
               "\n";
        const std::string why = mismatch(first, r);
        // Kept parallel to runs, so index i means the same run in both. The first run is checked
        // against itself and passes.
        comparable.push_back(why.empty());
        if (!why.empty())
            out += "   NOT COMPARABLE with " + runs.front().label + ": " + why +
                   "; its figures are shown, without a ratio to " + runs.front().label + "\n";
    }

    const std::size_t width = 18;
    out += "\nframes per second (speed-up against the run's own 1 thread)\n" + padded("threads", 7);
    for (const NamedReport& run : runs) out += padded(run.label, width);
    // Skips the same runs as ratio_cells, with the same width of 9, so headings and figures stay
    // aligned.
    for (std::size_t i = 1; i < runs.size(); ++i)
        if (comparable[i]) out += padded(runs[i].label + "/" + runs[0].label, 9);
    out += "\n";
    // Expects one row per run, in the order of runs. A missing row on either side, or a base rate
    // of zero, gives "-" instead of a ratio.
    auto ratio_cells = [&](const Row* base, const std::vector<const Row*>& rows) {
        std::string text;
        for (std::size_t i = 1; i < runs.size(); ++i) {
            if (!comparable[i]) continue;
            text += padded(base && rows[i] && base->fps() > 0 ? cell("%.2f", rows[i]->fps() / base->fps())
                                                              : "-",
                           9);
        }
        return text;
    };
    for (const int threads : all_thread_counts(runs)) {
        std::vector<const Row*> rows;
        std::string line = padded(std::to_string(threads), 7);
        for (const NamedReport& run : runs) {
            rows.push_back(row_at(run.report, threads));
            line += padded(fps_cell(run.report, rows.back()), width);
        }
        out += line + ratio_cells(rows[0], rows) + "\n";
    }
    {
        std::vector<const Row*> rows;
        std::string line = padded("top", 7);
        for (const NamedReport& run : runs) {
            // The runs may have different top thread counts, so this ratio can set 16 threads
            // against 8; the "@" part shows which count each figure belongs to.
            rows.push_back(top_row(run.report));
            line += padded(rows.back() ? cell("%.2f", rows.back()->fps()) + " @" +
                                             std::to_string(rows.back()->threads)
                                       : "-",
                           width);
        }
        out += line + ratio_cells(rows[0], rows) + "   (each run's largest thread count)\n";
    }

    auto stage_table = [&](const std::string& title, const std::vector<const Row*>& rows) {
        std::string text = "\n" + title + "\n" + padded("stage", 9);
        for (const NamedReport& run : runs) text += padded(run.label, 10);
        text += "\n";
        // Runs one step past the last stage on purpose: that extra pass prints the whole frame
        // time, and the conditionals keep stage_names and stage_ms from being indexed there.
        for (int s = 0; s <= stage_count; ++s) {
            text += padded(s < stage_count ? stage_names[s] : "frame", 9);
            for (const Row* row : rows)
                text += padded(row ? cell("%.3f", s < stage_count ? row->stage_ms[s] : row->frame_ms)
                                   : "-",
                               10);
            text += "\n";
        }
        return text;
    };
    std::vector<const Row*> one, top;
    std::string tops;
    for (const NamedReport& run : runs) {
        one.push_back(row_at(run.report, 1));
        top.push_back(top_row(run.report));
        // Builds the title's list, such as "A 8, B 16", with "-" for a run that has no row.
        if (!tops.empty()) tops += ", ";
        tops += run.label + " " + (top.back() ? std::to_string(top.back()->threads) : "-");
    }
    out += stage_table("ms per frame and stage at 1 thread", one);
    out += stage_table("ms per frame and stage at each run's largest thread count (" + tops + ")",
                       top);
    return out;
}

}  // namespace frame_bench
