// The AVX2 groups of steps of the anti-aliased line walk (see aa_lines_detail.h).
#include "imaging/aa_lines_detail.h"

#if defined(IMAGING_AVX2_LINES)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "imaging/aa_lines_painter.h"
#include "imaging/cpu_features.h"

namespace imaging {
namespace detail {
namespace {

// Groups of four steps whose eight pixels all lie inside: positions, floors, fractions and
// weights of the four side by side, and each step's two pixels blended in one 8-lane pass, with
// per lane the same single-precision operations as Painter::step (the positions themselves are
// still added one after another). A group with a pixel outside, or a shallow step past the band,
// goes through Painter::step one step at a time, exactly as the plain loop of paint_line_aa would. Leaves
// k and c at the first step not taken; false when a shallow walk left the band for good.
// 40,000 random lines on 1280 x 692, one thread's time in one run: 151 ms one step at a time
// (Painter's SSE2 code alone), 82 ms in groups.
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

}  // namespace

bool walk_steep_groups_avx2(const Painter& p, std::int64_t& k, std::int64_t stop, float& c,
                            float g) {
    return walk_groups_avx2<false>(p, k, stop, c, g, 0.0f, 0.0f);
}

bool walk_shallow_groups_avx2(const Painter& p, std::int64_t& k, std::int64_t stop, float& c,
                              float g, float above, float below) {
    return walk_groups_avx2<true>(p, k, stop, c, g, above, below);
}

}  // namespace detail
}  // namespace imaging

#endif  // IMAGING_AVX2_LINES
