// The plain loops of filter_kernels.h: the arithmetic exactly as the operations define it, and
// the reference the AVX2 loops are held to.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/filter_kernels.h"

namespace imaging {
namespace filter_detail {

// Scalar arithmetic behind the filters, plus the planning that lets the AVX2 loops use narrower
// integers. plan_integer_sums rewrites a kernel as grouped whole multiples of one quantum, then
// searches for a 16-bit store; both go into the ConvolutionTaps that convolve_run_avx2 reads
// later, while the plain convolution uses only the weights, factor and bias. find_divider likewise
// prepares the multiplier for window_averages_avx2, where the plain version simply divides. The
// column, sharpening and mirror loops also finish the last bytes of their AVX2 twins, so changing
// their arithmetic changes both paths.
void convolve_run_plain(const std::uint8_t* const* rows, std::int64_t n,
                        const ConvolutionTaps& taps, std::uint8_t* out) {
    const int kw = taps.kw, kh = taps.kh;
    const std::int64_t d = taps.d;
    // Eight bytes at a time: their sums are independent, so they overlap in the processor.
    constexpr std::int64_t group = 8;
    std::int64_t i = 0;
    for (; i + group <= n; i += group) {
        double sum[group] = {};
        // Columns outside, rows inside: double additions round differently in another order, so
        // swapping these loops could change bytes and break the match with the AVX2 sums.
        for (int k = 0; k < kw; ++k)
            for (int r = 0; r < kh; ++r) {
                const std::uint8_t* p = rows[r] + i + k * d;
                const double weight = taps.weights[r * kw + k];
                for (std::int64_t g = 0; g < group; ++g) sum[g] += p[g] * weight;
            }
        for (std::int64_t g = 0; g < group; ++g)
            out[i + g] = store_convolved(sum[g], taps.factor, taps.bias);
    }
    for (; i < n; ++i) {
        double sum = 0.0;
        for (int k = 0; k < kw; ++k)
            for (int r = 0; r < kh; ++r) sum += rows[r][i + k * d] * taps.weights[r * kw + k];
        out[i] = store_convolved(sum, taps.factor, taps.bias);
    }
}

namespace {

// Whether every weight is k x quantum for a whole k (|k| <= 128) with 255 x sum |k| <= 32767.
bool whole_multiples(const double* weights, int count, double quantum) {
    // Written as a negation so that NaN fails too; a tiny weight divided by n can also round to a
    // zero quantum.
    if (!(quantum > 0.0) || !std::isfinite(quantum)) return false;
    double magnitude = 0.0;
    for (int i = 0; i < count; ++i) {
        const double k = weights[i] / quantum;
        // The quotient may round to a whole number when the weight is not an exact multiple, so
        // multiplying back must reproduce the weight.
        if (!(std::fabs(k) <= 128.0) || k != std::trunc(k) || k * quantum != weights[i]) return false;
        magnitude += std::fabs(k);
    }
    // In effect the multiples may add up to 128 at most: 128 x 255 = 32640 fits a signed 16-bit
    // lane, 129 x 255 = 32895 does not.
    return magnitude * 255.0 <= 32767.0;
}

// The 16-bit store of the header for the sums lowest .. lowest + span, tried with every shift
// up to 8, the multipliers next to slope x 2^(16 + shift) and the offsets that give the lowest
// sum's byte; taken only when it gives store_convolved's byte for every sum.
void plan_short_store(ConvolutionTaps* taps) {
    taps->short_store = false;
    int lowest = 0, highest = 0;
    for (int g = 0; g < taps->groups; ++g) {
        // Extreme sums come from bytes of 255 under one sign and 0 under the other: a weight of 5
        // with four of -1 spans -1020 to 1275.
        const int reach = 255 * taps->group_weight[g] * (taps->group_start[g + 1] - taps->group_start[g]);
        (reach < 0 ? lowest : highest) += reach;
    }
    const int span = highest - lowest;
    if (span > 8192) return;
    std::uint8_t bytes[8193];
    for (int v = 0; v <= span; ++v)
        bytes[v] = store_convolved(static_cast<double>(lowest + v) * taps->quantum, taps->factor, taps->bias);
    const double slope = taps->quantum * taps->factor;
    // A multiplier below 65536 followed by right shifts can only express a slope from 0 up to, but
    // not including, 1.
    if (!(slope >= 0.0) || slope >= 1.0) return;
    // Mirrors store_sums step by step: high half of the product, saturating add, shift, limit to
    // 255. The two must change together.
    const auto formula = [](std::uint32_t v, std::uint32_t m, std::uint32_t r, int s) {
        const std::uint32_t t = std::min<std::uint32_t>(((v * m) >> 16) + r, 65535);
        return std::min<std::uint32_t>(t >> s, 255);
    };
    for (int shift = 0; shift <= 8; ++shift) {
        const double target = slope * static_cast<double>(1 << (16 + shift));
        if (target > 65534.0) break;
        // For v = 0 the product vanishes, so offset >> shift alone must equal bytes[0]; with a
        // byte of 2 and shift 3 only 16 to 23 qualify.
        const std::uint32_t first_offset = std::uint32_t{bytes[0]} << shift;
        // Tries the truncated target and its neighbours: a slope of 1/9 at shift 0 has target
        // 7281.8, so 7280 to 7283.
        for (std::uint32_t m = target < 1.0 ? 0 : static_cast<std::uint32_t>(target) - 1;
             m <= static_cast<std::uint32_t>(target) + 2 && m <= 65535; ++m)
            for (std::uint32_t r = first_offset; r < first_offset + (1u << shift) && r <= 65535; ++r) {
                int v = 0;
                while (v <= span && formula(std::uint32_t(v), m, r, shift) == bytes[v]) ++v;
                if (v > span) {
                    taps->short_store = true;
                    taps->lowest = static_cast<std::int16_t>(lowest);
                    taps->multiplier = static_cast<std::uint16_t>(m);
                    taps->offset = static_cast<std::uint16_t>(r);
                    taps->shift = shift;
                    return;
                }
            }
    }
}

}  // namespace

void plan_integer_sums(ConvolutionTaps* taps) {
    // The arrays filled below have 255 entries, so kw x kh must not exceed 255.
    const int count = taps->kw * taps->kh;
    // Cleared first, so each early return leaves convolve_run_avx2 on the double sums.
    taps->integer = false;
    taps->groups = 0;
    double smallest = 0.0;
    for (int i = 0; i < count; ++i) {
        const double w = std::fabs(taps->weights[i]);
        if (!std::isfinite(w)) return;
        if (w != 0.0 && (smallest == 0.0 || w < smallest)) smallest = w;
    }
    // The quantum is a float (as every weight is), so that k x quantum has at most 15 + 24
    // significant bits.
    double quantum = 0.0;
    if (whole_multiples(taps->weights, count, 1.0)) quantum = 1.0;
    // The smallest weight need not be the step itself: 0.5 and 0.75 fail with 0.5 but pass with
    // 0.25, as 2 and 3.
    for (int n = 1; quantum == 0.0 && n <= 8 && smallest != 0.0; ++n) {
        const double q = static_cast<double>(static_cast<float>(smallest / n));
        if (whole_multiples(taps->weights, count, q)) quantum = q;
    }
    if (quantum == 0.0) return;
    taps->quantum = quantum;
    bool placed[255] = {};
    int t = 0;
    for (int i = 0; i < count; ++i) {
        if (placed[i] || taps->weights[i] == 0.0) continue;
        const int g = taps->groups++;
        taps->group_weight[g] = static_cast<std::int16_t>(taps->weights[i] / quantum);
        taps->group_start[g] = t;
        // Starts at i so the group includes its own first tap. Weights 1 2 1 give taps 0 and 2 in
        // the first group, tap 1 in the second, and group_start 0, 2, 3.
        for (int j = i; j < count; ++j) {
            if (placed[j] || taps->weights[j] != taps->weights[i]) continue;
            placed[j] = true;
            taps->tap_row[t] = j / taps->kw;
            taps->tap_offset[t] = (j % taps->kw) * taps->d;
            ++t;
        }
    }
    // Closing entry: it ends the last group and is also the tap total convolve_integers reads.
    taps->group_start[taps->groups] = t;
    taps->integer = true;
    // Must come last, since it reads the quantum and the finished groups.
    plan_short_store(taps);
}

bool find_divider(std::uint32_t divisor, std::uint32_t max_sum, Divider* divider) {
    if (divisor == 0 || max_sum > 65535) return false;
    for (int shift = 0; shift <= 16; ++shift) {
        const std::uint64_t scale = std::uint64_t{1} << (16 + shift);
        // Rounded up. Divisor 9 at shift 0 gives 7282 with an excess of 2; for max_sum 2295, 2 x
        // 2295 = 4590 is below 65536, so it is accepted.
        const std::uint64_t multiplier = (scale + divisor - 1) / divisor;
        // Larger shifts only raise the multiplier, so the search ends here; divisor 1 already
        // needs 65536 and is refused.
        if (multiplier > 65535) break;
        const std::uint64_t excess = multiplier * divisor - scale;
        bool exact = excess * max_sum < scale;
        // Short of the bound, every quotient is tried.
        for (std::uint32_t sum = 0; !exact && sum <= max_sum; ++sum)
            if (((sum * multiplier) >> (16 + shift)) != sum / divisor) break;
            else if (sum == max_sum) exact = true;
        if (exact) {
            divider->multiplier = static_cast<std::uint16_t>(multiplier);
            divider->shift = shift;
            return true;
        }
    }
    return false;
}

void column_sums_plain(const std::uint8_t* top, std::int64_t stride, std::int64_t side,
                       std::int64_t count, std::uint16_t* column) {
    for (std::int64_t p = 0; p < count; ++p) column[p] = 0;
    // Sums wrap at 16 bits, so side may be at most 257 (257 x 255 = 65535).
    for (std::int64_t dy = 0; dy < side; ++dy) {
        const std::uint8_t* line = top + dy * stride;
        for (std::int64_t p = 0; p < count; ++p)
            column[p] = static_cast<std::uint16_t>(column[p] + line[p]);
    }
}

void window_averages_plain(const std::uint16_t* column, std::int64_t count, std::int64_t side,
                           std::int64_t d, std::uint32_t divisor, std::uint8_t* out) {
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint32_t sum = 0;
        for (std::int64_t j = 0; j < side; ++j) sum += column[i + j * d];
        // The divisor must not be 0; the limit below matters when it is smaller than the number of
        // bytes summed.
        const std::uint32_t average = sum / divisor;
        out[i] = static_cast<std::uint8_t>(average > 255 ? 255 : average);
    }
}

void sharpen_bytes_plain(const std::uint8_t* src, const std::uint8_t* a, const std::uint8_t* bb,
                         std::uint8_t* out, std::int64_t count, float f) {
    for (std::int64_t k = 0; k < count; ++k) {
        const int difference = static_cast<int>(a[k]) - static_cast<int>(bb[k]);
        const float v = static_cast<float>(src[k]) + static_cast<float>(difference) * f;
        // A negative result is reflected, not clamped to 0: src 10, a 0, bb 40 and f 0.5 give -10,
        // stored as 10.
        const float magnitude = std::fabs(v);
        out[k] = magnitude > 255.0f ? 255 : static_cast<std::uint8_t>(magnitude);
    }
}

void reverse_row_plain(const std::uint8_t* src, std::uint8_t* dst, std::int64_t w,
                       std::int64_t d) {
    // Starts at the last source pixel. For its tail reverse_row_avx2 passes src unmoved with a
    // shorter w, because the pixels left to write are the first ones of the source.
    const std::uint8_t* from = src + (w - 1) * d;
    for (std::int64_t x = 0; x < w; ++x, from -= d) std::memcpy(dst + x * d, from, static_cast<std::size_t>(d));
}

}  // namespace filter_detail
}  // namespace imaging
