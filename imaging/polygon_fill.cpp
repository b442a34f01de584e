// Polygon fill with the even-odd rule, row by row at each row's integer coordinate. Each row's
// edge crossings are collected in double precision, sorted by their integer parts, printed on
// standard output ("%.2f, " each, then a newline, one write per row that has crossings) and
// filled pairwise. The colour is written in reverse byte order: byte 0 takes bits 8-15, byte 1
// bits 16-23, byte 2 bits 24-31; bits 0-7 are unused and nothing is blended.
//
// Corner differences are taken in double, so no corner coordinates can overflow them, and the
// integer part used for sorting saturates at the int32 limits instead of being undefined. The
// crossing list and the text of a row are kept for the whole call and emptied per row.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace imaging {
namespace {

// A crossing's integer part: truncated toward zero as a 32-bit integer, saturating outside.
inline std::int32_t integer_part(double x) {
    if (x >= 2147483648.0) return INT32_MAX;
    if (x <= -2147483649.0) return INT32_MIN;
    return static_cast<std::int32_t>(x);
}

// Appends the crossings of the row at coordinate c.
void collect_crossings(const PolygonVertex* v, std::uint32_t n, double c,
                       std::vector<double>* crossings) {
    for (std::uint32_t j = 0; j < n; ++j) {
        const PolygonVertex& a = v[j];
        const PolygonVertex& b = v[j == 0 ? n - 1 : j - 1];
        if ((a.y < c) == (b.y < c)) continue;  // also every horizontal edge
        const double x = (static_cast<double>(b.x) - static_cast<double>(a.x)) *
                             ((c - a.y) / (static_cast<double>(b.y) - static_cast<double>(a.y))) +
                         a.x;
        crossings->push_back(x);
    }
}

// The row's list as one line of text, written at once.
void print_crossings(const std::vector<double>& crossings, std::string* text) {
    text->clear();
    char value[64];
    for (double x : crossings) {
        // |x| stays below 2^34 (a corner plus a corner difference), far inside the buffer.
        const int n = std::snprintf(value, sizeof value, "%.2f, ", x);
        if (n > 0)
            text->append(value,
                         std::min<std::size_t>(static_cast<std::size_t>(n), sizeof value - 1));
    }
    text->push_back('\n');
    std::fwrite(text->data(), 1, text->size(), stdout);
}

// Paints the spans between pairs of sorted crossings on one row.
void fill_spans(const std::vector<double>& crossings, std::uint8_t* row, std::int64_t w,
                std::int64_t depth, const std::uint8_t bytes[3]) {
    const double width = static_cast<double>(w);
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
        double left = crossings[i];
        double right = crossings[i + 1];
        if (!(left < width)) return;
        if (right <= 0.0) continue;
        if (left < 0.0) left = 0.0;
        if (right > width) right = width;
        // Now 0 <= left < w and 0 < right <= w: both conversions are in range.
        const std::int64_t from = static_cast<std::int64_t>(left);
        const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(right), w - 1);
        for (std::int64_t x = from; x <= to; ++x) {
            std::uint8_t* p = row + x * depth;
            p[0] = bytes[0];
            p[1] = bytes[1];
            p[2] = bytes[2];
        }
    }
}

}  // namespace

void fill_polygon(Fl_RGB_Image* image, const PolygonVertex* corners, std::uint32_t count,
                  std::uint32_t color) {
    if (!image || !corners || count < 3 || image->d() < 3) return;
    std::uint8_t* pixels = detail::mutable_pixels_of(image);
    if (!pixels) return;
    const std::int64_t w = image->w();
    const std::int64_t h = image->h();
    const std::int64_t depth = image->d();
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(color >> 8),
                                   static_cast<std::uint8_t>(color >> 16),
                                   static_cast<std::uint8_t>(color >> 24)};
    // Both lists are sized for the most a row can have (one crossing per edge, at most 63
    // characters each) before the first row is painted: running out of memory throws here, with
    // the image as it was, and never part way down.
    std::vector<double> crossings;
    crossings.reserve(count);
    std::string text;
    text.reserve(std::size_t{count} * 63 + 1);
    for (std::int64_t r = 0; r < h; ++r) {
        crossings.clear();
        collect_crossings(corners, count, static_cast<double>(r), &crossings);
        if (crossings.empty()) continue;
        std::sort(crossings.begin(), crossings.end(),
                  [](double a, double b) { return integer_part(a) < integer_part(b); });
        print_crossings(crossings, &text);
        if (w > 0) fill_spans(crossings, pixels + r * w * depth, w, depth, bytes);
    }
    image->uncache();
}

}  // namespace imaging
