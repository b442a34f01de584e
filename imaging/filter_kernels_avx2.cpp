// The AVX2 loops of filter_kernels.h. Each lane does what the plain loop does to one byte, with
// the same operations in the same order (separate multiplies and adds, never fused), or, where
// the header says so, an integer form whose result is provably the same. The last bytes of a run
// (fewer than a vector) take the same arithmetic one byte at a time.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "imaging/cpu_features.h"
#include "imaging/filter_kernels.h"

namespace imaging {
namespace filter_detail {
namespace {

IMAGING_AVX2 inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

IMAGING_AVX2 inline __m256d four_bytes(const std::uint8_t* p) {
    std::int32_t word;
    std::memcpy(&word, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
}

// store_convolved on four sums: max and min with the constant second give v > 0 ? v : 0 (NaN
// included) and v < 255 ? v : 255, then truncation.
IMAGING_AVX2 inline __m128i store4(__m256d sum, __m256d factor, __m256d bias) {
    __m256d v = _mm256_add_pd(_mm256_mul_pd(sum, factor), bias);
    v = _mm256_max_pd(v, _mm256_setzero_pd());
    v = _mm256_min_pd(v, _mm256_set1_pd(255.0));
    return _mm256_cvttpd_epi32(v);
}

IMAGING_AVX2 inline void store16(__m128i a, __m128i b, __m128i c, __m128i d, std::uint8_t* out) {
    const __m128i low = _mm_packs_epi32(a, b), high = _mm_packs_epi32(c, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
}

// The double sums of one byte, as the plain loop forms them.
inline double byte_sum(const std::uint8_t* const* rows, std::int64_t i, const ConvolutionTaps& t) {
    double sum = 0.0;
    for (int k = 0; k < t.kw; ++k)
        for (int r = 0; r < t.kh; ++r) sum += rows[r][i + k * t.d] * t.weights[r * t.kw + k];
    return sum;
}

IMAGING_AVX2 std::int64_t convolve_doubles(const std::uint8_t* const* rows, std::int64_t n,
                                           const ConvolutionTaps& t, std::uint8_t* out) {
    const __m256d factor = _mm256_set1_pd(t.factor), bias = _mm256_set1_pd(t.bias);
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < t.kw; ++k)
            for (int r = 0; r < t.kh; ++r) {
                const std::uint8_t* p = rows[r] + i + k * t.d;
                const __m256d w = _mm256_set1_pd(t.weights[r * t.kw + k]);
                s0 = _mm256_add_pd(s0, _mm256_mul_pd(four_bytes(p), w));
                s1 = _mm256_add_pd(s1, _mm256_mul_pd(four_bytes(p + 4), w));
                s2 = _mm256_add_pd(s2, _mm256_mul_pd(four_bytes(p + 8), w));
                s3 = _mm256_add_pd(s3, _mm256_mul_pd(four_bytes(p + 12), w));
            }
        store16(store4(s0, factor, bias), store4(s1, factor, bias), store4(s2, factor, bias),
                store4(s3, factor, bias), out + i);
    }
    return i;
}

// acc + s x w in 16 bits, with the usual weights of ±1 as an add or a subtraction.
IMAGING_AVX2 inline __m256i weighted(__m256i acc, __m256i s, int w) {
    if (w == 1) return _mm256_add_epi16(acc, s);
    if (w == -1) return _mm256_sub_epi16(acc, s);
    return _mm256_add_epi16(acc, _mm256_mullo_epi16(s, _mm256_set1_epi16(static_cast<short>(w))));
}

// The sums of V x 16 bytes from i on (16-bit lanes; exact, see the header).
template <int V>
IMAGING_AVX2 inline void integer_sums(const std::uint8_t* const* tap, const ConvolutionTaps& t,
                                      std::int64_t i, __m256i* acc) {
    for (int v = 0; v < V; ++v) acc[v] = _mm256_setzero_si256();
    for (int g = 0; g < t.groups; ++g) {
        const int first = t.group_start[g], last = t.group_start[g + 1];
        __m256i s[V];
        for (int v = 0; v < V; ++v) s[v] = _mm256_cvtepu8_epi16(load16(tap[first] + i + 16 * v));
        for (int k = first + 1; k < last; ++k)
            for (int v = 0; v < V; ++v)
                s[v] = _mm256_add_epi16(s[v], _mm256_cvtepu8_epi16(load16(tap[k] + i + 16 * v)));
        for (int v = 0; v < V; ++v) acc[v] = weighted(acc[v], s[v], t.group_weight[g]);
    }
}

// Stores 16 sums I: clamped directly when the quantum and factor are 1 and bias 0 (sum x 1.0 +
// 0.0 is the sum itself, limited to 0 .. 255 by the saturating pack), else as store4 of the
// double sum I x quantum (exact).
IMAGING_AVX2 inline __m256d scaled(__m128i sums, __m256d quantum) {
    return _mm256_mul_pd(_mm256_cvtepi32_pd(sums), quantum);
}

// The short store of the header (ConvolutionTaps::short_store) on 16 sums.
struct ShortStore {
    __m256i lowest, multiplier, offset, limit;
    __m128i shift;
};

IMAGING_AVX2 inline void store_sums(__m256i acc, bool unit, const ShortStore* short_store,
                                    __m256d quantum, __m256d factor, __m256d bias,
                                    std::uint8_t* out) {
    if (short_store) {
        const __m256i v = _mm256_sub_epi16(acc, short_store->lowest);
        __m256i t = _mm256_adds_epu16(_mm256_mulhi_epu16(v, short_store->multiplier), short_store->offset);
        t = _mm256_min_epu16(_mm256_srl_epi16(t, short_store->shift), short_store->limit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_packus_epi16(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1)));
        return;
    }
    const __m128i low = _mm256_castsi256_si128(acc), high = _mm256_extracti128_si256(acc, 1);
    if (unit) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
        return;
    }
    const __m256i a = _mm256_cvtepi16_epi32(low), b = _mm256_cvtepi16_epi32(high);
    store16(store4(scaled(_mm256_castsi256_si128(a), quantum), factor, bias),
            store4(scaled(_mm256_extracti128_si256(a, 1), quantum), factor, bias),
            store4(scaled(_mm256_castsi256_si128(b), quantum), factor, bias),
            store4(scaled(_mm256_extracti128_si256(b, 1), quantum), factor, bias), out);
}

IMAGING_AVX2 std::int64_t convolve_integers(const std::uint8_t* const* rows, std::int64_t n,
                                            const ConvolutionTaps& t, std::uint8_t* out) {
    const bool unit = t.quantum == 1.0 && t.factor == 1.0 && t.bias == 0.0;
    const __m256d quantum = _mm256_set1_pd(t.quantum);
    const __m256d factor = _mm256_set1_pd(t.factor), bias = _mm256_set1_pd(t.bias);
    const ShortStore form = {_mm256_set1_epi16(t.lowest), _mm256_set1_epi16(static_cast<short>(t.multiplier)),
                             _mm256_set1_epi16(static_cast<short>(t.offset)), _mm256_set1_epi16(255),
                             _mm_cvtsi32_si128(t.shift)};
    const ShortStore* short_store = t.short_store && !unit ? &form : nullptr;
    if (t.groups == 0) {
        // Every weight 0: every sum is 0.
        const __m256i zero = _mm256_setzero_si256();
        std::int64_t i = 0;
        for (; i + 16 <= n; i += 16) store_sums(zero, unit, short_store, quantum, factor, bias, out + i);
        return i;
    }
    const std::uint8_t* tap[255];  // the first byte each tap reads, in group order
    for (int k = 0; k < t.group_start[t.groups]; ++k) tap[k] = rows[t.tap_row[k]] + t.tap_offset[k];
    std::int64_t i = 0;
    __m256i acc[4];
    for (; i + 64 <= n; i += 64) {
        integer_sums<4>(tap, t, i, acc);
        for (int v = 0; v < 4; ++v) store_sums(acc[v], unit, short_store, quantum, factor, bias, out + i + 16 * v);
    }
    for (; i + 16 <= n; i += 16) {
        integer_sums<1>(tap, t, i, acc);
        store_sums(acc[0], unit, short_store, quantum, factor, bias, out + i);
    }
    return i;
}

IMAGING_AVX2 inline __m256i widen8(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Eight bytes of sharpen_bytes_plain before the pack: min(|v|, 255) with v = s + (a - bb) x f,
// truncated (|v| > 255 gives 255 either way).
IMAGING_AVX2 inline __m256i sharpen8(const std::uint8_t* s, const std::uint8_t* a,
                                     const std::uint8_t* bb, __m256 factor) {
    const __m256 difference = _mm256_cvtepi32_ps(_mm256_sub_epi32(widen8(a), widen8(bb)));
    const __m256 v = _mm256_add_ps(_mm256_cvtepi32_ps(widen8(s)), _mm256_mul_ps(difference, factor));
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
    return _mm256_cvttps_epi32(_mm256_min_ps(magnitude, _mm256_set1_ps(255.0f)));
}

}  // namespace

IMAGING_AVX2 void convolve_run_avx2(const std::uint8_t* const* rows, std::int64_t n,
                                    const ConvolutionTaps& taps, std::uint8_t* out) {
    std::int64_t i = taps.integer ? convolve_integers(rows, n, taps, out)
                                  : convolve_doubles(rows, n, taps, out);
    for (; i < n; ++i) out[i] = store_convolved(byte_sum(rows, i, taps), taps.factor, taps.bias);
}

IMAGING_AVX2 void column_sums_avx2(const std::uint8_t* top, std::int64_t stride,
                                   std::int64_t side, std::int64_t count, std::uint16_t* column) {
    std::int64_t p = 0;
    for (; p + 32 <= count; p += 32) {
        __m256i a = _mm256_setzero_si256(), b = a;
        for (std::int64_t dy = 0; dy < side; ++dy) {
            const std::uint8_t* line = top + dy * stride + p;
            a = _mm256_add_epi16(a, _mm256_cvtepu8_epi16(load16(line)));
            b = _mm256_add_epi16(b, _mm256_cvtepu8_epi16(load16(line + 16)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + p), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + p + 16), b);
    }
    if (p < count) column_sums_plain(top + p, stride, side, count - p, column + p);
}

IMAGING_AVX2 void window_averages_avx2(const std::uint16_t* column, std::int64_t count,
                                       std::int64_t side, std::int64_t d, Divider divider,
                                       std::uint8_t* out) {
    const __m256i multiplier = _mm256_set1_epi16(static_cast<short>(divider.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(divider.shift);
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i sum = _mm256_setzero_si256();
        for (std::int64_t j = 0; j < side; ++j)
            sum = _mm256_add_epi16(
                sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + i + j * d)));
        // The quotients stay below 32768, so the signed saturating pack limits them to 255.
        const __m256i q = _mm256_srl_epi16(_mm256_mulhi_epu16(sum, multiplier), shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
    }
    for (; i < count; ++i) {
        std::uint32_t sum = 0;
        for (std::int64_t j = 0; j < side; ++j) sum += column[i + j * d];
        const std::uint32_t q = ((sum * divider.multiplier) >> 16) >> divider.shift;
        out[i] = static_cast<std::uint8_t>(q > 255 ? 255 : q);
    }
}

IMAGING_AVX2 void sharpen_bytes_avx2(const std::uint8_t* src, const std::uint8_t* a,
                                     const std::uint8_t* bb, std::uint8_t* out,
                                     std::int64_t count, float f) {
    const __m256 factor = _mm256_set1_ps(f);
    std::int64_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m256i lo = sharpen8(src + k, a + k, bb + k, factor);
        const __m256i hi = sharpen8(src + k + 8, a + k + 8, bb + k + 8, factor);
        const __m256i words = _mm256_packs_epi32(lo, hi);  // lanes: lo0-3 hi0-3 | lo4-7 hi4-7
        const __m256i ordered = _mm256_permute4x64_epi64(words, 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_packus_epi16(_mm256_castsi256_si128(ordered),
                                          _mm256_extracti128_si256(ordered, 1)));
    }
    if (k < count) sharpen_bytes_plain(src + k, a + k, bb + k, out + k, count - k, f);
}

IMAGING_AVX2 void reverse_row_avx2(const std::uint8_t* src, std::uint8_t* dst, std::int64_t w,
                                   std::int64_t d) {
    std::int64_t x = 0;
    if (d == 4) {
        const __m256i order = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
        for (; x + 8 <= w; x += 8) {
            const __m256i p =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + (w - 8 - x) * 4));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x * 4),
                                _mm256_permutevar8x32_epi32(p, order));
        }
    } else if (d == 3) {
        // Five pixels per step: the 16 bytes loaded start one byte before source pixel
        // w - 5 - x, and the 16th byte stored (the first of pixel x + 5) is rewritten by the next
        // step or the plain loop, so both stay inside the row while x + 6 <= w.
        const __m128i order = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, 0);
        for (; x + 6 <= w; x += 5)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x * 3),
                             _mm_shuffle_epi8(load16(src + (w - 5 - x) * 3 - 1), order));
    }
    if (x < w) reverse_row_plain(src, dst + x * d, w - x, d);
}

}  // namespace filter_detail
}  // namespace imaging
