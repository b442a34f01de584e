// Argument conversion with the argument's name in every message: integers (anything with
// __index__, never bool), finite floats, colours (0xRRGGBBAA ints, the shared colour words such
// as "#RRGGBB", "#fff" or "white", (r, g, b[, a]) sequences), the resampling filter (a Filter
// member, a filter word of the shared vocabulary, or its number) and byte tables.
#ifndef IMAGING_PYTHON_ARGS_H
#define IMAGING_PYTHON_ARGS_H

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/imaging.h"

namespace imaging_python {

namespace py = pybind11;

// An integer argument as Python gave it: an int or anything with __index__ (numpy integers).
// TypeError for bool and for anything without __index__; ValueError when it exceeds 64 bits.
long long to_integer(py::handle v, const char* name);

// v as an unsigned 32-bit count, at least `minimum`; ValueError otherwise (naming v's own value,
// however large).
std::uint32_t to_u32(py::handle v, const char* name, long long minimum = 0);
std::uint32_t to_u32(long long v, const char* name, long long minimum = 0);
// v as a 32-bit signed coordinate; ValueError outside int32.
std::int32_t to_i32(py::handle v, const char* name);
std::int32_t to_i32(long long v, const char* name);
// A number argument as a double: a float, an int, or anything with __float__ (numpy floats).
// TypeError for bool, text and other objects; ValueError for an int beyond a double's range.
double to_real(py::handle v, const char* name);
// v as a float: NaN stays NaN, finite values beyond float's range become infinite.
float to_float(double v);
// v as a float that must be finite.
float to_finite_float(double v, const char* name);

// ValueError unless a width x height x depth image fits the toolkit's limits (sides up to
// INT_MAX, fewer than 2^32 bytes); `what` names the image in the message.
void check_image_size(std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                      const char* what);

// A colour argument as 0xRRGGBBAA: an int, a colour word, or a sequence of 3 or 4 integers 0..255.
imaging::Rgba to_rgba(py::handle colour, const char* name);
// Whether the object is one colour written as a tuple (r, g, b) or (r, g, b, a) of integers
// 0 .. 255.
bool is_colour_tuple(py::handle object);

// A resampling filter argument: a Filter member or a filter word (any case), or its number 0..4.
imaging::ResizeFilterKind to_filter(py::handle filter, const char* name = "filter");

// Exactly `count` integers 0 .. 255 from a bytes-like object, a uint8 or other integer array, or
// any sequence of integers (a list, a tuple, a range). TypeError for other objects and items,
// ValueError for a wrong count or a value outside 0 .. 255 (naming its index).
std::vector<std::uint8_t> to_byte_values(py::handle values, const char* name, std::size_t count);

}  // namespace imaging_python

#endif  // IMAGING_PYTHON_ARGS_H
