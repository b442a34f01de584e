// PNG through libspng 0.7: decoding every colour type and bit depth, interlaced or not, into
// depth 3 or 4 (16-bit samples rounded to 8 bits here, since libspng's own reduction truncates),
// and encoding depth 3 / 4 images as 8-bit RGB / RGBA.
//
// Before libspng allocates anything for pixels the declared size passes the budget; libspng's own
// image limits and chunk limits bound what a damaged or hostile file can make it allocate.
#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/detail.h"
#include "imaging/io/io_detail.h"
#include "imaging/io/png_fast.h"
#include "imaging/io/png_metadata.h"

namespace imaging {
namespace io_detail {

namespace {

// Largest ancillary chunk (text, profile, Exif...) a load accepts, and the total kept of them.
constexpr std::size_t kChunkLimit = png_chunk_limits::size;
constexpr std::size_t kCacheLimit = png_chunk_limits::cache;
// Files from this size on have their CRCs checked on a thread of their own during decoding.
constexpr std::size_t kParallelCrcBytes = std::size_t(1) << 19;  // 512 KiB

struct Context {
    spng_ctx* ctx;
    explicit Context(int flags) : ctx(spng_ctx_new(flags)) {}
    ~Context() {
        if (ctx) spng_ctx_free(ctx);
    }
};

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

std::string chunk_name(const std::uint8_t* p) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(p[i]);
        name.push_back((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?');
    }
    return name;
}

// What walking the chunks from the signature on finds.
struct ChunkWalk {
    bool reached_iend = false;      // an IEND chunk lies wholly inside the data
    bool cut = false;               // the data ends inside a chunk (name in `where`)
    bool bad_length = false;        // a length above 2^31 - 1
    bool crc_error = false;         // the first chunk whose CRC does not match (name in `where`)
    std::string where;
    std::uint64_t idat_bytes = 0;   // the data of the IDAT chunks walked
};

ChunkWalk walk_chunks(const std::uint8_t* data, std::size_t size, bool check_crc) {
    ChunkWalk walk;
    std::size_t pos = 8;
    while (true) {
        if (size - pos < 8) {
            walk.cut = true;
            walk.where = size == pos ? std::string() : std::string("a chunk header");
            return walk;
        }
        const std::uint32_t length = be32(data + pos);
        const std::string name = chunk_name(data + pos + 4);
        if (length > 0x7FFFFFFFu) {
            walk.bad_length = true;
            walk.where = name;
            return walk;
        }
        if (size - pos - 8 < std::uint64_t(length) + 4) {
            walk.cut = true;
            walk.where = name;
            return walk;
        }
        if (check_crc && !walk.crc_error) {
            uLong crc = crc32(0L, Z_NULL, 0);
            crc = crc32(crc, data + pos + 4, static_cast<uInt>(length + 4));
            if (static_cast<std::uint32_t>(crc) != be32(data + pos + 8 + length)) {
                walk.crc_error = true;
                walk.where = name;
                return walk;
            }
        }
        if (name == "IEND") {
            walk.reached_iend = true;
            return walk;
        }
        if (name == "IDAT") walk.idat_bytes += length;
        pos += std::size_t(length) + 12;
    }
}

std::string cut_text(const ChunkWalk& walk) {
    if (!walk.cut) return "PNG: data ends early";
    if (walk.where.empty()) return "PNG: data ends before the IEND chunk";
    if (walk.where == "a chunk header") return "PNG: data ends inside a chunk header";
    return "PNG: data ends inside the " + walk.where + " chunk";
}

// The reason for a libspng error code, naming what the file's chunks show where that helps.
bool spng_failure(int error, const std::uint8_t* data, std::size_t size, Outcome& out) {
    const std::string what = spng_strerror(error);
    const std::string bytes = " (" + std::to_string(size) + " bytes)";
    if (error == SPNG_EMEM) return out.fail(IoError::OutOfMemory, "PNG: out of memory");
    if (error == SPNG_ECHUNK_LIMITS)
        return out.fail(IoError::TooLarge, "PNG: " + png_limit_text(png_chunk_load(data, size)));
    // A damaged chunk shows first as its CRC: libspng inflates IDAT before it reaches the CRC.
    const ChunkWalk crc = walk_chunks(data, size, true);
    if (crc.crc_error) return out.fail(IoError::Corrupt, "PNG: CRC error in " + crc.where);
    switch (error) {
    case SPNG_IO_EOF:
    case SPNG_EOF:
    case SPNG_ECHUNK_SIZE:
    case SPNG_ECHUNK_CRC: {
        const ChunkWalk walk = walk_chunks(data, size, false);
        if (walk.cut) return out.fail(IoError::Truncated, cut_text(walk) + bytes);
        if (walk.bad_length) return out.fail(IoError::Corrupt, "PNG: bad length of the " + walk.where + " chunk");
        if (error == SPNG_ECHUNK_CRC) return out.fail(IoError::Corrupt, "PNG: CRC error in a chunk");
        if (error == SPNG_ECHUNK_SIZE) return out.fail(IoError::Corrupt, "PNG: bad chunk length (" + what + ")");
        return out.fail(IoError::Truncated, "PNG: data ends early" + bytes);
    }
    case SPNG_EIDAT_TOO_SHORT: {
        // Cut short, or complete to IEND with too little image data in it.
        const ChunkWalk walk = walk_chunks(data, size, false);
        if (walk.reached_iend)
            return out.fail(IoError::Corrupt, "PNG: the image data (IDAT) ends before the last row");
        return out.fail(IoError::Truncated, (walk.cut ? cut_text(walk) : std::string("PNG: data ends early")) + bytes);
    }
    case SPNG_EZLIB:
    case SPNG_EIDAT_STREAM:
    case SPNG_EFILTER:
        return out.fail(IoError::Corrupt, "PNG: damaged image data in IDAT (" + what + ")");
    case SPNG_EWIDTH:
    case SPNG_EHEIGHT:
    case SPNG_EBIT_DEPTH:
    case SPNG_ECOLOR_TYPE:
    case SPNG_ECOMPRESSION_METHOD:
    case SPNG_EFILTER_METHOD:
    case SPNG_EINTERLACE_METHOD:
    case SPNG_EIHDR_SIZE:
    case SPNG_ENOIHDR:
        return out.fail(IoError::Corrupt, "PNG: bad IHDR (" + what + ")");
    case SPNG_ECHUNK_POS: {
        // Most often IEND (or the end of the data) where the image data should be.
        bool has_idat = false;
        for (std::size_t pos = 8; !has_idat && size - pos >= 8;) {
            has_idat = std::memcmp(data + pos + 4, "IDAT", 4) == 0;
            const std::uint64_t next = std::uint64_t(pos) + be32(data + pos) + 12;
            if (next > size) break;
            pos = static_cast<std::size_t>(next);
        }
        if (!has_idat) return out.fail(IoError::Corrupt, "PNG: no image data (IDAT chunk)");
        return out.fail(IoError::Corrupt, "PNG: a chunk out of place (" + what + ")");
    }
    case SPNG_ECHUNK_UNKNOWN_CRITICAL:
        return out.fail(IoError::Unsupported, "PNG: unknown critical chunk (" + what + ")");
    default: break;
    }
    return out.fail(IoError::Corrupt, "PNG: " + what);
}

// Deflate turns one byte of its output into at most 1032 bytes (4 matches of 258 bytes, 2 bits
// each): image data shorter than the declared pixels / 1032 cannot hold them, and is refused
// before the pixels are allocated (cut short: truncated; complete: corrupt). An honest all-zero
// 16384 x 16384 image (783 KB at zlib's best) passes.
bool plausible_image_data(const spng_ihdr& ihdr, const std::uint8_t* data, std::size_t size, Outcome& out) {
    const unsigned channels = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE            ? 1
                              : ihdr.color_type == SPNG_COLOR_TYPE_INDEXED            ? 1
                              : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA    ? 2
                              : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR          ? 3
                                                                                      : 4;
    const std::uint64_t pixel_bytes =
        (std::uint64_t(ihdr.width) * ihdr.height * channels * ihdr.bit_depth + 7) / 8;
    const std::uint64_t room = 1024;  // zlib's header, block headers and checksum, with margin
    const ChunkWalk walk = walk_chunks(data, size, false);
    if ((walk.idat_bytes + room) * 1032 >= pixel_bytes) return true;
    const std::string what = std::to_string(walk.idat_bytes) + " bytes of image data cannot hold a " +
                             std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) +
                             " image (deflate expands at most 1032 times)";
    if (!walk.reached_iend && !walk.bad_length)
        return out.fail(IoError::Truncated, cut_text(walk) + " (" + std::to_string(size) + " bytes): " + what);
    return out.fail(IoError::Corrupt, "PNG: " + what);
}

// 16-bit sample to 8 bits by rounding.
inline std::uint8_t reduce16(unsigned v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); }

// One decoded 16-bit row (libspng's PNG format, host-endian samples) into output pixels
// [first, width) step `step`.
void convert_row16(const std::uint16_t* src, std::uint8_t* dst, std::uint32_t width,
                   std::uint32_t first, std::uint32_t step, int colour_type, unsigned depth,
                   bool has_trns, const spng_trns& trns) {
    const unsigned channels = colour_type == SPNG_COLOR_TYPE_GRAYSCALE            ? 1
                              : colour_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA    ? 2
                              : colour_type == SPNG_COLOR_TYPE_TRUECOLOR          ? 3
                                                                                  : 4;
    for (std::uint32_t x = first; x < width; x += step) {
        const std::uint16_t* s = src + std::size_t(x) * channels;
        std::uint8_t* d = dst + std::size_t(x) * depth;
        switch (colour_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE: {
            const std::uint8_t g = reduce16(s[0]);
            d[0] = d[1] = d[2] = g;
            if (depth == 4) d[3] = (has_trns && s[0] == trns.gray) ? 0 : 255;
            break;
        }
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: {
            const std::uint8_t g = reduce16(s[0]);
            d[0] = d[1] = d[2] = g;
            d[3] = reduce16(s[1]);
            break;
        }
        case SPNG_COLOR_TYPE_TRUECOLOR:
            d[0] = reduce16(s[0]);
            d[1] = reduce16(s[1]);
            d[2] = reduce16(s[2]);
            if (depth == 4)
                d[3] = (has_trns && s[0] == trns.red && s[1] == trns.green && s[2] == trns.blue) ? 0
                                                                                                 : 255;
            break;
        default:
            d[0] = reduce16(s[0]);
            d[1] = reduce16(s[1]);
            d[2] = reduce16(s[2]);
            d[3] = reduce16(s[3]);
            break;
        }
    }
}

}  // namespace

Fl_RGB_Image* decode_png(const std::uint8_t* data, std::size_t size, DecodeContext& request,
                         Outcome& out) {
    // Ancillary chunks beyond the limits are dropped, not the image.
    std::vector<std::uint8_t> filtered;
    if (png_chunks_over_limits(png_chunk_load(data, size))) {
        filtered = png_without_extra_chunks(data, size);
        data = filtered.data();
        size = filtered.size();
    }
    const std::uint64_t budget = request.budget;
    // zlib's Adler-32 of the image data is not checked: the CRC of every chunk, checked below,
    // covers the same bytes (and costs less than both would).
    Context context(SPNG_CTX_IGNORE_ADLER32);
    spng_ctx* ctx = context.ctx;
    if (!ctx) {
        out.fail(IoError::OutOfMemory, "PNG: out of memory");
        return nullptr;
    }
    // Sides above the budget (or INT_MAX) are refused by libspng itself while it reads IHDR;
    // the product is checked below. Damaged ancillary chunks are dropped, as libpng does.
    const std::uint64_t side = budget < 0x7FFFFFFFu ? budget : 0x7FFFFFFFu;
    spng_set_image_limits(ctx, static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side));
    spng_set_chunk_limits(ctx, kChunkLimit, kCacheLimit);
    spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_png_buffer(ctx, data, size);

    // IHDR's own CRC first: a damaged size must read as damage, not as a size over the budget.
    if (size >= 33 && be32(data + 8) == 13 && std::memcmp(data + 12, "IHDR", 4) == 0 &&
        static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), data + 12, 17)) != be32(data + 29)) {
        out.fail(IoError::Corrupt, "PNG: CRC error in IHDR");
        return nullptr;
    }
    spng_ihdr ihdr;
    int error = spng_get_ihdr(ctx, &ihdr);
    if (error == SPNG_EUSER_WIDTH || error == SPNG_EUSER_HEIGHT) {
        // Refused by the limits above: report the declared size (IHDR's first fields).
        const std::uint64_t w = size >= 24 ? be32(data + 16) : 0;
        const std::uint64_t h = size >= 24 ? be32(data + 20) : 0;
        if (!check_size("PNG", w, h, 3, budget, out)) return nullptr;
        out.fail(IoError::TooLarge, "PNG: image of " + std::to_string(w) + " x " +
                                        std::to_string(h) + " exceeds the size limits");
        return nullptr;
    }
    if (error) {
        spng_failure(error, data, size, out);
        return nullptr;
    }
    spng_trns trns;
    std::memset(&trns, 0, sizeof trns);
    const int colour = ihdr.color_type;
    bool has_trns = false;
    // Asked of every colour type: libspng then reads (and checks) every chunk before the image
    // data, which the fast path below relies on.
    {
        error = spng_get_trns(ctx, &trns);
        if (error == 0) {
            has_trns = colour != SPNG_COLOR_TYPE_GRAYSCALE_ALPHA && colour != SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        } else if (error != SPNG_ECHUNKAVAIL) {
            spng_failure(error, data, size, out);
            return nullptr;
        }
    }
    const bool alpha = has_trns || colour == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       colour == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const unsigned depth = alpha ? 4 : 3;
    if (!check_size("PNG", ihdr.width, ihdr.height, depth, budget, out)) return nullptr;
    std::uint32_t bytes = 0;
    detail::checked_bytes(ihdr.width, ihdr.height, depth, &bytes);
    if (!plausible_image_data(ihdr, data, size, out)) return nullptr;

    // One byte more per row where the size allows: room for the filtered rows of the fast path.
    const std::uint64_t room = std::uint64_t(bytes) + ihdr.height <= 0xFFFFFFFFu ? ihdr.height : 0;
    std::uint8_t* px = allocate_result("PNG", ihdr.width, ihdr.height, depth, out, room);
    if (!px) return nullptr;
    detail::PixelBuffer owned(px);

    // The CRCs of a large file are checked on a second thread while libspng decodes.
    // `walked` is set by the checker when it completed (read only after the join); otherwise the
    // walk is made on the calling thread.
    ChunkWalk walk;
    bool walked = false;
    // The common files decode on the fast path (png_fast.cpp), which checks every CRC to IEND.
    const bool fast = png_fast_path_on() &&
                      decode_png_fast(data, size,
                                      PngLayout{ihdr.width, ihdr.height, ihdr.bit_depth, ihdr.color_type,
                                                ihdr.interlace_method, has_trns, depth,
                                                std::uint64_t(bytes) + room},
                                      px);
    if (fast) {
        walk.reached_iend = true;
        walked = true;
    }
    std::thread checker;
    if (!fast && size >= kParallelCrcBytes) {
        try {
            checker = std::thread([&walk, &walked, data, size] {
                try {
                    walk = walk_chunks(data, size, true);
                    walked = true;
                } catch (...) {
                }
            });
        } catch (const std::system_error&) {
        }
    }
    struct Joiner {
        std::thread& t;
        ~Joiner() {
            if (t.joinable()) t.join();
        }
    } joiner{checker};

    error = 0;
    if (fast) {
    } else if (ihdr.bit_depth <= 8) {
        const int fmt = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
        std::size_t expected = 0;
        error = spng_decoded_image_size(ctx, fmt, &expected);
        if (!error && expected != bytes) error = SPNG_EINTERNAL;
        if (!error) error = spng_decode_image(ctx, px, bytes, fmt, alpha ? SPNG_DECODE_TRNS : 0);
    } else {
        // 16 bits: rows in libspng's own layout, rounded here; interlaced passes fill every
        // 8th, 4th... pixel of a row, which are the ones converted.
        std::size_t row_bytes = 0;
        error = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &row_bytes);
        if (!error) {
            row_bytes /= ihdr.height;
            error = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
        }
        if (!error) {
            std::unique_ptr<std::uint16_t[]> row(new std::uint16_t[row_bytes / 2 + 1]);
            static const std::uint32_t first[7] = {0, 4, 0, 2, 0, 1, 0};
            static const std::uint32_t step[7] = {8, 8, 4, 4, 2, 2, 1};
            const std::size_t out_row = std::size_t(ihdr.width) * depth;
            for (;;) {
                spng_row_info info;
                error = spng_get_row_info(ctx, &info);
                if (error) break;
                error = spng_decode_row(ctx, row.get(), row_bytes);
                if (error && error != SPNG_EOI) break;
                const int pass = ihdr.interlace_method ? info.pass : 6;
                if (info.row_num < ihdr.height && pass >= 0 && pass < 7)
                    convert_row16(row.get(), px + info.row_num * out_row, ihdr.width, first[pass],
                                  step[pass], colour, depth, has_trns, trns);
                if (error == SPNG_EOI) {
                    error = 0;
                    break;
                }
            }
        }
    }
    if (checker.joinable()) checker.join();
    if (error) {
        spng_failure(error, data, size, out);
        return nullptr;
    }
    // Every chunk's CRC is checked, to IEND (libspng leaves those of IDAT and later chunks
    // unchecked), and the file must go on to its IEND chunk: one cut after the image data is
    // truncated too.
    if (!walked) walk = walk_chunks(data, size, true);
    if (walk.crc_error) {
        out.fail(IoError::Corrupt, "PNG: CRC error in " + walk.where);
        return nullptr;
    }
    if (!walk.reached_iend) {
        if (walk.bad_length)
            out.fail(IoError::Corrupt, "PNG: bad length of the " + walk.where + " chunk");
        else
            out.fail(IoError::Truncated, cut_text(walk) + " (" + std::to_string(size) + " bytes)");
        return nullptr;
    }
    read_png_metadata(ctx, request.metadata);
    return detail::wrap_pixels(owned.release(), static_cast<int>(ihdr.width),
                               static_cast<int>(ihdr.height), static_cast<int>(depth));
}

namespace {

// The PNG colour type of a view's depth: grey, grey + alpha, RGB, RGBA.
int colour_type_of(std::uint32_t depth) {
    switch (depth) {
    case 1: return SPNG_COLOR_TYPE_GRAYSCALE;
    case 2: return SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    case 4: return SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    default: return SPNG_COLOR_TYPE_TRUECOLOR;
    }
}

// One libspng encoding of image (depth 1 to 4, see colour_type_of) with the given zlib level and
// strategy and libspng's adaptive filter choice (per row, the filter whose output has the smallest
// sum of magnitudes; none at level 0), with metadata's chunks when not null. Returns libspng's
// error code; on success *buffer (malloc'ed) and *length hold the file.
int encode_with(const ImageView& image, int level, int strategy, const ImageMetadata* metadata,
                void** buffer, std::size_t* length) {
    *buffer = nullptr;
    *length = 0;
    Context context(SPNG_CTX_ENCODER);
    spng_ctx* ctx = context.ctx;
    if (!ctx) return SPNG_EMEM;
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, strategy);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, level == 0 ? SPNG_FILTER_CHOICE_NONE : SPNG_FILTER_CHOICE_ALL);
    spng_ihdr ihdr;
    std::memset(&ihdr, 0, sizeof ihdr);
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = static_cast<std::uint8_t>(colour_type_of(image.depth));
    int error = spng_set_ihdr(ctx, &ihdr);
    std::vector<char> text_storage;
    if (!error && metadata) error = write_png_metadata(ctx, *metadata, text_storage);
    const std::size_t row_bytes = std::size_t(image.width) * image.depth;
    if (!error) {
        if (image.stride == row_bytes) {
            error = spng_encode_image(ctx, image.pixels, row_bytes * image.height, SPNG_FMT_PNG,
                                      SPNG_ENCODE_FINALIZE);
        } else {
            error = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                                      SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
            for (std::uint32_t y = 0; !error && y < image.height; ++y) {
                error = spng_encode_row(ctx, image.row(y), row_bytes);
                if (error == SPNG_EOI) error = 0;
            }
        }
    }
    if (error) return error;
    *buffer = spng_get_png_buffer(ctx, length, &error);
    if (!*buffer && !error) error = SPNG_EMEM;
    return error;
}

// Rows of the sample on which the two zlib strategies are tried: 4 bands of 16 rows spread over
// the image.
constexpr std::uint32_t kSampleBands = 4;
constexpr std::uint32_t kSampleRows = 16;

// The zlib strategy for image at level: the default (matches at any distance) or run-length
// matches only. Photographs' noise gives the default strategy almost nothing to match and makes
// it search long (a 1920 x 1080 photograph took 3 times as long at level 6, for a larger file);
// drawings and text compress far better with it. Both are tried on a sample of the rows (for
// images of more than 128 rows) and run-length matching is taken when its sample is at most 2 %
// larger.
int choose_strategy(const ImageView& image, int level) {
    if (level == 0 || image.height <= kSampleBands * kSampleRows * 2) return Z_DEFAULT_STRATEGY;
    const std::size_t row_bytes = std::size_t(image.width) * image.depth;
    std::unique_ptr<std::uint8_t[]> sample(new std::uint8_t[row_bytes * kSampleBands * kSampleRows]);
    for (std::uint32_t b = 0; b < kSampleBands; ++b) {
        const std::uint32_t first = static_cast<std::uint32_t>(
            (std::uint64_t(image.height - kSampleRows) * (2 * b + 1)) / (2 * kSampleBands));
        for (std::uint32_t r = 0; r < kSampleRows; ++r)
            std::memcpy(sample.get() + (b * kSampleRows + r) * row_bytes, image.row(first + r), row_bytes);
    }
    ImageView view = image;
    view.pixels = sample.get();
    view.height = kSampleBands * kSampleRows;
    view.stride = row_bytes;
    std::size_t sizes[2] = {0, 0};
    const int strategies[2] = {Z_DEFAULT_STRATEGY, Z_RLE};
    for (int i = 0; i < 2; ++i) {
        void* buffer = nullptr;
        if (encode_with(view, level, strategies[i], nullptr, &buffer, &sizes[i]) != 0) sizes[i] = 0;
        std::free(buffer);
    }
    if (sizes[0] == 0 || sizes[1] == 0) return Z_DEFAULT_STRATEGY;
    return sizes[1] * 100 <= sizes[0] * 102 ? Z_RLE : Z_DEFAULT_STRATEGY;
}

// The view a save encodes: image itself, or its grey samples (packed into storage) when every
// pixel is grey, options do not keep RGB and no colour profile is written; grey PNGs load back as
// the same bytes.
ImageView grey_where_possible(const ImageView& image, const SaveOptions& options,
                              std::vector<std::uint8_t>& storage) {
    if (options.keep_rgb || !profile_allows_grey(options.metadata) || !all_grey(image)) return image;
    return pack_grey(image, storage);
}

}  // namespace

bool encode_png(const ImageView& rgb, const SaveOptions& options, EncodedFile& file, Outcome& out) {
    const int level = options.png_compression;
    std::vector<std::uint8_t> grey_storage;
    const ImageView image = grey_where_possible(rgb, options, grey_storage);
    void* buffer = nullptr;
    std::size_t length = 0;
    const int error = encode_with(image, level, choose_strategy(image, level), options.metadata,
                                  &buffer, &length);
    if (error) {
        std::free(buffer);
        if (error == SPNG_EMEM) return out.fail(IoError::OutOfMemory, "PNG: out of memory while encoding");
        return out.fail(IoError::Corrupt, std::string("PNG: encoding failed (") + spng_strerror(error) + ")");
    }
    file.reset();
    file.data = static_cast<std::uint8_t*>(buffer);
    file.size = length;
    file.release = std::free;
    return true;
}

}  // namespace io_detail
}  // namespace imaging
