// Many anti-aliased lines drawn onto one canvas by all OpenMP threads at once, with exactly the
// bytes that the same imaging::draw_line_aa calls made one after another in list order leave.
// The scene's drawing passes use it; it knows nothing of segments or waves.
#ifndef APP_SCENE_LINES_H
#define APP_SCENE_LINES_H

#include <vector>

#include <FL/Fl_RGB_Image.H>

#include "imaging/imaging.h"

// One draw_line_aa call.
struct LineToDraw {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    imaging::Rgba color = 0;
};

// Draws lines[0], lines[1], ... onto canvas. Each thread paints whole bands of rows, every line
// of the list in order within its band, so no pixel is shared between threads and every pixel
// gets its blends in list order, whatever the thread count. Does nothing for a null canvas.
// Keeps its working storage between calls: one caller at a time.
void draw_lines_in_order(Fl_RGB_Image* canvas, const std::vector<LineToDraw>& lines);

#endif  // APP_SCENE_LINES_H
