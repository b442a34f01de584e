// Private helpers of the file layer (imaging/io/): the outcome of a step, the budget check, a
// read-only view of an image being saved, an owned byte buffer for encoded files, and the
// decoders and encoders of each format. Not installed.
#ifndef IMAGING_IO_IO_DETAIL_H
#define IMAGING_IO_IO_DETAIL_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/io.h"

namespace imaging {
namespace io_detail {

// Every decoder and encoder reports through an Outcome it fills: code and message.
struct Outcome {
    IoError code = IoError::None;
    std::string message;
    bool fail(IoError c, std::string m) {
        code = c;
        message = std::move(m);
        return false;
    }
    bool ok() const { return code == IoError::None; }
};

// The effective budget of a load: 0 means the default.
inline std::uint64_t effective_budget(const LoadOptions& options) {
    return options.pixel_budget == 0 ? default_pixel_budget : options.pixel_budget;
}

// Checks a declared width x height (result depth `depth`) against the budget and the toolkit's
// 2^32-byte image limit, before anything is allocated. Fills `out` with TooLarge (the format's
// name first) and returns false when refused.
bool check_size(const char* format, std::uint64_t width, std::uint64_t height, unsigned depth,
                std::uint64_t budget, Outcome& out);

// Allocates the uninitialised pixel array of a result (toolkit cache) or fills `out` with
// OutOfMemory. The size has passed check_size.
std::uint8_t* allocate_result(const char* format, std::uint64_t width, std::uint64_t height,
                              unsigned depth, Outcome& out, std::uint64_t extra = 0);

// An image being saved: its pixel rows (stride bytes apart, d bytes per pixel).
struct ImageView {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0, height = 0, depth = 0;
    std::size_t stride = 0;
    const std::uint8_t* row(std::uint32_t y) const { return pixels + std::size_t(y) * stride; }
};

// The bytes of an encoded file, freed by `release` (free, tjFree...).
struct EncodedFile {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    void (*release)(void*) = nullptr;
    EncodedFile() = default;
    EncodedFile(const EncodedFile&) = delete;
    EncodedFile& operator=(const EncodedFile&) = delete;
    ~EncodedFile() { reset(); }
    void reset() {
        if (data && release) release(data);
        data = nullptr;
        size = 0;
        release = nullptr;
    }
};

// What a load asks of a decoder and what the decoder hands back beside the pixels.
struct DecodeContext {
    std::uint64_t budget = default_pixel_budget;  // the effective pixel budget
    const LoadOptions* options = nullptr;         // the caller's options (never null in a decoder)
    ImageMetadata metadata;                       // what the file carries, filled by the decoder
    int orientation = 0;  // an orientation the format states outside Exif (TIFF's tag), 1..8;
                          // 0 when it states none
    bool in_srgb = false;  // the decoder converted to sRGB itself (to_srgb of CMYK through its
                           // profile); metadata.icc then holds the sRGB profile
};

// CMYK samples (as libjpeg gives them: Adobe's inverted values when `inverted`) to sRGB through a
// CMYK colour profile with Little CMS, relative colorimetric intent. ready() is false when the
// profile cannot be read or does not describe CMYK.
class CmykToSrgb {
public:
    CmykToSrgb(const std::vector<std::uint8_t>& icc, bool inverted);
    ~CmykToSrgb();
    CmykToSrgb(const CmykToSrgb&) = delete;
    CmykToSrgb& operator=(const CmykToSrgb&) = delete;
    bool ready() const { return transform_ != nullptr; }
    // width pixels: 4 bytes each in, 3 out.
    void convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width) const;

private:
    void* context_ = nullptr;
    void* transform_ = nullptr;
};

// The bytes of the sRGB profile that conversions to sRGB put in place of the file's.
std::vector<std::uint8_t> srgb_profile();

// Decoders: bytes in, an image or null with the reason in `out`. May throw std::bad_alloc (the
// public functions catch it).
Fl_RGB_Image* decode_png(const std::uint8_t* data, std::size_t size, DecodeContext& context,
                         Outcome& out);
Fl_RGB_Image* decode_jpeg(const std::uint8_t* data, std::size_t size, DecodeContext& context,
                          Outcome& out);
Fl_RGB_Image* decode_bmp_checked(const std::uint8_t* data, std::size_t size,
                                 DecodeContext& context, Outcome& out);
Fl_RGB_Image* decode_pnm(const std::uint8_t* data, std::size_t size, DecodeContext& context,
                         Outcome& out);
Fl_RGB_Image* decode_webp(const std::uint8_t* data, std::size_t size, DecodeContext& context,
                          Outcome& out);
Fl_RGB_Image* decode_tiff(const std::uint8_t* data, std::size_t size, DecodeContext& context,
                          Outcome& out);
Fl_RGB_Image* decode_gif(const std::uint8_t* data, std::size_t size, DecodeContext& context,
                         Outcome& out);

// Encoders: a depth-3 or depth-4 view (checked by the caller; JPEG checks depth 4 itself) into
// `file`, with the caller's options (checked by encode_any). False with the reason in `out`.
bool encode_png(const ImageView& image, const SaveOptions& options, EncodedFile& file, Outcome& out);
bool encode_jpeg(const ImageView& image, const SaveOptions& options, EncodedFile& file, Outcome& out);
bool encode_bmp(const ImageView& image, const SaveOptions& options, EncodedFile& file, Outcome& out);
bool encode_pnm(const ImageView& image, const SaveOptions& options, EncodedFile& file, Outcome& out);
bool encode_webp(const ImageView& image, const SaveOptions& options, EncodedFile& file, Outcome& out);
bool encode_tiff(const ImageView& image, const SaveOptions& options, EncodedFile& file, Outcome& out);

// Encodes image in format (Png, Jpeg, Bmp, Pnm, Webp or Tiff; Gif is refused) after checking the
// image and the options.
bool encode_any(const Fl_RGB_Image* image, FileFormat format, const SaveOptions& options,
                EncodedFile& file, Outcome& out);

// The orientation tag (1..8) of an Exif block (TIFF structure from its byte-order mark on), or 0
// when it has none or the block cannot be read.
int exif_orientation(const std::uint8_t* exif, std::size_t size);
// Rewrites the block's orientation tag to value (1..8) in place; false when it has no such tag.
bool set_exif_orientation(std::vector<std::uint8_t>& exif, int value);

// A new image: image turned upright by an orientation 2..8 (null for any other value, or when
// memory runs out).
Fl_RGB_Image* turn_upright(const Fl_RGB_Image* image, int orientation);

// The reduction (1, 2, 4 or 8) a decoder that can decode reduced should use for a stored
// width x height: options.shrink, or, when options.at_least_width and _height are both set, the
// largest n whose reduced sides (each side / n rounded up) keep both at or above that box, the box
// taken upright under the file's orientation (1..8, 0 for none).
int choose_shrink(std::uint64_t width, std::uint64_t height, int orientation,
                  const LoadOptions& options);

// True when every pixel of a depth-3 or depth-4 view has R = G = B.
bool all_grey(const ImageView& image);
// True when a save with this metadata may be grey: no profile, or a grey one (data colour space
// "GRAY" in the ICC header). An RGB profile on one channel would describe channels the file does
// not have, so an image saved with one stays RGB.
bool profile_allows_grey(const ImageMetadata* metadata);
// The grey samples of an all-grey depth-3 or depth-4 view, packed into storage: a view of depth 1
// (grey) or 2 (grey, alpha) over it.
ImageView pack_grey(const ImageView& image, std::vector<std::uint8_t>& storage);

// The layout a PNM header declares: the image's size and depth, where its samples start and how
// many bytes they take. False with the header's fault in `out`.
struct PnmLayout {
    std::uint64_t width = 0, height = 0;
    unsigned depth = 3;
    std::uint64_t data_pos = 0, data_bytes = 0;
};
bool pnm_layout(const std::uint8_t* data, std::size_t size, PnmLayout* layout, Outcome& out);

// How much of a file a load reads, decided from its first bytes: the format's header gives the
// declared size, checked against the budget before anything more is read, and the most bytes an
// image of that size can use.
struct ReadPlan {
    enum State {
        NeedMore,  // the header goes on past the bytes read: read at least `need` bytes in all
        Capped,    // read at most `cap` bytes: what an image of width x height can use
        Whole,     // a format without a header probe: read everything (up to the caller's cap)
        Stop,      // read no more: not an image, or a header the decoder refuses as it is
        Refused,   // the declared size is refused (the reason in the Outcome)
    } state = NeedMore;
    std::uint64_t need = 0;
    std::uint64_t cap = 0;
    std::uint64_t width = 0, height = 0;
};
// The plan for data[0 .. size); at_end when the file holds no more.
ReadPlan plan_read(const std::uint8_t* data, std::size_t size, bool at_end, const LoadOptions& options,
                   Outcome& out);

// The decoder's limits on PNG ancillary chunks (text, profiles, Exif...): the largest one, what is
// kept of them in all, and how many there may be (png_chunks.cpp).
namespace png_chunk_limits {
constexpr std::size_t size = std::size_t(1) << 24;   // 16 MiB
constexpr std::size_t cache = std::size_t(1) << 26;  // 64 MiB
constexpr std::uint32_t count = 1000;
}  // namespace png_chunk_limits
// The ancillary chunks of a PNG file: how many, their bytes (with the decoder's own records) and
// the largest.
struct PngChunkLoad {
    std::uint64_t count = 0, bytes = 0, largest = 0;
};
PngChunkLoad png_chunk_load(const std::uint8_t* data, std::size_t size);
bool png_chunks_over_limits(const PngChunkLoad& load);
// Which limit the chunks exceed, e.g. "1000000 ancillary chunks exceed the limit of 4096".
std::string png_limit_text(const PngChunkLoad& load);
// A copy of the file with only the chunks that matter to a load: the critical ones, and tRNS,
// iCCP, eXIf and the XMP iTXt within the size limit.
std::vector<std::uint8_t> png_without_extra_chunks(const std::uint8_t* data, std::size_t size);

// Writes data to path: straight to a descriptor the path names (/dev/stdout, /dev/fd/N), straight
// into an existing file that is not a regular file, and otherwise through a temporary file
// beside the target renamed over it (save_target.cpp).
bool write_to_path(const char* path, const std::uint8_t* data, std::size_t size, Outcome& out);

// Decodes bytes of any known format; hands the file's metadata to *metadata when not null.
Fl_RGB_Image* decode_any(const std::uint8_t* data, std::size_t size, const LoadOptions& options,
                         ImageMetadata* metadata, Outcome& out);

}  // namespace io_detail
}  // namespace imaging

#endif  // IMAGING_IO_IO_DETAIL_H
