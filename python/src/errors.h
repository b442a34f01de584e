// Python's conventions for failure: ValueError naming the argument and why, and the toolkit's
// refusals (a null or false result after the binding's own checks) as ValueError too. Memory
// exhaustion is std::bad_alloc, which pybind11 turns into MemoryError: nothing here catches it.
#ifndef IMAGING_PYTHON_ERRORS_H
#define IMAGING_PYTHON_ERRORS_H

#include <pybind11/pybind11.h>

#include <string>

namespace imaging_python {

namespace py = pybind11;

// ValueError "<argument>: <why>".
[[noreturn]] void bad_argument(const char* argument, const std::string& why);

// ValueError "imaging.<function> refused its arguments: <why>", for a toolkit refusal the
// binding's checks did not foresee.
[[noreturn]] void refused(const char* function, const std::string& why);

// The toolkit's result checked: a null image (or false) is a refusal.
template <typename T>
T* checked(T* result, const char* function, const char* why) {
    if (!result) refused(function, why);
    return result;
}
// MemoryError "imaging.<function>: out of memory": for a null result once the binding has checked
// everything the toolkit would refuse, so that only memory can be missing. (Where the toolkit
// throws std::bad_alloc, pybind11 raises MemoryError itself.)
[[noreturn]] void out_of_memory(const char* function);
template <typename T>
T* allocated(T* result, const char* function) {
    if (!result) out_of_memory(function);
    return result;
}
inline void allocated(bool ok, const char* function) {
    if (!ok) out_of_memory(function);
}
inline void checked(bool ok, const char* function, const char* why) {
    if (!ok) refused(function, why);
}

// imaging.ImageFileError (a subclass of OSError): the content of an image file or of bytes in
// memory cannot be read (unknown format, truncated, corrupt, unsupported, too large). Created once
// by register_errors.
void register_errors(py::module_& m);

// Raises ImageFileError "<reason>: '<path>'" (just the reason without a path) with attributes
// code (the file layer's short name of the code, e.g. "corrupt"), strerror (reason) and filename.
[[noreturn]] void raise_image_file_error(const std::string& reason, const char* code,
                                         py::handle path);

// Raises OSError(err, reason, path), which Python turns into the subclass of the error number
// (FileNotFoundError for ENOENT, IsADirectoryError for EISDIR, PermissionError for EACCES...);
// err 0 gives a plain OSError "<reason>: '<path>'".
[[noreturn]] void raise_os_error(int err, const std::string& reason, py::handle path);

}  // namespace imaging_python

#endif  // IMAGING_PYTHON_ERRORS_H
