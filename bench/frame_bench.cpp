// frame_bench: drawperf's frame without a window. It sets up the same scene on an off-screen
// canvas and runs, frame after frame, the very calls drawperf's render thread makes: the scene
// update, then the trail pass (build_and_blend_trail), draw_segments, draw_wave, advance_wave,
// the canvas's uncache() and release_trail. It times the whole measured frame (everything after
// the scene update, as drawperf measures it) and each stage inside it (the trail's five steps
// through its timing hook, the segments, the wave), first for one thread count and then for a
// sweep 1, 2, 4, ... up to all cores, with the speed-up over one thread.
//
// Output: a text table (default), the same as JSON (--json), and optionally a small self-contained
// SVG chart (--svg FILE). It does not take FLTK's lock (nothing else runs) and uses a clock with
// sub-millisecond resolution instead of drawperf's millisecond ticks.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <FL/Fl_RGB_Image.H>

#include "app/canvas.h"
#include "app/heap_tuning.h"
#include "app/options.h"
#include "app/scene.h"
#include "app/trail.h"
#include "imaging/imaging.h"

namespace {

struct Options {
    int width = 1280;
    int height = 692;
    int segments = 1;
    int frames = 100;
    int warmup = 10;
    int settle = 300;
    int threads = 0;  // 0: all cores
    int repeat = 1;   // runs per thread count; the fastest is reported
    bool sweep = true;
    bool json = false;
    std::string svg;
};

// The stages of a frame, in frame order. "other" is what the measured frame spends outside them
// (uncache, release of the trail image).
constexpr int stage_count = 8;
const char* const stage_names[stage_count] = {"crop",     "rescale", "blur", "darken",
                                              "blend",    "segments", "wave", "other"};

struct RunResult {
    int threads = 0;
    int frames = 0;
    double frame_ms = 0.0;              // mean measured frame time
    double stage_ms[stage_count] = {};  // mean time of each stage per frame
    double update_ms = 0.0;             // mean scene update (outside the measured frame)
    double fps() const { return frame_ms > 0.0 ? 1000.0 / frame_ms : 0.0; }
};

using Clock = std::chrono::steady_clock;
double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Runs warm-up + measured frames at the given thread count on a fresh black canvas and scene.
RunResult run_frames(const Options& options, int threads) {
    omp_set_num_threads(threads);
    canvas = imaging::create_filled_image(static_cast<std::uint32_t>(options.width),
                                          static_cast<std::uint32_t>(options.height), 3,
                                          0x00000000u);
    scene_context = {canvas, options.width, options.height};
    segment_count = options.segments;
    setup_scene();
    // The segments start as points in the corner and need a few hundred frames to spread over the
    // canvas; their positions depend on nothing but the updates, so the scene is moved there
    // without drawing, and the measured frames draw the scene as a long drawperf run shows it.
    for (int i = 0; i < options.settle; ++i) update_scene();
    TrailTimings trail{};
    trail_timings = &trail;

    RunResult result;
    result.threads = threads;
    result.frames = options.frames;
    double frame_total = 0.0;
    double stage_total[stage_count] = {};
    double update_total = 0.0;
    for (int frame = 0; frame < options.warmup + options.frames; ++frame) {
        const Clock::time_point u0 = Clock::now();
        update_scene();
        const Clock::time_point t0 = Clock::now();
        build_and_blend_trail();
        const Clock::time_point t1 = Clock::now();
        draw_segments();
        const Clock::time_point t2 = Clock::now();
        draw_wave();
        advance_wave();
        const Clock::time_point t3 = Clock::now();
        canvas->uncache();
        release_trail();
        const Clock::time_point t4 = Clock::now();
        if (frame < options.warmup) continue;

        const double stages[stage_count - 1] = {trail.crop_ms, trail.rescale_ms, trail.blur_ms,
                                                trail.darken_ms, trail.blend_ms,
                                                ms_between(t1, t2), ms_between(t2, t3)};
        const double frame_ms = ms_between(t0, t4);
        double accounted = 0.0;
        for (int s = 0; s < stage_count - 1; ++s) {
            stage_total[s] += stages[s];
            accounted += stages[s];
        }
        stage_total[stage_count - 1] += std::max(0.0, frame_ms - accounted);
        frame_total += frame_ms;
        update_total += ms_between(u0, t0);
    }

    trail_timings = nullptr;
    release_trail();
    release_scene();
    imaging::discard_image(&canvas);
    scene_context = {};

    const double n = options.frames > 0 ? options.frames : 1;
    result.frame_ms = frame_total / n;
    for (int s = 0; s < stage_count; ++s) result.stage_ms[s] = stage_total[s] / n;
    result.update_ms = update_total / n;
    return result;
}

// The fastest of options.repeat runs (on a shared machine the slower ones measure the neighbours).
RunResult best_run(const Options& options, int threads) {
    RunResult best = run_frames(options, threads);
    for (int i = 1; i < options.repeat; ++i) {
        const RunResult again = run_frames(options, threads);
        if (again.fps() > best.fps()) best = again;
    }
    return best;
}

// 1, 2, 4, ... below all, then all.
std::vector<int> sweep_counts(int all) {
    std::vector<int> counts;
    for (int n = 1; n < all; n *= 2) counts.push_back(n);
    counts.push_back(all);
    return counts;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    if (!(in >> a >> b >> c)) return "unknown";
    return a + " " + b + " " + c;
}

// ---- output ------------------------------------------------------------------------------------

void print_row(const RunResult& r, double base_fps) {
    std::printf("%7d %9.2f %9.3f", r.threads, r.fps(), r.frame_ms);
    for (double ms : r.stage_ms) std::printf(" %8.3f", ms);
    if (base_fps > 0.0)
        std::printf(" %8.2fx", r.fps() / base_fps);
    else
        std::printf(" %9s", "-");
    std::printf(" %8.3f\n", r.update_ms);
}

void print_header() {
    std::printf("%7s %9s %9s", "threads", "fps", "frame ms");
    for (const char* name : stage_names) std::printf(" %8s", name);
    std::printf(" %9s %8s\n", "speed-up", "update");
}

void print_text(const Options& o, int cores, const RunResult& chosen,
                const std::vector<RunResult>& sweep) {
    std::printf("frame_bench: %d x %d canvas, %d segment(s), %d frames after %d warm-up frames and "
                "%d scene updates, fastest of %d run(s) per thread count, %d cores, load average "
                "%s\n",
                o.width, o.height, o.segments, o.frames, o.warmup, o.settle, o.repeat, cores,
                load_average().c_str());
    std::printf("times in ms per frame; fps = 1000 / frame ms (the measured frame: trail and scene "
                "drawing); 'update' is the scene update before it, not part of the frame\n\n");
    const double base = sweep.empty() ? 0.0 : sweep.front().fps();
    std::printf("chosen thread count\n");
    print_header();
    print_row(chosen, base);
    if (!sweep.empty()) {
        std::printf("\nsweep (speed-up against 1 thread)\n");
        print_header();
        for (const RunResult& r : sweep) print_row(r, base);
    }
}

void json_result(std::ostringstream& out, const RunResult& r, double base_fps) {
    out << "{\"threads\": " << r.threads << ", \"frames\": " << r.frames << ", \"fps\": " << r.fps()
        << ", \"frame_ms\": " << r.frame_ms << ", \"update_ms\": " << r.update_ms
        << ", \"speedup\": ";
    if (base_fps > 0.0)
        out << r.fps() / base_fps;
    else
        out << "null";
    out << ", \"stages_ms\": {";
    for (int s = 0; s < stage_count; ++s)
        out << (s ? ", " : "") << '"' << stage_names[s] << "\": " << r.stage_ms[s];
    out << "}}";
}

void print_json(const Options& o, int cores, const RunResult& chosen,
                const std::vector<RunResult>& sweep) {
    std::ostringstream out;
    out.precision(6);
    const double base = sweep.empty() ? 0.0 : sweep.front().fps();
    out << "{\n  \"width\": " << o.width << ",\n  \"height\": " << o.height
        << ",\n  \"segments\": " << o.segments << ",\n  \"frames\": " << o.frames
        << ",\n  \"warmup\": " << o.warmup << ",\n  \"settle\": " << o.settle
        << ",\n  \"repeat\": " << o.repeat
        << ",\n  \"cores\": " << cores
        << ",\n  \"load_average\": \"" << load_average() << "\",\n  \"chosen\": ";
    json_result(out, chosen, base);
    out << ",\n  \"sweep\": [";
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        out << (i ? ",\n    " : "\n    ");
        json_result(out, sweep[i], base);
    }
    out << (sweep.empty() ? "]\n}\n" : "\n  ]\n}\n");
    std::fputs(out.str().c_str(), stdout);
}

// Two panels: frames per second against threads, and for each thread count a bar 100 % high
// split into the stages' shares of the frame.
bool write_svg(const std::string& path, const Options& o, const std::vector<RunResult>& runs) {
    const char* const colors[stage_count] = {"#8da0cb", "#e78ac3", "#a6d854", "#ffd92f",
                                             "#e5c494", "#fc8d62", "#66c2a5", "#b3b3b3"};
    const double panel_w = 340, panel_h = 220, left = 50, top = 50;
    double max_fps = 0;
    int max_threads = 1;
    for (const RunResult& r : runs) {
        max_fps = std::max(max_fps, r.fps());
        max_threads = std::max(max_threads, r.threads);
    }
    if (max_fps <= 0) max_fps = 1;
    std::ostringstream s;
    s.precision(4);
    s << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"340\" "
         "font-family=\"sans-serif\" font-size=\"11\">\n"
      << "<rect width=\"800\" height=\"340\" fill=\"white\"/>\n"
      << "<text x=\"10\" y=\"20\" font-size=\"14\">drawperf frame, " << o.width << " x " << o.height
      << ", " << o.segments << " segment(s), " << o.frames << " frames</text>\n";

    // Panel 1: fps against threads.
    s << "<g transform=\"translate(" << left << "," << top << ")\">\n"
      << "<text x=\"0\" y=\"-8\">frames per second</text>\n"
      << "<line x1=\"0\" y1=\"" << panel_h << "\" x2=\"" << panel_w << "\" y2=\"" << panel_h
      << "\" stroke=\"black\"/>\n<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"" << panel_h
      << "\" stroke=\"black\"/>\n"
      << "<text x=\"" << panel_w / 2 << "\" y=\"" << panel_h + 30
      << "\" text-anchor=\"middle\">threads</text>\n"
      << "<text x=\"-6\" y=\"4\" text-anchor=\"end\">" << max_fps << "</text>\n"
      << "<text x=\"-6\" y=\"" << panel_h << "\" text-anchor=\"end\">0</text>\n";
    auto px = [&](int threads) { return panel_w * threads / max_threads; };
    auto py = [&](double fps) { return panel_h - panel_h * fps / max_fps; };
    s << "<polyline fill=\"none\" stroke=\"#1f78b4\" stroke-width=\"2\" points=\"";
    for (const RunResult& r : runs) s << px(r.threads) << "," << py(r.fps()) << " ";
    s << "\"/>\n";
    for (const RunResult& r : runs) {
        s << "<circle cx=\"" << px(r.threads) << "\" cy=\"" << py(r.fps())
          << "\" r=\"3\" fill=\"#1f78b4\"/>\n"
          << "<text x=\"" << px(r.threads) << "\" y=\"" << panel_h + 14
          << "\" text-anchor=\"middle\">" << r.threads << "</text>\n"
          << "<text x=\"" << px(r.threads) << "\" y=\"" << py(r.fps()) - 6
          << "\" text-anchor=\"middle\" font-size=\"9\">" << r.fps() << "</text>\n";
    }
    s << "</g>\n";

    // Panel 2: stage shares.
    const double left2 = left + panel_w + 60, bar_gap = 6;
    const double bar_w = runs.empty() ? 0 : (panel_w - 120) / runs.size() - bar_gap;
    s << "<g transform=\"translate(" << left2 << "," << top << ")\">\n"
      << "<text x=\"0\" y=\"-8\">share of the frame per stage</text>\n";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RunResult& r = runs[i];
        double total = 0;
        for (double ms : r.stage_ms) total += ms;
        if (total <= 0) total = 1;
        double y = panel_h;
        const double x = i * (bar_w + bar_gap);
        for (int st = 0; st < stage_count; ++st) {
            const double h = panel_h * r.stage_ms[st] / total;
            y -= h;
            s << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << bar_w << "\" height=\""
              << h << "\" fill=\"" << colors[st] << "\"><title>" << r.threads << " threads, "
              << stage_names[st] << ": " << r.stage_ms[st] << " ms</title></rect>\n";
        }
        s << "<text x=\"" << x + bar_w / 2 << "\" y=\"" << panel_h + 14
          << "\" text-anchor=\"middle\">" << r.threads << "</text>\n";
    }
    s << "<text x=\"" << (panel_w - 120) / 2 << "\" y=\"" << panel_h + 30
      << "\" text-anchor=\"middle\">threads</text>\n";
    for (int st = 0; st < stage_count; ++st) {
        const double ly = 10 + st * 18;
        s << "<rect x=\"" << panel_w - 100 << "\" y=\"" << ly << "\" width=\"12\" height=\"12\" fill=\""
          << colors[st] << "\"/>\n<text x=\"" << panel_w - 82 << "\" y=\"" << ly + 10 << "\">"
          << stage_names[st] << "</text>\n";
    }
    s << "</g>\n</svg>\n";

    std::ofstream out(path);
    out << s.str();
    return static_cast<bool>(out);
}

// ---- command line ------------------------------------------------------------------------------

void usage() {
    std::fputs(
        "usage: frame_bench [--width W] [--height H] [--max:N] [--frames N] [--warmup N]\n"
        "                   [--settle N] [--threads N] [--repeat N] [--no-sweep] [--json]\n"
        "                   [--svg FILE]\n"
        "  --width, --height  canvas size (default 1280 x 692, drawperf's window on 1920 x 1040)\n"
        "  --max:N            segments, read by drawperf's own parser: every form drawperf\n"
        "                     accepts (x--max:4, --max:3:5, ...) means the same here (default 1)\n"
        "  --frames N         measured frames per thread count (default 100)\n"
        "  --warmup N         frames run before measuring (default 10)\n"
        "  --settle N         scene updates before the first frame, so that the segments have\n"
        "                     spread out from their start in the corner (default 300)\n"
        "  --threads N        thread count of the first table (default: all cores)\n"
        "  --repeat N         runs per thread count, the fastest reported (default 1)\n"
        "  --no-sweep         skip the sweep 1, 2, 4, ... all cores\n"
        "  --json             print the results as JSON\n"
        "  --svg FILE         write a chart of the sweep (or of the one run) as SVG\n",
        stderr);
}

// Reads a positive int from "--name=V" or "--name V"; false when the argument is not --name.
bool take_int(const char* name, int argc, char** argv, int& i, int& value) {
    const std::size_t n = std::strlen(name);
    const char* text = nullptr;
    if (std::strncmp(argv[i], name, n) != 0) return false;
    if (argv[i][n] == '=' || argv[i][n] == ':') {
        text = argv[i] + n + 1;
    } else if (argv[i][n] == '\0' && i + 1 < argc) {
        text = argv[++i];
    } else {
        return false;
    }
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 1000000) {
        std::fprintf(stderr, "frame_bench: bad value for %s: %s\n", name, text);
        std::exit(2);
    }
    value = static_cast<int>(v);
    return true;
}

// An argument holding "--max:" goes through drawperf's parser on its own, so that it means what
// it means to drawperf: a value that is not a positive number is ignored, one above the limit is
// ignored with a message, and a later argument overrides an earlier one.
void take_segment_count(char* argument, int& segments) {
    char program[] = "frame_bench";
    char* args[] = {program, argument, nullptr};
    segment_count = segments;
    parse_command_line(2, args);
    segments = segment_count;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::strstr(argv[i], "--max:")) {
            take_segment_count(argv[i], o.segments);
            continue;
        }
        if (take_int("--width", argc, argv, i, o.width) ||
            take_int("--height", argc, argv, i, o.height) ||
            take_int("--frames", argc, argv, i, o.frames) ||
            take_int("--warmup", argc, argv, i, o.warmup) ||
            take_int("--settle", argc, argv, i, o.settle) ||
            take_int("--threads", argc, argv, i, o.threads) ||
            take_int("--repeat", argc, argv, i, o.repeat))
            continue;
        if (std::strcmp(argv[i], "--no-sweep") == 0) {
            o.sweep = false;
        } else if (std::strcmp(argv[i], "--json") == 0) {
            o.json = true;
        } else if (std::strcmp(argv[i], "--svg") == 0 && i + 1 < argc) {
            o.svg = argv[++i];
        } else {
            usage();
            std::exit(std::strcmp(argv[i], "--help") == 0 ? 0 : 2);
        }
    }
    if (o.width <= 0 || o.height <= 0 || o.segments <= 0 || o.frames <= 0 || o.repeat <= 0) {
        std::fputs("frame_bench: width, height, segments, frames and repeat must be positive\n",
                   stderr);
        std::exit(2);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    keep_frame_buffers_in_heap();  // the same heap settings drawperf runs with
    const int cores = omp_get_num_procs();
    const int chosen_threads = options.threads > 0 ? options.threads : cores;

    std::vector<RunResult> sweep;
    if (options.sweep) {
        for (int n : sweep_counts(cores)) sweep.push_back(best_run(options, n));
    }
    RunResult chosen;
    const auto same = std::find_if(sweep.begin(), sweep.end(),
                                   [&](const RunResult& r) { return r.threads == chosen_threads; });
    chosen = same != sweep.end() ? *same : best_run(options, chosen_threads);

    if (options.json)
        print_json(options, cores, chosen, sweep);
    else
        print_text(options, cores, chosen, sweep);

    if (!options.svg.empty()) {
        if (!write_svg(options.svg, options, sweep.empty() ? std::vector<RunResult>{chosen} : sweep)) {
            std::fprintf(stderr, "frame_bench: cannot write %s\n", options.svg.c_str());
            return 1;
        }
        if (!options.json) std::printf("\nchart written to %s\n", options.svg.c_str());
    }
    return 0;
}
