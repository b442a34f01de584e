// The module's function tables, one per area of the toolkit and the file layer; module.cpp calls
// each once. Every operation converts its arguments with the interpreter lock held, releases it
// for the toolkit's call (py::gil_scoped_release) and takes it back to build the result.
#ifndef IMAGING_PYTHON_BINDINGS_H
#define IMAGING_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

namespace imaging_python {

namespace py = pybind11;

// Runs the toolkit's call without the interpreter lock; exceptions (std::bad_alloc) pass through
// and the lock is taken back first.
template <typename F>
auto without_gil(F&& call) -> decltype(call()) {
    py::gil_scoped_release release;
    return call();
}

void bind_buffers(py::module_& m);      // create_filled_image, crop, release_pixel_cache
void bind_lines(py::module_& m);        // anti-aliased and plain lines, polygon fill
void bind_compositing(py::module_& m);  // blending and subtracting images and buffers, merging
void bind_alpha(py::module_& m);        // alpha maps and channels
void bind_gradients(py::module_& m);    // two-colour gradients
void bind_resize(py::module_& m);       // rescale and blur
void bind_tone(py::module_& m);         // lookup tables, gamma, brightness, contrast, invert
void bind_transforms(py::module_& m);   // mirrors, turns, rotation
void bind_filters(py::module_& m);      // convolution kernels, box blur, sharpening
void bind_bmp(py::module_& m);          // BMP decoding from memory
void bind_io(py::module_& m);           // loading and saving files (the file layer)
void bind_photos(py::module_& m);       // srgb: colour profiles of photographs
void bind_threads(py::module_& m);      // set_num_threads / get_num_threads
void bind_debug(py::module_& m);        // _pixel_address and the C++ timing loop of the bench

}  // namespace imaging_python

#endif  // IMAGING_PYTHON_BINDINGS_H
