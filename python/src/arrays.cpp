// Array <-> image conversion (see arrays.h).
#include "arrays.h"

#include <climits>
#include <memory>
#include <string>

#include "errors.h"
#include "frontend/vocabulary.h"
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
    // A single dimension gets Python's trailing comma, as in "(5,)".
    if (a.ndim() == 1) text += ",";
    return text + ")";
}

// These texts describe the rules that depth_accepted applies, so the two switches have to change
// together.
const char* expected_shape(Depths depths, Access access) {
    switch (depths) {
        case Depths::Image:
            return access == Access::Read
                       ? "(height, width) (grey), (height, width, 3) or (height, width, 4)"
                       : "(height, width, 3) or (height, width, 4)";
        case Depths::Buffer: return "(height, width) or (height, width, bytes_per_pixel)";
        case Depths::AtLeast3:
            return access == Access::Read
                       ? "(height, width) (grey) or (height, width, depth) with depth >= 3"
                       : "(height, width, depth) with depth >= 3";
    }
    return "";
}

[[noreturn]] void wrong_type(const char* name, Depths depths, Access access,
                             const std::string& got) {
    throw py::type_error(std::string(name) + ": expected a numpy uint8 array of shape " +
                         expected_shape(depths, access) + ", got " + got);
}

// d counts only for three dimensions. Image and AtLeast3 take a two-dimensional array for reading
// only, because it is widened to RGB in a new array and writes to that would not reach the
// caller's. Buffer takes two dimensions either way.
bool depth_accepted(Depths depths, Access access, py::ssize_t ndim, py::ssize_t d) {
    switch (depths) {
        case Depths::Image:
            return (ndim == 3 && (d == 3 || d == 4)) || (ndim == 2 && access == Access::Read);
        case Depths::Buffer: return ndim == 2 || (ndim == 3 && d >= 1);
        case Depths::AtLeast3: return (ndim == 3 && d >= 3) || (ndim == 2 && access == Access::Read);
    }
    return false;
}

std::string type_name(py::handle object) {
    return py::str(py::type::handle_of(object).attr("__name__"));
}

// A Pillow image of a mode whose array is not RGB, RGBA or grey bytes (CMYK, palette indices,
// 16-bit or float samples, bits) would be read as the wrong colours: refused, naming the mode.
void check_pil_mode(py::handle object, const char* name) {
    const std::string module = py::str(py::type::handle_of(object).attr("__module__"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "PIL.Image" passes. Going by the module name avoids importing Pillow here.
    if (module.rfind("PIL.", 0) != 0 || !py::hasattr(object, "mode")) return;
    const std::string mode = py::str(object.attr("mode"));
    if (mode == "RGB" || mode == "RGBA" || mode == "L") return;
    throw py::type_error(std::string(name) + ": a PIL image of mode '" + mode +
                         "' is not taken (RGB, RGBA and L are); convert it first, e.g. "
                         "image.convert(\"RGB\") or image.convert(\"RGBA\")");
}

// Nested lists (or tuples) of integers become uint8 when every value is 0 .. 255.
py::object list_as_uint8(py::array array, const char* name) {
    const char kind = array.dtype().kind();
    // numpy gives lists of ints a wider integer type, which the constructor's uint8 test would
    // refuse. Floats are returned unchanged and fail that test; an empty array is returned early
    // because numpy's min raises on it.
    if ((kind != 'i' && kind != 'u') || array.size() == 0) return std::move(array);
    const long long low = array.attr("min")().cast<long long>();
    const long long high = array.attr("max")().cast<long long>();
    // Checked before astype, which would wrap without an error: 256 would become 0.
    if (low < 0 || high > 255)
        throw py::value_error(std::string(name) +
                              ": the list's values must be 0 .. 255 to be taken as uint8, got " +
                              std::to_string(low) + " .. " + std::to_string(high));
    return array.attr("astype")("uint8");
}

// A grey (h, w) array as RGB with R = G = B.
py::object grey_as_rgb(const py::array& grey) {
    const py::ssize_t h = grey.shape(0), w = grey.shape(1);
    // Strides are in bytes and may exceed the width or be negative, so the source needs no
    // contiguous copy first. For every second row of an image 10 wide, sy is 20 and pixel x = 3 of
    // row 1 is at byte 23.
    const py::ssize_t sy = grey.strides(0), sx = grey.strides(1);
    py::array_t<std::uint8_t> rgb({h, w, py::ssize_t(3)});
    const auto* in = static_cast<const std::uint8_t*>(grey.data());
    std::uint8_t* out = rgb.mutable_data();
    for (py::ssize_t y = 0; y < h; ++y)
        for (py::ssize_t x = 0; x < w; ++x, out += 3) out[0] = out[1] = out[2] = in[y * sy + x * sx];
    return std::move(rgb);
}

// Both ranges exclude their end, so blocks that merely touch do not overlap: 100 .. 200 and 200 ..
// 300 give false. The addresses are compared as integers because ordering pointers into unrelated
// blocks is not defined by C++. The test holds only for contiguous pixels.
bool overlaps(const std::uint8_t* a, std::size_t a_bytes, const std::uint8_t* b,
              std::size_t b_bytes) {
    const auto a0 = reinterpret_cast<std::uintptr_t>(a), b0 = reinterpret_cast<std::uintptr_t>(b);
    return a0 < b0 + b_bytes && b0 < a0 + a_bytes;
}

}  // namespace

// Obtains an array, checks type and shape, then size, then memory layout, and sets data_ only
// after that. keep_ owns whatever array data_ points into, so each step that replaces the array
// has to replace keep_ as well.
PixelArray::PixelArray(py::handle object, const char* name, Access access, Depths depths,
                       const PixelArray* destination)
    : name_(name) {
    const auto& numpy = api::get();
    if (!numpy.PyArray_Check_(object.ptr())) {
        // Writing needs a real numpy array: the changes would otherwise go to a converted copy
        // that the caller never sees.
        if (access == Access::Write)
            throw py::type_error(std::string(name) +
                                 ": expected a writeable numpy uint8 array of shape " +
                                 expected_shape(depths, access) + " (it is changed in place), got " +
                                 type_name(object));
        if (object.is_none()) wrong_type(name, depths, access, "None");
        check_pil_mode(object, name);
        // Anything numpy can turn into an array (a PIL image, a memoryview, nested lists) is
        // converted once; a failed conversion other than running out of memory is a wrong type.
        PyObject* converted = numpy.PyArray_FromAny_(object.ptr(), nullptr, 0, 0,
                                                     api::NPY_ARRAY_ENSUREARRAY_, nullptr);
        if (!converted) {
            if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
            PyErr_Clear();
            wrong_type(name, depths, access, type_name(object));
        }
        keep_ = py::reinterpret_steal<py::object>(converted);
        // Only lists and tuples are narrowed to uint8, since they carry no element type of their
        // own. Other objects must already convert to uint8.
        if (PyList_Check(object.ptr()) || PyTuple_Check(object.ptr()))
            keep_ = list_as_uint8(py::reinterpret_borrow<py::array>(keep_), name);
    } else {
        keep_ = py::reinterpret_borrow<py::object>(object);
    }
    py::array array = py::reinterpret_borrow<py::array>(keep_);
    const py::ssize_t ndim = array.ndim();
    const py::ssize_t d = ndim == 3 ? array.shape(2) : 1;
    if (array.dtype().num() != api::NPY_UBYTE_ || !depth_accepted(depths, access, ndim, d)) {
        const std::string seen =
            std::string(py::str(array.dtype())) + " array of shape " + shape_text(array);
        // A grey uint8 array has the right type but no room for colour, so it gets advice of its
        // own in place of the general message.
        if (access == Access::Write && depths == Depths::Image && ndim == 2 &&
            array.dtype().num() == api::NPY_UBYTE_)
            throw py::type_error(std::string(name) + ": a (height, width) grey array cannot be "
                                 "changed in place (the result has colour bytes); pass "
                                 "np.dstack([a, a, a]) or use the operation that returns a new "
                                 "array, got " + seen);
        // The same pointer means that nothing was converted, so the array's own type and shape
        // describe what was passed. Otherwise the message starts with the original type.
        if (keep_.ptr() == object.ptr()) wrong_type(name, depths, access, seen);
        const std::string type = type_name(object);
        // numpy wraps an object it cannot unpack in an array without dimensions; its shape tells
        // the user nothing, so only the type is named.
        wrong_type(name, depths, access, ndim == 0 ? type : type + " converted to " + seen);
    }
    // depth_accepted has let through two or three dimensions only, so shape(1) exists here.
    const py::ssize_t h = array.shape(0), w = array.shape(1);
    if (h == 0 || w == 0)
        throw py::value_error(std::string(name) + ": the image is empty (shape " +
                              shape_text(array) + "); the toolkit needs at least one pixel");
    // A grey image read (not a raw buffer) is taken as RGB with R = G = B.
    const bool grey = ndim == 2 && depths != Depths::Buffer;
    // The size limit is applied to the widened image: 40000 x 40000 grey is 1.6e9 bytes, but 4.8e9
    // as RGB, which is over 2^32.
    const py::ssize_t depth = grey ? 3 : d;
    if (!frontend::image_fits(std::uint64_t(w), std::uint64_t(h), std::uint64_t(depth)))
        throw py::value_error(std::string(name) + ": an image of shape " + shape_text(array) +
                              ": " + frontend::image_size_refusal(std::uint64_t(w),
                                                                   std::uint64_t(h),
                                                                   std::uint64_t(depth)));
    const int flags = array.flags();
    if (access == Access::Write) {
        if (!(flags & api::NPY_ARRAY_WRITEABLE_))
            throw py::value_error(std::string(name) +
                                  ": the array is read-only, but this operation changes its "
                                  "argument in place (pass a writeable copy, a.copy(), or use "
                                  "the operation that returns a new array)");
        // data_ carries no strides, so the pixels must lie row after row without gaps. A read can
        // use a contiguous copy, but a write to a copy would be lost.
        if (!(flags & api::NPY_ARRAY_C_CONTIGUOUS_))
            throw py::value_error(std::string(name) +
                                  ": the array is not C-contiguous (a strided view or a "
                                  "transposed array), but this operation changes its argument "
                                  "in place; pass np.ascontiguousarray(a) and copy the result "
                                  "back, or use the operation that returns a new array");
    } else if (grey) {
        // The new RGB array is contiguous already, so grey input skips the copy in the next branch
        // whatever its strides.
        keep_ = grey_as_rgb(array);
        array = py::reinterpret_borrow<py::array>(keep_);
    } else if (!(flags & api::NPY_ARRAY_C_CONTIGUOUS_)) {
        PyObject* copy = numpy.PyArray_FromAny_(
            keep_.ptr(), nullptr, 0, 0,
            api::NPY_ARRAY_ENSUREARRAY_ | api::NPY_ARRAY_C_CONTIGUOUS_ | api::NPY_ARRAY_ALIGNED_,
            nullptr);
        if (!copy) throw py::error_already_set();
        keep_ = py::reinterpret_steal<py::object>(copy);
        array = py::reinterpret_borrow<py::array>(keep_);
    }
    // const is dropped for reading as well as writing. Under Access::Read the memory may belong to
    // a read-only array or an immutable object, so it must not be written through data_.
    data_ = static_cast<std::uint8_t*>(const_cast<void*>(array.data()));
    // image_fits has limited the sides to INT_MAX, so these casts lose nothing.
    height_ = static_cast<int>(h);
    width_ = static_cast<int>(w);
    depth_ = static_cast<int>(depth);
    // A source read while the destination is written: bytes they share are copied first, once,
    // so the result is the one a separate copy of the source gives (numpy's a[5:] = a[:-5]).
    if (destination && overlaps(data_, bytes(), destination->data(), destination->bytes())) {
        keep_ = array.attr("copy")();
        data_ = static_cast<std::uint8_t*>(
            const_cast<void*>(py::reinterpret_borrow<py::array>(keep_).data()));
    }
}

// Takes over the image, which must not be null, and hands its pixels to numpy without copying
// them. The image then lives as long as an array refers to it.
py::array image_to_array(Fl_RGB_Image* image) {
    // Ownership starts before anything can throw, so the image is freed on an exception and on the
    // early return too.
    imaging::ImagePtr owned(image);
    const py::ssize_t w = image->w(), h = image->h(), d = image->d();
    const char* const* data = image->data();
    auto* pixels = data && image->count() > 0
                       ? reinterpret_cast<std::uint8_t*>(const_cast<char*>(data[0]))
                       : nullptr;
    // Negative sides are raised to 0 because an array shape cannot hold them. This array has its
    // own memory, so the image can go at once.
    if (w <= 0 || h <= 0 || !pixels)
        return py::array(py::dtype::of<std::uint8_t>(),
                         {std::max<py::ssize_t>(h, 0), std::max<py::ssize_t>(w, 0), d});
    // The capsule becomes the array's base object, and its destructor discards the image once the
    // last array or view using the pixels is gone.
    py::capsule owner(owned.get(), [](void* p) {
        auto* im = static_cast<Fl_RGB_Image*>(p);
        imaging::discard_image(&im);
    });
    // Must follow the capsule's creation: released earlier, the image would leak if that threw;
    // not released at all, it would be freed twice.
    owned.release();
    // The strides describe packed rows: width 10 and depth 3 give 30 bytes to the next row, 3 to
    // the next pixel and 1 to the next channel.
    return py::array(py::dtype::of<std::uint8_t>(), {h, w, d}, {w * d, d, py::ssize_t(1)},
                     pixels, owner);
}

// Takes over bytes, which must come from new[] because both the unique_ptr and the capsule free it
// with delete[]. shape must not ask for more bytes than were allocated.
py::array bytes_to_array(std::uint8_t* bytes, std::initializer_list<py::ssize_t> shape) {
    std::unique_ptr<std::uint8_t[]> owned(bytes);
    py::ssize_t n = 1;
    for (py::ssize_t s : shape) n *= s;
    // A capsule cannot hold a null pointer, so that case needs an array with its own memory. For
    // an empty shape, owned frees the block on return.
    if (!bytes || n == 0) return py::array(py::dtype::of<std::uint8_t>(), shape);
    py::capsule owner(owned.get(), [](void* p) { delete[] static_cast<std::uint8_t*>(p); });
    owned.release();
    // With the strides left empty, pybind11 works them out from the shape in C order.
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
        // The buffer request below asks for contiguous memory and would fail on a strided array,
        // so such an array is copied and keep_ moves to the copy.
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
        // The pending Python error is cleared before another is thrown in its place; running out
        // of memory is passed on as it is.
        PyErr_Clear();
        throw py::type_error(std::string(name) + ": expected " + expected +
                             " (a contiguous buffer)");
    }
    held_ = true;
    // In the buffer protocol a missing format means unsigned bytes, "B".
    const char* format = view_.format ? view_.format : "B";
    // The item size alone is not enough: a buffer of bools, format "?", also has one-byte items
    // and is refused by its format.
    if (view_.itemsize != 1 || (std::string(format) != "B" && std::string(format) != "b" &&
                                std::string(format) != "c"))
        throw py::type_error(std::string(name) + ": expected " + expected +
                             ", got a buffer of format '" + format + "'");
}

ByteView::~ByteView() {
    // Each successful PyObject_GetBuffer needs exactly one release. Until then the exporter stays
    // locked, so a bytearray, for instance, cannot be resized.
    if (held_) PyBuffer_Release(&view_);
}

std::uintptr_t pixel_address(py::handle object) {
    ImageView view(object, "image", Access::Read);
    const char* const* data = view.get()->data();
    // The view ends with this call and the number keeps nothing alive, so it serves to compare
    // addresses and not to reach the pixels.
    return reinterpret_cast<std::uintptr_t>(data[0]);
}

}  // namespace imaging_python
