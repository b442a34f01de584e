// Anti-aliased lines (one, or a list through draw_lines_aa), plain lines and polygon fill. All
// draw into the caller's array in place.
#include <cstdio>
#include <vector>

#include "args.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "handles.h"

namespace imaging_python {

namespace {

using api = py::detail::npy_api;

// An integer array argument of shape (n, columns) as int64 values (an empty sequence is n = 0).
py::array_t<long long> integer_rows(py::handle object, const char* name, py::ssize_t columns,
                                    const char* what) {
    const auto& numpy = api::get();
    PyObject* raw = numpy.PyArray_FromAny_(object.ptr(), nullptr, 0, 0, api::NPY_ARRAY_ENSUREARRAY_,
                                           nullptr);
    if (!raw) {
        if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
        PyErr_Clear();
        raw = nullptr;
    }
    const std::string expected = std::string(name) + ": expected an integer array of shape (n, " +
                                 std::to_string(columns) + ") of " + what;
    if (!raw) throw py::type_error(expected);
    py::array array = py::reinterpret_steal<py::array>(raw);
    if (array.size() == 0 && array.ndim() <= 2) return py::array_t<long long>(std::vector<py::ssize_t>{0, columns});
    const char kind = array.dtype().kind();
    if ((kind != 'i' && kind != 'u') || array.ndim() != 2 || array.shape(1) != columns)
        throw py::type_error(expected + ", got " + std::string(py::str(array.dtype())) +
                             " array with " + std::to_string(array.ndim()) + " dimensions");
    return py::array_t<long long, py::array::c_style | py::array::forcecast>(array);
}

// The colours argument of draw_lines_aa: one colour for all lines, or one per line.
std::vector<imaging::Rgba> line_colours(py::handle colors, std::size_t n) {
    std::vector<imaging::Rgba> out;
    const bool many = PyList_Check(colors.ptr()) || py::isinstance<py::array>(colors);
    if (!many) {
        out.assign(n, to_rgba(colors, "colors"));
        return out;
    }
    if (py::isinstance<py::array>(colors)) {
        py::array a = py::reinterpret_borrow<py::array>(colors);
        const char kind = a.dtype().kind();
        if (a.ndim() == 0) {
            out.assign(n, to_rgba(py::int_(py::reinterpret_borrow<py::object>(colors)), "colors"));
            return out;
        }
        if (a.ndim() != 1 || (kind != 'i' && kind != 'u'))
            throw py::type_error("colors: expected one colour or a 1-D integer array of n "
                                 "0xRRGGBBAA values, got " + std::string(py::str(a.dtype())) +
                                 " array with " + std::to_string(a.ndim()) + " dimensions");
        if (std::size_t(a.shape(0)) != n)
            bad_argument("colors", "has " + std::to_string(a.shape(0)) + " colours for " +
                                       std::to_string(n) + " lines");
        auto values = py::array_t<long long, py::array::c_style | py::array::forcecast>(a);
        const long long* v = values.data();
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (v[i] < 0 || v[i] > 0xFFFFFFFFll)
                bad_argument("colors", "colour " + std::to_string(i) + " is " +
                                           std::to_string(v[i]) + ", outside 0 .. 0xFFFFFFFF");
            out[i] = static_cast<imaging::Rgba>(v[i]);
        }
        return out;
    }
    py::list list = py::reinterpret_borrow<py::list>(colors);
    if (list.size() != n)
        bad_argument("colors", "has " + std::to_string(list.size()) + " colours for " +
                                   std::to_string(n) + " lines");
    out.reserve(n);
    for (py::handle c : list) out.push_back(to_rgba(c, "colors"));
    return out;
}

// The single-line calls share their arguments and checks; only the drawing differs.
using LineDrawer = void (*)(Fl_RGB_Image*, int, int, int, int, imaging::Rgba);
template <LineDrawer draw>
void draw_one_line(ArrayArg image, long long x1, long long y1, long long x2, long long y2,
                   ColourArg color) {
    ImageView view(image.h, "image", Access::Write);
    const int a = to_i32(x1, "x1"), b = to_i32(y1, "y1"), c = to_i32(x2, "x2"),
              d = to_i32(y2, "y2");
    const imaging::Rgba rgba = to_rgba(color.h, "color");
    without_gil([&] { draw(view.get(), a, b, c, d, rgba); });
}

}  // namespace

void bind_lines(py::module_& m) {
    m.def(
        "draw_line_aa",
        draw_one_line<imaging::draw_line_aa>,
        py::arg("image"), py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"),
        py::arg("color") = 0xFFFFFFFFu,
        "Draws a Wu-style anti-aliased line from (x1, y1) to (x2, y2) into image in place (the end "
        "point's column, or row when steep, is not painted; the colour's alpha is its opacity; "
        "only bytes 0..2 of a pixel are written).");
    m.def(
        "draw_lines_aa",
        [](ArrayArg image, py::handle lines, py::handle colors) {
            ImageView view(image.h, "image", Access::Write);
            const py::array_t<long long> rows = integer_rows(lines, "lines", 4, "x1, y1, x2, y2");
            const std::size_t n = std::size_t(rows.shape(0));
            const std::vector<imaging::Rgba> colours = line_colours(colors, n);
            std::vector<imaging::AaLine> list(n);
            const long long* v = rows.data();
            static const char* const names[4] = {"lines[:, 0] (x1)", "lines[:, 1] (y1)",
                                                 "lines[:, 2] (x2)", "lines[:, 3] (y2)"};
            for (std::size_t i = 0; i < n; ++i) {
                std::int32_t c[4];
                for (int k = 0; k < 4; ++k) c[k] = to_i32(v[i * 4 + k], names[k]);
                list[i] = imaging::AaLine{c[0], c[1], c[2], c[3], colours[i]};
            }
            without_gil([&] { imaging::draw_lines_aa(view.get(), list.data(), list.size()); });
        },
        py::arg("image"), py::arg("lines"), py::arg("colors") = 0xFFFFFFFFu,
        "Draws n anti-aliased lines, rows (x1, y1, x2, y2) of the (n, 4) integer array lines, "
        "into image in place: exactly the bytes of draw_line_aa for each line in order, on all "
        "threads. colors is one colour (an int, a string or an (r, g, b[, a]) tuple) or a list "
        "or 1-D integer array of n colours.");
    m.def(
        "draw_line",
        draw_one_line<imaging::draw_line>,
        py::arg("image"), py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"),
        py::arg("color") = 0xFFFFFFFFu,
        "Draws a one-pixel line from (x1, y1) to (x2, y2), both ends included, into image in "
        "place: alpha 255 stores the colour, other alphas blend, alpha 0 changes nothing.");
    m.def(
        "fill_polygon",
        [](ArrayArg image, py::handle corners, ColourArg color) {
            ImageView view(image.h, "image", Access::Write);
            const py::array_t<long long> rows = integer_rows(corners, "corners", 2, "x, y");
            const std::size_t n = std::size_t(rows.shape(0));
            if (n < 3)
                bad_argument("corners", "a polygon needs at least 3 corners, got " +
                                            std::to_string(n));
            if (n > 0xFFFFFFFFull) bad_argument("corners", "too many corners");
            std::vector<imaging::PolygonVertex> list(n);
            const long long* v = rows.data();
            for (std::size_t i = 0; i < n; ++i)
                list[i] = {to_i32(v[2 * i], "corners[:, 0] (x)"),
                           to_i32(v[2 * i + 1], "corners[:, 1] (y)")};
            // The toolkit takes red in bits 8-15, green in 16-23, blue in 24-31.
            const imaging::Rgba rgba = to_rgba(color.h, "color");
            const std::uint32_t reversed = ((rgba >> 24) & 0xFFu) << 8 |
                                           ((rgba >> 16) & 0xFFu) << 16 |
                                           ((rgba >> 8) & 0xFFu) << 24;
            // The crossings it prints come after anything Python printed before.
            py::object out = py::module_::import("sys").attr("stdout");
            if (!out.is_none()) out.attr("flush")();
            without_gil([&] {
                imaging::fill_polygon(view.get(), list.data(), std::uint32_t(n), reversed);
                std::fflush(stdout);
            });
        },
        py::arg("image"), py::arg("corners"), py::arg("color") = 0xFFFFFFFFu,
        "Fills the polygon of the (n, 2) integer array corners (n >= 3, the last joins the first) "
        "even-odd at each row's integer coordinate with color's red, green, blue, in place; "
        "prints each row's sorted crossings (\"%.2f, \" each, a line per row) on standard output.");
}

}  // namespace imaging_python
