// Rescaling by filter kind, and the blur made of a bilinear shrink by an integer factor followed
// by a B-spline enlargement back to the original size (as a new image or in place).
//
// Each call creates its filters and engines, uses them once and releases them on every path;
// channel mode is never switched on. Refuses: null images, zero new sizes and unknown kinds
// (rescale); null images, images without pixels and whatever the engine refuses (blur). The
// in-place blur enlarges straight into the image's own array instead of through a temporary
// image: the same bytes without a full-size allocation and copy per call.
#include <cstring>
#include <memory>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/resize/resize_kernels.h"

namespace imaging {

namespace {

std::unique_ptr<GenericFilter> make_filter(std::uint32_t kind) {
    switch (static_cast<ResizeFilterKind>(kind)) {
        case ResizeFilterKind::Box: return std::unique_ptr<GenericFilter>(new BoxFilter);
        case ResizeFilterKind::Bilinear: return std::unique_ptr<GenericFilter>(new BilinearFilter);
        case ResizeFilterKind::Bicubic: return std::unique_ptr<GenericFilter>(new BicubicFilter);
        case ResizeFilterKind::Lanczos3: return std::unique_ptr<GenericFilter>(new Lanczos3Filter);
        case ResizeFilterKind::BSpline: return std::unique_ptr<GenericFilter>(new BSplineFilter);
    }
    return nullptr;
}

// The shrunken size of one dimension: divided by the factor (0 counts as 1), 10 when that is 0.
std::uint32_t shrunken(std::uint32_t length, std::uint32_t factor) {
    const std::uint32_t divided = length / (factor == 0 ? 1 : factor);
    return divided == 0 ? 10 : divided;
}

// Shrink by factor and enlarge back to w x h into destination (the image's own array for the
// in-place blur): both resizes in one pass chain. False when either gives nothing.
bool shrink_and_enlarge_into(const Fl_RGB_Image* image, std::uint32_t factor,
                             std::uint8_t* destination) {
    const std::uint32_t w = static_cast<std::uint32_t>(image->w());
    const std::uint32_t h = static_cast<std::uint32_t>(image->h());
    BilinearFilter shrink_filter;
    BSplineFilter enlarge_filter;
    const ResizeEngine shrink(&shrink_filter);
    const ResizeEngine enlarge(&enlarge_filter);
    return resize_detail::scale_twice_into(shrink, image, shrunken(w, factor),
                                           shrunken(h, factor), enlarge, w, h, destination);
}

}  // namespace

Fl_RGB_Image* rescale(const Fl_RGB_Image* image, std::uint32_t new_width,
                      std::uint32_t new_height, std::uint32_t kind) {
    if (new_width == 0 || new_height == 0 || !image) return nullptr;
    if (kind > 4) return nullptr;
    std::unique_ptr<GenericFilter> filter = make_filter(kind);
    std::unique_ptr<ResizeEngine> engine(new ResizeEngine(filter.get()));
    Fl_RGB_Image* result = engine->scale(image, new_width, new_height);
    engine.reset();  // the engine goes first, then its filter
    return result;
}

Fl_RGB_Image* rescale(const Fl_RGB_Image* image, std::uint32_t new_width,
                      std::uint32_t new_height, ResizeFilterKind kind) {
    return rescale(image, new_width, new_height, static_cast<std::uint32_t>(kind));
}

Fl_RGB_Image* blurred_copy(const Fl_RGB_Image* image, std::uint32_t factor) {
    if (!image || image->w() <= 0 || image->h() <= 0) return nullptr;
    std::uint32_t bytes = 0;
    const int w = image->w();
    const int h = image->h();
    const int d = image->d();
    // The result is allocated like the engine's own results: W x H x 4 + 1 bytes.
    if (!detail::checked_bytes(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 4,
                               &bytes, 1))
        return nullptr;
    detail::PixelBuffer pixels(detail::acquire_pixels(bytes));
    if (!pixels || !shrink_and_enlarge_into(image, factor, pixels.get())) return nullptr;
    return detail::wrap_pixels(pixels.release(), w, h, d);
}

// The enlargement writes straight into the image's own array: the shrink has already read all of
// it, and the passes fail before writing anything, so the bytes are the same as through a
// temporary image, without allocating and copying one.
bool blur_in_place(Fl_RGB_Image* image, std::uint32_t factor) {
    if (!image) return false;
    std::uint8_t* pixels = detail::mutable_pixels_of(image);
    if (!pixels) return false;
    if (!shrink_and_enlarge_into(image, factor, pixels)) return false;
    image->uncache();
    return true;
}

}  // namespace imaging
