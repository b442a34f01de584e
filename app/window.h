// The benchmark's one window: its geometry on the screen under the mouse pointer, the display box
// that fills it (the canvas as backdrop image, the fps text centred over it in white Courier) and
// the globals that hold them for the whole run.
#ifndef APP_WINDOW_H
#define APP_WINDOW_H

#include "app/canvas.h"

class Fl_Double_Window;
class Fl_Box;

extern Fl_Double_Window* main_window;  // the only window; never deleted
extern Fl_Box* display_box;            // the window's only child, as large as the window

// "Multi-thread drawing performance checker, Orvel."
extern const char* const main_window_title;

// A window's client-area position and size in screen pixels.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The window for a work area (x, y, width, height): placed at its top-left corner, two thirds of
// its width and height ((n / 3) * 2, truncated first) when two_thirds is true, all of it otherwise.
WindowGeometry window_geometry(int work_x, int work_y, int work_width, int work_height,
                               bool two_thirds);

// window_geometry for the work area of the screen that holds the mouse pointer.
WindowGeometry window_geometry_under_mouse(bool two_thirds);

// Label size of the display box for a window height: height / 40, but at least 14.
int label_size_for_height(int window_height);

// Builds main_window with the geometry and the title, display_box inside it, and the black
// canvas (window-sized, depth 3) as the box's image; registers on_main_window_close as the
// window's callback. Does not show the window. canvas stays null when the toolkit refuses it
// (create_canvas).
void build_main_window(const WindowGeometry& geometry);

#endif  // APP_WINDOW_H
