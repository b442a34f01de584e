// Image compositing: laying a source image over an image or a raw pixel buffer at an integer
// offset, either blended ("over") or subtracted, and building new depth-4 images from two images
// (merge with an optional placement, subtraction of one from a copy of the other).
//
// All of it runs on the calling thread. Two routines do the pixel work; every entry point reaches
// them, so their guards cover everything: opacities are limited to 0..1 (NaN counts as 0), only
// depth-3 and depth-4 sources take part, a destination with fewer than three bytes per pixel is
// left alone, and clipping is computed in 64 bits so no offset can wrap. Only bytes 0..2 of a
// destination pixel are ever written.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace imaging {
namespace {

// The single-precision constant nearest 1/255; always multiplied, never divided.
constexpr float kByteToUnit = 0.003921569f;

// Limits an opacity to 0..1; NaN (which fails both comparisons) becomes 0.
inline float limit_opacity(float opacity) {
    return opacity > 0.0f ? (opacity < 1.0f ? opacity : 1.0f) : 0.0f;
}

// Per-byte combinations: both products are formed before the sum or difference, then the value
// is truncated toward zero and limited on the one side its mode can cross. Limiting after the
// truncation gives the same byte as limiting the float first (trunc is monotonic and 0 and 255
// are whole numbers), and integer limits vectorise far better than float compare-and-select.
// Weights come from limited opacities (0..1, NaN 0), so v lies within -255..255 and the int32
// conversion is always in range.
struct BlendOp {
    static std::uint8_t combine(float d, float s, float w, float keep) {
        const float v = d * keep + s * w;
        const std::int32_t t = static_cast<std::int32_t>(v);
        return static_cast<std::uint8_t>(t < 255 ? t : 255);
    }
};
struct SubtractOp {
    static std::uint8_t combine(float d, float s, float w, float keep) {
        const float v = d * keep - s * w;
        const std::int32_t t = static_cast<std::int32_t>(v);
        return static_cast<std::uint8_t>(t > 0 ? t : 0);
    }
};

// Depth-3 source onto a 3-byte destination: the covered part of a row is one contiguous run of
// bytes in both, with the same weight for all of them. A plain loop without branches, which the
// compiler vectorises with the identical float operations; on x86-64 it is also built for AVX2
// and the wider version is picked at load time when the processor has it (no FMA is involved,
// so both versions give the same bytes).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define IMAGING_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define IMAGING_WIDE_VECTORS
#endif
IMAGING_WIDE_VECTORS void uniform_run(BlendOp, std::uint8_t* dst, const std::uint8_t* src,
                                      std::int64_t bytes, float w, float keep) {
    for (std::int64_t i = 0; i < bytes; ++i) dst[i] = BlendOp::combine(dst[i], src[i], w, keep);
}
IMAGING_WIDE_VECTORS void uniform_run(SubtractOp, std::uint8_t* dst, const std::uint8_t* src,
                                      std::int64_t bytes, float w, float keep) {
    for (std::int64_t i = 0; i < bytes; ++i)
        dst[i] = SubtractOp::combine(dst[i], src[i], w, keep);
}
#undef IMAGING_WIDE_VECTORS

// Depth-3 source onto a destination of stride bytes per pixel (Stride 0: given at run time).
template <class Op, int Stride>
void uniform_pixels(std::uint8_t* dst, const std::uint8_t* src, std::int64_t count,
                    std::int64_t stride, float w, float keep) {
    const std::int64_t ds = Stride ? Stride : stride;
    for (std::int64_t p = 0; p < count; ++p) {
        std::uint8_t* q = dst + p * ds;
        const std::uint8_t* s = src + p * 3;
        for (int k = 0; k < 3; ++k) q[k] = Op::combine(q[k], s[k], w, keep);
    }
}

// Depth-4 source: the weight is alpha x (opacity x k) per pixel; weight 0 leaves the pixel alone.
template <class Op, int Stride>
void alpha_pixels(std::uint8_t* dst, const std::uint8_t* src, std::int64_t count,
                  std::int64_t stride, float opacity_k) {
    const std::int64_t ds = Stride ? Stride : stride;
    for (std::int64_t p = 0; p < count; ++p) {
        const std::uint8_t* s = src + p * 4;
        const float w = static_cast<float>(s[3]) * opacity_k;
        if (w <= 0.0f) continue;
        const float keep = 1.0f - w;
        std::uint8_t* q = dst + p * ds;
        for (int k = 0; k < 3; ++k) q[k] = Op::combine(q[k], s[k], w, keep);
    }
}

// The shared body of blend_into_buffer and subtract_into_buffer.
template <class Op>
void composite(std::uint8_t* buffer, unsigned width, unsigned height, unsigned bytes_per_pixel,
               const Fl_RGB_Image* source, int x, int y, float opacity) {
    if (!buffer || !source || bytes_per_pixel < 3) return;
    const int depth = source->d();
    if (depth != 3 && depth != 4) return;
    const std::uint8_t* src = detail::pixels_of(source);
    if (!src) return;

    // Source pixel (sc, sr) lands on destination pixel (sc + x, sr + y).
    const std::int64_t sw = source->w();
    const std::int64_t sh = source->h();
    const std::int64_t r0 = std::max<std::int64_t>(y, 0);
    const std::int64_t r1 = std::min<std::int64_t>(std::int64_t{y} + sh, height);
    const std::int64_t c0 = std::max<std::int64_t>(x, 0);
    const std::int64_t c1 = std::min<std::int64_t>(std::int64_t{x} + sw, width);
    if (r0 >= r1 || c0 >= c1) return;

    const float opacity_k = limit_opacity(opacity) * kByteToUnit;
    const std::int64_t columns = c1 - c0;
    const std::int64_t bpp = bytes_per_pixel;
    auto dst_row = [&](std::int64_t r) { return buffer + (r * width + c0) * bpp; };
    auto src_row = [&](std::int64_t r) { return src + ((r - y) * sw + (c0 - x)) * depth; };

    if (depth == 3) {
        const float w = opacity_k * 255.0f;
        if (w <= 0.0f) return;
        const float keep = 1.0f - w;
        for (std::int64_t r = r0; r < r1; ++r) {
            if (bpp == 3)
                uniform_run(Op{}, dst_row(r), src_row(r), columns * 3, w, keep);
            else if (bpp == 4)
                uniform_pixels<Op, 4>(dst_row(r), src_row(r), columns, bpp, w, keep);
            else
                uniform_pixels<Op, 0>(dst_row(r), src_row(r), columns, bpp, w, keep);
        }
    } else {
        for (std::int64_t r = r0; r < r1; ++r) {
            if (bpp == 3)
                alpha_pixels<Op, 3>(dst_row(r), src_row(r), columns, bpp, opacity_k);
            else if (bpp == 4)
                alpha_pixels<Op, 4>(dst_row(r), src_row(r), columns, bpp, opacity_k);
            else
                alpha_pixels<Op, 0>(dst_row(r), src_row(r), columns, bpp, opacity_k);
        }
    }
}

// A zero-filled depth-4 pixel array of width x height, or null when the size is refused.
std::uint8_t* cleared_rgba(std::int64_t width, std::int64_t height) {
    if (width < 0 || height < 0) return nullptr;
    std::uint32_t bytes = 0;
    std::uint8_t* px = detail::allocate_pixels(static_cast<std::uint64_t>(width),
                                               static_cast<std::uint64_t>(height), 4, &bytes);
    if (px && bytes) std::memset(px, 0, bytes);
    return px;
}

// The in-place image operations: paint when the destination has pixels, uncache() regardless.
template <class Op>
bool composite_onto_image(Fl_RGB_Image* destination, const Fl_RGB_Image* source, int x, int y,
                          float opacity) {
    if (!destination || !source) return false;
    std::uint8_t* px = detail::mutable_pixels_of(destination);
    if (px && destination->w() > 0 && destination->h() > 0 && destination->d() > 0)
        composite<Op>(px, static_cast<unsigned>(destination->w()),
                      static_cast<unsigned>(destination->h()),
                      static_cast<unsigned>(destination->d()), source, x, y, opacity);
    destination->uncache();
    return true;
}

}  // namespace

void blend_into_buffer(std::uint8_t* buffer, unsigned width, unsigned height,
                       unsigned bytes_per_pixel, const Fl_RGB_Image* source, int x, int y,
                       float opacity) {
    composite<BlendOp>(buffer, width, height, bytes_per_pixel, source, x, y, opacity);
}

void subtract_into_buffer(std::uint8_t* buffer, unsigned width, unsigned height,
                          unsigned bytes_per_pixel, const Fl_RGB_Image* source, int x, int y,
                          float opacity) {
    composite<SubtractOp>(buffer, width, height, bytes_per_pixel, source, x, y, opacity);
}

void draw_image_on_buffer(std::uint8_t* buffer, unsigned width, unsigned height,
                          unsigned bytes_per_pixel, const Fl_RGB_Image* source, int x, int y,
                          float opacity) {
    if (!buffer || !source) return;
    blend_into_buffer(buffer, width, height, bytes_per_pixel, source, x, y, opacity);
}

void subtract_image_from_buffer(std::uint8_t* buffer, unsigned width, unsigned height,
                                unsigned bytes_per_pixel, const Fl_RGB_Image* source, int x,
                                int y, float opacity) {
    if (!buffer || !source) return;
    subtract_into_buffer(buffer, width, height, bytes_per_pixel, source, x, y, opacity);
}

bool draw_image_on_image(Fl_RGB_Image* destination, const Fl_RGB_Image* source, int x, int y,
                         float opacity) {
    return composite_onto_image<BlendOp>(destination, source, x, y, opacity);
}

bool subtract_image_from_image(Fl_RGB_Image* destination, const Fl_RGB_Image* source, int x,
                               int y, float opacity) {
    return composite_onto_image<SubtractOp>(destination, source, x, y, opacity);
}

Fl_RGB_Image* merge_images(const Fl_RGB_Image* first, const Fl_RGB_Image* second,
                           const MergePlacement* placement) {
    if (!first || !second) return nullptr;
    std::int64_t width = first->w();
    std::int64_t height = first->h();
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float alpha1 = 1.0f, alpha2 = 1.0f;
    if (placement) {
        x1 = placement->x1;
        y1 = placement->y1;
        x2 = placement->x2;
        y2 = placement->y2;
        alpha1 = limit_opacity(placement->alpha1);
        alpha2 = limit_opacity(placement->alpha2);
        if (placement->expand) {
            // The images keep their own offsets; only the result grows (or shrinks).
            width = std::max<std::int64_t>(first->w(), second->w()) -
                    std::min<std::int64_t>(x1, x2);
            height = std::max<std::int64_t>(first->h(), second->h()) -
                     std::min<std::int64_t>(y1, y2);
            if (width <= 0 || height <= 0) return nullptr;
        }
    }
    std::uint8_t* px = cleared_rgba(width, height);
    if (!px) return nullptr;
    const unsigned w = static_cast<unsigned>(width);
    const unsigned h = static_cast<unsigned>(height);
    blend_into_buffer(px, w, h, 4, first, x1, y1, alpha1);
    blend_into_buffer(px, w, h, 4, second, x2, y2, alpha2);
    return detail::wrap_pixels(px, static_cast<int>(w), static_cast<int>(h), 4);
}

Fl_RGB_Image* subtract_images(const Fl_RGB_Image* first, const Fl_RGB_Image* second, int x, int y,
                              float opacity) {
    if (!first || !second) return nullptr;
    std::uint8_t* px = cleared_rgba(first->w(), first->h());
    if (!px) return nullptr;
    const unsigned w = static_cast<unsigned>(first->w());
    const unsigned h = static_cast<unsigned>(first->h());
    blend_into_buffer(px, w, h, 4, first, 0, 0, 1.0f);
    subtract_into_buffer(px, w, h, 4, second, x, y, opacity);
    return detail::wrap_pixels(px, static_cast<int>(w), static_cast<int>(h), 4);
}

}  // namespace imaging
