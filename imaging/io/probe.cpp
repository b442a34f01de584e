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
    case FileFormat::Unknown: return state(ReadPlan::Stop);
    default: return state(ReadPlan::Whole);
    }
}

}  // namespace io_detail
}  // namespace imaging
