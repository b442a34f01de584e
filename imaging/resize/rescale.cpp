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

// One resampling with a filter and an engine of its own, both released before returning.
template <class Filter>
Fl_RGB_Image* resample_with(const Fl_RGB_Image* image, std::uint32_t width,
                            std::uint32_t height) {
    std::unique_ptr<GenericFilter> filter(new Filter);
    std::unique_ptr<ResizeEngine> engine(new ResizeEngine(filter.get()));
    Fl_RGB_Image* result = engine->scale(image, width, height);
    engine.reset();
    return result;
}

// The shrunken size of one dimension: divided by the factor (0 counts as 1), 10 when that is 0.
std::uint32_t shrunken(std::uint32_t length, std::uint32_t factor) {
    const std::uint32_t divided = length / (factor == 0 ? 1 : factor);
    return divided == 0 ? 10 : divided;
}

// Shrink and enlarge back; null when either resampling gives nothing.
Fl_RGB_Image* shrink_and_enlarge(const Fl_RGB_Image* image, std::uint32_t factor) {
    const std::uint32_t w = static_cast<std::uint32_t>(image->w());
    const std::uint32_t h = static_cast<std::uint32_t>(image->h());
    Fl_RGB_Image* small = resample_with<BilinearFilter>(image, shrunken(w, factor),
                                                        shrunken(h, factor));
    if (!small) return nullptr;
    Fl_RGB_Image* big = resample_with<BSplineFilter>(small, w, h);
    discard_image(&small);
    return big;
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
    if (!image) return nullptr;
    return shrink_and_enlarge(image, factor);
}

// The enlargement writes straight into the image's own array: the shrink has already read all of
// it, and the engine fails before writing anything, so the bytes are the same as through a
// temporary image, without allocating and copying one.
bool blur_in_place(Fl_RGB_Image* image, std::uint32_t factor) {
    if (!image) return false;
    std::uint8_t* pixels = detail::mutable_pixels_of(image);
    if (!pixels) return false;
    const std::uint32_t w = static_cast<std::uint32_t>(image->w());
    const std::uint32_t h = static_cast<std::uint32_t>(image->h());
    Fl_RGB_Image* small = resample_with<BilinearFilter>(image, shrunken(w, factor),
                                                        shrunken(h, factor));
    if (!small) return false;
    std::unique_ptr<GenericFilter> filter(new BSplineFilter);
    std::unique_ptr<ResizeEngine> engine(new ResizeEngine(filter.get()));
    const bool blurred = resize_detail::scale_into(*engine, small, w, h, pixels);
    engine.reset();
    discard_image(&small);
    if (!blurred) return false;
    image->uncache();
    return true;
}

}  // namespace imaging
