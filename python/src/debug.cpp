// Underscored helpers for the tests and the benchmark scripts: the pixel address an argument
// gives the toolkit (the zero-copy promise made visible), a toolkit-made image with the address
// of its pixel array, and the same calls timed in a C++ loop (bench/py_overhead.py compares them
// with the Python calls).
#include <chrono>
#include <string>

#include "args.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "frontend/vocabulary.h"
#include "handles.h"

namespace imaging_python {

namespace {

// Seconds per call of one operation run `repeats` times on the image in C++, results discarded.
double time_in_cpp(const std::string& operation, Fl_RGB_Image* image, long long repeats) {
    const std::uint32_t w = std::uint32_t(image->w()), h = std::uint32_t(image->h());
    // Runs the call `repeats` times and returns the mean: 0.5 s for 1000 repeats gives 0.0005. The
    // caller must make sure that repeats is at least 1, because it is the divisor.
    auto run = [&](auto&& call) {
        // steady_clock never goes backwards, so a change of the system time during the loop cannot
        // distort the result.
        const auto start = std::chrono::steady_clock::now();
        for (long long i = 0; i < repeats; ++i) call();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return took.count() / double(repeats);
    };
    // Each result is freed inside the timed loop, so the figure includes releasing the image, and
    // memory does not grow with the number of repeats.
    auto discard = [](Fl_RGB_Image* out) { imaging::discard_image(&out); };
    // The name is compared once, before the loop starts, so the string comparisons are not part of
    // the measured time.
    if (operation == "invert") return run([&] { discard(imaging::invert(image)); });
    if (operation == "flip_horizontal") return run([&] { discard(imaging::flip_horizontal(image)); });
    if (operation == "rotate_90_clockwise")
        return run([&] { discard(imaging::rotate_90_clockwise(image)); });
    if (operation == "crop") return run([&] { discard(imaging::crop(image, 1, 1, w - 2, h - 2)); });
    if (operation == "rescale")
        return run([&] {
            discard(imaging::rescale(image, w / 2, h / 2, imaging::ResizeFilterKind::Bilinear));
        });
    // Gamma 1.0 maps every byte to itself, so each repeat works on the same pixels as the first.
    if (operation == "adjust_gamma_in_place")
        return run([&] { imaging::adjust_gamma_in_place(image, 1.0); });
    // This changes the caller's image: an even number of repeats restores it, an odd number leaves
    // it inverted.
    if (operation == "invert_in_place") return run([&] { imaging::invert_in_place(image); });
    if (operation == "draw_line_aa")
        return run([&] { imaging::draw_line_aa(image, 0, 0, int(w) - 1, int(h) / 2, 0xFF8040FFu); });
    // This is reached while the interpreter lock is released. That works because bad_argument only
    // throws a C++ exception, which pybind11 turns into a ValueError after the lock is back. Code
    // that touches Python objects must not be added here.
    bad_argument("operation", "no C++ timing loop for \"" + operation + "\"");
}

}  // namespace

void bind_debug(py::module_& m) {
    // Builds only Python objects from tables in memory, so it keeps the interpreter lock
    // throughout.
    m.def(
        "_vocabulary",
        [] {
            py::dict out;
            py::list colours, filters, formats, presets;
            for (const frontend::NamedColour& c : frontend::colour_names())
                colours.append(py::make_tuple(c.name, c.rgba));
            // Each entry holds the accepted word, the main name of the value it stands for, and
            // whether the word is an alias. The formats below have the same layout.
            for (const auto& w : frontend::filter_words())
                filters.append(py::make_tuple(w.word, frontend::filter_name(w.value), w.alias));
            for (const auto& w : frontend::format_words())
                formats.append(py::make_tuple(w.word, frontend::format_word(w.value), w.alias));
            for (const char* p : frontend::preset_names()) presets.append(p);
            out["colours"] = colours;
            out["filters"] = filters;
            out["formats"] = formats;
            out["presets"] = presets;
            out["default_filter"] = frontend::filter_name(frontend::default_resize_filter);
            return out;
        },
        "The shared vocabulary's tables (colour names, filter, format and preset words, the "
        "default resize filter), as the command reads them too.");
    m.def("_pixel_address", &pixel_address, py::arg("image"),
          "The address of the pixels the toolkit is given for this image argument: the array's "
          "own buffer when it is used without copying.");
    m.def(
        "_filled_with_address",
        [](IntArg width, IntArg height, IntArg depth, ColourArg color) {
            Fl_RGB_Image* image = imaging::create_filled_image(
                to_u32(width, "width", 1), to_u32(height, "height", 1),
                to_u32(depth, "depth", 3), to_rgba(color.h, "color"));
            // Only the null check matters here; the returned pointer is the same image. It has to
            // come before data() is read.
            allocated(image, "_filled_with_address");
            // The address is taken before image_to_array receives the image. Inside the make_tuple
            // call it would not work, because C++ does not fix the order in which arguments are
            // evaluated.
            const auto address = reinterpret_cast<std::uintptr_t>(image->data()[0]);
            return py::make_tuple(image_to_array(image), address);
        },
        py::arg("width"), py::arg("height"), py::arg("depth") = 3, py::arg("color") = 0x000000FFu,
        "create_filled_image's array and the address of the pixel array the toolkit made.");
    m.def(
        "_time_in_cpp",
        [](const std::string& operation, ArrayArg image, IntArg repeats_arg) {
            // Write access is requested for every operation, since some of the names select one
            // that changes the image in place.
            ImageView view(image.h, "image", Access::Write);
            const long long repeats = to_integer(repeats_arg, "repeats");
            // Zero would divide by zero in the mean, and a negative count would run no call at
            // all.
            if (repeats < 1) bad_argument("repeats", "must be positive");
            return without_gil([&] { return time_in_cpp(operation, view.get(), repeats); });
        },
        py::arg("operation"), py::arg("image"), py::arg("repeats"),
        "Seconds per call of the operation run in a C++ loop on image (for bench/py_overhead.py).");
}

}  // namespace imaging_python
