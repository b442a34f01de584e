// The frame body and the render thread's life: one frame's effect on the canvas and the label,
// the report rule on a clock the test controls, the close callback ignoring other widgets, a stop
// during the initial pause and a stop while the thread waits for FLTK's lock. No display is
// needed: the window is built but never shown. Nothing here depends on how fast the machine is:
// frame times come from the test's clock, and the thread's progress from the frames_at_lock seam.
#include "app/render_loop.h"
#include "app/scene.h"
#include "app/trail.h"
#include "app/window.h"
#include "imaging/imaging.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>

#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <string>
#include <thread>

namespace {

constexpr int canvas_width = 200;
constexpr int canvas_height = 120;

bool canvas_is_black() {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(canvas->data()[0]);
    for (int i = 0; i < canvas->w() * canvas->h() * canvas->d(); ++i)
        if (p[i] != 0) return false;
    return true;
}

// A clock that advances by 5 ms every time it is read.
std::uint32_t fake_ticks = 0;
std::uint32_t fake_clock() {
    const std::uint32_t now = fake_ticks;
    fake_ticks += 5;
    return now;
}

// The state main() builds before the render thread starts, without showing the window.
class RenderLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        stop_rendering.store(false);
        label_text[0] = '\0';
        segment_count = 3;
        build_main_window(WindowGeometry{0, 0, canvas_width, canvas_height});
        scene_context.canvas = canvas;
        scene_context.width = canvas_width;
        scene_context.height = canvas_height;
        setup_scene();
    }
    void TearDown() override {
        ASSERT_FALSE(render_thread_started) << "a test left the render thread running";
        frame_clock = tick_count;
        release_scene();
        release_trail();
        imaging::discard_image(&canvas);
        scene_context = SceneContext{};
        delete main_window;
        main_window = nullptr;
        display_box = nullptr;
        segment_count = 1;
        stop_rendering.store(false);
    }
};

// Each frame reads the clock at its start (t0), at its end (t1), for the report decision and,
// when it reports, once more for last_report_ms: with the 5 ms clock a frame lasts 5 ms.
TEST_F(RenderLoopTest, FrameDrawsHandsOverCanvasAndReportsWhenDue) {
    frame_clock = fake_clock;
    fake_ticks = 100000;
    FrameCounters counters;
    counters.last_report_ms = 90000;
    counters.frames_since_report = 9;
    counters.busy_ms = 195;
    display_box->image(nullptr);

    // Due (100010 - 90000 > 1000): 10 frames in 200 ms are 50 fps.
    EXPECT_TRUE(render_frame(counters));
    EXPECT_EQ(counters.frames_since_report, 10u);
    EXPECT_EQ(counters.busy_ms, 200u);
    EXPECT_EQ(counters.last_report_ms, 100015u);
    EXPECT_FALSE(canvas_is_black());
    EXPECT_EQ(display_box->image(), canvas);
    EXPECT_EQ(display_box->label(), label_text);
    EXPECT_STREQ(label_text, "Multi thread drawing performance : 50.00 fps ... ");
    EXPECT_EQ(trail_image, nullptr);

    // 15 ms after the report: counted, not reported.
    EXPECT_FALSE(render_frame(counters));
    EXPECT_EQ(counters.frames_since_report, 11u);
    EXPECT_EQ(counters.busy_ms, 205u);
    EXPECT_EQ(counters.last_report_ms, 100015u);
    EXPECT_STREQ(label_text, "Multi thread drawing performance : 50.00 fps ... ");

    // Exactly 1000 ms after the report is not more than a second; 1005 ms is.
    fake_ticks = 100015 + 1000 - 10;
    EXPECT_FALSE(render_frame(counters));
    fake_ticks = 100015 + 1005 - 10;
    EXPECT_TRUE(render_frame(counters));
    EXPECT_EQ(counters.frames_since_report, 13u);
    EXPECT_EQ(counters.busy_ms, 215u);
    // (1000 / 215) x 13 in single precision is 60.465115.
    EXPECT_STREQ(label_text, "Multi thread drawing performance : 60.47 fps ... ");
}

TEST_F(RenderLoopTest, FrameWithoutWidgetsStillDraws) {
    Fl_Double_Window* window = main_window;
    Fl_Box* box = display_box;
    main_window = nullptr;
    display_box = nullptr;
    FrameCounters counters;
    counters.last_report_ms = tick_count();
    render_frame(counters);
    EXPECT_FALSE(canvas_is_black());
    main_window = window;
    display_box = box;
}

TEST_F(RenderLoopTest, CloseCallbackIgnoresOtherWidgets) {
    Fl_Box other(0, 0, 10, 10);
    on_main_window_close(&other, nullptr);
    on_main_window_close(display_box, nullptr);
    on_main_window_close(nullptr, nullptr);
    EXPECT_FALSE(stop_rendering.load());

    on_main_window_close(main_window, nullptr);
    EXPECT_TRUE(stop_rendering.load());
}

// The GUI thread holds the lock while the thread starts and runs callbacks under it, as in main().
// The stop is requested before the thread's pause can end (it is set before the thread starts),
// so the thread must end after the pause without reaching a frame.
TEST_F(RenderLoopTest, StopDuringThePauseEndsWithoutAFrame) {
    const std::uint32_t frames_before = frames_at_lock.load();
    Fl::lock();
    stop_rendering.store(true);
    ASSERT_TRUE(start_render_thread());
    on_main_window_close(main_window, nullptr);
    EXPECT_FALSE(render_thread_started);
    Fl::unlock();
    EXPECT_EQ(frames_at_lock.load(), frames_before);
    EXPECT_TRUE(canvas_is_black());
    EXPECT_STREQ(label_text, "");
}

// The test holds the lock; once frames_at_lock moves, the thread is past its pause and at the
// lock, having drawn nothing. The close then releases the lock while it joins: the thread
// finishes exactly that one frame and ends.
TEST_F(RenderLoopTest, StopWhileTheThreadWaitsForTheLockFinishesOneFrame) {
    const std::uint32_t frames_before = frames_at_lock.load();
    Fl::lock();
    ASSERT_TRUE(start_render_thread());
    while (frames_at_lock.load() == frames_before) std::this_thread::yield();
    EXPECT_TRUE(canvas_is_black());
    on_main_window_close(main_window, nullptr);  // releases the lock while it joins
    EXPECT_FALSE(render_thread_started);
    Fl::unlock();
    EXPECT_EQ(frames_at_lock.load(), frames_before + 1);
    EXPECT_FALSE(canvas_is_black());
}

// tick_count is the monotonic clock in milliseconds, truncated to 32 bits: read between two
// readings of that clock, it lies between them (modulo 2^32).
TEST(TickCount, FollowsTheMonotonicClockInMilliseconds) {
    auto monotonic_ms = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
               static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    };
    for (int i = 0; i < 100; ++i) {
        const std::uint64_t before = monotonic_ms();
        const std::uint32_t tick = tick_count();
        const std::uint64_t after = monotonic_ms();
        const std::uint32_t low = static_cast<std::uint32_t>(before);
        EXPECT_LE(static_cast<std::uint32_t>(tick - low),
                  static_cast<std::uint32_t>(after - before));
    }
}

}  // namespace
