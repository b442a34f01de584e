// peer_frame: drawperf's frame composed twice, once from the toolkit's public API the way any
// caller would write it (no heap settings, no private header) and once from the nearest OpenCV 4
// calls, with both timed stage by stage in the same run, each library in a process of its own.
//
// The frame, as the trail and the scene build it: crop the canvas by width / 40 on every side,
// enlarge the crop back to the canvas size (bicubic), blur it in place (shrink 4x, enlarge back),
// darken it by 2 %, blend it onto the canvas at 0.4, then draw the segment polygon, its
// reflection through the centre and the sine wave as anti-aliased lines.
//
// Fair by construction: the program re-executes itself twice per configuration with a hidden
// option (--serve ours, --serve opencv). Each of those processes links both libraries but only
// ever calls one, so the toolkit's pool (whose workers spin for a moment after every loop) and
// OpenCV's TBB pool never share a process. Run in one process, OpenCV's 15-thread frame at
// 1280 x 692 took 8.1 ms where OpenCV alone took 2.7 to 3.6 ms, and a 1920 x 1040 row swung from
// 2.9 to 57 ms in one run. The parent process only coordinates: over pipes it asks the two
// processes for one frame at a time, alternately, and between them runs a memcpy of a
// frame-sized buffer (the memory-bandwidth yardstick, always one thread), so a change in the
// machine's load hits all three alike. It never runs a parallel loop itself.
//
// Method: for each thread setting (1 thread, all cores: the toolkit's pool and OpenCV's alike), each
// canvas size and each segment count, warm-up passes, then measured passes. Medians with min and
// max over the passes; GB/s counts bytes read plus bytes written. Then 40,000 lines (10,000
// segments' polygon and reflection) alone, ours against cv::line in a loop, alternated the same
// way. Before and after every configuration, while both its processes are idle or gone, the load
// average is read and the busy processors are sampled from /proc/stat (what other programs use);
// a row whose max / min over the passes exceeds --spread (default 1.3) is marked as too noisy to
// quote.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <FL/Fl_RGB_Image.H>

#include <algorithm>
#include <cerrno>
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

#include "bench/bench_support/json.h"
#include "bench/bench_support/load.h"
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

// Adds one pass's stage times, and their sum as the frame's time, to out.
void record(const double* t, Samples& out) {
    double total = 0;
    for (int s = 0; s < kStages; ++s) {
        out.stage[s].push_back(t[s]);
        total += t[s];
    }
    out.frame.push_back(total);
}

// ---- the two frames, each in its own process -----------------------------------------------------

// The canvas both libraries start from: the same random picture.
std::vector<std::uint8_t> random_picture(int w, int h) {
    std::vector<std::uint8_t> p(std::size_t(w) * h * 3);
    std::mt19937 rng(7);
    for (std::uint8_t& v : p) v = std::uint8_t(rng());
    return p;
}

struct Scene {
    int w = 0, h = 0;
    std::uint32_t m = 0;
    std::vector<Line> polygon, wave;
    void set_up(int width, int height, int segments) {
        w = width;
        h = height;
        m = static_cast<std::uint32_t>(w) / 40;
        polygon = polygon_lines(w, h, segments);
        wave = wave_lines(w, h);
    }
};

struct OurFrame {
    Scene scene;
    Fl_RGB_Image* canvas = nullptr;
};

struct OpenCvFrame {
    Scene scene;
    cv::Mat canvas;
    cv::Mat darken_lut;
};

std::uint8_t* pixels(Fl_RGB_Image* image) {
    return reinterpret_cast<std::uint8_t*>(const_cast<char*>(image->data()[0]));
}

void set_up(OurFrame& f, int w, int h, int segments) {
    f.scene.set_up(w, h, segments);
    imaging::discard_image(&f.canvas);
    f.canvas = imaging::create_filled_image(w, h, 3, 0);
    const std::vector<std::uint8_t> picture = random_picture(w, h);
    std::memcpy(pixels(f.canvas), picture.data(), picture.size());
}

void set_up(OpenCvFrame& f, int w, int h, int segments) {
    f.scene.set_up(w, h, segments);
    f.canvas = cv::Mat(h, w, CV_8UC3);
    const std::vector<std::uint8_t> picture = random_picture(w, h);
    std::memcpy(f.canvas.data, picture.data(), picture.size());
    // The darkening table: v x 0.98, rounded half up (what adjust_brightness builds).
    f.darken_lut = cv::Mat(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        f.darken_lut.at<std::uint8_t>(i) = static_cast<std::uint8_t>(std::floor(i * 0.98 + 0.5));
}

void tear_down(OurFrame& f) { imaging::discard_image(&f.canvas); }
void tear_down(OpenCvFrame& f) { f.canvas.release(); }

// One frame; t receives the stage times in ms.
void run_frame(OurFrame& f, double* t) {
    Lap lap;
    const std::uint32_t w = f.scene.w, h = f.scene.h, m = f.scene.m;
    Fl_RGB_Image* cropped = imaging::crop(f.canvas, m, m, w - 2 * m, h - 2 * m);
    t[kCrop] = lap.next();
    Fl_RGB_Image* trail = imaging::rescale(cropped, w, h, imaging::ResizeFilterKind::Bicubic);
    t[kRescale] = lap.next();
    imaging::discard_image(&cropped);
    t[kRelease] = lap.next();
    imaging::blur_in_place(trail, 4);
    t[kBlur] = lap.next();
    imaging::adjust_brightness_in_place(trail, -2.0);
    t[kDarken] = lap.next();
    imaging::draw_image_on_image(f.canvas, trail, 0, 0, 0.4f);
    t[kBlend] = lap.next();
    draw_ours(f.canvas, f.scene.polygon);
    t[kSegments] = lap.next();
    draw_ours(f.canvas, f.scene.wave);
    t[kWave] = lap.next();
    imaging::discard_image(&trail);
    t[kRelease] += lap.next();
}

void run_frame(OpenCvFrame& f, double* t) {
    Lap lap;
    const int w = f.scene.w, h = f.scene.h, m = static_cast<int>(f.scene.m);
    cv::Mat cropped = f.canvas(cv::Rect(m, m, w - 2 * m, h - 2 * m)).clone();
    t[kCrop] = lap.next();
    cv::Mat trail;
    cv::resize(cropped, trail, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    t[kRescale] = lap.next();
    cropped.release();
    t[kRelease] = lap.next();
    cv::Mat small;
    cv::resize(trail, small, cv::Size(w / 4, h / 4), 0, 0, cv::INTER_AREA);
    cv::resize(small, trail, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    t[kBlur] = lap.next();
    cv::LUT(trail, f.darken_lut, trail);
    t[kDarken] = lap.next();
    cv::addWeighted(f.canvas, 0.6, trail, 0.4, 0.0, f.canvas);
    t[kBlend] = lap.next();
    draw_opencv(f.canvas, f.scene.polygon);
    t[kSegments] = lap.next();
    draw_opencv(f.canvas, f.scene.wave);
    t[kWave] = lap.next();
    small.release();
    trail.release();
    t[kRelease] += lap.next();
}

// The polygon alone (the lines test); returns ms.
double run_lines(OurFrame& f) {
    Lap lap;
    draw_ours(f.canvas, f.scene.polygon);
    return lap.next();
}

double run_lines(OpenCvFrame& f) {
    Lap lap;
    draw_opencv(f.canvas, f.scene.polygon);
    return lap.next();
}

// ---- the processes and their pipes ---------------------------------------------------------------

enum Op : std::int32_t { kOpSetUp = 1, kOpFrame, kOpLines, kOpQuit };

struct Command {
    std::int32_t op = 0, w = 0, h = 0, segments = 0, threads = 0;
};

// Moves size bytes through a pipe (read into data or write from it), however the system splits
// them; false when the other end is gone.
bool transfer(int fd, void* data, std::size_t size, bool writing) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = writing ? ::write(fd, p, size) : ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, std::size_t size) { return transfer(fd, data, size, false); }
bool write_all(int fd, const void* data, std::size_t size) {
    return transfer(fd, const_cast<void*>(data), size, true);
}

// The serving side (--serve ours | opencv): commands on standard input, answers on standard
// output. Only one library's calls run in this process.
template <class Frame>
int serve(void (*set_threads)(int)) {
    Frame f;
    Command c;
    while (read_all(0, &c, sizeof c)) {
        if (c.op == kOpSetUp) {
            set_threads(c.threads);
            set_up(f, c.w, c.h, c.segments);
            const std::int32_t lines =
                static_cast<std::int32_t>(f.scene.polygon.size() + f.scene.wave.size());
            if (!write_all(1, &lines, sizeof lines)) return 1;
        } else if (c.op == kOpFrame) {
            double t[kStages];
            run_frame(f, t);
            if (!write_all(1, t, sizeof t)) return 1;
        } else if (c.op == kOpLines) {
            const double ms = run_lines(f);
            if (!write_all(1, &ms, sizeof ms)) return 1;
        } else {
            break;
        }
    }
    tear_down(f);
    return 0;
}

void our_threads(int n) { imaging::set_thread_count(std::min(n, imaging::max_thread_count())); }
void opencv_threads(int n) { cv::setNumThreads(n); }

// The coordinating side: one serving process, started from this program's own file.
class Server {
public:
    explicit Server(const char* kind) {
        int to[2], from[2];
        if (::pipe(to) != 0 || ::pipe(from) != 0) fail("pipe");
        pid_ = ::fork();
        if (pid_ < 0) fail("fork");
        if (pid_ == 0) {
            ::dup2(to[0], 0);
            ::dup2(from[1], 1);
            ::close(to[0]);
            ::close(to[1]);
            ::close(from[0]);
            ::close(from[1]);
            char self[] = "peer_frame";
            char option[] = "--serve";
            char* argv[] = {self, option, const_cast<char*>(kind), nullptr};
            ::execv("/proc/self/exe", argv);
            std::perror("peer_frame: execv /proc/self/exe");
            ::_exit(127);
        }
        ::close(to[0]);
        ::close(from[1]);
        to_ = to[1];
        from_ = from[0];
    }
    ~Server() { quit(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    template <class Answer>
    void ask(const Command& c, Answer* answer, std::size_t count = 1) {
        if (!write_all(to_, &c, sizeof c) || !read_all(from_, answer, sizeof(Answer) * count))
            fail("a serving process stopped answering");
    }
    // Ends the process and waits for it.
    void quit() {
        if (pid_ <= 0) return;
        Command c;
        c.op = kOpQuit;
        write_all(to_, &c, sizeof c);
        ::close(to_);
        ::close(from_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "peer_frame: %s\n", what);
        std::exit(1);
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// Bytes read plus bytes written by the streaming stages (0: not a streaming stage).
double stage_bytes(int w, int h, int stage) {
    const int m = w / 40;
    const double frame = double(w) * h * 3;
    const double crop = double(w - 2 * m) * (h - 2 * m) * 3;
    switch (stage) {
        case kCrop: return 2 * crop;
        case kDarken: return 2 * frame;
        case kBlend: return 3 * frame;
        default: return 0;
    }
}

// ---- the machine's load --------------------------------------------------------------------------

// /proc/loadavg, and the processors kept busy by other programs over sample_ms milliseconds of
// /proc/stat (bench_support's sampling, -1 when unknown), taken while this program's processes
// wait.
struct Load {
    std::string average = "unknown";
    double busy = -1;
};

int sample_ms = 250;
Load sample_load() {
    Load l;
    const bench_support::CpuSample before = bench_support::read_cpu_sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(sample_ms));
    const bench_support::Load between =
        bench_support::load_between(before, bench_support::read_cpu_sample());
    if (sample_ms > 0 && between.known) l.busy = between.other_busy_cpus;
    double average[3];
    if (bench_support::read_load_average(average)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.2f %.2f %.2f", average[0], average[1], average[2]);
        l.average = text;
    }
    return l;
}

// ---- one configuration ---------------------------------------------------------------------------

// max / min above which a row is too noisy to quote (--spread).
double spread_limit = 1.3;
// Rows whose medians are both shorter than this are not judged: their spread is the timer's.
constexpr double kJudgedMs = 0.1;

double spread(const Stats& s) { return s.min > 0 ? s.max / s.min : 0; }
bool too_wide(const Stats& ours, const Stats& theirs) {
    if (ours.median < kJudgedMs && theirs.median < kJudgedMs) return false;
    return spread(ours) > spread_limit || spread(theirs) > spread_limit;
}

struct Result {
    int w = 0, h = 0, segments = 0, threads = 0, lines = 0;
    double stage_bytes[kStages] = {};
    Stats ours[kStages], theirs[kStages], ours_frame, theirs_frame, copy;
    double copy_bytes = 0;
    Load before, after;
};

// A pause between the two libraries' frames (--pause, default 2 ms, not measured). Both keep
// their worker threads spinning for a while after a parallel loop (the toolkit's pool and OpenCV's TBB
// pool, one thread per processor each); back to back, one process's spinning threads would take
// processors from the other's parallel loops. After the pause both pools are asleep and each
// frame starts the way a program using only that library starts its first parallel loop of a
// frame. With --pause 0 the frames run back to back.
int pause_ms = 2;
void settle() {
    if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
}

Command set_up_command(int w, int h, int segments, int threads) {
    Command c;
    c.op = kOpSetUp;
    c.w = w;
    c.h = h;
    c.segments = segments;
    c.threads = threads;
    return c;
}

Result run_config(int w, int h, int segments, int threads, int warmup, int passes) {
    Result r;
    r.before = sample_load();
    {
        Server ours("ours"), theirs("opencv");
        Command c = set_up_command(w, h, segments, threads);
        std::int32_t lines = 0, cv_lines = 0;
        ours.ask(c, &lines);
        theirs.ask(c, &cv_lines);
        const std::size_t frame_bytes = std::size_t(w) * h * 3;
        std::vector<std::uint8_t> from(frame_bytes, 1), to(frame_bytes, 2);
        Samples ours_samples, theirs_samples;
        std::vector<double> copy;
        c.op = kOpFrame;
        for (int pass = 0; pass < warmup + passes; ++pass) {
            const bool measured = pass >= warmup;
            double t[kStages];
            ours.ask(c, t, kStages);
            if (measured) record(t, ours_samples);
            settle();
            theirs.ask(c, t, kStages);
            if (measured) record(t, theirs_samples);
            settle();
            Lap lap;
            std::memcpy(to.data(), from.data(), frame_bytes);
            const double ms = lap.next();
            if (measured) copy.push_back(ms);
            std::swap(from, to);
        }
        r.lines = lines;
        for (int s = 0; s < kStages; ++s) {
            r.stage_bytes[s] = stage_bytes(w, h, s);
            r.ours[s] = stats_of(ours_samples.stage[s]);
            r.theirs[s] = stats_of(theirs_samples.stage[s]);
        }
        r.ours_frame = stats_of(ours_samples.frame);
        r.theirs_frame = stats_of(theirs_samples.frame);
        r.copy = stats_of(copy);
        r.copy_bytes = 2.0 * frame_bytes;
    }  // both processes end here
    r.w = w;
    r.h = h;
    r.segments = segments;
    r.threads = threads;
    r.after = sample_load();
    return r;
}

struct LinesResult {
    int w = 0, h = 0, threads = 0, lines = 0;
    Stats ours, theirs;
    Load before, after;
};

LinesResult run_lines_config(int w, int h, int threads, int warmup, int passes) {
    LinesResult r;
    r.before = sample_load();
    {
        Server ours("ours"), theirs("opencv");
        Command c = set_up_command(w, h, 10000, threads);
        std::int32_t lines = 0;
        ours.ask(c, &lines);
        theirs.ask(c, &lines);
        c.op = kOpLines;
        std::vector<double> a, b;
        for (int pass = 0; pass < warmup + passes; ++pass) {
            double ms_ours = 0, ms_theirs = 0;
            ours.ask(c, &ms_ours);
            settle();
            theirs.ask(c, &ms_theirs);
            settle();
            if (pass >= warmup) {
                a.push_back(ms_ours);
                b.push_back(ms_theirs);
            }
        }
        r.ours = stats_of(a);
        r.theirs = stats_of(b);
    }
    r.w = w;
    r.h = h;
    r.threads = threads;
    r.lines = 4 * 10000;
    r.after = sample_load();
    return r;
}

// ---- output --------------------------------------------------------------------------------------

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

std::string describe(const Load& l) {
    char text[160];
    if (l.busy >= 0)
        std::snprintf(text, sizeof text, "load %s, busy processors %.1f", l.average.c_str(), l.busy);
    else
        std::snprintf(text, sizeof text, "load %s", l.average.c_str());
    return text;
}

void print_text(const std::vector<Result>& results, const std::vector<LinesResult>& lines,
                const Load& before, const Load& after, int cores, int warmup, int passes) {
    std::printf("peer_frame: drawperf's frame from the imaging toolkit's public API (ours) and from "
                "OpenCV %s (parallel framework: %s), each library in a process of its own\n",
                CV_VERSION, parallel_framework().c_str());
    std::printf("%d processors; %d warm-up and %d measured passes per configuration, our frame, "
                "the OpenCV frame and a memcpy alternating pass by pass, an unmeasured %d ms pause "
                "after each library's frame\n",
                cores, warmup, passes, pause_ms);
    std::printf("before: %s; after: %s (load average 1, 5, 15 min; busy processors: other "
                "programs', sampled over %d ms while ours wait)\n",
                describe(before).c_str(), describe(after).c_str(), sample_ms);
    std::printf("times: median [min - max] ms over the passes; GB/s: (bytes read + bytes written) "
                "/ median time; ratio: ours / OpenCV (below 1: ours faster); spread: max / min, "
                "ours / OpenCV; '!' marks a row whose spread exceeds %.2f (rows under %.1f ms are "
                "not judged): too noisy to quote\n\n",
                spread_limit, kJudgedMs);
    for (const char* note : kNotes) std::printf("  %s\n", note);
    int wide_rows = 0;
    for (const Result& r : results) {
        std::printf("\n== %d x %d, %d segment(s) (%d lines), %d thread(s)\n", r.w, r.h,
                    r.segments, r.lines, r.threads);
        std::printf("   before: %s; after: %s\n", describe(r.before).c_str(),
                    describe(r.after).c_str());
        std::printf("%-9s %27s %27s %7s %11s %8s %8s\n", "stage", "ours ms", "OpenCV ms", "ratio",
                    "spread", "ours GB/s", "cv GB/s");
        auto row = [&](const char* name, const Stats& a, const Stats& b, double bytes) {
            char x[64], y[64], z[32];
            std::snprintf(x, sizeof x, "%.3f [%.3f - %.3f]", a.median, a.min, a.max);
            std::snprintf(y, sizeof y, "%.3f [%.3f - %.3f]", b.median, b.min, b.max);
            const bool wide = too_wide(a, b);
            wide_rows += wide;
            std::snprintf(z, sizeof z, "%.2f/%.2f%s", spread(a), spread(b), wide ? "!" : " ");
            std::printf("%-9s %27s %27s %7.2f %11s", name, x, y,
                        b.median > 0 ? a.median / b.median : 0.0, z);
            if (bytes > 0)
                std::printf(" %8.2f %8.2f", gbps(bytes, a.median), gbps(bytes, b.median));
            std::printf("\n");
        };
        for (int s = 0; s < kStages; ++s)
            row(kStageNames[s], r.ours[s], r.theirs[s], r.stage_bytes[s]);
        row("frame", r.ours_frame, r.theirs_frame, 0);
        std::printf("memcpy of the frame's %.2f MB, one thread: %.3f [%.3f - %.3f] ms, %.2f GB/s; "
                    "darken at %.0f %%, blend at %.0f %% of it\n",
                    r.copy_bytes / 2e6, r.copy.median, r.copy.min, r.copy.max,
                    gbps(r.copy_bytes, r.copy.median),
                    100 * gbps(r.stage_bytes[kDarken], r.ours[kDarken].median) /
                        gbps(r.copy_bytes, r.copy.median),
                    100 * gbps(r.stage_bytes[kBlend], r.ours[kBlend].median) /
                        gbps(r.copy_bytes, r.copy.median));
    }
    if (!lines.empty())
        std::printf("\n== %d anti-aliased lines alone (10,000 segments)\n", lines[0].lines);
    for (const LinesResult& l : lines) {
        const bool wide = too_wide(l.ours, l.theirs);
        wide_rows += wide;
        std::printf("%d x %d, %2d thread(s): ours %.3f [%.3f - %.3f] ms, cv::line %.3f [%.3f - "
                    "%.3f] ms, ours / OpenCV %.3f, spread %.2f/%.2f%s\n   before: %s; after: %s\n",
                    l.w, l.h, l.threads, l.ours.median, l.ours.min, l.ours.max, l.theirs.median,
                    l.theirs.min, l.theirs.max, l.ours.median / l.theirs.median, spread(l.ours),
                    spread(l.theirs), wide ? "!" : "", describe(l.before).c_str(),
                    describe(l.after).c_str());
    }
    std::printf("\nsummary, frame time ours / OpenCV (medians; '!': spread too wide to quote)\n%-30s",
                "frame");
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
                    std::printf(" %13.2f%s", q.ours_frame.median / q.theirs_frame.median,
                                too_wide(q.ours_frame, q.theirs_frame) ? "!" : " ");
        std::printf("\n");
    }
    if (wide_rows > 0)
        std::printf("\nwarning: %d row(s) marked '!' spread by more than %.2f between passes: the "
                    "machine's load changed during them; do not quote them (run again, or with "
                    "more --passes, when it is quiet)\n",
                    wide_rows, spread_limit);
}

using bench_support::Json;

Json json_stats(const Stats& s) {
    Json o = Json::object();
    o.set("median_ms", s.median);
    o.set("min_ms", s.min);
    o.set("max_ms", s.max);
    o.set("spread", spread(s));
    return o;
}

Json json_load(const Load& l) {
    Json o = Json::object();
    o.set("load_average", l.average);
    o.set("busy_processors", l.busy);
    return o;
}

Json json_pair(const Stats& ours, const Stats& theirs) {
    Json o = Json::object();
    o.set("ours", json_stats(ours));
    o.set("opencv", json_stats(theirs));
    o.set("ratio", theirs.median > 0 ? ours.median / theirs.median : 0.0);
    o.set("too_wide", too_wide(ours, theirs));
    return o;
}

void print_json(const std::vector<Result>& results, const std::vector<LinesResult>& lines,
                const Load& before, const Load& after, int cores, int warmup, int passes) {
    Json o = Json::object();
    o.set("opencv_version", CV_VERSION);
    o.set("opencv_parallel", parallel_framework());
    o.set("separate_processes", true);
    o.set("processors", cores);
    o.set("warmup", warmup);
    o.set("passes", passes);
    o.set("pause_ms", pause_ms);
    o.set("spread_limit", spread_limit);
    o.set("before", json_load(before));
    o.set("after", json_load(after));
    Json& notes = o.set("notes", Json::array());
    for (const char* note : kNotes) notes.push(note);
    Json& frames = o.set("frames", Json::array());
    for (const Result& r : results) {
        Json f = Json::object();
        f.set("width", r.w);
        f.set("height", r.h);
        f.set("segments", r.segments);
        f.set("lines", r.lines);
        f.set("threads", r.threads);
        f.set("before", json_load(r.before));
        f.set("after", json_load(r.after));
        Json& stages = f.set("stages", Json::object());
        for (int s = 0; s < kStages; ++s) {
            Json stage = json_pair(r.ours[s], r.theirs[s]);
            if (r.stage_bytes[s] > 0) {
                stage.set("ours_gbps", gbps(r.stage_bytes[s], r.ours[s].median));
                stage.set("opencv_gbps", gbps(r.stage_bytes[s], r.theirs[s].median));
            }
            stages.set(kStageNames[s], stage);
        }
        f.set("frame", json_pair(r.ours_frame, r.theirs_frame));
        Json copy = Json::object();
        copy.set("bytes", r.copy_bytes / 2);
        copy.set("time", json_stats(r.copy));
        copy.set("gbps", gbps(r.copy_bytes, r.copy.median));
        f.set("memcpy", copy);
        frames.push(f);
    }
    Json& alone = o.set("lines_alone", Json::array());
    for (const LinesResult& l : lines) {
        Json entry = Json::object();
        entry.set("width", l.w);
        entry.set("height", l.h);
        entry.set("threads", l.threads);
        entry.set("lines", l.lines);
        entry.set("before", json_load(l.before));
        entry.set("after", json_load(l.after));
        const Json pair = json_pair(l.ours, l.theirs);
        for (const auto& member : pair.members()) entry.set(member.first, member.second);
        alone.push(entry);
    }
    std::printf("%s\n", o.dump().c_str());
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
    bool one_thread = true;
    int sample = 250;
    double spread = 1.3;
};

void usage() {
    std::fputs(
        "usage: peer_frame [--passes N] [--warmup N] [--size WxH]... [--segments N]...\n"
        "                  [--threads N] [--only-threads N] [--pause MS] [--sample MS]\n"
        "                  [--spread X] [--no-lines] [--json]\n"
        "  --passes N       measured passes per configuration (default 15)\n"
        "  --warmup N       passes before measuring (default 3)\n"
        "  --size WxH       canvas size, repeatable (default 1280x692 and 1920x1040)\n"
        "  --segments N     polygon segments, repeatable (default 1 and 10000)\n"
        "  --threads N      the parallel setting besides 1 thread (default: all processors)\n"
        "  --only-threads N measure N threads only (no 1-thread run)\n"
        "  --pause MS       unmeasured pause after each library's frame (default 2; see the source)\n"
        "  --sample MS      busy processors sampled for MS before and after each configuration\n"
        "                   (default 250; 0: load average only)\n"
        "  --spread X       max / min over the passes above which a row is marked (default 1.3)\n"
        "  --no-lines       skip the 40,000-line comparison (at every size given)\n"
        "  --json           print the results as JSON\n"
        "Thread settings: 1 and --threads (OMP_NUM_THREADS does not change them). Each library's\n"
        "frames run in a process of its own (this program, started again with --serve).\n",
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
        } else if (a == "--only-threads" && has_value) {
            o.threads = std::max(1, positive(argv[++i]));
            o.one_thread = false;
        } else if (a == "--pause" && has_value) {
            o.pause = positive(argv[++i]);
        } else if (a == "--sample" && has_value) {
            o.sample = positive(argv[++i]);
        } else if (a == "--spread" && has_value) {
            char* end = nullptr;
            o.spread = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(o.spread >= 1.0)) {
                std::fprintf(stderr, "peer_frame: bad spread %s (at least 1)\n", argv[i]);
                std::exit(2);
            }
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
    // The serving processes (see the top of the file).
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
        if (std::strcmp(argv[2], "ours") == 0) return serve<OurFrame>(our_threads);
        if (std::strcmp(argv[2], "opencv") == 0) return serve<OpenCvFrame>(opencv_threads);
        return 2;
    }
    const Options o = parse(argc, argv);
    pause_ms = o.pause;
    sample_ms = o.sample;
    spread_limit = o.spread;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    const int cores = online > 0 ? static_cast<int>(online) : 1;
    const int parallel = o.threads > 0 ? o.threads : cores;
    std::vector<int> thread_counts;
    if (o.one_thread) thread_counts.push_back(1);
    if (parallel > 1 || !o.one_thread) thread_counts.push_back(parallel);

    const Load before = sample_load();
    std::vector<Result> results;
    for (int threads : thread_counts)
        for (const auto& size : o.sizes)
            for (int segments : o.segments)
                results.push_back(
                    run_config(size.first, size.second, segments, threads, o.warmup, o.passes));
    std::vector<LinesResult> lines;
    if (o.lines)
        for (int threads : thread_counts)
            for (const auto& size : o.sizes)
                lines.push_back(
                    run_lines_config(size.first, size.second, threads, o.warmup, o.passes));
    const Load after = sample_load();

    if (o.json)
        print_json(results, lines, before, after, cores, o.warmup, o.passes);
    else
        print_text(results, lines, before, after, cores, o.warmup, o.passes);
    return 0;
}
