// The error manager the file layer's JPEG decoder and encoder share: errors and refusing warnings
// jump back to the caller (libjpeg's own manager would print and exit), nothing reaches standard
// error, and refusals are classified by libjpeg's message codes.
#include "imaging/io/jpeg_shared.h"

#include <cstring>
#include <initializer_list>
#include <string>

namespace imaging {
namespace io_detail {

namespace {

JpegErrors& errors_of(j_common_ptr cinfo) { return *reinterpret_cast<JpegErrors*>(cinfo->err); }

[[noreturn]] void on_error(j_common_ptr cinfo) {
    JpegErrors& e = errors_of(cinfo);
    e.stop = JpegStop::Libjpeg;
    e.code = e.pub.msg_code;
    (*e.pub.format_message)(cinfo, e.text);
    std::longjmp(e.jump, 1);
}

// Warnings that lose nothing of the image: stray bytes between markers, a JFIF version this
// library does not know, an Adobe transform code it replaces by its own guess, spectral
// parameters of a sequential scan that libjpeg ignores (some encoders write them wrong).
bool harmless_warning(int code) {
    return code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM ||
           code == JWRN_NOT_SEQUENTIAL;
}

// level -1 is a warning, 0 and above are trace messages (ignored).
void on_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    JpegErrors& e = errors_of(cinfo);
    e.pub.num_warnings++;
    if (harmless_warning(e.pub.msg_code)) return;
    if (e.soft) {
        e.soft_warnings++;
        return;
    }
    // Any other warning means damaged or missing data: stop at once rather than decode the rest
    // of a damaged image.
    on_error(cinfo);
}

void on_output(j_common_ptr) {}

bool one_of(int code, std::initializer_list<int> codes) {
    for (int c : codes)
        if (c == code) return true;
    return false;
}

}  // namespace

void init_jpeg_errors(JpegErrors& errors) {
    std::memset(&errors, 0, sizeof errors);
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = on_error;
    errors.pub.emit_message = on_message;
    errors.pub.output_message = on_output;
    errors.stop = JpegStop::None;
}

void stop_jpeg(j_common_ptr cinfo, JpegStop stop) {
    JpegErrors& e = errors_of(cinfo);
    e.stop = stop;
    std::longjmp(e.jump, 1);
}

bool jpeg_refusal(const JpegErrors& e, const char* what, Outcome& out) {
    const std::string text = e.text;
    switch (e.stop) {
    case JpegStop::RanOut: return out.fail(IoError::Truncated, "JPEG: data ends early (Premature end of JPEG file)");
    case JpegStop::TooManyScans:
    case JpegStop::ScanWork: return out.fail(IoError::TooLarge, "JPEG: " + text);
    case JpegStop::OutOfMemory: return out.fail(IoError::OutOfMemory, std::string("JPEG: out of memory while ") + what);
    case JpegStop::None: return out.fail(IoError::Corrupt, std::string("JPEG: ") + what + " failed");
    case JpegStop::Libjpeg: break;
    }
    const int code = e.code;
    if (code == JERR_OUT_OF_MEMORY) return out.fail(IoError::OutOfMemory, "JPEG: out of memory (" + text + ")");
    if (code == JERR_NO_BACKING_STORE)  // the decoder's memory limit was reached
        return out.fail(IoError::TooLarge, "JPEG: the image needs more working memory than its size allows");
    if (one_of(code, {JERR_IMAGE_TOO_BIG, JERR_WIDTH_OVERFLOW})) return out.fail(IoError::TooLarge, "JPEG: " + text);
    if (one_of(code, {JERR_ARITH_NOTIMPL, JERR_NOT_COMPILED, JERR_NOTIMPL, JERR_BAD_PRECISION,
                      JERR_SOF_UNSUPPORTED, JERR_CONVERSION_NOTIMPL, JERR_CCIR601_NOTIMPL,
                      JERR_FRACT_SAMPLE_NOTIMPL, JERR_EMPTY_IMAGE}))
        return out.fail(IoError::Unsupported, "JPEG: " + text);
    if (one_of(code, {JWRN_JPEG_EOF, JERR_INPUT_EMPTY, JERR_INPUT_EOF}))
        return out.fail(IoError::Truncated, "JPEG: data ends early (" + text + ")");
    return out.fail(IoError::Corrupt, "JPEG: " + text);
}

}  // namespace io_detail
}  // namespace imaging
