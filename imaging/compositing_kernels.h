// The byte loops behind blending and subtracting a depth-3 source onto a 3-byte destination: one
// contiguous run of bytes with one weight. A plain loop and an AVX2 loop doing the same float
// operations in the same order (the tests hold one against the other); compositing.cpp picks the
// AVX2 one when the processor has it.
#ifndef IMAGING_COMPOSITING_KERNELS_H
#define IMAGING_COMPOSITING_KERNELS_H

#include <cstdint>

namespace imaging {
namespace compositing_detail {

// dst[i] = min(trunc(dst[i] x keep + src[i] x w), 255) for i < bytes (float arithmetic).
void blend_run_plain(std::uint8_t* dst, const std::uint8_t* src, std::int64_t bytes, float w,
                     float keep);
// dst[i] = max(trunc(dst[i] x keep - src[i] x w), 0) for i < bytes.
void subtract_run_plain(std::uint8_t* dst, const std::uint8_t* src, std::int64_t bytes, float w,
                        float keep);

// The same bytes 32 at a time with AVX2; only to be called when detail::cpu_has_avx2().
void blend_run_avx2(std::uint8_t* dst, const std::uint8_t* src, std::int64_t bytes, float w,
                    float keep);
void subtract_run_avx2(std::uint8_t* dst, const std::uint8_t* src, std::int64_t bytes, float w,
                       float keep);

}  // namespace compositing_detail
}  // namespace imaging

#endif  // IMAGING_COMPOSITING_KERNELS_H
