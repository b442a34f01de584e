// frame_bench's charts (see svg.h).
#include "bench/frame_bench/svg.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace frame_bench {

namespace {

// Builds two-panel SVG charts as strings, with fps against threads on the left and stacked stage
// bars on the right. sweep_svg and compare_svg first find the largest fps and thread count,
// because axes, lines and labels must share one scale, then hand the finished panels to document.
// The panel helpers draw in local coordinates, with y growing downwards and the baseline at
// panel_h; document alone places them on the page. Stage colours are indexed like stage_names, so
// a new stage needs a colour at the same position.
const char* const stage_colors[stage_count] = {"#8da0cb", "#e78ac3", "#a6d854", "#ffd92f",
                                               "#e5c494", "#fc8d62", "#66c2a5", "#b3b3b3"};
const char* const run_colors[] = {"#1f78b4", "#e31a1c", "#33a02c", "#ff7f00", "#6a3d9a",
                                  "#b15928", "#a6cee3", "#fb9a99"};
// Taken from the array, so adding a colour is enough. compare_svg picks colours modulo this count:
// with eight colours, the ninth run gets the first one again.
constexpr int run_color_count = sizeof run_colors / sizeof run_colors[0];

// Works character by character in one pass, so the ampersands it adds are not escaped again.
// Names, labels and file names need this before they go into the markup.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Keeps four significant digits, for both labels and coordinates: 59.9412 becomes 59.94 and
// 1234.56 becomes 1235.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

std::string canvas_of(const Settings& s) {
    return std::to_string(s.width) + " x " + std::to_string(s.height) + " canvas, " +
           segments_text(s.segments);
}

std::string load_of(const Report& r) {
    return "other programs kept " + describe_other_cpus(r.busiest()) + " busy";
}

constexpr double title_line = 17;
// These fit the fixed page width of 800: the second panel starts at 50 + 340 + 60 = 450 and ends
// at 790.
constexpr double panel_w = 340, panel_h = 220, left = 50;

// The title lines at the top; busy warnings (lines starting "machine busy") in red.
std::string title_block(const std::vector<std::string>& lines) {
    std::ostringstream s;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The warning is recognised by its wording, so this text has to agree with what
        // busy_warning returns. It is looked for anywhere in the line because compare_title puts
        // the run's label in front.
        const bool warning = lines[i].find("machine busy") != std::string::npos;
        s << "<text x=\"10\" y=\"" << 20 + i * title_line << "\" font-size=\""
          << (i == 0 ? 14 : 12) << "\"" << (warning ? " fill=\"#c00000\" font-weight=\"bold\"" : "")
          << ">" << escaped(lines[i]) << "</text>\n";
    }
    return s.str();
}

// The fps axes of panel 1 at (left, top), for thread counts up to max_threads.
std::string fps_axes(double max_fps) {
    // The top label is max_fps itself, so fps_line must be called with the same value or its
    // points won't match the axis.
    std::ostringstream s;
    s << "<text x=\"0\" y=\"-8\">frames per second</text>\n"
      << "<line x1=\"0\" y1=\"" << panel_h << "\" x2=\"" << panel_w << "\" y2=\"" << panel_h
      << "\" stroke=\"black\"/>\n<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"" << panel_h
      << "\" stroke=\"black\"/>\n"
      << "<text x=\"" << panel_w / 2 << "\" y=\"" << panel_h + 30
      << "\" text-anchor=\"middle\">threads</text>\n"
      << "<text x=\"-6\" y=\"4\" text-anchor=\"end\">" << number(max_fps) << "</text>\n"
      << "<text x=\"-6\" y=\"" << panel_h << "\" text-anchor=\"end\">0</text>\n";
    return s.str();
}

// One run's fps line with its points and values.
std::string fps_line(const std::vector<Row>& rows, double max_fps, int max_threads,
                     const char* color, bool label_threads) {
    // Thread counts are placed in proportion, not evenly spaced: 4 of 8 threads lands at 340 * 4 /
    // 8 = 170. Callers must pass max_threads of at least 1 and max_fps above 0, since both are
    // divisors.
    auto px = [&](int threads) { return panel_w * threads / max_threads; };
    // Subtracting from panel_h turns the axis over, as SVG's y grows downwards: 0 fps is drawn at
    // 220, half of max_fps at 110 and max_fps at 0.
    auto py = [&](double fps) { return panel_h - panel_h * fps / max_fps; };
    std::ostringstream s;
    s << "<polyline fill=\"none\" stroke=\"" << color << "\" stroke-width=\"2\" points=\"";
    // Points are joined in the order of rows, so rows need ascending thread counts for the line to
    // run from left to right.
    for (const Row& r : rows) s << px(r.threads) << "," << py(r.fps()) << " ";
    s << "\"/>\n";
    for (const Row& r : rows) {
        s << "<circle cx=\"" << px(r.threads) << "\" cy=\"" << py(r.fps()) << "\" r=\"3\" fill=\""
          << color << "\"><title>" << r.threads << " threads: " << number(r.fps())
          << " fps, other programs " << escaped(describe_other_cpus(r.load))
          << "</title></circle>\n"
          << "<text x=\"" << px(r.threads) << "\" y=\"" << py(r.fps()) - 6
          << "\" text-anchor=\"middle\" font-size=\"9\" fill=\"" << color << "\">"
          << number(r.fps()) << "</text>\n";
        // compare_svg turns this off and draws the labels once itself; otherwise runs sharing a
        // thread count would print over each other.
        if (label_threads)
            s << "<text x=\"" << px(r.threads) << "\" y=\"" << panel_h + 14
              << "\" text-anchor=\"middle\">" << r.threads << "</text>\n";
    }
    return s.str();
}

// One stacked bar per entry (label, row), heights as shares (shares) or in ms of max_ms.
std::string stage_bars(const std::vector<std::pair<std::string, const Row*>>& bars, bool shares,
                       const std::string& caption) {
    // An entry's row may be null. It then adds nothing to the scale and draws no stack, but keeps
    // its slot and its label.
    double max_ms = 0;
    for (const auto& bar : bars)
        if (bar.second) max_ms = std::max(max_ms, bar.second->frame_ms);
    if (max_ms <= 0) max_ms = 1;
    const double bar_gap = 6;
    // 120 units on the right are kept free for the legend. Four bars get 220 / 4 - 6 = 49 each and
    // start at 0, 55, 110 and 165.
    const double bar_w = bars.empty() ? 0 : (panel_w - 120) / bars.size() - bar_gap;
    std::ostringstream s;
    s << "<text x=\"0\" y=\"-8\">" << escaped(caption) << "</text>\n";
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Row* r = bars[i].second;
        const double x = i * (bar_w + bar_gap);
        if (r) {
            double total = 0;
            for (double ms : r->stage_ms) total += ms;
            if (total <= 0) total = 1;
            // Shares are scaled by the sum of the stage times, so each stack fills the full
            // height. In ms mode the longest frame sets the scale: with max_ms 40, a stage of 10
            // ms is 55 high.
            const double scale = shares ? panel_h / total : panel_h / max_ms;
            double y = panel_h;
            for (int st = 0; st < stage_count; ++st) {
                const double h = scale * r->stage_ms[st];
                // y moves up before the rectangle is drawn because a rectangle's y is its top
                // edge. After the loop it is the top of the stack, where the ms label goes.
                y -= h;
                s << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << bar_w
                  << "\" height=\"" << h << "\" fill=\"" << stage_colors[st] << "\"><title>"
                  << escaped(bars[i].first) << ", " << stage_names[st] << ": "
                  << number(r->stage_ms[st]) << " ms</title></rect>\n";
            }
            if (!shares)
                s << "<text x=\"" << x + bar_w / 2 << "\" y=\"" << y - 4
                  << "\" text-anchor=\"middle\" font-size=\"9\">" << number(r->frame_ms)
                  << " ms</text>\n";
        }
        s << "<text x=\"" << x + bar_w / 2 << "\" y=\"" << panel_h + 14
          << "\" text-anchor=\"middle\">" << escaped(bars[i].first) << "</text>\n";
    }
    // The legend starts at x 240, clear of the bars, which end before 220. It lists the stages
    // from the top down, while the stacks grow from the bottom up.
    for (int st = 0; st < stage_count; ++st) {
        const double ly = 10 + st * 18;
        s << "<rect x=\"" << panel_w - 100 << "\" y=\"" << ly
          << "\" width=\"12\" height=\"12\" fill=\"" << stage_colors[st] << "\"/>\n<text x=\""
          << panel_w - 82 << "\" y=\"" << ly + 10 << "\">" << stage_names[st] << "</text>\n";
    }
    return s.str();
}

// Two title lines give top = 30 + 34 + 10 = 74 and a height of 74 + 220 + 50 = 344. Title lines
// are escaped by title_block, but the panels are inserted as they are, so their text must already
// be escaped.
std::string document(const std::vector<std::string>& title, const std::string& panel1,
                     const std::string& panel2, double extra_height) {
    const double top = 30 + title.size() * title_line + 10;
    const double height = top + panel_h + 50 + extra_height;
    std::ostringstream s;
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"" << height
      << "\" font-family=\"sans-serif\" font-size=\"11\">\n"
      << "<rect width=\"800\" height=\"" << height << "\" fill=\"white\"/>\n"
      << title_block(title) << "<g transform=\"translate(" << left << "," << top << ")\">\n"
      << panel1 << "</g>\n<g transform=\"translate(" << left + panel_w + 60 << "," << top
      << ")\">\n"
      << panel2 << "</g>\n</svg>\n";
    return s.str();
}

}  // namespace

std::vector<std::string> chart_title(const Report& r) {
    std::vector<std::string> lines;
    lines.push_back("drawperf frame on " + machine_name(r.machine));
    lines.push_back(canvas_of(r.settings) + ", " + std::to_string(r.settings.frames) +
                    " frames per thread count; " + load_of(r));
    if (machine_busy(r.busiest())) lines.push_back(busy_warning(r.busiest()));
    return lines;
}

std::vector<std::string> compare_title(const std::vector<NamedReport>& runs) {
    std::vector<std::string> lines;
    lines.push_back("drawperf frame compared: " + std::to_string(runs.size()) + " run" +
                    (runs.size() == 1 ? "" : "s"));
    for (const NamedReport& run : runs) {
        std::string line = run.label + ": " + machine_name(run.report.machine) + ", " +
                           canvas_of(run.report.settings) + "; " + load_of(run.report);
        // The first run is the reference for all the others. A mismatch only adds a note to the
        // title; the run is still drawn.
        const std::string why = runs.empty() ? "" : mismatch(runs.front().report, run.report);
        if (!why.empty()) line += " [NOT COMPARABLE: " + why + "]";
        lines.push_back(line);
        if (machine_busy(run.report.busiest()))
            lines.push_back(run.label + ": " + busy_warning(run.report.busiest()));
    }
    return lines;
}

std::string sweep_svg(const Report& r) {
    // bars below keeps pointers into this vector, so it must stay alive and unchanged until
    // stage_bars has returned. Without a sweep, the chosen row is the only point and the only bar.
    const std::vector<Row> rows = r.sweep.empty() ? std::vector<Row>{r.chosen} : r.sweep;
    double max_fps = 0;
    int max_threads = 1;
    for (const Row& row : rows) {
        max_fps = std::max(max_fps, row.fps());
        max_threads = std::max(max_threads, row.threads);
    }
    if (max_fps <= 0) max_fps = 1;
    const std::string panel1 =
        fps_axes(max_fps) + fps_line(rows, max_fps, max_threads, run_colors[0], true);
    std::vector<std::pair<std::string, const Row*>> bars;
    for (const Row& row : rows) bars.emplace_back(std::to_string(row.threads), &row);
    std::string panel2 = stage_bars(bars, true, "share of the frame per stage");
    // Centred under the bars, not the whole panel: (340 - 120) / 2 = 110.
    panel2 += "<text x=\"" + number((panel_w - 120) / 2) + "\" y=\"" + number(panel_h + 30) +
              "\" text-anchor=\"middle\">threads</text>\n";
    return document(chart_title(r), panel1, panel2, 0);
}

std::string compare_svg(const std::vector<NamedReport>& runs) {
    double max_fps = 0;
    int max_threads = 1;
    for (const NamedReport& run : runs) {
        for (const Row& row : run.report.sweep) {
            max_fps = std::max(max_fps, row.fps());
            max_threads = std::max(max_threads, row.threads);
        }
        // Chosen rows count towards the scale too, which covers runs without a sweep, where the
        // chosen row is what gets drawn.
        max_fps = std::max(max_fps, run.report.chosen.fps());
        max_threads = std::max(max_threads, run.report.chosen.threads);
    }
    if (max_fps <= 0) max_fps = 1;
    std::string panel1 = fps_axes(max_fps);
    std::vector<int> counts = all_thread_counts(runs);
    for (const int threads : counts)
        panel1 += "<text x=\"" + number(panel_w * threads / max_threads) + "\" y=\"" +
                  number(panel_h + 14) + "\" text-anchor=\"middle\">" + std::to_string(threads) +
                  "</text>\n";
    std::vector<std::pair<std::string, const Row*>> bars;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Report& r = runs[i].report;
        // This copy is gone at the end of each pass, so bars must not point into it. The bar's row
        // comes from top_row(r) instead, and r belongs to runs.
        const std::vector<Row> rows = r.sweep.empty() ? std::vector<Row>{r.chosen} : r.sweep;
        const char* color = run_colors[i % run_color_count];
        panel1 += fps_line(rows, max_fps, max_threads, color, false);
        // Legend under the axis label.
        panel1 += "<rect x=\"0\" y=\"" + number(panel_h + 40 + i * 16) +
                  "\" width=\"12\" height=\"4\" fill=\"" + color + "\"/>\n<text x=\"18\" y=\"" +
                  number(panel_h + 46 + i * 16) + "\">" +
                  escaped(runs[i].label + ": " + runs[i].file) + "</text>\n";
        const Row* top = top_row(r);
        // A run labelled A whose top row has 8 threads is captioned "A @8". Without a top row the
        // caption is the label alone, over an empty slot.
        bars.emplace_back(runs[i].label + (top ? " @" + std::to_string(top->threads) : ""), top);
    }
    const std::string panel2 =
        stage_bars(bars, false, "ms per frame at each run's largest thread count");
    // The extra height matches the legend's 16 units per run. With three runs the last legend text
    // is at 220 + 46 + 32 = 298 below the panel's top, and the page goes on to 318.
    return document(compare_title(runs), panel1, panel2, 16.0 * runs.size());
}

}  // namespace frame_bench
