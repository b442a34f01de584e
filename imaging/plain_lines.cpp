// Plain (aliased) lines: one pixel per step along the major axis with an integer decision value,
// both end points included. Vertical and horizontal lines are plain runs; other lines walk from a
// fixed end (the larger x for shallow lines, the smaller y for steep ones), so swapping the end
// points paints the same pixels. Alpha 255 stores the colour; any other alpha blends it with the
// faded old value truncated before the colour term is added.
//
// Decision values and coordinate differences are 64-bit, so no end points can overflow them. The
// walk starts at the first step whose major coordinate lies inside the image and stops at the
// last one: the offset and decision value of any step follow in closed form from the step's
// index (see walk()), so a line reaching far outside costs no more than one crossing the image.
// Pixels outside are skipped one by one. Allocates nothing and never calls uncache().
#include <algorithm>
#include <cstdint>

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace imaging {
namespace {

// The single-precision constant nearest 1/255; opacities are always alpha times this.
constexpr float kByteToUnit = 0.003921569f;

struct LinePainter {
    std::uint8_t* pixels;
    std::int64_t width, height, depth;
    std::uint8_t bytes[3];  // red, green, blue
    bool opaque;
    float terms[3];  // component x opacity
    float keep;      // 1 - opacity

    LinePainter(std::uint8_t* px, std::int64_t w, std::int64_t h, std::int64_t d, Rgba color)
        : pixels(px), width(w), height(h), depth(d) {
        bytes[0] = static_cast<std::uint8_t>(color >> 24);
        bytes[1] = static_cast<std::uint8_t>(color >> 16);
        bytes[2] = static_cast<std::uint8_t>(color >> 8);
        const std::uint32_t alpha = color & 0xFFu;
        opaque = alpha == 255;
        const float a = static_cast<float>(alpha) * kByteToUnit;
        for (int k = 0; k < 3; ++k) terms[k] = static_cast<float>(bytes[k]) * a;
        keep = 1.0f - a;
    }

    void paint(std::int64_t x, std::int64_t y) const {
        if (x < 0 || x >= width || y < 0 || y >= height) return;
        std::uint8_t* p = pixels + (y * width + x) * depth;
        if (opaque) {
            p[0] = bytes[0];
            p[1] = bytes[1];
            p[2] = bytes[2];
            return;
        }
        // 0 <= p x keep + term < 256 for alpha below 255, so both conversions are in range.
        for (int k = 0; k < 3; ++k) {
            const int faded = static_cast<int>(static_cast<float>(p[k]) * keep);
            p[k] =
                static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(faded) + terms[k]));
        }
    }
};

// Steps k = first .. last of a walk of major length `major` (> 0) and minor length `minor`
// (<= major) that starts with the decision value 2 minor - major. At step k the minor offset is
// the number of earlier steps whose decision value was >= 0, which is
// floor((2 minor k + major) / (2 major)); the decision value is then its remainder r plus
// 2 minor - 2 major. (By induction: the step adds 1 exactly when r + 2 minor >= 2 major.)
// plot(k, count) paints step k with its offset count.
template <class Plot>
void walk(std::int64_t major, std::int64_t minor, std::int64_t first, std::int64_t last,
          const Plot& plot) {
    if (first > last) return;
    const unsigned __int128 numerator =
        static_cast<unsigned __int128>(2 * minor) * static_cast<std::uint64_t>(first) +
        static_cast<std::uint64_t>(major);
    const unsigned __int128 denominator = static_cast<std::uint64_t>(2 * major);
    std::int64_t count = static_cast<std::int64_t>(numerator / denominator);
    std::int64_t decision =
        static_cast<std::int64_t>(numerator % denominator) + 2 * minor - 2 * major;
    for (std::int64_t k = first; k <= last; ++k) {
        plot(k, count);
        if (decision < 0) {
            decision += 2 * minor;
        } else {
            decision += 2 * (minor - major);
            ++count;
        }
    }
}

}  // namespace

void draw_line(Fl_RGB_Image* image, int x1, int y1, int x2, int y2, Rgba color) {
    if (!image || image->d() < 3) return;
    std::uint8_t* pixels = detail::mutable_pixels_of(image);
    if (!pixels) return;
    const std::int64_t w = image->w();
    const std::int64_t h = image->h();
    if (w <= 0 || h <= 0) return;
    const LinePainter painter(pixels, w, h, image->d(), color);

    if (x1 == x2) {  // vertical, also a single point
        if (x1 < 0 || x1 >= w) return;
        const std::int64_t top = std::max<std::int64_t>(std::min(y1, y2), 0);
        const std::int64_t bottom = std::min<std::int64_t>(std::max(y1, y2), h - 1);
        for (std::int64_t y = bottom; y >= top; --y) painter.paint(x1, y);
        return;
    }
    if (y1 == y2) {  // horizontal
        if (y1 < 0 || y1 >= h) return;
        const std::int64_t left = std::max<std::int64_t>(std::min(x1, x2), 0);
        const std::int64_t right = std::min<std::int64_t>(std::max(x1, x2), w - 1);
        for (std::int64_t x = left; x <= right; ++x) painter.paint(x, y1);
        return;
    }
    const std::int64_t adx = x2 > x1 ? std::int64_t{x2} - x1 : std::int64_t{x1} - x2;
    const std::int64_t ady = y2 > y1 ? std::int64_t{y2} - y1 : std::int64_t{y1} - y2;
    if (ady < adx) {
        // Shallow: from the end with the larger x towards the other, x = xb - k.
        const std::int64_t xb = x1 > x2 ? x1 : x2, yb = x1 > x2 ? y1 : y2;
        const std::int64_t ys = x1 > x2 ? y2 : y1;
        const std::int64_t s = yb >= ys ? 1 : -1;
        const std::int64_t first = std::max<std::int64_t>(xb - (w - 1), 0);
        const std::int64_t last = std::min<std::int64_t>(xb, adx);
        walk(adx, ady, first, last,
             [&](std::int64_t k, std::int64_t count) { painter.paint(xb - k, yb - s * count); });
    } else {
        // Steep: from the end with the smaller y downwards, y = ys + k.
        const std::int64_t ys = y1 < y2 ? y1 : y2, xs = y1 < y2 ? x1 : x2;
        const std::int64_t xb = y1 < y2 ? x2 : x1;
        const std::int64_t s = xb >= xs ? 1 : -1;
        const std::int64_t first = std::max<std::int64_t>(-ys, 0);
        const std::int64_t last = std::min<std::int64_t>((h - 1) - ys, ady);
        walk(ady, adx, first, last,
             [&](std::int64_t k, std::int64_t count) { painter.paint(xs + s * count, ys + k); });
    }
}

}  // namespace imaging
