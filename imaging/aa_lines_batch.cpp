// Many anti-aliased lines onto one image, in list order.
#include <cstddef>

#include "imaging/imaging.h"

namespace imaging {

void draw_lines_aa(Fl_RGB_Image* image, const AaLine* lines, std::size_t count) {
    if (!image || !lines) return;
    for (std::size_t i = 0; i < count; ++i)
        draw_line_aa(image, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, lines[i].color);
}

}  // namespace imaging
