// AVX2 pixel loops of the resampling passes, chosen at run time when the processor has AVX2.
//
// Only vector multiplies and adds of doubles are used (never fused multiply-add), lane by lane
// the same operations in the same order as the plain loops: every destination byte is still the
// double sum of byte x weight over the taps in increasing order, so the bytes are identical.
//
// Horizontal: a row is first widened to doubles, four per pixel (red, green, blue, alpha or 0), so
// that one vector holds one pixel; four destination pixels are summed at once to keep four
// independent addition chains in flight.
// Vertical: all bytes of a row share one window, so each byte is a lane: a tile of 32 bytes is
// eight vectors, summed over the taps and packed back to bytes.
#include <immintrin.h>

#include <cstring>

#include "imaging/resize/resize_kernels.h"

#if defined(__GNUC__) || defined(__clang__)
#define IMAGING_AVX2 __attribute__((target("avx2")))
#else
#define IMAGING_AVX2
#endif

namespace imaging {
namespace resize_detail {

bool have_avx2() {
#if defined(__GNUC__) || defined(__clang__)
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

namespace {

// sum + 0.5 truncated to int32, at most 255. The lower clamp is left to the saturating packs
// that turn the lanes into bytes: a negative int32 becomes 0 there. NaN and sums beyond int32
// convert to INT32_MIN, which also becomes 0 (min keeps a NaN because it is the second operand),
// so every lane ends as round_to_byte would have it.
IMAGING_AVX2 inline __m128i round_lanes(__m256d sum) {
    const __m256d v = _mm256_add_pd(sum, _mm256_set1_pd(0.5));
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_set1_pd(255.0), v));
}

IMAGING_AVX2 inline __m256d load_4_bytes(const std::uint8_t* p) {
    std::int32_t bits;
    std::memcpy(&bits, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bits)));
}

// Widens a row of pixels to four doubles each; the fourth lane of a depth-3 pixel is 0.
IMAGING_AVX2 void widen_row(const std::uint8_t* source, std::int32_t length, int depth,
                            double* out) {
    if (depth == 4) {
        for (std::int32_t x = 0; x < length; ++x)
            _mm256_storeu_pd(out + 4 * x, load_4_bytes(source + 4 * x));
        return;
    }
    // Reads 4 bytes per pixel (the last one would read past the row, so it is done by hand).
    const __m128i low3 = _mm_setr_epi32(-1, -1, -1, 0);
    std::int32_t x = 0;
    for (; x + 1 < length; ++x) {
        std::int32_t bits;
        std::memcpy(&bits, source + 3 * x, 4);
        const __m128i ints = _mm_and_si128(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bits)), low3);
        _mm256_storeu_pd(out + 4 * x, _mm256_cvtepi32_pd(ints));
    }
    if (x < length) {
        const std::uint8_t* p = source + 3 * x;
        _mm256_storeu_pd(out + 4 * x, _mm256_setr_pd(p[0], p[1], p[2], 0.0));
    }
}

// Four rounded pixels (int32 lanes r, g, b, a) stored as 4 x depth bytes.
IMAGING_AVX2 inline void store_4_pixels(std::uint8_t* out, int depth, __m128i a, __m128i b,
                                        __m128i c, __m128i d) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    if (depth == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        return;
    }
    const __m128i packed =
        _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const std::int32_t tail = _mm_extract_epi32(packed, 2);
    std::memcpy(out + 8, &tail, 4);
}

IMAGING_AVX2 inline void store_1_pixel(std::uint8_t* out, int depth, __m128i a) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, a), a);
    const std::int32_t bits = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &bits, static_cast<std::size_t>(depth));
}

IMAGING_AVX2 inline __m128i pack_bytes(__m256d a, __m256d b, __m256d c, __m256d d) {
    return _mm_packus_epi16(_mm_packs_epi32(round_lanes(a), round_lanes(b)),
                            _mm_packs_epi32(round_lanes(c), round_lanes(d)));
}

// 4 bytes of one destination row.
IMAGING_AVX2 inline void vertical_tile_4(const std::uint8_t* base, std::int64_t stride,
                                         const double* w, std::int32_t n, std::uint8_t* out) {
    __m256d s = _mm256_setzero_pd();
    for (std::int32_t k = 0; k < n; ++k)
        s = _mm256_add_pd(s, _mm256_mul_pd(load_4_bytes(base + k * stride), _mm256_broadcast_sd(w + k)));
    const __m128i r = round_lanes(s);
    const std::int32_t bits = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(r, r), r));
    std::memcpy(out, &bits, 4);
}

// ---- horizontal pass ------------------------------------------------------------------------

// One row: four doubles per pixel; four destination pixels at once.
IMAGING_AVX2 void horizontal_one_row(const std::uint8_t* source, std::uint8_t* destination,
                                     std::int32_t source_length, int depth,
                                     const PackedTaps& taps, double* scratch) {
    widen_row(source, source_length, depth, scratch);
    const std::int32_t n = taps.taps;
    const std::int32_t count = taps.count;
    const std::int32_t* start = taps.start.get();
    const double* weights = taps.weights.get();
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const double* p0 = scratch + 4 * static_cast<std::int64_t>(start[i]);
        const double* p1 = scratch + 4 * static_cast<std::int64_t>(start[i + 1]);
        const double* p2 = scratch + 4 * static_cast<std::int64_t>(start[i + 2]);
        const double* p3 = scratch + 4 * static_cast<std::int64_t>(start[i + 3]);
        const double* w0 = weights + static_cast<std::int64_t>(i) * n;
        const double* w1 = w0 + n;
        const double* w2 = w1 + n;
        const double* w3 = w2 + n;
        __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        for (std::int32_t k = 0; k < n; ++k) {
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_load_pd(p0 + 4 * k), _mm256_broadcast_sd(w0 + k)));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_load_pd(p1 + 4 * k), _mm256_broadcast_sd(w1 + k)));
            s2 = _mm256_add_pd(s2, _mm256_mul_pd(_mm256_load_pd(p2 + 4 * k), _mm256_broadcast_sd(w2 + k)));
            s3 = _mm256_add_pd(s3, _mm256_mul_pd(_mm256_load_pd(p3 + 4 * k), _mm256_broadcast_sd(w3 + k)));
        }
        store_4_pixels(destination + static_cast<std::int64_t>(i) * depth, depth, round_lanes(s0),
                       round_lanes(s1), round_lanes(s2), round_lanes(s3));
    }
    for (; i < count; ++i) {
        const double* p = scratch + 4 * static_cast<std::int64_t>(start[i]);
        const double* w = weights + static_cast<std::int64_t>(i) * n;
        __m256d s = _mm256_setzero_pd();
        for (std::int32_t k = 0; k < n; ++k)
            s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_load_pd(p + 4 * k), _mm256_broadcast_sd(w + k)));
        store_1_pixel(destination + static_cast<std::int64_t>(i) * depth, depth, round_lanes(s));
    }
}

// Four rows `row_bytes` apart, `bytes` bytes each, into out[4 * j + m] = byte j of row m.
IMAGING_AVX2 void widen_four_rows(const std::uint8_t* source, std::int64_t row_bytes,
                                  std::int64_t bytes, double* out) {
    const std::uint8_t* r0 = source;
    const std::uint8_t* r1 = source + row_bytes;
    const std::uint8_t* r2 = source + 2 * row_bytes;
    const std::uint8_t* r3 = source + 3 * row_bytes;
    std::int64_t j = 0;
    for (; j + 16 <= bytes; j += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + j));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + j));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + j));
        const __m128i ab_lo = _mm_unpacklo_epi8(a, b);
        const __m128i ab_hi = _mm_unpackhi_epi8(a, b);
        const __m128i cd_lo = _mm_unpacklo_epi8(c, d);
        const __m128i cd_hi = _mm_unpackhi_epi8(c, d);
        // Each group of four bytes is one byte position across the four rows.
        const __m128i groups[4] = {_mm_unpacklo_epi16(ab_lo, cd_lo), _mm_unpackhi_epi16(ab_lo, cd_lo),
                                   _mm_unpacklo_epi16(ab_hi, cd_hi), _mm_unpackhi_epi16(ab_hi, cd_hi)};
        double* o = out + 4 * j;
        for (int g = 0; g < 4; ++g) {
            const __m128i q = groups[g];
            _mm256_store_pd(o + 16 * g, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(q)));
            _mm256_store_pd(o + 16 * g + 4, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(q, 4))));
            _mm256_store_pd(o + 16 * g + 8, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(q, 8))));
            _mm256_store_pd(o + 16 * g + 12, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(q, 12))));
        }
    }
    for (; j < bytes; ++j)
        _mm256_store_pd(out + 4 * j, _mm256_setr_pd(r0[j], r1[j], r2[j], r3[j]));
}

// Sums of one destination pixel over four rows: one vector per byte of the pixel, lanes = rows.
template <int Depth, int Taps>
IMAGING_AVX2 inline void four_row_pixel(const double* p, const double* w, std::int32_t taps,
                                        __m128i* out) {
    const std::int32_t n = Taps > 0 ? Taps : taps;
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    for (std::int32_t k = 0; k < n; ++k) {
        const __m256d wk = _mm256_broadcast_sd(w + k);
        const double* q = p + 4 * Depth * k;
        a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_load_pd(q), wk));
        a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_load_pd(q + 4), wk));
        a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_load_pd(q + 8), wk));
        if (Depth == 4) a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_load_pd(q + 12), wk));
    }
    out[0] = round_lanes(a0);
    out[1] = round_lanes(a1);
    out[2] = round_lanes(a2);
    out[3] = Depth == 4 ? round_lanes(a3) : _mm_setzero_si128();
}

// Four int32 vectors (lanes = rows) packed to 16 bytes, then regrouped from
// [v0: rows 0..3 | v1: rows 0..3 | ...] to [row 0: v0 v1 v2 v3 | row 1: ... ].
IMAGING_AVX2 inline __m128i pack_by_row(__m128i v0, __m128i v1, __m128i v2, __m128i v3) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v0, v1), _mm_packs_epi32(v2, v3));
    return _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

template <int Depth, int Taps>
IMAGING_AVX2 void horizontal_four_rows(const std::uint8_t* source, std::uint8_t* destination,
                                       std::int32_t source_length, const PackedTaps& taps,
                                       double* scratch) {
    const std::int64_t in_row = static_cast<std::int64_t>(source_length) * Depth;
    const std::int64_t out_row = static_cast<std::int64_t>(taps.count) * Depth;
    widen_four_rows(source, in_row, in_row, scratch);
    const std::int32_t n = taps.taps;
    const std::int32_t count = taps.count;
    const std::int32_t* start = taps.start.get();
    const double* weights = taps.weights.get();
    std::uint8_t* o0 = destination;
    std::uint8_t* o1 = o0 + out_row;
    std::uint8_t* o2 = o1 + out_row;
    std::uint8_t* o3 = o2 + out_row;
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i q[16];
        for (int u = 0; u < 4; ++u)
            four_row_pixel<Depth, Taps>(scratch + 4 * Depth * static_cast<std::int64_t>(start[i + u]),
                                  weights + static_cast<std::int64_t>(i + u) * n, n, q + 4 * u);
        const std::int64_t at = static_cast<std::int64_t>(i) * Depth;
        if (Depth == 4) {
            // Per destination pixel u: [row m: its four bytes]; then a 4 x 4 transpose of words.
            const __m128i t0 = pack_by_row(q[0], q[1], q[2], q[3]);
            const __m128i t1 = pack_by_row(q[4], q[5], q[6], q[7]);
            const __m128i t2 = pack_by_row(q[8], q[9], q[10], q[11]);
            const __m128i t3 = pack_by_row(q[12], q[13], q[14], q[15]);
            const __m128i lo01 = _mm_unpacklo_epi32(t0, t1), hi01 = _mm_unpackhi_epi32(t0, t1);
            const __m128i lo23 = _mm_unpacklo_epi32(t2, t3), hi23 = _mm_unpackhi_epi32(t2, t3);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o0 + at), _mm_unpacklo_epi64(lo01, lo23));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o1 + at), _mm_unpackhi_epi64(lo01, lo23));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o2 + at), _mm_unpacklo_epi64(hi01, hi23));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o3 + at), _mm_unpackhi_epi64(hi01, hi23));
        } else {
            // The twelve vectors in pixel order, four at a time: each row receives 4 + 4 + 4 bytes.
            const __m128i t0 = pack_by_row(q[0], q[1], q[2], q[4]);
            const __m128i t1 = pack_by_row(q[5], q[6], q[8], q[9]);
            const __m128i t2 = pack_by_row(q[10], q[12], q[13], q[14]);
            const __m128i lo = _mm_unpacklo_epi32(t0, t1);
            const __m128i hi = _mm_unpackhi_epi32(t0, t1);
            std::int32_t tail;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o0 + at), lo);
            tail = _mm_cvtsi128_si32(t2);
            std::memcpy(o0 + at + 8, &tail, 4);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o1 + at), _mm_srli_si128(lo, 8));
            tail = _mm_extract_epi32(t2, 1);
            std::memcpy(o1 + at + 8, &tail, 4);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o2 + at), hi);
            tail = _mm_extract_epi32(t2, 2);
            std::memcpy(o2 + at + 8, &tail, 4);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o3 + at), _mm_srli_si128(hi, 8));
            tail = _mm_extract_epi32(t2, 3);
            std::memcpy(o3 + at + 8, &tail, 4);
        }
    }
    for (; i < count; ++i) {
        __m128i q[4];
        four_row_pixel<Depth, Taps>(scratch + 4 * Depth * static_cast<std::int64_t>(start[i]),
                              weights + static_cast<std::int64_t>(i) * n, n, q);
        const __m128i t = pack_by_row(q[0], q[1], q[2], q[3]);
        const std::int64_t at = static_cast<std::int64_t>(i) * Depth;
        alignas(16) std::uint8_t rows[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), t);
        std::memcpy(o0 + at, rows, Depth);
        std::memcpy(o1 + at, rows + 4, Depth);
        std::memcpy(o2 + at, rows + 8, Depth);
        std::memcpy(o3 + at, rows + 12, Depth);
    }
}

// Rows [first_row, end_row) of the buffers, four at a time (the count is a multiple of 4).
template <int Depth, int Taps>
IMAGING_AVX2 void four_row_block(const std::uint8_t* source, std::uint8_t* destination,
                                 std::int64_t first_row, std::int64_t end_row,
                                 std::int32_t source_length, const PackedTaps& taps,
                                 double* scratch) {
    const std::int64_t in_row = static_cast<std::int64_t>(source_length) * Depth;
    const std::int64_t out_row = static_cast<std::int64_t>(taps.count) * Depth;
    for (std::int64_t r = first_row; r < end_row; r += 4)
        horizontal_four_rows<Depth, Taps>(source + r * in_row, destination + r * out_row,
                                          source_length, taps, scratch);
}

// `count` bytes to doubles.
IMAGING_AVX2 inline void widen_bytes(const std::uint8_t* source, std::int64_t count, double* out) {
    std::int64_t j = 0;
    for (; j + 4 <= count; j += 4) _mm256_store_pd(out + j, load_4_bytes(source + j));
    for (; j < count; ++j) out[j] = source[j];
}

// 32 destination bytes from n converted rows.
template <int Taps>
IMAGING_AVX2 inline void vertical_tile_32(const double* const* rows, std::int64_t at,
                                          const double* w, std::int32_t taps, std::uint8_t* out) {
    const std::int32_t n = Taps > 0 ? Taps : taps;
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0,
            s7 = s0;
    for (std::int32_t k = 0; k < n; ++k) {
        const double* p = rows[k] + at;
        const __m256d wk = _mm256_broadcast_sd(w + k);
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_loadu_pd(p), wk));
        s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_loadu_pd(p + 4), wk));
        s2 = _mm256_add_pd(s2, _mm256_mul_pd(_mm256_loadu_pd(p + 8), wk));
        s3 = _mm256_add_pd(s3, _mm256_mul_pd(_mm256_loadu_pd(p + 12), wk));
        s4 = _mm256_add_pd(s4, _mm256_mul_pd(_mm256_loadu_pd(p + 16), wk));
        s5 = _mm256_add_pd(s5, _mm256_mul_pd(_mm256_loadu_pd(p + 20), wk));
        s6 = _mm256_add_pd(s6, _mm256_mul_pd(_mm256_loadu_pd(p + 24), wk));
        s7 = _mm256_add_pd(s7, _mm256_mul_pd(_mm256_loadu_pd(p + 28), wk));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pack_bytes(s0, s1, s2, s3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), pack_bytes(s4, s5, s6, s7));
}

// Blocks narrower than one tile: bytes converted per tap, 4 at a time, then one by one.
IMAGING_AVX2 void vertical_narrow_block(const std::uint8_t* source, std::uint8_t* destination,
                                        std::int64_t stride, std::int64_t first_byte,
                                        std::int64_t end_byte, const PackedTaps& taps) {
    const std::int32_t n = taps.taps;
    const std::int64_t span = end_byte - first_byte;
    for (std::int32_t i = 0; i < taps.count; ++i) {
        const std::uint8_t* base = source + taps.start[i] * stride;
        const double* w = taps.weights.get() + static_cast<std::int64_t>(i) * n;
        std::uint8_t* row = destination + i * stride;
        std::int64_t b = first_byte;
        for (; b + 4 <= end_byte; b += 4) vertical_tile_4(base + b, stride, w, n, row + b);
        if (b == end_byte) continue;
        if (span >= 4) {
            vertical_tile_4(base + end_byte - 4, stride, w, n, row + end_byte - 4);
            continue;
        }
        for (; b < end_byte; ++b) {
            double sum = 0.0;
            for (std::int32_t k = 0; k < n; ++k)
                sum += static_cast<double>(base[b + k * stride]) * w[k];
            row[b] = round_to_byte(sum);
        }
    }
}

// 32 destination bytes straight from the source bytes, converted at every tap.
template <int Taps>
IMAGING_AVX2 inline void vertical_tile_32_bytes(const std::uint8_t* base, std::int64_t stride,
                                                const double* w, std::int32_t taps,
                                                std::uint8_t* out) {
    const std::int32_t n = Taps > 0 ? Taps : taps;
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0,
            s7 = s0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::uint8_t* p = base + k * stride;
        const __m256d wk = _mm256_broadcast_sd(w + k);
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(load_4_bytes(p), wk));
        s1 = _mm256_add_pd(s1, _mm256_mul_pd(load_4_bytes(p + 4), wk));
        s2 = _mm256_add_pd(s2, _mm256_mul_pd(load_4_bytes(p + 8), wk));
        s3 = _mm256_add_pd(s3, _mm256_mul_pd(load_4_bytes(p + 12), wk));
        s4 = _mm256_add_pd(s4, _mm256_mul_pd(load_4_bytes(p + 16), wk));
        s5 = _mm256_add_pd(s5, _mm256_mul_pd(load_4_bytes(p + 20), wk));
        s6 = _mm256_add_pd(s6, _mm256_mul_pd(load_4_bytes(p + 24), wk));
        s7 = _mm256_add_pd(s7, _mm256_mul_pd(load_4_bytes(p + 28), wk));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pack_bytes(s0, s1, s2, s3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), pack_bytes(s4, s5, s6, s7));
}

// Blocks of at least one tile but too narrow for the ring to pay (the block of one thread when
// many share the pass): converted at every tap, the last tile overlapping the one before.
template <int Taps>
IMAGING_AVX2 void vertical_converting_block(const std::uint8_t* source, std::uint8_t* destination,
                                            std::int64_t stride, std::int64_t first_byte,
                                            std::int64_t end_byte, const PackedTaps& taps) {
    const std::int32_t n = taps.taps;
    for (std::int32_t i = 0; i < taps.count; ++i) {
        const std::uint8_t* base = source + taps.start[i] * stride;
        const double* w = taps.weights.get() + static_cast<std::int64_t>(i) * n;
        std::uint8_t* row = destination + i * stride;
        std::int64_t b = first_byte;
        for (; b + 32 <= end_byte; b += 32)
            vertical_tile_32_bytes<Taps>(base + b, stride, w, n, row + b);
        if (b < end_byte)
            vertical_tile_32_bytes<Taps>(base + end_byte - 32, stride, w, n, row + end_byte - 32);
    }
}

// Below this many bytes per thread, converting at every tap was measured faster than the ring
// (the ring's stores and reloads outweigh the conversions it saves).
constexpr std::int64_t kRingMinimumBytes = 512;

// Cache-line aligned view of a block of doubles allocated with 8 to spare.
inline double* aligned_doubles(double* block) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(block);
    return block + ((64 - address % 64) % 64) / sizeof(double);
}

// Wide blocks: strips of the block, each with a ring of converted source rows that follows the
// windows down the image, so that every source byte is converted once per strip.
template <int Taps>
IMAGING_AVX2 void vertical_ring_block(const std::uint8_t* source, std::uint8_t* destination,
                                      std::int64_t stride, std::int64_t first_byte,
                                      std::int64_t end_byte, const PackedTaps& taps) {
    const std::int64_t span = end_byte - first_byte;
    const std::int32_t n = taps.taps;
    // Strip width: the whole block when the ring of n converted rows fits in about 128 KB.
    const std::int64_t strip = std::min<std::int64_t>(
        (span + 31) / 32 * 32, std::max<std::int64_t>(32, std::min<std::int64_t>(4096, (16384 / n) / 32 * 32)));
    std::unique_ptr<double[]> block(new double[static_cast<std::size_t>(n) * strip + 8]);
    double* ring = aligned_doubles(block.get());
    std::unique_ptr<std::int64_t[]> held(new std::int64_t[n]);  // source row in each ring slot
    std::unique_ptr<const double*[]> rows(new const double*[n]);
    const std::int32_t* start = taps.start.get();
    const double* weights = taps.weights.get();

    for (std::int64_t b = first_byte; b < end_byte; b += strip) {
        // A last strip narrower than a tile is moved back over bytes already done; they come out
        // the same again.
        std::int64_t from = b;
        std::int64_t width = std::min(strip, end_byte - b);
        if (width < 32) {
            from = end_byte - 32;
            width = 32;
        }
        std::fill(held.get(), held.get() + n, -1);
        for (std::int32_t i = 0; i < taps.count; ++i) {
            for (std::int32_t k = 0; k < n; ++k) {
                const std::int64_t j = static_cast<std::int64_t>(start[i]) + k;
                const std::int64_t slot = j % n;
                double* line = ring + slot * strip;
                if (held[slot] != j) {
                    widen_bytes(source + j * stride + from, width, line);
                    held[slot] = j;
                }
                rows[k] = line;
            }
            const double* w = weights + static_cast<std::int64_t>(i) * n;
            std::uint8_t* out = destination + i * stride + from;
            std::int64_t t = 0;
            for (; t + 32 <= width; t += 32) vertical_tile_32<Taps>(rows.get(), t, w, n, out + t);
            if (t < width) vertical_tile_32<Taps>(rows.get(), width - 32, w, n, out + width - 32);
        }
    }
}

}  // namespace

IMAGING_AVX2 void horizontal_rows_avx2(const std::uint8_t* source, std::uint8_t* destination,
                                       std::int64_t first_row, std::int64_t end_row,
                                       std::int32_t source_length, int depth,
                                       const PackedTaps& taps) {
    if (first_row >= end_row) return;
    const std::int64_t in_row = static_cast<std::int64_t>(source_length) * depth;
    const std::int64_t out_row = static_cast<std::int64_t>(taps.count) * depth;
    // 4 x depth doubles per source pixel: four widened rows, or one row at four per pixel.
    std::unique_ptr<double[]> block(new double[4 * static_cast<std::size_t>(depth) * source_length + 8]);
    double* scratch = aligned_doubles(block.get());
    std::int64_t r = first_row;
    const std::int64_t groups_end = first_row + (end_row - first_row) / 4 * 4;
    // The tap counts of the benchmark's passes get loops of fixed length.
    if (depth == 3) {
        switch (taps.taps) {
            case 4: four_row_block<3, 4>(source, destination, r, groups_end, source_length, taps, scratch); break;
            case 8: four_row_block<3, 8>(source, destination, r, groups_end, source_length, taps, scratch); break;
            default: four_row_block<3, 0>(source, destination, r, groups_end, source_length, taps, scratch); break;
        }
    } else {
        switch (taps.taps) {
            case 4: four_row_block<4, 4>(source, destination, r, groups_end, source_length, taps, scratch); break;
            case 8: four_row_block<4, 8>(source, destination, r, groups_end, source_length, taps, scratch); break;
            default: four_row_block<4, 0>(source, destination, r, groups_end, source_length, taps, scratch); break;
        }
    }
    r = groups_end;
    for (; r < end_row; ++r)
        horizontal_one_row(source + r * in_row, destination + r * out_row, source_length, depth,
                           taps, scratch);
}

IMAGING_AVX2 void vertical_block_avx2(const std::uint8_t* source, std::uint8_t* destination,
                                      std::int64_t stride, std::int64_t first_byte,
                                      std::int64_t end_byte, const PackedTaps& taps) {
    const std::int64_t span = end_byte - first_byte;
    if (span < 32) {
        if (span > 0)
            vertical_narrow_block(source, destination, stride, first_byte, end_byte, taps);
        return;
    }
    // The tap counts of the benchmark's passes get loops of fixed length.
    if (span < kRingMinimumBytes) {
        switch (taps.taps) {
            case 4: vertical_converting_block<4>(source, destination, stride, first_byte, end_byte, taps); break;
            case 8: vertical_converting_block<8>(source, destination, stride, first_byte, end_byte, taps); break;
            default: vertical_converting_block<0>(source, destination, stride, first_byte, end_byte, taps); break;
        }
        return;
    }
    switch (taps.taps) {
        case 4: vertical_ring_block<4>(source, destination, stride, first_byte, end_byte, taps); break;
        case 8: vertical_ring_block<8>(source, destination, stride, first_byte, end_byte, taps); break;
        default: vertical_ring_block<0>(source, destination, stride, first_byte, end_byte, taps); break;
    }
}

}  // namespace resize_detail
}  // namespace imaging
