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

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/imaging.h"

namespace imaging {
namespace resize_detail {

// Deletes a new[] array unless it lies in a block that outlives it (owned == false).
struct ArrayDeleter {
    bool owned = true;
    template <class T>
    void operator()(T* array) const {
        if (owned) delete[] array;
    }
};

struct PackedTaps {
    std::int32_t taps = 0;   // weights per destination index (>= 1)
    std::int32_t count = 0;  // destination length
    // First source index read by each destination index.
    std::unique_ptr<std::int32_t[], ArrayDeleter> start;
    std::unique_ptr<double[], ArrayDeleter> weights;  // count x taps, row-major
    // Every index's weights are finite and their magnitudes sum to at most 2^20, so every sum of
    // bytes times weights lies far inside int32 (see small_sums_row).
    bool small_sums = false;
};

// Whether one index's weights are finite with magnitudes summing to at most 2^20.
bool small_sums_row(const double* weights, std::int32_t taps);

// What a weight table for one pair of lengths looks like before anything is allocated, and what
// computing one of its rows needs.
struct WeightShape {
    const GenericFilter* filter = nullptr;
    double scale = 0.0;   // destination length / source length
    double w = 0.0;       // effective half-width
    double fscale = 1.0;  // distance and weight factor (the scale when down-sampling)
    double inverse = 0.0, offset = 0.0, last = 0.0;  // 1 / scale, 0.5 / scale - 0.5, length - 1
    std::int32_t window_size = 0;
    std::int32_t count = 0;  // destination length
    std::size_t stride = 0;  // doubles per row: window_size + 1
};

// False exactly when FilterWeights::build would leave the table empty (see filter_weights.cpp).
bool shape_weight_table(const GenericFilter* filter, std::uint32_t destination_length,
                        std::uint32_t source_length, WeightShape* shape);
// The same answer without the shape. Lets a resize refuse before it allocates.
bool weight_table_fits(const GenericFilter* filter, std::uint32_t destination_length,
                       std::uint32_t source_length);
// Row i of the table: fills row and weights (shape.stride doubles, 0.0 past the window). The one
// computation behind FilterWeights::build and the resize passes' own tables.
void compute_weight_row(const WeightShape& shape, std::int64_t i, double* weights,
                        WeightRow* row);

// The fixed-width layout of a table for a source of source_length samples (>= 1) is the span from
// the first to the last non-zero weight of every window, widened to the longest span, built one
// row at a time by these two. nonzero_span gives the length of the row's span (0 when all its
// weights are 0.0) and its first source index in *first (0 when none); the tap count is the
// longest span of the table, at least 1. place_taps writes the row's start and its taps weights
// (every one of them, 0.0 outside the span).
std::int32_t nonzero_span(const WeightRow& row, std::int32_t* first);
void place_taps(const WeightRow& row, std::int32_t first, std::uint32_t source_length,
                std::int32_t taps, std::int32_t* start, double* weights);

// Rounding shared by every path: add 0.5, truncate toward zero, clamp to 0..255. Clamping in
// double before the conversion gives the same bytes for every finite sum and keeps the
// conversion defined for huge sums and NaN (which give 0).
inline std::uint8_t round_to_byte(double sum) {
    const double v = sum + 0.5;
    if (!(v >= 1.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
}

// Working memory of the vector loops, handed in by their caller: the loops never allocate, since
// they run as pieces of parallel loops, where a failed allocation could not reach the caller. The
// caller sizes one per thread before the loop starts. doubles is 64-byte aligned; a loop whose
// need exceeds capacity (a null scratch included) takes a loop that needs none, same bytes.
struct KernelScratch {
    double* doubles = nullptr;
    std::int64_t capacity = 0;  // in doubles
};

// Doubles of scratch horizontal_rows_avx2 needs for these taps.
std::int64_t horizontal_avx2_scratch(const PackedTaps& taps, std::int32_t source_length,
                                     int depth);
// Doubles of scratch vertical_block_avx2 needs for its ring with taps taps over a block of span
// bytes (0 when it takes no ring).
std::int64_t vertical_avx2_scratch(std::int32_t taps, std::int64_t span);

// Horizontal pass over the rows [first_row, end_row) of a buffer of rows of source_length pixels
// into rows of taps.count pixels, depth 3 or 4, all bytes of every pixel.
void horizontal_rows_avx2(const std::uint8_t* source, std::uint8_t* destination,
                          std::int64_t first_row, std::int64_t end_row,
                          std::int32_t source_length, int depth, const PackedTaps& taps,
                          KernelScratch scratch);
// The same for one row.
void horizontal_row_portable(const std::uint8_t* source, std::uint8_t* destination, int depth,
                             const PackedTaps& taps);

// Vertical pass over the bytes [first_byte, end_byte) of every row (each byte resampled on its
// own, which is what the pass does with all bytes of a pixel). stride is the row length in bytes.
// Only the destination rows [first_row, end_row) (clipped to taps.count) are written.
void vertical_block_avx2(const std::uint8_t* source, std::uint8_t* destination,
                         std::int64_t stride, std::int64_t first_byte, std::int64_t end_byte,
                         const PackedTaps& taps, KernelScratch scratch,
                         std::int32_t first_row = 0, std::int32_t end_row = INT32_MAX);
void vertical_block_portable(const std::uint8_t* source, std::uint8_t* destination,
                             std::int64_t stride, std::int64_t first_byte, std::int64_t end_byte,
                             const PackedTaps& taps, std::int32_t first_row = 0,
                             std::int32_t end_row = INT32_MAX);

// Exact passes. When every weight of a destination index is an integer multiple of 1/128 and
// 255 times the sum of their magnitudes stays at most 32640, every product byte x weight and
// every partial sum of the plain loop is a multiple of 1/128 below 2^15 / 128 in magnitude, so
// the double arithmetic is exact in any order: its sum is (sum of byte x c) / 128 with
// c = weight x 128, and round_to_byte of it is ((sum of byte x c) + 64) >> 7, clamped to 0..255.
// 16-bit integer vectors compute that with the same bytes. The blur's shrink by 4 has such weights
// (1/32, 3/32, 5/32, 7/32 on every index but the first and last).
constexpr std::int32_t kExactMaxTaps = 8;
constexpr std::int32_t kExactBytes = 16;  // per index: c[0..7], then 1 when exact, then zeros
// Fills out (kExactBytes) from one index's taps weights; true when the index is exact.
bool exact_coefficients(const double* weights, std::int32_t taps, std::int8_t* out);
// Horizontal pass of a table whose exact coefficients are in `exact` (count x kExactBytes):
// exact indices in 16-bit integers, the others with the plain loop's doubles. source_bytes is
// the length of the whole source (no load reaches past it). Depth 3 or 4, taps <= 8.
void horizontal_rows_exact_avx2(const std::uint8_t* source, std::uint8_t* destination,
                                std::int64_t first_row, std::int64_t end_row,
                                std::int64_t source_bytes, std::int32_t source_length, int depth,
                                const PackedTaps& taps, const std::int8_t* exact);
// Vertical pass the same way: exact rows in 16-bit integers, the others by vertical_block_avx2.
void vertical_block_exact_avx2(const std::uint8_t* source, std::uint8_t* destination,
                               std::int64_t stride, std::int64_t first_byte, std::int64_t end_byte,
                               const PackedTaps& taps, const std::int8_t* exact,
                               KernelScratch scratch, std::int32_t first_row = 0,
                               std::int32_t end_row = INT32_MAX);
// One destination pixel of a row with the plain loop's arithmetic.
void horizontal_pixel_portable(const std::uint8_t* source, std::uint8_t* destination, int depth,
                               const PackedTaps& taps, std::int32_t index);

// Channel mode: only byte `channel` is resampled into bytes 0, 1 and 2; at depth 4 byte 3 is
// resampled on its own. Horizontal works on one row, vertical on the pixel columns
// [first_column, end_column).
void horizontal_row_channel(const std::uint8_t* source, std::uint8_t* destination, int depth,
                            int channel, const PackedTaps& taps);
void vertical_block_channel(const std::uint8_t* source, std::uint8_t* destination, int depth,
                            int channel, std::int64_t columns, std::int64_t first_column,
                            std::int64_t end_column, const PackedTaps& taps,
                            std::int32_t first_row = 0, std::int32_t end_row = INT32_MAX);

// ResizeEngine::scale writing into a caller's array of new_width x new_height x depth bytes
// instead of a new image (the in-place blur enlarges straight into its image). Refuses exactly
// what scale refuses, with false, and then leaves destination untouched.
bool scale_into(const ResizeEngine& engine, const Fl_RGB_Image* image, std::uint32_t new_width,
                std::uint32_t new_height, std::uint8_t* destination);
// Two resizes in a row, image -> middle size -> new size into destination, as scale followed by
// scale_into gives them, but in one chain of parallel loops (the blur's shrink and enlargement).
// The destination may be the image's own array: the second resize writes only after the first has
// read everything. Refuses what either resize refuses, before writing.
bool scale_twice_into(const ResizeEngine& first, const Fl_RGB_Image* image,
                      std::uint32_t middle_width, std::uint32_t middle_height,
                      const ResizeEngine& second, std::uint32_t new_width,
                      std::uint32_t new_height, std::uint8_t* destination);

}  // namespace resize_detail
}  // namespace imaging

#endif  // IMAGING_RESIZE_RESIZE_KERNELS_H
