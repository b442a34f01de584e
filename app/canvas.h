// The benchmark's canvas: the one depth-3 frame image that the render thread draws into and the
// display box shows. main() creates it as large as the window; the headless frame benchmark and
// the tests create it off-screen. It is reused for the whole run and discarded at tear-down.
// The trail (app/trail.h) works on this global; the scene draws into scene_context.canvas
// (app/scene.h), which the owner of the frame loop points at the same image.
//
// Also the words both programs end with when the toolkit refuses an image: the limit it met.
#ifndef APP_CANVAS_H
#define APP_CANVAS_H

#include <string>

class Fl_RGB_Image;

// The frame image, or null before start-up and after tear-down.
extern Fl_RGB_Image* canvas;

// Discards the canvas it holds and makes a new black one of width x height (depth 3). False, with
// canvas null, when the toolkit refuses it (a size of 0, a pixel array of 2^32 bytes or more, or
// memory exhausted); canvas_refusal then says which.
bool create_canvas(int width, int height);

// Why a width x height canvas cannot be made, naming the limit: "a 40000 x 40000 canvas needs
// 4800000000 bytes (width x height x 3); the toolkit makes no image of 2^32 bytes (4 GiB) or
// more", or, under that limit, "...; memory exhausted: " and memory_available_text().
std::string canvas_refusal(long long width, long long height);

// "812 MiB available of 23.4 GiB" (from /proc/meminfo), with the address-space limit of the
// process when one is set (ulimit -v): the limit that memory exhaustion met.
std::string memory_available_text();

#endif  // APP_CANVAS_H
