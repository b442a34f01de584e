// Convolution kernels (imaging.Kernel) and filtering, the box blur and sharpening by the
// difference of box averages.
#include <memory>
#include <string>

#include "args.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "frontend/vocabulary.h"
#include "handles.h"

namespace imaging_python {

namespace {

// Owns one toolkit kernel record.
class Kernel {
public:
    explicit Kernel(imaging::ConvolutionKernel* record) : record_(record) {}
    ~Kernel() { imaging::discard_kernel(&record_); }
    // A copy would hold the same pointer, and both destructors would then discard one record.
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;
    const imaging::ConvolutionKernel* get() const { return record_; }

private:
    imaging::ConvolutionKernel* record_;
};

// Builds the quoted list for error messages: the first name gets only an opening quote, the later
// ones a comma before it, as in "blur", "blurmore".
std::string preset_list() {
    std::string list;
    for (const char* p : frontend::preset_names())
        list += (list.empty() ? "\"" : ", \"") + std::string(p) + "\"";
    return list;
}

// Makes a new kernel from a preset's name. argument is the parameter name shown in the error:
// Kernel.preset leaves it as name, while kernel_arg passes kernel.
std::unique_ptr<Kernel> preset(const std::string& name, const char* argument = "name") {
    if (frontend::find_preset(name) < 0)
        bad_argument(argument, "expected one of " + preset_list() + ", got \"" + name + "\"");
    return std::make_unique<Kernel>(imaging::make_preset_kernel(name.c_str()));
}

// The weights of a kernel as a (height, width) float32 array (a copy).
py::array_t<float> weights_of(const Kernel& k) {
    const imaging::ConvolutionKernel* r = k.get();
    py::array_t<float> out({py::ssize_t(r->height), py::ssize_t(r->width)});
    if (r->weights) std::copy(r->weights, r->weights + r->count, out.mutable_data());
    return out;
}

// Builds a kernel in two steps: numpy first turns the input into an array of its own natural type,
// which is checked, and only then are the values cast to float32. Casting at once with forcecast
// would let through types such as bool or complex.
std::unique_ptr<Kernel> from_weights(py::handle weights, double factor, double bias) {
    py::array_t<float, py::array::c_style | py::array::forcecast> w;
    {
        const auto& numpy = py::detail::npy_api::get();
        PyObject* raw = numpy.PyArray_FromAny_(weights.ptr(), nullptr, 0, 0,
                                               py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_, nullptr);
        // numpy returns null with a Python error set. A MemoryError is passed on; others, such as
        // the one for rows of unequal length, are cleared and replaced by a TypeError that names
        // the argument.
        if (!raw) {
            if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
            PyErr_Clear();
            throw py::type_error("weights: expected a 2-D array of numbers (height rows of width)");
        }
        py::array a = py::reinterpret_steal<py::array>(raw);
        const char kind = a.dtype().kind();
        if (a.ndim() != 2 || (kind != 'f' && kind != 'i' && kind != 'u'))
            throw py::type_error("weights: expected a 2-D array of numbers (height rows of "
                                 "width), got " + std::string(py::str(a.dtype())) + " array with " +
                                 std::to_string(a.ndim()) + " dimensions");
        // c_style makes the rows contiguous, as init_kernel gets the weights as one bare pointer.
        w = py::array_t<float, py::array::c_style | py::array::forcecast>(a);
    }
    const py::ssize_t height = w.shape(0), width = w.shape(1);
    // The limit is on the product: 15 x 17 = 255 weights pass, 16 x 16 = 256 do not.
    if (width == 0 || height == 0 || width * height > 255)
        bad_argument("weights", "a kernel holds 1 to 255 weights, got " + std::to_string(height) +
                                    " x " + std::to_string(width));
    auto* record = new imaging::ConvolutionKernel{};
    // The record gets its owner before to_float and init_kernel run, so it is discarded if one of
    // them throws.
    auto kernel = std::make_unique<Kernel>(record);
    imaging::init_kernel(record, std::uint32_t(width), std::uint32_t(height), to_float(factor),
                         to_float(bias), w.data());
    return kernel;
}

// The kernel argument of convolve: a Kernel or a preset's name.
std::shared_ptr<Kernel> kernel_arg(py::handle kernel) {
    if (PyUnicode_Check(kernel.ptr())) return preset(kernel.cast<std::string>(), "kernel");
    // A failed cast is swallowed so that wrong types and None end in the same TypeError below.
    // None is tested by hand because pybind11 can cast it to a null shared_ptr, which the callers
    // would then dereference.
    try {
        if (!kernel.is_none()) return kernel.cast<std::shared_ptr<Kernel>>();
    } catch (const py::cast_error&) {
    }
    throw py::type_error("kernel: expected an imaging.Kernel or a preset's name (" +
                         preset_list() + "), got " +
                         std::string(py::str(py::type::handle_of(kernel).attr("__name__"))));
}

}  // namespace

void bind_filters(py::module_& m) {
    // The shared_ptr holder lets a running filter share ownership with the Python object, so the
    // kernel stays alive during the call even if another thread drops the object.
    py::class_<Kernel, std::shared_ptr<Kernel>> kernel_class(
        m, "Kernel",
        "A convolution kernel: height x width weights (at most 255), a factor that multiplies each "
        "weighted sum and a bias added after it. The weight at row r, column k multiplies the "
        "pixel height // 2 - r rows above and width // 2 - k columns left of the output pixel "
        "(no mirroring).");
    kernel_class.def(py::init([](py::handle weights, RealArg factor, RealArg bias) {
                 return std::shared_ptr<Kernel>(from_weights(weights, to_real(factor, "factor"),
                                                             to_real(bias, "bias")));
             }),
             py::arg("weights"), py::arg("factor") = 1.0, py::arg("bias") = 0.0,
             "A kernel of the 2-D array weights (height rows of width, stored as float32).");
    kernel_class
        .def_static(
            "preset",
            [](const std::string& name) { return std::shared_ptr<Kernel>(preset(name)); },
            py::arg("name"),
            "The preset kernel \"blur\", \"blurmore\", \"sharpen\" or \"sharpenmore\".")
        .def_property_readonly("width", [](const Kernel& k) { return int(k.get()->width); },
                               "Columns.")
        .def_property_readonly("height", [](const Kernel& k) { return int(k.get()->height); },
                               "Rows.")
        .def_property_readonly("factor", [](const Kernel& k) { return k.get()->factor; },
                               "Multiplies each weighted sum (float32).")
        .def_property_readonly("bias", [](const Kernel& k) { return k.get()->bias; },
                               "Added after the multiplication (float32).")
        .def_property_readonly("weights", &weights_of,
                               "A copy of the weights as a (height, width) float32 array.")
        // Pickling (every protocol, and so copy.copy, copy.deepcopy, process pools and dask)
        // carries every field: Kernel(weights, factor, bias) of the float32 values rebuilds the
        // same kernel exactly.
        .def("__reduce__",
             [](py::handle self) {
                 const Kernel& k = self.cast<const Kernel&>();
                 // Factor and bias become Python floats, which are doubles and hold a float32
                 // exactly, so narrowing them again gives the same value. Using the type of self
                 // rebuilds a subclass as that subclass.
                 return py::make_tuple(py::type::handle_of(self),
                                       py::make_tuple(weights_of(k), k.get()->factor,
                                                      k.get()->bias));
             })
        .def("__eq__",
             [](const Kernel& a, py::handle other) -> py::object {
                 // NotImplemented lets Python try the other operand and then fall back to
                 // identity, so kernel == 3 is False and raises nothing. It is a shared object,
                 // hence the borrowed reference.
                 if (!py::isinstance<Kernel>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 const imaging::ConvolutionKernel* x = a.get();
                 const imaging::ConvolutionKernel* y = other.cast<const Kernel&>().get();
                 // Equal sides are needed before the loop, which indexes both weight arrays up to
                 // x's count; a 2 x 3 and a 3 x 2 kernel differ even with the same six weights.
                 bool same = x->width == y->width && x->height == y->height &&
                             x->factor == y->factor && x->bias == y->bias;
                 for (std::uint32_t i = 0; same && i < x->count; ++i)
                     same = x->weights[i] == y->weights[i];
                 return py::bool_(same);
             })
        .def("__repr__", [](const Kernel& k) {
            const imaging::ConvolutionKernel* r = k.get();
            return "imaging.Kernel(" + std::to_string(r->height) + " x " +
                   std::to_string(r->width) + ", factor=" + std::to_string(r->factor) +
                   ", bias=" + std::to_string(r->bias) + ")";
        });
    // pickle stores a class by its module and name, so this is the module in which Kernel is
    // looked up again when loading.
    kernel_class.attr("__module__") = "imaging";

    m.def(
        "convolve",
        [](ArrayArg image, py::handle kernel) {
            ImageView view(image.h, "image", Access::Read);
            const std::shared_ptr<Kernel> k = kernel_arg(kernel);
            Fl_RGB_Image* out = without_gil([&] { return imaging::convolve(view.get(), k->get()); });
            return image_to_array(allocated(out, "convolve"));
        },
        py::arg("image"), py::arg("kernel"),
        "New array filtered with kernel (a Kernel or a preset's name), all channels, the image "
        "wrapping around at its edges: sum of byte x weight (double) x factor + bias, limited to "
        "0..255 and truncated.");
    m.def(
        "convolve_in_place",
        [](ArrayArg image, py::handle kernel) {
            ImageView view(image.h, "image", Access::Write);
            const std::shared_ptr<Kernel> k = kernel_arg(kernel);
            // The in-place call reports by its result whether it worked, and allocated checks that
            // as it checks a new image's pointer.
            allocated(without_gil([&] { return imaging::convolve_in_place(view.get(), k->get()); }), "convolve_in_place");
        },
        py::arg("image"), py::arg("kernel"),
        "In place: the result of convolve, computed from the pixels as they were at the call.");
    m.def(
        "box_blur",
        [](ArrayArg image, IntArg n) {
            // A PixelArray is used instead of an ImageView because depths above 4 are allowed
            // here.
            PixelArray source(image.h, "image", Access::Read, Depths::AtLeast3);
            // An even n divides by less than the window holds: n = 4 gives a 5 x 5 window, so a
            // flat area of 100 sums to 2500 and becomes 2500 / 16 = 156. With n = 5 the same
            // window is divided by 25 and the area stays 100.
            const std::uint32_t size = to_u32(n, "n", 2);
            std::uint8_t* out = nullptr;
            const bool ok = without_gil([&] {
                return imaging::box_blur_buffer(&out, source.data(), std::uint32_t(source.width()),
                                                std::uint32_t(source.height()),
                                                std::uint32_t(source.depth()), size);
            });
            if (!ok) out_of_memory("box_blur");
            return bytes_to_array(out, {source.height(), source.width(), source.depth()});
        },
        py::arg("image"), py::arg("n"),
        "New array (box_blur_buffer): each pixel whose window of (2 (n // 2) + 1)^2 pixels lies "
        "inside gets, per byte position below 4, the integer window sum / (n x n) (at most 255); "
        "the outer band of n // 2 pixels keeps the source bytes. Any depth >= 3; n >= 2.");
    // amount counts in eighths: with s = 100, a5 = 110 and a9 = 102, amount 8 gives 108 and amount
    // 4 gives 104. The absolute value folds negative results back: s = 10, a5 = 20, a9 = 50 and
    // amount 8 give |-20| = 20.
    m.def(
        "sharpen_by_difference",
        [](ArrayArg image, IntArg amount, IntArg border) {
            ImageView view(image.h, "image", Access::Read);
            const std::uint32_t a = to_u32(amount, "amount"), b = to_u32(border, "border");
            Fl_RGB_Image* out = without_gil(
                [&] { return imaging::sharpen_by_difference(view.get(), a, b); });
            return image_to_array(allocated(out, "sharpen_by_difference"));
        },
        py::arg("image"), py::arg("amount"), py::arg("border") = 0,
        "New array sharpened by the difference of the 5 x 5 and 9 x 9 box averages inside "
        "border < x < w - border, border < y < h - border: |s + (a5 - a9) x amount / 8|, at "
        "most 255; pixels within 4 of an edge keep their bytes.");
    // The lower bound is inclusive here: with w = 20 and border = 5 the range is columns 5 to 14,
    // against 6 to 14 in the function that returns a new array.
    m.def(
        "sharpen_by_difference_in_place",
        [](ArrayArg image, IntArg amount, IntArg border) {
            ImageView view(image.h, "image", Access::Write);
            const std::uint32_t a = to_u32(amount, "amount"), b = to_u32(border, "border");
            allocated(without_gil(
                        [&] { return imaging::sharpen_by_difference_in_place(view.get(), a, b); }), "sharpen_by_difference_in_place");
        },
        py::arg("image"), py::arg("amount"), py::arg("border") = 0,
        "In place: sharpen_by_difference over border <= x < w - border, border <= y < h - "
        "border.");
}

}  // namespace imaging_python
