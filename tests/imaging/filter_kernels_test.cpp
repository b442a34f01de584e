// The AVX2 loops of the convolution, the box average, the sharpening and the mirrors against the
// plain loops they stand in for: random and extreme bytes, run lengths around the vector steps,
// every preset kernel, random float and whole-number kernels (up to the largest the 16-bit sums
// take), extreme factors and biases. The divider of the box average is checked against the
// division for every sum it may meet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "imaging/detail.h"
#include "imaging/filter_kernels.h"
#include "tests/test_support.h"

namespace {

namespace fd = imaging::filter_detail;
using test_support::Bytes;

// Each comparison feeds one input to a plain loop and its AVX2 twin and compares whole buffers,
// including the bytes around the result, so a stray write fails as well as a wrong byte. A kernel
// passes through ConvolutionTaps and plan_integer_sums before either convolution loop takes it,
// and a box window through find_divider before the vector averages. Tests that enter AVX2 code ask
// have_avx2 first and skip without it, while the planner and divider tests need no such check. The
// random seeds are fixed, so a failure comes back on the next run of the same build.
bool have_avx2() { return imaging::detail::cpu_has_avx2(); }

// Lengths are in bytes, not pixels: 3 * 641 = 1923 is 641 whole pixels at depth 3, but 480 pixels
// and 3 bytes at depth 4. The value 0 checks that nothing is written. A longer entry also needs a
// larger `longest` in the convolution test, which sizes its source rows by it.
const std::int64_t run_lengths[] = {0, 1, 3, 15, 16, 17, 31, 32, 33, 47, 100, 3 * 641};

// Source bytes of three kinds: random, all 0 and all 255 (the extremes of every sum).
Bytes source_bytes(std::size_t n, int kind, std::uint32_t seed) {
    // The seed has no effect for kinds 1 and 2; every other kind, 0 included, gives random bytes.
    if (kind == 1) return Bytes(n, 0);
    if (kind == 2) return Bytes(n, 255);
    return test_support::random_bytes(n, seed);
}

// The weights vector must hold kw * kh values, because the taps receive a bare pointer to it and
// no length.
struct KernelCase {
    int kw, kh;
    std::vector<double> weights;
};

std::vector<KernelCase> kernels() {
    // Weights given as floats keep their float value when widened, which decides whether they
    // share a quantum: 0.4f is exactly twice 0.2f, but 0.3f is not exactly three times 0.1f. The
    // sum limit comes from 128 x 255 = 32640, which fits a signed 16-bit sum, while 129 x 255 =
    // 32895 passes 32767.
    std::vector<KernelCase> cases = {
        {3, 3, {0, 0.2f, 0, 0.2f, 0.4f, 0.2f, 0, 0.2f, 0}},                        // blur
        {5, 5, {0, 0, 1, 0, 0, 0, 1, 2, 1, 0, 1, 2, 4, 2, 1, 0, 1, 2, 1, 0, 0, 0, 1, 0, 0}},  // blurmore
        {3, 3, {0, -1, 0, -1, 5, -1, 0, -1, 0}},                                   // sharpen
        {3, 3, {-1, -1, -1, -1, 9, -1, -1, -1, -1}},                               // sharpenmore
        {1, 1, {128}},                                                             // 255 x 128 = 32640
        {3, 1, {-64, 0, -64}},                                                     // the most negative
        {2, 2, {100, -28, 0, 0}},                                                  // magnitudes sum to 128
        {2, 1, {100, 29}},                                                         // 129: past 16 bits
        {1, 1, {0}},
        {3, 3, {0, -0.0, 0, 0, 0, 0, 0, 0, 0}},
        {3, 1, {0.25, -0.75, 0.5}},                                                // quantum 0.25
        {2, 1, {double(3e-39f), double(-6e-39f)}},                                 // a subnormal quantum
        {2, 2, {double(0.1f), double(0.3f), 0, double(0.7f)}},                     // no quantum
        {2, 1, {double(1.0f / 3), double(2.0f / 3)}},
        {1, 2, {std::numeric_limits<double>::quiet_NaN(), 1}},
        {2, 1, {std::numeric_limits<double>::infinity(), 0}},
    };
    std::mt19937 rng(11);
    // Sides of 1 to 7 include even and non-square kernels. Up to 49 whole weights of magnitude 9
    // can add up to 441, so whole-number kernels may land on either side of the 128 limit.
    std::uniform_int_distribution<int> side(1, 7), whole(-9, 9);
    std::uniform_real_distribution<float> real(-3.0f, 3.0f);
    for (int i = 0; i < 16; ++i) {
        KernelCase c{side(rng), side(rng), {}};
        // Odd cases get real weights and even cases whole ones, so both kinds meet the loops in
        // equal number.
        for (int t = 0; t < c.kw * c.kh; ++t)
            c.weights.push_back(i % 2 ? double(real(rng)) : double(whole(rng)));
        cases.push_back(c);
    }
    return cases;
}

TEST(FilterKernels, ConvolutionRunsGiveThePlainLoopsBytes) {
    if (!have_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Pairs of factor and bias. The huge, infinite and NaN ones push the scaled value out of the
    // byte range or make it unordered, and both loops must still settle on the same byte.
    const double factors[][2] = {{1, 0},    {1, -0.0}, {0.8f, 0},  {0.05f, 0}, {-1, 255},
                                 {0.3f, 12.5f}, {1e30, -1e30}, {1e-30, 0.5}, {nan, 0}, {1, nan},
                                 {inf, 0}, {-inf, 300}, {0, 0}};
    std::uint32_t seed = 1;
    // The vector returned by kernels() lives until this loop ends, which keeps the weights pointer
    // stored in taps valid.
    for (const KernelCase& kc : kernels()) {
        for (const auto& fb : factors) {
            for (std::int64_t d : {3, 4}) {
                for (int kind = 0; kind < 3; ++kind) {
                    const std::int64_t longest = 3 * 641;
                    // Each row has room for the longest run, kw further pixels of d bytes and 16
                    // spare bytes, since the taps reach to the right of the byte being made. With
                    // kw 3 and d 3 that is 1923 + 9 + 16 = 1948.
                    const std::int64_t stride = longest + kc.kw * d + 16;
                    const Bytes src = source_bytes(std::size_t(stride) * kc.kh, kind, seed++);
                    std::vector<const std::uint8_t*> rows;
                    // Rows start one byte in, so the loops cannot count on aligned source
                    // pointers.
                    for (int r = 0; r < kc.kh; ++r) rows.push_back(src.data() + r * stride + 1);
                    fd::ConvolutionTaps taps;
                    taps.kw = kc.kw;
                    taps.kh = kc.kh;
                    taps.d = d;
                    taps.weights = kc.weights.data();
                    taps.factor = fb[0];
                    taps.bias = fb[1];
                    // The plan is written into taps itself, so it has to follow the weights, size,
                    // factor and bias and come before the runs.
                    fd::plan_integer_sums(&taps);
                    for (std::int64_t n : run_lengths) {
                        // The run starts at index 1, leaving one guard byte of 7 in front and
                        // seven behind. Comparing the full vectors covers these too.
                        Bytes plain(n + 8, 7), vector(n + 8, 7);
                        fd::convolve_run_plain(rows.data(), n, taps, plain.data() + 1);
                        fd::convolve_run_avx2(rows.data(), n, taps, vector.data() + 1);
                        ASSERT_EQ(plain, vector)
                            << kc.kw << "x" << kc.kh << " kernel, factor " << fb[0] << ", bias "
                            << fb[1] << ", depth " << d << ", kind " << kind << ", " << n
                            << " bytes";
                    }
                }
            }
        }
    }
}

// The integer form is taken for exactly the kernels whose weights are whole multiples of a
// quantum tried, with sums that fit in 16 bits.
TEST(FilterKernels, IntegerSumsAreTakenOnlyWhereTheyAreExact) {
    // A quantum is listed as 0 where no integer form is expected, and is then not compared. For
    // {2, 3.5} the quantum 0.5 turns the weights into 4 and 7; for {0.25, -0.75, 0.5} the quantum
    // 0.25 gives 1, -3 and 2.
    const struct {
        std::vector<double> weights;
        bool integer;
        double quantum;
    } cases[] = {{{0, -1, 0, -1, 5, -1, 0, -1, 0}, true, 1}, {{128}, true, 1}, {{100, -28}, true, 1},
                 {{100, 29}, false, 0}, {{0.5}, true, 0.5}, {{double(1e20f)}, true, double(1e20f)},
                 {{0, 0.2f, 0, 0.2f, 0.4f, 0.2f, 0, 0.2f, 0}, true, double(0.2f)},
                 {{0.25, -0.75, 0.5}, true, 0.25}, {{2, 3.5}, true, 0.5},
                 {{double(0.1f), double(0.3f)}, false, 0},
                 {{std::numeric_limits<double>::quiet_NaN()}, false, 0},
                 {{std::numeric_limits<double>::infinity(), 1}, false, 0}};
    for (const auto& c : cases) {
        fd::ConvolutionTaps taps;
        // The weights are laid out as a single row, so kw * kh equals their number whatever the
        // length of the case.
        taps.kw = static_cast<int>(c.weights.size());
        taps.kh = 1;
        taps.d = 3;
        taps.weights = c.weights.data();
        fd::plan_integer_sums(&taps);
        EXPECT_EQ(taps.integer, c.integer) << c.weights[0];
        if (c.integer) {
            EXPECT_EQ(taps.quantum, c.quantum) << c.weights[0];
        }
    }
}

// The 16-bit store is found for the presets' factors (the run test above holds its bytes to the
// plain loop's) and not where the bytes are not one rising straight line.
TEST(FilterKernels, ShortStoreIsFoundForThePresetFactors) {
    // With bias 12.5 and factor 0.5 the sharpening value drops below 0 for sums under -25, and its
    // sums reach down to -4 x 255 = -1020. With factor -1 and bias 255 the value falls as the sum
    // grows.
    const struct {
        std::vector<double> weights;
        double factor, bias;
        bool found;
    } cases[] = {{{0, 0.2f, 0, 0.2f, 0.4f, 0.2f, 0, 0.2f, 0}, 0.8f, 0, true},
                 {{0, 0, 1, 0, 0, 0, 1, 2, 1, 0, 1, 2, 4, 2, 1, 0, 1, 2, 1, 0, 0, 0, 1, 0, 0}, 0.05f, 0, true},
                 {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 0.5f, 12.5f, false},  // flat below 0, then rising
                 {{0, -1, 0, -1, 5, -1, 0, -1, 0}, -1, 255, false}};
    for (const auto& c : cases) {
        fd::ConvolutionTaps taps;
        taps.kw = c.weights.size() == 25 ? 5 : 3;
        taps.kh = taps.kw;
        taps.d = 3;
        taps.weights = c.weights.data();
        taps.factor = c.factor;
        taps.bias = c.bias;
        fd::plan_integer_sums(&taps);
        // The integer form holds in all four cases, so a missing short store comes from the factor
        // and bias and not from the weights.
        EXPECT_TRUE(taps.integer);
        EXPECT_EQ(taps.short_store, c.found) << c.factor;
    }
}

// For every window size whose sums fit in 16 bits, the divider (when there is one: from n = 14
// on none fits, and the plain loops take those windows) gives the integer quotient of every sum
// up to the largest window sum.
TEST(FilterKernels, BoxDividerIsTheDivisionForEverySum) {
    for (std::uint32_t n = 2; n <= 15; ++n) {
        // The window side is n rounded up to an odd number, but the divisor stays n * n. For n = 2
        // the side is 3, the largest sum 9 x 255 = 2295 and its quotient 573, beyond a byte. For n
        // = 15 the largest sum is 57375, still within 16 bits; n = 16 would give 73695.
        const std::uint32_t side = n / 2 * 2 + 1, max_sum = side * side * 255;
        fd::Divider divider;
        if (!fd::find_divider(n * n, max_sum, &divider)) {
            // A missing divider is accepted from 14 on, but a smaller n without one fails the
            // test.
            EXPECT_GE(n, 14u);
            continue;
        }
        for (std::uint32_t sum = 0; sum <= max_sum; ++sum)
            ASSERT_EQ(((sum * divider.multiplier) >> 16) >> divider.shift, sum / (n * n))
                << "n " << n << ", sum " << sum;
    }
}

TEST(FilterKernels, BoxColumnAndWindowSumsGiveThePlainLoopsBytes) {
    if (!have_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::uint32_t seed = 100;
    for (std::uint32_t n : {2u, 3u, 5u, 9u, 12u, 13u}) {
        const std::int64_t side = n / 2 * 2 + 1;
        fd::Divider divider;
        // These sizes must have a divider, since window_averages_avx2 takes it in place of n * n.
        ASSERT_TRUE(fd::find_divider(n * n, std::uint32_t(side * side * 255), &divider));
        for (std::int64_t d : {3, 4})
            for (int kind = 0; kind < 3; ++kind)
                for (std::int64_t count : run_lengths) {
                    const std::int64_t stride = count + side * d + 8;
                    const Bytes src = source_bytes(std::size_t(stride * side), kind, seed++);
                    // Both vectors start at zero and are longer than the sums written, so the tail
                    // compares equal unless a loop writes past its count.
                    std::vector<std::uint16_t> plain(count + side * d + 8), vector(plain.size());
                    // An average spans side columns d apart, so count averages need count + (side
                    // - 1) * d column sums. Even a count of 0 leaves some sums to compare.
                    fd::column_sums_plain(src.data() + 3, stride, side, count + (side - 1) * d, plain.data());
                    fd::column_sums_avx2(src.data() + 3, stride, side, count + (side - 1) * d, vector.data());
                    ASSERT_EQ(plain, vector) << "column sums, n " << n << ", " << count;
                    Bytes out_plain(count + 4, 9), out_vector(count + 4, 9);
                    // Both averaging loops read the plain sums, so a mismatch here cannot come
                    // from the column sums.
                    fd::window_averages_plain(plain.data(), count, side, d, n * n, out_plain.data());
                    fd::window_averages_avx2(plain.data(), count, side, d, divider, out_vector.data());
                    ASSERT_EQ(out_plain, out_vector) << "averages, n " << n << ", depth " << d
                                                     << ", kind " << kind << ", " << count;
                }
    }
}

TEST(FilterKernels, SharpeningGivesThePlainLoopsBytes) {
    if (!have_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::uint32_t seed = 300;
    for (std::uint32_t amount : {0u, 1u, 8u, 13u, 100u, 4000000000u}) {
        const float f = static_cast<float>(amount) * 0.125f;
        for (std::int64_t count : run_lengths) {
            const Bytes src = test_support::random_bytes(count, seed++);
            // Here amount % 3 picks the kind: amount 0 gets random bytes, 8 gets all 255, and 1,
            // 13, 100 and 4000000000 get zeros.
            const Bytes a = source_bytes(count, amount % 3, seed++);
            const Bytes bb = test_support::random_bytes(count, seed++);
            Bytes plain(count + 3, 5), vector(count + 3, 5);
            fd::sharpen_bytes_plain(src.data(), a.data(), bb.data(), plain.data() + 1, count, f);
            fd::sharpen_bytes_avx2(src.data(), a.data(), bb.data(), vector.data() + 1, count, f);
            ASSERT_EQ(plain, vector) << "amount " << amount << ", " << count;
            Bytes in_place = src;  // the output may be the source
            fd::sharpen_bytes_avx2(in_place.data(), a.data(), bb.data(), in_place.data(), count, f);
            // Dropping one guard byte in front and two behind leaves the count result bytes to
            // hold against the in-place output.
            ASSERT_EQ(Bytes(plain.begin() + 1, plain.end() - 2), in_place);
        }
    }
}

TEST(FilterKernels, RowReversalGivesThePlainLoopsBytes) {
    if (!have_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    std::uint32_t seed = 500;
    for (std::int64_t d : {1, 3, 4, 5})
        for (std::int64_t w : {1, 2, 5, 6, 7, 8, 9, 11, 16, 17, 640, 1921}) {
            const Bytes src = test_support::random_bytes(std::size_t(w * d), seed++);
            Bytes plain(w * d + 2, 1), vector(w * d + 2, 1);
            fd::reverse_row_plain(src.data(), plain.data() + 1, w, d);
            fd::reverse_row_avx2(src.data(), vector.data() + 1, w, d);
            ASSERT_EQ(plain, vector) << w << " pixels of depth " << d;
            // Agreement alone would let both loops share a mistake, so the plain result is also
            // held to the definition: pixels swap places while their channels keep their order.
            // With w = 5 and d = 3, the first output byte is source byte 12.
            for (std::int64_t x = 0; x < w; ++x)
                for (std::int64_t c = 0; c < d; ++c)
                    ASSERT_EQ(plain[1 + x * d + c], src[(w - 1 - x) * d + c]);
        }
}

}  // namespace
