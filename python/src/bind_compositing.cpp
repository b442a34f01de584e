// Compositing: blending ("over") and subtracting an image onto an image or a raw buffer in place,
// and merging or subtracting two images into a new one. All on the calling thread.
#include "args.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "handles.h"

namespace imaging_python {

namespace {

using ImageOnImage = bool (*)(Fl_RGB_Image*, const Fl_RGB_Image*, int, int, float);
using ImageOnBuffer = void (*)(std::uint8_t*, unsigned, unsigned, unsigned, const Fl_RGB_Image*,
                               int, int, float);

// Registers an in-place image-on-image function under the given name, so that functions of this
// signature share one set of argument rules. The lambda captures the function pointer by value,
// because it runs long after this function has returned.
void def_on_image(py::module_& m, const char* name, ImageOnImage operation, const char* doc) {
    m.def(
        name,
        [operation](ArrayArg destination, ArrayArg source, IntArg x, IntArg y,
                    RealArg opacity) {
            ImageView dst(destination.h, "destination", Access::Write);
            // dst must be built first, as its pixels are passed here to detect overlap. An
            // overlapping source is copied: drawing an array onto itself with x = 1 could
            // otherwise overwrite column 1 before it is read as the source of column 2.
            ImageView src(source.h, "source", Access::Read, &dst.pixels());
            const int cx = to_i32(x, "x"), cy = to_i32(y, "y");
            const float o = to_float(to_real(opacity, "opacity"));
            // Both views live until the call ends, so the bytes stay in place while other Python
            // threads run.
            without_gil([&] { operation(dst.get(), src.get(), cx, cy, o); });
        },
        py::arg("destination"), py::arg("source"), py::arg("x") = 0, py::arg("y") = 0,
        py::arg("opacity") = 1.0, doc);
}

// The raw-buffer twin of def_on_image. The toolkit gets a bare pointer with width, height and
// bytes per pixel instead of an image, so depths other than 3 and 4 can be used.
void def_on_buffer(py::module_& m, const char* name, ImageOnBuffer operation, const char* doc) {
    m.def(
        name,
        [operation](ArrayArg buffer, ArrayArg source, IntArg x, IntArg y, RealArg opacity) {
            // Depths::Buffer takes a (height, width) array as depth 1; an ImageView would accept
            // only depth 3 or 4 for writing.
            PixelArray dst(buffer.h, "buffer", Access::Write, Depths::Buffer);
            ImageView src(source.h, "source", Access::Read, &dst);
            const int cx = to_i32(x, "x"), cy = to_i32(y, "y");
            const float o = to_float(to_real(opacity, "opacity"));
            without_gil([&] {
                operation(dst.data(), unsigned(dst.width()), unsigned(dst.height()),
                          unsigned(dst.depth()), src.get(), cx, cy, o);
            });
        },
        py::arg("buffer"), py::arg("source"), py::arg("x") = 0, py::arg("y") = 0,
        py::arg("opacity") = 1.0, doc);
}

}  // namespace

// The in-place functions differ only in the toolkit function and the help text, so they go through
// the two helpers. A function with another parameter list does not fit the pointer types and needs
// its own m.def, as the two that return new arrays have.
void bind_compositing(py::module_& m) {
    def_on_image(m, "draw_image_on_image", imaging::draw_image_on_image,
                 "Blends source over destination in place, source pixel (c, r) onto (c + x, r + "
                 "y), clipped, with opacity (limited to 0..1, NaN as 0) times a depth-4 source's "
                 "alpha; writes colour bytes only, truncating.");
    def_on_image(m, "subtract_image_from_image", imaging::subtract_image_from_image,
                 "Fades destination in place by the weight and takes the weighted source away "
                 "(floor 0), source pixel (c, r) at (c + x, r + y), clipped; opacity limited to "
                 "0..1.");
    def_on_buffer(m, "draw_image_on_buffer", imaging::draw_image_on_buffer,
                  "draw_image_on_image onto a raw buffer: a writeable C-contiguous uint8 array "
                  "of shape (height, width) or (height, width, bytes_per_pixel), any "
                  "bytes_per_pixel (one below 3 is left unchanged).");
    def_on_buffer(m, "subtract_image_from_buffer", imaging::subtract_image_from_buffer,
                  "subtract_image_from_image onto a raw buffer of shape (height, width) or "
                  "(height, width, bytes_per_pixel).");
    def_on_buffer(m, "blend_into_buffer", imaging::blend_into_buffer,
                  "The worker behind draw_image_on_buffer: blends source onto the raw buffer "
                  "in place.");
    def_on_buffer(m, "subtract_into_buffer", imaging::subtract_into_buffer,
                  "The worker behind subtract_image_from_buffer: subtracts source from the raw "
                  "buffer in place.");
    m.def(
        "merge_images",
        [](ArrayArg first, ArrayArg second, IntArg x1, IntArg y1, IntArg x2, IntArg y2,
           RealArg alpha1, RealArg alpha2, bool expand) {
            // Both inputs are only read and the result is new memory, so no destination is passed
            // and the same array may be given twice.
            ImageView a(first.h, "first", Access::Read);
            ImageView b(second.h, "second", Access::Read);
            imaging::MergePlacement placement;
            placement.x1 = to_i32(x1, "x1");
            placement.y1 = to_i32(y1, "y1");
            placement.x2 = to_i32(x2, "x2");
            placement.y2 = to_i32(y2, "y2");
            placement.alpha1 = to_float(to_real(alpha1, "alpha1"));
            placement.alpha2 = to_float(to_real(alpha2, "alpha2"));
            placement.expand = expand;
            if (expand) {
                // Computed in 64 bits, since an offset of -2147483648 with a width of 100 gives
                // 2147483748, beyond an int. Widths 100 and 60 with x1 = 0 and x2 = -20 give 100 -
                // (-20) = 120 columns.
                const long long w = std::max<long long>(a.width(), b.width()) -
                                    std::min<long long>(placement.x1, placement.x2);
                const long long h = std::max<long long>(a.height(), b.height()) -
                                    std::min<long long>(placement.y1, placement.y2);
                // Zero or less arises when both offsets reach the larger side: width 100 with x1 =
                // x2 = 100 gives 0. This must come before the casts to unsigned below, where -1
                // would become a huge size.
                if (w <= 0 || h <= 0)
                    bad_argument("x1, y1, x2, y2",
                                 "the expanded result would be " + std::to_string(w) + " x " +
                                     std::to_string(h) + " pixels (max(widths) - min(x1, x2) by "
                                     "max(heights) - min(y1, y2) must be positive)");
                check_image_size(std::uint64_t(w), std::uint64_t(h), 4, "expand");
            }
            // placement is passed by address and lives in this stack frame, which lasts until the
            // toolkit returns.
            Fl_RGB_Image* out =
                without_gil([&] { return imaging::merge_images(a.get(), b.get(), &placement); });
            return image_to_array(allocated(out, "merge_images"));
        },
        py::arg("first"), py::arg("second"), py::arg("x1") = 0, py::arg("y1") = 0,
        py::arg("x2") = 0, py::arg("y2") = 0, py::arg("alpha1") = 1.0, py::arg("alpha2") = 1.0,
        py::arg("expand") = false,
        "New depth-4 array of first's size (or, with expand, max(widths) - min(x1, x2) by "
        "max(heights) - min(y1, y2)): first at (x1, y1) with opacity alpha1, then second blended "
        "on top at (x2, y2) with alpha2; alpha bytes 0.");
    // The order of the two images matters twice: first gives the result its size and is the image
    // that second is taken away from.
    m.def(
        "subtract_images",
        [](ArrayArg first, ArrayArg second, IntArg x, IntArg y, RealArg opacity) {
            ImageView a(first.h, "first", Access::Read);
            ImageView b(second.h, "second", Access::Read);
            const int cx = to_i32(x, "x"), cy = to_i32(y, "y");
            const float o = to_float(to_real(opacity, "opacity"));
            Fl_RGB_Image* out = without_gil(
                [&] { return imaging::subtract_images(a.get(), b.get(), cx, cy, o); });
            return image_to_array(allocated(out, "subtract_images"));
        },
        py::arg("first"), py::arg("second"), py::arg("x") = 0, py::arg("y") = 0,
        py::arg("opacity") = 1.0,
        "New depth-4 array of first's size: first (weighted by its own alpha when it has one), "
        "then second subtracted at (x, y) with opacity; alpha bytes 0.");
}

}  // namespace imaging_python
