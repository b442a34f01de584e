// The animated scene of drawperf: a closed polygon of segments gliding toward random targets, its
// point reflection through the canvas centre, and a travelling sine polyline, all drawn with
// imaging::draw_line_aa. This header owns the scene's state, its set-up and tear-down, the
// per-frame update (run outside the FLTK lock) and the drawing passes (run inside it).
//
// The scene never looks at a window: the frame loop's owner fills scene_context (drawperf from its
// window and canvas, frame_bench from an off-screen canvas) before setup_scene(). Only one thread
// (the render thread) calls these functions after set-up; the drawing passes spread their work
// over the toolkit's threads themselves and produce the same pixels for every thread count.
#ifndef APP_SCENE_H
#define APP_SCENE_H

#include <cstdint>
#include <vector>

#include <FL/Fl_RGB_Image.H>

#include "imaging/imaging.h"

// One line segment in canvas pixels (column, row; row 0 at the top), from (x1, y1) to (x2, y2).
struct Segment {
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
};

// One vertex of the sine polyline.
struct WavePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Where the scene draws and how large its world is. width/height are the window's client size
// (used for the targets and the wave); canvas is the image drawn into (its own w()/h() place the
// reflection). Filled by the owner of the frame loop before setup_scene(): drawperf sets
// {canvas, window width, window height}, the headless frame benchmark {canvas, canvas width,
// canvas height}; both point it at the `canvas` global (app/canvas.h), which the trail works on,
// so that scene and trail draw into the same image. canvas may be null, in which case the drawing
// passes do nothing.
struct SceneContext {
    Fl_RGB_Image* canvas = nullptr;
    int width = 0;
    int height = 0;
};
extern SceneContext scene_context;

// Number of segments in each segment set; 1 until the command line changes it. Defined in
// scene.cpp; the command-line parser writes it before setup_scene(). app/options.h declares it
// too: both declarations must keep the same type.
extern std::int32_t segment_count;

extern std::vector<Segment> current_segments;  // the positions that are drawn
extern std::vector<Segment> target_segments;   // the positions current_segments move toward
extern std::vector<WavePoint> wave_points;     // the sine polyline of the next drawing pass

// Wave parameters: distance between wave points in pixels, divisor of the sine argument, phase
// (falls every frame), amplitude and axis row (both derived from the window height at set-up).
constexpr std::int32_t wave_step = 5;
constexpr float wave_period = -1.7f;
extern float wave_phase;
extern float wave_amplitude;
extern float wave_center_y;

constexpr imaging::Rgba segment_color = 0xFF5555FFu;  // polygon: opaque light red
constexpr imaging::Rgba mirror_color = 0x5555FFFFu;   // its reflection: opaque light blue
constexpr imaging::Rgba wave_color = 0x66FF663Fu;     // sine polyline: light green, alpha 0x3F

// True when both arrays have the same length and equal coordinates at every index.
bool segments_equal(const std::vector<Segment>& a, const std::vector<Segment>& b);

// Seeds rand() with the calendar time in seconds, then gives every coordinate of segment i the
// value rand() % (width when i is odd, height when i is even) of scene_context (0 if that is <= 0).
void randomize_targets(std::vector<Segment>& targets);

// Moves every coordinate of current 1/80 of the way to its target (truncated toward zero; the
// whole remaining distance once it is below 80). Does nothing when targets has more segments.
// Parallel over segments.
void step_segments_toward_targets(std::vector<Segment>& current,
                                  const std::vector<Segment>& targets);

// Fills every point of points with the sine polyline of the given amplitude, phase, axis row and
// period; point i sits at column (i + 1) * step (step <= 0 counts as 1).
void compute_wave_points(std::vector<WavePoint>& points, float amplitude, float phase,
                         float center, float period, std::int32_t step);

// Draws the closed polygon of current_segments and its reflection onto scene_context.canvas.
void draw_segments();

// Draws the sine polyline of wave_points onto scene_context.canvas.
void draw_wave();

// Lowers wave_phase by one frame's worth (back to 0 once below minus the width) and recomputes
// wave_points for the next frame. Called once per frame after draw_wave(), inside the lock.
void advance_wave();

// Start-up: sizes both segment sets to segment_count zero segments, randomises the targets, derives
// the wave parameters from scene_context's size, sets wave_phase to 0 and computes the wave.
void setup_scene();

// The frame's scene update, outside the lock: new targets once all are reached, then one step.
void update_scene();

// Tear-down: empties and frees current_segments, target_segments and wave_points, in that order.
void release_scene();

#endif  // APP_SCENE_H
