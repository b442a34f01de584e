// The render thread, its frame and the close callback (see render_loop.h).
//
// On X11 no repaint request beyond FLTK's own is needed: the redraw marks and Fl::awake make the
// GUI thread's event loop redraw the box, which rebuilds its cached rendering of the canvas (the
// frame drops that cache with uncache()) and draws the label over it.
#include "app/render_loop.h"

#include "app/scene.h"
#include "app/trail.h"
#include "app/window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>

#include <sched.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <new>

pthread_t render_thread{};
bool render_thread_started = false;
std::atomic<bool> stop_rendering{false};
char label_text[label_text_size] = "";
std::uint32_t (*frame_clock)() = tick_count;
std::atomic<std::uint32_t> frames_at_lock{0};
const char* trail_refusal = nullptr;

namespace {

constexpr long initial_pause_ms = 1000;

void sleep_ms(long ms) {
    timespec delay{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0) {
    }
}

}  // namespace

std::uint32_t tick_count() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void yield_processor() { sched_yield(); }

void end_with_error(const std::string& message) {
    std::fprintf(stderr, "drawperf: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

bool render_frame(FrameCounters& counters) {
    update_scene();

    const std::uint32_t t0 = frame_clock();
    frames_at_lock.fetch_add(1);
    Fl::lock();  // the wait for the lock belongs to the measured frame time

    trail_refusal = build_and_blend_trail();
    draw_segments();
    draw_wave();
    advance_wave();
    // The lines are drawn straight into the pixels; without this the box would keep showing the
    // cached rendering whenever no trail was blended (which also drops the cache).
    if (canvas) canvas->uncache();
    if (display_box) display_box->image(canvas);
    release_trail();

    count_frame(counters, t0, frame_clock());

    bool reported = false;
    if (report_due(frame_clock(), counters.last_report_ms)) {
        format_fps_label(label_text,
                         frames_per_second(counters.frames_since_report, counters.busy_ms));
        if (display_box) display_box->label(label_text);
        counters.last_report_ms = frame_clock();
        reported = true;
    }

    if (display_box) display_box->redraw();
    if (main_window) main_window->redraw();
    Fl::unlock();

    Fl::awake(static_cast<void*>(nullptr));
    yield_processor();
    return reported;
}

void* render_thread_main(void*) {
    sleep_ms(initial_pause_ms);
    FrameCounters counters;
    counters.last_report_ms = frame_clock();
    if (stop_rendering.load()) pthread_exit(nullptr);

    for (;;) {
        bool reported = false;
        try {
            reported = render_frame(counters);
        } catch (const std::bad_alloc&) {
            end_with_error("memory exhausted while rendering a frame: " + memory_available_text());
        }
        if (trail_refusal)
            end_with_error(trail_refusal_text(trail_refusal, canvas ? canvas->w() : 0,
                                              canvas ? canvas->h() : 0));
        if (stop_rendering.load()) break;
        if (reported) {
            counters.frames_since_report = 0;
            counters.busy_ms = 0;
        }
    }
    pthread_exit(nullptr);
}

bool start_render_thread() {
    if (pthread_create(&render_thread, nullptr, render_thread_main, nullptr) != 0) return false;
    render_thread_started = true;

    int policy = 0;
    sched_param parameters{};
    pthread_getschedparam(render_thread, &policy, &parameters);
    parameters.sched_priority = sched_get_priority_max(policy);
    pthread_setschedparam(render_thread, policy, &parameters);
    return true;
}

void on_main_window_close(Fl_Widget* widget, void*) {
    if (!widget || widget != main_window) return;
    stop_rendering.store(true);
    if (render_thread_started) {
        Fl::unlock();
        pthread_join(render_thread, nullptr);
        render_thread_started = false;
        Fl::lock();
    }
    main_window->hide();
}
