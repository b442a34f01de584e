// The benchmark's canvas: the one depth-3 frame image that the render thread draws into and the
// display box shows. main() creates it as large as the window; the headless frame benchmark and
// the tests create it off-screen. It is reused for the whole run and discarded at tear-down.
// The trail (app/trail.h) works on this global; the scene draws into scene_context.canvas
// (app/scene.h), which the owner of the frame loop points at the same image.
#ifndef APP_CANVAS_H
#define APP_CANVAS_H

class Fl_RGB_Image;

// The frame image, or null before start-up and after tear-down.
extern Fl_RGB_Image* canvas;

#endif  // APP_CANVAS_H
