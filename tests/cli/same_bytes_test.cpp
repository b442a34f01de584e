// Every operation through the program gives the bytes of the library call it stands for: a table
// of command lines, each with the toolkit calls that must give the same image. The inputs are
// seeded random pictures written as PNG (lossless), the outputs PNG read back with the file layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "tests/cli/cli_fixture.h"
#include "tests/test_support.h"

namespace {

using cli_test::TempDir;
using imaging::ImagePtr;

// The pictures every case may use: photo.png (RGB), photo4.png (RGBA), logo.png (a small RGBA
// overlay), mask.png (photo's size).
struct Inputs {
    // Owned here for the whole suite. The cases receive them as const and edit copies, so no case
    // can change what a later one sees.
    ImagePtr photo, photo4, logo, mask;
};

using Expected = std::function<ImagePtr(const Inputs&)>;

struct Case {
    // IN4, LOGO, MASK, @CURVE, @SEGMENTS and @POINTS are replaced in the same way. A placeholder
    // has to be the whole argument; everything else reaches the program as written.
    std::vector<std::string> args;  // IN, OUT stand for the input and output paths
    Expected expected;
};

// A crop of the full area gives a separate image that the caller may modify.
ImagePtr copy(const Fl_RGB_Image* image) {
    return ImagePtr(imaging::crop(image, 0, 0, image->w(), image->h()));
}

// Wraps a case's edit into an Expected that starts from a fresh copy of the RGB photo. `f` gets a
// pointer to the ImagePtr, so it can draw into the image or replace it. It is captured by value
// because the table is used after cases() has returned.
template <typename F>
Expected on_photo(F f) {
    return [f](const Inputs& in) {
        ImagePtr image = copy(in.photo.get());
        f(&image, in);
        return image;
    };
}
// The same for the RGBA photo.
template <typename F>
Expected on_photo4(F f) {
    return [f](const Inputs& in) {
        ImagePtr image = copy(in.photo4.get());
        f(&image, in);
        return image;
    };
}

// The caller owns the returned kernel; the cases hand it to convolved, which discards it.
imaging::ConvolutionKernel* kernel(std::uint32_t w, std::uint32_t h, float factor, float bias,
                                   std::vector<float> weights) {
    auto* k = new imaging::ConvolutionKernel{};
    imaging::init_kernel(k, w, h, factor, bias, weights.data());
    return k;
}

// Takes over the kernel: it is discarded once the result exists, so a kernel serves one call.
ImagePtr convolved(const Fl_RGB_Image* image, imaging::ConvolutionKernel* k) {
    ImagePtr result(imaging::convolve(image, k));
    imaging::discard_kernel(&k);
    return result;
}

// Takes over the map, which must come from new[], and frees it after it has been applied. `n` is
// the length that the map's maker returned.
ImagePtr with_map(const Fl_RGB_Image* image, std::uint8_t* map, std::uint32_t n) {
    ImagePtr result(imaging::apply_alpha_map(image, map, int(n)));
    delete[] map;
    return result;
}

// Builds the table in the order in which the test runs it. The lambdas run later, so loop
// variables are captured by value.
std::vector<Case> cases() {
    using P = ImagePtr*;
    using I = const Inputs&;
    std::vector<Case> t;
    // Sources.
    t.push_back({{"new", "40x30", "#204080", "OUT"},
                 [](I) { return ImagePtr(imaging::create_filled_image(40, 30, 3, 0x204080FFu)); }});
    // Eight hex digits include alpha, so the picture gets four channels without being asked to.
    t.push_back({{"new", "40x30", "#20408080", "OUT"},
                 [](I) { return ImagePtr(imaging::create_filled_image(40, 30, 4, 0x20408080u)); }});
    // The word rgb forces three channels although the colour is written with an alpha.
    t.push_back({{"new", "40x30", "0x204080FF", "rgb", "OUT"},
                 [](I) { return ImagePtr(imaging::create_filled_image(40, 30, 3, 0x204080FFu)); }});
    // The reverse: a named colour has no alpha of its own, so rgba gives four channels with full
    // alpha.
    t.push_back({{"new", "7x5", "white", "rgba", "OUT"},
                 [](I) { return ImagePtr(imaging::create_filled_image(7, 5, 4, 0xFFFFFFFFu)); }});
    // Colours without alpha reach the gradient with a low byte of 0, unlike the FF that a filled
    // image gets above. With no direction given, the gradient is vertical.
    t.push_back({{"gradient", "40x300", "#102040", "#f0c080", "OUT"}, [](I) {
                     return ImagePtr(
                         imaging::make_vertical_gradient(40, 300, 0x10204000u, 0xf0c08000u, false));
                 }});
    t.push_back({{"gradient", "50x20", "#102040", "#f0c080", "horizontal", "OUT"}, [](I) {
                     return ImagePtr(imaging::make_horizontal_gradient(50, 20, 0x10204000u,
                                                                       0xf0c08000u, false));
                 }});
    t.push_back({{"gradient", "30x260", "0x102040FF", "0xf0c08080", "dither", "OUT"}, [](I) {
                     // The dithering draws on rand, and a fresh process starts as if seeded with
                     // 1. Seeding here gives the same sequence however much this process has
                     // already drawn.
                     std::srand(1);
                     return ImagePtr(
                         imaging::make_vertical_gradient(30, 260, 0x102040FFu, 0xf0c08080u, true));
                 }});
    // Size and orientation.
    t.push_back({{"IN", "crop", "20x10+5+7", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::crop(p->get(), 5, 7, 20, 10)); })});
    // Without an offset the crop starts at 0,0, and 61 x 47 is the whole picture.
    t.push_back({{"IN", "crop", "61x47", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::crop(p->get(), 0, 0, 61, 47)); })});
    // The order must follow ResizeFilterKind, because the index is cast to it below.
    const char* filters[] = {"box", "bilinear", "bicubic", "lanczos3", "bspline"};
    for (int k = 0; k < 5; ++k) {
        t.push_back({{"IN", "rescale", "30x70", filters[k], "OUT"}, on_photo([k](P p, I) {
                         p->reset(imaging::rescale(p->get(), 30, 70, imaging::ResizeFilterKind(k)));
                     })});
    }
    // mitchell is a second word for the bicubic filter.
    t.push_back({{"IN", "rescale", "30x20", "mitchell", "OUT"}, on_photo([](P p, I) {
                     p->reset(
                         imaging::rescale(p->get(), 30, 20, imaging::ResizeFilterKind::Bicubic));
                 })});
    // No filter named means Lanczos3.
    t.push_back({{"IN", "rescale", "30x20", "OUT"}, on_photo([](P p, I) {
                     p->reset(
                         imaging::rescale(p->get(), 30, 20, imaging::ResizeFilterKind::Lanczos3));
                 })});
    // 61 x 47 at 50 %: 30.5 -> 31, 23.5 -> 24 (halves round up).
    t.push_back({{"IN", "rescale", "50%", "bilinear", "OUT"}, on_photo([](P p, I) {
                     p->reset(
                         imaging::rescale(p->get(), 31, 24, imaging::ResizeFilterKind::Bilinear));
                 })});
    // 122x: 47 x 2 = 94.
    t.push_back({{"IN", "resize", "122x", "box", "OUT"}, on_photo([](P p, I) {
                     p->reset(imaging::rescale(p->get(), 122, 94, imaging::ResizeFilterKind::Box));
                 })});
    // x94: 61 x 2 = 122.
    t.push_back({{"IN", "rescale", "x94", "bspline", "OUT"}, on_photo([](P p, I) {
                     p->reset(
                         imaging::rescale(p->get(), 122, 94, imaging::ResizeFilterKind::BSpline));
                 })});
    // fit 30x30: scale min(30/61, 30/47) = 0.4918: 61 -> 30, 47 -> 23.1 -> 23.
    t.push_back({{"IN", "fit", "30x30", "OUT"}, on_photo([](P p, I) {
                     p->reset(
                         imaging::rescale(p->get(), 30, 23, imaging::ResizeFilterKind::Lanczos3));
                 })});
    // thumbnail: a PNG loads whole, so the box's fit is fit's: 30 x 23.
    t.push_back({{"IN", "thumbnail", "30x30", "OUT"}, on_photo([](P p, I) {
                     p->reset(
                         imaging::rescale(p->get(), 30, 23, imaging::ResizeFilterKind::Lanczos3));
                 })});
    // crop: scale max(30/61, 30/47) = 0.6383: 61 -> 38.9 -> 39 wide, (39 - 30) / 2 = 4 cut.
    t.push_back({{"IN", "thumbnail", "30x30", "bicubic", "crop", "OUT"}, on_photo([](P p, I) {
                     ImagePtr scaled(
                         imaging::rescale(p->get(), 39, 30, imaging::ResizeFilterKind::Bicubic));
                     // Nine columns are surplus. The division truncates, so 4 go from the left and
                     // 5 from the right.
                     p->reset(imaging::crop(scaled.get(), 4, 0, 30, 30));
                 })});
    // Later in a chain it works on the image: 0.4255 x 61 = 25.96 -> 26 wide, 3 cut.
    t.push_back({{"IN", "invert", "thumb", "20x20", "box", "fill", "OUT"}, on_photo([](P p, I) {
                     imaging::invert_in_place(p->get());
                     ImagePtr scaled(
                         imaging::rescale(p->get(), 26, 20, imaging::ResizeFilterKind::Box));
                     p->reset(imaging::crop(scaled.get(), 3, 0, 20, 20));
                 })});
    // A box larger than the image: unchanged, or enlarged 1.639 times (47 -> 77.05 -> 77).
    t.push_back({{"IN", "thumbnail", "100x100", "OUT"}, on_photo([](P, I) {})});
    // fit names the default mode. Without enlarge the same box leaves the picture as it is.
    t.push_back({{"IN", "thumbnail", "100x100", "lanczos3", "fit", "enlarge", "OUT"},
                 on_photo([](P p, I) {
                     p->reset(
                         imaging::rescale(p->get(), 100, 77, imaging::ResizeFilterKind::Lanczos3));
                 })});
    t.push_back({{"IN", "flip-vertical", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::flip_vertical(p->get())); })});
    // flip is short for flip-vertical, and flop below for flip-horizontal.
    t.push_back({{"IN", "flip", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::flip_vertical(p->get())); })});
    t.push_back({{"IN", "flip-horizontal", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::flip_horizontal(p->get())); })});
    t.push_back({{"IN", "flop", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::flip_horizontal(p->get())); })});
    t.push_back({{"IN", "rotate-cw", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::rotate_90_clockwise(p->get())); })});
    t.push_back({{"IN", "rotate-ccw", "OUT"}, on_photo([](P p, I) {
                     p->reset(imaging::rotate_90_counterclockwise(p->get()));
                 })});
    t.push_back({{"IN", "rotate-180", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::rotate_180(p->get())); })});
    // An angle that is no multiple of 90 goes through the general rotation.
    t.push_back({{"IN", "rotate", "30", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::rotate(p->get(), 30.0f)); })});
    // A negative number must be read as the angle, not as an option.
    t.push_back({{"IN", "rotate", "-12.5", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::rotate(p->get(), -12.5f)); })});
    t.push_back({{"IN4", "rotate", "45", "OUT"},
                 on_photo4([](P p, I) { p->reset(imaging::rotate(p->get(), 45.0f)); })});
    // Quarter turns use the exact pixel-moving call instead of the general one, and positive
    // angles turn clockwise.
    t.push_back({{"IN", "rotate", "90", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::rotate_90_clockwise(p->get())); })});
    t.push_back({{"IN", "rotate", "-90", "OUT"}, on_photo([](P p, I) {
                     p->reset(imaging::rotate_90_counterclockwise(p->get()));
                 })});
    // 540 is one full turn and a half, so it comes down to 180.
    t.push_back({{"IN", "rotate", "540", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::rotate_180(p->get())); })});
    t.push_back({{"IN", "rotate", "0", "OUT"}, on_photo([](P, I) {})});
    // Blur, sharpen, convolution.
    t.push_back({{"IN", "blur", "3", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::blurred_copy(p->get(), 3)); })});
    // The default radius is 2.
    t.push_back({{"IN", "blur", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::blurred_copy(p->get(), 2)); })});
    // The defaults are 4 and 0, so this must equal the "sharpen 4" case below.
    t.push_back({{"IN", "sharpen", "OUT"}, on_photo([](P p, I) {
                     p->reset(imaging::sharpen_by_difference(p->get(), 4, 0));
                 })});
    t.push_back({{"IN", "box-blur", "5", "OUT"}, on_photo([](P p, I) {
                     std::uint8_t* out = nullptr;
                     const Fl_RGB_Image* in = p->get();
                     // ASSERT_TRUE is allowed here because the lambda returns void. On failure it
                     // leaves only the lambda, and the picture stays unblurred.
                     ASSERT_TRUE(imaging::box_blur_buffer(&out, cli_test::pixels(in), in->w(),
                                                          in->h(), in->d(), 5));
                     // The new image is built before reset frees the old one, so `in` is still
                     // valid while its sizes are read.
                     p->reset(new Fl_RGB_Image(out, in->w(), in->h(), in->d()));
                 })});
    t.push_back({{"IN", "sharpen", "4", "OUT"}, on_photo([](P p, I) {
                     p->reset(imaging::sharpen_by_difference(p->get(), 4, 0));
                 })});
    t.push_back({{"IN", "sharpen", "12", "6", "OUT"}, on_photo([](P p, I) {
                     p->reset(imaging::sharpen_by_difference(p->get(), 12, 6));
                 })});
    // The names are string literals, so the captured pointers stay valid after the loop.
    for (const char* preset : {"blur", "blurmore", "sharpen", "sharpenmore"}) {
        t.push_back({{"IN", "convolve", preset, "OUT"}, on_photo([preset](P p, I) {
                         *p = convolved(p->get(), imaging::make_preset_kernel(preset));
                     })});
    }
    // Without a factor the program divides by the sum of the weights: 1+2+1+2+4+2+1+2+1 = 16. The
    // bias defaults to 0.
    t.push_back({{"IN", "kernel", "3x3", "1,2,1,2,4,2,1,2,1", "OUT"}, on_photo([](P p, I) {
                     *p = convolved(p->get(), kernel(3, 3, float(1.0 / 16.0), 0.0f,
                                                     {1, 2, 1, 2, 4, 2, 1, 2, 1}));
                 })});
    // These weights add up to 0, so the factor can't come from their sum and is given along with
    // the bias. They are separated by spaces here instead of commas.
    t.push_back({{"IN", "kernel", "3x1", "-1 0 1", "0.5", "128", "OUT"}, on_photo([](P p, I) {
                     *p = convolved(p->get(), kernel(3, 1, 0.5f, 128.0f, {-1, 0, 1}));
                 })});
    // The factor may be a fraction. The expectation divides in double and then narrows to float,
    // to arrive at the same bits.
    t.push_back({{"IN", "kernel", "1x3", "1,1,1", "1/3", "OUT"}, on_photo([](P p, I) {
                     *p = convolved(p->get(), kernel(1, 3, float(1.0 / 3.0), 0.0f, {1, 1, 1}));
                 })});
    // Tone.
    t.push_back({{"IN", "brightness", "20", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::adjust_brightness(p->get(), 20)); })});
    // The amount may be negative and fractional.
    t.push_back({{"IN", "brightness", "-35.5", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::adjust_brightness(p->get(), -35.5)); })});
    t.push_back({{"IN", "contrast", "-30", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::adjust_contrast(p->get(), -30)); })});
    t.push_back({{"IN", "gamma", "1.8", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::adjust_gamma(p->get(), 1.8)); })});
    t.push_back(
        {{"IN", "invert", "OUT"}, on_photo([](P p, I) { p->reset(imaging::invert(p->get())); })});
    // Repeated with RGBA, where the alpha channel has to come out as the library leaves it.
    t.push_back(
        {{"IN4", "invert", "OUT"}, on_photo4([](P p, I) { p->reset(imaging::invert(p->get())); })});
    t.push_back({{"IN", "lut", "@CURVE", "OUT"}, on_photo([](P p, I) {
                     imaging::ToneTable table;
                     // The same formula that writes curve.txt in SetUpTestSuite; the two must
                     // change together. It falls from 255 at 0 to 255 - 127 = 128 at 255.
                     for (int v = 0; v < 256; ++v) table[v] = std::uint8_t(255 - v / 2);
                     p->reset(imaging::apply_lookup_table(p->get(), &table));
                 })});
    // Alpha.
    t.push_back({{"IN", "add-alpha", "0.5", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::add_alpha_channel(p->get(), 0.5f)); })});
    // The default is full opacity.
    t.push_back({{"IN", "add-alpha", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::add_alpha_channel(p->get(), 1.0f)); })});
    // A percentage is the same amount as a fraction: 25% is 0.25.
    t.push_back({{"IN", "add-alpha", "25%", "OUT"},
                 on_photo([](P p, I) { p->reset(imaging::add_alpha_channel(p->get(), 0.25f)); })});
    // scale_alpha edits the copy in place, so there is no image to replace.
    t.push_back({{"IN4", "scale-alpha", "0.3", "OUT"},
                 on_photo4([](P p, I) { imaging::scale_alpha(p->get(), 0.3f); })});
    t.push_back({{"IN", "scale-alpha", "40%", "OUT"},
                 on_photo([](P p, I) { imaging::scale_alpha(p->get(), 0.4f); })});
    t.push_back({{"IN", "set-alpha", "128", "OUT"}, on_photo([](P p, I) {
                     std::uint8_t* map = nullptr;
                     // The map has one value for each pixel, hence the photo's size, 61 x 47.
                     const std::uint32_t n = imaging::make_alpha_map(&map, 61, 47, 128);
                     *p = with_map(p->get(), map, n);
                 })});
    t.push_back({{"IN", "alpha-from-brightness", "0.5", "OUT"}, on_photo([](P p, I) {
                     std::uint8_t* map = nullptr;
                     // The map comes from the picture that it is then applied to.
                     const std::uint32_t n = imaging::extract_alpha_map(&map, p->get(), 0.5f);
                     *p = with_map(p->get(), map, n);
                 })});
    t.push_back({{"IN4", "alpha-from-brightness", "OUT"}, on_photo4([](P p, I) {
                     std::uint8_t* map = nullptr;
                     // Without an argument the factor is 1.0.
                     const std::uint32_t n = imaging::extract_alpha_map(&map, p->get(), 1.0f);
                     *p = with_map(p->get(), map, n);
                 })});
    t.push_back({{"IN", "mask", "MASK", "0.75", "OUT"}, on_photo([](P p, I in) {
                     std::uint8_t* map = nullptr;
                     // Here the map comes from another picture, which has the photo's size so that
                     // the values line up with its pixels.
                     const std::uint32_t n = imaging::extract_alpha_map(&map, in.mask.get(), 0.75f);
                     *p = with_map(p->get(), map, n);
                 })});
    t.push_back({{"IN4", "flatten", "#ff8000", "OUT"}, on_photo4([](P p, I) {
                     // The background has three channels, so the flattened result has no alpha. It
                     // must be filled before the picture is drawn on it, and then it takes the
                     // picture's place.
                     ImagePtr bg(imaging::create_filled_image(61, 47, 3, 0xff8000FFu));
                     imaging::draw_image_on_image(bg.get(), p->get(), 0, 0, 1.0f);
                     *p = std::move(bg);
                 })});
    t.push_back({{"IN4", "flatten", "OUT"}, on_photo4([](P p, I) {
                     // The default background is white.
                     ImagePtr bg(imaging::create_filled_image(61, 47, 3, 0xFFFFFFFFu));
                     imaging::draw_image_on_image(bg.get(), p->get(), 0, 0, 1.0f);
                     *p = std::move(bg);
                 })});
    // Compositing.
    t.push_back({{"IN", "composite", "LOGO", "5,7", "0.8", "OUT"}, on_photo([](P p, I in) {
                     // Drawn straight into the copy at 5,7, with the last number as the opacity.
                     imaging::draw_image_on_image(p->get(), in.logo.get(), 5, 7, 0.8f);
                 })});
    t.push_back({{"IN", "composite", "LOGO", "-4,-3", "OUT"}, on_photo([](P p, I in) {
                     // Partly off the top left corner: of the 20 x 15 logo, 16 x 12 pixels remain
                     // inside. Opacity defaults to 1.
                     imaging::draw_image_on_image(p->get(), in.logo.get(), -4, -3, 1.0f);
                 })});
    t.push_back({{"IN", "over", "LOGO", "+50+40", "OUT"}, on_photo([](P p, I in) {
                     // over is another name for composite, and +X+Y another way to write the
                     // position. The logo crosses the right and bottom edges, leaving 61 - 50 = 11
                     // by 47 - 40 = 7 pixels.
                     imaging::draw_image_on_image(p->get(), in.logo.get(), 50, 40, 1.0f);
                 })});
    t.push_back({{"IN", "composite", "LOGO", "60%", "OUT"}, on_photo([](P p, I in) {
                     // A single percentage is taken as the opacity, and the position falls back to
                     // 0,0.
                     imaging::draw_image_on_image(p->get(), in.logo.get(), 0, 0, 0.6f);
                 })});
    t.push_back({{"IN", "subtract", "LOGO", "10,10", "0.5", "OUT"}, on_photo([](P p, I in) {
                     imaging::subtract_image_from_image(p->get(), in.logo.get(), 10, 10, 0.5f);
                 })});
    // Drawing.
    t.push_back({{"IN", "line", "2,3", "50,40", "#ff0000", "OUT"}, on_photo([](P p, I) {
                     // A colour without alpha becomes opaque: FF is added as the low byte.
                     imaging::draw_line(p->get(), 2, 3, 50, 40, 0xFF0000FFu);
                 })});
    t.push_back({{"IN", "line", "-5,30", "70,2", "#00ff0080", "OUT"}, on_photo([](P p, I) {
                     // Both ends lie outside the picture, and the colour is half transparent.
                     imaging::draw_line(p->get(), -5, 30, 70, 2, 0x00FF0080u);
                 })});
    t.push_back({{"IN", "line-aa", "2,3", "50,40", "white", "OUT"}, on_photo([](P p, I) {
                     imaging::draw_line_aa(p->get(), 2, 3, 50, 40, 0xFFFFFFFFu);
                 })});
    t.push_back(
        {{"IN", "lines", "0,0,60,46", "0,46,60,0,#0000ff", "yellow", "OUT"}, on_photo([](P p, I) {
             // The first segment has no colour of its own and takes the common one given last,
             // yellow; the second keeps its blue. They are drawn in the order given.
             imaging::draw_line(p->get(), 0, 0, 60, 46, 0xFFFF00FFu);
             imaging::draw_line(p->get(), 0, 46, 60, 0, 0x0000FFFFu);
         })});
    t.push_back({{"IN", "lines-aa", "0,0,60,46;0,46,60,0", "1,1,30,40,0x00FF00FF", "#fff", "OUT"},
                 on_photo([](P p, I) {
                     // One argument may hold several segments separated by a semicolon. The first
                     // two use the common #fff, the short form of #ffffff.
                     const imaging::AaLine lines[] = {{0, 0, 60, 46, 0xFFFFFFFFu},
                                                      {0, 46, 60, 0, 0xFFFFFFFFu},
                                                      {1, 1, 30, 40, 0x00FF00FFu}};
                     // All segments go in a single call, as the command is expected to do.
                     imaging::draw_lines_aa(p->get(), lines, 3);
                 })});
    t.push_back({{"IN", "lines-aa", "@SEGMENTS", "red", "OUT"}, on_photo([](P p, I) {
                     // The lines of segments.txt: the first takes the common red, the second has
                     // its own #00ffff.
                     const imaging::AaLine lines[] = {{3, 4, 50, 40, 0xFF0000FFu},
                                                      {50, 4, 3, 40, 0x00FFFFFFu}};
                     imaging::draw_lines_aa(p->get(), lines, 2);
                 })});
    t.push_back(
        {{"IN", "polygon", "10,5", "55,20", "30,44", "#ff8000", "OUT"}, on_photo([](P p, I) {
             const imaging::PolygonVertex v[] = {{10, 5}, {55, 20}, {30, 44}};
             cli_test::QuietStdout quiet;
             // red 0xff in bits 8-15, green 0x80 in 16-23, blue 0 in 24-31
             imaging::fill_polygon(p->get(), v, 3, 0x0080ff00u);
         })});
    t.push_back(
        {{"IN", "polygon", "@POINTS", "blue", "OUT"}, on_photo([](P p, I) {
             // The vertices of points.txt. The fifth lies inside the rectangle of the other four,
             // so the shape is concave.
             const imaging::PolygonVertex v[] = {{2, 2}, {58, 2}, {58, 44}, {2, 44}, {30, 20}};
             cli_test::QuietStdout quiet;
             // Blue sits in the top byte, in the byte order that fill_polygon takes.
             imaging::fill_polygon(p->get(), v, 5, 0xFF000000u);
         })});
    t.push_back({{"IN", "outline", "10,5,55,20,30,44", "white", "OUT"}, on_photo([](P p, I) {
                     // The outline is closed: a third segment leads from the last point back to
                     // the first. The six coordinates come in one argument instead of three.
                     const imaging::AaLine lines[] = {{10, 5, 55, 20, 0xFFFFFFFFu},
                                                      {55, 20, 30, 44, 0xFFFFFFFFu},
                                                      {30, 44, 10, 5, 0xFFFFFFFFu}};
                     imaging::draw_lines_aa(p->get(), lines, 3);
                 })});
    return t;
}

// Pictures and helper files are made once for the suite. The tests only read them and write
// outputs under other names, so they can run in any order.
class SameBytes : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        inputs_ = new Inputs;
        // 61 and 47 are odd and unequal, so rounding of halves and swapped width and height show
        // up. Each picture has its own seed, so using the wrong one shows too.
        inputs_->photo.reset(test_support::random_image(61, 47, 3, 11));
        inputs_->photo4.reset(test_support::random_image(61, 47, 4, 12));
        inputs_->logo.reset(test_support::random_image(20, 15, 4, 13));
        inputs_->mask.reset(test_support::random_image(61, 47, 3, 14));
        cli_test::save(inputs_->photo.get(), *dir_ / "photo.png");
        cli_test::save(inputs_->photo4.get(), *dir_ / "photo4.png");
        cli_test::save(inputs_->logo.get(), *dir_ / "logo.png");
        cli_test::save(inputs_->mask.get(), *dir_ / "mask.png");
        // Sixteen values to a line, separated by spaces, so the reader has to accept both kinds of
        // white space.
        std::string curve;
        for (int v = 0; v < 256; ++v)
            curve += std::to_string(255 - v / 2) + (v % 16 == 15 ? "\n" : " ");
        cli_test::write_file(*dir_ / "curve.txt", "# a falling curve\n" + curve);
        // The file mixes a comment line, spaces and commas, and a colour whose # must not start a
        // comment.
        cli_test::write_file(*dir_ / "segments.txt",
                             "# x1 y1 x2 y2 [colour]\n3 4 50 40\n50,4,3,40 #00ffff\n");
        cli_test::write_file(*dir_ / "points.txt", "2 2\n58 2\n58 44\n2 44\n30 20\n");
    }
    static void TearDownTestSuite() {
        delete inputs_;
        delete dir_;
    }
    // Static because googletest makes a new fixture object for each test, while SetUpTestSuite
    // runs once before them all.
    static TempDir* dir_;
    static Inputs* inputs_;
};
TempDir* SameBytes::dir_ = nullptr;
Inputs* SameBytes::inputs_ = nullptr;

// Writes the command line with its placeholders, so a failure message reads like the table and not
// like a list of temporary paths.
std::string joined(const std::vector<std::string>& args) {
    std::string s = "imaging";
    for (const std::string& a : args) s += " " + a;
    return s;
}

TEST_F(SameBytes, EveryCommandLineGivesTheLibraryCallsBytes) {
    int index = 0;
    for (const Case& c : cases()) {
        // Each case has an output of its own, so a command that writes nothing cannot pass on an
        // earlier picture.
        const std::string out = *dir_ / ("out" + std::to_string(index++) + ".png");
        std::vector<std::string> args;
        for (const std::string& a : c.args) {
            if (a == "IN")
                args.push_back(*dir_ / "photo.png");
            else if (a == "IN4")
                args.push_back(*dir_ / "photo4.png");
            else if (a == "LOGO")
                args.push_back(*dir_ / "logo.png");
            else if (a == "MASK")
                args.push_back(*dir_ / "mask.png");
            else if (a == "@CURVE")
                args.push_back("@" + *dir_ / "curve.txt");
            else if (a == "@SEGMENTS")
                args.push_back("@" + *dir_ / "segments.txt");
            else if (a == "@POINTS")
                args.push_back("@" + *dir_ / "points.txt");
            else if (a == "OUT")
                args.push_back(out);
            else
                args.push_back(a);
        }
        SCOPED_TRACE(joined(c.args));
        const test_support::CommandResult r = cli_test::imaging_run(args);
        // Fatal, since there is no output to compare after a failed command. It ends the whole
        // table, not just this case.
        ASSERT_EQ(r.status, 0) << cli_test::describe(r);
        // The result goes to a file, so anything on standard output is stray text.
        EXPECT_TRUE(r.out.empty()) << "standard output: " << r.out;
        // Computed in this process from the pictures in memory. The program read the same pixels
        // from lossless files, so the two results must agree exactly.
        ImagePtr expected = c.expected(*inputs_);
        ImagePtr actual = cli_test::load(out);
        EXPECT_TRUE(cli_test::same_image(expected.get(), actual.get()));
    }
}

// The same bytes on one thread, on three and with the files processed in a batch.
TEST_F(SameBytes, ThreadCountsDoNotChangeTheResult) {
    // The steps follow one another in one run, so a difference in an early one would carry through
    // to the file.
    const std::vector<std::string> chain = {"rotate",  "30", "rescale", "40x30", "bicubic",
                                            "sharpen", "4",  "blur",    "2"};
    std::string first;
    for (const char* threads : {"1", "3", "8"}) {
        std::vector<std::string> args = {"--threads", threads, *dir_ / "photo.png"};
        args.insert(args.end(), chain.begin(), chain.end());
        // Each run overwrites the same file, and it is read back before the next one starts.
        args.push_back(*dir_ / "threads.pnm");
        const test_support::CommandResult r = cli_test::imaging_run(args);
        ASSERT_EQ(r.status, 0) << cli_test::describe(r);
        const std::string bytes = cli_test::read_file(*dir_ / "threads.pnm");
        // The run with one thread sets the reference and is then compared with itself; the runs
        // with 3 and 8 threads are the real checks.
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first) << threads << " threads";
    }
}

}  // namespace
