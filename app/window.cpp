// The window, its display box and the canvas they show (see window.h).
#include "app/window.h"

#include "app/render_loop.h"
#include "imaging/imaging.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>

#include <algorithm>

// Turns the screen area under the mouse pointer into a window rectangle, then builds the FLTK
// window from it. window_geometry_under_mouse finds the work area and leaves the arithmetic to
// window_geometry; the result goes to build_main_window, which fills the two globals. Code that
// reads those globals must run after build_main_window.
Fl_Double_Window* main_window = nullptr;
Fl_Box* display_box = nullptr;

const char* const main_window_title = "Multi-thread drawing performance checker, Orvel.";

namespace {

constexpr int minimum_label_size = 14;
constexpr int label_size_divisor = 40;
// Text centred inside the box with the label image drawn behind it.
constexpr Fl_Align display_box_alignment = FL_ALIGN_INSIDE | FL_ALIGN_IMAGE_BACKDROP;
constexpr Fl_Color label_white = 0xFFFFFFFFu;

}  // namespace

WindowGeometry window_geometry(int work_x, int work_y, int work_width, int work_height,
                               bool two_thirds) {
    WindowGeometry g;
    g.x = work_x;
    g.y = work_y;
    // Dividing first makes the result even: 1367 gives 455 * 2 = 910, where 1367 * 2 / 3 would
    // give 911.
    g.width = two_thirds ? (work_width / 3) * 2 : work_width;
    g.height = two_thirds ? (work_height / 3) * 2 : work_height;
    return g;
}

WindowGeometry window_geometry_under_mouse(bool two_thirds) {
    int mouse_x = 0, mouse_y = 0;
    Fl::get_mouse(mouse_x, mouse_y);
    const int screen = Fl::screen_num(mouse_x, mouse_y);
    int x = 0, y = 0, w = 0, h = 0;
    Fl::screen_work_area(x, y, w, h, screen);
    return window_geometry(x, y, w, h, two_thirds);
}

int label_size_for_height(int window_height) {
    // A height of 692 gives 17; 500 gives 12, which is raised to 14.
    return std::max(window_height / label_size_divisor, minimum_label_size);
}

void build_main_window(const WindowGeometry& geometry) {
    main_window = new Fl_Double_Window(geometry.x, geometry.y, geometry.width, geometry.height,
                                       main_window_title);
    main_window->begin();

    display_box = new Fl_Box(0, 0, main_window->w(), main_window->h());
    display_box->box(FL_FLAT_BOX);
    display_box->color(0);
    display_box->labelfont(FL_COURIER);
    display_box->labelsize(label_size_for_height(main_window->h()));
    display_box->labelcolor(label_white);
    display_box->align(display_box_alignment);

    // Has to come before image(), which takes the pointer held in canvas at that moment. The size
    // is read back from the window, so canvas and box match.
    create_canvas(main_window->w(), main_window->h());  // main() ends the program without one
    display_box->image(canvas);

    main_window->end();
    main_window->callback(on_main_window_close);
}
