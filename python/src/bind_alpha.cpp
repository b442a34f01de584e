// Alpha channels and maps. Maps are (height, width) uint8 arrays.
#include <memory>

#include "args.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "handles.h"

namespace imaging_python {

// Registers the alpha functions on the Python module. A call first turns its Python arguments into
// checked C++ values while the interpreter lock is held, then runs the toolkit through
// without_gil, and last wraps what the toolkit allocated in a numpy array that owns it. The views
// stay on the stack until the toolkit returns, since it works on their bytes. scale_alpha differs:
// it changes the caller's array and returns nothing.
void bind_alpha(py::module_& m) {
    m.def(
        "extract_alpha_map",
        [](ArrayArg image, RealArg factor) {
            ImageView view(image.h, "image", Access::Read);
            const float f = to_float(to_real(factor, "factor"));
            std::uint8_t* map = nullptr;
            without_gil([&] { imaging::extract_alpha_map(&map, view.get(), f); });
            if (!map) out_of_memory("extract_alpha_map");
            return bytes_to_array(map, {view.height(), view.width()});
        },
        py::arg("image"), py::arg("factor") = 1.0,
        "New (height, width) uint8 map of each pixel's red byte (depth 4) or the integer mean of "
        "its colour bytes (depth 3), scaled by factor (limited to 0..1, NaN as 0; truncated).");
    m.def(
        "make_alpha_map",
        [](IntArg width, IntArg height, IntArg level_arg) {
            const std::uint32_t w = to_u32(width, "width"), h = to_u32(height, "height");
            const long long level = to_integer(level_arg, "level");
            // Checked before the cast to one byte, which would turn 300 into 44.
            if (level < 0 || level > 255)
                bad_argument("level", "must be 0 .. 255, got " + std::to_string(level));
            // Counts four bytes a pixel though the map holds one, so a map obeys the size limit of
            // a depth-4 image with the same sides.
            check_image_size(w, h, 4, "width, height");
            std::uint8_t* map = nullptr;
            without_gil([&] { imaging::make_alpha_map(&map, w, h, std::uint8_t(level)); });
            // A null map is an error only when both sides are above zero; for width 0 and height 5
            // it goes on to bytes_to_array, which makes an empty (5, 0) array of it.
            if (!map && w && h) out_of_memory("make_alpha_map");
            return bytes_to_array(map, {py::ssize_t(h), py::ssize_t(w)});
        },
        py::arg("width"), py::arg("height"), py::arg("level"),
        "New (height, width) uint8 map whose every byte is level (empty for a zero size).");
    m.def(
        "add_alpha_channel",
        [](ArrayArg image, RealArg opacity) {
            ImageView view(image.h, "image", Access::Read);
            const float o = to_float(to_real(opacity, "opacity"));
            // The result can be larger than the input: 1000 x 1000 pixels of depth 3 grow from
            // 3,000,000 to 4,000,000 bytes, so the limit is tested again for depth 4.
            check_image_size(view.width(), view.height(), 4, "image");
            Fl_RGB_Image* out =
                without_gil([&] { return imaging::add_alpha_channel(view.get(), o); });
            return image_to_array(allocated(out, "add_alpha_channel"));
        },
        py::arg("image"), py::arg("opacity") = 1.0,
        "New depth-4 array: the pixels with their alpha (255 for depth 3) scaled by opacity "
        "(limited to 0..1, NaN as 0; truncated).");
    m.def(
        "apply_alpha_map",
        [](ArrayArg image, py::handle map) {
            ImageView view(image.h, "image", Access::Read);
            check_image_size(view.width(), view.height(), 4, "image");
            const std::size_t n = std::size_t(view.width()) * view.height();
            // Declared outside the if, because data points into this view and must stay valid
            // during the toolkit call.
            std::unique_ptr<ByteView> bytes;
            const std::uint8_t* data = nullptr;
            if (!map.is_none()) {
                bytes = std::make_unique<ByteView>(
                    map, "map", "None or a uint8 array of shape (height, width)");
                if (bytes->size() != n)
                    bad_argument("map", "has " + std::to_string(bytes->size()) +
                                            " bytes, the image has " + std::to_string(n) +
                                            " pixels (" + std::to_string(view.height()) + " x " +
                                            std::to_string(view.width()) + ")");
                data = bytes->data();
            }
            Fl_RGB_Image* out = without_gil([&] {
                // None arrives as a null pointer with length 0, and the pixels then keep their own
                // alpha.
                return imaging::apply_alpha_map(view.get(), data, data ? int(n) : 0);
            });
            return image_to_array(allocated(out, "apply_alpha_map"));
        },
        py::arg("image"), py::arg("map") = py::none(),
        "New depth-4 array: the pixels with alpha byte i = map's byte i (a (height, width) uint8 "
        "array), or their own alpha (255 for depth 3) when map is None.");
    m.def(
        "scale_alpha",
        [](ArrayArg image, RealArg factor) {
            // Write access refuses lists and arrays that would need a copy, as the change would
            // then miss the caller's array.
            ImageView view(image.h, "image", Access::Write);
            const float f = to_float(to_real(factor, "factor"));
            without_gil([&] { imaging::scale_alpha(view.get(), f); });
        },
        py::arg("image"), py::arg("factor"),
        "In place: depth 4 scales the alpha bytes by factor, depth 3 the colour bytes (a fade to "
        "black); factor limited to 0..1, NaN as 0; truncated.");
}

}  // namespace imaging_python
