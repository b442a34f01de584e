// draw_line_aa against a plain transcription of its rules (one pixel at a time, no vector code,
// no clipping shortcuts) on random lines: inside, crossing and outside the image, steep and
// shallow, both depths, opaque and translucent colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "imaging/imaging.h"
#include "tests/test_support.h"

namespace {

// Paints the same random lines twice, once with imaging::draw_line_aa and once with plain_line,
// and compares the two buffers byte for byte. plain_line takes one step per pixel along the longer
// axis, splits the opacity between the two nearest pixels on the other axis and hands both to
// blend, which drops those outside the image. Lines pile up on one image per size and depth, so
// both sides must paint them in the same order.
void blend(test_support::Bytes& px, int w, int h, int d, std::int64_t x, std::int64_t y,
           float weight, const float rgb[3]) {
    if (x < 0 || x >= w || y < 0 || y >= h) return;
    std::uint8_t* p = px.data() + (y * w + x) * d;
    // Three channels at either depth, so the fourth byte of a depth 4 pixel is kept.
    for (int ch = 0; ch < 3; ++ch) {
        const float kept = static_cast<float>(p[ch]) * (1.0f - weight);
        const float added = rgb[ch] * weight;
        // The sum is cut, not rounded: white at alpha 0x66 over white gives 254.
        p[ch] = static_cast<std::uint8_t>(static_cast<int>(kept + added));
    }
}

void plain_line(test_support::Bytes& px, int w, int h, int d, int x1, int y1, int x2, int y2,
                imaging::Rgba color) {
    const float rgb[3] = {static_cast<float>(color >> 24), static_cast<float>((color >> 16) & 0xFF),
                          static_cast<float>((color >> 8) & 0xFF)};
    // In single precision alpha 255 comes out as exactly 1, so an opaque line leaves nothing of
    // the old colour.
    const float a = static_cast<float>(color & 0xFF) * 0.003921569f;
    const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    const float fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);
    const float dx = fx2 - fx1, dy = fy2 - fy1;
    // Coincident end points paint nothing; going on would divide 0 by 0 for g.
    if (dx == 0.0f && dy == 0.0f) return;
    const bool shallow = std::fabs(dx) > std::fabs(dy);
    float s_major = shallow ? fx1 : fy1, s_minor = shallow ? fy1 : fx1;
    float e_major = shallow ? fx2 : fy2;
    // The walk always goes upwards. Only the start moves to the other end; g is the same quotient
    // from either side.
    if (e_major < s_major) {
        std::swap(s_major, e_major);
        s_minor = shallow ? fy2 : fx2;
    }
    const float g = shallow ? dy / dx : dx / dy;
    // The cast cuts toward zero, so a start of -1 becomes -0.5 and then 0; c is moved along g by
    // the same distance.
    const auto ma = static_cast<std::int64_t>(s_major + 0.5f);
    const auto mb = static_cast<std::int64_t>(e_major + 0.5f);
    float c = (static_cast<float>(ma) - s_major) * g + s_minor;
    // The end is left out, but the first step runs even when ma equals mb.
    for (std::int64_t k = ma; k == ma || k < mb; ++k) {
        // Repeated addition is part of the rules: ma + k * g would round differently and change
        // bytes.
        if (k > ma) c = c + g;
        // floor, not a cast: c = -0.3 must give row -1 with f = 0.7.
        const auto i = static_cast<std::int64_t>(std::floor(c));
        const float f = c - static_cast<float>(i);
        const float wa = (1.0f - f) * a, wb = f * a;
        if (shallow) {
            blend(px, w, h, d, k, i, wa, rgb);
            blend(px, w, h, d, k, i + 1, wb, rgb);
        } else {
            blend(px, w, h, d, i, k, wa, rgb);
            blend(px, w, h, d, i + 1, k, wb, rgb);
        }
    }
}

TEST(DrawLineAa, EqualsThePlainRulesOnRandomLines) {
    const imaging::Rgba colors[] = {0xFF5555FFu, 0x5555FFFFu, 0x66FF663Fu, 0x12345680u, 0xFFFFFF01u};
    std::mt19937 random(31337);
    for (const auto& size : {std::pair<int, int>{97, 61}, {64, 64}, {300, 7}, {5, 240}}) {
        const int w = size.first, h = size.second;
        std::uniform_int_distribution<int> x(-w / 2, w + w / 2), y(-h / 2, h + h / 2), far(-3000, 3000);
        for (int d : {3, 4}) {
            test_support::Image image(test_support::patterned_image(w, h, d));
            test_support::Bytes expected = test_support::bytes_of(image.get());
            for (int n = 0; n < 1500; ++n) {
                // 17 and 5 share no factor, so every colour gets distant lines too.
                const bool distant = n % 17 == 0;
                const int x1 = distant ? far(random) : x(random), y1 = y(random);
                const int x2 = x(random), y2 = distant ? far(random) : y(random);
                const imaging::Rgba color = colors[n % 5];
                imaging::draw_line_aa(image.get(), x1, y1, x2, y2, color);
                plain_line(expected, w, h, d, x1, y1, x2, y2, color);
            }
            EXPECT_EQ(test_support::bytes_of(image.get()), expected) << w << " x " << h << " x " << d;
        }
    }
}

}  // namespace
