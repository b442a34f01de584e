// The blending of one anti-aliased line step into a row band of an image, shared by the walk in
// imaging/aa_lines.cpp and its AVX2 groups of steps in imaging/aa_lines_avx2.cpp. Private to the
// toolkit (not installed).
#ifndef IMAGING_AA_LINES_PAINTER_H
#define IMAGING_AA_LINES_PAINTER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/imaging.h"

// The per-step work is a handful of instructions; a call per step would cost as much again.
#define IMAGING_INLINE inline __attribute__((always_inline))

namespace imaging {
namespace detail {

// The single-precision constant nearest 1/255; opacities are always alpha times this.
constexpr float kByteToUnit = 0.003921569f;

// floor(c) for |c| < 2^62 (the walk's positions stay far below): truncation toward zero, one less
// for a negative value with a fraction. Exact, and much cheaper than floorf without SSE4.1.
inline std::int64_t floor_to_int64(float c) {
    const auto truncated = static_cast<std::int64_t>(c);
    return truncated - (c < static_cast<float>(truncated) ? 1 : 0);
}

// Blends the colour into the pixels of one row band of an image.
struct Painter {
    std::uint8_t* pixels;
    std::int64_t width;
    std::int64_t depth;
    std::int64_t row_begin;  // within 0 .. height
    std::int64_t row_end;
    float red, green, blue;
    float opacity;
#if defined(__SSE2__)
    __m128 components;       // red, green, blue, 0
    __m128 components_low;   // red, green, blue, red
    __m128 components_high;  // green, blue, 0, 0
#endif

    Painter(std::uint8_t* pixel_array, std::int64_t image_width, std::int64_t image_depth,
            std::int64_t rows_from, std::int64_t rows_to, Rgba color)
        : pixels(pixel_array),
          width(image_width),
          depth(image_depth),
          row_begin(rows_from),
          row_end(rows_to),
          red(static_cast<float>((color >> 24) & 0xFFu)),
          green(static_cast<float>((color >> 16) & 0xFFu)),
          blue(static_cast<float>((color >> 8) & 0xFFu)),
          opacity(static_cast<float>(color & 0xFFu) * kByteToUnit) {
#if defined(__SSE2__)
        components = _mm_setr_ps(red, green, blue, 0.0f);
        components_low = _mm_setr_ps(red, green, blue, red);
        components_high = _mm_setr_ps(green, blue, 0.0f, 0.0f);
#endif
    }

    // new = old * (1 - weight) + component * weight, truncated; pixels outside are skipped.
    IMAGING_INLINE void paint(std::int64_t x, std::int64_t y, float weight) const {
        if (x < 0 || x >= width || y < row_begin || y >= row_end) return;
        std::uint8_t* p = pixels + static_cast<std::size_t>((y * width + x) * depth);
        const float keep = 1.0f - weight;
#if defined(__SSE2__)
        // The three channels side by side: per channel the same two single-precision products
        // and one sum as below, but one conversion each way instead of three.
        const __m128i zero = _mm_setzero_si128();
        __m128i v = _mm_cvtsi32_si128(p[0] | (p[1] << 8) | (p[2] << 16));
        v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
        const __m128 blended = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(keep)),
                                          _mm_mul_ps(components, _mm_set1_ps(weight)));
        v = _mm_cvttps_epi32(blended);  // truncation toward zero; every value lies in 0 .. 255
        v = _mm_packus_epi16(_mm_packs_epi32(v, v), zero);
        const auto result = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
        p[0] = static_cast<std::uint8_t>(result);
        p[1] = static_cast<std::uint8_t>(result >> 8);
        p[2] = static_cast<std::uint8_t>(result >> 16);
#else
        p[0] = static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(p[0]) * keep + red * weight));
        p[1] = static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(p[1]) * keep + green * weight));
        p[2] = static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(p[2]) * keep + blue * weight));
#endif
    }

    std::uint8_t* at(std::int64_t x, std::int64_t y) const {
        return pixels + static_cast<std::size_t>((y * width + x) * depth);
    }

#if defined(__SSE2__)
    // new = old * (1 - w) + component * w for four channels side by side, w per lane.
    IMAGING_INLINE static __m128 blend4(__m128 old, __m128 component, __m128 weight) {
        return _mm_add_ps(_mm_mul_ps(old, _mm_sub_ps(_mm_set1_ps(1.0f), weight)),
                          _mm_mul_ps(component, weight));
    }
    // Eight bytes -> two vectors of four channels and back (truncating; values lie in 0 .. 255).
    IMAGING_INLINE static void widen(std::uint64_t bytes, __m128& low, __m128& high) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(bytes)), zero);
        low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
        high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero));
    }
    IMAGING_INLINE static std::uint64_t narrow(__m128 low, __m128 high) {
        const __m128i v = _mm_packs_epi32(_mm_cvttps_epi32(low), _mm_cvttps_epi32(high));
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(v, _mm_setzero_si128())));
    }
#endif
    IMAGING_INLINE static std::uint64_t load3(const std::uint8_t* p) {
        std::uint16_t low;
        std::memcpy(&low, p, 2);
        return std::uint64_t{low} | std::uint64_t{p[2]} << 16;
    }
    IMAGING_INLINE static void store3(std::uint8_t* p, std::uint64_t value) {
        const auto low = static_cast<std::uint16_t>(value);
        std::memcpy(p, &low, 2);
        p[2] = static_cast<std::uint8_t>(value >> 16);
    }

    // The two pixels of a step, both known to lie inside, blended as paint() blends each: the
    // same products and sum per channel, in one pass of the vector unit. Pixel b lies one row
    // below a (shallow line) or is a's right neighbour (steep line); they are distinct, so
    // blending them together equals blending one after the other.
    IMAGING_INLINE void paint_rows(std::uint8_t* a, float weight_a, std::uint8_t* b, float weight_b) const {
#if defined(__SSE2__)
        __m128 old_a, old_b;
        widen(load3(a) | load3(b) << 32, old_a, old_b);  // r g b 0 of a, then of b
        const std::uint64_t result = narrow(blend4(old_a, components, _mm_set1_ps(weight_a)),
                                            blend4(old_b, components, _mm_set1_ps(weight_b)));
        store3(a, result);
        store3(b, result >> 32);
#else
        paint_bytes(a, weight_a);
        paint_bytes(b, weight_b);
#endif
    }
    IMAGING_INLINE void paint_neighbours(std::uint8_t* a, float weight_a, float weight_b) const {
#if defined(__SSE2__)
        if (depth == 3) {
            // Six consecutive bytes r g b r g b: lanes r g b r | g b 0 0.
            std::uint32_t first;
            std::uint16_t second;
            std::memcpy(&first, a, 4);
            std::memcpy(&second, a + 4, 2);
            __m128 low, high;
            widen(std::uint64_t{first} | std::uint64_t{second} << 32, low, high);
            const __m128 w = _mm_unpacklo_ps(_mm_set_ss(weight_a), _mm_set_ss(weight_b));
            const std::uint64_t result =
                narrow(blend4(low, components_low, _mm_shuffle_ps(w, w, _MM_SHUFFLE(1, 0, 0, 0))),
                       blend4(high, components_high, _mm_shuffle_ps(w, w, _MM_SHUFFLE(1, 1, 1, 1))));
            const auto first_out = static_cast<std::uint32_t>(result);
            const auto second_out = static_cast<std::uint16_t>(result >> 32);
            std::memcpy(a, &first_out, 4);
            std::memcpy(a + 4, &second_out, 2);
            return;
        }
#endif
        paint_rows(a, weight_a, a + depth, weight_b);
    }
#if !defined(__SSE2__)
    void paint_bytes(std::uint8_t* p, float weight) const {
        const float keep = 1.0f - weight;
        p[0] = static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(p[0]) * keep + red * weight));
        p[1] = static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(p[1]) * keep + green * weight));
        p[2] = static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(p[2]) * keep + blue * weight));
    }
#endif

    // One step at major position k with minor position c: the pixel at floor(c) gets (1 - f) of
    // the opacity, the next one across the minor axis gets f. The two pixels are distinct, so
    // blending them together equals blending one after the other.
    IMAGING_INLINE void step(bool shallow, std::int64_t k, float c) const {
        const auto i = floor_to_int64(c);
        const auto floor_c = static_cast<float>(i);
        const float f = c - floor_c;
        const float weight_a = (1.0f - f) * opacity;
        const float weight_b = f * opacity;
        // Unsigned comparisons: x in 0 .. n - 1 as one test.
        const auto within = [](std::int64_t x, std::int64_t from, std::int64_t to) {
            return static_cast<std::uint64_t>(x - from) < static_cast<std::uint64_t>(to - from);
        };
        if (shallow) {
            if (within(k, 0, width) && within(i, row_begin, row_end - 1)) {
                std::uint8_t* a = at(k, i);
                paint_rows(a, weight_a, a + width * depth, weight_b);
                return;
            }
            paint(k, i, weight_a);
            paint(k, i + 1, weight_b);
        } else {
            if (within(k, row_begin, row_end) && within(i, 0, width - 1)) {
                paint_neighbours(at(i, k), weight_a, weight_b);
                return;
            }
            paint(i, k, weight_a);
            paint(i + 1, k, weight_b);
        }
    }
};

}  // namespace detail
}  // namespace imaging

#endif  // IMAGING_AA_LINES_PAINTER_H
