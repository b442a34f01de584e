// Resampling with the five reconstruction filters, and the blur by shrinking and enlarging.
#include "args.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "frontend/vocabulary.h"
#include "handles.h"

namespace imaging_python {

// Registers rescale, blurred_copy and blur_in_place. Each one opens a view on the image, converts
// its numbers while the interpreter lock is held, and releases the lock only for the resampling. A
// null or false result goes through checked and becomes a ValueError, because it can mean a size
// limit as well as missing memory.
void bind_resize(py::module_& m) {
    m.def(
        "rescale",
        [](ArrayArg image, IntArg width, IntArg height, FilterArg filter) {
            ImageView view(image.h, "image", Access::Read);
            // The 1 passed here is the smallest side accepted; the factors below are converted
            // without it, because 0 has a meaning there.
            const std::uint32_t w = to_u32(width, "width", 1), h = to_u32(height, "height", 1);
            const imaging::ResizeFilterKind kind = to_filter(filter.h);
            // The requested size is checked together with the image's depth before any work
            // starts, so the refusal can name width and height.
            check_image_size(w, h, std::uint64_t(view.depth()), "width, height");
            Fl_RGB_Image* out =
                without_gil([&] { return imaging::rescale(view.get(), w, h, kind); });
            return image_to_array(checked(
                out, "rescale",
                "a pass's byte count or weight table would need 2^32 bytes or more, or memory ran out"));
        },
        py::arg("image"), py::arg("width"), py::arg("height"), py::arg("filter") = frontend::filter_name(frontend::default_resize_filter),
        "New (height, width, d) array resampled with the filter (Filter.BOX, BILINEAR, BICUBIC "
        "(Mitchell-Netravali), LANCZOS3 or BSPLINE, or its name); the same size gives a copy.");
    m.def(
        "blurred_copy",
        [](ArrayArg image, IntArg factor) {
            ImageView view(image.h, "image", Access::Read);
            // The conversion may run Python code through __index__, so it has to come before the
            // lock is released.
            const std::uint32_t f = to_u32(factor, "factor");
            Fl_RGB_Image* out = without_gil([&] { return imaging::blurred_copy(view.get(), f); });
            return image_to_array(checked(
                out, "blurred_copy", "a resampling's byte count would need 2^32 bytes or more, or memory ran out"));
        },
        py::arg("image"), py::arg("factor"),
        "New array: image shrunk by factor with the bilinear filter and enlarged back with the "
        "B-spline (factor 0 counts as 1; a side that would shrink to 0 shrinks to 10).");
    m.def(
        "blur_in_place",
        [](ArrayArg image, IntArg factor) {
            // Write access is needed because the result must land in the caller's own array; a
            // converted copy would lose it.
            ImageView view(image.h, "image", Access::Write);
            const std::uint32_t f = to_u32(factor, "factor");
            const bool ok = without_gil([&] { return imaging::blur_in_place(view.get(), f); });
            // A bool selects the non-template overload of checked, which returns nothing, so the
            // Python function returns None.
            checked(ok, "blur_in_place", "a resampling's byte count would need 2^32 bytes or more, or memory ran out");
        },
        py::arg("image"), py::arg("factor"),
        "blurred_copy written into image itself.");
}

}  // namespace imaging_python
