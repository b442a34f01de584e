// Python exceptions for refused arguments (see errors.h).
#include "errors.h"

namespace imaging_python {

void bad_argument(const char* argument, const std::string& why) {
    throw py::value_error(std::string(argument) + ": " + why);
}

void refused(const char* function, const std::string& why) {
    throw py::value_error(std::string("imaging.") + function + " refused its arguments: " + why);
}

namespace {

PyObject* image_file_error = nullptr;  // the class, alive as long as the module

}  // namespace

void register_errors(py::module_& m) {
    image_file_error = PyErr_NewExceptionWithDoc(
        "imaging.ImageFileError",
        "An image file (or image bytes in memory) could not be read: unknown format, truncated, "
        "corrupt, unsupported variant or beyond the pixel budget. A subclass of OSError; code "
        "names the reason (\"unknown format\", \"truncated\", \"corrupt\", \"unsupported\", "
        "\"too large\"), filename the path (None for bytes in memory).",
        PyExc_OSError, nullptr);
    if (!image_file_error) throw py::error_already_set();
    m.add_object("ImageFileError", py::reinterpret_borrow<py::object>(image_file_error));
}

void raise_image_file_error(const std::string& reason, const char* code, py::handle path) {
    std::string message = reason;
    if (path && !path.is_none()) message += ": " + std::string(py::repr(path));
    py::object error = py::reinterpret_borrow<py::object>(image_file_error)(message);
    error.attr("strerror") = reason;
    error.attr("filename") = path ? py::reinterpret_borrow<py::object>(path) : py::none();
    error.attr("code") = code;
    PyErr_SetObject(image_file_error, error.ptr());
    throw py::error_already_set();
}

void raise_os_error(int err, const std::string& reason, py::handle path) {
    py::object error;
    if (err != 0) {
        error = py::reinterpret_borrow<py::object>(PyExc_OSError)(err, reason, path);
    } else {
        error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
            reason + ": " + std::string(py::repr(path)));
        error.attr("strerror") = reason;
        error.attr("filename") = path;
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

}  // namespace imaging_python
