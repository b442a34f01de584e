// The trail effect: at the start of each frame's locked section the previous frame is cropped by a
// margin of width / 40 on every side, rescaled back to full size (bicubic), blurred, darkened and
// blended over the canvas at 40 % opacity, so that earlier frames fade and drift outwards.
//
// Both functions work on the `canvas` global (app/canvas.h); whoever runs frames (drawperf, the
// headless frame benchmark, tests) sets `canvas` first. They must be called by the one thread that
// owns the canvas at that moment (the render thread, under FLTK's lock).
#ifndef APP_TRAIL_H
#define APP_TRAIL_H

#include "app/canvas.h"

#include <cstdint>
#include <string>

class Fl_RGB_Image;

// The trail of the current frame: made by build_and_blend_trail, discarded by release_trail in the
// same frame, so it is null between frames.
extern Fl_RGB_Image* trail_image;

// Wall-clock duration of each stage of one trail pass, in milliseconds. The crop stage is the
// crop itself; the rescale stage includes discarding the cropped image.
struct TrailTimings {
    double crop_ms = 0.0;
    double rescale_ms = 0.0;
    double blur_ms = 0.0;
    double darken_ms = 0.0;
    double blend_ms = 0.0;
};

// Optional timing hook: when non-null, every build_and_blend_trail call overwrites *trail_timings
// with the durations of its stages. Null (the default) measures nothing. The headless frame
// benchmark times the stages through this hook and calls build_and_blend_trail itself rather than
// repeating its steps, so that it measures the very code drawperf runs.
extern TrailTimings* trail_timings;

// Crop margin for a canvas of the given width: width / 40, used on all four sides.
std::uint32_t trail_margin(std::uint32_t canvas_width);

// Builds trail_image from the canvas (crop, bicubic rescale to the canvas size, blur by 4,
// brightness -2 %) and blends it over the canvas at opacity 0.4. Without a canvas, or on a canvas
// not higher than twice the margin (its crop is empty), no trail is due: trail_image stays null,
// the canvas is left as it was, and the result is null, as it is when the trail was made.
// Otherwise a step the toolkit refused (memory exhausted, or a size at its limits) leaves the
// canvas as that step found it and gives the step's name: "crop", "rescale", "blur", "darken" or
// "blend"; the programs end with a message then.
const char* build_and_blend_trail();

// What the programs print when build_and_blend_trail returned `step` for a width x height canvas:
// "the toolkit refused the trail's rescale on the 1280 x 692 canvas: memory exhausted: 812 MiB
// available of 23.4 GiB".
std::string trail_refusal_text(const char* step, int width, int height);

// Discards trail_image and leaves it null; does nothing when it is already null.
void release_trail();

#endif  // APP_TRAIL_H
