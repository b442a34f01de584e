// The frame loop of frame_bench (see measure.h). It runs, frame after frame, the very calls
// drawperf's render thread makes: the scene update, then the trail pass (build_and_blend_trail),
// draw_segments, draw_wave, advance_wave, the canvas's uncache() and release_trail. It times the
// whole measured frame (everything after the scene update, as drawperf measures it) and each stage
// inside it (the trail's five steps through its timing hook, the segments, the wave). It does not
// take FLTK's lock (nothing else runs) and uses a clock with sub-millisecond resolution instead
// of drawperf's millisecond ticks.
#include "bench/frame_bench/measure.h"

#include "app/canvas.h"
#include "app/scene.h"
#include "app/trail.h"
#include "imaging/imaging.h"

#include <FL/Fl_RGB_Image.H>

#include <algorithm>
#include <chrono>
#include <thread>

namespace frame_bench {

namespace {

using Clock = std::chrono::steady_clock;
double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void tear_down() {
    trail_timings = nullptr;
    release_trail();
    release_scene();
    imaging::discard_image(&canvas);
    scene_context = {};
}

// One run of warm-up + measured frames; `done` counts the row's frames for the progress.
bool run_frames(const Settings& s, int threads, const ProgressFn& progress, int* done, int total,
                Row* result, std::string* error) {
    imaging::set_thread_count(std::min(threads, imaging::max_thread_count()));
    if (!create_canvas(s.width, s.height)) {
        *error = canvas_refusal(s.width, s.height);
        return false;
    }
    scene_context = {canvas, s.width, s.height};
    segment_count = s.segments;
    setup_scene();
    // The segments start as points in the corner and need a few hundred frames to spread over the
    // canvas; their positions depend on nothing but the updates, so the scene is moved there
    // without drawing, and the measured frames draw the scene as a long drawperf run shows it.
    for (int i = 0; i < s.settle; ++i) update_scene();
    TrailTimings trail{};
    trail_timings = &trail;

    result->threads = threads;
    result->frames = s.frames;
    double frame_total = 0.0;
    double stage_total[stage_count] = {};
    double update_total = 0.0;
    for (int frame = 0; frame < s.warmup + s.frames; ++frame) {
        const Clock::time_point u0 = Clock::now();
        update_scene();
        const Clock::time_point t0 = Clock::now();
        const char* refused = build_and_blend_trail();
        const Clock::time_point t1 = Clock::now();
        draw_segments();
        const Clock::time_point t2 = Clock::now();
        draw_wave();
        advance_wave();
        const Clock::time_point t3 = Clock::now();
        canvas->uncache();
        release_trail();
        const Clock::time_point t4 = Clock::now();
        if (refused) {
            *error = trail_refusal_text(refused, s.width, s.height);
            tear_down();
            return false;
        }
        if (progress) progress(++*done, total);
        if (frame < s.warmup) continue;

        const double stages[stage_count - 1] = {trail.crop_ms, trail.rescale_ms, trail.blur_ms,
                                                trail.darken_ms, trail.blend_ms,
                                                ms_between(t1, t2), ms_between(t2, t3)};
        const double frame_ms = ms_between(t0, t4);
        double accounted = 0.0;
        for (int st = 0; st < stage_count - 1; ++st) {
            stage_total[st] += stages[st];
            accounted += stages[st];
        }
        stage_total[stage_count - 1] += std::max(0.0, frame_ms - accounted);
        frame_total += frame_ms;
        update_total += ms_between(u0, t0);
    }
    tear_down();

    const double n = s.frames > 0 ? s.frames : 1;
    result->frame_ms = frame_total / n;
    for (int st = 0; st < stage_count; ++st) result->stage_ms[st] = stage_total[st] / n;
    result->update_ms = update_total / n;
    return true;
}

}  // namespace

int frames_per_row(const Settings& settings) {
    return settings.repeat * (settings.warmup + settings.frames);
}

bool measure_row(const Settings& settings, int threads, const ProgressFn& progress, Row* row,
                 std::string* error) {
    const int total = frames_per_row(settings);
    int done = 0;
    const CpuSample before = cpu_sampler();
    const Clock::time_point start = Clock::now();
    Row best;
    for (int i = 0; i < settings.repeat; ++i) {
        Row again;
        if (!run_frames(settings, threads, progress, &done, total, &again, error)) return false;
        if (i == 0 || again.fps() > best.fps()) best = again;
    }
    best.seconds = ms_between(start, Clock::now()) / 1000.0;
    // The kernel counts CPU time in ticks of 10 ms: a row shorter than a tenth of a second (a test's
    // few frames) is given that long before the second sample, so that its load is known.
    const std::chrono::duration<double> shortest(0.1);
    const auto spent = Clock::now() - start;
    if (spent < shortest) std::this_thread::sleep_for(shortest - spent);
    best.load = load_between(before, cpu_sampler());
    *row = best;
    return true;
}

}  // namespace frame_bench
