// peer_frame: drawperf's frame composed twice in one program, once from the toolkit's public API
// the way any caller would write it (no heap settings, no private header) and once from the
// nearest OpenCV 4 calls, with both timed stage by stage in the same run.
//
// The frame, as the trail and the scene build it: crop the canvas by width / 40 on every side,
// enlarge the crop back to the canvas size (bicubic), blur it in place (shrink 4x, enlarge back),
// darken it by 2 %, blend it onto the canvas at 0.4, then draw the segment polygon, its
// reflection through the centre and the sine wave as anti-aliased lines.
//
// Method: for each thread setting (1 thread, all cores: OpenMP and OpenCV's own pool alike), each
// canvas size and each segment count, warm-up passes, then measured passes; every pass runs our
// frame, then the OpenCV frame, then a memcpy of a frame-sized buffer (the memory-bandwidth
// yardstick, always one thread), so a change in the machine's load hits all three alike. Medians
// with min and max over the passes; GB/s counts bytes read plus bytes written. Then 40,000 lines
// (10,000 segments' polygon and reflection) alone, ours against cv::line in a loop, alternated the
// same way. The load average is read before and after.
#include <omp.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <FL/Fl_RGB_Image.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/imaging.h"

namespace {

// ---- the scene's lines ---------------------------------------------------------------------------

using Line = imaging::AaLine;

constexpr imaging::Rgba kSegmentColor = 0xFF5555FFu;
constexpr imaging::Rgba kMirrorColor = 0x5555FFFFu;
constexpr imaging::Rgba kWaveColor = 0x66FF663Fu;

// The polygon of `segments` segments with end points spread over the canvas as in a settled
// drawperf run (odd segments take the width for every coordinate, even ones the height), each
// line followed by its reflection through (w / 2, h / 2): 4 lines per segment.
std::vector<Line> polygon_lines(int w, int h, int segments) {
    std::mt19937 rng(12345u + static_cast<unsigned>(segments));
    struct Seg {
        int x1, y1, x2, y2;
    };
    std::vector<Seg> seg(static_cast<std::size_t>(segments));
    for (std::size_t i = 0; i < seg.size(); ++i) {
        const int bound = (i % 2) ? w : h;
        seg[i] = {int(rng() % bound), int(rng() % bound), int(rng() % bound), int(rng() % bound)};
    }
    std::vector<Line> lines;
    auto pair = [&](int x1, int y1, int x2, int y2) {
        lines.push_back({x1, y1, x2, y2, kSegmentColor});
        lines.push_back({w - x1, h - y1, w - x2, h - y2, kMirrorColor});
    };
    for (std::size_t s = 0; s < seg.size(); ++s) {
        if (s > 0) pair(seg[s - 1].x2, seg[s - 1].y2, seg[s].x1, seg[s].y1);
        pair(seg[s].x1, seg[s].y1, seg[s].x2, seg[s].y2);
        if (s + 1 == seg.size()) pair(seg[s].x2, seg[s].y2, seg[0].x1, seg[0].y1);
    }
    return lines;
}

// The sine polyline: a point every 5 columns, amplitude 2 x (h / 5) around row h / 2.
std::vector<Line> wave_lines(int w, int h) {
    const int n = w / 5;
    const float amplitude = 2.0f * static_cast<float>(h / 5);
    const float center = static_cast<float>(h / 2);
    const float k = (3.14f / static_cast<float>(n > 0 ? n : 1)) * 5.0f;
    const float r = 1.0f / -1.7f;
    std::vector<Line> lines;
    int px = 0, py = 0;
    float x = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float a = (k * x) * r;
        x += 5.0f;
        const int qx = static_cast<int>(x);
        const int qy = static_cast<int>(sinf(a) * amplitude + center);
        if (i > 0) lines.push_back({px, py, qx, qy, kWaveColor});
        px = qx;
        py = qy;
    }
    return lines;
}

// Our lines: the toolkit's list call (the bytes of draw_line_aa for each line in order).
void draw_ours(Fl_RGB_Image* canvas, const std::vector<Line>& lines) {
    imaging::draw_lines_aa(canvas, lines.data(), lines.size());
}

// OpenCV's: cv::line with LINE_AA (the colour's alpha byte has no counterpart there).
void draw_opencv(cv::Mat& canvas, const std::vector<Line>& lines) {
    for (const Line& l : lines)
        cv::line(canvas, cv::Point(l.x1, l.y1), cv::Point(l.x2, l.y2),
                 cv::Scalar(l.color >> 24 & 255, l.color >> 16 & 255, l.color >> 8 & 255), 1,
                 cv::LINE_AA);
}

// ---- timing --------------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

class Lap {
public:
    Lap() : mark_(Clock::now()) {}
    double next() {  // ms since the previous call
        const Clock::time_point now = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - mark_).count();
        mark_ = now;
        return ms;
    }

private:
    Clock::time_point mark_;
};

enum Stage { kCrop, kRescale, kBlur, kDarken, kBlend, kSegments, kWave, kRelease, kStages };
const char* const kStageNames[kStages] = {"crop",  "rescale",  "blur", "darken",
                                          "blend", "segments", "wave", "release"};

struct Stats {
    double median = 0, min = 0, max = 0;
};

Stats stats_of(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    s.min = v.front();
    s.max = v.back();
    return s;
}

struct Samples {
    std::vector<double> stage[kStages];
    std::vector<double> frame;
};

// ---- the two frames ------------------------------------------------------------------------------

struct Frame {
    int w, h;
    std::uint32_t m;
    std::vector<Line> polygon, wave;
    Fl_RGB_Image* ours = nullptr;  // our canvas
    cv::Mat theirs;                // OpenCV's canvas
    cv::Mat darken_lut;
};

std::uint8_t* pixels(Fl_RGB_Image* image) {
    return reinterpret_cast<std::uint8_t*>(const_cast<char*>(image->data()[0]));
}

// Both canvases start from the same random picture.
void set_up(Frame& f, int w, int h, int segments) {
    f.w = w;
    f.h = h;
    f.m = static_cast<std::uint32_t>(w) / 40;
    f.polygon = polygon_lines(w, h, segments);
    f.wave = wave_lines(w, h);
    f.ours = imaging::create_filled_image(w, h, 3, 0);
    std::mt19937 rng(7);
    std::uint8_t* p = pixels(f.ours);
    for (std::size_t i = 0, n = std::size_t(w) * h * 3; i < n; ++i) p[i] = std::uint8_t(rng());
    f.theirs = cv::Mat(h, w, CV_8UC3);
    std::memcpy(f.theirs.data, p, std::size_t(w) * h * 3);
    // The darkening table: v x 0.98, rounded half up (what adjust_brightness builds).
    f.darken_lut = cv::Mat(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        f.darken_lut.at<std::uint8_t>(i) = static_cast<std::uint8_t>(std::floor(i * 0.98 + 0.5));
}

void tear_down(Frame& f) {
    imaging::discard_image(&f.ours);
    f.theirs.release();
}

// Adds one pass's stage times, and their sum as the frame's time, to out.
void record(const double* t, Samples& out) {
    double total = 0;
    for (int s = 0; s < kStages; ++s) {
        out.stage[s].push_back(t[s]);
        total += t[s];
    }
    out.frame.push_back(total);
}

void frame_ours(Frame& f, Samples& out) {
    Lap lap;
    double t[kStages];
    const std::uint32_t w = f.w, h = f.h, m = f.m;
    Fl_RGB_Image* cropped = imaging::crop(f.ours, m, m, w - 2 * m, h - 2 * m);
    t[kCrop] = lap.next();
    Fl_RGB_Image* trail = imaging::rescale(cropped, w, h, imaging::ResizeFilterKind::Bicubic);
    t[kRescale] = lap.next();
    imaging::discard_image(&cropped);
    t[kRelease] = lap.next();
    imaging::blur_in_place(trail, 4);
    t[kBlur] = lap.next();
    imaging::adjust_brightness_in_place(trail, -2.0);
    t[kDarken] = lap.next();
    imaging::draw_image_on_image(f.ours, trail, 0, 0, 0.4f);
    t[kBlend] = lap.next();
    draw_ours(f.ours, f.polygon);
    t[kSegments] = lap.next();
    draw_ours(f.ours, f.wave);
    t[kWave] = lap.next();
    imaging::discard_image(&trail);
    t[kRelease] += lap.next();
    record(t, out);
}

void frame_opencv(Frame& f, Samples& out) {
    Lap lap;
    double t[kStages];
    cv::Mat cropped = f.theirs(cv::Rect(f.m, f.m, f.w - 2 * f.m, f.h - 2 * f.m)).clone();
    t[kCrop] = lap.next();
    cv::Mat trail;
    cv::resize(cropped, trail, cv::Size(f.w, f.h), 0, 0, cv::INTER_CUBIC);
    t[kRescale] = lap.next();
    cropped.release();
    t[kRelease] = lap.next();
    cv::Mat small;
    cv::resize(trail, small, cv::Size(f.w / 4, f.h / 4), 0, 0, cv::INTER_AREA);
    cv::resize(small, trail, cv::Size(f.w, f.h), 0, 0, cv::INTER_CUBIC);
    t[kBlur] = lap.next();
    cv::LUT(trail, f.darken_lut, trail);
    t[kDarken] = lap.next();
    cv::addWeighted(f.theirs, 0.6, trail, 0.4, 0.0, f.theirs);
    t[kBlend] = lap.next();
    draw_opencv(f.theirs, f.polygon);
    t[kSegments] = lap.next();
    draw_opencv(f.theirs, f.wave);
    t[kWave] = lap.next();
    small.release();
    trail.release();
    t[kRelease] += lap.next();
    record(t, out);
}

// Bytes read plus bytes written by the streaming stages (0: not a streaming stage).
double stage_bytes(const Frame& f, int stage) {
    const double frame = double(f.w) * f.h * 3;
    const double crop = double(f.w - 2 * f.m) * (f.h - 2 * f.m) * 3;
    switch (stage) {
        case kCrop: return 2 * crop;
        case kDarken: return 2 * frame;
        case kBlend: return 3 * frame;
        default: return 0;
    }
}

// ---- one configuration ---------------------------------------------------------------------------

struct Result {
    int w = 0, h = 0, segments = 0, threads = 0, lines = 0;
    double stage_bytes[kStages] = {};
    Stats ours[kStages], theirs[kStages], ours_frame, theirs_frame, copy;
    double copy_bytes = 0;
};

// A pause between the two libraries' frames (--pause, default 2 ms, not measured). Both keep
// their worker threads spinning for a while after a parallel loop (OpenMP's team and OpenCV's TBB
// pool, one thread per processor each); back to back, one library's parallel regions compete with
// the other's spinning threads and wait for preempted ones. After the pause both pools are asleep
// and each frame starts the way a program using only that library starts its first parallel loop
// of a frame. With --pause 0 the frames run back to back.
int pause_ms = 2;
void settle() {
    if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
}

void set_threads(int n) {
    omp_set_num_threads(n);
    cv::setNumThreads(n);
}

Result run_config(int w, int h, int segments, int threads, int warmup, int passes) {
    set_threads(threads);
    Frame f;
    set_up(f, w, h, segments);
    const std::size_t frame_bytes = std::size_t(w) * h * 3;
    std::vector<std::uint8_t> from(frame_bytes, 1), to(frame_bytes, 2);
    Samples ours, theirs, ignored, ignored_cv;
    std::vector<double> copy;
    for (int pass = 0; pass < warmup + passes; ++pass) {
        const bool measured = pass >= warmup;
        frame_ours(f, measured ? ours : ignored);
        settle();
        frame_opencv(f, measured ? theirs : ignored_cv);
        settle();
        Lap lap;
        std::memcpy(to.data(), from.data(), frame_bytes);
        const double ms = lap.next();
        if (measured) copy.push_back(ms);
        std::swap(from, to);
    }
    Result r;
    r.w = w;
    r.h = h;
    r.segments = segments;
    r.threads = threads;
    r.lines = static_cast<int>(f.polygon.size() + f.wave.size());
    for (int s = 0; s < kStages; ++s) {
        r.stage_bytes[s] = stage_bytes(f, s);
        r.ours[s] = stats_of(ours.stage[s]);
        r.theirs[s] = stats_of(theirs.stage[s]);
    }
    r.ours_frame = stats_of(ours.frame);
    r.theirs_frame = stats_of(theirs.frame);
    r.copy = stats_of(copy);
    r.copy_bytes = 2.0 * frame_bytes;
    tear_down(f);
    return r;
}

struct LinesResult {
    int threads = 0, lines = 0;
    Stats ours, theirs;
};

LinesResult run_lines(int w, int h, int threads, int warmup, int passes) {
    set_threads(threads);
    Frame f;
    set_up(f, w, h, 10000);
    std::vector<double> ours, theirs;
    for (int pass = 0; pass < warmup + passes; ++pass) {
        Lap lap;
        draw_ours(f.ours, f.polygon);
        const double a = lap.next();
        settle();
        lap.next();
        draw_opencv(f.theirs, f.polygon);
        const double b = lap.next();
        settle();
        if (pass >= warmup) {
            ours.push_back(a);
            theirs.push_back(b);
        }
    }
    LinesResult r;
    r.threads = threads;
    r.lines = static_cast<int>(f.polygon.size());
    r.ours = stats_of(ours);
    r.theirs = stats_of(theirs);
    tear_down(f);
    return r;
}

// ---- output --------------------------------------------------------------------------------------

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    if (!(in >> a >> b >> c)) return "unknown";
    return a + " " + b + " " + c;
}

// OpenCV's "Parallel framework:" line of its build information.
std::string parallel_framework() {
    std::istringstream info(cv::getBuildInformation());
    std::string line;
    while (std::getline(info, line)) {
        const std::size_t at = line.find("Parallel framework:");
        if (at == std::string::npos) continue;
        std::string value = line.substr(at + 19);
        value.erase(0, value.find_first_not_of(' '));
        return value;
    }
    return "unknown";
}

double gbps(double bytes, double ms) { return ms > 0 ? bytes / (ms * 1e6) : 0; }

const char* const kNotes[] = {
    "crop: cv::Mat ROI clone(), the same bytes.",
    "rescale: INTER_CUBIC is a Keys cubic (a = -0.75) over a fixed 4x4 window; ours is the "
    "Mitchell-Netravali cubic (B = C = 1/3) with its window widened by the scale when shrinking. "
    "Not the same filter.",
    "blur: shrink by 4 with INTER_AREA (a box average over each 4x4 block), enlarge with "
    "INTER_CUBIC; ours shrinks with the bilinear (triangle) filter stretched to 8 source pixels "
    "and enlarges with the cubic B-spline. Not the same filters.",
    "darken: cv::LUT with the same 256-entry table (v x 0.98, rounded half up), the same bytes.",
    "blend: cv::addWeighted(canvas, 0.6, trail, 0.4, 0) rounds to nearest in its own arithmetic; "
    "ours computes d x 0.6 + s x 0.4 in float and truncates. Not the same rounding.",
    "lines: cv::line with LINE_AA (its own anti-aliasing, end point included, no alpha: the wave "
    "is drawn opaque); ours is the toolkit's Wu-style line with the colour's alpha. Not the same "
    "pixels.",
    "release: freeing the frame's temporary images (ours: discard_image; OpenCV: Mat::release).",
};

void print_text(const std::vector<Result>& results, const std::vector<LinesResult>& lines,
                const std::string& load_before, const std::string& load_after, int cores,
                int warmup, int passes) {
    std::printf("peer_frame: drawperf's frame from the imaging toolkit's public API (ours) and from "
                "OpenCV %s (parallel framework: %s)\n",
                CV_VERSION, parallel_framework().c_str());
    std::printf("%d processors; %d warm-up and %d measured passes per configuration, our frame, "
                "the OpenCV frame and a memcpy alternating pass by pass, an unmeasured %d ms pause "
                "after each library's frame\n",
                cores, warmup, passes, pause_ms);
    std::printf("load average (1, 5, 15 min) before: %s, after: %s\n", load_before.c_str(),
                load_after.c_str());
    std::printf("times: median [min - max] ms over the passes; GB/s: (bytes read + bytes written) "
                "/ median time; ratio: ours / OpenCV (below 1: ours faster)\n\n");
    for (const char* note : kNotes) std::printf("  %s\n", note);
    for (const Result& r : results) {
        std::printf("\n== %d x %d, %d segment(s) (%d lines), %d thread(s)\n", r.w, r.h,
                    r.segments, r.lines, r.threads);
        std::printf("%-9s %27s %27s %7s %8s %8s\n", "stage", "ours ms", "OpenCV ms", "ratio",
                    "ours GB/s", "cv GB/s");
        for (int s = 0; s < kStages; ++s) {
            char a[64], b[64];
            std::snprintf(a, sizeof a, "%.3f [%.3f - %.3f]", r.ours[s].median, r.ours[s].min,
                          r.ours[s].max);
            std::snprintf(b, sizeof b, "%.3f [%.3f - %.3f]", r.theirs[s].median, r.theirs[s].min,
                          r.theirs[s].max);
            std::printf("%-9s %27s %27s %7.2f", kStageNames[s], a, b,
                        r.theirs[s].median > 0 ? r.ours[s].median / r.theirs[s].median : 0.0);
            if (r.stage_bytes[s] > 0)
                std::printf(" %8.2f %8.2f", gbps(r.stage_bytes[s], r.ours[s].median),
                            gbps(r.stage_bytes[s], r.theirs[s].median));
            std::printf("\n");
        }
        char a[64], b[64];
        std::snprintf(a, sizeof a, "%.3f [%.3f - %.3f]", r.ours_frame.median, r.ours_frame.min,
                      r.ours_frame.max);
        std::snprintf(b, sizeof b, "%.3f [%.3f - %.3f]", r.theirs_frame.median,
                      r.theirs_frame.min, r.theirs_frame.max);
        std::printf("%-9s %27s %27s %7.2f\n", "frame", a, b,
                    r.ours_frame.median / r.theirs_frame.median);
        std::printf("memcpy of the frame's %.2f MB, one thread: %.3f [%.3f - %.3f] ms, %.2f GB/s; "
                    "darken at %.0f %%, blend at %.0f %% of it\n",
                    r.copy_bytes / 2e6, r.copy.median, r.copy.min, r.copy.max,
                    gbps(r.copy_bytes, r.copy.median),
                    100 * gbps(r.stage_bytes[kDarken], r.ours[kDarken].median) /
                        gbps(r.copy_bytes, r.copy.median),
                    100 * gbps(r.stage_bytes[kBlend], r.ours[kBlend].median) /
                        gbps(r.copy_bytes, r.copy.median));
    }
    if (!lines.empty()) std::printf("\n== %d anti-aliased lines alone (10,000 segments)\n", lines[0].lines);
    for (const LinesResult& l : lines)
        std::printf("%2d thread(s): ours %.3f [%.3f - %.3f] ms, cv::line %.3f [%.3f - %.3f] ms, "
                    "OpenCV / ours %.2fx\n",
                    l.threads, l.ours.median, l.ours.min, l.ours.max, l.theirs.median,
                    l.theirs.min, l.theirs.max, l.theirs.median / l.ours.median);
    std::printf("\nsummary, frame time ours / OpenCV (medians)\n%-30s", "frame");
    std::vector<int> thread_counts;
    for (const Result& r : results)
        if (std::find(thread_counts.begin(), thread_counts.end(), r.threads) == thread_counts.end())
            thread_counts.push_back(r.threads);
    for (int t : thread_counts) std::printf(" %10d thr", t);
    std::printf("\n");
    for (const Result& r : results) {
        if (r.threads != thread_counts.front()) continue;
        char name[64];
        std::snprintf(name, sizeof name, "%d x %d, %d segment(s)", r.w, r.h, r.segments);
        std::printf("%-30s", name);
        for (int t : thread_counts)
            for (const Result& q : results)
                if (q.threads == t && q.w == r.w && q.h == r.h && q.segments == r.segments)
                    std::printf(" %14.2f", q.ours_frame.median / q.theirs_frame.median);
        std::printf("\n");
    }
}

void json_stats(std::ostringstream& o, const Stats& s) {
    o << "{\"median_ms\": " << s.median << ", \"min_ms\": " << s.min << ", \"max_ms\": " << s.max
      << "}";
}

std::string json_escape(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out;
}

void print_json(const std::vector<Result>& results, const std::vector<LinesResult>& lines,
                const std::string& load_before, const std::string& load_after, int cores,
                int warmup, int passes) {
    std::ostringstream o;
    o.precision(6);
    o << "{\n  \"opencv_version\": \"" << CV_VERSION << "\",\n  \"opencv_parallel\": \""
      << parallel_framework().c_str() << "\",\n  \"processors\": " << cores
      << ",\n  \"warmup\": " << warmup << ",\n  \"passes\": " << passes
      << ",\n  \"pause_ms\": " << pause_ms
      << ",\n  \"load_average_before\": \"" << load_before << "\",\n  \"load_average_after\": \""
      << load_after << "\",\n  \"notes\": [";
    bool first = true;
    for (const char* note : kNotes) {
        o << (first ? "\n    \"" : ",\n    \"") << json_escape(note) << "\"";
        first = false;
    }
    o << "\n  ],\n  \"frames\": [";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        o << (i ? ",\n    " : "\n    ") << "{\"width\": " << r.w << ", \"height\": " << r.h
          << ", \"segments\": " << r.segments << ", \"lines\": " << r.lines
          << ", \"threads\": " << r.threads << ", \"stages\": {";
        for (int s = 0; s < kStages; ++s) {
            o << (s ? ", " : "") << "\"" << kStageNames[s] << "\": {\"ours\": ";
            json_stats(o, r.ours[s]);
            o << ", \"opencv\": ";
            json_stats(o, r.theirs[s]);
            o << ", \"ratio\": "
              << (r.theirs[s].median > 0 ? r.ours[s].median / r.theirs[s].median : 0.0);
            if (r.stage_bytes[s] > 0)
                o << ", \"ours_gbps\": " << gbps(r.stage_bytes[s], r.ours[s].median)
                  << ", \"opencv_gbps\": " << gbps(r.stage_bytes[s], r.theirs[s].median);
            o << "}";
        }
        o << "}, \"frame\": {\"ours\": ";
        json_stats(o, r.ours_frame);
        o << ", \"opencv\": ";
        json_stats(o, r.theirs_frame);
        o << ", \"ratio\": " << r.ours_frame.median / r.theirs_frame.median
          << "}, \"memcpy\": {\"bytes\": " << r.copy_bytes / 2 << ", \"time\": ";
        json_stats(o, r.copy);
        o << ", \"gbps\": " << gbps(r.copy_bytes, r.copy.median) << "}}";
    }
    o << "\n  ],\n  \"lines_alone\": [";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LinesResult& l = lines[i];
        o << (i ? ",\n    " : "\n    ") << "{\"threads\": " << l.threads
          << ", \"lines\": " << l.lines << ", \"ours\": ";
        json_stats(o, l.ours);
        o << ", \"opencv\": ";
        json_stats(o, l.theirs);
        o << ", \"opencv_over_ours\": " << l.theirs.median / l.ours.median << "}";
    }
    o << "\n  ]\n}\n";
    std::fputs(o.str().c_str(), stdout);
}

// ---- command line --------------------------------------------------------------------------------

struct Options {
    int warmup = 3;
    int passes = 15;
    std::vector<std::pair<int, int>> sizes = {{1280, 692}, {1920, 1040}};
    std::vector<int> segments = {1, 10000};
    bool lines = true;
    bool json = false;
    int pause = 2;
    int threads = 0;  // the parallel setting; 0: one thread per processor
};

void usage() {
    std::fputs(
        "usage: peer_frame [--passes N] [--warmup N] [--size WxH]... [--segments N]...\n"
        "                  [--threads N] [--pause MS] [--no-lines] [--json]\n"
        "  --passes N     measured passes per configuration (default 15)\n"
        "  --warmup N     passes before measuring (default 3)\n"
        "  --size WxH     canvas size, repeatable (default 1280x692 and 1920x1040)\n"
        "  --segments N   polygon segments, repeatable (default 1 and 10000)\n"
        "  --threads N    the parallel setting besides 1 thread (default: all processors)\n"
        "  --pause MS     unmeasured pause after each library's frame (default 2; see the source)\n"
        "  --no-lines     skip the 40,000-line comparison\n"
        "  --json         print the results as JSON\n"
        "Thread settings: 1 and --threads (OMP_NUM_THREADS does not change them).\n",
        stderr);
}

int positive(const char* text) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 100000000) {
        std::fprintf(stderr, "peer_frame: bad number %s\n", text);
        std::exit(2);
    }
    return static_cast<int>(v);
}

Options parse(int argc, char** argv) {
    Options o;
    bool sizes_given = false, segments_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--passes" && has_value) {
            o.passes = std::max(1, positive(argv[++i]));
        } else if (a == "--warmup" && has_value) {
            o.warmup = positive(argv[++i]);
        } else if (a == "--size" && has_value) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w < 40 || h < 40) {
                std::fprintf(stderr, "peer_frame: bad size %s (at least 40x40)\n", argv[i]);
                std::exit(2);
            }
            if (!sizes_given) o.sizes.clear();
            sizes_given = true;
            o.sizes.push_back({w, h});
        } else if (a == "--segments" && has_value) {
            if (!segments_given) o.segments.clear();
            segments_given = true;
            o.segments.push_back(std::max(1, positive(argv[++i])));
        } else if (a == "--threads" && has_value) {
            o.threads = positive(argv[++i]);
        } else if (a == "--pause" && has_value) {
            o.pause = positive(argv[++i]);
        } else if (a == "--no-lines") {
            o.lines = false;
        } else if (a == "--json") {
            o.json = true;
        } else {
            usage();
            std::exit(a == "--help" ? 0 : 2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    pause_ms = o.pause;
    const int cores = omp_get_num_procs();
    const int parallel = o.threads > 0 ? o.threads : cores;
    std::vector<int> thread_counts = {1};
    if (parallel > 1) thread_counts.push_back(parallel);

    const std::string load_before = load_average();
    std::vector<Result> results;
    for (int threads : thread_counts)
        for (const auto& size : o.sizes)
            for (int segments : o.segments)
                results.push_back(
                    run_config(size.first, size.second, segments, threads, o.warmup, o.passes));
    std::vector<LinesResult> lines;
    if (o.lines)
        for (int threads : thread_counts)
            lines.push_back(run_lines(o.sizes.front().first, o.sizes.front().second, threads,
                                      o.warmup, o.passes));
    const std::string load_after = load_average();

    if (o.json)
        print_json(results, lines, load_before, load_after, cores, o.warmup, o.passes);
    else
        print_text(results, lines, load_before, load_after, cores, o.warmup, o.passes);
    return 0;
}
