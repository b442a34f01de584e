// The extension module imaging._imaging, re-exported by the package imaging (python/imaging).
#include "bindings.h"
#include "errors.h"

// Fills the module at import. register_errors comes before the bindings, so the error class exists
// before any function can raise it. File and photo functions are compiled in only with
// IMAGING_PYTHON_HAVE_IO; _has_io tells Python code which case applies.
PYBIND11_MODULE(_imaging, m) {
    namespace ip = imaging_python;
    m.doc() = "The imaging toolkit over numpy uint8 arrays of shape (height, width, 3 or 4).";
    m.attr("__version__") = IMAGING_VERSION;
    ip::register_errors(m);
    ip::bind_buffers(m);
    ip::bind_lines(m);
    ip::bind_compositing(m);
    ip::bind_alpha(m);
    ip::bind_gradients(m);
    ip::bind_resize(m);
    ip::bind_tone(m);
    ip::bind_transforms(m);
    ip::bind_filters(m);
    ip::bind_bmp(m);
#ifdef IMAGING_PYTHON_HAVE_IO
    ip::bind_io(m);
    ip::bind_photos(m);
    m.attr("_has_io") = true;
#else
    m.attr("_has_io") = false;
#endif
    ip::bind_threads(m);
    ip::bind_debug(m);
}
