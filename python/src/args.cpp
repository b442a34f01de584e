// Argument conversion (see args.h).
#include "args.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "errors.h"

namespace imaging_python {

std::uint32_t to_u32(long long v, const char* name, long long minimum) {
    if (v < minimum || v > 0xFFFFFFFFll)
        bad_argument(name, "must be " +
                               (minimum > 0 ? "at least " + std::to_string(minimum)
                                            : std::string("non-negative")) +
                               " and below 2^32, got " + std::to_string(v));
    return static_cast<std::uint32_t>(v);
}

std::int32_t to_i32(long long v, const char* name) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        bad_argument(name, "must fit in 32 bits (-2^31 .. 2^31 - 1), got " + std::to_string(v));
    return static_cast<std::int32_t>(v);
}

float to_float(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

float to_finite_float(double v, const char* name) {
    const float f = to_float(v);
    if (!std::isfinite(f)) bad_argument(name, "must be a finite number, got " + std::to_string(v));
    return f;
}

void check_image_size(std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                      const char* what) {
    const std::uint64_t limit = 0x7FFFFFFF;
    if (width > limit || height > limit || depth > limit ||
        (width && height && depth && width * height > 0xFFFFFFFFull / depth))
        bad_argument(what, "a " + std::to_string(width) + " x " + std::to_string(height) + " x " +
                               std::to_string(depth) +
                               " image needs 2^32 bytes or more, beyond the toolkit's limit");
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void bad_colour(const char* name, const std::string& got) {
    bad_argument(name, "expected a colour: an int 0xRRGGBBAA (0 .. 0xFFFFFFFF), a string "
                       "\"#RRGGBB\" or \"#RRGGBBAA\", or a tuple (r, g, b) or (r, g, b, a) of "
                       "0 .. 255; got " + got);
}

}  // namespace

imaging::Rgba to_rgba(py::handle colour, const char* name) {
    if (PyLong_Check(colour.ptr()) && !PyBool_Check(colour.ptr())) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(colour.ptr(), &overflow);
        if (overflow || v < 0 || v > 0xFFFFFFFFll) bad_colour(name, py::repr(colour));
        return static_cast<imaging::Rgba>(v);
    }
    if (PyUnicode_Check(colour.ptr())) {
        const std::string text = colour.cast<std::string>();
        if ((text.size() == 7 || text.size() == 9) && text[0] == '#') {
            std::uint32_t v = 0;
            for (std::size_t i = 1; i < text.size(); ++i) {
                const int digit = hex_digit(text[i]);
                if (digit < 0) bad_colour(name, py::repr(colour));
                v = (v << 4) | std::uint32_t(digit);
            }
            return text.size() == 7 ? (v << 8) | 0xFFu : v;
        }
        bad_colour(name, py::repr(colour));
    }
    if (PyTuple_Check(colour.ptr()) || PyList_Check(colour.ptr())) {
        const py::sequence parts = py::reinterpret_borrow<py::sequence>(colour);
        if (parts.size() != 3 && parts.size() != 4) bad_colour(name, py::repr(colour));
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            long long c = 255;
            if (i < parts.size()) {
                py::handle part = parts[i];
                if (!PyIndex_Check(part.ptr()) || PyBool_Check(part.ptr()))
                    bad_colour(name, py::repr(colour));
                c = py::int_(py::reinterpret_borrow<py::object>(part)).cast<long long>();
            }
            if (c < 0 || c > 255) bad_colour(name, py::repr(colour));
            v = (v << 8) | std::uint32_t(c);
        }
        return v;
    }
    // numpy integer scalars and anything else with __index__.
    if (PyIndex_Check(colour.ptr()) && !PyBool_Check(colour.ptr())) {
        py::int_ as_int = py::reinterpret_steal<py::int_>(PyNumber_Index(colour.ptr()));
        if (!as_int) throw py::error_already_set();
        return to_rgba(as_int, name);
    }
    bad_colour(name, std::string(py::str(py::type::handle_of(colour).attr("__name__"))));
}

imaging::ResizeFilterKind to_filter(py::handle filter, const char* name) {
    static const char* const names[] = {"box", "bilinear", "bicubic", "lanczos3", "bspline"};
    if (PyUnicode_Check(filter.ptr())) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(filter.ptr(), &size);
        if (!text) throw py::error_already_set();
        std::string lower(text, std::size_t(size));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::uint32_t k = 0; k < 5; ++k)
            if (lower == names[k]) return static_cast<imaging::ResizeFilterKind>(k);
    } else if (PyLong_Check(filter.ptr()) && !PyBool_Check(filter.ptr())) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(filter.ptr(), &overflow);
        if (!overflow && v >= 0 && v < 5) return static_cast<imaging::ResizeFilterKind>(v);
    }
    bad_argument(name, "expected imaging.Filter or one of \"box\", \"bilinear\", \"bicubic\", "
                       "\"lanczos3\", \"bspline\" (or 0 .. 4), got " +
                           std::string(py::repr(filter)));
}

}  // namespace imaging_python
