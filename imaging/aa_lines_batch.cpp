// draw_lines_aa: an ordered list of anti-aliased lines, painted by the pool's threads at once with
// exactly the bytes of the same draw_line_aa calls made one after another.
//
// The image is cut into horizontal bands (a few per thread, handed out dynamically so that busy
// bands do not hold up the rest); a band is painted by one thread, which paints every line of the
// list in order but only inside the band's rows. That keeps each pixel's blends in list order.
//
// A line's minor position is accumulated by adding its gradient step after step, so a band in the
// middle of a line cannot compute it directly: it needs the sum of all the additions before it.
// Instead of every band repeating that walk, each line is walked once beforehand (in parallel over
// the lines) and its minor position is stored every few steps, from the first step whose major
// position lies inside the image (the steps before it are added up by advance_exactly, in a time
// that does not depend on their number). A band then starts from the last stored position before
// its rows and adds at most a few steps more: the same additions in the same order, hence the same
// floats. Lines whose painted rows miss a band are skipped outright.
//
// Working storage: per line a set-up and a row span, and one float per checkpoint_spacing steps
// inside the image, so at most max(width, height) / 16 + 1 floats per line. Lines are taken in
// consecutive passes that hold at most lines_per_pass lines and checkpoint_budget floats, sized
// for the largest pass before the first one paints. The storage is a block the calling thread
// keeps (thread_scratch.h) and reuses at its next call, so that frames do not allocate and
// concurrent callers on different images share nothing.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "imaging/aa_lines_detail.h"
#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/thread_scratch.h"

namespace imaging {
namespace {

using detail::AaLineWalk;

constexpr std::int64_t checkpoint_spacing = 16;  // steps between stored minor positions
// Two bands per thread let the dynamic hand-out even out busy and idle parts of the image. More
// bands cost more: every band a line crosses starts it again from a stored position (40,000
// random lines on 1280 x 692, one thread: 22 bands of 32 rows took 1.35 times as long as 2 bands,
// which matched the plain calls). Bands are only made smaller than that to keep their pixels
// (a steep line touches a new row at every step) within a core's own 1 MB cache.
constexpr std::int64_t max_band_bytes = std::int64_t{512} << 10;
constexpr int min_bands_per_thread = 2;
// Bounds of one pass: lines, and stored positions (8 MB).
constexpr std::size_t lines_per_pass = std::size_t{1} << 16;
constexpr std::size_t checkpoint_budget = std::size_t{1} << 21;
// Lines looked ahead when fetching stored positions.
constexpr std::int64_t prefetch_distance = 16;

// A line during the preparation.
struct PreparedLine {
    AaLineWalk walk;
    std::int64_t begin = 0;  // steps begin .. reach - 1 can paint inside the image
    std::int64_t reach = 0;
};

// What the bands read of a line, 32 bytes: its rows, and its walk from the first stored step.
struct BandLine {
    std::int32_t low = INT32_MAX;   // rows it can paint, inclusive, clipped to -1 .. height;
    std::int32_t high = INT32_MIN;  // the default span is empty and misses every band
    std::int32_t first = 0;         // major position of stored[0]
    std::int32_t steps = 0;         // steps from there that can paint
    float gradient = 0.0f;
    Rgba color = 0;
    float start = 0.0f;             // stored[0], kept here: a band then reads the stored
                                    // positions of a line at most once or twice (cache misses
                                    // there took a third of the bands' time)
    std::uint32_t checkpoints : 31;  // index of stored[0]
    std::uint32_t shallow : 1;
    BandLine() : checkpoints(0), shallow(0) {}
};
static_assert(sizeof(BandLine) == 32, "a band's pass over all lines reads 32 bytes per line");

// The working storage of one call, in one block the calling thread keeps (thread_scratch.h).
struct Scratch {
    PreparedLine* prepared;
    BandLine* band_lines;
    float* stored;
};
// A block above this (a list beyond the pass bounds cannot need one) is not kept.
constexpr std::size_t kKeptBytes = std::size_t{16} << 20;

// Bytes of a block for passes of at most `lines` lines and `positions` stored positions, and its
// parts.
std::size_t scratch_bytes(std::size_t lines, std::size_t positions) {
    return lines * (sizeof(PreparedLine) + sizeof(BandLine)) + positions * sizeof(float);
}
Scratch scratch_in(void* block, std::size_t lines) {
    char* p = static_cast<char*>(block);
    Scratch s;
    s.band_lines = reinterpret_cast<BandLine*>(p);  // 32-byte records first: the strictest
    s.prepared = reinterpret_cast<PreparedLine*>(p + lines * sizeof(BandLine));
    s.stored = reinterpret_cast<float*>(p + lines * (sizeof(BandLine) + sizeof(PreparedLine)));
    return s;
}

std::int64_t stored_positions(std::int64_t steps) {
    return (steps + checkpoint_spacing - 1) / checkpoint_spacing;
}

// The steps whose major position lies in 0 .. limit - 1 (the earlier ones outside the image still
// have to be walked: see walk_and_store).
void set_up(PreparedLine& line, const AaLine& request, int width, int height) {
    line.walk = detail::set_up_line_aa(request.x1, request.y1, request.x2, request.y2, request.color);
    const AaLineWalk& walk = line.walk;
    const std::int64_t limit = walk.shallow ? width : height;
    if (walk.steps == 0 || walk.first >= limit || walk.first + walk.steps - 1 < 0) {
        line.begin = line.reach = 0;
        return;
    }
    line.begin = std::max<std::int64_t>(0, -walk.first);
    line.reach = std::min(walk.steps, limit - walk.first);
}

// Lines walked side by side by walk_lines: their additions are independent, so the processor
// (and the compiler's vector code, one lane per line) overlaps them instead of waiting on one
// chain of dependent additions per line. Each lane still adds its own gradient to its own
// position one step after another, so the floats are those of the plain walk.
constexpr int walk_lanes = 8;

// The band record of a line whose positions stored[0 .. kept - 1] were walked from begin;
// `left` when the walk stopped there because the line had left the image across its minor axis
// for good, at position `beyond`.
BandLine finish_line(const PreparedLine& line, std::uint32_t checkpoints, const float* stored,
                     std::int64_t kept, bool left, float beyond, int height) {
    const AaLineWalk& walk = line.walk;
    BandLine out;
    out.first = static_cast<std::int32_t>(walk.first + line.begin);  // inside 0 .. limit - 1
    out.gradient = walk.gradient;
    out.color = walk.color;
    out.checkpoints = checkpoints;
    out.shallow = walk.shallow ? 1 : 0;
    std::int64_t steps = line.reach - line.begin;
    if (steps <= 0 || kept == 0) return out;
    out.start = stored[0];
    float extreme = beyond;  // a position at or beyond the last step that can paint
    if (left)
        steps = kept * checkpoint_spacing;
    else
        extreme = detail::advance_few(stored[kept - 1], walk.gradient,
                                      steps - 1 - (kept - 1) * checkpoint_spacing);
    out.steps = static_cast<std::int32_t>(steps);
    double low, high;
    if (!walk.shallow) {
        low = out.first;
        high = static_cast<double>(out.first) + static_cast<double>(steps - 1);
    } else {
        // Rows floor(c) and floor(c) + 1 of every step, c running monotonically.
        low = std::floor(std::min<double>(stored[0], extreme));
        high = std::floor(std::max<double>(stored[0], extreme)) + 1.0;
    }
    // Clipped in double: the positions of a line far outside lie beyond int32's range.
    const auto clip = [height](double row) {
        return static_cast<std::int32_t>(std::min(std::max(row, -1.0), static_cast<double>(height)));
    };
    out.low = clip(low);
    out.high = clip(high);
    return out;
}

// Walks lines[0 .. n - 1] (n <= walk_lanes) once, storing each one's minor position every
// checkpoint_spacing steps from its begin at stored + out[l].checkpoints, and stops a line where
// it leaves the image across its minor axis for good (both pixels outside, moving away); then
// fills in their band records.
void walk_lines(const PreparedLine* lines, int n, BandLine* out, float* stored, int width,
                int height) {
    float c[walk_lanes] = {};
    float g[walk_lanes] = {};
    std::int64_t count[walk_lanes] = {};
    std::int64_t kept[walk_lanes] = {};
    bool left[walk_lanes] = {};
    float beyond[walk_lanes] = {};
    std::int64_t longest = 0;
    for (int l = 0; l < n; ++l) {
        const PreparedLine& line = lines[l];
        count[l] = stored_positions(line.reach - line.begin);
        g[l] = line.walk.gradient;
        if (count[l] > 0) c[l] = detail::advance_exactly(line.walk.start, g[l], line.begin);
        longest = std::max(longest, count[l]);
    }
    for (std::int64_t q = 0; q < longest; ++q) {
        if (q > 0) {
            for (std::int64_t s = 0; s < checkpoint_spacing; ++s)
                for (int l = 0; l < walk_lanes; ++l) c[l] = c[l] + g[l];
        }
        for (int l = 0; l < n; ++l) {
            if (left[l] || q >= count[l]) continue;
            const bool forward = g[l] >= 0.0f;
            const double minor_end = lines[l].walk.shallow ? height : width;
            if (forward ? static_cast<double>(c[l]) >= minor_end : static_cast<double>(c[l]) < -1.0) {
                left[l] = true;
                beyond[l] = c[l];
                continue;
            }
            stored[out[l].checkpoints + q] = c[l];
            kept[l] = q + 1;
        }
    }
    for (int l = 0; l < n; ++l) {
        const std::uint32_t offset = out[l].checkpoints;
        out[l] = finish_line(lines[l], offset, stored + offset, kept[l], left[l], beyond[l], height);
    }
}

// The stored position a band of rows row_begin .. row_end - 1 starts from (up to the drift of a
// shallow line's floats from its exact position, see last_stored_before).
std::int64_t estimated_checkpoint(const BandLine& line, int row_begin, int row_end) {
    const std::int64_t n = stored_positions(line.steps);
    if (n <= 1) return 0;
    if (!line.shallow)
        return std::min(n - 1, std::max<std::int64_t>(0, std::int64_t{row_begin} - line.first) /
                                   checkpoint_spacing);
    const bool forward = line.gradient >= 0.0f;
    const double target = forward ? row_begin - 1.0 : static_cast<double>(row_end);
    const double estimate = (target - line.start) / line.gradient / checkpoint_spacing;
    if (!(estimate >= 1.0)) return 0;  // also NaN
    return estimate < static_cast<double>(n) ? static_cast<std::int64_t>(estimate) : n - 1;
}

// The last stored position of a shallow line from which on every step is still before the band
// (or 0): the steps up to it cannot paint in the band, c only moving toward it. Found from the
// position the exact line has there and corrected by the stored floats, which drift from it by
// far less than a row within the image.
std::int64_t last_stored_before(const BandLine& line, const float* stored, int row_begin, int row_end) {
    const bool forward = line.gradient >= 0.0f;
    const auto before_band = [&](float c) {
        return forward ? static_cast<double>(c) < static_cast<double>(row_begin) - 1.0
                       : static_cast<double>(c) >= static_cast<double>(row_end);
    };
    const std::int64_t n = stored_positions(line.steps);
    std::int64_t q = estimated_checkpoint(line, row_begin, row_end);
    while (q > 0 && !before_band(stored[q])) --q;
    while (q + 1 < n && before_band(stored[q + 1])) ++q;
    return q;
}

// Paints the part of one line that lies in rows row_begin .. row_end - 1.
void paint_in_band(Fl_RGB_Image* image, const BandLine& line, const float* stored, int row_begin,
                   int row_end) {
    std::int64_t step = 0;
    if (!line.shallow)
        step = std::max<std::int64_t>(0, std::int64_t{row_begin} - line.first);  // the band's first row
    else
        step = last_stored_before(line, stored, row_begin, row_end) * checkpoint_spacing;
    if (step >= line.steps) return;  // e.g. the line leaves the image before the band
    const std::int64_t q = step / checkpoint_spacing;
    AaLineWalk walk;
    walk.shallow = line.shallow;
    walk.first = line.first;
    walk.steps = line.steps;
    walk.start = line.start;
    walk.gradient = line.gradient;
    walk.color = line.color;
    const float c = detail::advance_few(q == 0 ? line.start : stored[q], line.gradient,
                                        step - q * checkpoint_spacing);
    detail::paint_line_aa(image, walk, step, c, row_begin, row_end);
}

// An upper bound of the positions a line stores (see walk_lines): one per checkpoint_spacing
// steps inside the image, whose count is at most the image's longer side and at most the
// set-up's steps, which lie within its longer extent in floats plus 2. Known without the set-up,
// so the storage is sized before the region.
std::int64_t stored_bound(const AaLine& line, int width, int height) {
    const auto extent = [](std::int32_t a, std::int32_t b) {
        return std::fabs(static_cast<double>(static_cast<float>(b)) - static_cast<float>(a));
    };
    const double steps = std::max(extent(line.x1, line.x2), extent(line.y1, line.y2)) + 2.0;
    const double side = std::max(width, height);
    return stored_positions(static_cast<std::int64_t>(std::min(steps, side)));
}

// The lines of a pass from lines[0]: at most lines_per_pass, and as many as the budget of stored
// positions takes by their bounds (at least one). *positions receives the bound of their sum.
std::size_t pass_lines(const AaLine* lines, std::size_t count, int width, int height,
                       std::size_t* positions) {
    const std::size_t most = std::min(lines_per_pass, count);
    std::size_t total = 0;
    std::size_t i = 0;
    for (; i < most; ++i) {
        const auto bound = static_cast<std::size_t>(stored_bound(lines[i], width, height));
        if (i > 0 && total + bound > checkpoint_budget) break;
        total += bound;
    }
    *positions = total;
    return i;
}

// Paints lines[0 .. count - 1] band by band (see the top of the file), their positions stored in
// s (sized for them before the call: nothing in the region allocates).
void draw_pass(Fl_RGB_Image* image, const AaLine* lines, std::size_t count, int bands,
               const Scratch& s) {
    const int width = image->w();
    const int height = image->h();
    const auto n = static_cast<std::int64_t>(count);
    detail::for_each_index(n, [&](std::int64_t i) {
        ::new (static_cast<void*>(s.prepared + i)) PreparedLine;
        set_up(s.prepared[i], lines[i], width, height);
    });

    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const PreparedLine& line = s.prepared[i];
        ::new (static_cast<void*>(s.band_lines + i)) BandLine;
        s.band_lines[i].checkpoints = static_cast<std::uint32_t>(total);
        total += static_cast<std::size_t>(stored_positions(line.reach - line.begin));
    }

    // Groups of walk_lanes lines, eight groups a piece.
    const std::int64_t groups = (n + walk_lanes - 1) / walk_lanes;
    detail::for_each_piece((groups + 7) / 8, [&](std::int64_t piece) {
        for (std::int64_t group = piece * 8; group < std::min(groups, piece * 8 + 8); ++group) {
            const std::int64_t i = group * walk_lanes;
            walk_lines(s.prepared + i, static_cast<int>(std::min<std::int64_t>(walk_lanes, n - i)),
                       s.band_lines + i, s.stored, width, height);
        }
    });

    detail::for_each_piece(bands, [&](std::int64_t band) {
        const auto row_begin = static_cast<int>(std::int64_t{height} * band / bands);
        const auto row_end = static_cast<int>(std::int64_t{height} * (band + 1) / bands);
        // The stored positions of the lines a band needs lie far apart: fetched a few lines
        // ahead, they arrive before they are needed (their cache misses were a third of the
        // bands' time).
        std::int64_t ahead = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            for (; ahead < n && ahead <= i + prefetch_distance; ++ahead) {
                const BandLine& next = s.band_lines[ahead];
                if (next.high < row_begin || next.low >= row_end) continue;
                __builtin_prefetch(s.stored + next.checkpoints +
                                   estimated_checkpoint(next, row_begin, row_end));
            }
            const BandLine& line = s.band_lines[i];
            if (line.high < row_begin || line.low >= row_end) continue;
            paint_in_band(image, line, s.stored + line.checkpoints, row_begin, row_end);
        }
    });
}

// Whether the lines take fewer than kFewSteps steps inside the image in all (each counted as its
// longer extent, clipped to the image's width plus height, which bounds any line's steps inside
// it). The benchmark frame's single segment (4 lines) took 0.008 ms as plain calls on one thread
// and 0.03 to 0.2 ms through the bands on 8, whose region and barriers alone cost more.
constexpr std::int64_t kFewSteps = 16384;
bool few_steps(const Fl_RGB_Image* image, const AaLine* lines, std::size_t count) {
    const std::int64_t bound = std::int64_t{image->w()} + image->h();
    std::int64_t steps = 0;
    for (std::size_t i = 0; i < count && steps < kFewSteps; ++i) {
        const std::int64_t dx = std::llabs(std::int64_t{lines[i].x2} - lines[i].x1);
        const std::int64_t dy = std::llabs(std::int64_t{lines[i].y2} - lines[i].y1);
        steps += std::min(std::max(dx, dy) + 1, bound);
    }
    return steps < kFewSteps;
}

// The route of the calling thread's last draw_lines_aa call (trivially destructible: calls at
// exit may still set it).
thread_local detail::LinesRoute last_route = detail::LinesRoute::none;

}  // namespace

detail::LinesRoute detail::last_lines_route() { return last_route; }

void draw_lines_aa(Fl_RGB_Image* image, const AaLine* lines, std::size_t count) {
    last_route = detail::LinesRoute::none;
    if (!lines || count == 0 || !detail::mutable_pixels_of(image)) return;
    if (image->d() < 3 || image->w() <= 0 || image->h() <= 0) return;
    const int height = image->h();
    const int threads = detail::team_size();
    const std::int64_t band_rows = std::max<std::int64_t>(8, max_band_bytes / (std::int64_t{image->w()} * image->d()));
    const auto bands = static_cast<int>(std::min<std::int64_t>(
        height, std::max<std::int64_t>(min_bands_per_thread * threads, (height + band_rows - 1) / band_rows)));
    // One thread, or an image of one row: the calls themselves, one after another. Without a
    // second thread the bands only add their preparation (about a third more time for 40,000
    // lines on 1280 x 692). The same for a list too short to pay for sharing the work.
    if (threads == 1 || bands <= 1 || few_steps(image, lines, count)) {
        last_route = detail::LinesRoute::one_by_one;
        for (std::size_t i = 0; i < count; ++i)
            draw_line_aa(image, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, lines[i].color);
        return;
    }
    last_route = detail::LinesRoute::banded;
    // Consecutive passes keep the list's order and bound the working storage. The storage is
    // sized for the largest pass before the first one paints, so that running out of memory
    // leaves the image as it was.
    const int width = image->w();
    std::size_t most_lines = 0;
    std::size_t most_positions = 0;
    for (std::size_t offset = 0; offset < count;) {
        std::size_t positions = 0;
        const std::size_t taken = pass_lines(lines + offset, count - offset, width, height, &positions);
        most_lines = std::max(most_lines, taken);
        most_positions = std::max(most_positions, positions);
        offset += taken;
    }
    const detail::ScratchLease block(detail::ScratchKind::lines,
                                     scratch_bytes(most_lines, most_positions), kKeptBytes);
    const Scratch s = scratch_in(block.get(), most_lines);
    for (std::size_t offset = 0; offset < count;) {
        std::size_t positions = 0;
        const std::size_t taken = pass_lines(lines + offset, count - offset, width, height, &positions);
        draw_pass(image, lines + offset, taken, bands, s);
        offset += taken;
    }
}

}  // namespace imaging
