// Anti-aliased lines (Xiaolin Wu's method): the line is walked one pixel at a time along its major
// axis, and at each step the two pixels straddling the exact position across the minor axis are
// blended with the colour, their weights splitting the opacity by the fractional position. The
// first end point is an ordinary step; the last end point's column (shallow) or row (steep) is
// never painted. All geometry and blending is single precision, with the minor position
// accumulated by repeated addition.
//
// Refuses (does nothing for) a null image, an image without pixels and a depth below 3. Writes
// colour bytes 0..2 only, skips pixels outside the image one by one, allocates nothing and never
// calls uncache().
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/aa_lines_detail.h"
#include "imaging/detail.h"
#include "imaging/imaging.h"

// The per-step work is a handful of instructions; a call per step would cost as much again.
#define IMAGING_INLINE inline __attribute__((always_inline))

namespace imaging {
namespace {

// The single-precision constant nearest 1/255; opacities are always alpha times this.
constexpr float kByteToUnit = 0.003921569f;

// float -> int, truncating toward zero; values beyond int's range saturate instead of being
// undefined (only reachable with end points near INT_MIN / INT_MAX).
int truncate_to_int(float value) {
    if (value >= 2147483648.0f) return INT_MAX;
    if (value < -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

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

// Smallest float not below value / largest float not above value (exact for |value| <= 2^24).
float float_at_least(std::int64_t value) {
    float f = static_cast<float>(value);
    if (static_cast<double>(f) < static_cast<double>(value)) f = std::nextafter(f, INFINITY);
    return f;
}
float float_at_most(std::int64_t value) {
    float f = static_cast<float>(value);
    if (static_cast<double>(f) > static_cast<double>(value)) f = std::nextafter(f, -INFINITY);
    return f;
}

// Whether a shallow line that starts at minor position c0 and adds g `additions` times can paint
// a row of row_begin .. row_end - 1. The bound on the accumulated rounding error is generous
// (each addition errs by at most 2^-24 of its result, plus a whole row of slack); very long lines
// are simply walked.
bool rows_may_meet(float c0, float g, std::int64_t additions, std::int64_t row_begin,
                   std::int64_t row_end) {
    if (additions >= (std::int64_t{1} << 22)) return true;
    const double m = static_cast<double>(additions);
    const double start = c0;
    const double end = start + m * static_cast<double>(g);
    const double error = m * 0x1p-23 * (std::fabs(start) + m * std::fabs(static_cast<double>(g))) + 1.0;
    const double low = std::min(start, end) - error;
    const double high = std::max(start, end) + error;
    // Each step paints rows floor(c) and floor(c) + 1.
    return std::floor(high) + 1.0 >= static_cast<double>(row_begin) &&
           std::floor(low) < static_cast<double>(row_end);
}

#if defined(__x86_64__)
#define IMAGING_AVX2_LINES 1

// Groups of four steps whose eight pixels all lie inside: positions, floors, fractions and
// weights of the four side by side, and each step's two pixels blended in one 8-lane pass, with
// per lane the same single-precision operations as Painter::step (the positions themselves are
// still added one after another). A group with a pixel outside, or a shallow step past the band,
// goes through Painter::step one step at a time, exactly as the plain loop below would. Leaves
// k and c at the first step not taken; false when a shallow walk left the band for good.
// 40,000 random lines on 1280 x 692, one thread's time in one run: 151 ms one step at a time
// (the SSE2 code below alone), 82 ms in groups.
// old * (1 - w) + component * w on eight byte lanes, truncated back to bytes (0 .. 255).
IMAGING_AVX2 inline std::uint64_t blend_lanes(std::uint64_t old, __m256 w, __m256 components) {
    const __m256 old_lanes =
        _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(old))));
    const __m256 blended = _mm256_add_ps(
        _mm256_mul_ps(old_lanes, _mm256_sub_ps(_mm256_set1_ps(1.0f), w)), _mm256_mul_ps(components, w));
    const __m256i q = _mm256_cvttps_epi32(blended);
    const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(packed, packed)));
}

// Two neighbouring pixels of a depth-3 row (six bytes: two loads and two stores), with the
// weights of lanes `first` and `second` of weights: lanes r g b r | g b 0 0.
IMAGING_AVX2 inline void blend_six(std::uint8_t* at, __m256 weights, int first, int second,
                                   __m256 components_six) {
    std::uint32_t head;
    std::uint16_t tail;
    std::memcpy(&head, at, 4);
    std::memcpy(&tail, at + 4, 2);
    const std::uint64_t old = std::uint64_t{head} | std::uint64_t{tail} << 32;
    const __m256 w = _mm256_permutevar8x32_ps(
        weights, _mm256_setr_epi32(first, first, first, second, second, second, second, second));
    const std::uint64_t result = blend_lanes(old, w, components_six);
    head = static_cast<std::uint32_t>(result);
    tail = static_cast<std::uint16_t>(result >> 32);
    std::memcpy(at, &head, 4);
    std::memcpy(at + 4, &tail, 2);
}

// Pixels a and b anywhere (three bytes each), with the weights of lanes j and 4 + j: lanes
// r g b 0 of a | of b.
IMAGING_AVX2 inline void blend_apart(std::uint8_t* a, std::uint8_t* b, __m256 weights, int j,
                                     __m256 components) {
    const std::uint64_t old = Painter::load3(a) | Painter::load3(b) << 32;
    const __m256 w =
        _mm256_permutevar8x32_ps(weights, _mm256_setr_epi32(j, j, j, j, 4 + j, 4 + j, 4 + j, 4 + j));
    const std::uint64_t result = blend_lanes(old, w, components);
    Painter::store3(a, result);
    Painter::store3(b, result >> 32);
}

template <bool Shallow>
IMAGING_AVX2 bool walk_groups_avx2(const Painter& p, std::int64_t& k, std::int64_t stop, float& c,
                                   float g, float above, float below) {
    // Both pixels of a step inside: minor position i in lo .. hi.
    const std::int64_t lo = Shallow ? p.row_begin : 0;
    const std::int64_t hi = Shallow ? p.row_end - 2 : p.width - 2;
    if (hi < lo) return true;
    const __m256 components =
        _mm256_setr_ps(p.red, p.green, p.blue, 0.0f, p.red, p.green, p.blue, 0.0f);
    const __m256 components_six =
        _mm256_setr_ps(p.red, p.green, p.blue, p.red, p.green, p.blue, 0.0f, 0.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 opacity = _mm_set1_ps(p.opacity);
    const __m128i low = _mm_set1_epi32(static_cast<std::int32_t>(lo));
    const __m128i span = _mm_set1_epi32(static_cast<std::int32_t>(hi - lo));
    const std::int64_t row_bytes = p.width * p.depth;
    const bool forward = g >= 0.0f;
    while (k + 3 <= stop) {
        const float c0 = c + g;
        const float c1 = c0 + g;
        const float c2 = c1 + g;
        const float c3 = c2 + g;
        const __m128 cv = _mm_setr_ps(c0, c1, c2, c3);
        // floor: truncation, one less where that rounded up (out-of-range lanes fail the test).
        const __m128i t = _mm_cvttps_epi32(cv);
        const __m128i i = _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(cv, _mm_cvtepi32_ps(t))));
        const __m128i rel = _mm_sub_epi32(i, low);
        const __m128i inside = _mm_cmpeq_epi32(_mm_min_epu32(rel, span), rel);
        if (_mm_movemask_ps(_mm_castsi128_ps(inside)) != 0xF) {
            const float positions[4] = {c0, c1, c2, c3};
            for (int j = 0; j < 4; ++j, ++k) {
                c = positions[j];
                if (Shallow) {
                    if (forward ? c >= below : c < above) return false;
                    if (forward ? c < above : c >= below) continue;
                }
                p.step(Shallow, k, c);
            }
            continue;
        }
        const __m128 f = _mm_sub_ps(cv, _mm_cvtepi32_ps(i));
        const __m128 weight_a = _mm_mul_ps(_mm_sub_ps(one, f), opacity);
        const __m128 weight_b = _mm_mul_ps(f, opacity);
        const __m256 weights = _mm256_set_m128(weight_b, weight_a);
        alignas(16) std::int32_t minor[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(minor), i);
        if (Shallow) {
            for (int j = 0; j < 4; j += 2) {
                std::uint8_t* a = p.pixels + (minor[j] * row_bytes + (k + j) * p.depth);
                if (p.depth == 3 && minor[j] == minor[j + 1]) {
                    // Both steps in the same two rows: each row's two pixels are neighbours.
                    blend_six(a, weights, j, j + 1, components_six);
                    blend_six(a + row_bytes, weights, 4 + j, 5 + j, components_six);
                    continue;
                }
                blend_apart(a, a + row_bytes, weights, j, components);
                std::uint8_t* next = p.pixels + (minor[j + 1] * row_bytes + (k + j + 1) * p.depth);
                blend_apart(next, next + row_bytes, weights, j + 1, components);
            }
        } else {
            for (int j = 0; j < 4; ++j) {
                std::uint8_t* a = p.pixels + ((k + j) * row_bytes + minor[j] * p.depth);
                if (p.depth == 3)
                    blend_six(a, weights, j, 4 + j, components_six);
                else
                    blend_apart(a, a + p.depth, weights, j, components);
            }
        }
        c = c3;
        k += 4;
    }
    return true;
}
#endif

}  // namespace

namespace detail {

AaLineWalk set_up_line_aa(int x1, int y1, int x2, int y2, Rgba color) {
    AaLineWalk walk;
    walk.color = color;
    // Differences of the converted coordinates, major axis, start point, gradient.
    const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    const float fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);
    const float dx = fx2 - fx1;
    const float dy = fy2 - fy1;
    if (dx == 0.0f && dy == 0.0f) return walk;  // coincident end points have no gradient
    walk.shallow = std::fabs(dx) > std::fabs(dy);
    float start_major, start_minor, end_major;
    if (walk.shallow) {
        const bool swap = fx2 < fx1;
        start_major = swap ? fx2 : fx1;
        start_minor = swap ? fy2 : fy1;
        end_major = swap ? fx1 : fx2;
    } else {
        const bool swap = fy2 < fy1;
        start_major = swap ? fy2 : fy1;
        start_minor = swap ? fx2 : fx1;
        end_major = swap ? fy1 : fy2;
    }
    walk.gradient = walk.shallow ? dy / dx : dx / dy;
    const int ma = truncate_to_int(start_major + 0.5f);
    const int mb = truncate_to_int(end_major + 0.5f);
    walk.start = (static_cast<float>(ma) - start_major) * walk.gradient + start_minor;
    // Major positions painted: ma, then ma + 1 .. mb - 1 (just ma when mb <= ma + 1).
    walk.first = ma;
    walk.steps = std::max<std::int64_t>(1, std::int64_t{mb} - ma);
    return walk;
}

void paint_line_aa(Fl_RGB_Image* image, const AaLineWalk& walk, std::int64_t step, float c,
                   int row_begin, int row_end, std::int64_t* work) {
    std::uint8_t* pixels = mutable_pixels_of(image);
    if (!pixels || image->d() < 3 || image->w() <= 0 || image->h() <= 0) return;
    if (step < 0 || step >= walk.steps) return;
    const std::int64_t rows_from = std::max(row_begin, 0);
    const std::int64_t rows_to = std::min(row_end, image->h());
    if (rows_from >= rows_to) return;

    const float g = walk.gradient;
    const std::int64_t k0 = walk.first + step;          // major position of the first step
    const std::int64_t last = walk.first + walk.steps - 1;  // and of the last
    const Painter painter(pixels, image->w(), image->d(), rows_from, rows_to, walk.color);
    std::int64_t walked = 1;  // the first step

    if (!walk.shallow) {
        // The major positions are the rows: exactly k0 .. last.
        if (last < rows_from || k0 >= rows_to) return;
        painter.step(false, k0, c);
        const std::int64_t stop = std::min(last, rows_to - 1);
        std::int64_t k = k0 + 1;
        if (k < rows_from) {  // rows above the band: accumulate only
            c = advance_exactly(c, g, rows_from - k, work);
            k = rows_from;
        }
        walked += std::max<std::int64_t>(0, stop - k + 1);
#if defined(IMAGING_AVX2_LINES)
        if (detail::cpu_has_avx2()) walk_groups_avx2<false>(painter, k, stop, c, g, 0.0f, 0.0f);
#endif
        for (; k <= stop; ++k) {
            c = c + g;
            painter.step(false, k, c);
        }
        if (work) *work += walked;
        return;
    }

    // Shallow: the major positions are columns; the rows follow c, which moves monotonically in
    // the direction of g (adding a value of fixed sign never turns back under rounding).
    if (last < 0 || k0 >= painter.width) return;
    if (!rows_may_meet(c, g, last - k0, rows_from, rows_to)) return;
    painter.step(true, k0, c);
    const std::int64_t stop = std::min(last, painter.width - 1);
    // A step paints rows floor(c) and floor(c) + 1: none of them is in the band when
    // c < rows_from - 1 (above it) or c >= rows_to (below it).
    const float above = float_at_most(rows_from - 1);
    const float below = float_at_least(rows_to);
    std::int64_t k = k0 + 1;
    if (k < 0) {
        // Columns left of the image: accumulate only. c is monotonic, so once it is past the band
        // in its direction of travel it stays there.
        c = advance_exactly(c, g, -k, work);
        k = 0;
        if (g >= 0.0f ? c >= below : c < above) {
            if (work) *work += walked;
            return;
        }
    }
    const std::int64_t from = k;
    bool in_band = true;
#if defined(IMAGING_AVX2_LINES)
    if (detail::cpu_has_avx2()) in_band = walk_groups_avx2<true>(painter, k, stop, c, g, above, below);
#endif
    if (in_band && g >= 0.0f) {
        for (; k <= stop; ++k) {
            c = c + g;
            if (c >= below) break;  // moving down and past the band
            if (c < above) continue;
            painter.step(true, k, c);
        }
    } else if (in_band) {
        for (; k <= stop; ++k) {
            c = c + g;
            if (c < above) break;  // moving up and past the band
            if (c >= below) continue;
            painter.step(true, k, c);
        }
    }
    walked += k - from;
    if (work) *work += walked;
}

void draw_line_aa_rows(Fl_RGB_Image* image, int x1, int y1, int x2, int y2, Rgba color,
                       int row_begin, int row_end, std::int64_t* work) {
    const AaLineWalk walk = set_up_line_aa(x1, y1, x2, y2, color);
    paint_line_aa(image, walk, 0, walk.start, row_begin, row_end, work);
}

}  // namespace detail

void draw_line_aa(Fl_RGB_Image* image, int x1, int y1, int x2, int y2, Rgba color) {
    if (!image) return;
    detail::draw_line_aa_rows(image, x1, y1, x2, y2, color, 0, image->h());
}

}  // namespace imaging
