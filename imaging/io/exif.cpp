// Reading and rewriting the orientation tag of an Exif block: the TIFF structure from its
// byte-order mark on, whose first directory (IFD0) may hold tag 0x0112, a SHORT from 1 to 8.
// Only that one entry is read or written; nothing else in the block is interpreted, and every
// offset is checked against the block's size before it is followed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/io/io_detail.h"

namespace imaging {
namespace io_detail {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;

// The byte order of the block: true for big-endian ("MM"), false for little-endian ("II").
// False in *valid when the block does not begin with a TIFF header.
bool big_endian(const std::uint8_t* exif, std::size_t size, bool* valid) {
    *valid = false;
    if (!exif || size < 8) return false;
    if (exif[0] == 'I' && exif[1] == 'I' && exif[2] == 42 && exif[3] == 0) {
        *valid = true;
        return false;
    }
    if (exif[0] == 'M' && exif[1] == 'M' && exif[2] == 0 && exif[3] == 42) {
        *valid = true;
        return true;
    }
    return false;
}

std::uint32_t read16(const std::uint8_t* p, bool be) {
    return be ? (std::uint32_t(p[0]) << 8) | p[1] : (std::uint32_t(p[1]) << 8) | p[0];
}
std::uint32_t read32(const std::uint8_t* p, bool be) {
    return be ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
              : (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

// The offset of IFD0's orientation entry's value (2 bytes), or 0 when there is none.
std::size_t orientation_value_offset(const std::uint8_t* exif, std::size_t size, bool* be) {
    bool valid = false;
    *be = big_endian(exif, size, &valid);
    if (!valid) return 0;
    const std::uint64_t ifd = read32(exif + 4, *be);
    if (ifd < 8 || ifd + 2 > size) return 0;
    const std::uint32_t count = read16(exif + ifd, *be);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = ifd + 2 + std::uint64_t(i) * 12;
        if (entry + 12 > size) return 0;
        if (read16(exif + entry, *be) != kOrientationTag) continue;
        if (read16(exif + entry + 2, *be) != kShortType || read32(exif + entry + 4, *be) != 1) return 0;
        return static_cast<std::size_t>(entry + 8);
    }
    return 0;
}

}  // namespace

int exif_orientation(const std::uint8_t* exif, std::size_t size) {
    bool be = false;
    const std::size_t at = orientation_value_offset(exif, size, &be);
    if (at == 0) return 0;
    const std::uint32_t value = read16(exif + at, be);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
}

bool set_exif_orientation(std::vector<std::uint8_t>& exif, int value) {
    bool be = false;
    const std::size_t at = orientation_value_offset(exif.data(), exif.size(), &be);
    if (at == 0 || value < 1 || value > 8) return false;
    exif[at + (be ? 0 : 1)] = 0;
    exif[at + (be ? 1 : 0)] = static_cast<std::uint8_t>(value);
    return true;
}

}  // namespace io_detail

int exif_orientation_of(const std::vector<std::uint8_t>& exif) {
    return io_detail::exif_orientation(exif.data(), exif.size());
}

namespace io_detail {

int choose_shrink(std::uint64_t width, std::uint64_t height, int orientation,
                  const LoadOptions& options) {
    if (options.at_least_width == 0 || options.at_least_height == 0)
        return options.shrink == 2 || options.shrink == 4 || options.shrink == 8 ? options.shrink : 1;
    // The box is given upright; orientations 5..8 turn the stored image by a quarter.
    std::uint64_t box_w = options.at_least_width, box_h = options.at_least_height;
    if (orientation >= 5 && orientation <= 8) {
        const std::uint64_t t = box_w;
        box_w = box_h;
        box_h = t;
    }
    // A side reduced by n is ceil(side / n), as libjpeg's scaled decode gives it.
    for (int n = 8; n >= 2; n /= 2)
        if ((width + n - 1) / n >= box_w && (height + n - 1) / n >= box_h) return n;
    return 1;
}

bool all_grey(const ImageView& image) {
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* p = image.row(y);
        for (std::uint32_t x = 0; x < image.width; ++x, p += image.depth)
            if (p[0] != p[1] || p[1] != p[2]) return false;
    }
    return true;
}

bool profile_allows_grey(const ImageMetadata* metadata) {
    if (!metadata || metadata->icc.empty()) return true;
    return metadata->icc.size() >= 20 && std::memcmp(metadata->icc.data() + 16, "GRAY", 4) == 0;
}

ImageView pack_grey(const ImageView& image, std::vector<std::uint8_t>& storage) {
    const std::uint32_t channels = image.depth == 4 ? 2 : 1;
    storage.resize(std::size_t(image.width) * image.height * channels);
    std::uint8_t* out = storage.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* p = image.row(y);
        for (std::uint32_t x = 0; x < image.width; ++x, p += image.depth) {
            *out++ = p[0];
            if (channels == 2) *out++ = p[3];
        }
    }
    ImageView grey;
    grey.pixels = storage.data();
    grey.width = image.width;
    grey.height = image.height;
    grey.depth = channels;
    grey.stride = std::size_t(image.width) * channels;
    return grey;
}

}  // namespace io_detail
}  // namespace imaging
