// Argument conversion (see args.h).
#include "args.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "arrays.h"
#include "errors.h"
#include "frontend/vocabulary.h"

namespace imaging_python {

namespace {

std::string type_name(py::handle object) {
    return py::str(py::type::handle_of(object).attr("__name__"));
}

// An int or anything with __index__ (numpy integers), but neither bool nor numpy.bool_, nor an
// array (whose __index__ works for one element only).
bool is_integer(py::handle v) {
    // An exact int passes at once. bool is a subclass of int, so it misses this test and is
    // refused by the checks that follow.
    if (PyLong_CheckExact(v.ptr())) return true;
    return PyIndex_Check(v.ptr()) && !PyBool_Check(v.ptr()) &&
           std::strcmp(Py_TYPE(v.ptr())->tp_name, "numpy.bool_") != 0 &&
           !py::isinstance<py::array>(v);
}

// v (an integer) as Python writes it, however large.
std::string integer_text(py::handle v) {
    // The text comes from Python's own int conversion and not from a C++ integer, so callers can
    // report values that index_value could not store.
    return py::str(py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr())));
}

// v's value through __index__: TypeError unless v is an integer; false when it exceeds 64 bits.
bool index_value(py::handle v, const char* name, long long* value) {
    if (!is_integer(v))
        throw py::type_error(std::string(name) + ": expected an integer, got " + type_name(v));
    py::object as_int = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
    // __index__ is Python code that may raise; its own exception is passed on unchanged.
    if (!as_int) throw py::error_already_set();
    // On overflow the conversion returns -1 and raises nothing: 2**63 leaves *value at -1 and
    // overflow at 1. A caller that gets false must therefore not take *value for the number.
    int overflow = 0;
    *value = PyLong_AsLongLongAndOverflow(as_int.ptr(), &overflow);
    return overflow == 0;
}

// Ends in "got " so that the caller can append the value as text. A minimum of 1 gives "must be at
// least 1 and below 2^32, got ", a minimum of 0 "must be non-negative and below 2^32, got ".
std::string range_text(long long minimum) {
    return "must be " +
           (minimum > 0 ? "at least " + std::to_string(minimum) : std::string("non-negative")) +
           " and below 2^32, got ";
}

const char* const int32_range = "must fit in 32 bits (-2^31 .. 2^31 - 1), got ";

}  // namespace

long long to_integer(py::handle v, const char* name) {
    long long value = 0;
    if (!index_value(v, name, &value))
        bad_argument(name, "is far out of range, got " + integer_text(v));
    return value;
}

// The range is tested in 64 bits before the cast, which would otherwise wrap silently: 4294967296
// would become 0, and -1 would become 4294967295.
std::uint32_t to_u32(long long v, const char* name, long long minimum) {
    if (v < minimum || v > 0xFFFFFFFFll) bad_argument(name, range_text(minimum) + std::to_string(v));
    return static_cast<std::uint32_t>(v);
}

std::uint32_t to_u32(py::handle v, const char* name, long long minimum) {
    long long value = 0;
    // Only a value too large for 64 bits is reported here, through its Python text; the other
    // overload applies the actual limits to the rest.
    if (!index_value(v, name, &value)) bad_argument(name, range_text(minimum) + integer_text(v));
    return to_u32(value, name, minimum);
}

std::int32_t to_i32(long long v, const char* name) {
    // Both limits are widened to long long for the comparison, so 2147483648 is refused here and
    // does not turn negative in the cast.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        bad_argument(name, int32_range + std::to_string(v));
    return static_cast<std::int32_t>(v);
}

std::int32_t to_i32(py::handle v, const char* name) {
    long long value = 0;
    if (!index_value(v, name, &value)) bad_argument(name, int32_range + integer_text(v));
    return to_i32(value, name);
}

double to_real(py::handle v, const char* name) {
    // An exact float is returned as it is, NaN and infinities included; callers that need a finite
    // value have to test for it, as to_finite_float does.
    if (PyFloat_CheckExact(v.ptr())) return PyFloat_AS_DOUBLE(v.ptr());
    const PyNumberMethods* number = Py_TYPE(v.ptr())->tp_as_number;
    // Looks at the type's number slots without calling them. str has neither slot, so "1.5" is a
    // TypeError and is not parsed as a number.
    const bool numeric = number && (number->nb_float || number->nb_index);
    if (PyBool_Check(v.ptr()) || !numeric || py::isinstance<py::array>(v) ||
        std::strcmp(Py_TYPE(v.ptr())->tp_name, "numpy.bool_") == 0)
        throw py::type_error(std::string(name) + ": expected a number, got " + type_name(v));
    const double d = PyFloat_AsDouble(v.ptr());
    // -1.0 is both a valid result and the error marker of PyFloat_AsDouble, so only a pending
    // Python exception tells a failure from the number -1.
    if (d == -1.0 && PyErr_Occurred()) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
            // An int such as 10**400 ends here. Python's OverflowError is cleared before
            // bad_argument raises the error that carries the argument's name.
            PyErr_Clear();
            bad_argument(name, "is beyond the range of a float, got " + integer_text(v));
        }
        throw py::error_already_set();
    }
    return d;
}

float to_float(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    // Converting a double outside float's range is undefined behaviour in C++, so the two range
    // tests must come before the cast: 1e39 becomes infinity here. NaN fails both comparisons and
    // is dealt with first.
    if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

float to_finite_float(double v, const char* name) {
    const float f = to_float(v);
    // Testing the float and not the double also refuses 1e39, which is finite as a double but
    // infinite after to_float.
    if (!std::isfinite(f)) bad_argument(name, "must be a finite number, got " + std::to_string(v));
    return f;
}

void check_image_size(std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                      const char* what) {
    if (!frontend::image_fits(width, height, depth))
        bad_argument(what, frontend::image_size_refusal(width, height, depth));
}

namespace {

[[noreturn]] void bad_colour(const char* name, const std::string& got) {
    bad_argument(name, "expected a colour: an int 0xRRGGBBAA (0 .. 0xFFFFFFFF), a string "
                       "\"#RGB\", \"#RRGGBB\", \"#RRGGBBAA\", \"0xRRGGBBAA\" or a name (" +
                           frontend::colour_name_list() +
                           "), or a sequence (r, g, b) or (r, g, b, a) of 0 .. 255; got " + got);
}

// Python counts text and bytes as sequences, so to_rgba needs this test to keep b"abc" from being
// read as the colour (97, 98, 99).
bool is_text(py::handle object) {
    return PyUnicode_Check(object.ptr()) || PyBytes_Check(object.ptr()) ||
           PyByteArray_Check(object.ptr());
}

}  // namespace

// A tuple of another length or with unsuitable items gives false, not an error. Lists give false
// too, although to_rgba accepts them as colours.
bool is_colour_tuple(py::handle object) {
    if (!PyTuple_Check(object.ptr())) return false;
    const Py_ssize_t n = PyTuple_GET_SIZE(object.ptr());
    if (n != 3 && n != 4) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::handle part = PyTuple_GET_ITEM(object.ptr(), i);
        long long v = 0;
        // is_integer goes first so that a float or bool item ends in false; index_value alone
        // would raise a TypeError for it.
        if (!is_integer(part) || !index_value(part, "color", &v) || v < 0 || v > 255) return false;
    }
    return true;
}

// The kinds are tried in turn: text, integer, then sequence. bad_colour never returns, which is
// why the function may end in a call to it without a return value.
imaging::Rgba to_rgba(py::handle colour, const char* name) {
    if (PyUnicode_Check(colour.ptr())) {
        frontend::Colour c;
        if (!frontend::parse_colour(colour.cast<std::string>(), &c))
            bad_colour(name, py::repr(colour));
        return c.rgba;
    }
    if (is_integer(colour)) {
        long long v = 0;
        // The int is used as it stands, with alpha in the lowest byte: 0xFF0000 means 0x00FF0000,
        // which is green with alpha 0, and not red.
        if (!index_value(colour, name, &v) || v < 0 || v > 0xFFFFFFFFll)
            bad_colour(name, py::repr(colour));
        return static_cast<imaging::Rgba>(v);
    }
    if (!is_text(colour) && PySequence_Check(colour.ptr())) {
        const Py_ssize_t n = PySequence_Size(colour.ptr());
        if (n < 0) throw py::error_already_set();
        if (n != 3 && n != 4) bad_colour(name, py::repr(colour));
        std::uint32_t v = 0;
        for (Py_ssize_t i = 0; i < 4; ++i) {
            // A missing fourth part counts as alpha 255, so (255, 128, 0) gives 0xFF8000FF.
            long long c = 255;
            if (i < n) {
                py::object part = py::reinterpret_steal<py::object>(
                    PySequence_GetItem(colour.ptr(), i));
                if (!part) throw py::error_already_set();
                if (!is_integer(part)) bad_colour(name, py::repr(colour));
                // A part beyond 64 bits is set to -1, so the range check below refuses it like any
                // other bad value.
                if (!index_value(part, name, &c)) c = -1;
            }
            if (c < 0 || c > 255) bad_colour(name, py::repr(colour));
            // Each step moves the earlier parts up by one byte, so the first ends in the top byte:
            // 16, 32, 48 and 255 build 0x102030FF.
            v = (v << 8) | std::uint32_t(c);
        }
        return v;
    }
    if (PyBool_Check(colour.ptr())) bad_colour(name, "bool");
    bad_colour(name, type_name(colour));
}

imaging::ResizeFilterKind to_filter(py::handle filter, const char* name) {
    imaging::ResizeFilterKind kind{};
    if (PyUnicode_Check(filter.ptr())) {
        // An unknown word does not fail here; it falls through to the shared bad_argument at the
        // end, as does a number outside 0 .. 4.
        if (frontend::parse_filter(filter.cast<std::string>(), &kind)) return kind;
    } else if (is_integer(filter)) {
        const long long v = to_integer(filter, name);
        // The bound keeps the cast within the five numbers that both messages name; a change to
        // the range has to reach all three places.
        if (v >= 0 && v < 5) return static_cast<imaging::ResizeFilterKind>(v);
    } else {
        throw py::type_error(std::string(name) + ": expected imaging.Filter, a filter name (" +
                             frontend::word_list(frontend::filter_words()) +
                             ") or 0 .. 4, got " + type_name(filter));
    }
    bad_argument(name, "expected imaging.Filter or one of " +
                           frontend::word_list(frontend::filter_words()) + " (or 0 .. 4), got " +
                           std::string(py::repr(filter)));
}

// Arrays are tested before buffers because a numpy array is a buffer too, and ByteView refuses
// element types other than uint8, while the array branch takes integers of any width.
std::vector<std::uint8_t> to_byte_values(py::handle values, const char* name, std::size_t count) {
    const std::string expected = std::to_string(count) +
                                 " values 0 .. 255 (a uint8 or integer array, bytes, or a "
                                 "sequence of ints)";
    std::vector<std::uint8_t> out;
    // Runs before any value is read in each branch, so a wrong length is reported ahead of a bad
    // entry, and the array loops can rely on having count elements.
    auto check_count = [&](std::size_t n) {
        if (n != count)
            bad_argument(name, "expected " + expected + ", got " + std::to_string(n) + " values");
    };
    auto check_value = [&](std::size_t i, const std::string& text, bool in_range) {
        if (!in_range)
            bad_argument(name, "entry " + std::to_string(i) + " is " + text +
                                   ", outside 0 .. 255");
    };
    if (py::isinstance<py::array>(values)) {
        py::array a = py::reinterpret_borrow<py::array>(values);
        const char kind = a.dtype().kind();
        // Kinds 'i' and 'u' are the signed and unsigned integers; bool and float arrays are
        // refused even if their values would fit.
        if (kind != 'i' && kind != 'u')
            throw py::type_error(std::string(name) + ": expected " + expected + ", got " +
                                 std::string(py::str(a.dtype())) + " array");
        // Only the total number of elements matters, not the shape: a 16 x 16 array passes for a
        // count of 256 and is read row by row.
        check_count(std::size_t(a.size()));
        // Unsigned values are compared before any conversion to a signed type.
        if (kind == 'u') {
            // The conversion yields contiguous elements in C order, so data()[i] is right for
            // strided and transposed arrays as well.
            auto u = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>(a);
            for (std::size_t i = 0; i < count; ++i) {
                check_value(i, std::to_string(u.data()[i]), u.data()[i] <= 255);
                out.push_back(std::uint8_t(u.data()[i]));
            }
        } else {
            auto s = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>(a);
            for (std::size_t i = 0; i < count; ++i) {
                check_value(i, std::to_string(s.data()[i]), s.data()[i] >= 0 && s.data()[i] <= 255);
                out.push_back(std::uint8_t(s.data()[i]));
            }
        }
        return out;
    }
    if (PyObject_CheckBuffer(values.ptr()) && !PyUnicode_Check(values.ptr())) {
        ByteView bytes(values, name, expected.c_str());
        check_count(bytes.size());
        // The bytes are copied while the view still holds the buffer, so the result does not
        // depend on the object afterwards.
        return std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size());
    }
    if (PyUnicode_Check(values.ptr()) || !PySequence_Check(values.ptr()))
        throw py::type_error(std::string(name) + ": expected " + expected + ", got " +
                             type_name(values));
    const Py_ssize_t n = PySequence_Size(values.ptr());
    if (n < 0) throw py::error_already_set();
    check_count(std::size_t(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object v = py::reinterpret_steal<py::object>(PySequence_GetItem(values.ptr(), i));
        if (!v) throw py::error_already_set();
        if (!is_integer(v))
            throw py::type_error(std::string(name) + ": expected " + expected + "; entry " +
                                 std::to_string(i) + " is " + type_name(v));
        long long x = 0;
        const bool fits = index_value(v, name, &x);
        // check_value raises before the cast below can cut x down to a byte. When fits is false, x
        // is no usable number, so the message takes its text from v.
        check_value(std::size_t(i), integer_text(v), fits && x >= 0 && x <= 255);
        out.push_back(std::uint8_t(x));
    }
    return out;
}

}  // namespace imaging_python
