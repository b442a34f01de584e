// Array <-> image conversion: numpy uint8 arrays of shape (height, width, depth) seen by the
// toolkit as Fl_RGB_Image objects without copying, and toolkit images handed to Python as numpy
// arrays that own the toolkit's pixel array.
#ifndef IMAGING_PYTHON_ARRAYS_H
#define IMAGING_PYTHON_ARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <FL/Fl_RGB_Image.H>

#include <cstddef>
#include <cstdint>

namespace imaging_python {

namespace py = pybind11;

// How a call uses an array argument.
enum class Access {
    Read,   // read only: a C-contiguous uint8 array is used as it is, anything else copied once
    Write,  // changed in place: must be a writeable, C-contiguous uint8 numpy array
};

// Which last dimensions an argument may have.
enum class Depths {
    Image,      // (h, w, 3) or (h, w, 4); where read also (h, w) grey, taken as R = G = B
    Buffer,     // (h, w, d) with d >= 1, or (h, w) for d = 1: the raw-buffer operations
    AtLeast3,   // (h, w, d) with d >= 3: box_blur
};

// A uint8 array argument checked for dtype, shape, layout and the toolkit's size limits, and its
// pixel pointer. Raises TypeError (not an array of uint8 of an accepted shape, a PIL image of a
// mode other than RGB, RGBA or L), ValueError (empty, too large for the toolkit's 32-bit byte
// counts, read-only or not C-contiguous for Write, nested lists with values outside 0 .. 255).
// Nested lists of integers 0 .. 255 are converted to uint8; a grey (h, w) image read becomes a
// depth-3 copy. A Read argument whose bytes overlap those of `destination` (the array the same
// call writes) is copied once, so that the call sees the source as it was.
class PixelArray {
public:
    PixelArray(py::handle object, const char* name, Access access, Depths depths = Depths::Image,
               const PixelArray* destination = nullptr);

    std::uint8_t* data() const { return data_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }
    std::size_t bytes() const { return std::size_t(width_) * height_ * depth_; }
    const char* name() const { return name_; }

private:
    py::object keep_;  // the caller's array, or the one copy made of it
    std::uint8_t* data_ = nullptr;
    int width_ = 0, height_ = 0, depth_ = 0;
    const char* name_;
};

// A PixelArray seen as an Fl_RGB_Image over the same bytes (the image does not own them).
class ImageView {
public:
    ImageView(py::handle object, const char* name, Access access,
              const PixelArray* destination = nullptr)
        : pixels_(object, name, access, Depths::Image, destination),
          image_(pixels_.data(), pixels_.width(), pixels_.height(), pixels_.depth()) {}
    ImageView(const ImageView&) = delete;
    ImageView& operator=(const ImageView&) = delete;

    Fl_RGB_Image* get() { return &image_; }
    const PixelArray& pixels() const { return pixels_; }
    int width() const { return pixels_.width(); }
    int height() const { return pixels_.height(); }
    int depth() const { return pixels_.depth(); }

private:
    PixelArray pixels_;
    Fl_RGB_Image image_;
};

// A toolkit-made image (not null) as a numpy array of shape (h, w, d) that owns it: the array's
// memory is the image's pixel array, and imaging::discard_image runs when the array is freed.
// An image without pixels (a zero side) gives a fresh empty array and is discarded at once.
py::array image_to_array(Fl_RGB_Image* image);

// An array-new'ed byte array (the toolkit's maps and buffers) as a numpy array of the given
// shape that owns it (delete[] when the array is freed). Null with a zero size gives an empty
// array.
py::array bytes_to_array(std::uint8_t* bytes, std::initializer_list<py::ssize_t> shape);

// A read-only, contiguous view of bytes: a uint8 numpy array (copied once when not
// contiguous) or any object with the buffer protocol and one-byte items (bytes, bytearray,
// memoryview). TypeError naming `expected` for anything else.
class ByteView {
public:
    ByteView(py::handle object, const char* name, const char* expected);
    ~ByteView();
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;

    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(view_.buf); }
    std::size_t size() const { return std::size_t(view_.len); }

private:
    py::object keep_;
    Py_buffer view_{};
    bool held_ = false;
};

// The pixel address an image argument gives the toolkit: the caller's own buffer when it is
// used without copying (a debugging aid for the zero-copy promise).
std::uintptr_t pixel_address(py::handle object);

}  // namespace imaging_python

#endif  // IMAGING_PYTHON_ARRAYS_H
