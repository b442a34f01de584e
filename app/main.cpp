// drawperf: measures how fast this machine renders an animated, anti-aliased scene with a fading
// trail into an in-memory image, and shows the frames per second over the picture.
//
// The GUI thread (this main and FLTK's event loop) shows the window; a render thread draws the
// frames. FLTK's global lock, taken here before that thread starts, keeps the two apart.
#include "app/options.h"
#include "app/render_loop.h"
#include "app/scene.h"
#include "app/trail.h"
#include "app/window.h"
#include "imaging/imaging.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <new>

namespace {

int run(int argc, char** argv) {
    parse_command_line(argc, argv);

    build_main_window(window_geometry_under_mouse(two_thirds_window));
    // Without its canvas the window would show nothing and measure nothing: a size the toolkit
    // refuses, or memory exhausted, ends the program here with the limit named.
    if (!canvas) end_with_error(canvas_refusal(main_window->w(), main_window->h()));
    main_window->show();

    scene_context.canvas = canvas;
    scene_context.width = main_window->w();
    scene_context.height = main_window->h();
    setup_scene();

    // Turns on FLTK's thread support; from here on the event loop holds the lock except while it
    // waits for events, so all drawing of the window happens under it.
    Fl::lock();
    start_render_thread();

    const int result = Fl::run();

    // The close callback has joined the render thread: nothing else touches these any more.
    release_scene();
    release_trail();
    imaging::discard_image(&canvas);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // The toolkit reports memory exhaustion with std::bad_alloc (the render thread catches its
    // own); on this thread it can come from the window, the canvas or the scene's arrays.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        end_with_error("memory exhausted: " + memory_available_text());
    }
}
