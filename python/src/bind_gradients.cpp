// Two-colour gradients; dithering draws std::rand(), seeded through the seed argument.
#include <cstdlib>
#include <mutex>

#include "args.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "handles.h"

namespace imaging_python {

namespace {

using Gradient = Fl_RGB_Image* (*)(unsigned, unsigned, imaging::Rgba, imaging::Rgba, bool);

// std::srand and the draws of one gradient happen together.
std::mutex rand_mutex;

// Both gradients share this wrapper, so argument handling lives in one place. The lambda keeps the
// name pointer itself and uses it again at call time, so name must outlive the module; the callers
// pass string literals.
void def_gradient(py::module_& m, const char* name, Gradient make, const char* doc) {
    m.def(
        name,
        [make, name](IntArg width, IntArg height, ColourArg first, ColourArg second,
                     bool dither, py::object seed) {
            const std::uint32_t w = to_u32(width, "width"), h = to_u32(height, "height");
            const imaging::Rgba a = to_rgba(first.h, "first"), b = to_rgba(second.h, "second");
            // The size is checked at 4 bytes per pixel, the deepest result, before anything is
            // drawn.
            check_image_size(w, h, 4, "width, height");
            // None and 0 differ: seed=0 restarts the sequence with std::srand(0), while None goes
            // on from wherever earlier draws left it.
            const bool seeded = !seed.is_none();
            const unsigned s = seeded ? to_u32(seed, "seed") : 0u;
            // The mutex is taken inside the GIL-free section, so a thread waiting for another
            // gradient does not hold up the interpreter. Arguments are converted before this point
            // because those conversions need the GIL.
            Fl_RGB_Image* out = without_gil([&] {
                std::lock_guard<std::mutex> lock(rand_mutex);
                if (seeded) std::srand(s);
                return make(w, h, a, b, dither);
            });
            return image_to_array(allocated(out, name));
        },
        py::arg("width"), py::arg("height"), py::arg("first"), py::arg("second"),
        py::arg("dither") = false, py::arg("seed") = py::none(), doc);
}

}  // namespace

void bind_gradients(py::module_& m) {
    def_gradient(m, "make_vertical_gradient", imaging::make_vertical_gradient,
                 "New (height, width, d) array from first (top) to second (bottom) colour, depth "
                 "4 when both alphas are non-zero, else 3; dither (from 256 rows) darkens each "
                 "pixel by one std::rand() draw, after std::srand(seed) when seed is given.");
    def_gradient(m, "make_horizontal_gradient", imaging::make_horizontal_gradient,
                 "New (height, width, d) array from first (left) to second (right) colour, depth "
                 "4 when both alphas are non-zero, else 3; dither (from 256 rows) darkens each "
                 "pixel by one std::rand() draw, after std::srand(seed) when seed is given.");
}

}  // namespace imaging_python
