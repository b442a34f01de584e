// A deliberately plain, serial resampler for the tests: the weight table, both passes, channel
// mode and the pass order written out step by step with no layout tricks, so that the engine's
// fast loops can be compared with it byte for byte.
#ifndef TESTS_RESIZE_REFERENCE_RESIZE_H
#define TESTS_RESIZE_REFERENCE_RESIZE_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/imaging.h"

namespace reference {

// Both bounds are inclusive, so the window holds right - left + 1 samples, and the defaults
// describe an empty one. Trimming has to shorten `weights` and `right` together to keep that
// relation.
struct Window {
    int left = 0;
    int right = -1;
    std::vector<double> weights;  // weights[k] belongs to source left + k
};

struct Table {
    // An upper limit on the length of a row; rows at the image edges or after trimming can be
    // shorter.
    int window_size = 0;
    std::vector<Window> rows;
};

// Builds one row per destination sample. For 2 to 4 with the bilinear filter, scale is 2 and the
// centres are i * 0.5 - 0.25. Row 1 has centre 0.25, bounds 0..1 and weights 0.75 and 0.25. The
// order of the floating-point operations is part of the result, because tests compare the weights
// exactly.
inline Table build_table(const imaging::GenericFilter& filter, std::uint32_t destination,
                         std::uint32_t source) {
    Table table;
    const double scale = static_cast<double>(destination) / static_cast<double>(source);
    double w = filter.width;
    double fscale = 1.0;
    // When shrinking, the kernel is stretched so that it covers all source samples falling under
    // one destination sample. From 16 to 4, a width of 1 becomes 4.
    if (scale < 1) {
        w = w / scale;
        fscale = scale;
    }
    table.window_size = static_cast<int>(2 * std::ceil(w) + 1);
    const double inv = 1 / scale;
    // Aligns the centres of the samples instead of their left edges: i * inv + off equals (i +
    // 0.5) / scale - 0.5.
    const double off = 0.5 / scale - 0.5;
    for (std::uint32_t i = 0; i < destination; ++i) {
        Window row;
        const double c = i * inv + off;
        int left = static_cast<int>(std::floor(c - w));
        if (left < 0) left = 0;
        int right = static_cast<int>(std::ceil(w + c));
        if (right > static_cast<int>(source) - 1) right = static_cast<int>(source) - 1;
        // floor and ceil can together span one sample more than window_size. Centre 5.5 with
        // radius 4 gives 1..10, ten samples against nine, so the leftmost is dropped.
        if (right - left >= table.window_size) left += 1;
        row.left = left;
        row.right = right;
        double sum = 0;
        for (int j = left; j <= right; ++j) {
            const double weight = filter.evaluate((c - j) * fscale) * fscale;
            row.weights.push_back(weight);
            sum += weight;
        }
        // A sum of zero, a negative sum or NaN leaves the raw weights alone, which avoids dividing
        // by zero or flipping signs.
        if (sum != 1.0 && sum > 0) {
            const double r = 1 / sum;
            for (double& x : row.weights) x *= r;
            // Trims exact zeros from the right end and stops at one sample, so a window is never
            // emptied here.
            while (row.right > row.left && row.weights[row.right - row.left] == 0.0) {
                row.weights.pop_back();
                --row.right;
            }
        }
        table.rows.push_back(row);
    }
    return table;
}

// Add 0.5, truncate to int32, clamp to 0..255. Sums whose conversion would leave int32 (only a
// caller's own filter can produce them) saturate the same way; NaN gives 0.
inline std::uint8_t round_sum(double s) {
    // NaN and the two range limits are dealt with before the cast, because converting a double
    // that does not fit an int is undefined in C++.
    if (std::isnan(s)) return 0;
    if (s + 0.5 >= 2147483648.0) return 255;
    if (s + 0.5 <= -2147483649.0) return 0;
    // The cast truncates towards zero: 31.875 becomes 32.375 and then 32, while -3.09 becomes
    // -2.59, then -2, and is clamped to 0.
    int v = static_cast<int>(s + 0.5);
    if (v > 255) v = 255;
    if (v < 0) v = 0;
    return static_cast<std::uint8_t>(v);
}

// `channel` is read only when single_channel is set; the default value means that each byte is
// resampled on its own.
struct Mode {
    bool single_channel = false;
    int channel = 0;
};

// One output pixel from `taps` source pixels at `pixel(k)`, following the channel-mode rules.
template <class PixelAt>
void resample_pixel(const Window& row, int depth, Mode mode, PixelAt pixel, std::uint8_t* out) {
    auto sum_of = [&](int b) {
        double s = 0;
        // The sum runs from left to right in double precision. Another order of addition could
        // round differently and change a byte.
        for (int k = 0; k <= row.right - row.left; ++k) s += pixel(k)[b] * row.weights[k];
        return round_sum(s);
    };
    if (!mode.single_channel) {
        for (int b = 0; b < depth; ++b) out[b] = sum_of(b);
        return;
    }
    // Single-channel mode writes three colour bytes, so depth must be at least 3. With depth 4,
    // alpha is still resampled from byte 3. A second pass finds the grey value already in bytes 0
    // to 2, or in byte 3 when that is the chosen channel, so the same mode works for both passes.
    const std::uint8_t grey = sum_of(mode.channel);
    out[0] = out[1] = out[2] = grey;
    if (depth == 4) out[3] = sum_of(3);
}

inline void horizontal(const imaging::GenericFilter& filter, Mode mode, const std::uint8_t* src,
                       std::uint32_t rows, std::uint32_t s, int d, std::uint8_t* dst,
                       std::uint32_t dlen) {
    if (dlen == 0) return;
    const Table t = build_table(filter, dlen, s);
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t i = 0; i < dlen; ++i) {
            const Window& row = t.rows[i];
            // Consecutive taps are neighbouring pixels of one row. The casts to size_t keep the
            // offsets from wrapping in 32 bits.
            resample_pixel(row, d, mode,
                           [&](int k) { return src + (std::size_t(r) * s + row.left + k) * d; },
                           dst + (std::size_t(r) * dlen + i) * d);
        }
}

inline void vertical(const imaging::GenericFilter& filter, Mode mode, const std::uint8_t* src,
                     std::uint32_t columns, std::uint32_t s, int d, std::uint8_t* dst,
                     std::uint32_t dlen) {
    if (dlen == 0) return;
    const Table t = build_table(filter, dlen, s);
    for (std::uint32_t x = 0; x < columns; ++x)
        for (std::uint32_t i = 0; i < dlen; ++i) {
            const Window& row = t.rows[i];
            // Consecutive taps lie one full row, `columns` pixels, apart. The same table serves
            // all columns, as it depends on the two lengths alone.
            resample_pixel(
                row, d, mode,
                [&](int k) { return src + ((std::size_t(row.left) + k) * columns + x) * d; },
                dst + (std::size_t(i) * columns + x) * d);
        }
}

enum class Order { Horizontal, Vertical, VerticalThenHorizontal, HorizontalThenVertical, Copy };

// With both sizes changed, widening runs the vertical pass first and narrowing the horizontal one,
// so the intermediate has the smaller of the two widths. The order is visible in the output,
// because the first pass rounds to bytes before the second reads them.
inline Order order_for(std::uint32_t w, std::uint32_t h, std::uint32_t nw, std::uint32_t nh) {
    if (nw == w && nh == h) return Order::Copy;
    if (nh == h) return Order::Horizontal;
    if (nw == w) return Order::Vertical;
    return nw > w ? Order::VerticalThenHorizontal : Order::HorizontalThenVertical;
}

// The bytes of the resampled image (w x h x d -> nw x nh x d) with the passes in `order`.
inline std::vector<std::uint8_t> scale(const imaging::GenericFilter& filter, Mode mode,
                                       const std::uint8_t* src, std::uint32_t w, std::uint32_t h,
                                       int d, std::uint32_t nw, std::uint32_t nh, Order order) {
    std::vector<std::uint8_t> out(std::size_t(nw) * nh * d);
    std::vector<std::uint8_t> mid;
    switch (order) {
        case Order::Copy: out.assign(src, src + std::size_t(w) * h * d); break;
        case Order::Horizontal: horizontal(filter, mode, src, h, w, d, out.data(), nw); break;
        case Order::Vertical: vertical(filter, mode, src, w, h, d, out.data(), nh); break;
        case Order::VerticalThenHorizontal:
            // The intermediate has the old width and the new height. The extra byte keeps the
            // buffer non-empty when the new height is 0.
            mid.resize(std::size_t(w) * nh * d + 1);
            vertical(filter, mode, src, w, h, d, mid.data(), nh);
            horizontal(filter, mode, mid.data(), nh, w, d, out.data(), nw);
            break;
        case Order::HorizontalThenVertical:
            mid.resize(std::size_t(nw) * h * d + 1);
            horizontal(filter, mode, src, h, w, d, mid.data(), nw);
            vertical(filter, mode, mid.data(), nw, h, d, out.data(), nh);
            break;
    }
    return out;
}

inline std::vector<std::uint8_t> scale(const imaging::GenericFilter& filter, Mode mode,
                                       const std::uint8_t* src, std::uint32_t w, std::uint32_t h,
                                       int d, std::uint32_t nw, std::uint32_t nh) {
    return scale(filter, mode, src, w, h, d, nw, nh, order_for(w, h, nw, nh));
}

}  // namespace reference

#endif  // TESTS_RESIZE_REFERENCE_RESIZE_H
