// ResizeEngine: separable two-pass resampling of an image with one borrowed filter.
//
// scale() checks every byte count before it allocates (the result's W x H x 4 + 1, the
// intermediate's and the weight tables'), copies same-size images through FLTK, and orders the
// passes by the width change: vertical first when the image widens, horizontal first when it
// narrows, one pass when only one dimension changes, so the vertical pass always runs on the
// narrower width. Each pass builds its own FilterWeights (the filter evaluated once per tap
// through GenericFilter, rows in a parallel loop), turns it into the fixed-width tap layout of
// resize_kernels.h and frees both.
// Rows (horizontal) and columns (vertical) are split among the threads into the contiguous
// blocks of a static schedule. Every destination byte is one double sum in increasing tap
// order, plus 0.5, truncated and clamped, so the bytes depend neither on the thread count nor on
// which loop (AVX2 or plain) computed them; the tests hold both against a plain resampler.
//
// Design notes. Figures are single-thread unless stated, best of repeated runs, on the
// development machine: 15 vCPUs reported as AMD EPYC family 23 model 1 (AVX2, no AVX-512, no
// -march in the build, so AVX2 is picked at run time), shared with other builds (load 5 to 50).
// A dependent double add took 1.3 ns there and a 4-lane load+multiply+add about 0.6 ns.
//  - Fixed tap count per pass (windows shifted and padded with 0.0 weights, which add nothing):
//    no per-row bounds, several pixels in flight, and loops of fixed length for 4 and 8 taps
//    (the trail's passes). The fixed-length loops took 692 rows 1216 -> 1280 (bicubic) from 4.6
//    to 4.0 ms and 692 rows 320 -> 1280 (B-spline) from 3.6 to 3.2 ms.
//  - Horizontal: converting bytes to doubles dominates, so each byte is converted once per pass.
//    Converting at every tap instead cost 7.9 ms against 5.7 ms; widening one row at four
//    doubles per pixel (one vector per pixel, alpha lane 0 for RGB) spent 2.3 ms of its 6.0 ms
//    on the widening. Widening four rows together, one vector per byte with the rows as lanes,
//    wastes no lane and shares each weight broadcast between four rows: 6.0 -> 4.9 ms for the
//    zoom pass (1.25 -> 0.90 ms with 15 threads), 4.9 -> 4.0 ms for 320 -> 1280. Widening at
//    most 256 source pixels at a time measured the same (within 3 %) and bounds the scratch
//    memory per thread for very wide rows, so it stays. The last group of fewer than four rows
//    repeats a row rather than keeping a second, one-row loop.
//  - Vertical: each byte of a row is a lane. A ring of converted source rows (each row
//    converted once) beat converting at every tap on one thread (1216 columns 628 -> 692 rows:
//    4.8 -> 4.1 ms; 320 columns 173 -> 692: 1.29 -> 0.86 ms). Divided by columns among 8
//    threads, the 456-byte blocks first converted at every tap (below a 512-byte threshold),
//    which kept the rescale at 1.06 to 1.11 ms on 8 threads against 0.87 ms on 4; with the ring
//    for every block width it took 0.57 ms, identical bytes. The pass is now divided by bands of
//    destination rows instead (columns only when there are fewer than 8 rows per thread): every
//    thread's ring spans whole rows in strips up to about 128 KB of ring (512-byte strips were
//    slower: 4.8 ms), and each thread writes its own rows. The per-tap tiles keep a run-time
//    tap loop: unrolled for 4 taps the compiler spilled the converted bytes and the zoom pass
//    on 8 threads took 2.5 ms instead of 1.2 ms.
//  - Fresh memory: every call allocates its result and intermediate, and when the allocator
//    hands out newly mapped pages each first touch faults. Written by the column blocks of a
//    vertical pass, every page was touched by all threads at once: 1216 x 628 -> 1280 x 692 on
//    15 threads took 9.5 to 9.8 ms with fresh memory (6500 faults per call) against 1.9 ms with
//    memory in use. Bands of rows fault their pages in one thread each; the column division
//    first touches the destination page by page in contiguous blocks (3.0 ms fresh, 1300
//    faults), a parallel region of its own that the row bands do without.
//  - Rounding: the upper clamp in double, the lower one left to the saturating byte packs.
//  - The in-place blur enlarges straight into its image's array: no full-size temporary and no
//    2.6 MB copy per call at 1280 x 692.
//  - Every pass is two parallel regions (table, pixels). An empty region costs about 14 us with
//    15 threads, so small images are overhead-bound (16 x 16 -> 17 x 17: 11 us on one thread,
//    66 to 93 us on 8 to 14). On the shared machine, whenever other processes were runnable and
//    the team had 14 or 15 spinning threads, each region took about 10 ms (a scheduler time
//    slice): rescale 40 ms, blur 80 ms, against 2.5 and 2.8 ms with 14 threads a moment earlier.
//    That is the runtime's waiting policy meeting a busy machine (OMP_WAIT_POLICY=passive gave
//    4 to 13 ms), not the loops.
//  - Result at a quiet moment (load about 3), median of 3, 15 threads against 1: rescale
//    1216 x 628 -> 1280 x 692 bicubic 1.67 against 8.06 ms (4.8x), blur_in_place factor 4 at
//    1280 x 692 2.19 against 7.30 ms (3.3x). Even then the calling thread spent about a third
//    of its time waiting for the slowest thread of a region, which bounds the speed-up more
//    than the loops do.
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/resize/resize_kernels.h"

namespace imaging {

namespace {

using resize_detail::PackedTaps;

// The block of [0, count) that the calling thread of a parallel region owns under a static
// schedule: contiguous, sizes differing by at most one, the larger blocks first.
void static_block(std::int64_t count, std::int64_t* first, std::int64_t* end) {
    const std::int64_t threads = omp_get_num_threads();
    const std::int64_t thread = omp_get_thread_num();
    std::int64_t size = count / threads;
    std::int64_t extra = count % threads;
    if (thread < extra) {
        ++size;
        extra = 0;
    }
    *first = size * thread + extra;
    *end = *first + size;
}

struct Mode {
    bool single_channel;
    std::int32_t channel;
};

// Whether a pass can write every destination byte: depth 3 or 4, and in channel mode a channel
// below the depth.
bool pass_possible(int depth, Mode mode) {
    if (depth != 3 && depth != 4) return false;
    if (mode.single_channel && (mode.channel < 0 || mode.channel >= depth)) return false;
    return true;
}

// Builds the pass's table; false when the pass cannot write its destination.
bool prepare_pass(const GenericFilter* filter, std::uint32_t destination_length,
                  std::uint32_t source_length, int depth, Mode mode, PackedTaps* taps) {
    FilterWeights table;
    table.build(filter, destination_length, source_length);
    if (!pass_possible(depth, mode)) return false;
    if (table.count != static_cast<std::int32_t>(destination_length)) return false;
    if (source_length == 0) {
        taps->count = table.count;
        taps->taps = 0;
        return true;
    }
    resize_detail::pack_taps(table, source_length, taps);
    return true;
}

// Writes one byte of every memory page of [bytes, bytes + count) (each page by one thread, the
// pages in contiguous blocks), so that fresh pages fault in here rather than in the column
// blocks of a vertical pass, where every thread would touch every page at once. With freshly
// mapped memory and 15 threads that contention made the zoom rescale 9.8 ms instead of 3.0 ms;
// with memory already in use it costs one short parallel loop.
void touch_pages(std::uint8_t* bytes, std::int64_t count) {
    constexpr std::int64_t kPage = 4096;
    if (count < 16 * kPage) return;  // a few faults cannot contend for long; skip the loop
    const std::int64_t pages = (count + kPage - 1) / kPage;
    detail::for_each_index(pages, [&](std::int64_t page) {
        bytes[std::min(page * kPage, count - 1)] = 0;
    });
}

// Fewest destination rows per thread for a vertical pass divided by rows; the band's first rows
// convert the taps' source rows the previous band converted too.
constexpr std::int32_t kRowsPerBand = 8;

bool run_horizontal(const GenericFilter* filter, Mode mode, const std::uint8_t* source,
                    std::uint32_t rows, std::uint32_t source_length, int depth,
                    std::uint8_t* destination, std::uint32_t destination_length) {
    if (destination_length == 0) return true;  // no destination index, no table
    PackedTaps taps;
    if (!prepare_pass(filter, destination_length, source_length, depth, mode, &taps))
        return false;
    const std::int64_t in_row = static_cast<std::int64_t>(source_length) * depth;
    const std::int64_t out_row = static_cast<std::int64_t>(destination_length) * depth;
    const std::int64_t row_count = rows;
    if (taps.taps == 0) {  // empty source rows: every sum is 0
        detail::for_each_index(row_count, [&](std::int64_t r) {
            std::memset(destination + r * out_row, 0, static_cast<std::size_t>(out_row));
        });
        return true;
    }
    // The vector loops widen the source into per-thread scratch memory. Extreme reductions (one
    // group of four destination pixels spanning over 100,000 source pixels) would make it
    // outgrow any cache and, for long rows, the memory; they take the plain loop, which needs
    // none and gives the same bytes.
    constexpr std::int64_t max_scratch_doubles = (std::int64_t{1} << 24) / sizeof(double);
    const bool vector = !mode.single_channel && resize_detail::have_avx2() &&
                        resize_detail::horizontal_avx2_scratch(
                            taps, static_cast<std::int32_t>(source_length), depth) <=
                            max_scratch_doubles;
    // Rows are divided among the threads like a static-schedule loop; the vector loops take
    // their block four rows at a time.
#pragma omp parallel
    {
        std::int64_t first = 0;
        std::int64_t end = 0;
        static_block(row_count, &first, &end);
        if (vector) {
            resize_detail::horizontal_rows_avx2(source, destination, first, end,
                                                static_cast<std::int32_t>(source_length), depth,
                                                taps);
        } else {
            for (std::int64_t r = first; r < end; ++r) {
                const std::uint8_t* in = source + r * in_row;
                std::uint8_t* out = destination + r * out_row;
                if (mode.single_channel)
                    resize_detail::horizontal_row_channel(in, out, depth, mode.channel, taps);
                else
                    resize_detail::horizontal_row_portable(in, out, depth, taps);
            }
        }
    }
    return true;
}

bool run_vertical(const GenericFilter* filter, Mode mode, const std::uint8_t* source,
                  std::uint32_t columns, std::uint32_t source_length, int depth,
                  std::uint8_t* destination, std::uint32_t destination_length) {
    if (destination_length == 0) return true;
    PackedTaps taps;
    if (!prepare_pass(filter, destination_length, source_length, depth, mode, &taps))
        return false;
    const std::int64_t column_count = columns;
    const std::int64_t stride = column_count * depth;
    const auto row_count = static_cast<std::int32_t>(destination_length);
    if (taps.taps == 0) {
        std::memset(destination, 0, static_cast<std::size_t>(stride) * destination_length);
        return true;
    }
    const bool vector = !mode.single_channel && resize_detail::have_avx2();
    // Destination rows are divided among the threads like a static-schedule loop: each thread
    // writes whole rows of its own, so fresh pages fault in one thread at a time, and its ring
    // of converted source rows spans the full row width. Images too short for a band of a few
    // rows per thread are divided by columns instead, after their pages were touched in blocks.
    const bool by_rows = row_count >= kRowsPerBand * omp_get_max_threads();
    if (!by_rows) touch_pages(destination, stride * destination_length);
#pragma omp parallel
    {
        std::int64_t first = 0;
        std::int64_t end = column_count;
        std::int64_t first_row = 0;
        std::int64_t end_row = row_count;
        if (by_rows)
            static_block(row_count, &first_row, &end_row);
        else
            static_block(column_count, &first, &end);
        const auto rows_from = static_cast<std::int32_t>(first_row);
        const auto rows_to = static_cast<std::int32_t>(end_row);
        if (first < end && rows_from < rows_to) {
            if (mode.single_channel)
                resize_detail::vertical_block_channel(source, destination, depth, mode.channel,
                                                      column_count, first, end, taps, rows_from,
                                                      rows_to);
            else if (vector)
                resize_detail::vertical_block_avx2(source, destination, stride, first * depth,
                                                   end * depth, taps, rows_from, rows_to);
            else
                resize_detail::vertical_block_portable(source, destination, stride,
                                                       first * depth, end * depth, taps,
                                                       rows_from, rows_to);
        }
    }
    return true;
}

}  // namespace

ResizeEngine::ResizeEngine(const GenericFilter* filter) : filter(filter) {}

void ResizeEngine::set_channel_mode(bool enabled, std::uint8_t channel_index) {
    single_channel = enabled;
    channel = (enabled && channel_index >= 1 && channel_index <= 3) ? channel_index : 0;
}

void ResizeEngine::horizontal_pass(const std::uint8_t* source, std::uint32_t rows,
                                   std::uint32_t source_length, int depth,
                                   std::uint8_t* destination,
                                   std::uint32_t destination_length) const {
    run_horizontal(filter, Mode{single_channel, channel}, source, rows, source_length, depth,
                   destination, destination_length);
}

void ResizeEngine::vertical_pass(const std::uint8_t* source, std::uint32_t columns,
                                 std::uint32_t source_length, int depth,
                                 std::uint8_t* destination,
                                 std::uint32_t destination_length) const {
    run_vertical(filter, Mode{single_channel, channel}, source, columns, source_length, depth,
                 destination, destination_length);
}

namespace {

// What one resize of a non-empty source to a new size needs: checked sizes and the pass order.
struct Plan {
    const std::uint8_t* source = nullptr;
    std::uint32_t width = 0, height = 0, new_width = 0, new_height = 0;
    int depth = 0;
    std::uint32_t destination_bytes = 0;  // W x H x 4 + 1, as the engine allocates it
    std::uint32_t middle_bytes = 0;       // 0 when a single pass (or none) runs
    bool widen = false;
};

// The refusals of a resize that needs a pass: a depth or channel the passes cannot handle, no
// pixels, a byte count (result or intermediate) that does not fit in 32 bits, or a weight table
// that FilterWeights::build refuses (a negative, -0.0 or NaN filter width, or a table of 2^32
// bytes or more). Everything is checked before anything is allocated.
bool plan_resize(const GenericFilter* filter, const Fl_RGB_Image* image,
                 std::uint32_t new_width, std::uint32_t new_height, Mode mode, Plan* plan) {
    plan->width = static_cast<std::uint32_t>(image->w());
    plan->height = static_cast<std::uint32_t>(image->h());
    plan->depth = image->d();
    plan->new_width = new_width;
    plan->new_height = new_height;
    if (!pass_possible(plan->depth, mode)) return false;
    plan->source = detail::pixels_of(image);
    if (!plan->source) return false;
    if (!detail::checked_bytes(new_width, new_height, 4, &plan->destination_bytes, 1)) return false;
    // A pass builds a table for each axis that changes to a non-zero length.
    if (new_width != plan->width && new_width != 0 &&
        !resize_detail::weight_table_fits(filter, new_width, plan->width))
        return false;
    if (new_height != plan->height && new_height != 0 &&
        !resize_detail::weight_table_fits(filter, new_height, plan->height))
        return false;
    plan->widen = new_width > plan->width;
    if (new_width != plan->width && new_height != plan->height) {
        const bool fits =
            plan->widen
                ? detail::checked_bytes(plan->width, new_height, plan->depth, &plan->middle_bytes, 1)
                : detail::checked_bytes(plan->height, new_width, plan->depth, &plan->middle_bytes, 1);
        if (!fits) return false;
    }
    return true;
}

// Runs the passes of a plan in their order, into destination (W x H x d bytes at least). The
// second pass of two starts only when the first has written its intermediate, and a pass that
// cannot run fails before it writes, so destination is either complete or untouched.
bool run_plan(const GenericFilter* filter, Mode mode, const Plan& p, std::uint8_t* destination) {
    const std::uint32_t w = p.width, h = p.height;
    if (p.middle_bytes == 0) {
        return p.new_width != w
                   ? run_horizontal(filter, mode, p.source, h, w, p.depth, destination, p.new_width)
                   : run_vertical(filter, mode, p.source, w, h, p.depth, destination, p.new_height);
    }
    // The vertical pass always runs on the narrower of the two widths.
    const detail::PixelBuffer middle(detail::acquire_pixels(p.middle_bytes));
    if (!middle) return false;
    if (p.widen)
        return run_vertical(filter, mode, p.source, w, h, p.depth, middle.get(), p.new_height) &&
               run_horizontal(filter, mode, middle.get(), p.new_height, w, p.depth, destination,
                              p.new_width);
    return run_horizontal(filter, mode, p.source, h, w, p.depth, middle.get(), p.new_width) &&
           run_vertical(filter, mode, middle.get(), p.new_width, h, p.depth, destination,
                        p.new_height);
}

}  // namespace

Fl_RGB_Image* ResizeEngine::scale(const Fl_RGB_Image* image, std::uint32_t new_width,
                                  std::uint32_t new_height) const {
    if (!image) return nullptr;
    const int w = image->w();
    const int h = image->h();
    if (w <= 0 || h <= 0) return nullptr;
    if (new_width == static_cast<std::uint32_t>(w) && new_height == static_cast<std::uint32_t>(h)) {
        Fl_Image* copy = const_cast<Fl_RGB_Image*>(image)->copy(w, h);
        Fl_RGB_Image* result = dynamic_cast<Fl_RGB_Image*>(copy);
        if (!result) delete copy;
        return result;
    }
    const Mode mode{single_channel, channel};
    Plan plan;
    if (!plan_resize(filter, image, new_width, new_height, mode, &plan)) return nullptr;
    detail::PixelBuffer destination(detail::acquire_pixels(plan.destination_bytes));
    if (!destination || !run_plan(filter, mode, plan, destination.get())) return nullptr;
    return detail::wrap_pixels(destination.release(), static_cast<int>(new_width),
                               static_cast<int>(new_height), plan.depth);
}

namespace resize_detail {

bool scale_into(const ResizeEngine& engine, const Fl_RGB_Image* image, std::uint32_t new_width,
                std::uint32_t new_height, std::uint8_t* destination) {
    if (!image || !destination) return false;
    const int w = image->w();
    const int h = image->h();
    if (w <= 0 || h <= 0) return false;
    if (new_width == static_cast<std::uint32_t>(w) && new_height == static_cast<std::uint32_t>(h)) {
        const std::uint8_t* pixels = detail::pixels_of(image);
        if (!pixels) return false;
        std::memcpy(destination, pixels, static_cast<std::size_t>(w) * h * image->d());
        return true;
    }
    const Mode mode{engine.single_channel, engine.channel};
    Plan plan;
    if (!plan_resize(engine.filter, image, new_width, new_height, mode, &plan)) return false;
    return run_plan(engine.filter, mode, plan, destination);
}

}  // namespace resize_detail

}  // namespace imaging
