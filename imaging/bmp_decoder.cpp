// BMP decoding from memory: file header, information or core header, colour table, 1/4/8/16/24/32
// bits per pixel, 4- and 8-bit run-length data, and the icon-style layout whose 1-bit mask becomes
// the alpha channel. The result is a top-down image of depth 3, or 4 for 32-bit and masked files.
//
// The input comes from outside, so every read is checked against the caller's size: positions and
// lengths are formed in 64 bits, the headers, the kept colour-table entries, the 16-bit probe and
// (uncompressed) every stored row must lie inside the data or the file is refused; a run-length
// stream that ends early keeps what it wrote. Each run-length code consumes at least two bytes, so
// decoding ends after at most size / 2 codes. Pixels never written are 0. No state outside the call.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace imaging {
namespace {

inline std::uint16_t u16_at(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t u32_at(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
inline std::int32_t s32_at(const std::uint8_t* p) { return static_cast<std::int32_t>(u32_at(p)); }

// The kept colour-table entries as red, green, blue. Entries past the count stay 0, so an index
// mapped into an empty table gives black.
struct Palette {
    std::uint8_t rgb[256][3] = {};
    std::uint32_t count = 0;

    // An index at or beyond the entry count takes the last entry.
    const std::uint8_t* colour(std::uint32_t index) const {
        if (index >= count) index = count ? count - 1 : 0;
        return rgb[index];
    }
};

// Where decoded pixels go: stored row s (in file order) lands on output row s or height - 1 - s.
struct Output {
    std::uint8_t* pixels;
    std::uint64_t width;
    std::uint64_t height;
    std::uint64_t depth;
    bool bottom_up;

    std::uint8_t* row(std::uint64_t stored_row) const {
        const std::uint64_t y = bottom_up ? height - 1 - stored_row : stored_row;
        return pixels + y * width * depth;
    }
};

inline void put_rgb(std::uint8_t* dst, const std::uint8_t* rgb) {
    dst[0] = rgb[0];
    dst[1] = rgb[1];
    dst[2] = rgb[2];
}

// One uncompressed stored row of `bits` bits per pixel into an output row.
void decode_row(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t width, unsigned bits,
                std::uint64_t depth, bool is565, const Palette& palette) {
    switch (bits) {
    case 32:
        for (std::uint64_t x = 0; x < width; ++x, src += 4, dst += depth) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];  // overwritten by the mask pass in the mask layout
        }
        break;
    case 24:
        for (std::uint64_t x = 0; x < width; ++x, src += 3, dst += depth) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        break;
    case 16:
        for (std::uint64_t x = 0; x < width; ++x, src += 2, dst += depth) {
            const unsigned lo = src[0];
            const unsigned hi = src[1];
            // The low bits of each component stay 0: no bit replication.
            if (is565) {
                dst[0] = static_cast<std::uint8_t>(hi & 0xF8u);
                dst[1] = static_cast<std::uint8_t>(((hi << 5) & 0xFFu) | ((lo >> 3) & 0x1Cu));
            } else {
                dst[0] = static_cast<std::uint8_t>((hi << 1) & 0xF8u);
                dst[1] = static_cast<std::uint8_t>(((hi << 6) & 0xFFu) | ((lo >> 2) & 0x38u));
            }
            dst[2] = static_cast<std::uint8_t>((lo << 3) & 0xFFu);
        }
        break;
    case 8:
        for (std::uint64_t x = 0; x < width; ++x, dst += depth) put_rgb(dst, palette.colour(src[x]));
        break;
    case 4:
        for (std::uint64_t x = 0; x < width; ++x, dst += depth) {
            const unsigned b = src[x / 2];
            put_rgb(dst, palette.colour((x % 2 == 0) ? b >> 4 : b & 0x0Fu));
        }
        break;
    case 1:
        for (std::uint64_t x = 0; x < width; ++x, dst += depth) {
            const unsigned bit = (src[x / 8] >> (7 - x % 8)) & 1u;
            put_rgb(dst, palette.colour(bit));
        }
        break;
    default:
        break;
    }
}

// Run-length decoding (8-bit: one index per pixel; 4-bit: two per byte, high nibble first).
//
// The stream runs on from one row into the next, so files without end-of-line codes decode as a
// continuous pixel stream. Writers that end each row with an end-of-line may also encode the row's
// padding as pixels (a 5-pixel row written as a run of 8): the pixels of a code that pass the end
// of the current row are held back, and dropped when the next code is an end-of-line; any other
// next code (or the end of the data or bitmap) first places them at the start of the next row. A
// code that starts right after a code exactly filled a row belongs to that row and is held back
// whole. Held-back pixels are placed or dropped as soon as the next code is read, so at most one
// code's pixels (255) are held at a time.
class RunLengthDecoder {
public:
    RunLengthDecoder(const Output& out, const Palette& palette)
        : out_(out), palette_(palette), total_(out.width * out.height) {}

    void run(const std::uint8_t* data, std::uint64_t size, std::uint64_t pos, bool four_bit) {
        while (cursor_ < total_) {
            if (pos + 2 > size) break;
            const unsigned first = data[pos];
            const unsigned second = data[pos + 1];
            pos += 2;
            if (first != 0) {  // a run of `first` pixels of one value
                begin_code();
                for (unsigned k = 0; k < first; ++k) {
                    const unsigned index =
                        four_bit ? ((k % 2 == 0) ? second >> 4 : second & 0x0Fu) : second;
                    emit(index);
                }
            } else if (second == 0) {  // end of line
                end_of_line();
            } else if (second == 1) {  // end of bitmap
                break;
            } else if (second == 2) {  // delta: dx, dy
                if (pos + 2 > size) break;
                const std::uint64_t dx = data[pos];
                const std::uint64_t dy = data[pos + 1];
                pos += 2;
                place_held();
                skip(dx + dy * out_.width);
            } else {  // absolute run of `second` indices, padded to an even byte count
                const std::uint64_t count = second;
                const std::uint64_t bytes = four_bit ? (count + 1) / 2 : count;
                begin_code();
                bool cut = false;
                for (std::uint64_t k = 0; k < count; ++k) {
                    const std::uint64_t at = pos + (four_bit ? k / 2 : k);
                    if (at >= size) {
                        cut = true;
                        break;
                    }
                    const unsigned b = data[at];
                    emit(four_bit ? ((k % 2 == 0) ? b >> 4 : b & 0x0Fu) : b);
                }
                if (cut) break;
                pos += bytes + (bytes % 2);
            }
        }
        place_held();
    }

private:
    // Pixel at linear position p of the stored rows; positions past the image are dropped.
    void write(std::uint64_t p, unsigned index) {
        if (p >= total_) return;
        const std::uint64_t row = p / out_.width;
        const std::uint64_t x = p % out_.width;
        put_rgb(out_.row(row) + x * out_.depth, palette_.colour(index));
    }

    // Starts a pixel code: held-back pixels go to the next row first; after an exactly filled
    // row the new code is held back from its first pixel.
    void begin_code() {
        place_held();
        holding_ = filled_;
    }

    void emit(unsigned index) {
        if (holding_) {
            held_index_[held_++] = static_cast<std::uint8_t>(index);
            return;
        }
        write(cursor_, index);
        ++cursor_;
        if (cursor_ % out_.width == 0) {
            filled_ = true;
            holding_ = true;
        }
    }

    // The held-back pixels continue the stream at the start of the next row (where the cursor
    // already stands).
    void place_held() {
        if (held_ == 0) return;
        for (unsigned k = 0; k < held_; ++k) write(cursor_ + k, held_index_[k]);
        cursor_ = std::min(cursor_ + held_, total_);
        held_ = 0;
        filled_ = cursor_ % out_.width == 0;
    }

    void end_of_line() {
        if (held_ > 0 || filled_) {
            // Held-back pixels were the row's padding; the cursor is at the next row already.
            held_ = 0;
            filled_ = false;
        } else if (cursor_ % out_.width != 0) {
            // A row written short: the rest of it stays 0.
            cursor_ = std::min((cursor_ / out_.width + 1) * out_.width, total_);
        }
    }

    // A delta moves the cursor, writing entry 0 over the pixels it passes, up to the image end.
    void skip(std::uint64_t n) {
        const std::uint64_t end = std::min(cursor_ + n, total_);
        for (; cursor_ < end; ++cursor_) write(cursor_, 0);
        filled_ = false;
    }

    const Output& out_;
    const Palette& palette_;
    const std::uint64_t total_;
    std::uint64_t cursor_ = 0;  // next pixel position in stored order
    bool filled_ = false;       // the last code or placement ended exactly at a row end
    bool holding_ = false;      // the current code's pixels are being held back
    unsigned held_ = 0;
    std::uint8_t held_index_[255] = {};
};

}  // namespace

std::uint16_t read_u16_le(const void* at, std::int32_t* offset) {
    const std::uint16_t v = u16_at(static_cast<const std::uint8_t*>(at));
    if (offset) *offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(*offset) + 2u);
    return v;
}

std::uint32_t read_u32_le(const void* at, std::int32_t* offset) {
    const std::uint32_t v = u32_at(static_cast<const std::uint8_t*>(at));
    if (offset) *offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(*offset) + 4u);
    return v;
}

Fl_RGB_Image* decode_bmp(const void* bytes, std::uint32_t size) {
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    if (!data || size <= 32 || data[0] != 'B' || data[1] != 'M') return nullptr;

    // The header must be complete: 14 + header size bytes (the core fields need 26).
    const std::int32_t header_size = s32_at(data + 14);
    const std::uint64_t table_pos = header_size < 12 ? 26 : 14 + std::uint64_t(header_size);
    if (table_pos > size) return nullptr;
    const bool info = header_size >= 40;

    std::uint64_t width = 0;
    std::uint64_t rows = 0;  // stored rows (the height's magnitude)
    bool bottom_up = true;
    unsigned bits = 0;
    unsigned compression = 0;
    std::uint32_t image_size = 0;
    std::int32_t colours_used = 0;
    if (info) {
        const std::int32_t w = s32_at(data + 18);
        const std::int32_t h = s32_at(data + 22);
        if (w < 0) return nullptr;
        width = static_cast<std::uint64_t>(w);
        bottom_up = h >= 0;
        rows = h >= 0 ? std::uint64_t(h) : std::uint64_t(-std::int64_t(h));
        bits = u16_at(data + 28);
        compression = u16_at(data + 30);  // only the low 16 bits count
        image_size = u32_at(data + 34);
        colours_used = s32_at(data + 46);
        if (colours_used < 0) return nullptr;
    } else {
        width = u16_at(data + 18);
        rows = u16_at(data + 20);
        bits = u16_at(data + 24);
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return nullptr;

    // Icon-style layout: colour rows then a 1-bit mask, recognised by the image size field (the
    // height counts both parts). Unsigned 32-bit arithmetic that wraps, as the field is defined.
    bool masked = false;
    if (info && compression == 0 && bits >= 8 && 32u / bits < width) {
        const std::uint32_t w32 = static_cast<std::uint32_t>(width);
        const std::uint32_t colour_row = ((bits / 8u) * w32 + 3u) & ~3u;
        const std::uint32_t mask_row = ((w32 + 7u) / 8u + 3u) & ~3u;
        masked = (colour_row + mask_row) * static_cast<std::uint32_t>(rows) == 2u * image_size;
    }
    const std::uint64_t height = masked ? rows / 2 : rows;
    const std::uint64_t depth = (bits == 32 || masked) ? 4 : 3;
    if (width == 0 || height == 0) return nullptr;
    std::uint32_t pixel_bytes = 0;
    if (!detail::checked_bytes(width, height, depth, &pixel_bytes)) return nullptr;

    // Colour table: 4-byte entries after an information header, 3-byte ones after a core header.
    const std::uint64_t entry_size = header_size > 12 ? 4 : 3;
    const std::uint64_t declared =
        colours_used != 0 ? std::uint64_t(colours_used) : (bits <= 8 ? std::uint64_t{1} << bits : 0);
    Palette palette;
    palette.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(declared, 256));
    if (table_pos + palette.count * entry_size > size) return nullptr;
    for (std::uint32_t i = 0; i < palette.count; ++i) {
        const std::uint8_t* e = data + table_pos + i * entry_size;
        palette.rgb[i][0] = e[2];
        palette.rgb[i][1] = e[1];
        palette.rgb[i][2] = e[0];
    }
    const std::uint64_t table_end = table_pos + declared * entry_size;

    // 16-bit format: a red mask of 0xF800 means 5-6-5. The masks sit at byte 54 inside headers of
    // 52 bytes or more, and right after a 40-byte header with bit fields (compression 3); other
    // files are probed right after the colour table.
    bool is565 = false;
    if (bits == 16) {
        const bool masks_at_54 = info && (header_size >= 52 || (header_size == 40 && compression == 3));
        const std::uint64_t probe_pos = masks_at_54 ? 54 : table_end;
        if (probe_pos + 4 > size) return nullptr;
        is565 = u32_at(data + probe_pos) == 0xF800u;
    }
    const std::int32_t offset = s32_at(data + 10);
    const std::uint64_t pixel_pos =
        offset > 0 ? std::uint64_t(offset) : table_end + (bits == 16 ? 4 : 0);

    const bool rle8 = bits == 8 && compression == 1;
    const bool rle4 = bits == 4 && compression == 2;
    const std::uint64_t row_bytes = (width * bits + 7) / 8;
    const bool padded = bits > 8 || bits == 1 || compression == 0;
    const std::uint64_t stride = padded ? (row_bytes + 3) & ~std::uint64_t{3} : row_bytes;
    const std::uint64_t mask_row_bytes = (width + 7) / 8;
    const std::uint64_t mask_stride = (mask_row_bytes + 3) & ~std::uint64_t{3};
    const std::uint64_t mask_pos = pixel_pos + stride * height;
    if (!rle8 && !rle4) {
        // Every stored row's pixel bytes must be present; only the last row's padding may be cut.
        if (pixel_pos + stride * (height - 1) + row_bytes > size) return nullptr;
        if (masked && mask_pos + mask_stride * (height - 1) + mask_row_bytes > size) return nullptr;
    }

    std::uint8_t* px = detail::allocate_pixels(width, height, depth);
    if (!px) return nullptr;
    std::memset(px, 0, pixel_bytes);
    const Output out{px, width, height, depth, bottom_up};

    if (rle8 || rle4) {
        RunLengthDecoder(out, palette).run(data, size, pixel_pos, rle4);
    } else {
        for (std::uint64_t s = 0; s < height; ++s)
            decode_row(data + pixel_pos + s * stride, out.row(s), width, bits, depth, is565, palette);
    }

    if (masked) {
        // Mask row i belongs to output row height - 1 - i whatever the colour rows' order;
        // a 1 bit is transparent.
        for (std::uint64_t i = 0; i < height; ++i) {
            const std::uint8_t* src = data + mask_pos + i * mask_stride;
            std::uint8_t* dst = px + (height - 1 - i) * width * 4;
            for (std::uint64_t x = 0; x < width; ++x)
                dst[x * 4 + 3] = ((src[x / 8] >> (7 - x % 8)) & 1u) ? 0 : 255;
        }
    } else if (bits == 32) {
        // Most 32-bit writers leave the fourth byte 0 as padding: an image whose every fourth
        // byte is 0 is opaque, not wholly transparent.
        const std::uint64_t count = width * height;
        bool any_alpha = false;
        for (std::uint64_t p = 0; p < count && !any_alpha; ++p) any_alpha = px[p * 4 + 3] != 0;
        if (!any_alpha)
            for (std::uint64_t p = 0; p < count; ++p) px[p * 4 + 3] = 255;
    }
    return detail::wrap_pixels(px, static_cast<int>(width), static_cast<int>(height),
                               static_cast<int>(depth));
}

}  // namespace imaging
