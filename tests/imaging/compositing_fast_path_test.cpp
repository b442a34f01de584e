// The AVX2 loops of the uniform-weight blend and subtraction against the plain loops they stand
// in for, on random bytes, run lengths around the 32-byte step and the weights the operations
// produce (including opacity 1, whose weight rounds to just above 1).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/compositing_kernels.h"
#include "imaging/detail.h"
#include "tests/test_support.h"

namespace {

using imaging::compositing_detail::blend_run_avx2;
using imaging::compositing_detail::blend_run_plain;
using imaging::compositing_detail::subtract_run_avx2;
using imaging::compositing_detail::subtract_run_plain;
using test_support::Bytes;

using Run = void (*)(std::uint8_t*, const std::uint8_t*, std::int64_t, float, float);

// The weights of opacities 0.4, 1, a tiny one, 0.999 and random ones, as the operations form them.
std::vector<float> weights() {
    std::vector<float> w;
    for (float opacity : {0.4f, 1.0f, 1e-6f, 0.999f, 0.5f}) w.push_back(opacity * 0.003921569f * 255.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 20; ++i) w.push_back(unit(rng) * 0.003921569f * 255.0f);
    return w;
}

void expect_same(Run plain, Run vector) {
    std::uint32_t seed = 1;
    for (float w : weights()) {
        const float keep = 1.0f - w;
        for (std::int64_t n : {0, 1, 31, 32, 33, 63, 64, 65, 96, 100, 3 * 1280, 4001}) {
            const Bytes src = test_support::random_bytes(std::size_t(n) + 7, seed++);
            Bytes a = test_support::random_bytes(std::size_t(n) + 7, seed++);
            Bytes b = a;
            // Start one byte in, so the vector loop also meets unaligned data; the bytes after
            // the run must stay untouched.
            plain(a.data() + 1, src.data() + 3, n, w, keep);
            vector(b.data() + 1, src.data() + 3, n, w, keep);
            ASSERT_EQ(a, b) << "weight " << w << ", " << n << " bytes";
        }
    }
}

TEST(CompositingFastPath, Avx2BlendGivesThePlainLoopsBytes) {
    if (!imaging::detail::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    expect_same(blend_run_plain, blend_run_avx2);
}

TEST(CompositingFastPath, Avx2SubtractionGivesThePlainLoopsBytes) {
    if (!imaging::detail::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    expect_same(subtract_run_plain, subtract_run_avx2);
}

}  // namespace
