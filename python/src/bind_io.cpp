// The file layer: loading and saving PNG, JPEG, BMP and PNM files and bytes, with Python's
// exceptions for its refusals: OSError subclasses by error number for files that cannot be opened
// or written, ImageFileError for content that cannot be read, ValueError for arguments, and
// MemoryError.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <string>
#include <vector>

#include "args.h"
#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "handles.h"
#include "frontend/vocabulary.h"
#include "imaging/io.h"
#include "photos.h"

namespace imaging_python {

namespace {

// A path argument (str, bytes or os.PathLike) as bytes in the file system's encoding.
std::string path_bytes(py::handle path) {
    // os.fsencode accepts exactly the three path types and raises TypeError for others, and the
    // cast then takes its bytes unchanged, with no UTF-8 check.
    py::object encoded = py::module_::import("os").attr("fsencode")(path);
    std::string bytes = encoded.cast<std::string>();
    // The path goes on as a C string, which ends at the first NUL: "a.png\0b" would otherwise open
    // "a.png".
    if (bytes.find('\0') != std::string::npos) bad_argument("path", "holds a NUL byte");
    return bytes;
}

// Why a file could not be opened for reading: the error number open() gives, EISDIR for a
// folder, 0 when it opens now.
int reading_errno(const std::string& path) {
    // This runs after a load has already failed and opens the file a second time just to learn the
    // cause, so it reports the state of now: a file that has appeared in the meantime gives 0.
    // O_CLOEXEC keeps the descriptor out of a child process that another thread may start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    // Opening a folder with O_RDONLY succeeds on POSIX systems, so a folder shows up only here. If
    // fstat fails, the path counts as no folder.
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    // The answer was stored before close(), so nothing close() does to errno can change it.
    return folder ? EISDIR : 0;
}

// Why a file could not be written: a folder in its place, a missing or unwritable parent.
int writing_errno(const std::string& path) {
    // The checks run from the path itself up to its parent, and the first cause found wins.
    // Nothing is created or opened for writing, so asking has no effect on the disk.
    struct stat st {};
    // A failing stat is no error here, since the target of a save need not exist yet.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
    const std::size_t slash = path.find_last_of('/');
    // The parent of "out.png" is ".", of "/out.png" is "/", and of "a/b.png" is "a". Without the
    // case for slash 0 the parent would be an empty string, and stat would report ENOENT for the
    // root folder.
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // st is reused and now describes the parent; the tests below depend on this call having
    // succeeded.
    if (::stat(parent.c_str(), &st) != 0) return errno;
    // For "notes.txt/out.png" with a regular file notes.txt, the parent exists but cannot hold
    // files.
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (::access(parent.c_str(), W_OK) != 0) return errno;
    // A cause that these checks do not look for, such as a full disk, ends here as 0.
    return 0;
}

// Turns a failed status into the matching Python exception. It needs the GIL, so callers use it
// after without_gil has returned. path is the caller's own object, for the exception to show,
// while path_text holds its bytes for the system calls; calls that work on memory pass None and an
// empty string.
[[noreturn]] void raise_status(const imaging::IoStatus& status, py::handle path,
                               const std::string& path_text, bool writing) {
    const std::string reason =
        status.message.empty() ? imaging::io_error_name(status.code) : status.message;
    // No case has a break, because each is expected to leave by an exception. The first two rely
    // on raise_os_error not returning; if it did, CannotOpen would run on into CannotWrite.
    switch (status.code) {
        case imaging::IoError::CannotOpen:
            raise_os_error(reading_errno(path_text), reason, path);
        case imaging::IoError::CannotWrite:
            raise_os_error(writing_errno(path_text), reason, path);
        case imaging::IoError::OutOfMemory:
            // The Python error has to be set first, since error_already_set takes over whatever
            // error is pending when it is constructed.
            PyErr_SetString(PyExc_MemoryError, reason.c_str());
            throw py::error_already_set();
        case imaging::IoError::BadArgument:
            throw py::value_error(reason);
        case imaging::IoError::UnknownFormat:
        case imaging::IoError::Unsupported:
            // The same two codes mean different things by direction. On saving, the format was the
            // caller's choice, so it is a ValueError, with the path added when there is one; on
            // loading, the content is at fault, so it is an ImageFileError.
            if (writing)
                throw py::value_error(
                    reason + (path.is_none() ? std::string() : ": " + std::string(py::repr(path))));
            raise_image_file_error(reason, imaging::io_error_name(status.code), path);
        // Every code without a case of its own lands here, so a newly added one becomes an
        // ImageFileError unless it gets a case.
        default:
            raise_image_file_error(reason, imaging::io_error_name(status.code), path);
    }
}

// A format argument: FileFormat or a format word of the shared vocabulary (png, jpeg, jpg, bmp,
// pnm, ppm, pgm, pam, any case), None for the path's extension.
imaging::FileFormat to_format(py::handle format, bool allow_by_extension) {
    // When allow_by_extension is false, None is not taken here and ends in the TypeError below, as
    // "got NoneType".
    if (format.is_none() && allow_by_extension) return imaging::FileFormat::ByExtension;
    imaging::FileFormat f{};
    // PyUnicode_Check also accepts subclasses of str, so a FileFormat member passes through here
    // only if it is a str itself. Its text is then parsed like any other word.
    if (PyUnicode_Check(format.ptr()) && frontend::parse_format(format.cast<std::string>(), &f))
        return f;
    const std::string expected = "expected imaging.FileFormat or one of " +
                                 frontend::word_list(frontend::format_words()) +
                                 (allow_by_extension ? " (None: from the path's extension)" : "");
    // A value of the wrong type gives a TypeError naming that type; a str that is no known word
    // goes on to bad_argument, which shows the value itself.
    if (!PyUnicode_Check(format.ptr()))
        throw py::type_error("format: " + expected + ", got " +
                             std::string(py::str(py::type::handle_of(format).attr("__name__"))));
    bad_argument("format", expected + ", got " + std::string(py::repr(format)));
}

// FileFormat of the Python package for a format.
py::object format_object(imaging::FileFormat format) {
    // Calling the Python class with a word looks up its member, so each word that format_word
    // returns must be a value of FileFormat. The class is fetched at call time, and the GIL must
    // be held.
    return py::module_::import("imaging").attr("FileFormat")(frontend::format_word(format));
}

// None keeps the budget that LoadOptions starts with, so the default is set in one place only.
imaging::LoadOptions load_options(py::handle pixel_budget) {
    imaging::LoadOptions options;
    if (!pixel_budget.is_none()) {
        const long long budget = to_integer(pixel_budget, "pixel_budget");
        // The test is made on the signed value, because the conversion below would turn -1 into
        // 2^64 - 1, which is practically no limit.
        if (budget < 1)
            bad_argument("pixel_budget", "must be a positive pixel count, got " +
                                             std::to_string(budget));
        options.pixel_budget = std::uint64_t(budget);
    }
    return options;
}

// Both numbers are checked whatever the format, so quality=0 is refused even for a PNG, which does
// not use it. The checks run on long long, before narrowing: 2^32 + 50 cast to int first would
// usually pass as 50.
imaging::SaveOptions save_options(IntArg quality_arg, IntArg compression_arg) {
    const long long quality = to_integer(quality_arg, "quality");
    const long long compression = to_integer(compression_arg, "compression");
    if (quality < 1 || quality > 100)
        bad_argument("quality", "JPEG quality must be 1 .. 100, got " + std::to_string(quality));
    if (compression < 0 || compression > 9)
        bad_argument("compression",
                     "PNG compression level must be 0 .. 9, got " + std::to_string(compression));
    imaging::SaveOptions options;
    options.jpeg_quality = int(quality);
    options.png_compression = int(compression);
    return options;
}

// The pixel budget goes through load_options, so thumbnails refuse the same values as load does.
// It belongs to the load step, not to the size of the thumbnail.
imaging::ThumbnailOptions thumbnail_options(bool crop, bool enlarge, py::handle pixel_budget) {
    imaging::ThumbnailOptions options;
    options.crop = crop;
    options.enlarge = enlarge;
    options.load = load_options(pixel_budget);
    return options;
}

// thumbnail and thumbnail_from_memory: the reduced load, then the rescale to fit or to fill.
void bind_thumbnail(py::module_& m) {
    // Both functions follow one order: convert all arguments under the GIL, run the library call
    // without it, then raise or build the array with the GIL held again. A bad argument is
    // therefore reported before the image file is read.
    m.def(
        "thumbnail",
        [](py::object path, long long width, long long height, FilterArg filter, bool crop,
           bool enlarge, py::object pixel_budget) {
            const std::string p = path_bytes(path);
            const std::uint32_t w = to_u32(width, "width", 1), h = to_u32(height, "height", 1);
            const imaging::ResizeFilterKind kind = to_filter(filter.h);
            const imaging::ThumbnailOptions options = thumbnail_options(crop, enlarge, pixel_budget);
            imaging::IoStatus status;
            // p, options and status are locals that the GIL-free call uses by reference, and no
            // Python object is touched inside it. status is read only after the call has returned.
            Fl_RGB_Image* image = without_gil(
                [&] { return imaging::thumbnail(p.c_str(), w, h, kind, options, &status); });
            // A null image is the sign of failure, and status then tells why. raise_status does
            // not return, so image is non-null below.
            if (!image) raise_status(status, path, p, false);
            return image_to_array(image);
        },
        py::arg("path"), py::arg("width"), py::arg("height"), py::arg("filter") = "lanczos3",
        py::arg("crop") = false, py::arg("enlarge") = false, py::arg("pixel_budget") = py::none(),
        "New array: the image file at path loaded reduced to at least width x height (JPEG decodes "
        "at 1/2, 1/4 or 1/8; other formats load whole), then rescaled with filter to the largest "
        "size inside the box keeping its proportions, or with crop=True to cover the box and cut "
        "to it from the centre. An image smaller than the box keeps its size unless enlarge=True.");
    m.def(
        "thumbnail_from_memory",
        [](py::handle data, long long width, long long height, FilterArg filter, bool crop,
           bool enlarge, py::object pixel_budget) {
            // bytes stays in scope until the lambda returns, so the view lasts through the
            // GIL-free decode that reads from its pointer.
            ByteView bytes(data, "data", "bytes-like data (bytes, bytearray, memoryview or a uint8 array)");
            const std::uint32_t w = to_u32(width, "width", 1), h = to_u32(height, "height", 1);
            const imaging::ResizeFilterKind kind = to_filter(filter.h);
            const imaging::ThumbnailOptions options = thumbnail_options(crop, enlarge, pixel_budget);
            imaging::IoStatus status;
            Fl_RGB_Image* image = without_gil([&] {
                return imaging::thumbnail_from_memory(bytes.data(), bytes.size(), w, h, kind,
                                                      options, &status);
            });
            // There is no path to name, so the exception gets None.
            if (!image) raise_status(status, py::none(), "", false);
            return image_to_array(image);
        },
        py::arg("data"), py::arg("width"), py::arg("height"), py::arg("filter") = "lanczos3",
        py::arg("crop") = false, py::arg("enlarge") = false, py::arg("pixel_budget") = py::none(),
        "New array: the thumbnail of the image file held in data (bytes-like), as thumbnail makes "
        "it of a file.");
}

}  // namespace

void bind_io(py::module_& m) {
    bind_thumbnail(m);
    m.def(
        "load",
        [](py::object path, py::object pixel_budget, bool metadata, bool keep_orientation,
           bool to_srgb) {
            const std::string p = path_bytes(path);
            imaging::LoadOptions options = load_options(pixel_budget);
            // This amends the options that load_options made, so it must come after it and before
            // the load.
            set_photo_load_options(options, keep_orientation, to_srgb);
            imaging::IoStatus status;
            // The metadata is collected on each load, even when the caller did not ask for it; the
            // metadata flag only goes to load_result, which shapes the return value.
            imaging::ImageMetadata found;
            Fl_RGB_Image* image = without_gil(
                [&] { return imaging::load_image(p.c_str(), &status, options, &found); });
            if (!image) raise_status(status, path, p, false);
            return load_result(image_to_array(image), found, metadata);
        },
        py::arg("path"), py::arg("pixel_budget") = py::none(),
        py::arg("metadata") = false, py::arg("keep_orientation") = false,
        py::arg("to_srgb") = false,
        "New array of the image file at path (PNG, JPEG, BMP or PNM, told by its content): depth 4 "
        "where the file has alpha, else 3; grey becomes R = G = B. Files declaring more than "
        "pixel_budget pixels (default 2^28) are refused before anything is allocated. Turned "
        "upright by the file's Exif orientation unless keep_orientation; converted to sRGB through "
        "its colour profile when to_srgb. metadata=True returns (array, dict) with the file's "
        "\"icc\" profile, \"exif\" block and \"xmp\" packet as bytes (the keys it has).");
    // The steps are those of load with a ByteView in place of the path, so a change to the options
    // of one belongs in the other too.
    m.def(
        "load_from_memory",
        [](py::handle data, py::object pixel_budget, bool metadata, bool keep_orientation,
           bool to_srgb) {
            ByteView bytes(data, "data", "bytes-like data (bytes, bytearray, memoryview or a uint8 array)");
            imaging::LoadOptions options = load_options(pixel_budget);
            set_photo_load_options(options, keep_orientation, to_srgb);
            imaging::IoStatus status;
            imaging::ImageMetadata found;
            Fl_RGB_Image* image = without_gil([&] {
                return imaging::load_image_from_memory(bytes.data(), bytes.size(), &status, options,
                                                       &found);
            });
            if (!image) raise_status(status, py::none(), "", false);
            return load_result(image_to_array(image), found, metadata);
        },
        py::arg("data"), py::arg("pixel_budget") = py::none(),
        py::arg("metadata") = false, py::arg("keep_orientation") = false,
        py::arg("to_srgb") = false,
        "New array of the image file held in data (bytes-like), as load reads a file.");
    m.def(
        "save",
        [](ArrayArg image, py::object path, py::object format, IntArg quality,
           IntArg compression, py::object metadata, bool keep_rgb, py::object subsampling) {
            // The view asks for read access only, as saving does not change the pixels. It is
            // opened first, so an unusable array is reported before a bad path or format.
            ImageView view(image.h, "image", Access::Read);
            const std::string p = path_bytes(path);
            // With true, None becomes ByExtension, and the format is then chosen from the path
            // inside save_image.
            const imaging::FileFormat f = to_format(format, true);
            imaging::SaveOptions options = save_options(quality, compression);
            // written is a named local declared before the save, so it is still alive while
            // options is in use.
            const imaging::ImageMetadata written = metadata_from_object(metadata, "metadata");
            set_photo_save_options(options, written, keep_rgb, subsampling);
            imaging::IoStatus status;
            const bool ok = without_gil(
                [&] { return imaging::save_image(view.get(), p.c_str(), f, options, &status); });
            // The last argument marks a write: a format that cannot be saved becomes a ValueError
            // with the path in its text.
            if (!ok) raise_status(status, path, p, true);
        },
        py::arg("image"), py::arg("path"), py::arg("format") = py::none(),
        py::arg("quality") = imaging::SaveOptions().jpeg_quality,
        py::arg("compression") = imaging::SaveOptions().png_compression,
        py::arg("metadata") = py::none(), py::arg("keep_rgb") = false,
        py::arg("subsampling") = py::none(),
        "Saves image to path as format (None: by the extension .png, .jpg/.jpeg, .bmp, "
        ".pnm/.ppm/.pgm/.pam): PNG (compression 0..9), JPEG (depth 3 only, quality 1..100), BMP, "
        "PNM; through a temporary file renamed over path, so a failed save leaves no partial file. "
        "metadata (a dict as load(..., metadata=True) gives) is written into PNG and JPEG, its "
        "Exif orientation as 1; all-grey images are saved as grey unless keep_rgb; subsampling "
        "\"444\", \"422\" or \"420\" sets JPEG's chroma (None: 4:4:4 from quality 90).");
    m.def(
        "encode",
        [](ArrayArg image, py::object format, IntArg quality, IntArg compression,
           py::object metadata, bool keep_rgb, py::object subsampling) {
            ImageView view(image.h, "image", Access::Read);
            // There is no path to take an extension from, so None is refused here and the format
            // must be given.
            const imaging::FileFormat f = to_format(format, false);
            imaging::SaveOptions options = save_options(quality, compression);
            const imaging::ImageMetadata written = metadata_from_object(metadata, "metadata");
            set_photo_save_options(options, written, keep_rgb, subsampling);
            imaging::IoStatus status;
            std::vector<std::uint8_t> out;
            // out is filled without the GIL, which is possible because it is a plain vector; a
            // Python bytes object could not be built there.
            const bool ok = without_gil(
                [&] { return imaging::encode_image(view.get(), f, &out, options, &status); });
            if (!ok) raise_status(status, py::none(), "", true);
            // py::bytes copies the data, so the vector may go when the lambda returns. The
            // explicit size keeps zero bytes inside the encoded file from ending it early.
            return py::bytes(reinterpret_cast<const char*>(out.data()), out.size());
        },
        py::arg("image"), py::arg("format"), py::arg("quality") = imaging::SaveOptions().jpeg_quality,
        py::arg("compression") = imaging::SaveOptions().png_compression,
        py::arg("metadata") = py::none(), py::arg("keep_rgb") = false,
        py::arg("subsampling") = py::none(),
        "The bytes of image encoded as format (PNG, JPEG, BMP or PNM), as save would write them.");
    m.def(
        "detect_format",
        [](py::handle data) {
            // The GIL stays held for this call, unlike for the decoding ones.
            ByteView bytes(data, "data", "bytes-like data");
            return format_object(imaging::detect_format(bytes.data(), bytes.size()));
        },
        py::arg("data"),
        "The FileFormat the bytes begin with (PNG, JPEG, BMP \"BM\", PNM \"P4\"..\"P7\"), or "
        "FileFormat.UNKNOWN.");
    m.def(
        "format_from_extension",
        [](py::object path) {
            const std::string p = path_bytes(path);
            return format_object(imaging::format_from_extension(p.c_str()));
        },
        py::arg("path"),
        "The FileFormat the path's extension names (case-insensitive), or FileFormat.UNKNOWN.");
}

}  // namespace imaging_python
