// What photographs add to the file layer's Python calls: the metadata dictionary ({"icc": bytes,
// "exif": bytes, "xmp": bytes}, only the keys a file has) in and out, and the load and save
// options of orientation, colour and grey saves.
#ifndef IMAGING_PYTHON_PHOTOS_H
#define IMAGING_PYTHON_PHOTOS_H

#include <pybind11/pybind11.h>

#include "imaging/io.h"

namespace imaging_python {

namespace py = pybind11;

// The metadata as a dict of bytes, with the keys of what is present.
py::dict metadata_to_dict(const imaging::ImageMetadata& metadata);
// A dict with any of "icc", "exif", "xmp" (bytes-like values), or None for none; `argument` names
// it in a refusal.
imaging::ImageMetadata metadata_from_object(py::handle object, const char* argument);

// keep_orientation: pixels in stored order; to_srgb: converted through the embedded profile.
void set_photo_load_options(imaging::LoadOptions& options, bool keep_orientation, bool to_srgb);
// keep_rgb: RGB even for grey images; subsampling: None, "444", "422" or "420" (JPEG chroma);
// metadata written when not empty (it must outlive the save).
void set_photo_save_options(imaging::SaveOptions& options, const imaging::ImageMetadata& metadata,
                            bool keep_rgb, py::handle subsampling);

// The result of a load: the array, or (array, metadata dict) when with_metadata.
py::object load_result(py::array array, const imaging::ImageMetadata& metadata, bool with_metadata);

}  // namespace imaging_python

#endif  // IMAGING_PYTHON_PHOTOS_H
