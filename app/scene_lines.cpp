// Parallel drawing of an ordered list of anti-aliased lines (see scene_lines.h).
//
// The canvas is cut into horizontal bands (a few per thread, handed out dynamically so that busy
// bands do not hold up the rest); a band is painted by one thread, which paints every line of the
// list in order but only inside the band's rows. That keeps each pixel's blends in list order.
//
// A line's minor position is accumulated by adding its gradient step after step, so a band in the
// middle of a line cannot compute it directly: it needs the sum of all the additions before it.
// Instead of every band repeating that walk, each line is walked once beforehand (in parallel over
// the lines) and its minor position is stored every few steps. A band then starts from the last
// stored position before its rows and adds at most a few steps more: the same additions in the
// same order, hence the same floats. Lines whose painted rows miss a band are skipped outright.
// Very long lists are handled in consecutive passes of a bounded number of lines.
#include "app/scene_lines.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "imaging/aa_lines_detail.h"

namespace {

using imaging::detail::AaLineWalk;

constexpr std::int64_t checkpoint_spacing = 16;  // steps between stored minor positions
// Bands of about this many rows keep a band's pixels in a core's own cache while its lines are
// painted (a steep line touches a new row at every step), and are still few enough that the cost
// of visiting every line once per band stays small; at least two bands per thread let the
// dynamic hand-out even out busy and idle parts of the canvas.
constexpr int rows_per_band = 32;
constexpr int min_bands_per_thread = 2;
// Lines prepared at a time: bounds the working storage (a few MB) for any number of segments.
constexpr std::size_t lines_per_pass = std::size_t{1} << 16;

struct PreparedLine {
    AaLineWalk walk;
    std::int64_t reach = 0;       // only steps 0 .. reach - 1 can paint inside the canvas
    std::size_t checkpoints = 0;  // index of the line's first stored position
};

// Rows a prepared line can paint, inclusive, clipped to -1 .. height; the default span is empty
// and misses every band. Kept apart from the lines so that a band's pass over all of them reads
// little memory.
struct RowSpan {
    std::int32_t low = INT32_MAX;
    std::int32_t high = INT32_MIN;
};

// Working storage, kept between calls so that frames do not allocate.
std::vector<PreparedLine> prepared;
std::vector<RowSpan> row_spans;
std::vector<float> checkpoint_storage;

std::int64_t stored_positions(std::int64_t reach) {
    return (reach + checkpoint_spacing - 1) / checkpoint_spacing;
}

// Steps up to the last whose major position is below limit (the earlier ones outside the canvas
// still count: the walk has to pass through them).
std::int64_t major_reach(const AaLineWalk& walk, std::int64_t limit) {
    if (walk.steps == 0 || walk.first >= limit || walk.first + walk.steps - 1 < 0) return 0;
    return std::min(walk.steps, limit - walk.first);
}

void set_up(PreparedLine& line, const LineToDraw& request, int width, int height) {
    line.walk = imaging::detail::set_up_line_aa(request.x1, request.y1, request.x2, request.y2, request.color);
    line.reach = major_reach(line.walk, line.walk.shallow ? width : height);
}

// Walks the line once, storing its minor position every checkpoint_spacing steps, and shortens
// reach where the line leaves the canvas across its minor axis for good; then bounds its rows.
RowSpan walk_and_store(PreparedLine& line, float* stored, int width, int height) {
    const AaLineWalk& walk = line.walk;
    const std::int64_t count = stored_positions(line.reach);
    const double minor_end = walk.shallow ? height : width;
    const bool forward = walk.gradient >= 0.0f;
    float c = walk.start;
    std::int64_t q = 0;
    for (; q < count; ++q) {
        if (q > 0) c = imaging::detail::advance_line_aa(walk, c, checkpoint_spacing);
        // Past the canvas across the minor axis (both painted pixels outside), and moving away.
        if (forward ? static_cast<double>(c) >= minor_end : static_cast<double>(c) < -1.0) break;
        stored[q] = c;
    }
    float extreme = c;  // a position at or beyond the last step that can paint
    if (q < count) {
        line.reach = q * checkpoint_spacing;
    } else if (count > 0) {
        extreme = imaging::detail::advance_line_aa(walk, c,
                                                   line.reach - 1 - (count - 1) * checkpoint_spacing);
    }
    if (line.reach == 0) return RowSpan{};
    std::int64_t low, high;
    if (!walk.shallow) {
        low = walk.first;
        high = walk.first + line.reach - 1;
    } else {
        // Rows floor(c) and floor(c) + 1 of every step, c running monotonically from start.
        low = static_cast<std::int64_t>(std::floor(std::min<double>(walk.start, extreme)));
        high = static_cast<std::int64_t>(std::floor(std::max<double>(walk.start, extreme))) + 1;
    }
    return RowSpan{static_cast<std::int32_t>(std::max<std::int64_t>(low, -1)),
                   static_cast<std::int32_t>(std::min<std::int64_t>(high, height))};
}

// Paints the part of one prepared line that lies in rows row_begin .. row_end - 1.
void paint_in_band(Fl_RGB_Image* canvas, const PreparedLine& line, int row_begin, int row_end) {
    const AaLineWalk& walk = line.walk;
    const float* stored = checkpoint_storage.data() + line.checkpoints;
    std::int64_t step = 0;
    if (!walk.shallow) {
        step = std::max<std::int64_t>(0, row_begin - walk.first);  // the band's first row
    } else {
        step = std::max<std::int64_t>(0, -walk.first);  // the first column inside the canvas
        // The last stored position from which on every step is still before the band; the steps
        // up to it cannot paint in the band (c only moves toward it).
        const bool forward = walk.gradient >= 0.0f;
        const auto before_band = [&](float c) {
            return forward ? static_cast<double>(c) < static_cast<double>(row_begin) - 1.0
                           : static_cast<double>(c) >= static_cast<double>(row_end);
        };
        const float* end = stored + stored_positions(line.reach);
        const std::int64_t first_not_before = std::partition_point(stored, end, before_band) - stored;
        step = std::max(step, std::max<std::int64_t>(0, first_not_before - 1) * checkpoint_spacing);
    }
    if (step >= line.reach) return;  // e.g. the line leaves the canvas before its first column
    const std::int64_t q = step / checkpoint_spacing;
    const float c =
        imaging::detail::advance_line_aa(walk, stored[q], step - q * checkpoint_spacing);
    imaging::detail::paint_line_aa(canvas, walk, step, c, row_begin, row_end);
}

// Prepares count lines, then paints them band by band (see the top of the file).
void draw_pass(Fl_RGB_Image* canvas, const LineToDraw* lines, std::int64_t count, int bands) {
    const int width = canvas->w();
    const int height = canvas->h();
    prepared.resize(static_cast<std::size_t>(count));
    row_spans.resize(static_cast<std::size_t>(count));
#pragma omp parallel
    {
#pragma omp for schedule(static)
        for (std::int64_t i = 0; i < count; ++i) set_up(prepared[i], lines[i], width, height);

#pragma omp single
        {
            std::size_t total = 0;
            for (PreparedLine& line : prepared) {
                line.checkpoints = total;
                total += static_cast<std::size_t>(stored_positions(line.reach));
            }
            checkpoint_storage.resize(total);
        }

#pragma omp for schedule(dynamic, 64)
        for (std::int64_t i = 0; i < count; ++i)
            row_spans[i] = walk_and_store(
                prepared[i], checkpoint_storage.data() + prepared[i].checkpoints, width, height);

#pragma omp for schedule(dynamic, 1)
        for (int band = 0; band < bands; ++band) {
            const auto row_begin = static_cast<int>(std::int64_t{height} * band / bands);
            const auto row_end = static_cast<int>(std::int64_t{height} * (band + 1) / bands);
            for (std::int64_t i = 0; i < count; ++i) {
                if (row_spans[i].high < row_begin || row_spans[i].low >= row_end) continue;
                paint_in_band(canvas, prepared[i], row_begin, row_end);
            }
        }
    }
}

}  // namespace

void draw_lines_in_order(Fl_RGB_Image* canvas, const std::vector<LineToDraw>& lines) {
    if (!canvas || lines.empty()) return;
    const int height = canvas->h();
    const int threads = omp_get_max_threads();
    const int bands = std::min(height, std::max(min_bands_per_thread * threads,
                                                (height + rows_per_band - 1) / rows_per_band));
    if (bands <= 1) {  // a canvas of one row: the calls themselves, one after another
        for (const LineToDraw& l : lines) imaging::draw_line_aa(canvas, l.x1, l.y1, l.x2, l.y2, l.color);
        return;
    }

    // Lines are taken in passes of at most lines_per_pass, one pass after the other, so that the
    // working storage stays small however many lines there are; the order is kept.
    for (std::size_t offset = 0; offset < lines.size(); offset += lines_per_pass) {
        const std::size_t n = std::min(lines_per_pass, lines.size() - offset);
        draw_pass(canvas, lines.data() + offset, static_cast<std::int64_t>(n), bands);
    }
}
