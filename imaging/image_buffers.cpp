// Image buffers: creating a filled image, cropping a rectangle out of one, and discarding images
// of both ownership kinds (toolkit-made arrays and arrays FLTK owns through alloc_array).
#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace imaging {

Fl_RGB_Image* create_filled_image(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                  Rgba color) {
    if (height == 0 || depth < 3 || width == 0) return nullptr;
    std::uint8_t* px = detail::allocate_pixels(width, height, depth);
    if (!px) return nullptr;
    // Channel bytes in pixel order; bytes beyond the fourth of a deeper pixel are cleared.
    const std::uint8_t channels[4] = {
        static_cast<std::uint8_t>(color >> 24), static_cast<std::uint8_t>(color >> 16),
        static_cast<std::uint8_t>(color >> 8), static_cast<std::uint8_t>(color)};
    const std::int64_t count = static_cast<std::int64_t>(width) * height;
    if (depth == 3 || depth == 4) {
        const int d = static_cast<int>(depth);
        detail::for_each_index(count, count * d, [&](std::int64_t p) {
            std::uint8_t* dst = px + p * d;
            for (int k = 0; k < d; ++k) dst[k] = channels[k];
        });
    } else {
        detail::for_each_index(count, count * depth, [&](std::int64_t p) {
            std::uint8_t* dst = px + p * static_cast<std::int64_t>(depth);
            for (std::uint32_t k = 0; k < depth; ++k) dst[k] = k < 4 ? channels[k] : 0;
        });
    }
    return detail::wrap_pixels(px, static_cast<int>(width), static_cast<int>(height),
                               static_cast<int>(depth));
}

Fl_RGB_Image* crop(const Fl_RGB_Image* image, std::uint32_t x, std::uint32_t y,
                   std::uint32_t width, std::uint32_t height) {
    if (!image) return nullptr;
    // Bounds in 64 bits so that x + width cannot wrap past the test.
    const std::uint64_t iw = static_cast<std::uint32_t>(image->w());
    const std::uint64_t ih = static_cast<std::uint32_t>(image->h());
    if (x > iw || y > ih || std::uint64_t{x} + width > iw || std::uint64_t{y} + height > ih)
        return nullptr;
    const std::uint8_t* src = detail::pixels_of(image);
    if (!src) return nullptr;
    const int d = image->d();
    std::uint8_t* px = detail::allocate_pixels(width, height, static_cast<std::uint32_t>(d));
    if (!px) return nullptr;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * d;
    const std::size_t src_stride = static_cast<std::size_t>(iw) * d;
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint8_t* s = src + (static_cast<std::size_t>(y) + r) * src_stride +
                                static_cast<std::size_t>(x) * d;
        std::memcpy(px + r * row_bytes, s, row_bytes);
    }
    return detail::wrap_pixels(px, static_cast<int>(width), static_cast<int>(height), d);
}

void discard_image(Fl_RGB_Image** slot) {
    if (!slot || !*slot) return;
    Fl_RGB_Image* image = *slot;
    // A toolkit-made array goes back to the pixel cache (which frees it when it is small or the
    // cache is full); one FLTK owns is freed by the image's destructor.
    if (image->array && image->alloc_array == 0) {
        // The image's own byte count is a lower bound of the array's size; an image whose count
        // is refused, or 0, vouches for 1 byte only, so its array is freed rather than kept.
        std::uint32_t bytes = 0;
        if (image->w() < 0 || image->h() < 0 || image->d() < 0 ||
            !detail::checked_bytes(static_cast<std::uint32_t>(image->w()),
                                   static_cast<std::uint32_t>(image->h()),
                                   static_cast<std::uint32_t>(image->d()), &bytes))
            bytes = 0;
        detail::release_pixels(const_cast<std::uint8_t*>(image->array), bytes ? bytes : 1);
    }
    delete image;
    *slot = nullptr;
}

}  // namespace imaging
