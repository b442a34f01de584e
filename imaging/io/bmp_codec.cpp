// BMP: loading goes through imaging::decode_bmp, unchanged, after the header has been read here
// for the declared size (checked against the budget before decode_bmp allocates) and for the
// reasons decode_bmp's null cannot give (truncated headers or pixel rows, bad values). Saving is
// the encoder of this file: depth 3 as a 24-bit file with a 40-byte header, depth 4 as a 32-bit
// file with a 124-byte (version 5) header whose bit fields name the alpha byte; rows bottom-up,
// as most readers expect.
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/io/io_detail.h"

namespace imaging {
namespace io_detail {

namespace {

// The bytes are joined by shifts, low byte first, so p needs no alignment and the host's byte
// order does not matter: 18 00 gives 24.
inline std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by 24
// would run into the sign bit.
inline std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
// Keeps the bit pattern, so FF FF FF FF reads as -1. The negative tests on header size, width and
// colour count below rely on this.
inline std::int32_t s32(const std::uint8_t* p) { return static_cast<std::int32_t>(u32(p)); }

// Bits above the low 16 are dropped without notice, so the caller must pass a value that fits.
inline void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::string bytes_text(std::uint64_t n) { return std::to_string(n) + " bytes"; }

// The plausibility floor of run-length data: pixels a byte of it may declare, and the pixels any
// file may declare whatever its size.
constexpr std::uint64_t kRlePixelsPerByte = 256;
// Added to the per-byte allowance, not an alternative to it: 2048 x 2048 is exactly 1 << 22 and
// passes with one byte of data, while 2100 x 2100 (4,410,000 pixels) needs at least 843 bytes.
constexpr std::uint64_t kRleFreePixels = std::uint64_t(1) << 22;

}  // namespace

// Each test guards the reads and arithmetic after it, so their order matters. A refusal records
// its reason in out and returns null before decode_bmp is called. The offsets and sizes worked out
// here must stay in step with decode_bmp's own, or a file could pass here and be read differently
// there.
Fl_RGB_Image* decode_bmp_checked(const std::uint8_t* data, std::size_t size_in,
                                 DecodeContext& context, Outcome& out) {
    const std::uint64_t budget = context.budget;
    // decode_bmp takes a 32-bit size; a larger file is read as its first 4 GiB - 1.
    const std::uint64_t size = size_in > 0xFFFFFFFFu ? 0xFFFFFFFFu : size_in;
    // 18 is the 14-byte file header plus the 4-byte header size at offset 14, the next field read.
    if (size < 18) {
        out.fail(IoError::Truncated, "BMP: data ends inside the file header (" + bytes_text(size) + ")");
        return nullptr;
    }
    // The same reading of the headers as decode_bmp's (bmp_decoder.cpp).
    const std::int32_t header_size = s32(data + 14);
    // A negative header size takes the 26 branch, so it is not turned into a huge unsigned number
    // before the next test refuses it. Valid sizes give the end of the header: 12 gives 26, 40
    // gives 54, 124 gives 138.
    const std::uint64_t table_pos = header_size < 12 ? 26 : 14 + std::uint64_t(header_size);
    if (header_size != 12 && header_size != 16 && header_size != 40 && header_size != 52 &&
        header_size != 56 && header_size != 64 && header_size != 108 && header_size != 124) {
        out.fail(IoError::Corrupt, "BMP: unknown header size " + std::to_string(header_size));
        return nullptr;
    }
    // This bounds the fixed-offset reads below: a header of 40 bytes or more means at least 54
    // bytes of data, and the last field read ends at 49. The shorter headers are read up to byte
    // 25.
    if (table_pos > size || size <= 32) {
        out.fail(IoError::Truncated, "BMP: data ends inside the " +
                                         std::to_string(header_size) + "-byte header (" +
                                         bytes_text(size) + ")");
        return nullptr;
    }
    const bool info = header_size >= 40;
    std::uint64_t width = 0, rows = 0;
    unsigned bits = 0, compression = 0;
    std::uint32_t image_size = 0;
    std::int32_t colours_used = 0;
    if (info) {
        const std::int32_t w = s32(data + 18);
        const std::int32_t h = s32(data + 22);
        if (w < 0) {
            out.fail(IoError::Corrupt, "BMP: negative width " + std::to_string(w));
            return nullptr;
        }
        width = std::uint64_t(w);
        // The sign of the height gives the row order, which does not affect the sizes checked
        // here. It is negated in 64 bits because -2147483648 has no positive 32-bit counterpart.
        rows = h >= 0 ? std::uint64_t(h) : std::uint64_t(-std::int64_t(h));
        bits = u16(data + 28);
        compression = u16(data + 30);
        image_size = u32(data + 34);
        colours_used = s32(data + 46);
        if (colours_used < 0) {
            out.fail(IoError::Corrupt, "BMP: negative colour count " + std::to_string(colours_used));
            return nullptr;
        }
    } else {
        width = u16(data + 18);
        rows = u16(data + 20);
        bits = u16(data + 24);
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        out.fail(IoError::Corrupt, "BMP: " + std::to_string(bits) + " bits per pixel is not valid");
        return nullptr;
    }
    if (info && (compression == 4 || compression == 5)) {
        out.fail(IoError::Unsupported, std::string("BMP: embedded ") +
                                           (compression == 4 ? "JPEG" : "PNG") +
                                           " data is not supported");
        return nullptr;
    }
    if (info && compression > 3 && compression != 6) {
        out.fail(IoError::Unsupported, "BMP: compression " + std::to_string(compression) +
                                           " is not supported");
        return nullptr;
    }
    bool masked = false;
    // Detects a bitmap whose row count covers a colour image and a 1-bit mask of equal height, by
    // comparing the declared image size with half the rows times both row sizes. At 16 pixels, 32
    // bits and 32 rows, the rows take 64 and 4 bytes; 68 * 32 = 2176 matches an image size of
    // 1088, so the real height is 16.
    if (info && compression == 0 && bits >= 8 && 32u / bits < width) {
        const std::uint32_t w32 = static_cast<std::uint32_t>(width);
        const std::uint32_t colour_row = ((bits / 8u) * w32 + 3u) & ~3u;
        const std::uint32_t mask_row = ((w32 + 7u) / 8u + 3u) & ~3u;
        masked = (colour_row + mask_row) * static_cast<std::uint32_t>(rows) == 2u * image_size;
    }
    const std::uint64_t height = masked ? rows / 2 : rows;
    // A mask supplies transparency, so a masked image needs a fourth channel even when its colours
    // have 8 or 24 bits.
    const unsigned depth = (bits == 32 || masked) ? 4 : 3;
    if (width == 0 || height == 0) {
        out.fail(IoError::Corrupt, "BMP: image of " + std::to_string(width) + " x " +
                                       std::to_string(height) + " has no pixels");
        return nullptr;
    }
    if (!check_size("BMP", width, height, depth, budget, out)) return nullptr;

    const std::uint64_t entry_size = header_size > 12 ? 4 : 3;
    // A count of 0 means a full palette up to 8 bits (16 entries at 4 bits) and no palette above
    // that.
    const std::uint64_t declared = colours_used != 0 ? std::uint64_t(colours_used)
                                                     : (bits <= 8 ? std::uint64_t{1} << bits : 0);
    // At most 256 entries must be present, but table_end still steps over the declared number.
    // With a 40-byte header and 300 colours, the file must reach 54 + 1024 = 1078, while the table
    // ends at 54 + 1200 = 1254.
    const std::uint64_t kept = declared < 256 ? declared : 256;
    if (table_pos + kept * entry_size > size) {
        out.fail(IoError::Truncated, "BMP: data ends inside the colour table (" + bytes_text(size) + ")");
        return nullptr;
    }
    const std::uint64_t table_end = table_pos + declared * entry_size;
    if (bits == 16) {
        // Offset 54 is where a 40-byte header ends: the masks follow it there, or lie inside a
        // longer header.
        const bool masks_at_54 = info && (header_size >= 52 || (header_size == 40 && compression == 3));
        const std::uint64_t probe_pos = masks_at_54 ? 54 : table_end;
        if (probe_pos + 4 > size) {
            out.fail(IoError::Truncated, "BMP: data ends before the 16-bit colour masks (" +
                                             bytes_text(size) + ")");
            return nullptr;
        }
    }
    const std::int32_t offset = s32(data + 10);
    // A zero or negative offset means the pixels follow the colour table, after 4 more bytes at 16
    // bits.
    const std::uint64_t pixel_pos = offset > 0 ? std::uint64_t(offset) : table_end + (bits == 16 ? 4 : 0);
    const bool rle = (bits == 8 && compression == 1) || (bits == 4 && compression == 2);
    if (!rle) {
        const std::uint64_t row_bytes = (width * bits + 7) / 8;
        const std::uint64_t stride = (row_bytes + 3) & ~std::uint64_t{3};
        // The last row may lack its padding. A 5 x 2 image at 24 bits has 15-byte rows and a
        // stride of 16, so with pixels at 54 it needs 54 + 16 + 15 = 85 bytes, not 86.
        const std::uint64_t needed = pixel_pos + stride * (height - 1) + row_bytes;
        if (needed > size) {
            out.fail(IoError::Truncated, "BMP: pixel data ends early (" + bytes_text(size) + " of " +
                                             bytes_text(needed) + ")");
            return nullptr;
        }
        if (masked) {
            const std::uint64_t mask_row = (width + 7) / 8;
            // The mask starts after all colour rows, the last one's padding included; here too the
            // final mask row may lack its own.
            const std::uint64_t mask_needed =
                pixel_pos + stride * height + ((mask_row + 3) & ~std::uint64_t{3}) * (height - 1) + mask_row;
            if (mask_needed > size) {
                out.fail(IoError::Truncated, "BMP: the transparency mask ends early (" + bytes_text(size) +
                                                 " of " + bytes_text(mask_needed) + ")");
                return nullptr;
            }
        }
    } else if (pixel_pos >= size) {
        // Testing this first keeps size - pixel_pos in the next condition from wrapping below
        // zero.
        out.fail(IoError::Truncated, "BMP: data ends before the run-length pixel data (" +
                                         bytes_text(size) + ")");
        return nullptr;
    } else if (width * height > kRleFreePixels + (size - pixel_pos) * kRlePixelsPerByte) {
        // A run paints at most 255 pixels with 2 bytes; skips and an early end of the bitmap
        // paint none, so a tiny file could declare an image of any size. One that declares more
        // than kRlePixelsPerByte pixels a byte (beyond a small image's worth) is refused before
        // gigabytes are allocated for it.
        out.fail(IoError::Corrupt, "BMP: " + bytes_text(size - pixel_pos) +
                                       " of run-length data are implausibly few for an image of " +
                                       std::to_string(width) + " x " + std::to_string(height) +
                                       " (at most " + std::to_string(kRlePixelsPerByte) +
                                       " pixels a byte are accepted)");
        return nullptr;
    }
    // The cast loses nothing, as size was capped above. Since bad values and short data have been
    // refused by now, a null is reported as lack of memory; a new reason for null in decode_bmp
    // would need its own check here.
    Fl_RGB_Image* image = decode_bmp(data, static_cast<std::uint32_t>(size));
    if (!image) out.fail(IoError::OutOfMemory, "BMP: out of memory for an image of " +
                                                   std::to_string(width) + " x " + std::to_string(height));
    return image;
}

// Any depth other than 4 is read as three bytes a pixel, so a grey view must not be passed. On
// success file holds the new buffer and the function that frees it.
bool encode_bmp(const ImageView& image, const SaveOptions&, EncodedFile& file, Outcome& out) {
    const std::uint64_t w = image.width, h = image.height;
    const bool alpha = image.depth == 4;
    const std::uint64_t header = alpha ? 14 + 124 : 14 + 40;
    // Rows must fill a multiple of 4 bytes. Four-byte pixels do so by themselves; 5 pixels of
    // three bytes take 15, rounded up to 16.
    const std::uint64_t stride = alpha ? w * 4 : (w * 3 + 3) & ~std::uint64_t{3};
    const std::uint64_t total = header + stride * h;
    // The width and height fields are signed 32-bit and the file size is unsigned 32-bit. Within
    // the first two limits total cannot overflow 64 bits, so the third comparison can be relied
    // on.
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF || total > 0xFFFFFFFFu)
        return out.fail(IoError::TooLarge, "BMP: image of " + std::to_string(w) + " x " +
                                               std::to_string(h) +
                                               " needs a file of 4 GiB or more, beyond BMP's limit");
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(total));
    if (!buffer) return out.fail(IoError::OutOfMemory, "BMP: out of memory while encoding");
    // Reached after the size test and the allocation have succeeded, so a failed encode leaves
    // file as it was.
    file.reset();
    file.data = buffer;
    file.size = total;
    file.release = std::free;

    // Header fields not set below stay zero. The pixel area is not cleared, so the row loop has to
    // write all of it.
    std::memset(buffer, 0, header);
    buffer[0] = 'B';
    buffer[1] = 'M';
    put32(buffer + 2, static_cast<std::uint32_t>(total));
    put32(buffer + 10, static_cast<std::uint32_t>(header));
    std::uint8_t* info = buffer + 14;
    put32(info + 0, alpha ? 124 : 40);
    put32(info + 4, static_cast<std::uint32_t>(w));
    put32(info + 8, static_cast<std::uint32_t>(h));  // positive: bottom-up rows
    put16(info + 12, 1);                              // planes
    put16(info + 14, alpha ? 32 : 24);
    put32(info + 16, alpha ? 3 : 0);  // BI_BITFIELDS / BI_RGB
    put32(info + 20, static_cast<std::uint32_t>(stride * h));
    put32(info + 24, 2835);  // 72 dots per inch
    put32(info + 28, 2835);
    if (alpha) {
        // Stored low byte first, the red mask 0x00FF0000 selects the third byte of a pixel, where
        // the loop below puts src[0]. Masks and loop must change together.
        put32(info + 40, 0x00FF0000u);  // red, green, blue and alpha masks: B G R A bytes
        put32(info + 44, 0x0000FF00u);
        put32(info + 48, 0x000000FFu);
        put32(info + 52, 0xFF000000u);
        put32(info + 56, 0x73524742u);  // LCS_sRGB
        put32(info + 108, 4);           // LCS_GM_IMAGES
    }
    for (std::uint64_t y = 0; y < h; ++y) {
        // The first row written is the last of the image: with h = 3, y = 0, 1, 2 reads rows 2, 1,
        // 0.
        const std::uint8_t* src = image.row(static_cast<std::uint32_t>(h - 1 - y));
        std::uint8_t* dst = buffer + header + y * stride;
        if (alpha) {
            for (std::uint64_t x = 0; x < w; ++x, src += 4, dst += 4) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
        } else {
            for (std::uint64_t x = 0; x < w; ++x, src += 3, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            // The pixel loop leaves dst at the end of the colours, so this fills the row up to its
            // stride: one byte at width 5, none at width 4.
            for (std::uint64_t p = w * 3; p < stride; ++p) *dst++ = 0;
        }
    }
    return true;
}

}  // namespace io_detail
}  // namespace imaging
