// Anti-aliased lines (one, or a list through draw_lines_aa), plain lines and polygon fill. All
// draw into the caller's array in place.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "args.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "handles.h"

namespace imaging_python {

namespace {

using api = py::detail::npy_api;

// What `draw` writes on the C library's standard output, caught in memory instead (the polygon
// fill prints its crossings there). The stream is swapped for the call, one call at a time; the
// process's descriptor 1 is never touched.
template <typename Draw>
std::string crossings_of(Draw&& draw) {
    static std::mutex swap_mutex;
    // stdout belongs to the whole process. If two swaps overlapped, the second would save the
    // first one's memory stream as the real one and put it back after it was closed.
    std::lock_guard<std::mutex> lock(swap_mutex);
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* memory = open_memstream(&buffer, &size);
    // Nothing has been swapped yet, so there is nothing to restore.
    if (!memory) throw std::bad_alloc();
    std::fflush(stdout);
    FILE* const real = stdout;
    // This relies on stdout being an assignable variable, as it is in glibc. Until it is set back,
    // anything else in the process that prints through stdout lands in the buffer too.
    stdout = memory;
    try {
        draw();
    } catch (...) {
        // The real stream goes back before the memory stream is closed, so stdout never points at
        // a closed FILE. The same order holds on the normal path.
        stdout = real;
        std::fclose(memory);
        std::free(buffer);
        throw;
    }
    stdout = real;
    // open_memstream brings buffer and size up to date only on a flush or close, so the text is
    // read after fclose. The buffer was allocated with malloc and is the caller's to free.
    std::fclose(memory);
    std::string text(buffer ? buffer : "", size);
    std::free(buffer);
    return text;
}

// An integer array argument of shape (n, columns) as int64 values (an empty sequence is n = 0).
// Unsigned values are checked before the conversion, so that 2^63 and above are named as they are.
py::array_t<long long> integer_rows(py::handle object, const char* name, py::ssize_t columns,
                                    const char* what) {
    const auto& numpy = api::get();
    // With no dtype and no depth limits NumPy picks the type itself, so the checks below see what
    // the caller really passed instead of a silent conversion.
    PyObject* raw = numpy.PyArray_FromAny_(object.ptr(), nullptr, 0, 0, api::NPY_ARRAY_ENSUREARRAY_,
                                           nullptr);
    if (!raw) {
        // Running out of memory is passed on as it is. Other conversion errors, such as those of
        // ragged lists, are cleared and replaced by the message that names the expected shape.
        if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
        PyErr_Clear();
        raw = nullptr;
    }
    const std::string expected = std::string(name) + ": expected an integer array of shape (n, " +
                                 std::to_string(columns) + ") of " + what;
    if (!raw) throw py::type_error(expected);
    // PyArray_FromAny returns a new reference, so it is taken over with steal; borrowing would
    // leak the array.
    py::array array = py::reinterpret_steal<py::array>(raw);
    // An empty list becomes a float64 array of shape (0,), which the type check below would
    // refuse. It is returned as (0, columns), so that callers can read shape(0) as n.
    if (array.size() == 0 && array.ndim() <= 2) return py::array_t<long long>(std::vector<py::ssize_t>{0, columns});
    const char kind = array.dtype().kind();
    // Only signed and unsigned integers pass. Floats and booleans are refused, so a coordinate of
    // 1.5 is not cut to 1.
    if ((kind != 'i' && kind != 'u') || array.ndim() != 2 || array.shape(1) != columns)
        throw py::type_error(expected + ", got " + std::string(py::str(array.dtype())) +
                             " array with " + std::to_string(array.ndim()) + " dimensions");
    // Without this check the uint64 value 2^64 - 1 would turn into -1 in the conversion below and
    // pass as a valid coordinate.
    if (kind == 'u') {
        auto u = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>(array);
        for (py::ssize_t i = 0; i < u.size(); ++i)
            if (u.data()[i] > std::uint64_t(INT32_MAX))
                bad_argument(name, "value " + std::to_string(u.data()[i]) + " at row " +
                                       std::to_string(i / columns) +
                                       " does not fit in 32 bits (-2^31 .. 2^31 - 1)");
    }
    // The result is contiguous int64 in row order, which lets callers index it as v[i * columns +
    // k]. Signed values are not range-checked here; callers do that with to_i32.
    return py::array_t<long long, py::array::c_style | py::array::forcecast>(array);
}

// The colours argument of draw_lines_aa: one colour for all lines (an int, a colour word, or a
// tuple (r, g, b[, a]) of integers), or one per line (any other sequence: a list, a tuple of
// colours, a 1-D integer array).
std::vector<imaging::Rgba> line_colours(py::handle colors, std::size_t n) {
    std::vector<imaging::Rgba> out;
    // Arrays are handled before the general sequence test, so their values are read in bulk and
    // their dtype can be checked. A returned list has exactly n entries.
    if (py::isinstance<py::array>(colors)) {
        py::array a = py::reinterpret_borrow<py::array>(colors);
        const char kind = a.dtype().kind();
        if (a.ndim() == 0) {
            out.assign(n, to_rgba(colors, "colors"));
            return out;
        }
        if (a.ndim() != 1 || (kind != 'i' && kind != 'u'))
            throw py::type_error("colors: expected one colour or a 1-D integer array of n "
                                 "0xRRGGBBAA values, got " + std::string(py::str(a.dtype())) +
                                 " array with " + std::to_string(a.ndim()) + " dimensions");
        // The length must match exactly: an array with one colour is not spread over 3 lines. The
        // check also keeps the loops below within the data.
        if (std::size_t(a.shape(0)) != n)
            bad_argument("colors", "has " + std::to_string(a.shape(0)) + " colours for " +
                                       std::to_string(n) + " lines");
        out.resize(n);
        auto bad = [&](std::size_t i, const std::string& v) {
            bad_argument("colors", "colour " + std::to_string(i) + " is " + v +
                                       ", outside 0 .. 0xFFFFFFFF");
        };
        // The two branches keep the comparison in the array's own signedness, so a uint64 value of
        // 2^63 or more is reported as itself and not as a negative number.
        if (kind == 'u') {
            auto values = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>(a);
            for (std::size_t i = 0; i < n; ++i) {
                if (values.data()[i] > 0xFFFFFFFFull) bad(i, std::to_string(values.data()[i]));
                out[i] = static_cast<imaging::Rgba>(values.data()[i]);
            }
        } else {
            auto values = py::array_t<long long, py::array::c_style | py::array::forcecast>(a);
            for (std::size_t i = 0; i < n; ++i) {
                // A signed -1 cast to Rgba would become 0xFFFFFFFF, opaque white, so negative
                // values are refused before the cast.
                if (values.data()[i] < 0 || values.data()[i] > 0xFFFFFFFFll)
                    bad(i, std::to_string(values.data()[i]));
                out[i] = static_cast<imaging::Rgba>(values.data()[i]);
            }
        }
        return out;
    }
    // Strings and bytes are sequences in Python too, so they are excluded by name; "red" would
    // otherwise count as three colours. A tuple that is_colour_tuple accepts is one colour, even
    // when its length equals n.
    const bool many = !PyUnicode_Check(colors.ptr()) && !is_colour_tuple(colors) &&
                      !PyBytes_Check(colors.ptr()) && PySequence_Check(colors.ptr());
    if (!many) {
        // The colour is converted even when n is 0, so a bad one is still reported when there are
        // no lines.
        out.assign(n, to_rgba(colors, "colors"));
        return out;
    }
    const Py_ssize_t count = PySequence_Size(colors.ptr());
    if (count < 0) throw py::error_already_set();
    if (std::size_t(count) != n)
        bad_argument("colors", "has " + std::to_string(count) + " colours for " +
                                   std::to_string(n) + " lines");
    out.reserve(n);
    for (Py_ssize_t i = 0; i < count; ++i) {
        // PySequence_GetItem returns a new reference, or null with an error set, for example when
        // a sequence written in Python fails to give the item.
        py::object c = py::reinterpret_steal<py::object>(PySequence_GetItem(colors.ptr(), i));
        if (!c) throw py::error_already_set();
        out.push_back(to_rgba(c, "colors"));
    }
    return out;
}

// The single-line calls share their arguments and checks; only the drawing differs.
using LineDrawer = void (*)(Fl_RGB_Image*, int, int, int, int, imaging::Rgba);
// The drawing function is a template argument, so each instance is a plain function that m.def can
// take directly, with its parameter types read from the signature.
template <LineDrawer draw>
void draw_one_line(ArrayArg image, IntArg x1, IntArg y1, IntArg x2, IntArg y2,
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
            // This needs n from the rows, so lines is checked before colors.
            const std::vector<imaging::Rgba> colours = line_colours(colors, n);
            // The whole list is converted before the first pixel is drawn, so a bad value in the
            // last row leaves the image unchanged.
            std::vector<imaging::AaLine> list(n);
            const long long* v = rows.data();
            static const char* const names[4] = {"lines[:, 0] (x1)", "lines[:, 1] (y1)",
                                                 "lines[:, 2] (x2)", "lines[:, 3] (y2)"};
            for (std::size_t i = 0; i < n; ++i) {
                std::int32_t c[4];
                // The error names the column: for row 2 and k = 1 the value is v[9], reported as
                // y1.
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
        [](ArrayArg image, py::handle corners, ColourArg color, bool print_crossings) {
            ImageView view(image.h, "image", Access::Write);
            const py::array_t<long long> rows = integer_rows(corners, "corners", 2, "x, y");
            const std::size_t n = std::size_t(rows.shape(0));
            // This also catches an empty argument, which integer_rows returns as 0 rows.
            if (n < 3)
                bad_argument("corners", "a polygon needs at least 3 corners, got " +
                                            std::to_string(n));
            // The count is cast to 32 bits for the fill, where 2^32 + 3 corners would turn into 3.
            if (n > 0xFFFFFFFFull) bad_argument("corners", "too many corners");
            std::vector<imaging::PolygonVertex> list(n);
            const long long* v = rows.data();
            for (std::size_t i = 0; i < n; ++i)
                list[i] = {to_i32(v[2 * i], "corners[:, 0] (x)"),
                           to_i32(v[2 * i + 1], "corners[:, 1] (y)")};
            // The toolkit takes red in bits 8-15, green in 16-23, blue in 24-31.
            const imaging::Rgba rgba = to_rgba(color.h, "color");
            // Each channel is moved on its own and alpha is dropped: 0x11223344 becomes
            // 0x33221100.
            const std::uint32_t reversed = ((rgba >> 24) & 0xFFu) << 8 |
                                           ((rgba >> 16) & 0xFFu) << 16 |
                                           ((rgba >> 8) & 0xFFu) << 24;
            // The output is caught even when print_crossings is false, because the fill prints in
            // either case and the text would otherwise reach the real stdout. The swap lock is
            // waited for without the GIL.
            const std::string text = without_gil([&] {
                return crossings_of([&] {
                    imaging::fill_polygon(view.get(), list.data(), std::uint32_t(n), reversed);
                });
            });
            // The text goes through Python's sys.stdout, so a redirection made in Python applies
            // to it; sys.stdout can be None in a process without a console. The polygon is already
            // drawn by now, so an exception from write does not undo it.
            if (print_crossings && !text.empty()) {
                py::object out = py::module_::import("sys").attr("stdout");
                if (!out.is_none()) out.attr("write")(py::str(text));
            }
        },
        py::arg("image"), py::arg("corners"), py::arg("color") = 0xFFFFFFFFu,
        py::arg("print_crossings") = true,
        "Fills the polygon of the (n, 2) integer array corners (n >= 3, the last joins the first) "
        "even-odd at each row's integer coordinate with color's red, green, blue, in place; "
        "writes each row's sorted crossings (\"%.2f, \" each, a line per row) to sys.stdout, "
        "unless print_crossings is False.");
}

}  // namespace imaging_python
