// Plain C++ pixel loops of the resampling passes: the path for processors without AVX2 and for
// channel mode (which only ever reads one colour byte and the alpha byte).
//
// Every destination byte is one double sum of byte x weight over the packed taps, accumulated in
// increasing tap order, then rounded by round_to_byte: the same arithmetic as the vector loops, so
// all paths give the same bytes. Depth is a template parameter so that each channel has its own
// accumulator and no per-tap test.
#include "imaging/resize/resize_kernels.h"

namespace imaging {
namespace resize_detail {

namespace {

// Resamples one row: pixel i is the weighted sum of taps.taps consecutive source pixels beginning
// at taps.start[i]. Source and destination must not overlap, because output bytes are stored while
// later pixels still have source bytes to read.
template <int Depth>
void horizontal_row(const std::uint8_t* source, std::uint8_t* destination,
                    const PackedTaps& taps) {
    const std::int32_t n = taps.taps;
    for (std::int32_t i = 0; i < taps.count; ++i) {
        // Starts count pixels, so start 5 at Depth 3 means byte 15. The product is widened to 64
        // bits before multiplying.
        const std::uint8_t* p = source + static_cast<std::int64_t>(taps.start[i]) * Depth;
        // Weights lie back to back with n per output index, whatever the index: with n = 4, index
        // 3 uses weights 12 to 15.
        const double* w = taps.weights.get() + static_cast<std::int64_t>(i) * n;
        double sum[Depth] = {};
        for (std::int32_t k = 0; k < n; ++k) {
            const double wk = w[k];
            for (int b = 0; b < Depth; ++b) sum[b] += static_cast<double>(p[k * Depth + b]) * wk;
        }
        std::uint8_t* out = destination + static_cast<std::int64_t>(i) * Depth;
        for (int b = 0; b < Depth; ++b) out[b] = round_to_byte(sum[b]);
    }
}

// Sums the chosen channel once and copies the rounded result to the three colour bytes, giving a
// grey pixel. At Depth 4 alpha is resampled with the same weights but keeps its own sum.
template <int Depth>
void horizontal_row_one_channel(const std::uint8_t* source, std::uint8_t* destination,
                                int channel, const PackedTaps& taps) {
    const std::int32_t n = taps.taps;
    for (std::int32_t i = 0; i < taps.count; ++i) {
        const std::uint8_t* p = source + static_cast<std::int64_t>(taps.start[i]) * Depth;
        const double* w = taps.weights.get() + static_cast<std::int64_t>(i) * n;
        double grey = 0.0;
        double alpha = 0.0;
        for (std::int32_t k = 0; k < n; ++k) {
            grey += static_cast<double>(p[k * Depth + channel]) * w[k];
            // At Depth 3 there is no fourth byte: p[k * 3 + 3] would be the next pixel's first
            // byte, and past the row's end for its last pixel.
            if (Depth == 4) alpha += static_cast<double>(p[k * Depth + 3]) * w[k];
        }
        std::uint8_t* out = destination + static_cast<std::int64_t>(i) * Depth;
        const std::uint8_t g = round_to_byte(grey);
        out[0] = g;
        out[1] = g;
        out[2] = g;
        if (Depth == 4) out[3] = round_to_byte(alpha);
    }
}

// Vertical counterpart of horizontal_row_one_channel for pixel columns [first_column, end_column)
// and output rows [first_row, end_row). Source and destination share one row width of columns *
// Depth bytes, with no padding between rows.
template <int Depth>
void vertical_block_one_channel(const std::uint8_t* source, std::uint8_t* destination,
                                int channel, std::int64_t columns, std::int64_t first_column,
                                std::int64_t end_column, const PackedTaps& taps,
                                std::int32_t first_row, std::int32_t end_row) {
    const std::int32_t n = taps.taps;
    const std::int64_t stride = columns * Depth;
    // The block may reach past the image: with 100 output rows, a block of rows 96 to 104 stops
    // after row 99.
    for (std::int32_t i = first_row; i < std::min(end_row, taps.count); ++i) {
        const std::uint8_t* base = source + taps.start[i] * stride;
        const double* w = taps.weights.get() + static_cast<std::int64_t>(i) * n;
        std::uint8_t* row = destination + i * stride;
        for (std::int64_t x = first_column; x < end_column; ++x) {
            const std::uint8_t* p = base + x * Depth;
            double grey = 0.0;
            double alpha = 0.0;
            for (std::int32_t k = 0; k < n; ++k) {
                // Consecutive taps are one stride apart, so k walks down the column while x stays
                // put.
                grey += static_cast<double>(p[k * stride + channel]) * w[k];
                if (Depth == 4) alpha += static_cast<double>(p[k * stride + 3]) * w[k];
            }
            std::uint8_t* out = row + x * Depth;
            const std::uint8_t g = round_to_byte(grey);
            out[0] = g;
            out[1] = g;
            out[2] = g;
            if (Depth == 4) out[3] = round_to_byte(alpha);
        }
    }
}

}  // namespace

// Computes the single output pixel `index`, for any depth. Both pointers are row starts, not pixel
// addresses. Bytes are summed one after another here, yet each sum still adds its taps in
// increasing order, so the result matches horizontal_row.
void horizontal_pixel_portable(const std::uint8_t* source, std::uint8_t* destination, int depth,
                               const PackedTaps& taps, std::int32_t index) {
    const std::int32_t n = taps.taps;
    const std::uint8_t* p = source + static_cast<std::int64_t>(taps.start[index]) * depth;
    const double* w = taps.weights.get() + static_cast<std::int64_t>(index) * n;
    std::uint8_t* out = destination + static_cast<std::int64_t>(index) * depth;
    for (int b = 0; b < depth; ++b) {
        double sum = 0.0;
        for (std::int32_t k = 0; k < n; ++k) sum += static_cast<double>(p[k * depth + b]) * w[k];
        out[b] = round_to_byte(sum);
    }
}

// Tries to express the weights as whole 128ths in signed bytes. On success out holds the
// coefficients, zeros for unused taps and a 1 at out[kExactMaxTaps]; on failure all kExactBytes
// bytes are zero. For example 0.25, 0.5, 0.25 becomes 32, 64, 32 and is accepted.
bool exact_coefficients(const double* weights, std::int32_t taps, std::int8_t* out) {
    for (std::int32_t k = 0; k < kExactBytes; ++k) out[k] = 0;
    if (taps > kExactMaxTaps) return false;
    std::int32_t magnitude = 0;
    for (std::int32_t k = 0; k < taps; ++k) {
        const double scaled = weights[k] * 128.0;  // exact: a power of two (NaN fails below)
        // The range test must come first, since converting an out-of-range double to an integer is
        // undefined. The second test rejects fractions: 0.3 scales to 38.4, which truncates to 38
        // and differs. A weight of 1.0 scales to 128 and is refused, as a signed byte ends at 127.
        if (!(scaled >= -128.0 && scaled <= 127.0) || scaled != static_cast<double>(static_cast<std::int32_t>(scaled))) {
            // Wipes coefficients stored by earlier taps. The flag byte needs no reset because it
            // is set just before the successful return.
            for (std::int32_t j = 0; j < kExactMaxTaps; ++j) out[j] = 0;
            return false;
        }
        out[k] = static_cast<std::int8_t>(scaled);
        // out[k] is promoted to int before negation, so -128 correctly counts as 128.
        magnitude += out[k] < 0 ? -out[k] : out[k];
    }
    // Bounds the sum of absolute values, not the plain sum: -32, 96, 96, -32 adds up to 128 but
    // has magnitude 256 and is refused. Within the bound, any partial sum of byte x coefficient
    // stays within 255 x 128 = 32640, which fits a signed 16-bit integer.
    if (magnitude > 128) {
        for (std::int32_t j = 0; j < kExactMaxTaps; ++j) out[j] = 0;
        return false;
    }
    out[kExactMaxTaps] = 1;
    return true;
}

// Picks the instantiation for the pixel size. depth must be 3 or 4, as any other value runs the
// 4-byte loop.
void horizontal_row_portable(const std::uint8_t* source, std::uint8_t* destination, int depth,
                             const PackedTaps& taps) {
    if (depth == 3)
        horizontal_row<3>(source, destination, taps);
    else
        horizontal_row<4>(source, destination, taps);
}

// Needs no depth: the same byte of the pixel above or below is exactly one stride away, so colour
// and alpha bytes are treated alike. The range [first_byte, end_byte) is counted in bytes within a
// row.
void vertical_block_portable(const std::uint8_t* source, std::uint8_t* destination,
                             std::int64_t stride, std::int64_t first_byte, std::int64_t end_byte,
                             const PackedTaps& taps, std::int32_t first_row,
                             std::int32_t end_row) {
    const std::int32_t n = taps.taps;
    for (std::int32_t i = first_row; i < std::min(end_row, taps.count); ++i) {
        const std::uint8_t* base = source + taps.start[i] * stride;
        const double* w = taps.weights.get() + static_cast<std::int64_t>(i) * n;
        // Rows are addressed from the top of the whole destination, not from the block, so calls
        // on disjoint row or byte ranges write disjoint bytes.
        std::uint8_t* row = destination + i * stride;
        for (std::int64_t b = first_byte; b < end_byte; ++b) {
            const std::uint8_t* p = base + b;
            double sum = 0.0;
            for (std::int32_t k = 0; k < n; ++k) sum += static_cast<double>(p[k * stride]) * w[k];
            row[b] = round_to_byte(sum);
        }
    }
}

// channel is a byte offset inside the pixel and is used unchecked, so it must be below depth.
void horizontal_row_channel(const std::uint8_t* source, std::uint8_t* destination, int depth,
                            int channel, const PackedTaps& taps) {
    if (depth == 3)
        horizontal_row_one_channel<3>(source, destination, channel, taps);
    else
        horizontal_row_one_channel<4>(source, destination, channel, taps);
}

// Takes columns in pixels, unlike vertical_block_portable, because three colour bytes are written
// from one sum and a pixel cannot be split between calls.
void vertical_block_channel(const std::uint8_t* source, std::uint8_t* destination, int depth,
                            int channel, std::int64_t columns, std::int64_t first_column,
                            std::int64_t end_column, const PackedTaps& taps,
                            std::int32_t first_row, std::int32_t end_row) {
    if (depth == 3)
        vertical_block_one_channel<3>(source, destination, channel, columns, first_column,
                                      end_column, taps, first_row, end_row);
    else
        vertical_block_one_channel<4>(source, destination, channel, columns, first_column,
                                      end_column, taps, first_row, end_row);
}

}  // namespace resize_detail
}  // namespace imaging
