// Argument types that only name what they accept in the signatures pybind11 writes into the
// docstrings (numpy.ndarray, a colour, a filter); the functions convert them with the argument's
// name in every message (arrays.h, args.h).
#ifndef IMAGING_PYTHON_HANDLES_H
#define IMAGING_PYTHON_HANDLES_H

#include <pybind11/pybind11.h>

namespace imaging_python {

namespace py = pybind11;

struct ArrayArg {  // a numpy uint8 array (or, where read, anything numpy turns into one)
    py::handle h;
};
struct ColourArg {  // 0xRRGGBBAA, "#RRGGBB[AA]" or (r, g, b[, a])
    py::handle h;
};
struct FilterArg {  // imaging.Filter, its name or its number
    py::handle h;
};
struct RealArg {  // a number: float, int or anything with __float__ (converted with the name)
    py::handle h;
    operator py::handle() const { return h; }
};
struct IntArg {  // an int or anything with __index__ (converted with the argument's name)
    py::handle h;
    operator py::handle() const { return h; }
};

}  // namespace imaging_python

namespace pybind11 {
namespace detail {

#define IMAGING_PYTHON_HANDLE_CASTER(Type, text)                         \
    template <>                                                          \
    struct type_caster<imaging_python::Type> {                           \
        PYBIND11_TYPE_CASTER(imaging_python::Type, const_name(text));    \
        bool load(handle src, bool) {                                    \
            value.h = src;                                               \
            return static_cast<bool>(src);                               \
        }                                                                \
    };

IMAGING_PYTHON_HANDLE_CASTER(ArrayArg, "numpy.ndarray")
IMAGING_PYTHON_HANDLE_CASTER(ColourArg, "int | str | tuple")
IMAGING_PYTHON_HANDLE_CASTER(FilterArg, "Filter | str")
IMAGING_PYTHON_HANDLE_CASTER(IntArg, "int")
IMAGING_PYTHON_HANDLE_CASTER(RealArg, "float")

#undef IMAGING_PYTHON_HANDLE_CASTER

}  // namespace detail
}  // namespace pybind11

#endif  // IMAGING_PYTHON_HANDLES_H
