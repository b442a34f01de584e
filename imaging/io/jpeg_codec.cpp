// JPEG through libjpeg-turbo's TurboJPEG API: decoding baseline and progressive, grey and colour
// files into depth 3 with the library's default (accurate, "islow") inverse DCT and smooth
// (non-fast) upsampling, and encoding depth 3 images as baseline 4:2:0 JPEG with the accurate
// forward DCT. CMYK and YCCK files are refused. Each thread keeps one decompressor and one
// compressor for its later calls.
#include <turbojpeg.h>

#include <cstring>
#include <string>

#include "imaging/detail.h"
#include "imaging/io/io_detail.h"

namespace imaging {
namespace io_detail {

namespace {

// A thread's TurboJPEG handle of one kind, made at its first use and destroyed with the thread.
struct Handle {
    tjhandle handle = nullptr;
    ~Handle() {
        if (handle) tjDestroy(handle);
    }
};

// The calling thread's handles. A handle that saw an error is dropped (forget_*): libjpeg may
// leave it in a state where the next call misreads a good file.
Handle& decompressor_slot() {
    thread_local Handle h;
    return h;
}
Handle& compressor_slot() {
    thread_local Handle h;
    return h;
}
tjhandle decompressor() {
    Handle& h = decompressor_slot();
    if (!h.handle) h.handle = tjInitDecompress();
    return h.handle;
}
tjhandle compressor() {
    Handle& h = compressor_slot();
    if (!h.handle) h.handle = tjInitCompress();
    return h.handle;
}
void forget(Handle& h) {
    if (h.handle) tjDestroy(h.handle);
    h.handle = nullptr;
}

bool contains(const char* text, const char* part) { return text && std::strstr(text, part) != nullptr; }

// True when the data ends with the end-of-image marker: a file cut short does not.
bool ends_with_eoi(const std::uint8_t* data, std::size_t size) {
    return size >= 2 && data[size - 2] == 0xFF && data[size - 1] == 0xD9;
}

// The reason for a failed TurboJPEG call, from libjpeg's last message. Data that stops before
// its end-of-image marker is truncated, whatever the message says of what was missing.
// The handle's last message, copied (it lives in the handle, and TurboJPEG hands a handle's
// message out only once).
std::string last_message(tjhandle handle) {
    const char* last = tjGetErrorStr2(handle);
    return last ? last : "unknown error";
}

bool jpeg_failure(const std::string& text, const std::uint8_t* data, std::size_t size, Outcome& out) {
    forget(decompressor_slot());
    const char* message = text.c_str();
    if (contains(message, "memory") || contains(message, "Memory"))
        return out.fail(IoError::OutOfMemory, "JPEG: out of memory (" + text + ")");
    if (contains(message, "Maximum supported image dimension"))
        return out.fail(IoError::TooLarge, "JPEG: " + text);
    if (contains(message, "Unsupported") || contains(message, "unsupported") ||
        contains(message, "not supported") || contains(message, "Could not determine subsampling") ||
        contains(message, "Arithmetic") || contains(message, "arithmetic"))
        return out.fail(IoError::Unsupported, "JPEG: " + text);
    if (!ends_with_eoi(data, size) || contains(message, "Premature end") || contains(message, "premature end") ||
        contains(message, "suspension") || contains(message, "Not a JPEG file: starts with") ||
        contains(message, "JPEG datastream contains no image"))
        return out.fail(IoError::Truncated, "JPEG: data ends early (" + text + ")");
    return out.fail(IoError::Corrupt, "JPEG: " + text);
}

}  // namespace

Fl_RGB_Image* decode_jpeg(const std::uint8_t* data, std::size_t size, DecodeContext& context,
                          Outcome& out) {
    const std::uint64_t budget = context.budget;
    tjhandle handle = decompressor();
    if (!handle) {
        out.fail(IoError::OutOfMemory, "JPEG: out of memory (no decompressor)");
        return nullptr;
    }
    if (size > 0xFFFFFFFFu) {
        out.fail(IoError::TooLarge, "JPEG: files of 4 GiB or more are not supported");
        return nullptr;
    }
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colourspace) != 0) {
        jpeg_failure(last_message(handle), data, size, out);
        return nullptr;
    }
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
        out.fail(IoError::Unsupported, colourspace == TJCS_CMYK ? "JPEG: CMYK is not supported"
                                                               : "JPEG: CMYK is not supported (stored as YCCK)");
        return nullptr;
    }
    if (width <= 0 || height <= 0) {
        forget(decompressor_slot());
        if (!ends_with_eoi(data, size))
            out.fail(IoError::Truncated, "JPEG: data ends before the frame header");
        else
            out.fail(IoError::Corrupt, "JPEG: no frame header (image size)");
        return nullptr;
    }
    if (!check_size("JPEG", std::uint64_t(width), std::uint64_t(height), 3, budget, out)) return nullptr;
    std::uint8_t* px = allocate_result("JPEG", width, height, 3, out);
    if (!px) return nullptr;
    detail::PixelBuffer owned(px);
    // Progressive files of more than 500 scans are refused (a few bytes could otherwise ask for
    // endless passes over the image); any warning (data cut short, a damaged entropy stream)
    // refuses the file, except extraneous bytes before a marker, which lose nothing.
    const int flags = TJFLAG_LIMITSCANS;
    if (tjDecompress2(handle, data, static_cast<unsigned long>(size), px, width, 0, height, TJPF_RGB,
                      flags) != 0) {
        const bool warning = tjGetErrorCode(handle) == TJERR_WARNING;
        const std::string message = last_message(handle);
        if (!warning || !contains(message.c_str(), "extraneous bytes before marker")) {
            jpeg_failure(message, data, size, out);
            return nullptr;
        }
        forget(decompressor_slot());
    }
    return detail::wrap_pixels(owned.release(), width, height, 3);
}

bool encode_jpeg(const ImageView& image, const SaveOptions& options, EncodedFile& file, Outcome& out) {
    const int quality = options.jpeg_quality;
    tjhandle handle = compressor();
    if (!handle) return out.fail(IoError::OutOfMemory, "JPEG: out of memory (no compressor)");
    if (image.width > 65500 || image.height > 65500)
        return out.fail(IoError::TooLarge, "JPEG: image of " + std::to_string(image.width) + " x " +
                                               std::to_string(image.height) +
                                               " exceeds libjpeg's 65500-pixel side");
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const int pitch = static_cast<int>(image.stride);
    if (tjCompress2(handle, image.pixels, static_cast<int>(image.width), pitch,
                    static_cast<int>(image.height), TJPF_RGB, &buffer, &length, TJSAMP_420, quality,
                    0) != 0) {
        if (buffer) tjFree(buffer);
        const std::string text = last_message(handle);
        forget(compressor_slot());
        if (text.find("memory") != std::string::npos)
            return out.fail(IoError::OutOfMemory, "JPEG: out of memory (" + text + ")");
        return out.fail(IoError::Corrupt, "JPEG: encoding failed (" + text + ")");
    }
    file.reset();
    file.data = buffer;
    file.size = length;
    file.release = [](void* p) { tjFree(static_cast<unsigned char*>(p)); };
    return true;
}

}  // namespace io_detail
}  // namespace imaging
