// imaging/io.h: image files in and out for the imaging toolkit (library imaging::io, pkg-config
// imaging-io). Same conventions as imaging/imaging.h: free functions in namespace imaging, no
// exceptions, images returned belong to the caller and are released with imaging::discard_image
// (or held in an imaging::ImagePtr).
//
// Loading tells the format by the file's content (its signature), never by its name:
//  - PNG: every standard colour type and bit depth (grey, grey + alpha, palette, RGB, RGBA;
//    1, 2, 4, 8 and 16 bits), interlaced or not. 16-bit samples are reduced to 8 bits by rounding,
//    (v * 255 + 32767) / 65535. A tRNS chunk counts as alpha. Gamma chunks are ignored; the
//    colour profile (iCCP), Exif (eXIf) and XMP (iTXt "XML:com.adobe.xmp") come back as metadata.
//  - JPEG: baseline, extended and progressive (Huffman or arithmetic coded), every sampling
//    libjpeg decodes, grey and colour (YCbCr or RGB) with libjpeg's accurate DCT and smooth
//    upsampling; CMYK and YCCK converted to RGB as OpenCV does (Adobe's inverted CMYK). A reduced
//    decode (LoadOptions::shrink, at_least_width/height) scales inside the DCT to libjpeg's size,
//    each side / n rounded up. Exif, XMP and the ICC profile (over several APP2 markers) are read.
//  - BMP: through imaging::decode_bmp, unchanged, after the budget check below.
//  - PNM: binary P4 (bitmap), P5 (grey), P6 (colour) with any maxval from 1 to 65535 (scaled to
//    0..255 by rounding), and P7 (PAM) with tuple types BLACKANDWHITE, GRAYSCALE, RGB and their
//    _ALPHA forms.
//  - WebP: lossy, lossless, with alpha; an animation loads its first frame composited on its
//    canvas. A reduced decode (LoadOptions::shrink) goes through libwebp's scaler.
//  - TIFF: one page (LoadOptions::page), 1 to 16 bits per sample, grey, grey + alpha, RGB, RGBA,
//    palette, CMYK (R = (255 - C) (255 - K) / 255, as libtiff's RGBA reader), strips or tiles,
//    contiguous or separate planes, every compression libtiff decodes (none, LZW, Deflate,
//    PackBits, JPEG...). Associated alpha becomes straight alpha. libtiff's messages are kept
//    for the refusal, never printed.
//  - GIF: the first image composited onto the logical screen, its transparent index as alpha
//    (depth 4 when it has one), interlaced or not.
// Results are unpadded and top-down: depth 4 where the file has alpha, depth 3 otherwise (grey
// becomes R = G = B). Photographs come upright: the orientation the file states (its Exif block's
// tag 0x0112, all eight values) is applied with the toolkit's exact flips and quarter turns unless
// LoadOptions::apply_orientation is false; the metadata handed back is the file's as stored
// (its Exif still states the file's orientation; saves write it as 1, see SaveOptions).
//
// Saving takes the format from an explicit argument, or from the path's extension when the
// caller passes FileFormat::ByExtension:
//  - PNG: depth 3 (RGB) and 4 (RGBA), 8 bits, compression level 0..9; an image whose pixels all
//    have R = G = B as grey (grey + alpha at depth 4), unless SaveOptions::keep_rgb. Loads give
//    back the same bytes either way.
//  - JPEG: depth 3 only, baseline, quality 1..100, accurate DCT, chroma subsampling as asked
//    (default 4:4:4 from quality 90 up, 4:2:0 below); an all-grey image as one grey component
//    (not with a colour profile that is not a grey one);
//    the metadata given as APP1 Exif, APP1 XMP and APP2 ICC markers. Depth 4 is refused (alpha is
//    never dropped silently).
//  - BMP: depth 3 as 24-bit, depth 4 as 32-bit with an alpha mask; decode_bmp gives back the same
//    bytes, except for an image whose alpha is 0 everywhere, which decode_bmp reads as opaque
//    (alpha 255) by its rule for files whose fourth byte is never set.
//  - PNM: depth 3 as P6, depth 4 as P7 (PAM, RGB_ALPHA); both load back byte for byte.
//  - WebP: lossy at a quality 1..100 (alpha kept), or lossless (loads back byte for byte).
//  - TIFF: 8-bit RGB or RGBA (unassociated alpha), Deflate (default), LZW or none; loads back
//    byte for byte.
//  - GIF: refused (save PNG).
// Depths other than 3 and 4 are refused.
//
// Where a save writes (save_image, save_bytes):
//  - a new file, or an existing regular file, gets a temporary file beside it (mode 0600 and an
//    unguessable name while it is written), renamed over the target only when everything was
//    written: a failed save leaves no partial file and leaves an existing target as it was. A
//    replaced file keeps its mode, and its owner and group where the saver may give them (root
//    always); a new file gets 0666 less the umask. Other hard links to a replaced file keep the
//    old content (the name is replaced, not the file).
//  - an existing target the caller may not write is refused ("Permission denied"), whoever may
//    write its folder: the target is opened for writing first, through the kernel's checks.
//  - an existing target that is not a regular file (a FIFO, a device) is written straight, never
//    replaced; /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N write to that descriptor.
//  - a symbolic link is followed (the file it names is replaced, the link stays), except a link
//    that belongs to another user in a sticky folder anyone may write (/tmp), as the target or as
//    a folder on its path, which is refused ("Permission denied"). A link that names no existing file, or a loop of links, is refused
//    and left as it is.
//
// Safety: every decoder checks the size the file declares against a pixel budget before it
// allocates anything for pixels (default 2^28 pixels, settable per call), so a small file can
// never make the loader allocate gigabytes. Whatever the budget, an image whose pixel array
// would need 2^32 bytes or more is refused, as everywhere in the toolkit. A load from a path
// reads the file's header first, refuses a size over the budget before reading on, and reads no
// more than an image of the declared size can use (a pipe or a device included). PNG image data
// and run-length BMP data too short to hold the pixels they declare are refused before the
// pixels are allocated, and a PNG's ancillary chunks beyond the decoder's limits (16 MiB each,
// 64 MiB in all, 1000 of them) are dropped (tRNS, iCCP, eXIf and XMP kept), not the image. A
// Huffman-coded JPEG must also be long enough to hold the blocks its frame declares (at least a
// bit a block, see the README) before anything is allocated for them, is refused at its first
// warning of damaged data, and may have at most 500 scans passing over its blocks at most 64
// times together.
//
// Every function may be called from many threads at once on different images and files.
#ifndef IMAGING_IO_H
#define IMAGING_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/imaging.h"

namespace imaging {

// File formats. Unknown is what detect_format says of bytes it does not recognise;
// ByExtension asks a save to choose from the path's extension (.png, .jpg/.jpeg, .bmp,
// .pnm/.ppm/.pgm/.pam, .webp, .tif/.tiff, .gif, case-insensitive).
enum class FileFormat { Unknown, Png, Jpeg, Bmp, Pnm, ByExtension, Webp, Tiff, Gif };

// Why a load or save was refused.
enum class IoError {
    None,           // success
    CannotOpen,     // the input file is missing, a directory or unreadable
    CannotWrite,    // the output (or its temporary beside it) cannot be created, written or renamed
    UnknownFormat,  // no known signature; or no known extension for ByExtension
    Truncated,      // the data ends before what its headers describe
    Corrupt,        // inconsistent or damaged data (bad CRC, bad header values, bad codes)
    Unsupported,    // a valid variant this layer does not handle (12-bit JPEG, depth 4 as JPEG...)
    TooLarge,       // the declared size exceeds the pixel budget or the 2^32-byte image limit
                    // (or a JPEG's scans exceed their limits)
    OutOfMemory,    // memory ran out
    BadArgument,    // a null image or path, an image without pixels, an option out of range
};

// The outcome of a call: a code and a short message naming what was wrong, e.g.
// "PNG: CRC error in IDAT", "JPEG: Unsupported JPEG data precision 12",
// "image of 70000 x 70000 exceeds the 268435456-pixel budget". Empty message on success.
struct IoStatus {
    IoError code = IoError::None;
    std::string message;
    bool ok() const { return code == IoError::None; }
};

// The default pixel budget of a load: 2^28 pixels (1 GiB at depth 4).
constexpr std::uint64_t default_pixel_budget = std::uint64_t(1) << 28;

// What a file carries beside its pixels, as the bytes it stores them in. A load fills it when the
// caller asks for it; a save writes whatever the format can hold.
struct ImageMetadata {
    std::vector<std::uint8_t> icc;   // the ICC colour profile, whole
    std::vector<std::uint8_t> exif;  // Exif from its TIFF byte-order mark ("II*\0" or "MM\0*") on,
                                     // without JPEG's "Exif\0\0" prefix
    std::vector<std::uint8_t> xmp;   // the XMP packet (UTF-8 XML)
    bool empty() const { return icc.empty() && exif.empty() && xmp.empty(); }
};

struct LoadOptions {
    // Largest width x height a load accepts; 0 means the default. Values above what the 2^32-byte
    // image limit allows are allowed and simply leave that limit in charge.
    std::uint64_t pixel_budget = default_pixel_budget;
    // Turn the image upright by the orientation the file states (Exif, TIFF's tag); false keeps
    // the stored order.
    bool apply_orientation = true;
    // A reduced decode: 1 (full size), 2, 4 or 8, for formats that can decode reduced (JPEG, WebP);
    // the others load at full size.
    int shrink = 1;
    // When both are non-zero: the largest reduction that keeps both sides at or above this box
    // (in the upright orientation); takes the place of shrink.
    std::uint32_t at_least_width = 0;
    std::uint32_t at_least_height = 0;
    // The page of a multi-page file (TIFF), from 0.
    std::uint32_t page = 0;
    // Convert the pixels to sRGB through the file's embedded colour profile while loading (the
    // profile is then replaced by an sRGB one, see convert_to_srgb; a CMYK JPEG goes from its
    // CMYK samples through its CMYK profile); without a profile, or with one that cannot be
    // applied (unreadable, of another colour space), the pixels and the profile stay as loaded.
    bool to_srgb = false;
};

// JPEG chroma subsampling of a save. Auto: 4:4:4 from quality 90 up, 4:2:0 below.
enum class ChromaSubsampling { Auto, S444, S422, S420 };
// TIFF compression of a save.
enum class TiffCompression { Deflate, Lzw, None };

struct SaveOptions {
    int png_compression = 6;  // zlib level 0 (none) .. 9 (smallest)
    int jpeg_quality = 90;    // 1 .. 100
    ChromaSubsampling jpeg_subsampling = ChromaSubsampling::Auto;
    // Write RGB even when every pixel is grey (R = G = B); otherwise such an image is written as
    // grey where the format has grey.
    bool keep_rgb = false;
    // Metadata to write where the format can hold it (null: none): PNG iCCP, eXIf and iTXt
    // "XML:com.adobe.xmp"; JPEG APP2 ICC_PROFILE, APP1 Exif and APP1 XMP.
    const ImageMetadata* metadata = nullptr;
    // The Exif written states orientation 1 (upright), since loads turn images upright by default;
    // false writes the block's orientation as given (for pixels kept in stored order). Nothing
    // else in the block is rewritten: sizes it states are written as they are.
    bool reset_orientation = true;
    int webp_quality = 75;       // 1 .. 100, lossy WebP
    bool webp_lossless = false;  // lossless WebP
    TiffCompression tiff_compression = TiffCompression::Deflate;
};

// The format the bytes begin with (PNG, JPEG, BMP "BM", PNM "P4".."P7", WebP "RIFF....WEBP",
// TIFF "II*\0" / "MM\0*" (and BigTIFF), GIF "GIF87a" / "GIF89a"), or Unknown.
FileFormat detect_format(const void* data, std::size_t size);
// The format a path's extension names, or Unknown.
FileFormat format_from_extension(const char* path);
// "PNG", "JPEG", "BMP", "PNM", "WebP", "TIFF", "GIF", "unknown", "by extension".
const char* format_name(FileFormat format);
// A short name of a code: "none", "cannot open", "cannot write", "unknown format", "truncated",
// "corrupt", "unsupported", "too large", "out of memory", "bad argument".
const char* io_error_name(IoError code);

// Loads the image file at path. Null on any refusal, with the reason in *status when status is
// not null (status is set on success too).
// When metadata is not null it receives what the file carries (emptied first).
Fl_RGB_Image* load_image(const char* path, IoStatus* status = nullptr,
                         const LoadOptions& options = LoadOptions(),
                         ImageMetadata* metadata = nullptr);
// Loads an image file held in memory: data[0 .. size).
Fl_RGB_Image* load_image_from_memory(const void* data, std::size_t size,
                                     IoStatus* status = nullptr,
                                     const LoadOptions& options = LoadOptions(),
                                     ImageMetadata* metadata = nullptr);

// Saves image to path in format (or by the path's extension). True on success; false with the
// reason in *status, leaving no partial file and any existing file at path untouched.
bool save_image(const Fl_RGB_Image* image, const char* path,
                FileFormat format = FileFormat::ByExtension,
                const SaveOptions& options = SaveOptions(), IoStatus* status = nullptr);
// Writes data[0 .. size) to path by the rules above (a temporary file renamed over a regular
// target, a FIFO or device written straight). True on success; false with the reason in *status.
bool save_bytes(const void* data, std::size_t size, const char* path, IoStatus* status = nullptr);

// The descriptor a path names by itself, which loads and saves read and write directly (at the
// descriptor's position, without opening the path again): 0 for /dev/stdin, 1 for /dev/stdout,
// 2 for /dev/stderr, N for /dev/fd/N and /proc/self/fd/N; -1 for any other path.
int descriptor_of_path(const char* path);

// Removes the temporary files of the saves in progress in this process. Safe to call from a
// signal handler (it only unlinks names kept in a preallocated table), for a program that ends on
// SIGINT or SIGTERM: the interrupted saves then leave nothing behind.
void remove_unfinished_saves() noexcept;

// Encodes image in format (not Unknown or ByExtension) and stores the file's bytes in *out
// (replacing its content). False with the reason in *status, *out then empty.
bool encode_image(const Fl_RGB_Image* image, FileFormat format, std::vector<std::uint8_t>* out,
                  const SaveOptions& options = SaveOptions(), IoStatus* status = nullptr);

// Converts image (depth 3 or 4, alpha kept) in place from the colour profile in metadata.icc to
// sRGB with Little CMS, relative colorimetric intent, and replaces metadata.icc by an sRGB
// profile. Grey profiles apply to images whose pixels are all grey (R = G = B). Without a profile
// nothing changes (true). False with the reason in *status when the profile cannot be read or does
// not describe RGB or grey (Corrupt, Unsupported), the image and metadata then unchanged.
bool convert_to_srgb(Fl_RGB_Image* image, ImageMetadata& metadata, IoStatus* status = nullptr);

// The description an ICC profile carries (its "desc" tag, in English where it has several), or
// an empty string when there is none or the profile cannot be read.
std::string icc_profile_description(const std::vector<std::uint8_t>& icc);

// The orientation (1..8) an Exif block states, 0 when it states none or cannot be read.
int exif_orientation_of(const std::vector<std::uint8_t>& exif);

// ---- thumbnails ----------------------------------------------------------------------------------
// A thumbnail is the image loaded reduced to at least its box (LoadOptions::at_least_width and
// _height set to the box: JPEG and WebP decode at 1/2, 1/4 or 1/8 inside the codec, other formats
// load whole), then rescaled with the caller's filter: to the largest size inside the box that
// keeps the proportions of the loaded image, or, with crop, to the smallest size that covers the
// box, whose centre the size of the box is cut from. The box is upright: the load turns the image
// by its orientation before the sizes are worked out.

struct ThumbnailOptions {
    // Fill the box and cut what overflows equally from both sides (from the centre); otherwise
    // the whole image fits inside the box.
    bool crop = false;
    // Let a thumbnail be larger than the loaded image; otherwise an image smaller than the box
    // keeps its size (and, with crop, the box shrinks to it on the sides where it is smaller).
    bool enlarge = false;
    // How the file is loaded (pixel budget, orientation, page, colour profile); its shrink and
    // at_least fields are replaced by the box.
    LoadOptions load;
    // When not null, receives what the file carries (ICC profile, Exif, XMP), as load_image's
    // metadata parameter does.
    ImageMetadata* metadata = nullptr;
};

// Where a thumbnail of an image of width x height comes from: the image is rescaled to
// scaled_width x scaled_height, and the rectangle width x height at (x, y) of that is kept (the
// whole of it without crop). Sides are rounded to the nearest pixel and are at least 1.
struct ThumbnailGeometry {
    std::uint32_t scaled_width = 0, scaled_height = 0;
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
// The geometry for a box of box_width x box_height (all four non-zero).
ThumbnailGeometry thumbnail_geometry(std::uint32_t width, std::uint32_t height,
                                     std::uint32_t box_width, std::uint32_t box_height,
                                     const ThumbnailOptions& options = ThumbnailOptions());

// The thumbnail of an image already in memory: rescaled and cropped by thumbnail_geometry. Null
// for a null or empty image, a zero box, or a result the toolkit refuses (memory).
Fl_RGB_Image* make_thumbnail(const Fl_RGB_Image* image, std::uint32_t box_width,
                             std::uint32_t box_height,
                             ResizeFilterKind filter = ResizeFilterKind::Lanczos3,
                             const ThumbnailOptions& options = ThumbnailOptions());

// The thumbnail of the image file at path inside box_width x box_height: the reduced load, then
// make_thumbnail. Null on any refusal, with the reason in *status when status is not null (the
// load's own, or BadArgument for a zero box, TooLarge for an enlargement beyond the 2^32-byte
// image limit).
Fl_RGB_Image* thumbnail(const char* path, std::uint32_t box_width, std::uint32_t box_height,
                        ResizeFilterKind filter = ResizeFilterKind::Lanczos3,
                        const ThumbnailOptions& options = ThumbnailOptions(),
                        IoStatus* status = nullptr);
// The same of an image file held in memory: data[0 .. size).
Fl_RGB_Image* thumbnail_from_memory(const void* data, std::size_t size, std::uint32_t box_width,
                                    std::uint32_t box_height,
                                    ResizeFilterKind filter = ResizeFilterKind::Lanczos3,
                                    const ThumbnailOptions& options = ThumbnailOptions(),
                                    IoStatus* status = nullptr);

}  // namespace imaging

#endif  // IMAGING_IO_H
