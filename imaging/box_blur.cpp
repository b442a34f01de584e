// Box blur and sharpening: the integer box average of a pixel array over a (2m + 1)-square window
// divided by n x n, and the sharpening that adds the scaled difference of the 5 x 5 and 9 x 9
// averages to the image inside a border band, as a new image or in place.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "imaging/detail.h"
#include "imaging/filter_kernels.h"
#include "imaging/imaging.h"

namespace imaging {
namespace {

using Shape = detail::ImageShape;

// Output pixels per piece of a row: a piece sums its columns once and then its windows.
constexpr std::int64_t piece_pixels = 256;

// Writes the box average of window size n into dst for every pixel whose whole window lies in
// the image (m <= x < w - m, m <= y < h - m, m = n / 2) and every byte position below
// min(d, 4); nothing else of dst is written. Rows form the parallel loop.
//
// A window sum is the sum of 2m + 1 column sums of 2m + 1 bytes each. Integer sums do not depend
// on the order of the additions, so summing each source column of a row's windows once and
// then adding up 2m + 1 of them per pixel gives exactly the window sum, with 2 (2m + 1) instead
// of (2m + 1)^2 additions per byte. Each thread keeps its column sums in its own scratch block
// (indexed by detail::worker_slot()).
//
// Sum holds a whole window (32 bits whenever (2m + 1)^2 x 255 fits in it). N is the window
// size when it is known at compile time (the divisor becomes a multiplication), else 0.
template <class Sum, std::uint32_t N>
void box_average_with(const std::uint8_t* src, std::uint8_t* dst, const Shape& s,
                      std::uint32_t n) {
    const std::int64_t m = n / 2;
    if (s.h <= 2 * m || s.w <= 2 * m) return;
    const Sum divisor = N != 0 ? static_cast<Sum>(N) * N : static_cast<Sum>(n) * n;
    const std::int64_t piece = std::min<std::int64_t>(piece_pixels, s.w - 2 * m);
    const std::int64_t channels = s.d < 4 ? s.d : 4;
    // One scratch block per thread that the loop can have: (piece + 2m) pixels of sums.
    const std::int64_t block = (piece + 2 * m) * channels;
    const int team = detail::team_size();
    const std::unique_ptr<Sum[]> scratch(new Sum[block * team]);
    Sum* const sums = scratch.get();
    detail::with_depth(s.d, [&](auto depth) {
        const std::int64_t w = s.w, d = depth(), stride = w * d, side = 2 * m + 1;
        detail::for_each_index(s.h - 2 * m, s.h * stride * side, [=](std::int64_t i) {
            Sum* const column = sums + block * detail::worker_slot();
            const std::uint8_t* const top = src + i * stride;  // row y - m of output row y
            std::uint8_t* const out_row = dst + (i + m) * stride;
            for (std::int64_t x0 = m; x0 < w - m; x0 += piece) {
                const std::int64_t x1 = std::min(x0 + piece, w - m);
                const std::int64_t first = x0 - m, count = x1 + m - first;
                // Column sums of source pixels first .. first + count - 1, channels packed.
                for (std::int64_t p = 0; p < count * channels; ++p) column[p] = 0;
                for (std::int64_t dy = 0; dy < side; ++dy) {
                    const std::uint8_t* line = top + dy * stride + first * d;
                    if (d == channels) {
                        for (std::int64_t p = 0; p < count * d; ++p) column[p] += line[p];
                    } else {
                        for (std::int64_t p = 0; p < count; ++p)
                            for (std::int64_t c = 0; c < channels; ++c)
                                column[p * channels + c] += line[p * d + c];
                    }
                }
                // Window sums of pixels x0 .. x1 - 1.
                for (std::int64_t x = x0; x < x1; ++x) {
                    const Sum* window = column + (x - x0) * channels;
                    std::uint8_t* out = out_row + x * d;
                    for (std::int64_t c = 0; c < channels; ++c) {
                        Sum sum = 0;
                        for (std::int64_t j = 0; j < side; ++j) sum += window[j * channels + c];
                        const Sum average = sum / divisor;
                        out[c] = static_cast<std::uint8_t>(average > 255 ? 255 : average);
                    }
                }
            }
        }, team);
    });
}

template <std::uint32_t N>
void box_average_sized(const std::uint8_t* src, std::uint8_t* dst, const Shape& s,
                       std::uint32_t n) {
    const std::uint64_t side = std::uint64_t{n / 2} * 2 + 1;
    if (side * side * 255 <= UINT32_MAX)
        box_average_with<std::uint32_t, N>(src, dst, s, n);
    else
        box_average_with<std::uint64_t, N>(src, dst, s, n);
}

// The same averages with the AVX2 loops, for depths 3 and 4 and windows whose sums fit in 16
// bits ((2m + 1)^2 x 255 <= 65535, so n <= 15): column sums and window sums in 16-bit lanes, the
// division as a multiply-high and shift that is exact for every sum up to that bound
// (filter_kernels.h). False, with nothing written, when the window or depth does not qualify.
bool box_average_vector(const std::uint8_t* src, std::uint8_t* dst, const Shape& s,
                        std::uint32_t n) {
    const std::int64_t m = n / 2, side = 2 * m + 1;
    if (!detail::cpu_has_avx2() || (s.d != 3 && s.d != 4) || side * side * 255 > 65535)
        return false;
    filter_detail::Divider divider;
    if (!filter_detail::find_divider(n * n, static_cast<std::uint32_t>(side * side * 255), &divider))
        return false;
    if (s.h <= 2 * m || s.w <= 2 * m) return true;
    const std::int64_t w = s.w, d = s.d, stride = w * d;
    const std::int64_t piece = std::min<std::int64_t>(piece_pixels, w - 2 * m);
    const std::int64_t block = (piece + 2 * m) * d;
    const int team = detail::team_size();
    const std::unique_ptr<std::uint16_t[]> scratch(new std::uint16_t[block * team]);
    std::uint16_t* const sums = scratch.get();
    detail::for_each_index(s.h - 2 * m, s.h * stride * side, [=](std::int64_t i) {
        std::uint16_t* const column = sums + block * detail::worker_slot();
        const std::uint8_t* const top = src + i * stride;
        std::uint8_t* const out_row = dst + (i + m) * stride;
        for (std::int64_t x0 = m; x0 < w - m; x0 += piece) {
            const std::int64_t x1 = std::min(x0 + piece, w - m);
            const std::int64_t first = x0 - m, count = x1 + m - first;
            filter_detail::column_sums_avx2(top + first * d, stride, side, count * d, column);
            filter_detail::window_averages_avx2(column, (x1 - x0) * d, side, d, divider,
                                                out_row + x0 * d);
        }
    }, team);
    return true;
}

void box_average(const std::uint8_t* src, std::uint8_t* dst, const Shape& s, std::uint32_t n) {
    if (box_average_vector(src, dst, s, n)) return;
    switch (n) {
        case 5: box_average_sized<5>(src, dst, s, n); return;
        case 9: box_average_sized<9>(src, dst, s, n); return;
        default: box_average_sized<0>(src, dst, s, n);
    }
}

// Shape of an image the sharpening accepts: non-null, with pixels, both sides positive, depth
// 3 or more and a byte count that fits in 32 bits.
bool accepted(const Fl_RGB_Image* image, Shape* shape, std::uint32_t* bytes) {
    if (!detail::shape_of(image, 3, shape)) return false;
    *bytes = shape->bytes;
    return true;
}

// The pixels the sharpening changes: x0 <= x < x1, y0 <= y < y1 (empty when x1 <= x0 or
// y1 <= y0). The near edge is b + 1 for the copying variant and b in place; a border with
// 2b above w or h counts as 0. Pixels within 4 of an edge have no 9 x 9 average and are left
// as they were.
struct Region {
    std::int64_t x0, x1, y0, y1;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Region processed_region(const Shape& s, std::uint32_t border, bool copying) {
    std::int64_t b = border;
    if (2 * b > s.w || 2 * b > s.h) b = 0;
    const std::int64_t near_edge = std::max<std::int64_t>(copying ? b + 1 : b, 4);
    const std::int64_t far_band = std::max<std::int64_t>(b, 4);
    return Region{near_edge, s.w - far_band, near_edge, s.h - far_band};
}

// Sharpens pixels x0..x1-1 of one row: byte positions below min(d, 4) become the integer part of
// |s + (a - bb) x f| (at most 255), further positions keep the source byte. out may be src.
template <class Depth>
inline void sharpen_span(const std::uint8_t* src, const std::uint8_t* a, const std::uint8_t* bb,
                         std::uint8_t* out, std::int64_t x0, std::int64_t x1, float f,
                         Depth depth) {
    const std::int64_t d = depth();
    const std::int64_t channels = d < 4 ? d : 4;
    if (channels == d) {
        // Every byte position is sharpened: one run of bytes.
        (detail::cpu_has_avx2() ? filter_detail::sharpen_bytes_avx2
                                : filter_detail::sharpen_bytes_plain)(
            src + x0 * d, a + x0 * d, bb + x0 * d, out + x0 * d, (x1 - x0) * d, f);
        return;
    }
    for (std::int64_t i = x0 * d; i < x1 * d; i += d) {
        filter_detail::sharpen_bytes_plain(src + i, a + i, bb + i, out + i, channels, f);
        for (std::int64_t c = channels; c < d; ++c) out[i + c] = src[i + c];
    }
}

// The two averages of the sharpening, each in its own temporary array (from the pixel cache, so
// that repeated sharpening of one size faults in no new pages). Throws std::bad_alloc, holding
// nothing, when memory runs out.
struct Averages {
    detail::PixelBuffer five, nine;
    Averages(const std::uint8_t* src, const Shape& s, std::uint32_t bytes)
        : five(detail::acquire_pixels(bytes)), nine(detail::acquire_pixels(bytes)) {
        box_average(src, five.get(), s, 5);
        box_average(src, nine.get(), s, 9);
    }
};

}  // namespace

bool box_blur_buffer(std::uint8_t** out, const std::uint8_t* source, std::uint32_t w,
                     std::uint32_t h, std::uint32_t d, std::uint32_t n) {
    if (!out || !source || w == 0 || h == 0 || d < 3 || n < 2) return false;
    std::uint32_t bytes = 0;
    std::unique_ptr<std::uint8_t[]> px(detail::allocate_caller_array(w, h, d, &bytes));
    if (!px) return false;
    // The band the window does not fit in, and byte positions from 4 up, keep the source bytes.
    std::memcpy(px.get(), source, bytes);
    box_average(source, px.get(), Shape{w, h, d}, n);
    *out = px.release();
    return true;
}

Fl_RGB_Image* sharpen_by_difference(const Fl_RGB_Image* image, std::uint32_t amount,
                                    std::uint32_t border) {
    Shape s;
    std::uint32_t bytes = 0;
    if (!accepted(image, &s, &bytes)) return nullptr;
    detail::PixelBuffer result(detail::allocate_pixels(s.w, s.h, s.d));
    if (!result) return nullptr;
    std::uint8_t* const px = result.get();
    const std::uint8_t* src = detail::pixels_of(image);
    const Averages avg(src, s, bytes);
    const Region r = processed_region(s, border, true);
    const float f = static_cast<float>(amount) * 0.125f;
    detail::with_depth(s.d, [&](auto depth) {
        const std::int64_t stride = s.w * depth();
        const std::uint8_t* a = avg.five.get();
        const std::uint8_t* bb = avg.nine.get();
        detail::for_each_index(s.h, 2 * s.h * stride, [=](std::int64_t y) {
            const std::int64_t row = y * stride;
            if (r.empty() || y < r.y0 || y >= r.y1) {
                std::memcpy(px + row, src + row, static_cast<std::size_t>(stride));
                return;
            }
            const std::int64_t left = r.x0 * depth(), right = r.x1 * depth();
            std::memcpy(px + row, src + row, static_cast<std::size_t>(left));
            sharpen_span(src + row, a + row, bb + row, px + row, r.x0, r.x1, f, depth);
            std::memcpy(px + row + right, src + row + right,
                        static_cast<std::size_t>(stride - right));
        });
    });
    return detail::wrap_pixels(result.release(), image->w(), image->h(), image->d());
}

bool sharpen_by_difference_in_place(Fl_RGB_Image* image, std::uint32_t amount,
                                    std::uint32_t border) {
    Shape s;
    std::uint32_t bytes = 0;
    if (!accepted(image, &s, &bytes)) return false;
    std::uint8_t* px = detail::mutable_pixels_of(image);
    const Region r = processed_region(s, border, false);
    if (!r.empty()) {
        const Averages avg(px, s, bytes);
        const float f = static_cast<float>(amount) * 0.125f;
        detail::with_depth(s.d, [&](auto depth) {
            const std::int64_t stride = s.w * depth();
            const std::uint8_t* a = avg.five.get();
            const std::uint8_t* bb = avg.nine.get();
            detail::for_each_index(r.y1 - r.y0, 2 * s.h * stride, [=](std::int64_t i) {
                const std::int64_t row = (r.y0 + i) * stride;
                sharpen_span(px + row, a + row, bb + row, px + row, r.x0, r.x1, f, depth);
            });
        });
    }
    image->uncache();
    return true;
}

}  // namespace imaging
