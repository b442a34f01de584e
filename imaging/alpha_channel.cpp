// Alpha channel operations: byte maps taken from an image or filled with a constant, new depth-4
// images whose alpha comes from an opacity or a map, and an in-place opacity scale. All run on
// the calling thread. Scaling a byte is trunc(v x f) in single precision with f limited to 0..1
// first (NaN counts as 0). Images of depth above 4 are read like depth 3: their first three bytes
// per pixel, with alpha 255.
#include <cstdint>
#include <cstring>

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace imaging {
namespace {

inline float limit_factor(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }

// trunc(v x f) for f in 0..1: the product lies in 0..255.
inline std::uint8_t scaled(std::uint8_t v, float f) {
    return static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(v) * f));
}

// An image's pixels and pixel count when the alpha operations accept it: not null, depth 3 or
// more, a pixel array, and w x h x 4 bytes within 32 bits.
struct Source {
    const std::uint8_t* pixels = nullptr;
    std::int64_t count = 0;
    int depth = 0;
};

bool accept(const Fl_RGB_Image* image, Source* source) {
    if (!image || image->d() < 3) return false;
    const std::uint8_t* px = detail::pixels_of(image);
    if (!px || image->w() < 0 || image->h() < 0) return false;
    std::uint32_t bytes = 0;
    if (!detail::checked_bytes(static_cast<std::uint64_t>(image->w()),
                               static_cast<std::uint64_t>(image->h()), 4, &bytes))
        return false;
    source->pixels = px;
    source->count = std::int64_t{image->w()} * image->h();
    source->depth = image->d();
    return true;
}

// A new depth-4 array of the source's pixels: depth 4 copied, other depths' first three bytes
// with alpha 255. Null when the size is refused.
std::uint8_t* rgba_copy(const Fl_RGB_Image* image, const Source& s) {
    std::uint8_t* px = detail::allocate_pixels(static_cast<std::uint64_t>(image->w()),
                                               static_cast<std::uint64_t>(image->h()), 4);
    if (!px) return nullptr;
    if (s.depth == 4) {
        if (s.count) std::memcpy(px, s.pixels, static_cast<std::size_t>(s.count) * 4);
        return px;
    }
    for (std::int64_t i = 0; i < s.count; ++i) {
        const std::uint8_t* p = s.pixels + i * s.depth;
        std::uint8_t* q = px + i * 4;
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
        q[3] = 255;
    }
    return px;
}

}  // namespace

std::uint32_t extract_alpha_map(std::uint8_t** out, const Fl_RGB_Image* image, float factor) {
    Source s;
    if (!out || !accept(image, &s) || s.count == 0) return 0;
    std::uint8_t* map = detail::allocate_caller_array(static_cast<std::uint64_t>(image->w()),
                                                      static_cast<std::uint64_t>(image->h()), 1);
    if (!map) return 0;
    const float f = limit_factor(factor);
    for (std::int64_t i = 0; i < s.count; ++i) {
        const std::uint8_t* p = s.pixels + i * s.depth;
        const std::uint8_t v =
            s.depth == 4 ? p[0] : static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
        map[i] = scaled(v, f);
    }
    *out = map;
    return static_cast<std::uint32_t>(s.count);
}

// The level is the fill value: a map of constant value is the operation's purpose.
std::uint32_t make_alpha_map(std::uint8_t** out, unsigned width, unsigned height,
                             std::uint8_t level) {
    if (!out) return 0;
    std::uint32_t bytes = 0;
    if (!detail::checked_bytes(width, height, 4, &bytes)) return 0;
    std::uint32_t count = 0;
    std::uint8_t* map = detail::allocate_caller_array(width, height, 1, &count);
    if (!map) return 0;
    if (count) std::memset(map, level, count);
    *out = map;
    return count;
}

Fl_RGB_Image* add_alpha_channel(const Fl_RGB_Image* image, float opacity) {
    Source s;
    if (!accept(image, &s)) return nullptr;
    std::uint8_t* px = rgba_copy(image, s);
    if (!px) return nullptr;
    const float f = limit_factor(opacity);
    for (std::int64_t i = 0; i < s.count; ++i) px[i * 4 + 3] = scaled(px[i * 4 + 3], f);
    return detail::wrap_pixels(px, image->w(), image->h(), 4);
}

Fl_RGB_Image* apply_alpha_map(const Fl_RGB_Image* image, const std::uint8_t* map, int length) {
    Source s;
    if (!accept(image, &s)) return nullptr;
    std::uint8_t* px = rgba_copy(image, s);
    if (!px) return nullptr;
    if (map && length != 0 && std::int64_t{length} == s.count)
        for (std::int64_t i = 0; i < s.count; ++i) px[i * 4 + 3] = map[i];
    return detail::wrap_pixels(px, image->w(), image->h(), 4);
}

void scale_alpha(Fl_RGB_Image* image, float factor) {
    Source s;
    if (!accept(image, &s)) return;
    std::uint8_t* px = detail::mutable_pixels_of(image);
    const float f = limit_factor(factor);
    if (s.depth == 4) {
        for (std::int64_t i = 0; i < s.count; ++i) px[i * 4 + 3] = scaled(px[i * 4 + 3], f);
        return;
    }
    for (std::int64_t i = 0; i < s.count; ++i) {
        std::uint8_t* p = px + i * s.depth;
        for (int k = 0; k < 3; ++k) p[k] = scaled(p[k], f);
    }
}

}  // namespace imaging
