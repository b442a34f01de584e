// Argument conversion with the argument's name in every message: integer ranges, finite floats,
// colours (0xRRGGBBAA ints, "#RRGGBB" / "#RRGGBBAA" strings, (r, g, b[, a]) tuples) and the
// resampling filter (a Filter member, its name, or its number).
#ifndef IMAGING_PYTHON_ARGS_H
#define IMAGING_PYTHON_ARGS_H

#include <pybind11/pybind11.h>

#include <cstdint>

#include "imaging/imaging.h"

namespace imaging_python {

namespace py = pybind11;

// v as an unsigned 32-bit count, at least `minimum`; ValueError otherwise.
std::uint32_t to_u32(long long v, const char* name, long long minimum = 0);
// v as a 32-bit signed coordinate; ValueError outside int32.
std::int32_t to_i32(long long v, const char* name);
// v as a float: NaN stays NaN, finite values beyond float's range become infinite.
float to_float(double v);
// v as a float that must be finite.
float to_finite_float(double v, const char* name);

// ValueError unless a width x height x depth image fits the toolkit's limits (sides up to
// INT_MAX, fewer than 2^32 bytes); `what` names the image in the message.
void check_image_size(std::uint64_t width, std::uint64_t height, std::uint64_t depth,
                      const char* what);

// A colour argument as 0xRRGGBBAA.
imaging::Rgba to_rgba(py::handle colour, const char* name);

// A resampling filter argument: a Filter member or its name ("box", "bilinear", "bicubic",
// "lanczos3", "bspline", any case), or its number 0..4.
imaging::ResizeFilterKind to_filter(py::handle filter, const char* name = "filter");

}  // namespace imaging_python

#endif  // IMAGING_PYTHON_ARGS_H
