// Image buffers: filled images, crops, the pixel cache.
#include "args.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "handles.h"

namespace imaging_python {

// Registers the functions that make a filled image, copy a rectangle and empty the toolkit's pixel
// cache. Sizes and positions are converted and checked before the toolkit runs, because it gets
// plain 32-bit numbers and works with the interpreter lock released. The new images are handed
// over to numpy arrays, which own their pixels.
void bind_buffers(py::module_& m) {
    m.def(
        "create_filled_image",
        [](IntArg width, IntArg height, IntArg depth_arg, ColourArg color) {
            // The third argument sets the lowest value accepted, so zero sides are refused here.
            const std::uint32_t w = to_u32(width, "width", 1), h = to_u32(height, "height", 1);
            const long long depth = to_integer(depth_arg, "depth");
            if (depth != 3 && depth != 4)
                bad_argument("depth", "must be 3 (RGB) or 4 (RGBA), got " + std::to_string(depth));
            // Runs after the depth test, so the cast to unsigned never sees a negative depth.
            check_image_size(w, h, std::uint64_t(depth), "width, height, depth");
            const imaging::Rgba c = to_rgba(color.h, "color");
            Fl_RGB_Image* image = without_gil([&] {
                return imaging::create_filled_image(w, h, std::uint32_t(depth), c);
            });
            return image_to_array(allocated(image, "create_filled_image"));
        },
        py::arg("width"), py::arg("height"), py::arg("depth") = 3, py::arg("color") = 0x000000FFu,
        "New (height, width, depth) array filled with color (depth 3 takes R, G, B; depth 4 R, G, "
        "B, A of 0xRRGGBBAA).");
    m.def(
        "crop",
        [](ArrayArg image, IntArg x, IntArg y, IntArg width, IntArg height) {
            ImageView view(image.h, "image", Access::Read);
            const std::uint32_t cx = to_u32(x, "x"), cy = to_u32(y, "y");
            const std::uint32_t cw = to_u32(width, "width"), ch = to_u32(height, "height");
            // The sums are made in 64 bits: with x = 4294967295 and width = 2, a 32-bit addition
            // would wrap to 1 and pass. In an image 100 pixels wide, x = 90 passes with width 10
            // and is refused with width 11.
            if (std::uint64_t(cx) + cw > std::uint64_t(view.width()) ||
                std::uint64_t(cy) + ch > std::uint64_t(view.height()))
                bad_argument("x, y, width, height",
                             "the rectangle (" + std::to_string(cx) + ", " + std::to_string(cy) +
                                 ", " + std::to_string(cw) + ", " + std::to_string(ch) +
                                 ") does not lie inside the " + std::to_string(view.width()) +
                                 " x " + std::to_string(view.height()) + " image");
            Fl_RGB_Image* out =
                without_gil([&] { return imaging::crop(view.get(), cx, cy, cw, ch); });
            return image_to_array(allocated(out, "crop"));
        },
        py::arg("image"), py::arg("x"), py::arg("y"), py::arg("width"), py::arg("height"),
        "New array of the rectangle (x, y, width, height) of image, which must lie inside it "
        "(touching the right or bottom edge is inside): image[y:y+height, x:x+width] as a copy.");
    m.def(
        "release_pixel_cache", [] { without_gil([] { imaging::release_pixel_cache(); }); },
        "Frees the few large pixel arrays of freed images that the toolkit keeps for reuse (at "
        "most 8 arrays, 64 MiB in all). Safe at any time, from any thread.");
}

}  // namespace imaging_python
