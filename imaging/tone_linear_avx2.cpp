// The AVX2 loop of straight-line tone tables (see tone_linear.h): each byte moves to the top of a
// 16-bit lane, one unsigned high multiply gives floor(v x m / 256), then the offset is added and
// the lane shifted down. The unpacks and the pack work within 128-bit halves, so the bytes come
// out in their order. The last bytes (fewer than 32) are computed one by one by the same formula.
#include <immintrin.h>

#include "imaging/cpu_features.h"
#include "imaging/tone_linear.h"

namespace imaging {
namespace tone_detail {

IMAGING_AVX2 void linear_bytes_avx2(std::uint8_t* bytes, std::int64_t count, LinearForm form) {
    const __m256i m = _mm256_set1_epi16(static_cast<short>(form.m));
    const __m256i r = _mm256_set1_epi16(static_cast<short>(form.r));
    const __m256i zero = _mm256_setzero_si256();
    std::int64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, x), m);
        __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, x), m);
        lo = _mm256_srli_epi16(_mm256_add_epi16(lo, r), 8);
        hi = _mm256_srli_epi16(_mm256_add_epi16(hi, r), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i), _mm256_packus_epi16(lo, hi));
    }
    for (; i < count; ++i) bytes[i] = linear_value(form, bytes[i]);
}

}  // namespace tone_detail
}  // namespace imaging
