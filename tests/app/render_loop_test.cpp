// The frame body and the render thread's life: one frame's effect on the canvas and the label,
// the close callback ignoring other widgets, a stop during the initial pause and a stop while the
// thread waits for FLTK's lock. No display is needed: the window is built but never shown.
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

#include <chrono>
#include <cstring>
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

TEST_F(RenderLoopTest, FrameDrawsHandsOverCanvasAndReportsWhenDue) {
    FrameCounters counters;
    counters.last_report_ms = tick_count() - 5000u;
    counters.frames_since_report = 9;
    display_box->image(nullptr);

    EXPECT_TRUE(render_frame(counters));
    EXPECT_EQ(counters.frames_since_report, 10u);
    EXPECT_FALSE(canvas_is_black());
    EXPECT_EQ(display_box->image(), canvas);
    EXPECT_EQ(display_box->label(), label_text);
    EXPECT_EQ(std::string(label_text).rfind("Multi thread drawing performance : ", 0), 0u)
        << label_text;
    EXPECT_EQ(trail_image, nullptr);

    // Just reported: the next frame counts, and reports only if it took more than a second
    // (a heavily loaded machine).
    const std::string first_label = label_text;
    const std::uint32_t last = counters.last_report_ms;
    const bool reported_again = render_frame(counters);
    EXPECT_EQ(counters.frames_since_report, 11u);
    if (reported_again) {
        EXPECT_GT(tick_count() - last, 1000u);
    } else {
        EXPECT_EQ(counters.last_report_ms, last);
        EXPECT_EQ(first_label, label_text);
    }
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
TEST_F(RenderLoopTest, StopDuringThePauseEndsWithoutAFrame) {
    Fl::lock();
    ASSERT_TRUE(start_render_thread());
    on_main_window_close(main_window, nullptr);
    EXPECT_FALSE(render_thread_started);
    Fl::unlock();
    EXPECT_TRUE(canvas_is_black());
    EXPECT_STREQ(label_text, "");
}

TEST_F(RenderLoopTest, StopWhileTheThreadWaitsForTheLockFinishesOneFrame) {
    Fl::lock();
    ASSERT_TRUE(start_render_thread());
    // Past the one-second pause the thread blocks on the lock this thread holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    EXPECT_TRUE(canvas_is_black());
    on_main_window_close(main_window, nullptr);  // releases the lock while it joins
    EXPECT_FALSE(render_thread_started);
    Fl::unlock();
    EXPECT_FALSE(canvas_is_black());
}

TEST(TickCount, FollowsTheMonotonicClockInMilliseconds) {
    const std::uint32_t before = tick_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::uint32_t elapsed = tick_count() - before;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 2000u);
}

}  // namespace
