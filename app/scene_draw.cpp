// The scene's two drawing passes: the segment polygon with its point reflection, and the sine
// polyline, painted onto scene_context.canvas with anti-aliased lines.
//
// Both passes run on every OpenMP thread at once without sharing a pixel: each thread owns one
// contiguous band of canvas rows and walks every line in the pass's order, painting only inside
// its band (imaging::detail::draw_line_aa_rows, the same arithmetic as imaging::draw_line_aa).
// Every pixel therefore receives its blends in exactly the order a serial run of draw_line_aa
// calls would give it, whatever the number of threads; there is nothing to lock. The canvas's
// cached rendering is not dropped here: the frame loop does that.
#include <omp.h>

#include <cstddef>
#include <cstdint>

#include "app/scene.h"
#include "imaging/aa_lines_detail.h"

namespace {

// Calls draw(row_begin, row_end) once on every thread of an OpenMP team; the bands are the
// contiguous, equal blocks of 0 .. height - 1 (empty ones when there are more threads than rows).
template <class Draw>
void for_each_row_band(int height, const Draw& draw) {
#pragma omp parallel
    {
        const std::int64_t threads = omp_get_num_threads();
        const std::int64_t thread = omp_get_thread_num();
        const auto begin = static_cast<int>(height * thread / threads);
        const auto end = static_cast<int>(height * (thread + 1) / threads);
        draw(begin, end);
    }
}

}  // namespace

void draw_segments() {
    Fl_RGB_Image* const canvas = scene_context.canvas;
    const std::size_t n = current_segments.size();
    if (!canvas || n == 0) return;
    const int w = canvas->w();
    const int h = canvas->h();
    const Segment* const segments = current_segments.data();

    for_each_row_band(h, [=](int row_begin, int row_end) {
        // A line and its reflection through (w / 2, h / 2), in the pass's order.
        auto line_pair = [=](int x1, int y1, int x2, int y2) {
            imaging::detail::draw_line_aa_rows(canvas, x1, y1, x2, y2, segment_color, row_begin,
                                               row_end);
            imaging::detail::draw_line_aa_rows(canvas, w - x1, h - y1, w - x2, h - y2,
                                               mirror_color, row_begin, row_end);
        };
        for (std::size_t s = 0; s < n; ++s) {
            const Segment& seg = segments[s];
            if (s > 0) {  // joins the end of the previous segment to this one's start
                const Segment& prev = segments[s - 1];
                line_pair(prev.x2, prev.y2, seg.x1, seg.y1);
            }
            line_pair(seg.x1, seg.y1, seg.x2, seg.y2);
            if (s == n - 1) {  // closes the polygon back to the first segment's start
                line_pair(seg.x2, seg.y2, segments[0].x1, segments[0].y1);
            }
        }
    });
}

void draw_wave() {
    Fl_RGB_Image* const canvas = scene_context.canvas;
    const std::size_t n = wave_points.size();
    if (!canvas || n <= 1) return;
    const WavePoint* const points = wave_points.data();

    for_each_row_band(canvas->h(), [=](int row_begin, int row_end) {
        for (std::size_t i = 1; i < n; ++i) {
            imaging::detail::draw_line_aa_rows(canvas, points[i - 1].x, points[i - 1].y,
                                               points[i].x, points[i].y, wave_color, row_begin,
                                               row_end);
        }
    });
}
