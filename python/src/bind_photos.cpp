// Photographs in Python (see photos.h): the metadata dictionary, the orientation, colour and grey
// options of load and save, and srgb, the conversion to sRGB through a colour profile.
#include <new>
#include <string>

#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "handles.h"
#include "photos.h"

namespace imaging_python {

namespace {

// Moves photograph metadata between Python and imaging::ImageMetadata, and converts an image to
// sRGB through the profile in it. A dict is checked for unknown keys by metadata_from_object and
// then copied field by field with take; metadata_to_dict goes the other way and leaves empty
// fields out. The set_photo_ functions and load_result do the same translation for load and save
// options and for a load's result. bind_photos registers srgb, which unpacks its arguments under
// the interpreter lock, converts a copy without it, and takes it back to build the result.
py::bytes as_bytes(const std::vector<std::uint8_t>& v) {
    return py::bytes(reinterpret_cast<const char*>(v.data()), v.size());
}

// A missing key and a None value both leave `to` as it is, so {"icc": None} means the same as {}.
// Otherwise the bytes are copied, and the vector no longer depends on the Python object.
void take(py::dict dict, const char* key, std::vector<std::uint8_t>& to, const char* argument) {
    if (!dict.contains(key)) return;
    py::object value = dict[key];
    if (value.is_none()) return;
    // The full name, such as metadata["icc"], lets a refusal point at the entry and not just at
    // the dict.
    const std::string name = std::string(argument) + "[\"" + key + "\"]";
    ByteView bytes(value, name.c_str(), "bytes-like data");
    to.assign(bytes.data(), bytes.data() + bytes.size());
}

}  // namespace

py::dict metadata_to_dict(const imaging::ImageMetadata& metadata) {
    py::dict dict;
    if (!metadata.icc.empty()) dict["icc"] = as_bytes(metadata.icc);
    if (!metadata.exif.empty()) dict["exif"] = as_bytes(metadata.exif);
    if (!metadata.xmp.empty()) dict["xmp"] = as_bytes(metadata.xmp);
    return dict;
}

imaging::ImageMetadata metadata_from_object(py::handle object, const char* argument) {
    imaging::ImageMetadata metadata;
    if (object.is_none()) return metadata;
    if (!py::isinstance<py::dict>(object))
        bad_argument(argument, "expected a dict with keys \"icc\", \"exif\", \"xmp\" (bytes), got " +
                                   std::string(py::repr(object)));
    py::dict dict = py::reinterpret_borrow<py::dict>(object);
    // Keys are checked before anything is copied, so a misspelt key such as "ICC" raises an error
    // instead of being silently dropped.
    for (auto item : dict) {
        const std::string key = py::str(item.first);
        if (key != "icc" && key != "exif" && key != "xmp")
            bad_argument(argument, "unknown key " + std::string(py::repr(item.first)) +
                                       " (keys: \"icc\", \"exif\", \"xmp\")");
    }
    take(dict, "icc", metadata.icc, argument);
    take(dict, "exif", metadata.exif, argument);
    take(dict, "xmp", metadata.xmp, argument);
    return metadata;
}

void set_photo_load_options(imaging::LoadOptions& options, bool keep_orientation, bool to_srgb) {
    // The two flags have opposite senses: keep_orientation true means the orientation is not
    // applied.
    options.apply_orientation = !keep_orientation;
    options.to_srgb = to_srgb;
}

void set_photo_save_options(imaging::SaveOptions& options, const imaging::ImageMetadata& metadata,
                            bool keep_rgb, py::handle subsampling) {
    options.keep_rgb = keep_rgb;
    // The options hold a pointer to the caller's object, not a copy; null stands for nothing to
    // write.
    options.metadata = metadata.empty() ? nullptr : &metadata;
    if (subsampling.is_none()) return;
    // Going through str means the integer 444 is accepted as well as the string "444". None has
    // already returned above, leaving jpeg_subsampling at the value the options came with.
    const std::string text = py::str(subsampling);
    if (text == "444" || text == "4:4:4")
        options.jpeg_subsampling = imaging::ChromaSubsampling::S444;
    else if (text == "422" || text == "4:2:2")
        options.jpeg_subsampling = imaging::ChromaSubsampling::S422;
    else if (text == "420" || text == "4:2:0")
        options.jpeg_subsampling = imaging::ChromaSubsampling::S420;
    else
        bad_argument("subsampling", "expected None, \"444\", \"422\" or \"420\", got " +
                                        std::string(py::repr(subsampling)));
}

py::object load_result(py::array array, const imaging::ImageMetadata& metadata, bool with_metadata) {
    if (!with_metadata) return std::move(array);
    return py::make_tuple(std::move(array), metadata_to_dict(metadata));
}

void bind_photos(py::module_& m) {
    m.def(
        "srgb",
        [](ArrayArg image, py::object metadata) {
            imaging::ImageMetadata m;
            // Raw bytes, a bytearray or a memoryview are taken as the profile itself; everything
            // else must pass as a metadata dict or None.
            if (PyBytes_Check(metadata.ptr()) || PyByteArray_Check(metadata.ptr()) ||
                PyMemoryView_Check(metadata.ptr())) {
                ByteView icc(metadata, "metadata", "a dict or the profile's bytes");
                m.icc.assign(icc.data(), icc.data() + icc.size());
            } else {
                m = metadata_from_object(metadata, "metadata");
            }
            ImageView view(image.h, "image", Access::Read);
            imaging::IoStatus status;
            Fl_RGB_Image* converted = without_gil([&] {
                // A crop over the full width and height serves as the copy, so the caller's pixels
                // are not the ones converted.
                Fl_RGB_Image* copy = imaging::crop(view.get(), 0, 0, std::uint32_t(view.width()),
                                                   std::uint32_t(view.height()));
                // On failure the copy is discarded here, which leaves null as the single sign of
                // failure for the code below.
                if (copy && !imaging::convert_to_srgb(copy, m, &status)) imaging::discard_image(&copy);
                return copy;
            });
            if (!converted) {
                // A null image with a status still ok means the crop failed before any conversion
                // was tried, so it is reported as MemoryError. Other codes come from the
                // conversion and become a ValueError about the profile.
                if (status.ok() || status.code == imaging::IoError::OutOfMemory) throw std::bad_alloc();
                throw py::value_error("metadata[\"icc\"]: " + status.message);
            }
            py::array result = image_to_array(converted);
            // The dict is built from m after the conversion, not from the caller's object, so it
            // shows the metadata as convert_to_srgb left it.
            return py::make_tuple(result, metadata_to_dict(m));
        },
        py::arg("image"), py::arg("metadata"),
        "(new array, metadata): image converted to sRGB from the colour profile in metadata "
        "(a dict as load(..., metadata=True) gives, or the profile's bytes) with Little CMS, "
        "relative colorimetric intent, "
        "alpha kept; the metadata returned holds an sRGB profile instead. Without a profile the "
        "array is an unchanged copy. A profile that cannot be read or does not describe RGB (or "
        "grey, for grey pixels) is a ValueError.");
}

}  // namespace imaging_python
