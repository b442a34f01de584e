// What the file layer's JPEG decoder and encoder (imaging/io/jpeg_*.cpp) share: the prefixes of
// the metadata markers, and the error manager of their libjpeg objects. Nothing is printed; an
// error, a warning that refuses the data, or a stop of the layer's own (data run out, too many
// scans, memory of the layer's own buffers) jumps back to the caller's setjmp point, and the code
// that stopped libjpeg becomes an Outcome by libjpeg's message codes. Not installed.
#ifndef IMAGING_IO_JPEG_SHARED_H
#define IMAGING_IO_JPEG_SHARED_H

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>
#include <jerror.h>

#include "imaging/io/io_detail.h"

namespace imaging {
namespace io_detail {

// The APP1 markers' prefixes, each with its final NUL: Exif's "Exif\0\0" (6 bytes) and XMP's
// namespace (29 bytes).
constexpr char kJpegExifPrefix[] = "Exif\0";
constexpr char kJpegXmpPrefix[] = "http://ns.adobe.com/xap/1.0/";

// A stop of the layer's own, beside libjpeg's message codes.
enum class JpegStop {
    None,
    Libjpeg,      // libjpeg's error, or a warning that refuses the data: `code` says which
    RanOut,       // the data ended before the decoder was done
    TooManyScans, // more scans than the limit
    ScanWork,     // the scans together pass over the image's blocks more than the limit allows
    OutOfMemory,  // a buffer of the layer's own (the encoder's output) could not grow
};

struct JpegErrors {
    jpeg_error_mgr pub;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    JpegStop stop;
    int code;               // libjpeg's message code when stop is Libjpeg
    bool soft;              // while set, warnings are only counted in `soft_warnings`
    int soft_warnings;
    char text[JMSG_LENGTH_MAX];  // libjpeg's text of `code`
};

// Prepares `errors` (libjpeg's standard manager with the layer's hooks); the caller assigns
// &errors.pub to its object's `err` before creating it and calls setjmp(errors.jump).
void init_jpeg_errors(JpegErrors& errors);

// Stops libjpeg from a hook of the layer's own: records `stop` and jumps back.
[[noreturn]] void stop_jpeg(j_common_ptr cinfo, JpegStop stop);

// The refusal that `errors` describes, into `out` (message "JPEG: ..."); `what` names the
// operation for errors that are no fault of the data ("decoding", "encoding"). Returns false.
bool jpeg_refusal(const JpegErrors& errors, const char* what, Outcome& out);

}  // namespace io_detail
}  // namespace imaging

#endif  // IMAGING_IO_JPEG_SHARED_H
