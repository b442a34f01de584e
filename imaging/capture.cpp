// Captures of what FLTK shows: a widget's rectangle read back from the current drawing surface,
// a window's client area drawn into an off-screen surface, and that capture blurred by a bilinear
// shrink and a B-spline enlargement. They draw through FLTK's current surface, so they belong on
// the GUI thread or under FLTK's lock.
#include <FL/Fl.H>
#include <FL/Fl_Device.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <memory>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/resize/resize_kernels.h"

namespace imaging {
namespace {

// The shrunken size of one side: divided by the factor (0 counts as 1), 10 when that is 0.
std::uint32_t shrunken(std::uint32_t length, std::uint32_t factor) {
    const std::uint32_t divided = length / (factor == 0 ? 1 : factor);
    return divided == 0 ? 10 : divided;
}

}  // namespace

Fl_RGB_Image* capture_widget(Fl_Widget* widget) {
    if (!widget) widget = Fl::first_window();
    if (!widget) return nullptr;
    const int x = widget->x(), y = widget->y(), w = widget->w(), h = widget->h();
    if (w <= 0 || h <= 0) return nullptr;
    // Cleared first: whatever FLTK cannot read stays black. The read's result is not examined.
    std::uint8_t* px = detail::allocate_cleared_pixels(static_cast<std::uint64_t>(w),
                                                       static_cast<std::uint64_t>(h), 3);
    if (!px) return nullptr;
    fl_read_image(px, x, y, w, h, 0);
    return detail::wrap_pixels(px, w, h, 3);
}

Fl_RGB_Image* capture_window(Fl_Window* window) {
    if (!window || window->w() <= 0 || window->h() <= 0) return nullptr;
    // A window that was never shown still carries FLTK's visible flag; it has nothing on screen
    // to draw from either, so it counts as hidden.
    const bool was_visible = window->shown() && window->visible_r();
    if (!was_visible) window->show();
    Fl_Image_Surface* surface = new Fl_Image_Surface(window->w(), window->h(), 0);
    surface->set_current();
    surface->draw(window, 0, 0);
    // The image is taken while the surface is still current: image() pops the clip that
    // set_current() pushed, on the current driver. Taken after the display is made current it
    // would pop the display's clip stack instead (a caller's clip, or a warning when it is
    // empty). It reads the off-screen pixels either way, and it restores the surface and window
    // that were current before, so the window is hidden only after it.
    Fl_RGB_Image* image = surface->image();  // owns its array (alloc_array set)
    if (!was_visible) window->hide();
    Fl_Display_Device::display_device()->set_current();
    delete surface;
    return image;
}

Fl_RGB_Image* capture_window_blurred(Fl_Window* window, std::uint32_t factor) {
    const ImagePtr capture(capture_window(window));
    if (!capture) return nullptr;
    const std::uint32_t w = static_cast<std::uint32_t>(window->w());
    const std::uint32_t h = static_cast<std::uint32_t>(window->h());

    // Each engine is declared after its filter, so it goes first.
    const BilinearFilter shrink_filter;
    const ResizeEngine shrink(&shrink_filter);
    const ImagePtr small(shrink.scale(capture.get(), shrunken(w, factor), shrunken(h, factor)));
    if (!small) return nullptr;

    // The enlargement writes into a toolkit-made array, so the result is never an FLTK copy,
    // not even when both passes keep the size (factor 0 or 1).
    const BSplineFilter enlarge_filter;
    const ResizeEngine enlarge(&enlarge_filter);
    detail::PixelBuffer px(detail::allocate_pixels(w, h, static_cast<std::uint64_t>(small->d())));
    if (!px || !resize_detail::scale_into(enlarge, small.get(), w, h, px.get())) return nullptr;
    return detail::wrap_pixels(px.release(), static_cast<int>(w), static_cast<int>(h), small->d());
}

}  // namespace imaging
