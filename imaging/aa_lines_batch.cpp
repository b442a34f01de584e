// draw_lines_aa: an ordered list of anti-aliased lines, painted by all OpenMP threads at once with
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
// consecutive passes that hold at most lines_per_pass lines and checkpoint_budget floats. The
// storage belongs to the calling thread (thread_local) and is reused by its next call, so that
// frames do not allocate and concurrent callers on different images share nothing.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/aa_lines_detail.h"
#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace imaging {
namespace {

using detail::AaLineWalk;

constexpr std::int64_t checkpoint_spacing = 16;  // steps between stored minor positions
// Bands of about this many rows keep a band's pixels in a core's own cache while its lines are
// painted (a steep line touches a new row at every step), and are still few enough that the cost
// of visiting every line once per band stays small; at least two bands per thread let the
// dynamic hand-out even out busy and idle parts of the image.
constexpr int rows_per_band = 32;
constexpr int min_bands_per_thread = 2;
// Bounds of one pass: lines, and stored positions (8 MB).
constexpr std::size_t lines_per_pass = std::size_t{1} << 16;
constexpr std::size_t checkpoint_budget = std::size_t{1} << 21;

struct PreparedLine {
    AaLineWalk walk;
    std::int64_t begin = 0;       // steps begin .. reach - 1 can paint inside the image
    std::int64_t reach = 0;
    std::size_t checkpoints = 0;  // index of the line's first stored position (that of begin)
};

// Rows a prepared line can paint, inclusive, clipped to -1 .. height; the default span is empty
// and misses every band. Kept apart from the lines so that a band's pass over all of them reads
// little memory.
struct RowSpan {
    std::int32_t low = INT32_MAX;
    std::int32_t high = INT32_MIN;
};

struct Scratch {
    std::vector<PreparedLine> prepared;
    std::vector<RowSpan> row_spans;
    std::vector<float> stored;
};

Scratch& scratch() {
    thread_local Scratch storage;
    return storage;
}

std::int64_t stored_positions(const PreparedLine& line) {
    return (line.reach - line.begin + checkpoint_spacing - 1) / checkpoint_spacing;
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

// Walks the line once, storing its minor position every checkpoint_spacing steps from begin, and
// shortens reach where the line leaves the image across its minor axis for good; then bounds its
// rows.
RowSpan walk_and_store(PreparedLine& line, float* stored, int width, int height) {
    const AaLineWalk& walk = line.walk;
    const std::int64_t count = stored_positions(line);
    if (count == 0) return RowSpan{};
    const double minor_end = walk.shallow ? height : width;
    const bool forward = walk.gradient >= 0.0f;
    float c = detail::advance_exactly(walk.start, walk.gradient, line.begin);
    const float first_position = c;
    std::int64_t q = 0;
    for (; q < count; ++q) {
        if (q > 0) c = detail::advance_few(c, walk.gradient, checkpoint_spacing);
        // Past the image across the minor axis (both painted pixels outside), and moving away.
        if (forward ? static_cast<double>(c) >= minor_end : static_cast<double>(c) < -1.0) break;
        stored[q] = c;
    }
    float extreme = c;  // a position at or beyond the last step that can paint
    if (q < count) {
        line.reach = line.begin + q * checkpoint_spacing;
    } else {
        extreme = detail::advance_few(c, walk.gradient,
                                      line.reach - line.begin - 1 - (count - 1) * checkpoint_spacing);
    }
    if (line.reach <= line.begin) return RowSpan{};
    double low, high;
    if (!walk.shallow) {
        low = static_cast<double>(walk.first + line.begin);
        high = static_cast<double>(walk.first + line.reach - 1);
    } else {
        // Rows floor(c) and floor(c) + 1 of every step, c running monotonically.
        low = std::floor(std::min<double>(first_position, extreme));
        high = std::floor(std::max<double>(first_position, extreme)) + 1.0;
    }
    // Clipped in double: the positions of a line far outside lie beyond int32's range.
    const auto clip = [height](double row) {
        return static_cast<std::int32_t>(std::min(std::max(row, -1.0), static_cast<double>(height)));
    };
    return RowSpan{clip(low), clip(high)};
}

// Paints the part of one prepared line that lies in rows row_begin .. row_end - 1.
void paint_in_band(Fl_RGB_Image* image, const PreparedLine& line, const float* stored,
                   int row_begin, int row_end) {
    const AaLineWalk& walk = line.walk;
    std::int64_t step = line.begin;
    if (!walk.shallow) {
        step = std::max<std::int64_t>(step, row_begin - walk.first);  // the band's first row
    } else {
        // The last stored position from which on every step is still before the band; the steps
        // up to it cannot paint in the band (c only moves toward it).
        const bool forward = walk.gradient >= 0.0f;
        const auto before_band = [&](float c) {
            return forward ? static_cast<double>(c) < static_cast<double>(row_begin) - 1.0
                           : static_cast<double>(c) >= static_cast<double>(row_end);
        };
        const float* end = stored + stored_positions(line);
        const std::int64_t first_not_before = std::partition_point(stored, end, before_band) - stored;
        step += std::max<std::int64_t>(0, first_not_before - 1) * checkpoint_spacing;
    }
    if (step >= line.reach) return;  // e.g. the line leaves the image before the band
    const std::int64_t q = (step - line.begin) / checkpoint_spacing;
    const float c =
        detail::advance_few(stored[q], walk.gradient, step - line.begin - q * checkpoint_spacing);
    detail::paint_line_aa(image, walk, step, c, row_begin, row_end);
}

// Paints lines[0 ..] band by band (see the top of the file); returns how many lines it took:
// up to count, fewer when their stored positions would exceed the budget.
std::size_t draw_pass(Fl_RGB_Image* image, const AaLine* lines, std::size_t count, int bands) {
    const int width = image->w();
    const int height = image->h();
    Scratch& s = scratch();
    s.prepared.resize(count);
    s.row_spans.resize(count);
    std::size_t taken = count;
#pragma omp parallel
    {
        const auto n = static_cast<std::int64_t>(count);
#pragma omp for schedule(static)
        for (std::int64_t i = 0; i < n; ++i) set_up(s.prepared[i], lines[i], width, height);

#pragma omp single
        {
            std::size_t total = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const auto positions = static_cast<std::size_t>(stored_positions(s.prepared[i]));
                if (i > 0 && total + positions > checkpoint_budget) {
                    taken = i;
                    break;
                }
                s.prepared[i].checkpoints = total;
                total += positions;
            }
            if (s.stored.size() < total) s.stored.resize(total);
        }

        const auto m = static_cast<std::int64_t>(taken);
#pragma omp for schedule(dynamic, 64)
        for (std::int64_t i = 0; i < m; ++i)
            s.row_spans[i] = walk_and_store(s.prepared[i], s.stored.data() + s.prepared[i].checkpoints,
                                            width, height);

#pragma omp for schedule(dynamic, 1)
        for (int band = 0; band < bands; ++band) {
            const auto row_begin = static_cast<int>(std::int64_t{height} * band / bands);
            const auto row_end = static_cast<int>(std::int64_t{height} * (band + 1) / bands);
            for (std::int64_t i = 0; i < m; ++i) {
                if (s.row_spans[i].high < row_begin || s.row_spans[i].low >= row_end) continue;
                paint_in_band(image, s.prepared[i], s.stored.data() + s.prepared[i].checkpoints,
                              row_begin, row_end);
            }
        }
    }
    return taken;
}

}  // namespace

void draw_lines_aa(Fl_RGB_Image* image, const AaLine* lines, std::size_t count) {
    if (!lines || count == 0 || !detail::mutable_pixels_of(image)) return;
    if (image->d() < 3 || image->w() <= 0 || image->h() <= 0) return;
    const int height = image->h();
    const int threads = omp_get_max_threads();
    const int bands = std::min(height, std::max(min_bands_per_thread * threads,
                                                (height + rows_per_band - 1) / rows_per_band));
    if (bands <= 1) {  // an image of one row: the calls themselves, one after another
        for (std::size_t i = 0; i < count; ++i)
            draw_line_aa(image, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, lines[i].color);
        return;
    }
    // Consecutive passes keep the list's order and bound the working storage.
    for (std::size_t offset = 0; offset < count;)
        offset += draw_pass(image, lines + offset, std::min(lines_per_pass, count - offset), bands);
}

}  // namespace imaging
