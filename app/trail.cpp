// The trail pass over the canvas (see trail.h). The steps are toolkit calls; their results are not
// examined because each of them does nothing when handed a null image.
#include "app/trail.h"

#include "imaging/imaging.h"

#include <chrono>

Fl_RGB_Image* trail_image = nullptr;
TrailTimings* trail_timings = nullptr;

namespace {

constexpr std::uint32_t margin_divisor = 40;
constexpr std::uint32_t blur_factor = 4;
constexpr double darken_amount = -2.0;
constexpr float blend_opacity = 0.4f;

using Clock = std::chrono::steady_clock;

// Milliseconds from `start` to now; also moves `start` to now so stages can be chained.
double lap_ms(Clock::time_point& start) {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - start).count();
    start = now;
    return ms;
}

}  // namespace

std::uint32_t trail_margin(std::uint32_t canvas_width) { return canvas_width / margin_divisor; }

const char* build_and_blend_trail() {
    TrailTimings* const timings = trail_timings;
    Clock::time_point mark = timings ? Clock::now() : Clock::time_point{};
    const char* refused = nullptr;

    if (canvas) {
        const std::uint32_t width = static_cast<std::uint32_t>(canvas->w());
        const std::uint32_t height = static_cast<std::uint32_t>(canvas->h());
        const std::uint32_t m = trail_margin(width);
        // A canvas not higher than 2m gives a crop height of 0 (an empty crop that cannot be
        // rescaled) or one that wraps far outside the canvas (refused): no trail this frame.
        const bool due = height > 2 * m;
        Fl_RGB_Image* cropped = imaging::crop(canvas, m, m, width - 2 * m, height - 2 * m);
        if (timings) timings->crop_ms = lap_ms(mark);
        if (cropped) {
            trail_image = imaging::rescale(cropped, width, height, imaging::ResizeFilterKind::Bicubic);
            imaging::discard_image(&cropped);
            if (!trail_image && due) refused = "rescale";
        } else if (due) {
            refused = "crop";
        }
        if (timings) timings->rescale_ms = lap_ms(mark);
    } else if (timings) {
        timings->crop_ms = 0.0;
        timings->rescale_ms = 0.0;
    }

    // Each step does nothing when handed a null image; only a refusal of a real trail counts.
    const bool made = trail_image != nullptr;
    if (!imaging::blur_in_place(trail_image, blur_factor) && made && !refused) refused = "blur";
    if (timings) timings->blur_ms = lap_ms(mark);
    if (!imaging::adjust_brightness_in_place(trail_image, darken_amount) && made && !refused)
        refused = "darken";
    if (timings) timings->darken_ms = lap_ms(mark);
    if (!imaging::draw_image_on_image(canvas, trail_image, 0, 0, blend_opacity) && made && !refused)
        refused = "blend";
    if (timings) timings->blend_ms = lap_ms(mark);
    return refused;
}

std::string trail_refusal_text(const char* step, int width, int height) {
    // The canvas itself was made, so its size is below the toolkit's 2^32-byte limit, and so are
    // the trail's images and tables: what ran out is memory.
    return std::string("the toolkit refused the trail's ") + (step ? step : "step") + " on the " +
           std::to_string(width) + " x " + std::to_string(height) +
           " canvas: memory exhausted: " + memory_available_text();
}

void release_trail() { imaging::discard_image(&trail_image); }
