// Two-colour linear gradients, top to bottom or left to right, computed once per position (row or
// column) in single precision, with optional dithering that darkens each pixel by a random
// fraction of the second colour's share. The dither draws std::rand() once per pixel in fill
// order, so a seeded process gets the same image again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace imaging {
namespace {

constexpr float kTenth = 0.1f;                // bit pattern 0x3DCCCCCD
constexpr float kDitherStep = 0.0001953125f;  // bit pattern 0x394CCCCD, nearest 1/5120
constexpr std::uint32_t kDitherMinHeight = 256;

// The colour of one position and the second colour's weighted share per channel.
struct Position {
    std::uint8_t value[4];
    float share[4];  // second x t
};

struct Gradient {
    float first[4], second[4];
    int depth;
    std::uint32_t n;  // positions
    float q;          // 0.1 / n

    Gradient(Rgba a, Rgba b, std::uint32_t positions) : n(positions) {
        depth = (a & 0xFFu) != 0 && (b & 0xFFu) != 0 ? 4 : 3;
        for (int k = 0; k < 4; ++k) {
            first[k] = static_cast<float>((a >> (24 - 8 * k)) & 0xFFu);
            second[k] = static_cast<float>((b >> (24 - 8 * k)) & 0xFFu);
        }
        q = n ? kTenth / static_cast<float>(n) : 0.0f;  // no positions: q is never used
    }

    Position at(std::uint32_t k) const {
        // 10 n and 10 k as integers (64 bits: no wrap), each converted, then subtracted.
        const float r =
            (static_cast<float>(std::int64_t{10} * n) - static_cast<float>(std::int64_t{10} * k)) *
            q;
        const float t = 1.0f - r;
        Position p{};
        for (int c = 0; c < depth; ++c) {
            // In 0 .. 256 (r and t are within a few ulps of 0..1), so the conversion is safe.
            const int v = static_cast<int>(t * second[c] + first[c] * r);
            p.value[c] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            p.share[c] = second[c] * t;
        }
        return p;
    }

    // One dithered pixel: value - trunc(share x o) per channel, with o from one rand() draw.
    void dither(const Position& p, std::uint8_t* dst) const {
        const float o = static_cast<float>(std::rand() % 256) * kDitherStep;
        for (int c = 0; c < depth; ++c) {
            const int v = p.value[c] - static_cast<int>(p.share[c] * o);
            dst[c] = static_cast<std::uint8_t>(v < 0 ? 0 : v);
        }
    }
};

// The pixel array for a gradient image, or null when a side or the byte count is refused.
std::uint8_t* gradient_pixels(unsigned width, unsigned height, int depth) {
    return detail::allocate_pixels(width, height, static_cast<std::uint64_t>(depth));
}

}  // namespace

Fl_RGB_Image* make_vertical_gradient(unsigned width, unsigned height, Rgba first, Rgba second,
                                     bool dither) {
    const Gradient g(first, second, height);
    std::uint8_t* px = gradient_pixels(width, height, g.depth);
    if (!px) return nullptr;
    const bool dithered = dither && height >= kDitherMinHeight;
    const std::int64_t d = g.depth;
    const std::int64_t row_bytes = std::int64_t{width} * d;
    for (std::uint32_t y = 0; y < height; ++y) {
        const Position p = g.at(y);
        std::uint8_t* row = px + y * row_bytes;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* dst = row + x * d;
            if (dithered)
                g.dither(p, dst);
            else
                std::memcpy(dst, p.value, static_cast<std::size_t>(d));
        }
    }
    return detail::wrap_pixels(px, static_cast<int>(width), static_cast<int>(height), g.depth);
}

Fl_RGB_Image* make_horizontal_gradient(unsigned width, unsigned height, Rgba first, Rgba second,
                                       bool dither) {
    const Gradient g(first, second, width);
    std::uint8_t* px = gradient_pixels(width, height, g.depth);
    if (!px) return nullptr;
    const std::int64_t d = g.depth;
    const std::int64_t row_bytes = std::int64_t{width} * d;
    if (dither && height >= kDitherMinHeight) {
        // Column by column, each top to bottom: the order of the rand() draws.
        for (std::uint32_t x = 0; x < width; ++x) {
            const Position p = g.at(x);
            for (std::uint32_t y = 0; y < height; ++y) g.dither(p, px + y * row_bytes + x * d);
        }
    } else if (height > 0) {
        // The first row once per column, then copied down: the same bytes as column order.
        for (std::uint32_t x = 0; x < width; ++x) {
            const Position p = g.at(x);
            std::memcpy(px + x * d, p.value, static_cast<std::size_t>(d));
        }
        for (std::uint32_t y = 1; y < height; ++y)
            std::memcpy(px + y * row_bytes, px, static_cast<std::size_t>(row_bytes));
    }
    return detail::wrap_pixels(px, static_cast<int>(width), static_cast<int>(height), g.depth);
}

}  // namespace imaging
