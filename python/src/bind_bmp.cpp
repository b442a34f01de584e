// BMP decoding from bytes held in memory.
#include "imaging/imaging.h"

#include "arrays.h"
#include "bindings.h"
#include "errors.h"

namespace imaging_python {

// Registers decode_bmp, which views the caller's bytes, decodes them with the interpreter lock
// released and returns an array that owns the decoded pixels.
void bind_bmp(py::module_& m) {
    m.def(
        "decode_bmp",
        [](py::handle data) {
            ByteView bytes(data, "data", "bytes-like data (bytes, bytearray, memoryview or a "
                                         "uint8 array)");
            // The decoder takes a 32-bit length; without this test the cast below would cut 2^32 +
            // 10 bytes down to 10.
            if (bytes.size() > 0xFFFFFFFFull)
                bad_argument("data", "holds 2^32 bytes or more, beyond the decoder's limit");
            Fl_RGB_Image* out = without_gil([&] {
                return imaging::decode_bmp(bytes.data(), std::uint32_t(bytes.size()));
            });
            // A null result must stop here, as image_to_array needs an image.
            if (!out)
                raise_image_file_error("not a BMP file the decoder reads (too short, no \"BM\", "
                                       "an unsupported bit depth, or cut off)",
                                       "corrupt", py::none());
            return image_to_array(out);
        },
        py::arg("data"),
        "New array of the BMP file held in data (bytes-like), top-down, depth 4 for 32-bit and "
        "masked icon-style files, else 3; raises ImageFileError when it cannot be decoded.");
}

}  // namespace imaging_python
