// AVX2 loops of the uniform-weight blend and subtraction (see compositing_kernels.h).
//
// Each lane does what the plain loop does to one byte: convert to float, multiply destination by
// keep and source by w (two separate products, never a fused multiply-add), add or subtract them,
// truncate toward zero to int32, limit to 255 (blend) or 0 (subtract), keep the low byte. The
// bytes are therefore identical; the loop only does eight bytes per instruction instead of one,
// converts through 32-bit lanes and packs the results back with saturating packs (exact here,
// every lane already lies in 0..255). The last bytes of a run (fewer than 32) go through the
// plain loop.
//
// 1280 x 692 x 3 at opacity 0.4 on one thread: 0.52 ms with the compiler's AVX2 vectorisation of
// the plain loop, against 0.31 ms here.
#include <immintrin.h>

#include "imaging/compositing_kernels.h"
#include "imaging/cpu_features.h"

namespace imaging {
namespace compositing_detail {
namespace {

IMAGING_AVX2 inline __m256 bytes_to_floats(const std::uint8_t* p) {
    return _mm256_cvtepi32_ps(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Eight bytes of the run starting at i: the truncated int32 results before limiting.
template <bool Subtract>
IMAGING_AVX2 inline __m256i combine8(const std::uint8_t* dst, const std::uint8_t* src, __m256 w,
                                     __m256 keep) {
    const __m256 kept = _mm256_mul_ps(bytes_to_floats(dst), keep);
    const __m256 taken = _mm256_mul_ps(bytes_to_floats(src), w);
    const __m256 v = Subtract ? _mm256_sub_ps(kept, taken) : _mm256_add_ps(kept, taken);
    const __m256i t = _mm256_cvttps_epi32(v);
    const __m256i limited = Subtract ? _mm256_max_epi32(t, _mm256_setzero_si256())
                                     : _mm256_min_epi32(t, _mm256_set1_epi32(255));
    return _mm256_and_si256(limited, _mm256_set1_epi32(255));
}

template <bool Subtract>
IMAGING_AVX2 void run(std::uint8_t* dst, const std::uint8_t* src, std::int64_t bytes, float w,
                      float keep) {
    const __m256 wv = _mm256_set1_ps(w);
    const __m256 kv = _mm256_set1_ps(keep);
    std::int64_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        const __m256i a = combine8<Subtract>(dst + i, src + i, wv, kv);
        const __m256i b = combine8<Subtract>(dst + i + 8, src + i + 8, wv, kv);
        const __m256i c = combine8<Subtract>(dst + i + 16, src + i + 16, wv, kv);
        const __m256i d = combine8<Subtract>(dst + i + 24, src + i + 24, wv, kv);
        // The packs work within 128-bit halves: bytes come out in the order a0 b0 c0 d0 a1 b1
        // c1 d1 (4-byte groups, 0/1 the halves), put back in order by one dword permutation.
        const __m256i ab = _mm256_packus_epi32(a, b);
        const __m256i cd = _mm256_packus_epi32(c, d);
        const __m256i bytes8 = _mm256_packus_epi16(ab, cd);
        const __m256i ordered =
            _mm256_permutevar8x32_epi32(bytes8, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), ordered);
    }
    if (i < bytes) {
        if (Subtract)
            subtract_run_plain(dst + i, src + i, bytes - i, w, keep);
        else
            blend_run_plain(dst + i, src + i, bytes - i, w, keep);
    }
}

}  // namespace

void blend_run_avx2(std::uint8_t* dst, const std::uint8_t* src, std::int64_t bytes, float w,
                    float keep) {
    run<false>(dst, src, bytes, w, keep);
}

void subtract_run_avx2(std::uint8_t* dst, const std::uint8_t* src, std::int64_t bytes, float w,
                       float keep) {
    run<true>(dst, src, bytes, w, keep);
}

}  // namespace compositing_detail
}  // namespace imaging
