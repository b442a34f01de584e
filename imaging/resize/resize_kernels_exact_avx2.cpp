// AVX2 loops of exact passes (see resize_kernels.h): destination indices whose weights are
// multiples of 1/128 small enough that the plain loop's double arithmetic is exact are computed
// in 16-bit integers, ((sum of byte x c) + 64) >> 7 with the packs' saturation as the clamp; the
// other indices of the pass take the double loops. Same bytes as the plain loop, by the argument
// in resize_kernels.h; the tests hold these loops against it.
//
// Why: the blur's shrink by 4 (8 taps of 1/32, 3/32, 5/32, 7/32) was the costliest pass per
// byte in doubles. Single thread, 1280 x 692, load 6 to 12 on the shared 15-core machine: its
// horizontal pass 1280 -> 320 took 3.5 ms and its vertical 692 -> 173 0.5 to 0.8 ms in doubles.
//
// Horizontal: one destination pixel per 128-bit vector. Its 8 taps' bytes (at most 32) are
// loaded as two 16-byte halves, each shuffled to channel-major order (per channel its 4 taps'
// bytes side by side), multiplied by the signed coefficients and summed in pairs (pmaddubsw),
// the halves added, the pairs summed to 32 bits (pmaddwd): one 32-bit sum per channel. Four
// pixels are then rounded and packed together.
// Vertical: the rows of two taps interleaved byte by byte, multiplied by the two coefficients
// and summed in pairs (pmaddubsw), 32 bytes of the row per vector pair.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/detail.h"
#include "imaging/resize/resize_kernels.h"

namespace imaging {
namespace resize_detail {

namespace {

// The 16-bit sums plus 64, shifted by 7; the unsigned saturating pack then clamps to 0..255
// (negative sums to 0), as round_to_byte does.
IMAGING_AVX2 inline __m128i round_16(__m128i sums) {
    return _mm_srai_epi16(_mm_add_epi16(sums, _mm_set1_epi16(64)), 7);
}

IMAGING_AVX2 inline __m256i round_16x2(__m256i sums) {
    return _mm256_srai_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(64)), 7);
}

// ---- horizontal ------------------------------------------------------------------------------

// Channel-major order of four taps' bytes: [channel 0: taps 0..3 | channel 1 | channel 2 | ...].
template <int Depth>
IMAGING_AVX2 inline __m128i channel_major() {
    return Depth == 4 ? _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)
                      : _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
}

// The 32-bit sums of one destination pixel, one lane per channel (lane 3 is 0 at depth 3).
// in points at the pixel's first tap; c holds its 8 coefficients.
template <int Depth>
IMAGING_AVX2 inline __m128i exact_pixel(const std::uint8_t* in, const std::int8_t* c) {
    const __m128i order = channel_major<Depth>();
    const __m128i coefficients = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    // [c0 c1 c2 c3] per channel, then [c4 c5 c6 c7] per channel.
    const __m128i first = _mm_shuffle_epi8(
        coefficients, Depth == 4 ? _mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3)
                                 : _mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, -1, -1, -1, -1));
    const __m128i second = _mm_shuffle_epi8(
        coefficients, Depth == 4 ? _mm_setr_epi8(4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7)
                                 : _mm_setr_epi8(4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, -1, -1, -1, -1));
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), order);
    const __m128i b = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * Depth)), order);
    const __m128i pairs = _mm_add_epi16(_mm_maddubs_epi16(a, first), _mm_maddubs_epi16(b, second));
    return _mm_madd_epi16(pairs, _mm_set1_epi16(1));
}

// Rounds four pixels' sums and stores their 4 x Depth bytes at out.
template <int Depth>
IMAGING_AVX2 inline void store_exact_pixels(__m128i p0, __m128i p1, __m128i p2, __m128i p3,
                                            std::uint8_t* out) {
    const __m128i bytes = _mm_packus_epi16(round_16(_mm_packs_epi32(p0, p1)),
                                           round_16(_mm_packs_epi32(p2, p3)));
    if (Depth == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        return;
    }
    const __m128i packed = _mm_shuffle_epi8(
        bytes, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const std::int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    std::memcpy(out + 8, &tail, 4);
}

template <int Depth>
IMAGING_AVX2 inline void store_exact_pixel(__m128i p, std::uint8_t* out) {
    const __m128i bytes = _mm_packus_epi16(round_16(_mm_packs_epi32(p, p)), _mm_setzero_si128());
    const std::int32_t all = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &all, Depth);
}

template <int Depth>
IMAGING_AVX2 void exact_rows(const std::uint8_t* source, std::uint8_t* destination,
                             std::int64_t first_row, std::int64_t end_row,
                             std::int64_t source_bytes, std::int32_t source_length,
                             const PackedTaps& taps, const std::int8_t* exact) {
    const std::int64_t in_row = static_cast<std::int64_t>(source_length) * Depth;
    const std::int64_t out_row = static_cast<std::int64_t>(taps.count) * Depth;
    const std::int32_t count = taps.count;
    const std::int32_t* start = taps.start.get();
    // A pixel's loads reach 4 x Depth + 16 bytes past its first tap.
    constexpr std::int64_t kReach = 4 * Depth + 16;
    for (std::int64_t r = first_row; r < end_row; ++r) {
        const std::uint8_t* in = source + r * in_row;
        std::uint8_t* out = destination + r * out_row;
        const std::int64_t room = source_bytes - r * in_row;  // bytes from the row's start
        auto fast = [&](std::int32_t i) {
            return exact[static_cast<std::int64_t>(i) * kExactBytes + kExactMaxTaps] != 0 &&
                   static_cast<std::int64_t>(start[i]) * Depth + kReach <= room;
        };
// (a macro, not a lambda: a lambda is not compiled for AVX2, and the vector code would not be
// inlined into it)
#define IMAGING_EXACT_SUMS(i)                                                  \
    exact_pixel<Depth>(in + static_cast<std::int64_t>(start[i]) * Depth,       \
                       exact + static_cast<std::int64_t>(i) * kExactBytes)
        std::int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            if (fast(i) && fast(i + 1) && fast(i + 2) && fast(i + 3)) {
                store_exact_pixels<Depth>(IMAGING_EXACT_SUMS(i), IMAGING_EXACT_SUMS(i + 1),
                                          IMAGING_EXACT_SUMS(i + 2), IMAGING_EXACT_SUMS(i + 3),
                                          out + static_cast<std::int64_t>(i) * Depth);
                continue;
            }
            for (std::int32_t u = i; u < i + 4; ++u) {
                if (fast(u))
                    store_exact_pixel<Depth>(IMAGING_EXACT_SUMS(u), out + static_cast<std::int64_t>(u) * Depth);
                else
                    horizontal_pixel_portable(in, out, Depth, taps, u);
            }
        }
        for (; i < count; ++i) {
            if (fast(i))
                store_exact_pixel<Depth>(IMAGING_EXACT_SUMS(i), out + static_cast<std::int64_t>(i) * Depth);
            else
                horizontal_pixel_portable(in, out, Depth, taps, i);
        }
#undef IMAGING_EXACT_SUMS
    }
}

// ---- vertical --------------------------------------------------------------------------------

// 32 destination bytes of one exact row: rows[k] + at is tap k's source, c its coefficients.
IMAGING_AVX2 inline void exact_tile_32(const std::uint8_t* const* rows, std::int32_t pairs,
                                       const __m256i* c, std::int64_t at, std::uint8_t* out) {
    __m256i lo = _mm256_setzero_si256();
    __m256i hi = lo;
    for (std::int32_t q = 0; q < pairs; ++q) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * q] + at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * q + 1] + at));
        lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), c[q]));
        hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), c[q]));
    }
    // Per 128-bit lane: bytes 0..7 from lo, 8..15 from hi, as they came.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_packus_epi16(round_16x2(lo), round_16x2(hi)));
}

// One exact destination row over bytes [first_byte, end_byte) (at least 32 of them).
IMAGING_AVX2 void exact_row(const std::uint8_t* source, std::uint8_t* destination,
                            std::int64_t stride, std::int64_t first_byte, std::int64_t end_byte,
                            const PackedTaps& taps, const std::int8_t* c, std::int32_t i) {
    const std::int32_t n = taps.taps;
    const std::int32_t pairs = (n + 1) / 2;
    const std::uint8_t* rows[kExactMaxTaps];
    __m256i coefficients[kExactMaxTaps / 2];
    const std::uint8_t* base = source + static_cast<std::int64_t>(taps.start[i]) * stride;
    for (std::int32_t k = 0; k < 2 * pairs; ++k)  // an odd last tap pairs with itself, times 0
        rows[k] = base + std::min(k, n - 1) * stride;
    for (std::int32_t q = 0; q < pairs; ++q) {
        const std::uint8_t a = static_cast<std::uint8_t>(c[2 * q]);
        const std::uint8_t b = static_cast<std::uint8_t>(c[2 * q + 1]);  // 0 past the taps
        coefficients[q] = _mm256_set1_epi16(static_cast<std::int16_t>(a | (b << 8)));
    }
    std::uint8_t* out = destination + static_cast<std::int64_t>(i) * stride;
    std::int64_t b = first_byte;
    for (; b + 32 <= end_byte; b += 32) exact_tile_32(rows, pairs, coefficients, b, out + b);
    // The last bytes: a tile moved back over bytes already written (they come out the same).
    if (b < end_byte) exact_tile_32(rows, pairs, coefficients, end_byte - 32, out + end_byte - 32);
}

}  // namespace

IMAGING_AVX2 void horizontal_rows_exact_avx2(const std::uint8_t* source,
                                             std::uint8_t* destination, std::int64_t first_row,
                                             std::int64_t end_row, std::int64_t source_bytes,
                                             std::int32_t source_length, int depth,
                                             const PackedTaps& taps, const std::int8_t* exact) {
    if (depth == 3)
        exact_rows<3>(source, destination, first_row, end_row, source_bytes, source_length, taps,
                      exact);
    else
        exact_rows<4>(source, destination, first_row, end_row, source_bytes, source_length, taps,
                      exact);
}

IMAGING_AVX2 void vertical_block_exact_avx2(const std::uint8_t* source, std::uint8_t* destination,
                                            std::int64_t stride, std::int64_t first_byte,
                                            std::int64_t end_byte, const PackedTaps& taps,
                                            const std::int8_t* exact, KernelScratch scratch,
                                            std::int32_t first_row, std::int32_t end_row) {
    end_row = std::min(end_row, taps.count);
    // Runs of inexact rows (and blocks narrower than a tile) go to the double loops together.
    std::int32_t i = first_row;
    while (i < end_row) {
        std::int32_t j = i;
        const bool integer = end_byte - first_byte >= 32 &&
                             exact[static_cast<std::int64_t>(i) * kExactBytes + kExactMaxTaps] != 0;
        while (j < end_row && (end_byte - first_byte >= 32 &&
                               exact[static_cast<std::int64_t>(j) * kExactBytes + kExactMaxTaps] != 0) == integer)
            ++j;
        if (integer) {
            for (std::int32_t r = i; r < j; ++r)
                exact_row(source, destination, stride, first_byte, end_byte, taps,
                          exact + static_cast<std::int64_t>(r) * kExactBytes, r);
        } else {
            vertical_block_avx2(source, destination, stride, first_byte, end_byte, taps, scratch, i,
                                j);
        }
        i = j;
    }
}

}  // namespace resize_detail
}  // namespace imaging
