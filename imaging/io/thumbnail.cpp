// Thumbnails: the file loaded reduced to at least the box (the codecs that can decode at 1/2, 1/4
// or 1/8 do so; see choose_shrink), then rescaled to fit inside the box or to cover it, and in the
// second case cut to the box from the centre. The sizes are worked out on the loaded image, so a
// thumbnail is exactly that reduced load followed by imaging::rescale (and imaging::crop).
#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "imaging/io/io_detail.h"

namespace imaging {

namespace {

// A side of v scaled by s, rounded to the nearest pixel, at least 1.
std::uint64_t scaled_side(std::uint32_t v, double s) {
    const double r = std::floor(double(v) * s + 0.5);
    return r < 1.0 ? 1 : std::uint64_t(r);
}

std::uint32_t clamp_side(std::uint64_t v) {
    return std::uint32_t(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

void set_status(IoStatus* status, IoError code, std::string message) {
    if (!status) return;
    status->code = code;
    try {
        status->message = std::move(message);
    } catch (...) {
        status->message.clear();
    }
}

// make_thumbnail with the reason of a refusal in *status.
Fl_RGB_Image* thumbnail_checked(const Fl_RGB_Image* image, std::uint32_t box_width,
                                std::uint32_t box_height, ResizeFilterKind filter,
                                const ThumbnailOptions& options, IoStatus* status) {
    const ThumbnailGeometry g =
        thumbnail_geometry(std::uint32_t(image->w()), std::uint32_t(image->h()), box_width,
                           box_height, options);
    const std::uint64_t bytes =
        std::uint64_t(g.scaled_width) * g.scaled_height * std::uint64_t(image->d());
    if (bytes >= (std::uint64_t(1) << 32) || g.scaled_width > 0x7FFFFFFFu ||
        g.scaled_height > 0x7FFFFFFFu) {
        set_status(status, IoError::TooLarge,
                   "thumbnail: rescaling to " + std::to_string(g.scaled_width) + " x " +
                       std::to_string(g.scaled_height) + " needs 2^32 bytes or more");
        return nullptr;
    }
    Fl_RGB_Image* result = make_thumbnail(image, box_width, box_height, filter, options);
    if (!result) {
        set_status(status, IoError::OutOfMemory, "thumbnail: out of memory while rescaling");
        return nullptr;
    }
    set_status(status, IoError::None, std::string());
    return result;
}

bool arguments_ok(std::uint32_t box_width, std::uint32_t box_height, ResizeFilterKind filter,
                  IoStatus* status) {
    if (std::uint32_t(filter) > std::uint32_t(ResizeFilterKind::BSpline)) {
        set_status(status, IoError::BadArgument,
                   "thumbnail: unknown filter " + std::to_string(std::uint32_t(filter)));
        return false;
    }
    if (box_width != 0 && box_height != 0) return true;
    set_status(status, IoError::BadArgument,
               "thumbnail: the box " + std::to_string(box_width) + " x " +
                   std::to_string(box_height) + " has a zero side");
    return false;
}

// The load options of a thumbnail: the caller's, reduced to at least the box.
LoadOptions reduced_to(std::uint32_t box_width, std::uint32_t box_height,
                       const ThumbnailOptions& options) {
    LoadOptions load = options.load;
    load.shrink = 1;
    load.at_least_width = box_width;
    load.at_least_height = box_height;
    return load;
}

}  // namespace

ThumbnailGeometry thumbnail_geometry(std::uint32_t width, std::uint32_t height,
                                     std::uint32_t box_width, std::uint32_t box_height,
                                     const ThumbnailOptions& options) {
    ThumbnailGeometry g;
    if (width == 0 || height == 0 || box_width == 0 || box_height == 0) return g;
    const double sx = double(box_width) / double(width);
    const double sy = double(box_height) / double(height);
    double s = options.crop ? std::max(sx, sy) : std::min(sx, sy);
    if (!options.enlarge && s > 1.0) s = 1.0;
    std::uint64_t w = scaled_side(width, s), h = scaled_side(height, s);
    if (!options.crop) {
        // The binding side is the box's exactly; the other never exceeds it.
        w = std::min<std::uint64_t>(w, box_width);
        h = std::min<std::uint64_t>(h, box_height);
    }
    g.scaled_width = clamp_side(w);
    g.scaled_height = clamp_side(h);
    g.width = options.crop ? std::min(g.scaled_width, box_width) : g.scaled_width;
    g.height = options.crop ? std::min(g.scaled_height, box_height) : g.scaled_height;
    g.x = (g.scaled_width - g.width) / 2;
    g.y = (g.scaled_height - g.height) / 2;
    return g;
}

Fl_RGB_Image* make_thumbnail(const Fl_RGB_Image* image, std::uint32_t box_width,
                             std::uint32_t box_height, ResizeFilterKind filter,
                             const ThumbnailOptions& options) {
    if (!image || image->w() <= 0 || image->h() <= 0 || box_width == 0 || box_height == 0)
        return nullptr;
    const ThumbnailGeometry g = thumbnail_geometry(std::uint32_t(image->w()),
                                                   std::uint32_t(image->h()), box_width,
                                                   box_height, options);
    // The toolkit reports exhausted memory as std::bad_alloc; here it is a null result.
    try {
        ImagePtr scaled(rescale(image, g.scaled_width, g.scaled_height, filter));
        if (!scaled) return nullptr;
        if (g.width == g.scaled_width && g.height == g.scaled_height) return scaled.release();
        return crop(scaled.get(), g.x, g.y, g.width, g.height);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

Fl_RGB_Image* thumbnail(const char* path, std::uint32_t box_width, std::uint32_t box_height,
                        ResizeFilterKind filter, const ThumbnailOptions& options,
                        IoStatus* status) {
    if (!arguments_ok(box_width, box_height, filter, status)) return nullptr;
    ImagePtr loaded(
        load_image(path, status, reduced_to(box_width, box_height, options), options.metadata));
    if (!loaded) return nullptr;
    return thumbnail_checked(loaded.get(), box_width, box_height, filter, options, status);
}

Fl_RGB_Image* thumbnail_from_memory(const void* data, std::size_t size, std::uint32_t box_width,
                                    std::uint32_t box_height, ResizeFilterKind filter,
                                    const ThumbnailOptions& options, IoStatus* status) {
    if (!arguments_ok(box_width, box_height, filter, status)) return nullptr;
    ImagePtr loaded(
        load_image_from_memory(data, size, status, reduced_to(box_width, box_height, options),
                               options.metadata));
    if (!loaded) return nullptr;
    return thumbnail_checked(loaded.get(), box_width, box_height, filter, options, status);
}

}  // namespace imaging
