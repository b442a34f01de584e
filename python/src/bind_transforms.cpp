// Mirrors, quarter and half turns, and rotation by any angle.
#include "args.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "handles.h"

namespace imaging_python {

namespace {

using Transform = Fl_RGB_Image* (*)(const Fl_RGB_Image*);
using TransformInPlace = bool (*)(Fl_RGB_Image*);

// Registers a transform that needs nothing but the image. The lambda keeps the function pointer
// and the name pointer, so the name must outlive the module's functions, as the literals passed
// below do.
void def_transform(py::module_& m, const char* name, Transform transform, const char* doc) {
    m.def(
        name,
        [transform, name](ArrayArg image) {
            ImageView view(image.h, "image", Access::Read);
            Fl_RGB_Image* out = without_gil([&] { return transform(view.get()); });
            // No angle or size is involved that could be refused, so a null result is reported as
            // MemoryError.
            return image_to_array(allocated(out, name));
        },
        py::arg("image"), doc);
}

// The in-place partner of def_transform: it asks for write access, and the bool result only
// decides whether MemoryError is raised, so Python gets None.
void def_in_place(py::module_& m, const char* name, TransformInPlace transform, const char* doc) {
    m.def(
        name,
        [transform, name](ArrayArg image) {
            ImageView view(image.h, "image", Access::Write);
            allocated(without_gil([&] { return transform(view.get()); }), name);
        },
        py::arg("image"), doc);
}

}  // namespace

void bind_transforms(py::module_& m) {
    def_transform(m, "flip_vertical", imaging::flip_vertical,
                  "New array mirrored top to bottom: out[y, x] = in[h - 1 - y, x] (np.flip(a, 0)).");
    def_in_place(m, "flip_vertical_in_place", imaging::flip_vertical_in_place,
                 "In place: mirrored top to bottom.");
    def_transform(m, "flip_horizontal", imaging::flip_horizontal,
                  "New array mirrored left to right: out[y, x] = in[y, w - 1 - x] (np.flip(a, 1)).");
    def_in_place(m, "flip_horizontal_in_place", imaging::flip_horizontal_in_place,
                 "In place: mirrored left to right.");
    // The sides change places: an array of 2 rows and 3 columns becomes 3 rows and 2 columns, and
    // in[0, 0] lands at out[0, 1].
    def_transform(m, "rotate_90_clockwise", imaging::rotate_90_clockwise,
                  "New (w, h) array turned a quarter clockwise: the top-left pixel ends top-right "
                  "(np.rot90(a, -1)).");
    def_transform(m, "rotate_180", imaging::rotate_180,
                  "New array turned by a half: out[y, x] = in[h - 1 - y, w - 1 - x] "
                  "(np.rot90(a, 2)).");
    // For the same array of 2 rows and 3 columns, in[0, 0] lands at out[2, 0].
    def_transform(m, "rotate_90_counterclockwise", imaging::rotate_90_counterclockwise,
                  "New (w, h) array turned a quarter counter-clockwise: the top-left pixel ends "
                  "bottom-left (np.rot90(a)).");
    // Registered by hand because it takes an angle and because its result can be too large, which
    // calls for checked and a ValueError instead of MemoryError.
    m.def(
        "rotate",
        [](ArrayArg image, RealArg angle) {
            ImageView view(image.h, "image", Access::Read);
            // Narrowing to float is a step of its own: 1e300 is a finite double but has no finite
            // float.
            const float a = to_finite_float(to_real(angle, "angle"), "angle");
            Fl_RGB_Image* out = without_gil([&] { return imaging::rotate(view.get(), a); });
            return image_to_array(checked(
                out, "rotate", "the turned canvas would need 2^32 bytes or more"));
        },
        py::arg("image"), py::arg("angle"),
        "New array turned by angle degrees (positive = clockwise) onto the canvas that holds the "
        "turned corners, every byte sampled bilinearly; uncovered pixels are 0.");
}

}  // namespace imaging_python
