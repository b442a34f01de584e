// Array <-> image conversion (see arrays.h).
#include "arrays.h"

#include <climits>
#include <memory>
#include <string>

#include "errors.h"
#include "imaging/imaging.h"

namespace imaging_python {

namespace {

using api = py::detail::npy_api;

std::string shape_text(const py::array& a) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) {
        if (i) text += ", ";
        text += std::to_string(a.shape(i));
    }
    if (a.ndim() == 1) text += ",";
    return text + ")";
}

const char* expected_shape(Depths depths) {
    switch (depths) {
        case Depths::Image: return "(height, width, 3) or (height, width, 4)";
        case Depths::Buffer: return "(height, width) or (height, width, bytes_per_pixel)";
        case Depths::AtLeast3: return "(height, width, depth) with depth >= 3";
    }
    return "";
}

[[noreturn]] void wrong_type(const char* name, Depths depths, const std::string& got) {
    throw py::type_error(std::string(name) + ": expected a numpy uint8 array of shape " +
                         expected_shape(depths) + ", got " + got);
}

bool depth_accepted(Depths depths, py::ssize_t ndim, py::ssize_t d) {
    switch (depths) {
        case Depths::Image: return ndim == 3 && (d == 3 || d == 4);
        case Depths::Buffer: return ndim == 2 || (ndim == 3 && d >= 1);
        case Depths::AtLeast3: return ndim == 3 && d >= 3;
    }
    return false;
}

}  // namespace

PixelArray::PixelArray(py::handle object, const char* name, Access access, Depths depths)
    : name_(name) {
    const auto& numpy = api::get();
    if (!numpy.PyArray_Check_(object.ptr())) {
        if (access == Access::Write)
            throw py::type_error(std::string(name) +
                                 ": expected a writeable numpy uint8 array of shape " +
                                 expected_shape(depths) + " (it is changed in place), got " +
                                 std::string(py::str(py::type::handle_of(object).attr("__name__"))));
        if (object.is_none()) wrong_type(name, depths, "None");
        // Anything numpy can turn into an array (a PIL image, a memoryview, nested lists) is
        // converted once; a failed conversion other than running out of memory is a wrong type.
        PyObject* converted = numpy.PyArray_FromAny_(object.ptr(), nullptr, 0, 0,
                                                     api::NPY_ARRAY_ENSUREARRAY_, nullptr);
        if (!converted) {
            if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
            PyErr_Clear();
            wrong_type(name, depths,
                       std::string(py::str(py::type::handle_of(object).attr("__name__"))));
        }
        keep_ = py::reinterpret_steal<py::object>(converted);
    } else {
        keep_ = py::reinterpret_borrow<py::object>(object);
    }
    py::array array = py::reinterpret_borrow<py::array>(keep_);
    const py::ssize_t ndim = array.ndim();
    const py::ssize_t d = ndim == 3 ? array.shape(2) : 1;
    if (array.dtype().num() != api::NPY_UBYTE_ || !depth_accepted(depths, ndim, d)) {
        const std::string seen =
            std::string(py::str(array.dtype())) + " array of shape " + shape_text(array);
        if (keep_.ptr() == object.ptr()) wrong_type(name, depths, seen);
        const std::string type = py::str(py::type::handle_of(object).attr("__name__"));
        wrong_type(name, depths, ndim == 0 ? type : type + " converted to an " + seen);
    }
    const py::ssize_t h = array.shape(0), w = array.shape(1);
    if (h == 0 || w == 0)
        throw py::value_error(std::string(name) + ": the image is empty (shape " +
                              shape_text(array) + "); the toolkit needs at least one pixel");
    if (h > INT_MAX || w > INT_MAX || d > INT_MAX ||
        std::uint64_t(h) * std::uint64_t(w) * std::uint64_t(d) > 0xFFFFFFFFull)
        throw py::value_error(std::string(name) + ": an image of shape " + shape_text(array) +
                              " needs 2^32 bytes or more, beyond the toolkit's limit");
    const int flags = array.flags();
    if (access == Access::Write) {
        if (!(flags & api::NPY_ARRAY_WRITEABLE_))
            throw py::value_error(std::string(name) +
                                  ": the array is read-only, but this operation changes its "
                                  "argument in place (pass a writeable copy, a.copy(), or use "
                                  "the operation that returns a new array)");
        if (!(flags & api::NPY_ARRAY_C_CONTIGUOUS_))
            throw py::value_error(std::string(name) +
                                  ": the array is not C-contiguous (a strided view or a "
                                  "transposed array), but this operation changes its argument "
                                  "in place; pass np.ascontiguousarray(a) and copy the result "
                                  "back, or use the operation that returns a new array");
    } else if (!(flags & api::NPY_ARRAY_C_CONTIGUOUS_)) {
        PyObject* copy = numpy.PyArray_FromAny_(
            keep_.ptr(), nullptr, 0, 0,
            api::NPY_ARRAY_ENSUREARRAY_ | api::NPY_ARRAY_C_CONTIGUOUS_ | api::NPY_ARRAY_ALIGNED_,
            nullptr);
        if (!copy) throw py::error_already_set();
        keep_ = py::reinterpret_steal<py::object>(copy);
        array = py::reinterpret_borrow<py::array>(keep_);
    }
    data_ = static_cast<std::uint8_t*>(const_cast<void*>(array.data()));
    height_ = static_cast<int>(h);
    width_ = static_cast<int>(w);
    depth_ = static_cast<int>(d);
}

py::array image_to_array(Fl_RGB_Image* image) {
    imaging::ImagePtr owned(image);
    const py::ssize_t w = image->w(), h = image->h(), d = image->d();
    const char* const* data = image->data();
    auto* pixels = data && image->count() > 0
                       ? reinterpret_cast<std::uint8_t*>(const_cast<char*>(data[0]))
                       : nullptr;
    if (w <= 0 || h <= 0 || !pixels)
        return py::array(py::dtype::of<std::uint8_t>(),
                         {std::max<py::ssize_t>(h, 0), std::max<py::ssize_t>(w, 0), d});
    py::capsule owner(owned.get(), [](void* p) {
        auto* im = static_cast<Fl_RGB_Image*>(p);
        imaging::discard_image(&im);
    });
    owned.release();
    return py::array(py::dtype::of<std::uint8_t>(), {h, w, d}, {w * d, d, py::ssize_t(1)},
                     pixels, owner);
}

py::array bytes_to_array(std::uint8_t* bytes, std::initializer_list<py::ssize_t> shape) {
    std::unique_ptr<std::uint8_t[]> owned(bytes);
    py::ssize_t n = 1;
    for (py::ssize_t s : shape) n *= s;
    if (!bytes || n == 0) return py::array(py::dtype::of<std::uint8_t>(), shape);
    py::capsule owner(owned.get(), [](void* p) { delete[] static_cast<std::uint8_t*>(p); });
    owned.release();
    return py::array(py::dtype::of<std::uint8_t>(), shape, {}, bytes, owner);
}

ByteView::ByteView(py::handle object, const char* name, const char* expected) {
    const auto& numpy = api::get();
    keep_ = py::reinterpret_borrow<py::object>(object);
    if (numpy.PyArray_Check_(object.ptr())) {
        py::array array = py::reinterpret_borrow<py::array>(object);
        if (array.dtype().num() != api::NPY_UBYTE_)
            throw py::type_error(std::string(name) + ": expected " + expected + ", got " +
                                 std::string(py::str(array.dtype())) + " array");
        if (!(array.flags() & api::NPY_ARRAY_C_CONTIGUOUS_)) {
            PyObject* copy = numpy.PyArray_FromAny_(
                object.ptr(), nullptr, 0, 0,
                api::NPY_ARRAY_ENSUREARRAY_ | api::NPY_ARRAY_C_CONTIGUOUS_, nullptr);
            if (!copy) throw py::error_already_set();
            keep_ = py::reinterpret_steal<py::object>(copy);
        }
    }
    if (!PyObject_CheckBuffer(keep_.ptr()))
        throw py::type_error(std::string(name) + ": expected " + expected + ", got " +
                             std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    if (PyObject_GetBuffer(keep_.ptr(), &view_, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
        PyErr_Clear();
        throw py::type_error(std::string(name) + ": expected " + expected +
                             " (a contiguous buffer)");
    }
    held_ = true;
    const char* format = view_.format ? view_.format : "B";
    if (view_.itemsize != 1 || (std::string(format) != "B" && std::string(format) != "b" &&
                                std::string(format) != "c"))
        throw py::type_error(std::string(name) + ": expected " + expected +
                             ", got a buffer of format '" + format + "'");
}

ByteView::~ByteView() {
    if (held_) PyBuffer_Release(&view_);
}

std::uintptr_t pixel_address(py::handle object) {
    ImageView view(object, "image", Access::Read);
    const char* const* data = view.get()->data();
    return reinterpret_cast<std::uintptr_t>(data[0]);
}

}  // namespace imaging_python
