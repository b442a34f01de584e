// Private to the toolkit: the inner loops of the convolution, the box average, the sharpening and
// the mirrors, each as a plain loop and an AVX2 loop that gives the same bytes (the tests hold one
// against the other). The operations pick the AVX2 loop when detail::cpu_has_avx2(). Not
// installed.
#ifndef IMAGING_FILTER_KERNELS_H
#define IMAGING_FILTER_KERNELS_H

#include <cstdint>

namespace imaging {
namespace filter_detail {

// ---- convolution --------------------------------------------------------------------------------

// One run of output bytes whose taps need no wrap-around: output byte i of the run reads, for
// kernel row r and column k, the source byte rows[r][i + k x d]. The sum of a byte is the double
// sum of source byte x weight over k = 0 .. kw - 1 (outer) and r = 0 .. kh - 1 (inner), in that
// order; it is stored as store_convolved does.
struct ConvolutionTaps {
    int kw = 0, kh = 0;
    std::int64_t d = 0;
    const double* weights = nullptr;  // kw x kh weights, row by row, widened from float
    double factor = 0.0, bias = 0.0;
    // The integer form (see convolve_run_avx2), filled by plan_integer_sums: every weight is
    // group_weight[g] x quantum for the group g of its tap; the taps grouped by weight, zero
    // weights left out; group g has the taps group_start[g] .. group_start[g + 1] - 1, tap t
    // reading rows[tap_row[t]] + tap_offset[t].
    bool integer = false;
    double quantum = 1.0;
    // The store as 16-bit arithmetic, when one was found for every sum the kernel can give
    // (lowest .. lowest + span): byte = min(255, min(65535, ((I - lowest) x multiplier >> 16) +
    // offset) >> shift), checked against store_convolved(I x quantum, factor, bias) for every I.
    bool short_store = false;
    std::int16_t lowest = 0;
    std::uint16_t multiplier = 0, offset = 0;
    int shift = 0;
    int groups = 0;
    std::int16_t group_weight[255] = {};
    int group_start[256] = {};
    int tap_row[255] = {};
    std::int64_t tap_offset[255] = {};
};

// v = sum x factor + bias; a NaN or a value below 0 gives 0, at most 255, truncated.
inline std::uint8_t store_convolved(double sum, double factor, double bias) {
    double v = sum * factor + bias;
    v = v > 0.0 ? v : 0.0;
    v = v < 255.0 ? v : 255.0;
    return static_cast<std::uint8_t>(v);
}

void convolve_run_plain(const std::uint8_t* const* rows, std::int64_t n,
                        const ConvolutionTaps& taps, std::uint8_t* out);
// The same bytes with AVX2. When every weight is a whole multiple k x q of one quantum q (a
// float: 1 for whole-number kernels, 0.2 for the blur preset, whose weights are 1 and 2 times
// 0.2f) and 255 x the sum of the |k| is at most 32767, every product and partial sum of the
// double loop is J x q for an integer |J| <= 32767: at most 15 + 24 significant bits, so exact,
// whatever the order, and the double sum is I x q for the integer I = sum of byte x k. The loop
// then adds the bytes in 16-bit integers (taps of equal weight first summed, then multiplied
// once), and forms I x q (exact), x factor, + bias in double as the plain loop does with its
// sum; when q and factor are 1 and bias 0 (sum x 1 + 0 is the sum) it clamps I directly. Other
// kernels take the double sums four bytes per instruction, in the plain loop's order.
void convolve_run_avx2(const std::uint8_t* const* rows, std::int64_t n,
                       const ConvolutionTaps& taps, std::uint8_t* out);
// Sets taps->integer, and the quantum and groups when it is true: every weight a whole multiple
// of the quantum with 255 x the sum of the multiples' magnitudes at most 32767. The quanta tried
// are 1 and the smallest weight's magnitude divided by 1 to 8. Then looks for the short store
// (the sums spanning at most 8192 values).
void plan_integer_sums(ConvolutionTaps* taps);

// ---- box average --------------------------------------------------------------------------------

// sum / divisor for every sum up to max_sum (<= 65535) as ((sum x multiplier) >> 16) >> shift:
// multiplier = ceil(2^(16 + shift) / divisor), taken when (multiplier x divisor - 2^(16 + shift))
// x max_sum < 2^(16 + shift) (which bounds the error of every quotient below one step) or when
// every quotient up to max_sum has been tried.
struct Divider {
    std::uint16_t multiplier = 0;
    int shift = 0;
};
// False when no shift gives a multiplier below 65536 with the bound above.
bool find_divider(std::uint32_t divisor, std::uint32_t max_sum, Divider* divider);

// column[p] = sum of top[dy x stride + p] over dy = 0 .. side - 1, for p < count.
void column_sums_plain(const std::uint8_t* top, std::int64_t stride, std::int64_t side,
                       std::int64_t count, std::uint16_t* column);
void column_sums_avx2(const std::uint8_t* top, std::int64_t stride, std::int64_t side,
                      std::int64_t count, std::uint16_t* column);
// out[i] = min(sum of column[i + j x d] over j < side, divided by divisor, 255), for i < count;
// the window sums stay below 65536 and the divider is exact for them.
void window_averages_plain(const std::uint16_t* column, std::int64_t count, std::int64_t side,
                           std::int64_t d, std::uint32_t divisor, std::uint8_t* out);
void window_averages_avx2(const std::uint16_t* column, std::int64_t count, std::int64_t side,
                          std::int64_t d, Divider divider, std::uint8_t* out);

// ---- sharpening ---------------------------------------------------------------------------------

// out[i] = the integer part of |src[i] + (a[i] - bb[i]) x f| (float), 255 when above, for
// i < count. out may be src.
void sharpen_bytes_plain(const std::uint8_t* src, const std::uint8_t* a, const std::uint8_t* bb,
                         std::uint8_t* out, std::int64_t count, float f);
void sharpen_bytes_avx2(const std::uint8_t* src, const std::uint8_t* a, const std::uint8_t* bb,
                        std::uint8_t* out, std::int64_t count, float f);

// ---- mirrors ------------------------------------------------------------------------------------

// dst pixel x = src pixel w - 1 - x, d bytes each, for a row of w pixels (distinct arrays).
void reverse_row_plain(const std::uint8_t* src, std::uint8_t* dst, std::int64_t w,
                       std::int64_t d);
// The same with byte shuffles for depths 3 and 4 (any other depth takes the plain loop).
void reverse_row_avx2(const std::uint8_t* src, std::uint8_t* dst, std::int64_t w,
                      std::int64_t d);

}  // namespace filter_detail
}  // namespace imaging

#endif  // IMAGING_FILTER_KERNELS_H
