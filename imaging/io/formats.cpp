// Formats and codes: signature detection, extensions, the names of formats and error codes, the
// budget check, and the dispatch of a load or an encode to its format's codec.
#include <cstring>
#include <new>
#include <string>

#include "imaging/detail.h"
#include "imaging/io/io_detail.h"

namespace imaging {

namespace {

// Picks a codec by format and surrounds each codec call with the checks and steps that the formats
// share. On a load, decode_any chooses the decoder from the leading bytes and passes it a
// DecodeContext, which carries the budget and options in and brings orientation, colour state and
// metadata back for finish_load. On an encode, encode_any checks the image and options, wraps the
// pixels in an ImageView and passes both to the encoder. Refusals travel in the caller's Outcome,
// and no mutable state is kept between calls.
const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool is_webp(const std::uint8_t* data, std::size_t size) {
    // Bytes 4 to 7 hold the RIFF size, which differs from file to file, so they are skipped. The
    // length test comes first because the second memcmp reads up to byte 11.
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}
// Classic TIFF (42) and BigTIFF (43), in either byte order.
bool is_tiff(const std::uint8_t* data, std::size_t size) {
    // The 16-bit version number follows the byte order the first two letters name: 42 is stored as
    // 42, 0 after "II" and as 0, 42 after "MM".
    return size >= 4 && ((data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
                         (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43)));
}
bool is_gif(const std::uint8_t* data, std::size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}
bool starts(const std::uint8_t* data, std::size_t size, const char* prefix) {
    // Here size is the number of bytes held, not the prefix's length, so callers must keep it
    // within the prefix. memcmp is needed because the "MM\0*" prefix contains a zero byte, where a
    // string comparison would stop.
    return std::memcmp(data, prefix, size) == 0;
}

// The format whose signature data (shorter than that signature) begins, or Unknown: a file cut
// inside its signature is truncated, not of an unknown format.
FileFormat cut_signature(const std::uint8_t* data, std::size_t size) {
    // Without this, a comparison of zero bytes would succeed and empty data would pass for a cut
    // PNG.
    if (size == 0) return FileFormat::Unknown;
    // A single byte is enough here: 0x89 alone counts as a cut PNG.
    if (size < 8 && std::memcmp(data, kPngSignature, size) == 0) return FileFormat::Png;
    // Only the two-byte case is a cut JPEG: with a third byte present, detect_format has already
    // judged the full signature.
    if (size == 2 && data[0] == 0xFF && data[1] == 0xD8) return FileFormat::Jpeg;
    // The other signatures from their second byte on (one byte tells nothing).
    if (size < 2) return FileFormat::Unknown;
    // Each size limit is the full signature's length, which keeps starts() inside its prefix.
    // "GIF8" (4 bytes) matches either version and counts as GIF.
    if (size < 6 && (starts(data, size, "GIF87a") || starts(data, size, "GIF89a"))) return FileFormat::Gif;
    if (size < 4 && (starts(data, size, "II*") || starts(data, size, "MM\0*"))) return FileFormat::Tiff;
    // "RIFF", its size, then "WEBP": cut before the form type is told, RIFF counts as WebP.
    if (size < 12 && (size <= 8 ? starts(data, size < 4 ? size : 4, "RIFF") : starts(data, 4, "RIFF") &&
                                                                                     starts(data + 8, size - 8, "WEBP")))
        return FileFormat::Webp;
    // BMP and PNM have no case above, since their signatures are two bytes long and a single byte
    // is not taken as evidence.
    return FileFormat::Unknown;
}

}  // namespace

// Tests the full signatures one after another, each behind its own length check, so short data
// falls through to Unknown without being read past its end. Only the leading bytes are judged: a
// file that is damaged further on still gets its format, and its decoder reports the damage.
FileFormat detect_format(const void* bytes, std::size_t size) {
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    if (!data) return FileFormat::Unknown;
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return FileFormat::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return FileFormat::Jpeg;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return FileFormat::Bmp;
    // Only the binary kinds P4 to P7 count as PNM; decode_any refuses P1 to P3 later with a
    // message of their own.
    if (size >= 2 && data[0] == 'P' && data[1] >= '4' && data[1] <= '7') return FileFormat::Pnm;
    if (is_webp(data, size)) return FileFormat::Webp;
    if (is_tiff(data, size)) return FileFormat::Tiff;
    if (is_gif(data, size)) return FileFormat::Gif;
    return FileFormat::Unknown;
}

FileFormat format_from_extension(const char* path) {
    if (!path) return FileFormat::Unknown;
    const char* slash = std::strrchr(path, '/');
    // The dot is sought after the last slash, so that a dot in a directory name, as in
    // "a.png/file", is not taken for an extension.
    const char* name = slash ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot == name) return FileFormat::Unknown;  // no extension, or a hidden file's name
    // The extension in lower case (no allocation: this call cannot fail).
    char ext[6] = {};
    // Room for five characters and the terminator. The last element is never written, so ext stays
    // terminated by its zero initialisation.
    std::size_t n = 0;
    for (const char* p = dot + 1; *p; ++p, ++n) {
        // A sixth character means that no known extension can match: "jpeg" ends with n at 4,
        // while "backup" is given up at its last letter.
        if (n == sizeof ext - 1) return FileFormat::Unknown;
        const char c = *p;
        ext[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    auto is = [&ext](const char* name) { return std::strcmp(ext, name) == 0; };
    if (is("png")) return FileFormat::Png;
    if (is("jpg") || is("jpeg")) return FileFormat::Jpeg;
    if (is("bmp")) return FileFormat::Bmp;
    if (is("pnm") || is("ppm") || is("pgm") || is("pam")) return FileFormat::Pnm;
    if (is("webp")) return FileFormat::Webp;
    if (is("tif") || is("tiff")) return FileFormat::Tiff;
    // GIF is recognised here although it cannot be saved, so that encode_any can refuse it by name
    // instead of the caller reporting an unknown extension.
    if (is("gif")) return FileFormat::Gif;
    return FileFormat::Unknown;
}

const char* format_name(FileFormat format) {
    switch (format) {
    case FileFormat::Png: return "PNG";
    case FileFormat::Jpeg: return "JPEG";
    case FileFormat::Bmp: return "BMP";
    case FileFormat::Pnm: return "PNM";
    case FileFormat::Webp: return "WebP";
    case FileFormat::Tiff: return "TIFF";
    case FileFormat::Gif: return "GIF";
    case FileFormat::ByExtension: return "by extension";
    case FileFormat::Unknown: break;
    }
    // Reached for Unknown and for a value outside the enumeration, so the result is never null and
    // can go straight into a message.
    return "unknown";
}

const char* io_error_name(IoError code) {
    switch (code) {
    case IoError::None: return "none";
    case IoError::CannotOpen: return "cannot open";
    case IoError::CannotWrite: return "cannot write";
    case IoError::UnknownFormat: return "unknown format";
    case IoError::Truncated: return "truncated";
    case IoError::Corrupt: return "corrupt";
    case IoError::Unsupported: return "unsupported";
    case IoError::TooLarge: return "too large";
    case IoError::OutOfMemory: return "out of memory";
    case IoError::BadArgument: return "bad argument";
    }
    // Reached only by a value that is none of the enumerators above.
    return "unknown code";
}

namespace io_detail {

bool check_size(const char* format, std::uint64_t width, std::uint64_t height, unsigned depth,
                std::uint64_t budget, Outcome& out) {
    // Built before the tests because both refusals quote it. The budget counts pixels, not bytes,
    // and a size equal to it passes: with a budget of 1000000, 1000 x 1000 is accepted and 1000 x
    // 1001 refused.
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    // Both sides fit in 32 bits in every format, so the product cannot wrap.
    if (width * height > budget)
        return out.fail(IoError::TooLarge, std::string(format) + ": image of " + size +
                                               " exceeds the " + std::to_string(budget) +
                                               "-pixel budget");
    // Only the verdict of checked_bytes matters here; the byte count is dropped.
    std::uint32_t bytes = 0;
    if (!detail::checked_bytes(width, height, depth, &bytes))
        return out.fail(IoError::TooLarge, std::string(format) + ": image of " + size +
                                               " at depth " + std::to_string(depth) +
                                               " needs 2^32 bytes or more (the image limit)");
    return true;
}

std::uint8_t* allocate_result(const char* format, std::uint64_t width, std::uint64_t height,
                              unsigned depth, Outcome& out, std::uint64_t extra) {
    // A null becomes an OutOfMemory outcome here, so a decoder only has to return. Otherwise the
    // caller holds the raw pixels and must keep them owned until they are wrapped in an image, as
    // decode_gif does with a PixelBuffer.
    std::uint8_t* px = detail::allocate_pixels(width, height, depth, nullptr, extra);
    if (!px)
        out.fail(IoError::OutOfMemory, std::string(format) + ": out of memory for an image of " +
                                           std::to_string(width) + " x " +
                                           std::to_string(height));
    return px;
}

namespace {

// What every load does after its decoder: turns the image upright by the orientation the format
// states (else the Exif's), and converts it to sRGB when asked. Null (image released) with the
// reason in `out` when memory runs out.
Fl_RGB_Image* finish_load(Fl_RGB_Image* image, const LoadOptions& options, DecodeContext& context,
                          Outcome& out) {
    // Zero in the context means that the format itself stated no orientation, and only then is the
    // Exif block consulted.
    const int orientation =
        context.orientation != 0
            ? context.orientation
            : exif_orientation(context.metadata.exif.data(), context.metadata.exif.size());
    // Orientation 1 is already upright, and values outside 2 to 8 leave the image as decoded.
    if (options.apply_orientation && orientation >= 2 && orientation <= 8) {
        Fl_RGB_Image* upright = turn_upright(image, orientation);
        // The turned image is a separate one, so the source is released whether or not turning
        // succeeded; testing for null first would leak it on failure.
        discard_image(&image);
        if (!upright) {
            out.fail(IoError::OutOfMemory, "out of memory while turning the image upright");
            return nullptr;
        }
        image = upright;
    }
    // Without an ICC profile there is nothing to convert from, and pixels the decoder marked as
    // sRGB already must not be converted again.
    if (options.to_srgb && !context.in_srgb && !context.metadata.icc.empty()) {
        IoStatus status;
        // Only running out of memory fails the load. After any other conversion failure the image
        // is still returned.
        if (!convert_to_srgb(image, context.metadata, &status) &&
            status.code == IoError::OutOfMemory) {
            discard_image(&image);
            out.fail(IoError::OutOfMemory, status.message);
            return nullptr;
        }
    }
    return image;
}

// The metadata an encoder writes: the caller's, or a copy whose Exif states orientation 1 when
// options ask for it and the block states another.
const ImageMetadata* metadata_to_write(const SaveOptions& options, ImageMetadata* copy) {
    // The result points either at the caller's metadata or at *copy, so both must outlive the
    // encoder's use of it.
    const ImageMetadata* given = options.metadata;
    if (!given || !options.reset_orientation) return given;
    const int orientation = exif_orientation(given->exif.data(), given->exif.size());
    // Nothing would change in these cases, so the copy of the whole metadata is spared. An Exif
    // that states 6, for example, goes on to be copied and rewritten, and the caller's block stays
    // untouched.
    if (orientation == 0 || orientation == 1) return given;
    *copy = *given;
    set_exif_orientation(copy->exif, 1);
    return copy;
}

}  // namespace

Fl_RGB_Image* decode_any(const std::uint8_t* data, std::size_t size, const LoadOptions& options,
                         ImageMetadata* metadata, Outcome& out) {
    DecodeContext context;
    // The context lives for this one load, so it can point at the caller's options instead of
    // copying them.
    context.budget = effective_budget(options);
    context.options = &options;
    Fl_RGB_Image* image = nullptr;
    bool known = true;
    switch (detect_format(data, size)) {
    case FileFormat::Png: image = decode_png(data, size, context, out); break;
    case FileFormat::Jpeg: image = decode_jpeg(data, size, context, out); break;
    case FileFormat::Bmp: image = decode_bmp_checked(data, size, context, out); break;
    case FileFormat::Pnm: image = decode_pnm(data, size, context, out); break;
    case FileFormat::Webp: image = decode_webp(data, size, context, out); break;
    case FileFormat::Tiff: image = decode_tiff(data, size, context, out); break;
    case FileFormat::Gif: image = decode_gif(data, size, context, out); break;
    default: known = false; break;
    }
    if (known) {
        if (image) image = finish_load(image, options, context, out);
        // Metadata is handed over only with a finished image; after a failure the caller's object
        // is left as it was.
        if (image && metadata) *metadata = std::move(context.metadata);
        return image;
    }
    // From here on no decoder has run, and the tests only choose the most telling refusal. Empty
    // data goes first because cut_signature has no answer for it.
    if (size == 0) {
        out.fail(IoError::UnknownFormat, "empty data: no file signature");
        return nullptr;
    }
    // For example, the two bytes FF D8 are reported as a truncated JPEG rather than as an unknown
    // format.
    const FileFormat cut = cut_signature(data, size);
    if (cut != FileFormat::Unknown) {
        out.fail(IoError::Truncated, std::string(format_name(cut)) + ": data ends inside the "
                                     "signature (" + std::to_string(size) + " bytes)");
        return nullptr;
    }
    if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '3') {
        out.fail(IoError::Unsupported,
                 std::string("PNM: plain (ASCII) P") + char(data[1]) + " is not supported");
        return nullptr;
    }
    out.fail(IoError::UnknownFormat, "unknown format: no PNG, JPEG, BMP, PNM, WebP, TIFF or GIF signature");
    return nullptr;
}

bool encode_any(const Fl_RGB_Image* image, FileFormat format, const SaveOptions& options,
                EncodedFile& file, Outcome& out) {
    // ByExtension is refused too: save_image resolves it from the path beforehand, but
    // encode_image has no path to resolve it from.
    if (format != FileFormat::Png && format != FileFormat::Jpeg && format != FileFormat::Bmp &&
        format != FileFormat::Pnm && format != FileFormat::Webp && format != FileFormat::Tiff &&
        format != FileFormat::Gif)
        return out.fail(IoError::BadArgument,
                        std::string("no file format to encode in (") + format_name(format) + ")");
    // GIF passes the list above so that it gets this Unsupported answer and its advice instead of
    // BadArgument.
    if (format == FileFormat::Gif)
        return out.fail(IoError::Unsupported,
                        "GIF: saving GIF is not supported (save PNG: lossless, with alpha)");
    const std::string name = format_name(format);
    if (!image) return out.fail(IoError::BadArgument, name + ": no image (null)");
    const std::uint8_t* px = detail::pixels_of(image);
    if (image->w() <= 0 || image->h() <= 0 || !px)
        return out.fail(IoError::BadArgument, name + ": the image has no pixels");
    const int depth = image->d();
    if (depth != 3 && depth != 4)
        return out.fail(IoError::Unsupported,
                        name + ": depth " + std::to_string(depth) + " is not supported (3 or 4)");
    // Zero means rows packed without padding; any other value is the distance in bytes between row
    // starts. At width 100 and depth 3, 0 gives a stride of 300, 304 is used as it stands, and 200
    // is refused because rows would overlap.
    const int ld = image->ld();
    if (ld < 0 || (ld != 0 && ld < image->w() * depth))
        return out.fail(IoError::BadArgument, name + ": row length " + std::to_string(ld) +
                                                  " is shorter than the rows");
    ImageView view;
    // The view borrows the image's pixels without copying, so the image must stay alive and
    // unchanged until the encoder returns.
    view.pixels = px;
    view.width = static_cast<std::uint32_t>(image->w());
    view.height = static_cast<std::uint32_t>(image->h());
    view.depth = static_cast<std::uint32_t>(depth);
    view.stride = ld ? std::size_t(ld) : std::size_t(view.width) * view.depth;
    ImageMetadata upright_copy;
    // The options are copied so that the metadata pointer can be replaced without touching the
    // caller's. upright_copy is declared in this scope because that pointer may refer to it during
    // encoding.
    SaveOptions effective = options;
    effective.metadata = metadata_to_write(options, &upright_copy);
    switch (format) {
    case FileFormat::Png:
        // Option ranges are tested only for the format being written, so a bad JPEG quality does
        // not stop a PNG.
        if (options.png_compression < 0 || options.png_compression > 9)
            return out.fail(IoError::BadArgument, "PNG: compression level " +
                                                      std::to_string(options.png_compression) +
                                                      " is outside 0..9");
        return encode_png(view, effective, file, out);
    case FileFormat::Jpeg:
        // Alpha is refused rather than dropped silently, so the caller has to decide how to
        // flatten the image.
        if (depth == 4)
            return out.fail(IoError::Unsupported,
                            "JPEG: depth 4 is not supported (JPEG has no alpha; save depth 3)");
        if (options.jpeg_quality < 1 || options.jpeg_quality > 100)
            return out.fail(IoError::BadArgument, "JPEG: quality " +
                                                      std::to_string(options.jpeg_quality) +
                                                      " is outside 1..100");
        return encode_jpeg(view, effective, file, out);
    case FileFormat::Bmp: return encode_bmp(view, effective, file, out);
    case FileFormat::Webp:
        // The quality is not checked for a lossless save.
        if (!options.webp_lossless && (options.webp_quality < 1 || options.webp_quality > 100))
            return out.fail(IoError::BadArgument, "WebP: quality " +
                                                      std::to_string(options.webp_quality) +
                                                      " is outside 1..100");
        return encode_webp(view, effective, file, out);
    case FileFormat::Tiff:
        // An enum can hold a value outside its enumerators, for instance through a cast from an
        // integer.
        if (options.tiff_compression != TiffCompression::Deflate &&
            options.tiff_compression != TiffCompression::Lzw &&
            options.tiff_compression != TiffCompression::None)
            return out.fail(IoError::BadArgument, "TIFF: unknown compression " +
                                                      std::to_string(int(options.tiff_compression)));
        return encode_tiff(view, effective, file, out);
    // Only PNM gets here: the other writable formats have their own cases, and the rest were
    // refused at the top.
    default: return encode_pnm(view, effective, file, out);
    }
}

}  // namespace io_detail
}  // namespace imaging
