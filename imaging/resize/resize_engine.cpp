// ResizeEngine: separable two-pass resampling of an image with one borrowed filter.
//
// scale() checks every byte count before it allocates (the result's W x H x 4 + 1, the
// intermediate's and the weight tables'), copies same-size images through FLTK, and orders the
// passes by the width change: vertical first when the image widens, horizontal first when it
// narrows, one pass when only one dimension changes, so the vertical pass always runs on the
// narrower width. The passes of one resize run as one chain of loops (pass_chain.cpp), which
// first builds their weight tables (the filter evaluated once per tap through GenericFilter, the
// same rows FilterWeights::build gives) and their fixed-width tap layouts (resize_kernels.h).
// Rows (horizontal) and columns (vertical) are cut into contiguous chunks that the pool's threads
// take from one counter (parallel_loop.h). Every destination byte is one double sum in increasing tap
// order, plus 0.5, truncated and clamped, so the bytes depend neither on the thread count nor on
// which loop (AVX2 or plain) computed them; the tests hold both against a plain resampler.
//
// Decisions (their measurements: docs/design-notes.md):
//  - A fixed tap count per pass (windows padded with 0.0 weights): no per-row bounds, several
//    pixels in flight, fixed-length loops for the trail's 4 and 8 taps.
//  - Horizontal: four rows widened together, one vector per byte with the rows as lanes, at most
//    256 source pixels at a time; converting bytes to doubles is the cost that dominates.
//  - Vertical: a ring of converted source rows per thread, the pass divided by bands of
//    destination rows (by columns only for short images), so each thread writes its own rows
//    and fresh pages fault in one thread at a time.
//  - One chain per resize (per blur for both of its resizes): the tables of all passes in one
//    loop.
//  - The in-place blur enlarges straight into its image: no full-size temporary and copy.

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/resize/pass_chain.h"
#include "imaging/resize/resize_kernels.h"

namespace imaging {

namespace {

using resize_detail::PassMode;
using resize_detail::PassSpec;

PassSpec horizontal_spec(const GenericFilter* filter, const std::uint8_t* source,
                         std::uint32_t rows, std::uint32_t source_length, int depth,
                         std::uint8_t* destination, std::uint32_t destination_length) {
    PassSpec s;
    s.filter = filter;
    s.horizontal = true;
    s.source = source;
    s.destination = destination;
    s.lines = rows;
    s.source_length = source_length;
    s.destination_length = destination_length;
    s.depth = depth;
    return s;
}

PassSpec vertical_spec(const GenericFilter* filter, const std::uint8_t* source,
                       std::uint32_t columns, std::uint32_t source_length, int depth,
                       std::uint8_t* destination, std::uint32_t destination_length) {
    PassSpec s = horizontal_spec(filter, source, columns, source_length, depth, destination,
                                 destination_length);
    s.horizontal = false;
    return s;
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
    const PassSpec pass = horizontal_spec(filter, source, rows, source_length, depth, destination,
                                          destination_length);
    resize_detail::run_pass_chain(&pass, 1, PassMode{single_channel, channel});
}

void ResizeEngine::vertical_pass(const std::uint8_t* source, std::uint32_t columns,
                                 std::uint32_t source_length, int depth,
                                 std::uint8_t* destination,
                                 std::uint32_t destination_length) const {
    const PassSpec pass = vertical_spec(filter, source, columns, source_length, depth, destination,
                                        destination_length);
    resize_detail::run_pass_chain(&pass, 1, PassMode{single_channel, channel});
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

int add_passes(const GenericFilter* filter, const Plan& p, std::uint8_t* middle,
               std::uint8_t* destination, PassSpec* passes);

// The refusals of a resize that needs a pass: a depth or channel the passes cannot handle, no
// pixels, a byte count (result or intermediate) that does not fit in 32 bits, a weight table
// that FilterWeights::build refuses (a negative, -0.0 or NaN filter width, or a table of 2^32
// bytes or more), or working memory of the passes (all their tables and packed weights in one
// block, see run_pass_chain) of 2^32 bytes or more. Everything is checked before anything is
// allocated. With chain_check false the last check is left to the caller (two resizes in one
// chain are measured together).
bool plan_resize(const GenericFilter* filter, const std::uint8_t* source, std::uint32_t width,
                 std::uint32_t height, int depth, std::uint32_t new_width,
                 std::uint32_t new_height, PassMode mode, Plan* plan, bool chain_check = true);
bool plan_resize(const GenericFilter* filter, const std::uint8_t* source, std::uint32_t width,
                 std::uint32_t height, int depth, std::uint32_t new_width,
                 std::uint32_t new_height, PassMode mode, Plan* plan, bool chain_check) {
    plan->width = width;
    plan->height = height;
    plan->depth = depth;
    plan->new_width = new_width;
    plan->new_height = new_height;
    if (!resize_detail::pass_possible(plan->depth, mode)) return false;
    plan->source = source;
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
    if (!chain_check) return true;
    PassSpec passes[2];
    const int count = add_passes(filter, *plan, nullptr, nullptr, passes);
    std::uint64_t bytes = 0;
    return resize_detail::chain_block_bytes(passes, count, mode, &bytes);
}

bool plan_resize(const GenericFilter* filter, const Fl_RGB_Image* image,
                 std::uint32_t new_width, std::uint32_t new_height, PassMode mode, Plan* plan,
                 bool chain_check = true) {
    return plan_resize(filter, detail::pixels_of(image), static_cast<std::uint32_t>(image->w()),
                       static_cast<std::uint32_t>(image->h()), image->d(), new_width, new_height,
                       mode, plan, chain_check);
}

// Appends the passes of a plan, in their order, to passes (room for two) and returns how many:
// into destination (W x H x d bytes at least), through middle (middle_bytes) when there are two.
// The vertical pass always runs on the narrower of the two widths.
int add_passes(const GenericFilter* filter, const Plan& p, std::uint8_t* middle,
               std::uint8_t* destination, PassSpec* passes) {
    const std::uint32_t w = p.width, h = p.height;
    if (p.middle_bytes == 0) {
        passes[0] = p.new_width != w
                        ? horizontal_spec(filter, p.source, h, w, p.depth, destination, p.new_width)
                        : vertical_spec(filter, p.source, w, h, p.depth, destination, p.new_height);
        return 1;
    }
    if (p.widen) {
        passes[0] = vertical_spec(filter, p.source, w, h, p.depth, middle, p.new_height);
        passes[1] = horizontal_spec(filter, middle, p.new_height, w, p.depth, destination,
                                    p.new_width);
    } else {
        passes[0] = horizontal_spec(filter, p.source, h, w, p.depth, middle, p.new_width);
        passes[1] = vertical_spec(filter, middle, p.new_width, h, p.depth, destination,
                                  p.new_height);
    }
    return 2;
}

// Runs the passes of a plan into destination. A pass that cannot run fails before anything is
// written, so destination is either complete or untouched.
bool run_plan(const GenericFilter* filter, PassMode mode, const Plan& p,
              std::uint8_t* destination) {
    const detail::PixelBuffer middle(p.middle_bytes ? detail::acquire_pixels(p.middle_bytes)
                                                    : nullptr);
    if (p.middle_bytes && !middle) return false;
    PassSpec passes[2];
    const int count = add_passes(filter, p, middle.get(), destination, passes);
    return resize_detail::run_pass_chain(passes, count, mode);
}

bool same_size(const Fl_RGB_Image* image, std::uint32_t width, std::uint32_t height) {
    return width == static_cast<std::uint32_t>(image->w()) &&
           height == static_cast<std::uint32_t>(image->h());
}

}  // namespace

Fl_RGB_Image* ResizeEngine::scale(const Fl_RGB_Image* image, std::uint32_t new_width,
                                  std::uint32_t new_height) const {
    if (!image) return nullptr;
    const int w = image->w();
    const int h = image->h();
    if (w <= 0 || h <= 0) return nullptr;
    if (same_size(image, new_width, new_height)) {
        Fl_Image* copy = const_cast<Fl_RGB_Image*>(image)->copy(w, h);
        Fl_RGB_Image* result = dynamic_cast<Fl_RGB_Image*>(copy);
        if (!result) delete copy;
        return result;
    }
    const PassMode mode{single_channel, channel};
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
    if (same_size(image, new_width, new_height)) {
        const std::uint8_t* pixels = detail::pixels_of(image);
        if (!pixels) return false;
        std::memcpy(destination, pixels, static_cast<std::size_t>(w) * h * image->d());
        return true;
    }
    const PassMode mode{engine.single_channel, engine.channel};
    Plan plan;
    if (!plan_resize(engine.filter, image, new_width, new_height, mode, &plan)) return false;
    return run_plan(engine.filter, mode, plan, destination);
}

bool scale_twice_into(const ResizeEngine& first, const Fl_RGB_Image* image,
                      std::uint32_t middle_width, std::uint32_t middle_height,
                      const ResizeEngine& second, std::uint32_t new_width,
                      std::uint32_t new_height, std::uint8_t* destination) {
    if (!image || !destination) return false;
    if (image->w() <= 0 || image->h() <= 0) return false;
    const PassMode mode{first.single_channel, first.channel};
    const bool chain = !same_size(image, middle_width, middle_height) &&
                       (middle_width != new_width || middle_height != new_height) &&
                       middle_width != 0 && middle_height != 0 &&
                       first.single_channel == second.single_channel &&
                       first.channel == second.channel;
    if (!chain) {  // a copy or an empty image between: one resize after the other
        Fl_RGB_Image* between = first.scale(image, middle_width, middle_height);
        if (!between) return false;
        const bool done = scale_into(second, between, new_width, new_height, destination);
        discard_image(&between);
        return done;
    }
    Plan one;
    if (!plan_resize(first.filter, image, middle_width, middle_height, mode, &one, false))
        return false;
    // The second plan reads the first one's result, which exists only once the passes ran; its
    // checks need only its size (the image's pixels stand in for it until it is allocated).
    Plan two;
    if (!plan_resize(second.filter, one.source, middle_width, middle_height, one.depth,
                     new_width, new_height, mode, &two, false))
        return false;
    {
        PassSpec passes[kMaxChainPasses];
        int count = add_passes(first.filter, one, nullptr, nullptr, passes);
        count += add_passes(second.filter, two, nullptr, nullptr, passes + count);
        std::uint64_t bytes = 0;
        if (!chain_block_bytes(passes, count, mode, &bytes)) return false;
    }
    const detail::PixelBuffer between(detail::acquire_pixels(one.destination_bytes));
    two.source = between.get();
    const detail::PixelBuffer middle_one(
        one.middle_bytes ? detail::acquire_pixels(one.middle_bytes) : nullptr);
    const detail::PixelBuffer middle_two(
        two.middle_bytes ? detail::acquire_pixels(two.middle_bytes) : nullptr);
    if ((one.middle_bytes && !middle_one) || (two.middle_bytes && !middle_two)) return false;
    PassSpec passes[kMaxChainPasses];
    int count = add_passes(first.filter, one, middle_one.get(), between.get(), passes);
    count += add_passes(second.filter, two, middle_two.get(), destination, passes + count);
    return run_pass_chain(passes, count, mode);
}

}  // namespace resize_detail

}  // namespace imaging
