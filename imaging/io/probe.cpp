// The read plan of a load from a file (see ReadPlan in io_detail.h): each format's header is
// read for the size it declares, which is checked against the budget before more of the file is
// read, and which bounds the bytes worth reading. A 3 GB file behind a small header, or a device
// that never ends, then costs only what its declared image can use.
#include <cstring>
#include <string>

#include "imaging/io/io_detail.h"

namespace imaging {
namespace io_detail {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
// Ancillary data a PNG or JPEG may carry beside its image (text, profiles, Exif, thumbnails),
// counted on top of what the pixels can take.
constexpr std::uint64_t kMetadataAllowance = 80 * kMiB;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8); }
std::int32_t le32s(const std::uint8_t* p) {
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                                     (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24));
}

std::uint32_t le24(const std::uint8_t* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16); }
std::uint32_t le32(const std::uint8_t* p) { return static_cast<std::uint32_t>(le32s(p)); }

ReadPlan need(std::uint64_t bytes) {
    ReadPlan plan;
    plan.state = ReadPlan::NeedMore;
    plan.need = bytes;
    return plan;
}
ReadPlan state(ReadPlan::State s) {
    ReadPlan plan;
    plan.state = s;
    return plan;
}
// The declared size over the budget: refused now, with the message the decoder would give.
ReadPlan refused(const char* format, std::uint64_t width, std::uint64_t height, unsigned depth,
                 std::uint64_t budget, Outcome& out) {
    check_size(format, width, height, depth, budget, out);
    ReadPlan plan;
    plan.state = ReadPlan::Refused;
    plan.width = width;
    plan.height = height;
    return plan;
}

ReadPlan capped(std::uint64_t width, std::uint64_t height, std::uint64_t cap) {
    ReadPlan plan;
    plan.state = ReadPlan::Capped;
    plan.width = width;
    plan.height = height;
    plan.cap = cap;
    return plan;
}

// a * b + c, saturating (the sides of every format fit in 32 bits, the factors here in 40).
std::uint64_t mul_add(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    const unsigned __int128 v = static_cast<unsigned __int128>(a) * b + c;
    return v > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(v);
}

// PNG: IHDR, the first chunk. The compressed image data can exceed the raw rows only by deflate's
// stored-block and the chunks' framing (well under twice the rows).
ReadPlan plan_png(const std::uint8_t* data, std::size_t size, bool at_end, std::uint64_t budget,
                  Outcome& out) {
    if (size < 33) return at_end ? state(ReadPlan::Stop) : need(33);
    if (be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) return state(ReadPlan::Stop);
    const std::uint64_t w = be32(data + 16), h = be32(data + 20);
    const unsigned bit_depth = data[24], colour = data[25];
    if (w == 0 || h == 0) return state(ReadPlan::Stop);
    if (w * h > budget) return refused("PNG", w, h, 3, budget, out);
    const unsigned channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : 4;
    const std::uint64_t row = (w * channels * (bit_depth ? bit_depth : 16) + 7) / 8 + 1;
    return capped(w, h, mul_add(2 * row, h, kMetadataAllowance));
}

// JPEG: the markers from SOI to the frame header (SOFn), each segment skipped by its length;
// bytes between segments are skipped to the next marker, as libjpeg does. The entropy-coded data
// of a 16 x 16-block-aligned image takes a few bytes per sample at most (8 here, with room for
// byte stuffing and progressive refinement).
ReadPlan plan_jpeg(const std::uint8_t* data, std::size_t size, bool at_end, const LoadOptions& options,
                   std::uint64_t budget, Outcome& out) {
    std::size_t pos = 2;
    for (;;) {
        while (pos < size && data[pos] != 0xFF) ++pos;
        while (pos + 1 < size && data[pos + 1] == 0xFF) ++pos;  // fill bytes
        if (pos + 4 > size) return at_end ? state(ReadPlan::Stop) : need(std::uint64_t(pos) + 4);
        const std::uint8_t marker = data[pos + 1];
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;  // a stuffed byte or a marker without a segment
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return state(ReadPlan::Stop);  // no frame header first
        const std::uint32_t length = be16(data + pos + 2);
        if (length < 2) return state(ReadPlan::Stop);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (pos + 10 > size) return at_end ? state(ReadPlan::Stop) : need(std::uint64_t(pos) + 10);
            const std::uint64_t h = be16(data + pos + 5), w = be16(data + pos + 7);
            const std::uint64_t components = data[pos + 9];
            if (w == 0 || h == 0 || components == 0) return state(ReadPlan::Stop);
            // The decode may be reduced (by 1/n on each side): the budget is checked at the
            // smallest size the options allow; the decoder checks the exact one.
            int n = options.shrink >= 1 && options.shrink <= 8 ? options.shrink : 1;
            if (options.at_least_width && options.at_least_height) n = 8;
            const std::uint64_t rw = (w + n - 1) / n, rh = (h + n - 1) / n;
            if (rw * rh > budget) return refused("JPEG", rw, rh, 3, budget, out);
            const std::uint64_t blocks = ((w + 15) & ~std::uint64_t(15)) * ((h + 15) & ~std::uint64_t(15));
            return capped(w, h, mul_add(8 * components, blocks, pos + kMetadataAllowance));
        }
        pos += 2 + std::size_t(length);
    }
}

// BMP: the info header's size and bits; rows of at most 4 bytes a pixel (twice that for
// run-length data, whose worst case doubles the bytes, and for an icon's mask).
ReadPlan plan_bmp(const std::uint8_t* data, std::size_t size, bool at_end, std::uint64_t budget,
                  Outcome& out) {
    if (size < 18) return at_end ? state(ReadPlan::Stop) : need(18);
    const std::int32_t header = le32s(data + 14);
    if (header < 12 || header > 124) return state(ReadPlan::Stop);
    const std::size_t header_end = 14 + std::size_t(header);
    if (size < header_end) return at_end ? state(ReadPlan::Stop) : need(header_end);
    std::uint64_t w = 0, rows = 0;
    if (header >= 40) {
        const std::int32_t sw = le32s(data + 18), sh = le32s(data + 22);
        if (sw <= 0 || sh == 0) return state(ReadPlan::Stop);
        w = std::uint64_t(sw);
        rows = sh > 0 ? std::uint64_t(sh) : std::uint64_t(-std::int64_t(sh));
    } else {
        w = le16(data + 18);
        rows = le16(data + 20);
    }
    // An icon-style file holds two rows per image row: the budget is checked on half of them.
    if (w == 0 || rows == 0) return state(ReadPlan::Stop);
    if (w * (rows / 2) > budget) return refused("BMP", w, rows, 3, budget, out);
    const std::int32_t offset = le32s(data + 10);
    const std::uint64_t start = offset > 0 ? std::uint64_t(offset) : 0;
    return capped(w, rows, mul_add(2 * (4 * w + 4), rows, start + header_end + 4096 + kMiB));
}

// PNM: the header, then exactly the samples it declares.
ReadPlan plan_pnm(const std::uint8_t* data, std::size_t size, bool at_end, std::uint64_t budget,
                  Outcome& out) {
    PnmLayout layout;
    Outcome header;
    if (!pnm_layout(data, size, &layout, header)) {
        if (header.code == IoError::Truncated && !at_end) return need(std::uint64_t(size) * 2 + 64);
        return state(ReadPlan::Stop);
    }
    if (layout.width == 0 || layout.height == 0) return state(ReadPlan::Stop);
    if (layout.width * layout.height > budget)
        return refused("PNM", layout.width, layout.height, layout.depth, budget, out);
    return capped(layout.width, layout.height, mul_add(1, layout.data_bytes, layout.data_pos));
}

// WebP: the RIFF header's size bounds the file (what follows it is not read by libwebp), and the
// first chunk gives the canvas: VP8X's for the extended format, the frame's own for a simple one.
// A still image may be decoded reduced (checked at the smallest size the options allow, the
// decoder checks the exact one); an animation's canvas is decoded at full size.
ReadPlan plan_webp(const std::uint8_t* data, std::size_t size, bool at_end, const LoadOptions& options,
                   std::uint64_t budget, Outcome& out) {
    if (size < 30) return at_end ? state(ReadPlan::Stop) : need(30);
    const std::uint64_t file_bytes = std::uint64_t(le32(data + 4)) + 8;
    std::uint64_t w = 0, h = 0;
    bool animation = false;
    if (std::memcmp(data + 12, "VP8X", 4) == 0) {
        w = std::uint64_t(le24(data + 24)) + 1;
        h = std::uint64_t(le24(data + 27)) + 1;
        animation = (data[20] & 0x02) != 0;
    } else if (std::memcmp(data + 12, "VP8L", 4) == 0 && data[20] == 0x2F) {
        const std::uint32_t bits = le32(data + 21);
        w = (bits & 0x3FFF) + 1;
        h = ((bits >> 14) & 0x3FFF) + 1;
    } else if (std::memcmp(data + 12, "VP8 ", 4) == 0 && data[23] == 0x9D && data[24] == 0x01 && data[25] == 0x2A) {
        w = le16(data + 26) & 0x3FFF;
        h = le16(data + 28) & 0x3FFF;
    }
    if (w && h) {
        int n = 1;
        if (!animation)
            n = options.at_least_width && options.at_least_height ? 8 : choose_shrink(w, h, 0, options);
        const std::uint64_t rw = (w + n - 1) / n, rh = (h + n - 1) / n;
        if (rw * rh > budget) return refused("WebP", rw, rh, 4, budget, out);
    }
    return capped(w, h, file_bytes);
}

// GIF: the logical screen, then the records before the first image (extensions, each a run of
// sub-blocks) walked to its descriptor, since only that image is decoded. Its LZW data takes at
// most 12 bits a pixel, plus clear codes and the sub-blocks' length bytes: 4 bytes a pixel leaves
// room for an encoder that clears after every code. Later frames are never read.
ReadPlan plan_gif(const std::uint8_t* data, std::size_t size, bool at_end, std::uint64_t budget,
                  Outcome& out) {
    if (size < 13) return at_end ? state(ReadPlan::Stop) : need(13);
    const std::uint64_t screen_w = le16(data + 6), screen_h = le16(data + 8);
    if (screen_w * screen_h > budget) return refused("GIF", screen_w, screen_h, 3, budget, out);
    std::uint64_t pos = 13;
    if (data[10] & 0x80) pos += 3u << ((data[10] & 7) + 1);  // the global colour table
    for (;;) {
        if (pos + 1 > size) return at_end ? state(ReadPlan::Stop) : need(pos + 1);
        if (data[pos] == 0x21) {  // an extension: its label, then sub-blocks up to an empty one
            pos += 2;
            for (;;) {
                if (pos + 1 > size) return at_end ? state(ReadPlan::Stop) : need(pos + 1);
                const std::uint8_t length = data[pos];
                pos += 1 + std::uint64_t(length);
                if (length == 0) break;
            }
            continue;
        }
        if (data[pos] != 0x2C) return state(ReadPlan::Stop);  // no image first: the decoder refuses it
        if (pos + 10 > size) return at_end ? state(ReadPlan::Stop) : need(pos + 10);
        const std::uint64_t left = le16(data + pos + 1), top = le16(data + pos + 3);
        const std::uint64_t frame_w = le16(data + pos + 5), frame_h = le16(data + pos + 7);
        const std::uint64_t w = screen_w ? screen_w : left + frame_w, h = screen_h ? screen_h : top + frame_h;
        if (w * h > budget) return refused("GIF", w, h, 3, budget, out);
        if (frame_w * frame_h > budget) return refused("GIF", frame_w, frame_h, 1, budget, out);
        std::uint64_t end = pos + 10;
        if (data[pos + 9] & 0x80) end += 3u << ((data[pos + 9] & 7) + 1);  // the local colour table
        return capped(w, h, mul_add(4, frame_w * frame_h, end + 4096));
    }
}

// TIFF: directories may lie anywhere in the file, so the bytes to read have no bound a header
// gives. When the first directory (the page a default load decodes) lies within the bytes read,
// its width and length pass the budget first.
ReadPlan plan_tiff(const std::uint8_t* data, std::size_t size, const LoadOptions& options, std::uint64_t budget,
                   Outcome& out) {
    const bool little = data[0] == 'I';
    auto u16 = [&](std::uint64_t at) { return little ? le16(data + at) : be16(data + at); };
    auto u32 = [&](std::uint64_t at) { return little ? le32(data + at) : be32(data + at); };
    if (options.page != 0 || size < 8 || u16(2) != 42) return state(ReadPlan::Whole);
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > size) return state(ReadPlan::Whole);
    const std::uint64_t count = u16(ifd);
    std::uint64_t w = 0, h = 0;
    for (std::uint64_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= size; ++i) {
        const std::uint64_t entry = ifd + 2 + 12 * i;
        const std::uint32_t tag = u16(entry), type = u16(entry + 2);
        if ((tag != 256 && tag != 257) || u32(entry + 4) != 1) continue;
        const std::uint64_t value = type == 3 ? u16(entry + 8) : type == 4 ? u32(entry + 8) : 0;
        (tag == 256 ? w : h) = value;
    }
    if (w * h > budget) return refused("TIFF", w, h, 3, budget, out);
    return state(ReadPlan::Whole);
}

}  // namespace

ReadPlan plan_read(const std::uint8_t* data, std::size_t size, bool at_end, const LoadOptions& options,
                   Outcome& out) {
    const std::uint64_t budget = effective_budget(options);
    // Enough bytes for every signature.
    if (size < 16 && !at_end) return need(16);
    switch (detect_format(data, size)) {
    case FileFormat::Png: return plan_png(data, size, at_end, budget, out);
    case FileFormat::Jpeg: return plan_jpeg(data, size, at_end, options, budget, out);
    case FileFormat::Bmp: return plan_bmp(data, size, at_end, budget, out);
    case FileFormat::Pnm: return plan_pnm(data, size, at_end, budget, out);
    case FileFormat::Webp: return plan_webp(data, size, at_end, options, budget, out);
    case FileFormat::Gif: return plan_gif(data, size, at_end, budget, out);
    case FileFormat::Tiff: return plan_tiff(data, size, options, budget, out);
    case FileFormat::Unknown: return state(ReadPlan::Stop);
    default: return state(ReadPlan::Whole);
    }
}

}  // namespace io_detail
}  // namespace imaging
