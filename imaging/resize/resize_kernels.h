// Private to imaging/resize: the pixel loops of the two resampling passes and the tap layout they
// read. Not installed.
//
// The passes read a PackedTaps table derived from a FilterWeights table: every destination index
// gets the same number of taps, its window shifted and padded with weights of exactly 0.0. This
// changes no result: a byte times 0.0 is a zero, adding a zero to a sum leaves its value as it is
// (at most the sign of a zero sum changes, which rounding ignores), and every non-zero weight is
// still added in increasing source order. A fixed tap count lets the loops run without per-row
// bounds and keeps several destination pixels in flight at once.
#ifndef IMAGING_RESIZE_RESIZE_KERNELS_H
#define IMAGING_RESIZE_RESIZE_KERNELS_H

#include <cstdint>
#include <memory>

#include "imaging/imaging.h"

namespace imaging {
namespace resize_detail {

struct PackedTaps {
    std::int32_t taps = 0;                  // weights per destination index (>= 1)
    std::int32_t count = 0;                 // destination length
    std::unique_ptr<std::int32_t[]> start;  // first source index read by each destination index
    std::unique_ptr<double[]> weights;      // count x taps, row-major
};

// Whether FilterWeights::build accepts this filter and these lengths: false exactly when it would
// leave the table empty (see filter_weights.cpp). Lets a resize refuse before it allocates.
bool weight_table_fits(const GenericFilter* filter, std::uint32_t destination_length,
                       std::uint32_t source_length);

// Builds the fixed-width layout of table for a source of source_length samples (>= 1): the
// span from the first to the last non-zero weight of every window, widened to the longest span.
void pack_taps(const FilterWeights& table, std::uint32_t source_length, PackedTaps* packed);

// Rounding shared by every path: add 0.5, truncate toward zero, clamp to 0..255. Clamping in
// double before the conversion gives the same bytes for every finite sum and keeps the
// conversion defined for huge sums and NaN (which give 0).
inline std::uint8_t round_to_byte(double sum) {
    const double v = sum + 0.5;
    if (!(v >= 1.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
}

// True when the running processor has AVX2 (checked once).
bool have_avx2();

// Doubles of scratch memory horizontal_rows_avx2 takes per thread for these taps.
std::int64_t horizontal_avx2_scratch(const PackedTaps& taps, std::int32_t source_length,
                                     int depth);

// Horizontal pass over the rows [first_row, end_row) of a buffer of rows of source_length pixels
// into rows of taps.count pixels, depth 3 or 4, all bytes of every pixel.
void horizontal_rows_avx2(const std::uint8_t* source, std::uint8_t* destination,
                          std::int64_t first_row, std::int64_t end_row,
                          std::int32_t source_length, int depth, const PackedTaps& taps);
// The same for one row.
void horizontal_row_portable(const std::uint8_t* source, std::uint8_t* destination, int depth,
                             const PackedTaps& taps);

// Vertical pass over the bytes [first_byte, end_byte) of every row (each byte resampled on its
// own, which is what the pass does with all bytes of a pixel). stride is the row length in bytes.
void vertical_block_avx2(const std::uint8_t* source, std::uint8_t* destination,
                         std::int64_t stride, std::int64_t first_byte, std::int64_t end_byte,
                         const PackedTaps& taps);
void vertical_block_portable(const std::uint8_t* source, std::uint8_t* destination,
                             std::int64_t stride, std::int64_t first_byte, std::int64_t end_byte,
                             const PackedTaps& taps);

// Channel mode: only byte `channel` is resampled into bytes 0, 1 and 2; at depth 4 byte 3 is
// resampled on its own. Horizontal works on one row, vertical on the pixel columns
// [first_column, end_column).
void horizontal_row_channel(const std::uint8_t* source, std::uint8_t* destination, int depth,
                            int channel, const PackedTaps& taps);
void vertical_block_channel(const std::uint8_t* source, std::uint8_t* destination, int depth,
                            int channel, std::int64_t columns, std::int64_t first_column,
                            std::int64_t end_column, const PackedTaps& taps);

// ResizeEngine::scale writing into a caller's array of new_width x new_height x depth bytes
// instead of a new image (the in-place blur enlarges straight into its image). Refuses exactly
// what scale refuses, with false, and then leaves destination untouched.
bool scale_into(const ResizeEngine& engine, const Fl_RGB_Image* image, std::uint32_t new_width,
                std::uint32_t new_height, std::uint8_t* destination);

}  // namespace resize_detail
}  // namespace imaging

#endif  // IMAGING_RESIZE_RESIZE_KERNELS_H
