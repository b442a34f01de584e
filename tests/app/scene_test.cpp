// The animated scene: the glide toward targets, the parity rule of random targets, the sine
// polyline and its phase, set-up and tear-down, and that the parallel drawing passes paint exactly
// what the same line calls made one after another would paint, for any number of threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "app/scene.h"
#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

using test_support::bytes_of;
using test_support::patterned_image;

// Gives every test a fresh scene and puts the globals back afterwards.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_count_ = segment_count;
        saved_context_ = scene_context;
    }
    void TearDown() override {
        release_scene();
        segment_count = saved_count_;
        scene_context = saved_context_;
        wave_phase = 0.0f;
    }

private:
    std::int32_t saved_count_ = 1;
    SceneContext saved_context_;
};

std::vector<std::int32_t> coordinates(const std::vector<Segment>& segments) {
    std::vector<std::int32_t> out;
    for (const Segment& s : segments) out.insert(out.end(), {s.x1, s.y1, s.x2, s.y2});
    return out;
}

TEST_F(SceneTest, CoordinatesGlideAnEightiethOfTheWayAndSnapBelowEighty) {
    // x1 is 85 short (1 pixel a frame for 6 frames, then the remaining 79 at once), y1 160 short
    // (2 pixels first, then 1 while 158 .. 80 remain), x2 85 beyond (back 1 pixel a frame), y2
    // already there.
    std::vector<Segment> current = {{0, 0, 85, 40}};
    const std::vector<Segment> target = {{85, 160, 0, 40}};
    const std::vector<std::vector<std::int32_t>> expected = {
        {1, 2, 84, 40}, {2, 3, 83, 40}, {3, 4, 82, 40}, {4, 5, 81, 40},
        {5, 6, 80, 40}, {6, 7, 79, 40}, {85, 8, 0, 40},
    };
    for (const auto& frame : expected) {
        step_segments_toward_targets(current, target);
        EXPECT_EQ(coordinates(current), frame);
    }
}

TEST_F(SceneTest, SteppingNeedsAtLeastAsManyCurrentSegmentsAsTargets) {
    std::vector<Segment> current = {{0, 0, 0, 0}};
    const std::vector<Segment> target = {{50, 50, 50, 50}, {9, 9, 9, 9}};
    step_segments_toward_targets(current, target);
    EXPECT_EQ(coordinates(current), (std::vector<std::int32_t>{0, 0, 0, 0}));
}

TEST_F(SceneTest, SteppingManySegmentsInParallelTreatsEachOnItsOwn) {
    // One coordinate's step, worked out by hand: (target - current) / 80 truncated toward zero,
    // or the whole way when that is 0.
    struct Step {
        std::int32_t current, target, next;
    };
    const Step steps[] = {
        {0, 85, 1},        {0, 79, 79},      {0, -79, -79},      {0, -85, -1},
        {100, 100, 100},   {0, 800, 10},     {1000, 0, 988},     {-7, 153, -5},
        {5, -155, 3},      {-300, -381, -301}, {40, 199, 41},    {40, 200, 42},
    };
    const int kinds = sizeof(steps) / sizeof(steps[0]);
    // Every coordinate of every segment gets one of the cases, shifted per coordinate, so that
    // each thread's block holds all of them in all four places.
    std::vector<Segment> current(5000), target(5000);
    std::vector<std::int32_t> expected;
    for (int i = 0; i < 5000; ++i) {
        const Step& a = steps[i % kinds];
        const Step& b = steps[(i + 5) % kinds];
        const Step& c = steps[(i + 7) % kinds];
        const Step& d = steps[(i + 11) % kinds];
        current[i] = {a.current, b.current, c.current, d.current};
        target[i] = {a.target, b.target, c.target, d.target};
        expected.insert(expected.end(), {a.next, b.next, c.next, d.next});
    }
    step_segments_toward_targets(current, target);
    EXPECT_EQ(coordinates(current), expected);
}

TEST_F(SceneTest, SegmentsEqualComparesLengthAndEveryCoordinate) {
    const std::vector<Segment> a = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    struct Case {
        std::vector<Segment> b;
        bool equal;
    };
    const Case cases[] = {
        {{{1, 2, 3, 4}, {5, 6, 7, 8}}, true},
        {{{1, 2, 3, 4}}, false},
        {{{1, 2, 3, 4}, {5, 6, 7, 9}}, false},
        {{{0, 2, 3, 4}, {5, 6, 7, 8}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(segments_equal(a, c.b), c.equal);
    EXPECT_TRUE(segments_equal({}, {}));
}

TEST_F(SceneTest, TargetsOfEvenSegmentsFollowTheHeightAndOfOddOnesTheWidth) {
    scene_context.width = 10000;
    scene_context.height = 7;
    std::vector<Segment> targets(40);
    std::time_t before, after;
    do {
        before = std::time(nullptr);
        randomize_targets(targets);
        after = std::time(nullptr);
    } while (before != after);  // retry if the call straddled a change of second

    // The generator is seeded with the calendar second, then read coordinate by coordinate.
    std::srand(static_cast<unsigned>(before));
    std::vector<std::int32_t> expected;
    bool odd_above_height = false;
    for (int i = 0; i < 40; ++i)
        for (int k = 0; k < 4; ++k) expected.push_back(std::rand() % (i % 2 ? 10000 : 7));
    EXPECT_EQ(coordinates(targets), expected);
    for (int i = 0; i < 40; ++i) {
        for (std::int32_t v : coordinates({targets[i]})) {
            EXPECT_GE(v, 0);
            EXPECT_LT(v, i % 2 ? 10000 : 7) << "segment " << i;
            if (i % 2 && v >= 7) odd_above_height = true;
        }
    }
    EXPECT_TRUE(odd_above_height);  // odd segments reach rows below the canvas
}

TEST_F(SceneTest, SetUpSizesTheSetsAndDerivesTheWaveFromTheWindow) {
    segment_count = 3;
    scene_context = {nullptr, 1280, 692};
    setup_scene();
    ASSERT_EQ(current_segments.size(), 3u);
    ASSERT_EQ(target_segments.size(), 3u);
    EXPECT_EQ(coordinates(current_segments), std::vector<std::int32_t>(12, 0));
    EXPECT_EQ(wave_amplitude, 276.0f);  // 2 * (692 / 5)
    EXPECT_EQ(wave_center_y, 346.0f);
    EXPECT_EQ(wave_phase, 0.0f);

    ASSERT_EQ(wave_points.size(), 256u);
    for (std::size_t i = 0; i < wave_points.size(); ++i)
        ASSERT_EQ(wave_points[i].x, static_cast<std::int32_t>(5 * (i + 1))) << "point " << i;
    EXPECT_EQ(wave_points.front().y, 346);  // the first point's sine argument is 0
    // Point 1 follows the curve at column 5: sin(((3.14 / 256) * 5 * 5 - 0) / -1.7) * 276 + 346
    // is about 296.49 in single precision, truncated to 296.
    EXPECT_EQ(wave_points[1].y, 296);
    for (const WavePoint& p : wave_points) {
        EXPECT_GE(p.y, 346 - 276);
        EXPECT_LE(p.y, 346 + 276);
    }

    release_scene();
    EXPECT_EQ(current_segments.capacity(), 0u);
    EXPECT_EQ(target_segments.capacity(), 0u);
    EXPECT_EQ(wave_points.capacity(), 0u);
}

TEST_F(SceneTest, NarrowWindowsGetFewOrNoWavePoints) {
    struct Case {
        int width;
        std::size_t points;
    };
    for (const Case c : {Case{0, 0}, Case{4, 0}, Case{5, 1}, Case{9, 1}, Case{10, 2}, Case{14, 2}}) {
        scene_context = {nullptr, c.width, 100};
        setup_scene();
        EXPECT_EQ(wave_points.size(), c.points) << "width " << c.width;
        if (!wave_points.empty()) {
            EXPECT_EQ(wave_points.back().x, static_cast<int>(5 * c.points));
        }
    }
}

TEST_F(SceneTest, WavePointsTreatAStepBelowOneAsOne) {
    std::vector<WavePoint> points(4);
    compute_wave_points(points, 10.0f, 0.0f, 50.0f, -1.7f, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(points[i].x, i + 1);
    std::vector<WavePoint> none;
    compute_wave_points(none, 10.0f, 0.0f, 50.0f, -1.7f, 5);  // nothing to fill, no division by 0
    EXPECT_TRUE(none.empty());
}

TEST_F(SceneTest, PhaseFallsEveryAdvanceAndReturnsToZeroAfterPassingMinusTheWidth) {
    scene_context = {nullptr, 1280, 692};
    setup_scene();
    advance_wave();
    EXPECT_EQ(wave_phase, -0.049999997f);
    std::vector<WavePoint> expected(wave_points.size());
    compute_wave_points(expected, wave_amplitude, wave_phase, wave_center_y, wave_period, wave_step);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(wave_points[i].x, expected[i].x);
        ASSERT_EQ(wave_points[i].y, expected[i].y);
    }

    for (int n = 2; n <= 25598; ++n) advance_wave();
    EXPECT_LT(wave_phase, -1279.9f);
    EXPECT_GE(wave_phase, -1280.0f);
    advance_wave();  // the 25599th
    EXPECT_EQ(wave_phase, 0.0f);
}

TEST_F(SceneTest, UpdateDrawsNewTargetsOnlyOnceTheOldOnesAreReached) {
    segment_count = 2;
    scene_context = {nullptr, 1280, 692};
    setup_scene();
    target_segments = {{100, 200, 300, 400}, {5, 6, 7, 8}};
    update_scene();  // not reached yet: the targets stay, the segments move
    EXPECT_EQ(coordinates(target_segments),
              (std::vector<std::int32_t>{100, 200, 300, 400, 5, 6, 7, 8}));
    EXPECT_EQ(coordinates(current_segments), (std::vector<std::int32_t>{1, 2, 3, 5, 5, 6, 7, 8}));

    current_segments = target_segments;
    update_scene();  // reached: fresh random targets, then one step toward them
    EXPECT_FALSE(segments_equal(target_segments, {{100, 200, 300, 400}, {5, 6, 7, 8}}));
    for (int i = 0; i < 2; ++i)
        for (std::int32_t v : coordinates({target_segments[i]})) EXPECT_LT(v, i % 2 ? 1280 : 692);
}

// ---- parallel drawing ------------------------------------------------------------------------

// The drawing passes as plain draw_line_aa calls in index order on one thread.
void draw_serially(Fl_RGB_Image* canvas) {
    const int w = canvas->w(), h = canvas->h();
    const std::size_t n = current_segments.size();
    for (std::size_t s = 0; s < n; ++s) {
        const Segment& seg = current_segments[s];
        if (s > 0) {
            const Segment& prev = current_segments[s - 1];
            imaging::draw_line_aa(canvas, prev.x2, prev.y2, seg.x1, seg.y1, segment_color);
            imaging::draw_line_aa(canvas, w - prev.x2, h - prev.y2, w - seg.x1, h - seg.y1,
                                  mirror_color);
        }
        imaging::draw_line_aa(canvas, seg.x1, seg.y1, seg.x2, seg.y2, segment_color);
        imaging::draw_line_aa(canvas, w - seg.x1, h - seg.y1, w - seg.x2, h - seg.y2, mirror_color);
        if (s == n - 1) {
            const Segment& first = current_segments[0];
            imaging::draw_line_aa(canvas, seg.x2, seg.y2, first.x1, first.y1, segment_color);
            imaging::draw_line_aa(canvas, w - seg.x2, h - seg.y2, w - first.x1, h - first.y1,
                                  mirror_color);
        }
    }
    for (std::size_t i = 1; i < wave_points.size(); ++i)
        imaging::draw_line_aa(canvas, wave_points[i - 1].x, wave_points[i - 1].y, wave_points[i].x,
                              wave_points[i].y, wave_color);
}

// Targets drawn as the scene draws them, positions spread over and beyond the canvas.
void random_scene(int count, int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    current_segments.resize(count);
    for (int i = 0; i < count; ++i) {
        std::uniform_int_distribution<int> coordinate(0, (i % 2 ? w : h) - 1);
        current_segments[i] = {coordinate(random), coordinate(random), coordinate(random),
                               coordinate(random)};
    }
}

TEST_F(SceneTest, ParallelDrawingEqualsTheSerialCallsForAnyThreadCount) {
    struct Case {
        int segments, width, height;
    };
    for (const Case c : {Case{1, 160, 90}, Case{2, 160, 90}, Case{3000, 200, 120}, Case{400, 37, 5}}) {
        segment_count = c.segments;
        scene_context = {nullptr, c.width, c.height};
        setup_scene();
        random_scene(c.segments, c.width, c.height, 7u + c.segments);
        for (int i = 0; i < 3; ++i) advance_wave();

        Fl_RGB_Image* reference = patterned_image(c.width, c.height, 3);
        draw_serially(reference);
        const std::vector<std::uint8_t> expected = bytes_of(reference);
        imaging::discard_image(&reference);

        std::vector<int> counts = test_support::thread_counts();
        counts.insert(counts.end(), {2, 2 * test_support::processor_count()});
        for (const int threads : counts) {
            const test_support::ThreadCount scoped(threads);
            Fl_RGB_Image* canvas = patterned_image(c.width, c.height, 3);
            scene_context.canvas = canvas;
            draw_segments();
            draw_wave();
            scene_context.canvas = nullptr;
            EXPECT_EQ(bytes_of(canvas), expected)
                << c.segments << " segments on " << c.width << " x " << c.height << ", " << threads
                << " threads";
            imaging::discard_image(&canvas);
        }
    }
}

TEST_F(SceneTest, DrawingWithoutACanvasOrWithoutLinesDoesNothing) {
    segment_count = 4;
    scene_context = {nullptr, 64, 48};
    setup_scene();
    draw_segments();  // no canvas: must not crash
    draw_wave();

    Fl_RGB_Image* canvas = patterned_image(64, 48, 3);
    const std::vector<std::uint8_t> before = bytes_of(canvas);
    scene_context.canvas = canvas;
    release_scene();  // no segments, no wave points
    draw_segments();
    draw_wave();
    EXPECT_EQ(bytes_of(canvas), before);
    scene_context.canvas = nullptr;
    imaging::discard_image(&canvas);
}

}  // namespace
