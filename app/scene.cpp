// Scene state and its non-drawing work: set-up from the context's size, target randomisation, the
// per-frame glide of the segments toward their targets, the sine polyline and its advance, and the
// tear-down. The drawing passes live in scene_draw.cpp.
//
// Sizes come from scene_context only; nothing here touches a window or takes a lock. All of it
// runs on one thread (the stepping loop runs on the toolkit's pool, each index writing its own
// segment; a short list stays on the calling thread).
#include "app/scene.h"

#include "imaging/parallel_loop.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <math.h>

SceneContext scene_context;
std::int32_t segment_count = 1;
std::vector<Segment> current_segments;
std::vector<Segment> target_segments;
std::vector<WavePoint> wave_points;
float wave_phase = 0.0f;
float wave_amplitude = 0.0f;
float wave_center_y = 0.0f;

namespace {

// float -> int32 truncating toward zero; NaN gives 0 and out-of-range values saturate, so odd
// arguments (a zero period, a huge amplitude) cannot make the conversion undefined.
std::int32_t truncate_to_int32(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value < -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// One coordinate's move: 1/80 of the remaining distance (toward zero), or all of it below 80.
std::int32_t step_toward(std::int32_t current, std::int32_t target) {
    if (current == target) return current;
    const std::int64_t distance = std::int64_t{target} - current;
    std::int64_t move = distance / 80;
    if (move == 0) move = distance;
    return static_cast<std::int32_t>(current + move);
}

// rand() % bound, or 0 for a bound that is not positive (a window of no size).
std::int32_t random_below(int bound) { return bound > 0 ? std::rand() % bound : 0; }

}  // namespace

bool segments_equal(const std::vector<Segment>& a, const std::vector<Segment>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 || a[i].x2 != b[i].x2 || a[i].y2 != b[i].y2)
            return false;
    }
    return true;
}

void randomize_targets(std::vector<Segment>& targets) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const bool odd = (i % 2) == 1;
        // The size is read again for every coordinate, as it may be the window's live size.
        targets[i].x1 = random_below(odd ? scene_context.width : scene_context.height);
        targets[i].y1 = random_below(odd ? scene_context.width : scene_context.height);
        targets[i].x2 = random_below(odd ? scene_context.width : scene_context.height);
        targets[i].y2 = random_below(odd ? scene_context.width : scene_context.height);
    }
}

void step_segments_toward_targets(std::vector<Segment>& current,
                                  const std::vector<Segment>& targets) {
    if (targets.size() > current.size()) return;
    const auto count = static_cast<std::int64_t>(targets.size());
    Segment* const cur = current.data();
    const Segment* const tgt = targets.data();
    const std::int64_t bytes = 2 * count * static_cast<std::int64_t>(sizeof(Segment));
    imaging::detail::for_each_index(count, bytes, [=](std::int64_t i) {
        cur[i].x1 = step_toward(cur[i].x1, tgt[i].x1);
        cur[i].y1 = step_toward(cur[i].y1, tgt[i].y1);
        cur[i].x2 = step_toward(cur[i].x2, tgt[i].x2);
        cur[i].y2 = step_toward(cur[i].y2, tgt[i].y2);
    });
}

void compute_wave_points(std::vector<WavePoint>& points, float amplitude, float phase,
                         float center, float period, std::int32_t step) {
    const std::size_t n = points.size();
    const float s = step > 0 ? static_cast<float>(step) : 1.0f;
    if (n == 0) return;
    const float k = (3.14f / static_cast<float>(n)) * s;
    const float r = 1.0f / period;
    // The column is accumulated by addition; the sine argument uses the column before the step,
    // so point i sits at (i + 1) * s but follows the curve at i * s.
    float x = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = ((k * x) - phase) * r;
        x = x + s;
        points[i].x = truncate_to_int32(x);
        points[i].y = truncate_to_int32(sinf(a) * amplitude + center);
    }
}

void advance_wave() {
    wave_phase = wave_phase - static_cast<float>(static_cast<std::uint32_t>(wave_step)) * 0.01f;
    if (wave_phase < -static_cast<float>(scene_context.width)) wave_phase = 0.0f;
    compute_wave_points(wave_points, wave_amplitude, wave_phase, wave_center_y, wave_period,
                        wave_step);
}

void setup_scene() {
    const std::size_t count = segment_count > 0 ? static_cast<std::size_t>(segment_count) : 0;
    current_segments.assign(count, Segment{});
    target_segments.assign(count, Segment{});
    randomize_targets(target_segments);

    const int width = scene_context.width > 0 ? scene_context.width : 0;
    const int height = scene_context.height > 0 ? scene_context.height : 0;
    const unsigned points = static_cast<unsigned>(width) / static_cast<unsigned>(wave_step);
    wave_amplitude = 2.0f * static_cast<float>(height / 5);
    wave_center_y = static_cast<float>(height / 2);
    wave_points.assign(points, WavePoint{});
    wave_phase = 0.0f;
    compute_wave_points(wave_points, wave_amplitude, wave_phase, wave_center_y, wave_period,
                        wave_step);
}

void update_scene() {
    if (segments_equal(current_segments, target_segments)) randomize_targets(target_segments);
    if (current_segments.size() >= target_segments.size())
        step_segments_toward_targets(current_segments, target_segments);
}

void release_scene() {
    std::vector<Segment>().swap(current_segments);
    std::vector<Segment>().swap(target_segments);
    std::vector<WavePoint>().swap(wave_points);
}
