// The scene's two drawing passes: the segment polygon with its point reflection, and the sine
// polyline, painted onto scene_context.canvas with anti-aliased lines.
//
// Each pass lists its lines in the order the scene defines and hands the list to
// imaging::draw_lines_aa, which spreads the painting over the toolkit's threads without two threads
// ever touching one pixel, and leaves exactly the bytes of the same imaging::draw_line_aa calls
// made one after another. There is nothing to lock, and the picture does not depend on the
// thread count. The canvas's cached rendering is not dropped here: the frame loop does that.
#include <cstddef>
#include <vector>

#include "app/scene.h"
#include "imaging/imaging.h"

namespace {

std::vector<imaging::AaLine> segment_lines;  // reused from frame to frame
std::vector<imaging::AaLine> wave_lines;

}  // namespace

void draw_segments() {
    Fl_RGB_Image* const canvas = scene_context.canvas;
    const std::size_t n = current_segments.size();
    if (!canvas || n == 0) return;
    const int w = canvas->w();
    const int h = canvas->h();

    // A line in the polygon's colour, then its reflection through (w / 2, h / 2).
    segment_lines.clear();
    auto line_pair = [&](int x1, int y1, int x2, int y2) {
        segment_lines.push_back({x1, y1, x2, y2, segment_color});
        segment_lines.push_back({w - x1, h - y1, w - x2, h - y2, mirror_color});
    };
    for (std::size_t s = 0; s < n; ++s) {
        const Segment& seg = current_segments[s];
        if (s > 0) {  // joins the end of the previous segment to this one's start
            const Segment& prev = current_segments[s - 1];
            line_pair(prev.x2, prev.y2, seg.x1, seg.y1);
        }
        line_pair(seg.x1, seg.y1, seg.x2, seg.y2);
        if (s == n - 1) {  // closes the polygon back to the first segment's start
            line_pair(seg.x2, seg.y2, current_segments[0].x1, current_segments[0].y1);
        }
    }
    imaging::draw_lines_aa(canvas, segment_lines.data(), segment_lines.size());
}

void draw_wave() {
    Fl_RGB_Image* const canvas = scene_context.canvas;
    const std::size_t n = wave_points.size();
    if (!canvas || n <= 1) return;

    wave_lines.clear();
    for (std::size_t i = 1; i < n; ++i)
        wave_lines.push_back(
            {wave_points[i - 1].x, wave_points[i - 1].y, wave_points[i].x, wave_points[i].y, wave_color});
    imaging::draw_lines_aa(canvas, wave_lines.data(), wave_lines.size());
}
