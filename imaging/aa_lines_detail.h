// The pieces of imaging::draw_line_aa, shared by imaging/aa_lines.cpp and the parallel
// draw_lines_aa (imaging/aa_lines_batch.cpp), which splits one image into horizontal bands and
// lets each thread paint its own band. Private to the toolkit (not installed).
//
// draw_line_aa is set_up_line_aa followed by paint_line_aa from step 0 over the whole height, so
// a line painted band by band, bands in any order, leaves exactly the bytes one draw_line_aa call
// leaves. A caller may also start painting at a later step, provided it hands over the minor
// position that the walk itself reaches there (advance_line_aa, from any earlier step's position).
#ifndef IMAGING_AA_LINES_DETAIL_H
#define IMAGING_AA_LINES_DETAIL_H

#include <cstdint>

#include <FL/Fl_RGB_Image.H>

#include "imaging/imaging.h"

namespace imaging {
namespace detail {

// A line after the set-up: step j (0 <= j < steps) lies at major position first + j (the column
// of a shallow line, the row of a steep one). Its minor position is start at step 0 and the
// previous step's position plus gradient at every later step, always added in single precision.
struct AaLineWalk {
    bool shallow = false;
    std::int64_t first = 0;
    std::int64_t steps = 0;  // 0 when the end points coincide: nothing is painted
    float start = 0.0f;
    float gradient = 0.0f;
    Rgba color = 0;
};

// The walk of the line from (x1, y1) to (x2, y2).
AaLineWalk set_up_line_aa(int x1, int y1, int x2, int y2, Rgba color);

// c after `additions` single-precision additions c = c + g, one after another: exactly the float
// the loop gives, in a time that does not grow with the count (a few thousand operations at most,
// see aa_lines_advance.cpp). When work is given, the additions made one by one plus the jumps
// over many at once are added to *work.
float advance_exactly(float c, float g, std::int64_t additions, std::int64_t* work = nullptr);

// The same by the plain loop, for the few additions between stored positions.
inline float advance_few(float c, float g, std::int64_t additions) {
    for (std::int64_t i = 0; i < additions; ++i) c = c + g;
    return c;
}

// The minor position `additions` steps after a step whose minor position is c.
inline float advance_line_aa(const AaLineWalk& walk, float c, std::int64_t additions) {
    return advance_exactly(c, walk.gradient, additions);
}

// Paints steps `step` .. walk.steps - 1, c being the minor position at `step`, touching only the
// pixels whose row lies in row_begin .. row_end - 1 (clipped to the image). Does nothing for a
// null image, an image without pixels, a depth below 3 or an empty row range. Returns early when
// the rest of the line provably cannot reach those rows or the image. Never calls uncache().
// When work is given, the steps walked (painted or only accumulated, see advance_exactly) are
// added to *work: the measure of a line's cost.
void paint_line_aa(Fl_RGB_Image* image, const AaLineWalk& walk, std::int64_t step, float c,
                   int row_begin, int row_end, std::int64_t* work = nullptr);

// The route the calling thread's last draw_lines_aa call took (a test seam): none (nothing to
// draw or refused), one line after another (one thread, a nested call, a short list), or the
// banded drawing by all threads.
enum class LinesRoute { none, one_by_one, banded };
LinesRoute last_lines_route();

// The whole line, rows row_begin .. row_end - 1 only.
void draw_line_aa_rows(Fl_RGB_Image* image, int x1, int y1, int x2, int y2, Rgba color,
                       int row_begin, int row_end, std::int64_t* work = nullptr);

#if defined(__x86_64__)
#define IMAGING_AVX2_LINES 1

struct Painter;  // aa_lines_painter.h

// The walk of paint_line_aa from major position k up to stop, in groups of four steps whose
// pixels all lie inside the band and image, eight pixels blended at once with the same
// single-precision operations per channel as Painter::step; other groups go one step at a time.
// Leaves k and c at the first step not taken. The shallow walk skips steps above or below the
// band as paint_line_aa does and returns false when it has left the band for good. Only to be
// called when cpu_has_avx2() (aa_lines_avx2.cpp).
bool walk_steep_groups_avx2(const Painter& p, std::int64_t& k, std::int64_t stop, float& c,
                            float g);
bool walk_shallow_groups_avx2(const Painter& p, std::int64_t& k, std::int64_t stop, float& c,
                              float g, float above, float below);
#endif

}  // namespace detail
}  // namespace imaging

#endif  // IMAGING_AA_LINES_DETAIL_H
