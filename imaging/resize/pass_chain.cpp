// The passes of a resize (or of several resizes in a row, like the blur's shrink and enlargement)
// as one sequence of loops on the pool (parallel_loop.h): the weight tables of all of them in one
// loop, their tap layouts in a second, then the passes in order, each a loop of its own.
//
// Design note. Each pass used to build its table with FilterWeights::build (a parallel loop of its
// own) and then run its pixels in another; the tables of all passes balance better in one loop
// than each on its own, and the benchmark frame's blur passes (320 x 173) run for only a few tens
// of microseconds, so every loop saved counts.
//
// The tables are the same numbers as FilterWeights::build gives (the same row computation,
// compute_weight_row) and the tap layouts the same (the same per-row helpers, the tap count the
// longest span over the table), so no byte changes. Which thread computes which chunk never
// changes a byte either: every chunk writes its own rows or columns only.
#include "imaging/resize/pass_chain.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/detail.h"
#include "imaging/resize/chunk_split.h"
#include "imaging/resize/resize_kernels.h"
#include "imaging/resize/table_memory.h"

namespace imaging {
namespace resize_detail {

namespace {

// Fewest destination rows per thread for a vertical pass divided by rows; the band's first rows
// convert the taps' source rows the previous band converted too.
constexpr std::int32_t kRowsPerBand = 8;

// The vector loops widen the source into per-thread scratch memory. Extreme reductions (one
// group of four destination pixels spanning over 100,000 source pixels) would make it outgrow
// any cache and, for long rows, the memory; they take the plain loop, which needs none and gives
// the same bytes.
constexpr std::int64_t kMaxScratchDoubles = (std::int64_t{1} << 24) / sizeof(double);

// Scratch doubles one thread may need for a pass's vector loop, known before its table is: the
// horizontal loop widens at most one group of four destination pixels' span (or kSpanPixels),
// which lies within 3 / scale + 2 windows of source pixels; the vertical ring holds at most
// window_size converted strips. An estimate too small only sends a chunk to the loop that needs
// no scratch (same bytes); the vector loops check their own need.
std::int64_t scratch_bound(const PassSpec& s, const WeightShape& shape, PassMode mode) {
    if (mode.single_channel || !detail::cpu_has_avx2()) return 0;
    if (s.horizontal) {
        const double group = std::ceil(3.0 * shape.inverse) + 2.0 * shape.window_size + 4.0;
        const double span = std::min<double>(s.source_length, std::max(256.0, group));
        return std::min<std::int64_t>(kMaxScratchDoubles,
                                      4 * std::int64_t{s.depth} * static_cast<std::int64_t>(span));
    }
    const std::int64_t span = std::int64_t{s.lines} * s.depth;
    const std::int32_t most = std::min<std::int64_t>(
        {std::int64_t{shape.window_size}, std::int64_t{s.source_length}, std::int64_t{512}});
    std::int64_t need = 0;
    for (std::int32_t taps = 1; taps <= most; ++taps)
        need = std::max(need, vertical_avx2_scratch(taps, span));
    return need;
}

// A pass with what it needs before its loops start.
struct Prepared {
    PassSpec desc;
    bool skip = false;     // destination length 0
    bool zeros = false;    // source length 0: every sum is 0
    bool by_rows = false;  // vertical: divided by destination rows (else by columns)
    WeightShape shape;
    std::int64_t first_index = 0;  // of its table rows in the chain's table loop
    WeightRow* rows = nullptr;  // in the chain's block, like the rest of its table
    double* storage = nullptr;
    PackedTaps taps;
    std::int8_t* exact = nullptr;  // kExactBytes per index (see resize_kernels.h)
};

// The threads a chain runs on (the team its per-thread scratch was sized for) and each thread's
// scratch, indexed by detail::worker_slot().
struct ChainThreads {
    int team = 1;
    double* scratch_base = nullptr;
    std::int64_t scratch_doubles = 0;

    KernelScratch scratch() const {
        KernelScratch s;
        if (scratch_base) {
            s.doubles = scratch_base + scratch_doubles * detail::worker_slot();
            s.capacity = scratch_doubles;
        }
        return s;
    }
};

// About the bytes a pass's loop reads and writes, counting every tap: what decides whether it is
// worth sharing among the threads.
std::int64_t pass_work(const Prepared& p) {
    const PassSpec& s = p.desc;
    return std::int64_t{s.lines} * s.depth * s.destination_length * std::max(1, p.taps.taps);
}

bool has_table(const Prepared& p) { return !p.skip && !p.zeros; }

void zero_rows(const Prepared& p, const ChainThreads& threads) {
    const PassSpec& s = p.desc;
    const std::int64_t row_bytes = static_cast<std::int64_t>(
        s.horizontal ? s.destination_length : s.lines) * s.depth;
    const std::int64_t rows = s.horizontal ? s.lines : s.destination_length;
    detail::for_each_range(
        rows, rows * row_bytes,
        [&](std::int64_t first, std::int64_t end) {
            std::memset(s.destination + first * row_bytes, 0,
                        static_cast<std::size_t>((end - first) * row_bytes));
        },
        threads.team);
}

// Calls body(first, end, scratch) for chunks of [0, count) in whole units, on the chain's threads.
template <class Body>
void for_each_chunk(const Prepared& p, const ChainThreads& threads, std::int64_t count,
                    std::int64_t unit, const Body& body) {
    const std::int64_t chunks =
        detail::piece_count((count + unit - 1) / unit, pass_work(p), threads.team);
    detail::for_each_piece(
        chunks,
        [&](std::int64_t c) {
            std::int64_t first = 0;
            std::int64_t end = 0;
            chunk_range(count, unit, chunks, c, &first, &end);
            if (first < end) body(first, end, threads.scratch());
        },
        threads.team);
}

void horizontal_block(const Prepared& p, PassMode mode, const ChainThreads& threads, bool exact) {
    const PassSpec& s = p.desc;
    const bool vector = !mode.single_channel && detail::cpu_has_avx2() &&
                        horizontal_avx2_scratch(p.taps, static_cast<std::int32_t>(s.source_length),
                                                s.depth) <= threads.scratch_doubles &&
                        threads.scratch_base;
    const std::int64_t in_row = static_cast<std::int64_t>(s.source_length) * s.depth;
    const std::int64_t out_row = static_cast<std::int64_t>(s.destination_length) * s.depth;
    // Chunks of whole groups of four rows, which the vector loops take together.
    for_each_chunk(p, threads, s.lines, 4,
                   [&](std::int64_t first, std::int64_t end, KernelScratch scratch) {
        if (exact) {
            horizontal_rows_exact_avx2(s.source, s.destination, first, end, in_row * s.lines,
                                       static_cast<std::int32_t>(s.source_length), s.depth,
                                       p.taps, p.exact);
            return;
        }
        if (vector) {
            horizontal_rows_avx2(s.source, s.destination, first, end,
                                 static_cast<std::int32_t>(s.source_length), s.depth, p.taps,
                                 scratch);
            return;
        }
        for (std::int64_t r = first; r < end; ++r) {
            const std::uint8_t* in = s.source + r * in_row;
            std::uint8_t* out = s.destination + r * out_row;
            if (mode.single_channel)
                horizontal_row_channel(in, out, s.depth, mode.channel, p.taps);
            else
                horizontal_row_portable(in, out, s.depth, p.taps);
        }
    });
}

// Writes one byte of every memory page of the destination (each page by one thread, the pages
// in contiguous ranges), so that fresh pages fault in here rather than in the column chunks of a
// vertical pass, where every thread would touch every page at once. With freshly mapped memory
// and 15 threads that contention made the zoom rescale 9.8 ms instead of 3.0 ms.
void touch_pages(std::uint8_t* bytes, std::int64_t count, int team) {
    constexpr std::int64_t kPage = 4096;
    const std::int64_t pages = (count + kPage - 1) / kPage;
    detail::for_each_index(
        pages, count, [=](std::int64_t page) { bytes[std::min(page * kPage, count - 1)] = 0; },
        team);
}

void vertical_rows(const Prepared& p, PassMode mode, KernelScratch scratch, bool exact,
                   std::int64_t first, std::int64_t end, std::int64_t first_row,
                   std::int64_t end_row) {
    const PassSpec& s = p.desc;
    const std::int64_t column_count = s.lines;
    const std::int64_t stride = column_count * s.depth;
    const auto rows_from = static_cast<std::int32_t>(first_row);
    const auto rows_to = static_cast<std::int32_t>(end_row);
    if (first >= end || rows_from >= rows_to) return;
    if (mode.single_channel)
        vertical_block_channel(s.source, s.destination, s.depth, mode.channel, column_count,
                               first, end, p.taps, rows_from, rows_to);
    else if (exact)
        vertical_block_exact_avx2(s.source, s.destination, stride, first * s.depth, end * s.depth,
                                  p.taps, p.exact, scratch, rows_from, rows_to);
    else if (detail::cpu_has_avx2())
        vertical_block_avx2(s.source, s.destination, stride, first * s.depth, end * s.depth,
                            p.taps, scratch, rows_from, rows_to);
    else
        vertical_block_portable(s.source, s.destination, stride, first * s.depth, end * s.depth,
                                p.taps, rows_from, rows_to);
}

void vertical_block(const Prepared& p, PassMode mode, const ChainThreads& threads, bool exact) {
    const PassSpec& s = p.desc;
    const std::int64_t column_count = s.lines;
    if (p.by_rows) {
        for_each_chunk(p, threads, s.destination_length, 1,
                       [&](std::int64_t first_row, std::int64_t end_row, KernelScratch scratch) {
                           vertical_rows(p, mode, scratch, exact, 0, column_count, first_row,
                                         end_row);
                       });
        return;
    }
    // A few faults cannot contend for long; small destinations skip the loop.
    const std::int64_t bytes = column_count * s.depth * s.destination_length;
    if (bytes >= 16 * 4096 && detail::piece_count(column_count, pass_work(p), threads.team) > 1)
        touch_pages(s.destination, bytes, threads.team);
    for_each_chunk(p, threads, column_count, 1,
                   [&](std::int64_t first, std::int64_t end, KernelScratch scratch) {
                       vertical_rows(p, mode, scratch, exact, first, end, 0,
                                     s.destination_length);
                   });
}

}  // namespace

bool pass_possible(int depth, PassMode mode) {
    if (depth != 3 && depth != 4) return false;
    if (mode.single_channel && (mode.channel < 0 || mode.channel >= depth)) return false;
    return true;
}

namespace {

// The one block a chain allocates: 64 bytes of alignment slack, then, each part 64-byte
// aligned, the tables and every thread's scratch.
struct ChainLayout {
    int threads = 1;
    std::int64_t table_rows = 0;
    std::size_t table_bytes = 0;
    std::int64_t scratch_doubles = 0;  // per thread
    std::uint64_t total = 0;
};

// Fills prepared[0 .. count) and the layout for passes; false when a pass cannot run (its depth
// or channel, a weight table FilterWeights::build refuses) or when the block would need 2^32
// bytes or more, the limit of every array the toolkit allocates.
bool plan_chain(const PassSpec* passes, int count, PassMode mode, Prepared* prepared,
                ChainLayout* layout) {
    if (count < 1 || count > kMaxChainPasses) return false;
    const int threads = detail::team_size();
    for (int i = 0; i < count; ++i) {
        Prepared& p = prepared[i];
        p.desc = passes[i];
        if (p.desc.destination_length == 0) {  // no destination index, no table
            p.skip = true;
            continue;
        }
        if (!shape_weight_table(p.desc.filter, p.desc.destination_length, p.desc.source_length,
                                &p.shape))
            return false;
        if (!pass_possible(p.desc.depth, mode)) return false;
        p.zeros = p.desc.source_length == 0;
        // Destination rows are divided among the threads like a static-schedule loop: each
        // thread writes whole rows of its own, so fresh pages fault in one thread at a time, and
        // its ring of converted source rows spans the full row width. Images too short for a
        // band of a few rows per thread are divided by columns instead.
        p.by_rows = static_cast<std::int64_t>(p.desc.destination_length) >=
                    std::int64_t{kRowsPerBand} * threads;
    }
    // Sizes in 64 bits: each table fits in 32 bits (shape_weight_table), their sum need not.
    std::uint64_t doubles = 0;
    std::int64_t scratch = 0;
    std::int64_t rows = 0;
    for (int i = 0; i < count; ++i) {
        Prepared& p = prepared[i];
        if (!has_table(p)) continue;
        p.first_index = rows;
        rows += p.shape.count;
        doubles += table_doubles(p.shape);
        scratch = std::max(scratch, scratch_bound(p.desc, p.shape, mode));
    }
    layout->threads = threads;
    layout->table_rows = rows;
    layout->scratch_doubles = (scratch + 7) / 8 * 8;
    const std::uint64_t table_bytes = (doubles * sizeof(double) + 63) / 64 * 64;
    layout->total = 64 + table_bytes +
                    static_cast<std::uint64_t>(layout->scratch_doubles) * threads * sizeof(double);
    if (layout->total > UINT64_C(0xFFFFFFFF)) return false;
    layout->table_bytes = static_cast<std::size_t>(table_bytes);
    return true;
}

}  // namespace

bool chain_block_bytes(const PassSpec* passes, int count, PassMode mode, std::uint64_t* bytes) {
    Prepared prepared[kMaxChainPasses];
    ChainLayout layout;
    const bool fits = plan_chain(passes, count, mode, prepared, &layout);
    if (layout.total > 0) *bytes = layout.total;
    return fits;
}

bool run_pass_chain(const PassSpec* passes, int count, PassMode mode) {
    Prepared prepared[kMaxChainPasses];
    ChainLayout layout;
    if (!plan_chain(passes, count, mode, prepared, &layout)) return false;
    // Everything that can throw is allocated here, before the loops, in one block. Nothing
    // inside them allocates.
    const std::int64_t table_rows = layout.table_rows;
    const TableMemory block(layout.total);
    char* const base = block.base();
    ChainThreads threads;
    threads.team = layout.threads;
    threads.scratch_doubles = layout.scratch_doubles;
    threads.scratch_base = layout.scratch_doubles > 0
                               ? reinterpret_cast<double*>(base + layout.table_bytes)
                               : nullptr;
    double* next = reinterpret_cast<double*>(base);
    for (int i = 0; i < count; ++i) {
        Prepared& p = prepared[i];
        if (!has_table(p)) continue;
        next = place_table(p.shape, next, &p.rows, &p.storage, &p.taps, &p.exact);
    }
    // Finds the pass and row of an index of the chain's table loop.
    auto locate = [&prepared, count](std::int64_t index, std::int64_t* row) {
        int pass = 0;
        while (pass + 1 < count &&
               (!has_table(prepared[pass]) ||
                index >= prepared[pass].first_index + prepared[pass].shape.count))
            ++pass;
        *row = index - prepared[pass].first_index;
        return pass;
    };
    // Per pass: the longest span, the indices without exact coefficients and those whose sums
    // may be large. Each range adds its own counts once.
    std::atomic<std::int32_t> longest[kMaxChainPasses] = {{1}, {1}, {1}, {1}};
    std::atomic<std::int64_t> inexact[kMaxChainPasses] = {{0}, {0}, {0}, {0}};
    std::atomic<std::int64_t> large[kMaxChainPasses] = {{0}, {0}, {0}, {0}};
    const std::int64_t table_work = static_cast<std::int64_t>(layout.table_bytes);
    detail::for_each_range(
        table_rows, table_work,
        [&](std::int64_t first, std::int64_t end) {
            std::int32_t most[kMaxChainPasses] = {1, 1, 1, 1};
            for (std::int64_t index = first; index < end; ++index) {
                std::int64_t row = 0;
                const int pass = locate(index, &row);
                Prepared& p = prepared[pass];
                ::new (static_cast<void*>(p.rows + row)) WeightRow;
                compute_weight_row(p.shape, row, p.storage + row * p.shape.stride, &p.rows[row]);
                most[pass] = std::max(most[pass], nonzero_span(p.rows[row], &p.taps.start[row]));
            }
            for (int i = 0; i < kMaxChainPasses; ++i) {
                std::int32_t seen = longest[i].load(std::memory_order_relaxed);
                while (seen < most[i] && !longest[i].compare_exchange_weak(seen, most[i])) {
                }
            }
        },
        threads.team);
    for (int i = 0; i < count; ++i)
        if (has_table(prepared[i])) prepared[i].taps.taps = longest[i].load();
    detail::for_each_range(
        table_rows, table_work,
        [&](std::int64_t first, std::int64_t end) {
            std::int64_t not_exact[kMaxChainPasses] = {0, 0, 0, 0};
            std::int64_t not_small[kMaxChainPasses] = {0, 0, 0, 0};
            for (std::int64_t index = first; index < end; ++index) {
                std::int64_t row = 0;
                const int pass = locate(index, &row);
                Prepared& p = prepared[pass];
                const std::int32_t taps = p.taps.taps;
                place_taps(p.rows[row], p.taps.start[row], p.desc.source_length, taps,
                           &p.taps.start[row], p.taps.weights.get() + row * taps);
                if (!exact_coefficients(p.taps.weights.get() + row * taps, taps,
                                        p.exact + row * kExactBytes))
                    ++not_exact[pass];
                if (!small_sums_row(p.taps.weights.get() + row * taps, taps)) ++not_small[pass];
            }
            for (int i = 0; i < kMaxChainPasses; ++i) {
                if (not_exact[i]) inexact[i].fetch_add(not_exact[i]);
                if (not_small[i]) large[i].fetch_add(not_small[i]);
            }
        },
        threads.team);
    for (int i = 0; i < count; ++i)
        if (has_table(prepared[i])) prepared[i].taps.small_sums = large[i].load() == 0;
    for (int i = 0; i < count; ++i) {
        const Prepared& p = prepared[i];
        if (p.skip) continue;
        // The integer loops when nearly every index is exact (the others take the double loops,
        // a horizontal pass's one pixel at a time).
        const bool exact = !mode.single_channel && detail::cpu_has_avx2() &&
                           p.taps.taps <= kExactMaxTaps && inexact[i].load() * 8 <= p.taps.count;
        if (p.zeros)
            zero_rows(p, threads);
        else if (p.desc.horizontal)
            horizontal_block(p, mode, threads, exact);
        else
            vertical_block(p, mode, threads, exact);
    }
    return true;
}

}  // namespace resize_detail
}  // namespace imaging
