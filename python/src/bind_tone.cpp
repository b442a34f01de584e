// Tone curves: a lookup table, gamma, brightness, contrast and inversion, each as a new array or
// in place. Every byte of every pixel, alpha included, goes through the curve (inversion keeps
// alpha).
#include <array>

#include "args.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "handles.h"

namespace imaging_python {

namespace {

// The table argument: 256 values 0..255 (a uint8 or integer array, bytes, or any sequence of
// ints such as a list or range(256)).
imaging::ToneTable to_table(py::handle table) {
    // The length 256 passed here is what makes the copy below fit: std::copy stops at the end of
    // values and does not look at the size of out.
    const std::vector<std::uint8_t> values = to_byte_values(table, "table", 256);
    imaging::ToneTable out{};
    std::copy(values.begin(), values.end(), out.begin());
    return out;
}

using Curve = Fl_RGB_Image* (*)(const Fl_RGB_Image*, double);
using CurveInPlace = bool (*)(Fl_RGB_Image*, double);

// Registers one curve twice, as a new-array function and as an in-place one. The lambdas keep the
// name and argument pointers for as long as the functions exist, so callers must pass string
// literals or other text that lives as long. The joined doc string may be a temporary, because
// pybind11 copies it during m.def.
void def_curve(py::module_& m, const char* name, const char* in_place_name, const char* argument,
               Curve plain, CurveInPlace in_place, const char* doc) {
    m.def(
        name,
        [plain, name, argument](ArrayArg image, RealArg number) {
            ImageView view(image.h, "image", Access::Read);
            // to_real may call the object's __float__, so it runs under the interpreter lock, and
            // the curve then sees only a plain double.
            const double value = to_real(number, argument);
            Fl_RGB_Image* out = without_gil([&] { return plain(view.get(), value); });
            // With the image and number already converted, a null result is taken to mean missing
            // memory and raises MemoryError under the function's name.
            return image_to_array(allocated(out, name));
        },
        py::arg("image"), py::arg(argument), (std::string("New array: ") + doc).c_str());
    m.def(
        in_place_name,
        [in_place, in_place_name, argument](ArrayArg image, RealArg number) {
            ImageView view(image.h, "image", Access::Write);
            const double value = to_real(number, argument);
            // without_gil has returned, and so has taken the lock back, before allocated runs;
            // out_of_memory needs the lock to set the Python error.
            allocated(without_gil([&] { return in_place(view.get(), value); }), in_place_name);
        },
        py::arg("image"), py::arg(argument),
        (std::string("In place: ") + doc).c_str());
}

}  // namespace

void bind_tone(py::module_& m) {
    m.def(
        "apply_lookup_table",
        [](ArrayArg image, py::handle table) {
            ImageView view(image.h, "image", Access::Read);
            const imaging::ToneTable t = to_table(table);
            // The table lives on this stack frame, and its address stays valid because without_gil
            // returns only after the call has finished.
            Fl_RGB_Image* out = without_gil([&] { return imaging::apply_lookup_table(view.get(), &t); });
            return image_to_array(allocated(out, "apply_lookup_table"));
        },
        py::arg("image"), py::arg("table"),
        "New array with every byte v (alpha included) replaced by table[v] (256 values 0..255).");
    m.def(
        "apply_lookup_table_in_place",
        [](ArrayArg image, py::handle table) {
            ImageView view(image.h, "image", Access::Write);
            // The table is converted in full before the first pixel changes, so a bad table leaves
            // the image untouched. As t is a separate copy, a table that shares memory with the
            // image does not change midway either.
            const imaging::ToneTable t = to_table(table);
            allocated(without_gil([&] { return imaging::apply_lookup_table_in_place(view.get(), &t); }), "apply_lookup_table_in_place");
        },
        py::arg("image"), py::arg("table"),
        "In place: every byte v (alpha included) replaced by table[v] (256 values 0..255).");
    // With gamma 2, byte 64 becomes 255 x (64 / 255)^(1 / 2) = 127.75, which rounds to 128; 0 and
    // 255 stay where they are.
    def_curve(m, "adjust_gamma", "adjust_gamma_in_place", "gamma", imaging::adjust_gamma,
              imaging::adjust_gamma_in_place,
              "every byte v becomes 255 x (v / 255)^(1 / gamma), rounded half up, limited to "
              "0..255 (above 1 brightens the mid-tones; a negative gamma gives 255).");
    // With amount 50 the factor is 1.5: byte 101 gives 151.5 and rounds up to 152, while 200 gives
    // 300 and is limited to 255.
    def_curve(m, "adjust_brightness", "adjust_brightness_in_place", "amount",
              imaging::adjust_brightness, imaging::adjust_brightness_in_place,
              "every byte scaled by (100 + amount) percent, rounded half up, limited to 0..255 "
              "(0 changes nothing, -100 gives black).");
    // With amount 50, byte 100 lies 28 below the centre and moves to 42 below it, giving 86. With
    // amount -100 every byte ends at 128.
    def_curve(m, "adjust_contrast", "adjust_contrast_in_place", "amount", imaging::adjust_contrast,
              imaging::adjust_contrast_in_place,
              "every byte stretched around 128 by (100 + amount) percent, rounded half up, "
              "limited to 0..255 (0 changes nothing).");
    // Inversion takes no number, so it does not fit the Curve signature that def_curve needs and
    // is registered by hand.
    m.def(
        "invert",
        [](ArrayArg image) {
            ImageView view(image.h, "image", Access::Read);
            Fl_RGB_Image* out = without_gil([&] { return imaging::invert(view.get()); });
            return image_to_array(allocated(out, "invert"));
        },
        py::arg("image"), "New array with bytes 0..2 of every pixel complemented (255 - v); alpha kept.");
    m.def(
        "invert_in_place",
        [](ArrayArg image) {
            // Write access makes the change reach the caller's array, and applying the function
            // twice restores it, since 255 - (255 - v) = v.
            ImageView view(image.h, "image", Access::Write);
            allocated(without_gil([&] { return imaging::invert_in_place(view.get()); }), "invert_in_place");
        },
        py::arg("image"), "In place: bytes 0..2 of every pixel complemented (255 - v); alpha kept.");
}

}  // namespace imaging_python
