// Python exceptions for refused arguments (see errors.h).
#include "errors.h"

#include <pybind11/eval.h>

namespace imaging_python {

// Turns failures into Python exceptions by throwing C++ exceptions that pybind11 passes on. Bad
// arguments and refusals throw py::value_error directly; the other functions set the Python error
// first and throw py::error_already_set, which picks it up, so they must run with the interpreter
// lock held. register_errors has to run before raise_image_file_error, because it fills the class
// pointer that the latter calls.
void bad_argument(const char* argument, const std::string& why) {
    throw py::value_error(std::string(argument) + ": " + why);
}

void refused(const char* function, const std::string& why) {
    throw py::value_error(std::string("imaging.") + function + " refused its arguments: " + why);
}

void out_of_memory(const char* function) {
    PyErr_SetString(PyExc_MemoryError,
                    (std::string("imaging.") + function + ": out of memory for the result").c_str());
    throw py::error_already_set();
}

namespace {

PyObject* image_file_error = nullptr;  // the class, alive as long as the module

}  // namespace

void register_errors(py::module_& m) {
    // A class of its own whose text is the message alone (OSError's would start "[Errno None]").
    py::dict scope;
    // The class body looks up OSError, classmethod, str and type as built-in names, so the scope
    // must offer them.
    scope["__builtins__"] = py::module_::import("builtins");
    // The class takes its __module__ from this name, and pickle uses that to find it again as
    // imaging.ImageFileError.
    scope["__name__"] = "imaging";
    py::exec(R"(
class ImageFileError(OSError):
    """An image file (or image bytes in memory) could not be read: unknown format, truncated,
    corrupt, unsupported variant or beyond the pixel budget. A subclass of OSError; code names
    the reason ("unknown format", "truncated", "corrupt", "unsupported", "too large"), filename
    the path (None for bytes in memory), strerror the file layer's message."""

    code = None

    def __str__(self):
        return str(self.args[0]) if self.args else ""

    # OSError's own pickling keeps args alone; this one carries every field across a process
    # boundary (process pools, dask) and through copy.copy.
    def __reduce__(self):
        return (type(self)._rebuild,
                (self.args[0] if self.args else "", self.code, self.strerror, self.filename))

    @classmethod
    def _rebuild(cls, message, code, strerror, filename):
        error = cls(message)
        error.code, error.strerror, error.filename = code, strerror, filename
        return error
)",
             scope);
    py::object cls = scope["ImageFileError"];
    // release hands over the reference without dropping it, so the global pointer stays valid even
    // if the name is deleted from the module.
    image_file_error = cls.release().ptr();  // kept for the module's lifetime
    m.add_object("ImageFileError", py::reinterpret_borrow<py::object>(image_file_error));
}

void raise_image_file_error(const std::string& reason, const char* code, py::handle path) {
    std::string message = reason;
    if (!path.is_none()) {
        // The file layer's messages often name the path already.
        const std::string shown = py::repr(path);
        const std::string plain = py::str(path);
        // Both the quoted and the plain form are searched for. With path a.png, "truncated"
        // becomes "truncated: 'a.png'", while "cannot read a.png" stays as it is.
        if (message.find(shown) == std::string::npos && message.find(plain) == std::string::npos)
            message += ": " + shown;
    }
    // Called with one argument, OSError leaves strerror and filename as None, so they are set by
    // hand below. strerror gets the reason without the added path.
    py::object error = py::reinterpret_borrow<py::object>(image_file_error)(message);
    error.attr("strerror") = reason;
    error.attr("filename") = path;
    error.attr("code") = code;
    PyErr_SetObject(image_file_error, error.ptr());
    throw py::error_already_set();
}

void raise_os_error(int err, const std::string& reason, py::handle path) {
    py::object error;
    if (err != 0) {
        // Calling OSError with an error number may return a subclass: ENOENT gives a
        // FileNotFoundError.
        error = py::reinterpret_borrow<py::object>(PyExc_OSError)(err, reason, path);
    } else {
        error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
            reason + ": " + std::string(py::repr(path)));
        error.attr("strerror") = reason;
        error.attr("filename") = path;
    }
    // The error is raised under the object's actual type, so a subclass chosen by OSError above is
    // kept.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

}  // namespace imaging_python
