// Row-limited form of imaging::draw_line_aa for callers that split one image into horizontal bands
// and let each thread paint its own band (the benchmark's scene). Not installed: it is shared by
// imaging/aa_lines.cpp and the application, nothing else.
//
// draw_line_aa itself is this function over the image's whole height, so a line painted band by
// band, bands in any order, leaves exactly the bytes one draw_line_aa call leaves.
#ifndef IMAGING_AA_LINES_DETAIL_H
#define IMAGING_AA_LINES_DETAIL_H

#include <FL/Fl_RGB_Image.H>

#include "imaging/imaging.h"

namespace imaging {
namespace detail {

// Paints the line from (x1, y1) to (x2, y2) as draw_line_aa does, but only the pixels whose row
// lies in row_begin .. row_end - 1 (clipped to the image). Does nothing for a null image, an image
// without pixels, a depth below 3 or an empty row range. Lines whose painted rows provably miss
// the range return after the set-up; the walk stops as soon as the rest of the line cannot reach
// the range again. Never calls uncache().
void draw_line_aa_rows(Fl_RGB_Image* image, int x1, int y1, int x2, int y2, Rgba color,
                       int row_begin, int row_end);

}  // namespace detail
}  // namespace imaging

#endif  // IMAGING_AA_LINES_DETAIL_H
