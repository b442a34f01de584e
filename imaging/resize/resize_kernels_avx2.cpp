// AVX2 pixel loops of the resampling passes, chosen at run time when the processor has AVX2.
//
// Only vector multiplies and adds of doubles are used (never fused multiply-add), lane by lane
// the same operations in the same order as the plain loops: every destination byte is still the
// double sum of byte x weight over the taps in increasing order, so the bytes are identical.
//
// Where it pays, source bytes are converted to doubles once per pass rather than once per tap,
// into buffers that stay in cache: on the processors measured, the conversions and the traffic
// of the wide doubles cost more than the arithmetic.
//
// Horizontal: four rows are widened together, byte by byte, so that one vector holds the same
// byte of four rows; every destination pixel of those rows then costs depth vectors per tap, no
// lane is wasted on padding, and one weight broadcast serves four rows. The results are
// transposed back into the four rows with byte shuffles. A block's last group of fewer than four
// rows repeats its last row.
// Vertical: all bytes of a row share one window, so each byte is a lane and a tile of 32 bytes is
// eight vectors. Wide blocks keep a ring of converted source rows that follows the windows down
// the image; narrow ones (one thread's share when many split the pass) convert at every tap.
//
// Nothing here allocates: the loops run as pieces of parallel loops, and their scratch memory (the
// widened rows, the ring) comes from the caller, sized per thread before the loop.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/cpu_features.h"
#include "imaging/resize/resize_kernels.h"

namespace imaging {
namespace resize_detail {

namespace {

// sum + 0.5 truncated to int32, at most 255. The lower clamp is left to the saturating packs
// that turn the lanes into bytes: a negative int32 becomes 0 there. NaN and sums beyond int32
// convert to INT32_MIN, which also becomes 0 (min keeps a NaN because it is the second operand),
// so every lane ends as round_to_byte would have it.
//
// Tables whose sums stay far inside int32 (PackedTaps::small_sums) skip the upper clamp too:
// the conversion is then exact for every sum, and the saturating packs turn everything from
// 255 up into 255. One thread, load 6 to 10: the zoom's vertical pass 1216 x 628 -> 1216 x 692
// 3.43 -> 2.84 to 2.99 ms, its horizontal 1216 -> 1280 4.08 -> 3.61 to 3.85 ms, the blur's
// enlargement 320 x 173 -> 320 x 692 0.745 -> 0.65 ms, 320 -> 1280 3.22 -> 2.96 to 3.15 ms.
template <bool Clamp = true>
IMAGING_AVX2 inline __m128i round_lanes(__m256d sum) {
    const __m256d v = _mm256_add_pd(sum, _mm256_set1_pd(0.5));
    if (!Clamp) return _mm256_cvttpd_epi32(v);
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_set1_pd(255.0), v));
}

// first_products: every sum starts from its first tap's product instead of adding that product
// to 0.0. 0.0 + x is x for every x except -0.0, which becomes +0.0, and both round to the byte 0:
// the bytes are those of the plain loop, with one addition fewer per tap loop (4-tap loops: 4 of
// the 5 additions per four bytes, counting the rounding's 0.5, are left).
IMAGING_AVX2 inline __m256d load_4_bytes(const std::uint8_t* p) {
    std::int32_t bits;
    std::memcpy(&bits, p, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bits)));
}

template <bool Clamp = true>
IMAGING_AVX2 inline __m128i pack_bytes(__m256d a, __m256d b, __m256d c, __m256d d) {
    return _mm_packus_epi16(_mm_packs_epi32(round_lanes<Clamp>(a), round_lanes<Clamp>(b)),
                            _mm_packs_epi32(round_lanes<Clamp>(c), round_lanes<Clamp>(d)));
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

// Bytes [from, from + bytes) of four rows into out[4 * j + m] = byte from + j of row m.
IMAGING_AVX2 void widen_four_rows(const std::uint8_t* const* rows, std::int64_t from,
                                  std::int64_t bytes, double* out) {
    const std::uint8_t* r0 = rows[0] + from;
    const std::uint8_t* r1 = rows[1] + from;
    const std::uint8_t* r2 = rows[2] + from;
    const std::uint8_t* r3 = rows[3] + from;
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
template <int Depth, int Taps, bool Clamp>
IMAGING_AVX2 inline void four_row_pixel(const double* p, const double* w, std::int32_t taps,
                                        __m128i* out) {
    const std::int32_t n = Taps > 0 ? Taps : taps;
    // The first tap's products start the sums (see first_products).
    const __m256d w0 = _mm256_broadcast_sd(w);
    __m256d a0 = _mm256_mul_pd(_mm256_load_pd(p), w0);
    __m256d a1 = _mm256_mul_pd(_mm256_load_pd(p + 4), w0);
    __m256d a2 = _mm256_mul_pd(_mm256_load_pd(p + 8), w0);
    __m256d a3 = Depth == 4 ? _mm256_mul_pd(_mm256_load_pd(p + 12), w0) : _mm256_setzero_pd();
    for (std::int32_t k = 1; k < n; ++k) {
        const __m256d wk = _mm256_broadcast_sd(w + k);
        const double* q = p + 4 * Depth * k;
        a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_load_pd(q), wk));
        a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_load_pd(q + 4), wk));
        a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_load_pd(q + 8), wk));
        if (Depth == 4) a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_load_pd(q + 12), wk));
    }
    out[0] = round_lanes<Clamp>(a0);
    out[1] = round_lanes<Clamp>(a1);
    out[2] = round_lanes<Clamp>(a2);
    out[3] = Depth == 4 ? round_lanes<Clamp>(a3) : _mm_setzero_si128();
}

// Four int32 vectors (lanes = rows) packed to 16 bytes, then regrouped from
// [v0: rows 0..3 | v1: rows 0..3 | ...] to [row 0: v0 v1 v2 v3 | row 1: ... ].
IMAGING_AVX2 inline __m128i pack_by_row(__m128i v0, __m128i v1, __m128i v2, __m128i v3) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v0, v1), _mm_packs_epi32(v2, v3));
    return _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

// Four destination pixels of four rows (q: per pixel its four byte vectors) stored at byte
// offset `at` of the rows.
template <int Depth>
IMAGING_AVX2 inline void store_four_pixels(const __m128i* q, std::int64_t at,
                                           std::uint8_t* const* out) {
    if (Depth == 4) {
        // Per pixel u: [row m: its four bytes]; then a 4 x 4 transpose of 32-bit words.
        const __m128i t0 = pack_by_row(q[0], q[1], q[2], q[3]);
        const __m128i t1 = pack_by_row(q[4], q[5], q[6], q[7]);
        const __m128i t2 = pack_by_row(q[8], q[9], q[10], q[11]);
        const __m128i t3 = pack_by_row(q[12], q[13], q[14], q[15]);
        const __m128i lo01 = _mm_unpacklo_epi32(t0, t1), hi01 = _mm_unpackhi_epi32(t0, t1);
        const __m128i lo23 = _mm_unpacklo_epi32(t2, t3), hi23 = _mm_unpackhi_epi32(t2, t3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + at), _mm_unpacklo_epi64(lo01, lo23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + at), _mm_unpackhi_epi64(lo01, lo23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + at), _mm_unpacklo_epi64(hi01, hi23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + at), _mm_unpackhi_epi64(hi01, hi23));
        return;
    }
    // The twelve vectors in pixel order, four at a time: each row receives 4 + 4 + 4 bytes.
    const __m128i t0 = pack_by_row(q[0], q[1], q[2], q[4]);
    const __m128i t1 = pack_by_row(q[5], q[6], q[8], q[9]);
    const __m128i t2 = pack_by_row(q[10], q[12], q[13], q[14]);
    const __m128i lo = _mm_unpacklo_epi32(t0, t1);
    const __m128i hi = _mm_unpackhi_epi32(t0, t1);
    const std::int32_t tails[4] = {_mm_cvtsi128_si32(t2), _mm_extract_epi32(t2, 1),
                                   _mm_extract_epi32(t2, 2), _mm_extract_epi32(t2, 3)};
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[0] + at), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[1] + at), _mm_srli_si128(lo, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2] + at), hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[3] + at), _mm_srli_si128(hi, 8));
    for (int m = 0; m < 4; ++m) std::memcpy(out[m] + at + 8, &tails[m], 4);
}

// Source pixels widened at a time by the horizontal loops (about 24 KB of doubles at depth 3),
// unless one group of four destination pixels alone reads more.
constexpr std::int64_t kSpanPixels = 256;

// All destination pixels of four rows. They are taken in chunks of whole groups of four whose
// source span stays within kSpanPixels; each chunk widens just that span.
template <int Depth, int Taps, bool Clamp>
IMAGING_AVX2 void horizontal_four_rows(const std::uint8_t* const* in, std::uint8_t* const* out,
                                       const PackedTaps& taps, double* scratch) {
    const std::int32_t n = taps.taps;
    const std::int32_t count = taps.count;
    const std::int32_t* start = taps.start.get();
    const double* weights = taps.weights.get();
    for (std::int32_t first = 0; first < count;) {
        std::int32_t lo = start[first];
        std::int32_t hi = lo;
        std::int32_t end = first;
        while (end < count) {
            const std::int32_t group_end = std::min(count, end + 4);
            std::int32_t group_lo = lo;
            std::int32_t group_hi = hi;
            for (std::int32_t i = end; i < group_end; ++i) {
                group_lo = std::min(group_lo, start[i]);
                group_hi = std::max(group_hi, start[i]);
            }
            if (end > first && static_cast<std::int64_t>(group_hi) + n - group_lo > kSpanPixels)
                break;
            lo = group_lo;
            hi = group_hi;
            end = group_end;
        }
        widen_four_rows(in, static_cast<std::int64_t>(lo) * Depth,
                        (static_cast<std::int64_t>(hi) + n - lo) * Depth, scratch);
        std::int32_t i = first;
        for (; i + 4 <= end; i += 4) {
            __m128i q[16];
            for (int u = 0; u < 4; ++u)
                four_row_pixel<Depth, Taps, Clamp>(
                    scratch + 4 * Depth * static_cast<std::int64_t>(start[i + u] - lo),
                    weights + static_cast<std::int64_t>(i + u) * n, n, q + 4 * u);
            store_four_pixels<Depth>(q, static_cast<std::int64_t>(i) * Depth, out);
        }
        for (; i < end; ++i) {  // the last few pixels of the rows
            __m128i q[4];
            four_row_pixel<Depth, Taps, Clamp>(scratch + 4 * Depth * static_cast<std::int64_t>(start[i] - lo),
                                        weights + static_cast<std::int64_t>(i) * n, n, q);
            alignas(16) std::uint8_t bytes[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes), pack_by_row(q[0], q[1], q[2], q[3]));
            const std::int64_t at = static_cast<std::int64_t>(i) * Depth;
            for (int m = 0; m < 4; ++m) std::memcpy(out[m] + at, bytes + 4 * m, Depth);
        }
        first = end;
    }
}

// Rows [first_row, end_row) four at a time. A last group of fewer than four rows repeats its
// last row: the repeated row is computed again from the same bytes and stored again, unchanged.
template <int Depth, int Taps, bool Clamp>
IMAGING_AVX2 void four_row_block(const std::uint8_t* source, std::uint8_t* destination,
                                 std::int64_t first_row, std::int64_t end_row,
                                 std::int32_t source_length, const PackedTaps& taps,
                                 double* scratch) {
    const std::int64_t in_row = static_cast<std::int64_t>(source_length) * Depth;
    const std::int64_t out_row = static_cast<std::int64_t>(taps.count) * Depth;
    for (std::int64_t r = first_row; r < end_row; r += 4) {
        const std::uint8_t* in[4];
        std::uint8_t* out[4];
        for (int m = 0; m < 4; ++m) {
            const std::int64_t row = std::min(r + m, end_row - 1);
            in[m] = source + row * in_row;
            out[m] = destination + row * out_row;
        }
        horizontal_four_rows<Depth, Taps, Clamp>(in, out, taps, scratch);
    }
}

// `count` bytes to doubles.
IMAGING_AVX2 inline void widen_bytes(const std::uint8_t* source, std::int64_t count, double* out) {
    std::int64_t j = 0;
    for (; j + 4 <= count; j += 4) _mm256_store_pd(out + j, load_4_bytes(source + j));
    for (; j < count; ++j) out[j] = source[j];
}

// 32 destination bytes from n converted rows.
template <int Taps, bool Clamp>
IMAGING_AVX2 inline void vertical_tile_32(const double* const* rows, std::int64_t at,
                                          const double* w, std::int32_t taps, std::uint8_t* out) {
    const std::int32_t n = Taps > 0 ? Taps : taps;
    // The first tap's products start the sums (see first_products).
    const double* p0 = rows[0] + at;
    const __m256d w0 = _mm256_broadcast_sd(w);
    __m256d s0 = _mm256_mul_pd(_mm256_loadu_pd(p0), w0);
    __m256d s1 = _mm256_mul_pd(_mm256_loadu_pd(p0 + 4), w0);
    __m256d s2 = _mm256_mul_pd(_mm256_loadu_pd(p0 + 8), w0);
    __m256d s3 = _mm256_mul_pd(_mm256_loadu_pd(p0 + 12), w0);
    __m256d s4 = _mm256_mul_pd(_mm256_loadu_pd(p0 + 16), w0);
    __m256d s5 = _mm256_mul_pd(_mm256_loadu_pd(p0 + 20), w0);
    __m256d s6 = _mm256_mul_pd(_mm256_loadu_pd(p0 + 24), w0);
    __m256d s7 = _mm256_mul_pd(_mm256_loadu_pd(p0 + 28), w0);
    for (std::int32_t k = 1; k < n; ++k) {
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pack_bytes<Clamp>(s0, s1, s2, s3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), pack_bytes<Clamp>(s4, s5, s6, s7));
}

// Blocks narrower than one tile: bytes converted per tap, 4 at a time, then one by one.
IMAGING_AVX2 void vertical_narrow_block(const std::uint8_t* source, std::uint8_t* destination,
                                        std::int64_t stride, std::int64_t first_byte,
                                        std::int64_t end_byte, const PackedTaps& taps, std::int32_t first_row,
        std::int32_t end_row) {
    const std::int32_t n = taps.taps;
    const std::int64_t span = end_byte - first_byte;
    for (std::int32_t i = first_row; i < end_row; ++i) {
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
// The tap loop keeps its length at run time: unrolled, the compiler would convert every tap's
// bytes first and spill them (measured 2.5 ms instead of 1.2 ms for a pass on 8 threads).
IMAGING_AVX2 inline void vertical_tile_32_bytes(const std::uint8_t* base, std::int64_t stride,
                                                const double* w, std::int32_t n,
                                                std::uint8_t* out) {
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
IMAGING_AVX2 void vertical_converting_block(const std::uint8_t* source, std::uint8_t* destination,
                                            std::int64_t stride, std::int64_t first_byte,
                                            std::int64_t end_byte, const PackedTaps& taps, std::int32_t first_row,
        std::int32_t end_row) {
    const std::int32_t n = taps.taps;
    for (std::int32_t i = first_row; i < end_row; ++i) {
        const std::uint8_t* base = source + taps.start[i] * stride;
        const double* w = taps.weights.get() + static_cast<std::int64_t>(i) * n;
        std::uint8_t* row = destination + i * stride;
        std::int64_t b = first_byte;
        for (; b + 32 <= end_byte; b += 32)
            vertical_tile_32_bytes(base + b, stride, w, n, row + b);
        if (b < end_byte)
            vertical_tile_32_bytes(base + end_byte - 32, stride, w, n, row + end_byte - 32);
    }
}

// A ring holds one converted strip (at least 32 bytes wide) per tap; beyond this many taps (very
// strong reductions) it would outgrow the caches, so such passes convert at every tap.
constexpr std::int32_t kRingMaximumTaps = 512;

// Ring strip width: the whole block when the ring of n converted rows fits in about 128 KB.
inline std::int64_t ring_strip(std::int32_t n, std::int64_t span) {
    return std::min<std::int64_t>(
        (span + 31) / 32 * 32,
        std::max<std::int64_t>(32, std::min<std::int64_t>(4096, (16384 / n) / 32 * 32)));
}

// Wide blocks: strips of the block, each with a ring of converted source rows that follows the
// windows down the image, so that every source byte is converted once per strip. Two destination
// rows with the same window computed together from one load of each converted vector (16 bytes
// of each row per tile) measured slower, one thread, load 6: 1216 x 628 -> 1216 x 692 2.92
// against 2.83 ms, 320 x 173 -> 320 x 692 0.737 against 0.622 ms: the loop is bound by the
// multiplications and additions, not by the loads.
template <int Taps, bool Clamp>
IMAGING_AVX2 void vertical_ring_block(const std::uint8_t* source, std::uint8_t* destination,
                                      std::int64_t stride, std::int64_t first_byte,
                                      std::int64_t end_byte, const PackedTaps& taps,
                                      std::int32_t first_row, std::int32_t end_row,
                                      KernelScratch scratch) {
    const std::int64_t span = end_byte - first_byte;
    const std::int32_t n = taps.taps;
    const std::int64_t strip = ring_strip(n, span);
    // The ring, then the source row held in each ring slot, then the rows of one window
    // (vertical_avx2_scratch counts all three in doubles).
    double* ring = scratch.doubles;
    std::int64_t* const held = reinterpret_cast<std::int64_t*>(ring + n * strip);
    const double** const rows = reinterpret_cast<const double**>(held + n);
    static_assert(sizeof(std::int64_t) == sizeof(double) && sizeof(double*) <= sizeof(double),
                  "ring bookkeeping is placed in an array of doubles");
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
        std::fill(held, held + n, -1);
        for (std::int32_t i = first_row; i < end_row; ++i) {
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
            for (; t + 32 <= width; t += 32) vertical_tile_32<Taps, Clamp>(rows, t, w, n, out + t);
            if (t < width) vertical_tile_32<Taps, Clamp>(rows, width - 32, w, n, out + width - 32);
        }
    }
}

// The tap counts of the benchmark's passes get loops of fixed length.
template <bool Clamp>
IMAGING_AVX2 void four_row_dispatch(const std::uint8_t* source, std::uint8_t* destination,
                                    std::int64_t first_row, std::int64_t end_row,
                                    std::int32_t source_length, int depth, const PackedTaps& taps,
                                    double* scratch) {
    if (depth == 3) {
        switch (taps.taps) {
            case 4: four_row_block<3, 4, Clamp>(source, destination, first_row, end_row, source_length, taps, scratch); break;
            case 8: four_row_block<3, 8, Clamp>(source, destination, first_row, end_row, source_length, taps, scratch); break;
            default: four_row_block<3, 0, Clamp>(source, destination, first_row, end_row, source_length, taps, scratch); break;
        }
    } else {
        switch (taps.taps) {
            case 4: four_row_block<4, 4, Clamp>(source, destination, first_row, end_row, source_length, taps, scratch); break;
            case 8: four_row_block<4, 8, Clamp>(source, destination, first_row, end_row, source_length, taps, scratch); break;
            default: four_row_block<4, 0, Clamp>(source, destination, first_row, end_row, source_length, taps, scratch); break;
        }
    }
}

template <bool Clamp>
IMAGING_AVX2 void ring_dispatch(const std::uint8_t* source, std::uint8_t* destination,
                                std::int64_t stride, std::int64_t first_byte, std::int64_t end_byte,
                                const PackedTaps& taps, std::int32_t first_row,
                                std::int32_t end_row, KernelScratch scratch) {
    switch (taps.taps) {
        case 4: vertical_ring_block<4, Clamp>(source, destination, stride, first_byte, end_byte, taps, first_row, end_row, scratch); break;
        case 8: vertical_ring_block<8, Clamp>(source, destination, stride, first_byte, end_byte, taps, first_row, end_row, scratch); break;
        default: vertical_ring_block<0, Clamp>(source, destination, stride, first_byte, end_byte, taps, first_row, end_row, scratch); break;
    }
}

}  // namespace

std::int64_t horizontal_avx2_scratch(const PackedTaps& taps, std::int32_t source_length,
                                     int depth) {
    // The widest span one chunk of horizontal_four_rows can widen.
    std::int64_t span = kSpanPixels;
    for (std::int32_t i = 0; i < taps.count; i += 4) {
        std::int32_t lo = taps.start[i];
        std::int32_t hi = lo;
        for (std::int32_t u = i + 1; u < std::min(taps.count, i + 4); ++u) {
            lo = std::min(lo, taps.start[u]);
            hi = std::max(hi, taps.start[u]);
        }
        span = std::max<std::int64_t>(span, static_cast<std::int64_t>(hi) + taps.taps - lo);
    }
    span = std::min<std::int64_t>(span, source_length);
    return 4 * static_cast<std::int64_t>(depth) * span;
}

std::int64_t vertical_avx2_scratch(std::int32_t taps, std::int64_t span) {
    if (taps < 1 || taps > kRingMaximumTaps || span < 32) return 0;
    return taps * ring_strip(taps, span) + 2 * std::int64_t{taps};
}

IMAGING_AVX2 void horizontal_rows_avx2(const std::uint8_t* source, std::uint8_t* destination,
                                       std::int64_t first_row, std::int64_t end_row,
                                       std::int32_t source_length, int depth,
                                       const PackedTaps& taps, KernelScratch memory) {
    if (first_row >= end_row) return;
    if (memory.capacity < horizontal_avx2_scratch(taps, source_length, depth)) {
        const std::int64_t in_row = static_cast<std::int64_t>(source_length) * depth;
        const std::int64_t out_row = static_cast<std::int64_t>(taps.count) * depth;
        for (std::int64_t r = first_row; r < end_row; ++r)
            horizontal_row_portable(source + r * in_row, destination + r * out_row, depth, taps);
        return;
    }
    double* scratch = memory.doubles;
    if (taps.small_sums)
        four_row_dispatch<false>(source, destination, first_row, end_row, source_length, depth,
                                 taps, scratch);
    else
        four_row_dispatch<true>(source, destination, first_row, end_row, source_length, depth,
                                taps, scratch);
}

IMAGING_AVX2 void vertical_block_avx2(const std::uint8_t* source, std::uint8_t* destination,
                                      std::int64_t stride, std::int64_t first_byte,
                                      std::int64_t end_byte, const PackedTaps& taps,
                                      KernelScratch scratch, std::int32_t first_row,
                                      std::int32_t end_row) {
    const std::int64_t span = end_byte - first_byte;
    end_row = std::min(end_row, taps.count);
    if (first_row >= end_row) return;
    if (span < 32) {
        if (span > 0)
            vertical_narrow_block(source, destination, stride, first_byte, end_byte, taps,
                                  first_row, end_row);
        return;
    }
    // The ring for every block of a tile or more: also for the 456-byte blocks of eight threads
    // sharing 1216 columns of RGB, where it took the pass from about 1.1 to 0.57 ms.
    if (taps.taps > kRingMaximumTaps || scratch.capacity < vertical_avx2_scratch(taps.taps, span)) {
        vertical_converting_block(source, destination, stride, first_byte, end_byte, taps,
                                  first_row, end_row);
        return;
    }
    if (taps.small_sums)
        ring_dispatch<false>(source, destination, stride, first_byte, end_byte, taps, first_row,
                             end_row, scratch);
    else
        ring_dispatch<true>(source, destination, stride, first_byte, end_byte, taps, first_row,
                            end_row, scratch);
}

}  // namespace resize_detail
}  // namespace imaging
