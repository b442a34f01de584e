// Geometric transforms: mirrors about both axes (the new-image twins and the half turn copy rows,
// reversed with vector shuffles where needed; the in-place twins exchange bytes within the image),
// quarter turns that move whole pixels, and the free rotation that samples the
// source bilinearly onto the enlarged canvas in single precision.
#include <math.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "imaging/detail.h"
#include "imaging/filter_kernels.h"
#include "imaging/imaging.h"

namespace imaging {
namespace {

using Shape = detail::ImageShape;

// Size of an image the mirrors and turns accept: non-null, both sides positive, any depth, a
// pixel array, and a byte count that fits in 32 bits.
bool accepted(const Fl_RGB_Image* image, Shape* shape) { return detail::shape_of(image, 0, shape); }

// Row i exchanges with row h - 1 - i, one parallel iteration per pair.
void mirror_rows(std::uint8_t* px, const Shape& s) {
    const std::int64_t stride = s.w * s.d, h = s.h;
    detail::for_each_index(h / 2, 2 * h * stride, [=](std::int64_t i) {
        std::uint8_t* a = px + i * stride;
        std::swap_ranges(a, a + stride, px + (h - 1 - i) * stride);
    });
}

// The pixel reversal of one row (filter_kernels.h), the AVX2 one when the processor has it.
using RowReversal = void (*)(const std::uint8_t*, std::uint8_t*, std::int64_t, std::int64_t);
RowReversal row_reversal() {
    return detail::cpu_has_avx2() ? filter_detail::reverse_row_avx2
                                  : filter_detail::reverse_row_plain;
}

// Pixels reversed per step of the in-place mirror: both ends of a row are reversed into buffers
// of this many pixels and written back exchanged.
constexpr std::int64_t reversal_block = 256;

// Column i exchanges with column w - 1 - i in every row; rows form the parallel loop. For depths
// up to 4 a row is done a block from each end at a time: the left block reversed becomes the
// right one and the other way round, and the middle part left over at the end is reversed as a
// whole.
void mirror_columns(std::uint8_t* px, const Shape& s) {
    const std::int64_t w = s.w, d = s.d, stride = w * d;
    if (d > 4) {
        detail::for_each_index(s.h, 2 * s.h * stride, [=](std::int64_t y) {
            std::uint8_t* row = px + y * stride;
            for (std::int64_t i = 0; i < w / 2; ++i)
                std::swap_ranges(row + i * d, row + (i + 1) * d, row + (w - 1 - i) * d);
        });
        return;
    }
    const RowReversal reverse = row_reversal();
    detail::for_each_index(s.h, 2 * s.h * stride, [=](std::int64_t y) {
        std::uint8_t* row = px + y * stride;
        std::uint8_t left[2 * reversal_block * 4], right[reversal_block * 4];
        std::int64_t x = 0;
        for (; w - 2 * x >= 2 * reversal_block; x += reversal_block) {
            std::uint8_t* a = row + x * d;
            std::uint8_t* b = row + (w - x - reversal_block) * d;
            reverse(a, left, reversal_block, d);
            reverse(b, right, reversal_block, d);
            std::memcpy(a, right, static_cast<std::size_t>(reversal_block * d));
            std::memcpy(b, left, static_cast<std::size_t>(reversal_block * d));
        }
        const std::int64_t middle = w - 2 * x;
        reverse(row + x * d, left, middle, d);
        std::memcpy(row + x * d, left, static_cast<std::size_t>(middle * d));
    });
}

// dst row y = src row h - 1 - y, reversed when `reversed` (rows form the parallel loop).
void copy_rows_mirrored(const std::uint8_t* src, std::uint8_t* dst, const Shape& s,
                        bool reversed) {
    const std::int64_t w = s.w, h = s.h, d = s.d, stride = w * d;
    const RowReversal reverse = row_reversal();
    detail::for_each_index(h, 2 * h * stride, [=](std::int64_t y) {
        const std::uint8_t* from = src + (h - 1 - y) * stride;
        if (reversed)
            reverse(from, dst + y * stride, w, d);
        else
            std::memcpy(dst + y * stride, from, static_cast<std::size_t>(stride));
    });
}

// dst row y = src row y reversed.
void copy_rows_reversed(const std::uint8_t* src, std::uint8_t* dst, const Shape& s) {
    const std::int64_t w = s.w, d = s.d, stride = w * d;
    const RowReversal reverse = row_reversal();
    detail::for_each_index(s.h, 2 * s.h * stride, [=](std::int64_t y) {
        reverse(src + y * stride, dst + y * stride, w, d);
    });
}

// A new image of the source's size whose pixels the copy pass writes from the source's.
template <class Pass>
Fl_RGB_Image* mirrored_copy(const Fl_RGB_Image* image, Pass pass) {
    Shape s;
    if (!accepted(image, &s)) return nullptr;
    std::uint8_t* px = detail::allocate_pixels(s.w, s.h, s.d);
    if (!px) return nullptr;
    pass(detail::pixels_of(image), px, s);
    return detail::wrap_pixels(px, image->w(), image->h(), image->d());
}

// The in-place twins: the exchange pass on the image's own pixels, then uncache().
template <class Pass>
bool exchanged_in_place(Fl_RGB_Image* image, Pass pass) {
    Shape s;
    if (!accepted(image, &s)) return false;
    pass(detail::mutable_pixels_of(image), s);
    image->uncache();
    return true;
}

// A quarter turn on the calling thread: source pixel (x, y) goes to result pixel index
// target(x, y) of a result h pixels wide and w high. Every result pixel is written once.
template <class Target>
Fl_RGB_Image* quarter_turn(const Fl_RGB_Image* image, Target target) {
    Shape s;
    if (!accepted(image, &s)) return nullptr;
    std::uint8_t* px = detail::allocate_pixels(s.h, s.w, s.d);
    if (!px) return nullptr;
    const std::uint8_t* src = detail::pixels_of(image);
    detail::with_depth(s.d, [&](auto depth) {
        const std::int64_t d = depth();
        for (std::int64_t y = 0; y < s.h; ++y) {
            const std::uint8_t* row = src + y * s.w * d;
            for (std::int64_t x = 0; x < s.w; ++x)
                std::memcpy(px + target(x, y) * d, row + x * d, static_cast<std::size_t>(d));
        }
    });
    return detail::wrap_pixels(px, static_cast<int>(s.h), static_cast<int>(s.w),
                               static_cast<int>(s.d));
}

// Bilinear sample of every byte of the pixel at (sx, sy), 0 <= sx < w - 1 and 0 <= sy < h - 1,
// written to out; single precision, truncated after adding 0.5.
template <class Depth>
inline void sample_bilinear(const std::uint8_t* src, std::int64_t w, float sx, float sy,
                            std::uint8_t* out, Depth depth) {
    const std::int64_t d = depth();
    const int ix = static_cast<int>(sx);
    const int iy = static_cast<int>(sy);
    const float fx = sx - static_cast<float>(ix);
    const float fy = sy - static_cast<float>(iy);
    const float gx = 1.0f - fx;
    const float gy = 1.0f - fy;
    const std::uint8_t* p00 = src + (iy * w + ix) * d;
    const std::uint8_t* p10 = p00 + d;
    const std::uint8_t* p01 = p00 + w * d;
    const std::uint8_t* p11 = p01 + d;
    for (std::int64_t k = 0; k < d; ++k) {
        const float top = static_cast<float>(p00[k]) * gx + static_cast<float>(p10[k]) * fx;
        const float bottom = static_cast<float>(p11[k]) * fx + static_cast<float>(p01[k]) * gx;
        const float value = bottom * fy + (top * gy + 0.5f);
        out[k] = static_cast<std::uint8_t>(static_cast<int>(value));
    }
}

}  // namespace

Fl_RGB_Image* flip_vertical(const Fl_RGB_Image* image) {
    return mirrored_copy(image, [](const std::uint8_t* src, std::uint8_t* dst, const Shape& s) {
        copy_rows_mirrored(src, dst, s, false);
    });
}
bool flip_vertical_in_place(Fl_RGB_Image* image) {
    return exchanged_in_place(image, mirror_rows);
}
Fl_RGB_Image* flip_horizontal(const Fl_RGB_Image* image) {
    return mirrored_copy(image, copy_rows_reversed);
}
bool flip_horizontal_in_place(Fl_RGB_Image* image) {
    return exchanged_in_place(image, mirror_columns);
}
Fl_RGB_Image* rotate_180(const Fl_RGB_Image* image) {
    return mirrored_copy(image, [](const std::uint8_t* src, std::uint8_t* dst, const Shape& s) {
        copy_rows_mirrored(src, dst, s, true);
    });
}

Fl_RGB_Image* rotate_90_clockwise(const Fl_RGB_Image* image) {
    const std::int64_t h = image ? image->h() : 0;
    return quarter_turn(image, [h](std::int64_t x, std::int64_t y) { return x * h + (h - 1 - y); });
}

Fl_RGB_Image* rotate_90_counterclockwise(const Fl_RGB_Image* image) {
    const std::int64_t w = image ? image->w() : 0;
    const std::int64_t h = image ? image->h() : 0;
    return quarter_turn(image,
                        [w, h](std::int64_t x, std::int64_t y) { return (w - 1 - x) * h + y; });
}

float min_of_four(float a, float b, float c, float d) {
    return std::min(a, std::min(b, std::min(c, d)));
}

float max_of_four(float a, float b, float c, float d) {
    return std::max(a, std::max(b, std::max(c, d)));
}

Fl_RGB_Image* rotate(const Fl_RGB_Image* image, float angle) {
    if (!image || image->d() < 3 || !std::isfinite(angle)) return nullptr;
    if (image->w() < 0 || image->h() < 0) return nullptr;
    const std::int64_t w = image->w(), h = image->h(), d = image->d();
    const std::uint8_t* src = detail::pixels_of(image);
    if (w > 0 && h > 0 && !src) return nullptr;

    const float theta = angle * 0.017453294f;
    const float c = ::cosf(theta);
    const float s = ::sinf(theta);
    const float cx = static_cast<float>(w) * 0.5f;
    const float cy = static_cast<float>(h) * 0.5f;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // The corners (0, 0), (w, 0), (w, h), (0, h) turned about the centre.
    const float corner_x[4] = {0.0f, fw, fw, 0.0f};
    const float corner_y[4] = {0.0f, 0.0f, fh, fh};
    float tx[4], ty[4];
    for (int i = 0; i < 4; ++i) {
        tx[i] = (corner_x[i] - cx) * c - (corner_y[i] - cy) * s + cx;
        ty[i] = (corner_x[i] - cx) * s + (corner_y[i] - cy) * c + cy;
    }
    // The turned corners lie within about 1.5 x 2^31 of the origin: the 64-bit conversions are in
    // range, and a result side that FLTK cannot hold is refused by allocate_pixels.
    const float min_x = ::floorf(min_of_four(tx[0], tx[1], tx[2], tx[3]));
    const float min_y = ::floorf(min_of_four(ty[0], ty[1], ty[2], ty[3]));
    const std::int64_t x0 = static_cast<std::int64_t>(min_x);
    const std::int64_t y0 = static_cast<std::int64_t>(min_y);
    const std::int64_t rw =
        static_cast<std::int64_t>(::ceilf(max_of_four(tx[0], tx[1], tx[2], tx[3]))) - x0;
    const std::int64_t rh =
        static_cast<std::int64_t>(::ceilf(max_of_four(ty[0], ty[1], ty[2], ty[3]))) - y0;

    std::uint32_t bytes = 0;
    std::uint8_t* px = detail::allocate_pixels(static_cast<std::uint64_t>(rw),
                                               static_cast<std::uint64_t>(rh),
                                               static_cast<std::uint64_t>(d), &bytes);
    if (!px) return nullptr;
    std::memset(px, 0, bytes);

    if (rw > 0 && rh > 0) {
        const float ox = cx - min_x;  // cx - x0, with x0 as a float
        const float oy = cy - min_y;
        const float last_x = static_cast<float>(w - 1);
        const float last_y = static_cast<float>(h - 1);
        detail::with_depth(d, [&](auto depth) {
            for (std::int64_t y = 0; y < rh; ++y) {
                const float dy = static_cast<float>(y) - oy;
                const float row_x = dy * s + cx;
                const float row_y = dy * c + cy;
                std::uint8_t* out = px + y * rw * d;
                for (std::int64_t x = 0; x < rw; ++x) {
                    const float dx = static_cast<float>(x) - ox;
                    const float sx = dx * c + row_x;
                    const float sy = row_y - dx * s;
                    if (sx >= 0.0f && sy >= 0.0f && sx < last_x && sy < last_y)
                        sample_bilinear(src, w, sx, sy, out + x * d, depth);
                }
            }
        });
    }
    return detail::wrap_pixels(px, static_cast<int>(rw), static_cast<int>(rh),
                               static_cast<int>(d));
}

}  // namespace imaging
