// The operation table (see operations.h): each entry is data (name, group, arguments with their
// ranges, help, example) and a short function making the toolkit call.
#include "cli/operations.h"

#include "frontend/vocabulary.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cli/files.h"

namespace cli {
namespace {

using imaging::ImagePtr;

// The bounds of an ArgRule are doubles, whatever the argument's type. These values are whole
// numbers well below 2^53 and so exact, which lets the later casts of coordinates to int and of
// sides to std::uint32_t keep their value.
constexpr double int32_min = -2147483648.0;
constexpr double int32_max = 2147483647.0;
constexpr double side_max = 2147483647.0;

// A keyword argument's words from one of the shared vocabulary's tables.
template <typename Value>
std::vector<Keyword> keywords_of(const std::vector<frontend::Word<Value>>& words) {
    // The enum value travels as an int and is cast back by the operation that reads it, as
    // op_rescale does with the filter. A word marked as an alias becomes hidden, so shown_keywords
    // leaves it out of the help.
    std::vector<Keyword> out;
    for (const frontend::Word<Value>& w : words) out.push_back({w.word, int(w.value), w.alias});
    return out;
}
const char* const filter_help =
    "box, bilinear, bicubic (Mitchell-Netravali), lanczos3 or bspline (cubic B-spline)";

// ---- helpers ------------------------------------------------------------------------------------

const std::uint8_t* pixels(const Fl_RGB_Image* image) {
    // FLTK hands out an array of pointers, and an RGB image has its bytes behind the first one.
    // The const_cast is there just to call data(); the result is const again. A null array gives
    // null.
    const char* const* d = const_cast<Fl_RGB_Image*>(image)->data();
    return d ? reinterpret_cast<const std::uint8_t*>(d[0]) : nullptr;
}

std::string size_text(std::uint64_t w, std::uint64_t h) {
    return std::to_string(w) + " x " + std::to_string(h);
}

std::string image_text(const Fl_RGB_Image* image) {
    return size_text(std::uint64_t(image->w()), std::uint64_t(image->h())) + " (depth " +
           std::to_string(image->d()) + ")";
}

// The usual reason of a toolkit refusal of a result of w x h x d bytes.
std::string refused(const char* call, std::uint64_t w, std::uint64_t h, std::uint64_t d) {
    // Only the size can be recognised as a cause here; when image_fits accepts the result, the
    // message offers memory as a guess. 40000 x 40000 x 4 is 6.4 billion bytes, above 2^32
    // (4294967296), and gets the first message.
    if (!frontend::image_fits(w, h, d))
        return std::string(call) + " refused a result of " + size_text(w, h) + " x " +
               std::to_string(d) + " bytes: images need fewer than 2^32 bytes";
    return std::string(call) + " refused the image (out of memory?)";
}

// Takes over result, the new image of a toolkit call. A null result leaves the current image in
// place and fills *reason; otherwise reset frees the old image. w, h and d serve the message
// alone. Callers write W(*image) and the toolkit call as arguments, which are evaluated before
// reset runs, so they still see the old image.
bool replace(ImagePtr* image, Fl_RGB_Image* result, std::string* reason, const char* call,
             std::uint64_t w, std::uint64_t h, std::uint64_t d) {
    if (!result) {
        *reason = refused(call, w, h, d);
        return false;
    }
    image->reset(result);
    return true;
}

// The counterpart of replace for calls that change the image in place: ok is passed through, and
// *reason is written only on failure.
bool done(bool ok, std::string* reason, const char* call, const Fl_RGB_Image* image) {
    if (!ok) *reason = std::string(call) + " refused the " + image_text(image) + " image";
    return ok;
}

// Widened to 64 bits so that sums of sides, such as the W + H of op_rotate, are not cut off at 32.
std::uint64_t W(const ImagePtr& image) {
    return std::uint64_t(image->w());
}
std::uint64_t H(const ImagePtr& image) {
    return std::uint64_t(image->h());
}
std::uint64_t D(const ImagePtr& image) {
    return std::uint64_t(image->d());
}

float as_float(double v) {
    return static_cast<float>(v);
}

// Sizes for a resize: range-checked after proportional sides and percentages are resolved.
bool target_size(const ArgValue& size, const ImagePtr& image, std::uint64_t* w, std::uint64_t* h,
                 std::string* reason) {
    // Both sides are filled in even when the answer is false, since the message needs them. One
    // given side can push the other out of range: 30000x on an image 1 wide and 100000 high gives
    // a height of 3000000000. After this test the casts to std::uint32_t in op_rescale keep the
    // value.
    resolve_size(size.size, W(image), H(image), w, h);
    if (*w > INT_MAX || *h > INT_MAX) {
        *reason = "size " + size.text + " gives " + size_text(*w, *h) +
                  ", beyond the largest side of 2147483647";
        return false;
    }
    return true;
}

// Pixels as colour bytes in a map for apply_alpha_map.
using Map = std::unique_ptr<std::uint8_t[]>;

// ---- sources ------------------------------------------------------------------------------------

Fl_RGB_Image* make_new(const Args& a, std::string* reason) {
    // The values of the DEPTH keywords are the channel counts themselves, 3 and 4. When the word
    // is given it wins; otherwise an alpha byte in COLOR decides. '#204080' alone gives 3
    // channels, '#204080' with rgba gives 4.
    const std::uint64_t w = a[0].size.width, h = a[0].size.height;
    const bool rgba = a[2].given ? a[2].keyword == 4 : a[1].color.has_alpha;
    Fl_RGB_Image* image = imaging::create_filled_image(std::uint32_t(w), std::uint32_t(h),
                                                       rgba ? 4 : 3, a[1].color.rgba);
    if (!image) *reason = refused("imaging::create_filled_image", w, h, rgba ? 4 : 3);
    return image;
}

Fl_RGB_Image* make_gradient(const Args& a, std::string* reason) {
    const unsigned w = unsigned(a[0].size.width), h = unsigned(a[0].size.height);
    // Colours written without an alpha byte count as without one: the toolkit then gives RGB.
    imaging::Rgba from = a[1].color.rgba, to = a[2].color.rgba;
    // One colour without an alpha byte is enough to clear it in both. Alpha sits in the low byte,
    // so 0x102040FF becomes 0x10204000.
    if (!a[1].color.has_alpha || !a[2].color.has_alpha) {
        from &= 0xFFFFFF00u;
        to &= 0xFFFFFF00u;
    }
    const bool dither = a[4].keyword == 1;
    if (dither) std::srand(1);  // the same grain on every run
    Fl_RGB_Image* image = a[3].keyword == 1
                              ? imaging::make_horizontal_gradient(w, h, from, to, dither)
                              : imaging::make_vertical_gradient(w, h, from, to, dither);
    // The depth in the message follows the rule the help gives: 4 when both alpha bytes are
    // non-zero, 3 otherwise.
    if (!image) *reason = refused("imaging gradient", w, h, ((from & 0xFF) && (to & 0xFF)) ? 4 : 3);
    return image;
}

// ---- size and shape -----------------------------------------------------------------------------

bool op_crop(ImagePtr* image, const Args& a, std::string* reason) {
    // A rectangle may touch the far edges but not cross them: 320x200+40+30 needs an image of at
    // least 360 x 230. The test has to come before the casts below, which would cut a large offset
    // down to 32 bits.
    const ArgValue& g = a[0];
    if (g.x + g.width > W(*image) || g.y + g.height > H(*image)) {
        *reason = "rectangle " + g.text + " does not lie inside the " + image_text(image->get()) +
                  " image";
        return false;
    }
    return replace(image,
                   imaging::crop(image->get(), std::uint32_t(g.x), std::uint32_t(g.y),
                                 std::uint32_t(g.width), std::uint32_t(g.height)),
                   reason, "imaging::crop", g.width, g.height, D(*image));
}

// The size is resolved against the current image, so a percentage or a single side refers to what
// the chain has produced so far, not to the input file.
bool op_rescale(ImagePtr* image, const Args& a, std::string* reason) {
    std::uint64_t w = 0, h = 0;
    if (!target_size(a[0], *image, &w, &h, reason)) return false;
    return replace(image,
                   imaging::rescale(image->get(), std::uint32_t(w), std::uint32_t(h),
                                    static_cast<imaging::ResizeFilterKind>(a[1].keyword)),
                   reason, "imaging::rescale", w, h, D(*image));
}

bool op_fit(ImagePtr* image, const Args& a, std::string* reason) {
    // The smaller of the two ratios makes both sides fit. 4000 x 3000 in a 400x400 box has ratios
    // 0.1 and 0.133, so 0.1 gives 400 x 300. The scale may be above 1: 100 x 50 in the same box
    // grows to 400 x 200.
    const double sx = double(a[0].size.width) / double(W(*image));
    const double sy = double(a[0].size.height) / double(H(*image));
    const double s = std::min(sx, sy);
    auto side = [&](std::uint64_t v, std::uint64_t box) {
        // Rounds to the nearest pixel and then holds the side between 1 and the box. A 4000 x 2
        // image scaled by 0.1 would have a height of 0.2, rounded to 0, and gets 1 instead; the
        // upper limit catches a product that floating point rounds above the box.
        const double r = std::floor(double(v) * s + 0.5);
        return std::min<std::uint64_t>(box, r < 1.0 ? 1 : std::uint64_t(r));
    };
    const std::uint64_t w = side(W(*image), a[0].size.width);
    const std::uint64_t h = side(H(*image), a[0].size.height);
    return replace(image,
                   imaging::rescale(image->get(), std::uint32_t(w), std::uint32_t(h),
                                    static_cast<imaging::ResizeFilterKind>(a[1].keyword)),
                   reason, "imaging::rescale", w, h, D(*image));
}

// Reads MODE and GROWTH by position, 2 and 3, so it depends on the order of the arguments in the
// thumbnail entry of make_table. Both ways of making a thumbnail, op_thumbnail and
// load_thumbnail_input, go through it and so agree on the options.
imaging::ThumbnailOptions thumbnail_options(const Args& a) {
    imaging::ThumbnailOptions options;
    options.crop = a[2].keyword == 1;
    options.enlarge = a[3].keyword == 1;
    return options;
}

bool op_thumbnail(ImagePtr* image, const Args& a, std::string* reason) {
    const imaging::ThumbnailOptions options = thumbnail_options(a);
    const std::uint32_t bw = std::uint32_t(a[0].size.width), bh = std::uint32_t(a[0].size.height);
    // The geometry is worked out just to name a size in a refusal; make_thumbnail gets the box and
    // the options themselves.
    const imaging::ThumbnailGeometry g =
        imaging::thumbnail_geometry(std::uint32_t(W(*image)), std::uint32_t(H(*image)), bw, bh,
                                    options);
    return replace(image,
                   imaging::make_thumbnail(image->get(), bw, bh,
                                           static_cast<imaging::ResizeFilterKind>(a[1].keyword),
                                           options),
                   reason, "imaging::make_thumbnail", g.scaled_width, g.scaled_height, D(*image));
}

// First in a chain, the thumbnail loads the file reduced (imaging::thumbnail).
Failure load_thumbnail_input(const std::string& input, const Args& a,
                             const imaging::LoadOptions& load, ImagePtr* image,
                             imaging::ImageMetadata* metadata) {
    // Adds to the shared options what only a load needs: the command's load options and the place
    // for the metadata. The pointer is passed on as it is, so it has to stay valid throughout the
    // call.
    imaging::ThumbnailOptions options = thumbnail_options(a);
    options.load = load;
    options.metadata = metadata;
    return load_thumbnail(input, std::uint32_t(a[0].size.width), std::uint32_t(a[0].size.height),
                          static_cast<imaging::ResizeFilterKind>(a[1].keyword), options, image);
}

bool op_flip_vertical(ImagePtr* image, const Args&, std::string* reason) {
    return done(imaging::flip_vertical_in_place(image->get()), reason, "imaging::flip_vertical",
                image->get());
}

bool op_flip_horizontal(ImagePtr* image, const Args&, std::string* reason) {
    return done(imaging::flip_horizontal_in_place(image->get()), reason, "imaging::flip_horizontal",
                image->get());
}

bool op_rotate_cw(ImagePtr* image, const Args&, std::string* reason) {
    // The sides go in swapped because a quarter turn exchanges them: 640 x 480 becomes 480 x 640.
    return replace(image, imaging::rotate_90_clockwise(image->get()), reason,
                   "imaging::rotate_90_clockwise", H(*image), W(*image), D(*image));
}

bool op_rotate_ccw(ImagePtr* image, const Args&, std::string* reason) {
    return replace(image, imaging::rotate_90_counterclockwise(image->get()), reason,
                   "imaging::rotate_90_counterclockwise", H(*image), W(*image), D(*image));
}

bool op_rotate_180(ImagePtr* image, const Args&, std::string* reason) {
    return replace(image, imaging::rotate_180(image->get()), reason, "imaging::rotate_180",
                   W(*image), H(*image), D(*image));
}

bool op_rotate(ImagePtr* image, const Args& a, std::string* reason) {
    // fmod keeps the sign, so a negative rest gets 360 added: -90 becomes 270 and turns
    // counter-clockwise, while 450 becomes 90. For whole multiples of 90 both steps are exact,
    // which is why the comparisons below can use ==. -360 gives a negative zero, which also equals
    // 0.0 and leaves the image as it is.
    const double turns = std::fmod(a[0].real, 360.0);
    const double quarter = turns < 0 ? turns + 360.0 : turns;
    // Whole quarter turns move whole pixels, as the turn operations do.
    if (quarter == 0.0) return true;
    if (quarter == 90.0) return op_rotate_cw(image, a, reason);
    if (quarter == 180.0) return op_rotate_180(image, a, reason);
    if (quarter == 270.0) return op_rotate_ccw(image, a, reason);
    // W + H is an upper limit for either side of the box around the turned image, as neither the
    // sine nor the cosine exceeds 1; 640 x 480 gives 1120. It is used in the message alone, which
    // may therefore name a larger size than the true one.
    const std::uint64_t side = W(*image) + H(*image);
    return replace(image, imaging::rotate(image->get(), as_float(a[0].real)), reason,
                   "imaging::rotate", side, side, D(*image));
}

// ---- blur and sharpen ---------------------------------------------------------------------------

bool op_blur(ImagePtr* image, const Args& a, std::string* reason) {
    return done(imaging::blur_in_place(image->get(), std::uint32_t(a[0].integer)), reason,
                "imaging::blur_in_place", image->get());
}

bool op_box_blur(ImagePtr* image, const Args& a, std::string* reason) {
    std::uint8_t* out = nullptr;
    const Fl_RGB_Image* in = image->get();
    // This call works on bare bytes and not on an image, so the sides and the depth go along with
    // them. The current image is not replaced until the call has succeeded.
    if (!imaging::box_blur_buffer(&out, pixels(in), std::uint32_t(in->w()), std::uint32_t(in->h()),
                                  std::uint32_t(in->d()), std::uint32_t(a[0].integer))) {
        *reason = "imaging::box_blur_buffer refused the " + image_text(in) + " image";
        return false;
    }
    image->reset(new Fl_RGB_Image(out, in->w(), in->h(), in->d()));
    return true;
}

bool op_sharpen(ImagePtr* image, const Args& a, std::string* reason) {
    return replace(image,
                   imaging::sharpen_by_difference(image->get(), std::uint32_t(a[0].integer),
                                                  std::uint32_t(a[1].integer)),
                   reason, "imaging::sharpen_by_difference", W(*image), H(*image), D(*image));
}


// Takes over kernel and discards it whether the convolution worked or not, so callers must not
// touch it afterwards. ok is kept in a variable because the kernel has to go before the return.
bool apply_kernel(ImagePtr* image, imaging::ConvolutionKernel* kernel, std::string* reason) {
    const bool ok = imaging::convolve_in_place(image->get(), kernel);
    // FLTK may hold a copy of the image prepared for drawing; uncache drops it, as it no longer
    // matches the changed bytes.
    if (ok) image->get()->uncache();
    imaging::discard_kernel(&kernel);
    return done(ok, reason, "imaging::convolve", image->get());
}

bool op_convolve(ImagePtr* image, const Args& a, std::string* reason) {
    // The keyword's value is the position in preset_names(), as set by preset_keywords; both must
    // keep using the same list.
    return apply_kernel(image, imaging::make_preset_kernel(frontend::preset_names()[std::size_t(a[0].keyword)]), reason);
}

bool op_kernel(ImagePtr* image, const Args& a, std::string* reason) {
    // init_kernel gets the sides and a bare pointer but no count, so this relies on check_kernel
    // having matched the number of weights to columns x rows.
    const std::vector<double>& numbers = a[1].numbers;
    std::vector<float> weights(numbers.begin(), numbers.end());
    double factor = 1.0;
    if (a[2].given) {
        factor = a[2].real;
    } else {
        // Without FACTOR the result is normalised: 1,2,1,2,4,2,1,2,1 adds up to 16 and gives 1/16,
        // which keeps the overall brightness. Weights that cancel out, as in an edge filter, add
        // up to 0 and would divide by zero, so the factor stays 1.
        double sum = 0.0;
        for (float w : weights) sum += w;
        if (sum != 0.0) factor = 1.0 / sum;
    }
    auto* kernel = new imaging::ConvolutionKernel{};
    imaging::init_kernel(kernel, std::uint32_t(a[0].size.width), std::uint32_t(a[0].size.height),
                         as_float(factor), as_float(a[3].real), weights.data());
    return apply_kernel(image, kernel, reason);
}

// ---- colour -------------------------------------------------------------------------------------

bool op_srgb(ImagePtr* image, imaging::ImageMetadata* metadata, const Args&, std::string* reason) {
    // Reached through with_metadata and not as a plain operation, since the conversion works from
    // the input's colour profile, which is kept in the metadata and not in the image.
    imaging::IoStatus status;
    if (imaging::convert_to_srgb(image->get(), *metadata, &status)) return true;
    *reason = "imaging::convert_to_srgb: " + status.message;
    return false;
}

// ---- tone ---------------------------------------------------------------------------------------

bool op_brightness(ImagePtr* image, const Args& a, std::string* reason) {
    return done(imaging::adjust_brightness_in_place(image->get(), a[0].real), reason,
                "imaging::adjust_brightness", image->get());
}

bool op_contrast(ImagePtr* image, const Args& a, std::string* reason) {
    return done(imaging::adjust_contrast_in_place(image->get(), a[0].real), reason,
                "imaging::adjust_contrast", image->get());
}

bool op_gamma(ImagePtr* image, const Args& a, std::string* reason) {
    return done(imaging::adjust_gamma_in_place(image->get(), a[0].real), reason,
                "imaging::adjust_gamma", image->get());
}

bool op_invert(ImagePtr* image, const Args&, std::string* reason) {
    return done(imaging::invert_in_place(image->get()), reason, "imaging::invert", image->get());
}

bool op_lut(ImagePtr* image, const Args& a, std::string* reason) {
    imaging::ToneTable table{};
    // Reads exactly 256 entries, so check_lut must have passed. The TABLE rule limits them to
    // whole numbers from 0 to 255, which means the cast to a byte loses nothing.
    for (std::size_t i = 0; i < 256; ++i) table[i] = std::uint8_t(a[0].numbers[i]);
    return done(imaging::apply_lookup_table_in_place(image->get(), &table), reason,
                "imaging::apply_lookup_table", image->get());
}

// ---- alpha --------------------------------------------------------------------------------------

bool op_add_alpha(ImagePtr* image, const Args& a, std::string* reason) {
    return replace(image, imaging::add_alpha_channel(image->get(), as_float(a[0].real)), reason,
                   "imaging::add_alpha_channel", W(*image), H(*image), 4);
}

bool op_scale_alpha(ImagePtr* image, const Args& a, std::string* reason) {
    Fl_RGB_Image* in = image->get();
    // No outcome is read from scale_alpha, so the size is tested beforehand, at 4 bytes per pixel
    // even for an RGB image.
    if (!frontend::image_fits(W(*image), H(*image), 4)) {
        *reason = refused("imaging::scale_alpha", W(*image), H(*image), 4);
        return false;
    }
    imaging::scale_alpha(in, as_float(a[0].real));
    in->uncache();
    return true;
}

// Takes over map and frees it with delete[] on return, on success and on refusal alike, so callers
// must not free it again. The result is a new RGBA image, which is why the refusal counts 4 bytes
// per pixel whatever the depth of the current one.
bool apply_map(ImagePtr* image, std::uint8_t* map, std::uint32_t length, std::string* reason) {
    Map owned(map);
    return replace(image, imaging::apply_alpha_map(image->get(), map, int(length)), reason,
                   "imaging::apply_alpha_map", W(*image), H(*image), 4);
}

bool op_set_alpha(ImagePtr* image, const Args& a, std::string* reason) {
    std::uint8_t* map = nullptr;
    const std::uint32_t n = imaging::make_alpha_map(&map, unsigned(W(*image)), unsigned(H(*image)),
                                                    std::uint8_t(a[0].integer));
    // The length doubles as the outcome: 0 means that there is no map to use. delete[] accepts the
    // null that map started with, so this branch works whether or not the call set it.
    if (n == 0) {
        *reason = refused("imaging::make_alpha_map", W(*image), H(*image), 4);
        delete[] map;
        return false;
    }
    return apply_map(image, map, n, reason);
}

bool alpha_from(ImagePtr* image, const Fl_RGB_Image* source, float factor, std::string* reason) {
    std::uint8_t* map = nullptr;
    // source may be the image itself, as in op_alpha_from_brightness. That works because the map
    // is a separate buffer, finished before apply_map replaces the image.
    const std::uint32_t n = imaging::extract_alpha_map(&map, source, factor);
    if (n == 0) {
        *reason = refused("imaging::extract_alpha_map", std::uint64_t(source->w()),
                          std::uint64_t(source->h()), 4);
        return false;
    }
    return apply_map(image, map, n, reason);
}

bool op_alpha_from_brightness(ImagePtr* image, const Args& a, std::string* reason) {
    return alpha_from(image, image->get(), as_float(a[0].real), reason);
}

bool op_mask(ImagePtr* image, const Args& a, std::string* reason) {
    const Fl_RGB_Image* mask = a[0].image.get();
    // Only a length goes along with the map, not its shape: a 200 x 100 mask on a 100 x 200 image
    // has the right number of pixels, but its rows would land in the wrong places. Hence both
    // sides are compared.
    if (mask->w() != (*image)->w() || mask->h() != (*image)->h()) {
        *reason = "the mask " + a[0].text + " is " + image_text(mask) + ", the image " +
                  image_text(image->get()) + ": the sizes must match";
        return false;
    }
    return alpha_from(image, mask, as_float(a[1].real), reason);
}

bool op_flatten(ImagePtr* image, const Args& a, std::string* reason) {
    // The picture goes onto a fresh RGB image, which is how the alpha channel disappears. The
    // background takes the image's place at the very end, so when it cannot be made the chain's
    // image is untouched. Moving it in frees the old one.
    ImagePtr background(imaging::create_filled_image(std::uint32_t(W(*image)),
                                                     std::uint32_t(H(*image)), 3, a[0].color.rgba));
    if (!background) {
        *reason = refused("imaging::create_filled_image", W(*image), H(*image), 3);
        return false;
    }
    imaging::draw_image_on_image(background.get(), image->get(), 0, 0, 1.0f);
    *image = std::move(background);
    return true;
}

// ---- compositing --------------------------------------------------------------------------------

bool op_composite(ImagePtr* image, const Args& a, std::string* reason) {
    // The casts to int are exact because the rule of POSITION limits both numbers to the 32-bit
    // range; negative ones place the top-left corner outside the image. Position and opacity are
    // read without a test of given, so their defaults have to be in place by now.
    return done(imaging::draw_image_on_image(image->get(), a[0].image.get(), int(a[1].px),
                                             int(a[1].py), as_float(a[2].real)),
                reason, "imaging::draw_image_on_image", image->get());
}

bool op_subtract(ImagePtr* image, const Args& a, std::string* reason) {
    return done(imaging::subtract_image_from_image(image->get(), a[0].image.get(), int(a[1].px),
                                                   int(a[1].py), as_float(a[2].real)),
                reason, "imaging::subtract_image_from_image", image->get());
}

// ---- drawing ------------------------------------------------------------------------------------

bool op_line(ImagePtr* image, const Args& a, std::string*) {
    // Line drawing has no refusal of its own, so the reason is left unnamed and the function ends
    // in true. The bytes change in place, hence the uncache that follows.
    imaging::draw_line(image->get(), int(a[0].px), int(a[0].py), int(a[1].px), int(a[1].py),
                       a[2].color.rgba);
    image->get()->uncache();
    return true;
}

bool op_line_aa(ImagePtr* image, const Args& a, std::string*) {
    imaging::draw_line_aa(image->get(), int(a[0].px), int(a[0].py), int(a[1].px), int(a[1].py),
                          a[2].color.rgba);
    image->get()->uncache();
    return true;
}

bool op_lines(ImagePtr* image, const Args& a, std::string*) {
    // A segment's own colour beats the COLOR argument, which covers the ones without. They are
    // drawn in the order given, so where two cross the later one is painted last.
    for (const Segment& s : a[0].segments)
        imaging::draw_line(image->get(), s.x1, s.y1, s.x2, s.y2,
                           s.has_color ? s.color : a[1].color.rgba);
    image->get()->uncache();
    return true;
}

bool op_lines_aa(ImagePtr* image, const Args& a, std::string*) {
    // The whole list goes to the toolkit in one call, unlike op_lines, which draws one by one;
    // this is what allows the work to be shared among the cores.
    std::vector<imaging::AaLine> lines;
    lines.reserve(a[0].segments.size());
    for (const Segment& s : a[0].segments)
        lines.push_back({s.x1, s.y1, s.x2, s.y2, s.has_color ? s.color : a[1].color.rgba});
    imaging::draw_lines_aa(image->get(), lines.data(), lines.size());
    image->get()->uncache();
    return true;
}

std::vector<imaging::PolygonVertex> corners_of(const ArgValue& points) {
    std::vector<imaging::PolygonVertex> corners;
    // Two numbers make a corner. The condition i + 1 < size drops an odd number left at the end
    // and also covers an empty list: five numbers give two corners.
    for (std::size_t i = 0; i + 1 < points.numbers.size(); i += 2)
        corners.push_back({std::int32_t(points.numbers[i]), std::int32_t(points.numbers[i + 1])});
    return corners;
}

Failure check_polygon(const Args& a) {
    // Three corners are six numbers. Too few make the command line itself wrong, so this is a
    // usage error and not a refusal, and the program's exit status differs accordingly.
    if (a[0].numbers.size() < 6)
        return usage_error("polygon: POINTS: a polygon needs at least 3 corners, '" + a[0].text +
                           "' gives " + std::to_string(a[0].numbers.size() / 2));
    return Failure();
}

Failure check_outline(const Args& a) {
    if (a[0].numbers.size() < 4)
        return usage_error("outline: POINTS: an outline needs at least 2 corners, '" + a[0].text +
                           "' gives " + std::to_string(a[0].numbers.size() / 2));
    return Failure();
}

Failure check_kernel(const Args& a) {
    // Each side is at most 255 by the SIZE rule, but the product has a limit of its own: 15x17
    // gives 255 and passes, 16x16 gives 256 and is refused. The count is compared afterwards, so a
    // kernel that is too large gets the message about its size and not about its weights.
    const std::uint64_t n = a[0].size.width * a[0].size.height;
    if (n > 255)
        return refusal("kernel: SIZE " + a[0].text + " has " + std::to_string(n) +
                       " weights, out of range (at most 255)");
    if (a[1].numbers.size() != n)
        return usage_error("kernel: WEIGHTS: a " + a[0].text + " kernel takes " +
                           std::to_string(n) + " weights, '" + a[1].text + "' gives " +
                           std::to_string(a[1].numbers.size()));
    return Failure();
}

Failure check_lut(const Args& a) {
    if (a[0].numbers.size() != 256)
        return usage_error("lut: TABLE: a table takes 256 values, '" + a[0].text + "' gives " +
                           std::to_string(a[0].numbers.size()));
    return Failure();
}

bool op_polygon(ImagePtr* image, const Args& a, std::string*) {
    const std::vector<imaging::PolygonVertex> corners = corners_of(a[0]);
    // fill_polygon takes red from bits 8-15, green from 16-23 and blue from 24-31.
    const imaging::Rgba c = a[1].color.rgba;
    // The alpha byte is dropped and the other three change places: '#ff8000' becomes 0x0080FF00,
    // with red FF in bits 8 to 15, green 80 in 16 to 23 and blue 00 in 24 to 31.
    const std::uint32_t reversed =
        ((c >> 24) & 0xFF) << 8 | ((c >> 16) & 0xFF) << 16 | ((c >> 8) & 0xFF) << 24;
    imaging::fill_polygon(image->get(), corners.data(), std::uint32_t(corners.size()), reversed);
    return true;
}

bool op_outline(ImagePtr* image, const Args& a, std::string*) {
    const std::vector<imaging::PolygonVertex> corners = corners_of(a[0]);
    std::vector<imaging::AaLine> lines;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const imaging::PolygonVertex& p = corners[i];
        const imaging::PolygonVertex& q = corners[(i + 1) % corners.size()];
        lines.push_back({p.x, p.y, q.x, q.y, a[1].color.rgba});
    }
    // With two corners the closing line is the first one run backwards, and would be drawn over it
    // a second time.
    if (corners.size() == 2) lines.pop_back();
    imaging::draw_lines_aa(image->get(), lines.data(), lines.size());
    image->get()->uncache();
    return true;
}

// ---- the table ----------------------------------------------------------------------------------

ArgRule size_arg(const char* help, bool proportional = false) {
    // The lower limit of 1 rules out empty sides. proportional is off by default, since an
    // operation has to resolve the missing side itself; in this table only rescale does, through
    // target_size.
    ArgRule s{"SIZE", ArgType::Size, false, nullptr, 1, side_max, help, {}};
    s.proportional = proportional;
    return s;
}
ArgRule color_arg(const char* name, const char* help, bool optional = false,
                  const char* default_text = nullptr) {
    return ArgRule{name, ArgType::Color, optional, default_text, 0, 0, help, {}};
}
ArgRule real_arg(const char* name, double min, double max, const char* help, bool optional = false,
                 const char* default_text = nullptr, bool percent_ok = false) {
    ArgRule s{name, ArgType::Real, optional, default_text, min, max, help, {}};
    s.percent_ok = percent_ok;
    return s;
}
ArgRule int_arg(const char* name, double min, double max, const char* help, bool optional = false,
                const char* default_text = nullptr) {
    return ArgRule{name, ArgType::Integer, optional, default_text, min, max, help, {}};
}
ArgRule point_arg(const char* name, const char* help, bool optional = false,
                  const char* default_text = nullptr) {
    // The whole 32-bit range is allowed, negative values included, so that a point may lie outside
    // the image.
    return ArgRule{name, ArgType::Point, optional, default_text, int32_min, int32_max, help, {}};
}
ArgRule file_arg(const char* name, const char* help) {
    return ArgRule{name, ArgType::File, false, nullptr, 0, 0, help, {}};
}
ArgRule filter_arg() {
    // The default text is taken from the vocabulary's own default, so the help follows when that
    // changes.
    return ArgRule{"FILTER",    ArgType::Keyword, true, frontend::filter_name(frontend::default_resize_filter),
                   0,           0,                filter_help, keywords_of(frontend::filter_words())};
}
std::vector<Keyword> preset_keywords() {
    std::vector<Keyword> out;
    for (std::size_t i = 0; i < frontend::preset_names().size(); ++i)
        out.push_back({frontend::preset_names()[i], int(i), false});
    return out;
}
ArgRule opacity_arg(const char* name, const char* help, const char* default_text) {
    return real_arg(name, 0, 1, help, true, default_text, true);
}

// Builds the table in the order the help prints it. Entries are filled by position. An operation's
// function reads its arguments as a[0], a[1] and so on, which ties it to the order of the rules
// here. Names and aliases have to be written in lower case with hyphens, because find_operation
// normalises only the typed word. An entry has a function that changes an image, one that makes an
// image or, in the case of srgb, with_metadata set afterwards.
std::vector<Operation> make_table() {
    const char* inputs = "Inputs (in place of an input file)";
    const char* shape = "Size and orientation";
    const char* blur = "Blur, sharpen and convolution";
    const char* tone = "Tone";
    const char* alpha = "Alpha (transparency)";
    const char* comp = "Compositing";
    const char* draw = "Drawing";
    std::vector<Operation> t;

    // DEPTH has no default text because its default depends on COLOR. make_new takes the value 4
    // to mean RGBA, so the numbers behind the words matter.
    t.push_back({"new",
                 {},
                 inputs,
                 {size_arg("width x height in pixels, e.g. 640x480"),
                  color_arg("COLOR", "fill colour; one written with an alpha byte gives RGBA"),
                  {"DEPTH",
                   ArgType::Keyword,
                   true,
                   nullptr,
                   0,
                   0,
                   "rgb or rgba, to choose the channels regardless of how COLOR was written",
                   {{"rgb", 3, false}, {"rgba", 4, false}}}},
                 "an image of one colour",
                 "imaging new 640x480 '#204080' out.png",
                 nullptr,
                 make_new});
    // make_gradient compares DIRECTION and DITHER with 1, so the default word of each carries 0.
    t.push_back({"gradient",
                 {},
                 inputs,
                 {size_arg("width x height in pixels"),
                  color_arg("FROM", "first colour (top, or left)"),
                  color_arg("TO",
                            "second colour (bottom, or right); RGBA when both colours are "
                            "written with a non-zero alpha byte"),
                  {"DIRECTION",
                   ArgType::Keyword,
                   true,
                   "vertical",
                   0,
                   0,
                   "vertical (top to bottom) or horizontal (left to right)",
                   {{"vertical", 0, false}, {"horizontal", 1, false}}},
                  {"DITHER",
                   ArgType::Keyword,
                   true,
                   "plain",
                   0,
                   0,
                   "dither: add a fixed, repeatable grain (from 256 rows up); plain: none",
                   {{"plain", 0, false}, {"dither", 1, false}}}},
                 "a two-colour gradient",
                 "imaging gradient 640x480 '#102040' '#f0c080' horizontal out.png",
                 nullptr,
                 make_gradient});

    // The range here covers the sides; whether the rectangle lies inside can be told only with the
    // image at hand, in op_crop.
    t.push_back({"crop",
                 {},
                 shape,
                 {{"RECT",
                   ArgType::Geometry,
                   false,
                   nullptr,
                   1,
                   side_max,
                   "WxH+X+Y: width x height at X pixels from the left, Y from the top (WxH alone "
                   "is at 0,0); must lie inside the image",
                   {}}},
                 "keep a rectangle of the image",
                 "imaging photo.png crop 320x200+40+30 out.png",
                 op_crop,
                 nullptr});
    // The true passed to size_arg admits forms such as 50% and 800x; on a 1600 x 1200 image both
    // mean 800 x 600.
    t.push_back({"rescale",
                 {"resize", "scale"},
                 shape,
                 {size_arg("WxH in pixels, or Wx / xH (the other side in proportion), or P% of "
                           "both sides",
                           true),
                  filter_arg()},
                 "resample to a new size with a reconstruction filter",
                 "imaging photo.png rescale 960x540 lanczos3 out.png",
                 op_rescale,
                 nullptr});
    t.push_back({"fit",
                 {},
                 shape,
                 {size_arg("WxH box in pixels: the largest size inside it keeping the image's "
                           "proportions"),
                  filter_arg()},
                 "rescale to fit inside a box, keeping proportions",
                 "imaging photo.png fit 400x400 out.png",
                 op_fit,
                 nullptr});
    // fill is a hidden second word for crop: both carry 1, and the help lists crop alone. The last
    // field is the loader for a thumbnail at the head of a chain, while op_thumbnail works on an
    // image already loaded. The false and nullptr before the loader are there to reach its
    // position.
    t.push_back({"thumbnail",
                 {"thumb"},
                 shape,
                 {size_arg("WxH box in pixels"),
                  filter_arg(),
                  {"MODE",
                   ArgType::Keyword,
                   true,
                   "fit",
                   0,
                   0,
                   "fit: the whole image inside the box; crop: fill the box, cut from the centre",
                   {{"fit", 0, false}, {"crop", 1, false}, {"fill", 1, true}}},
                  {"GROWTH",
                   ArgType::Keyword,
                   true,
                   "no-enlarge",
                   0,
                   0,
                   "no-enlarge: an image smaller than the box keeps its size; enlarge: it grows",
                   {{"no-enlarge", 0, false}, {"enlarge", 1, false}}}},
                 "fit (or crop) into a box; first in a chain it loads the file reduced (faster)",
                 "imaging photo.png thumbnail 160x160 lanczos3 crop thumb.jpg",
                 op_thumbnail,
                 nullptr,
                 false,
                 nullptr,
                 load_thumbnail_input});
    t.push_back({"flip-vertical",
                 {"flip"},
                 shape,
                 {},
                 "mirror top to bottom",
                 "imaging photo.png flip-vertical out.png",
                 op_flip_vertical,
                 nullptr});
    t.push_back({"flip-horizontal",
                 {"flop", "mirror"},
                 shape,
                 {},
                 "mirror left to right",
                 "imaging photo.png flip-horizontal out.png",
                 op_flip_horizontal,
                 nullptr});
    // rotate with 90, 180 or 270 degrees ends in the same functions as this entry and the next
    // two.
    t.push_back({"rotate-cw",
                 {"rotate90", "turn-cw"},
                 shape,
                 {},
                 "turn a quarter clockwise (exact: whole pixels move)",
                 "imaging photo.png rotate-cw out.png",
                 op_rotate_cw,
                 nullptr});
    t.push_back({"rotate-ccw",
                 {"rotate270", "turn-ccw"},
                 shape,
                 {},
                 "turn a quarter counter-clockwise (exact)",
                 "imaging photo.png rotate-ccw out.png",
                 op_rotate_ccw,
                 nullptr});
    t.push_back({"rotate-180",
                 {"rotate180", "turn-180"},
                 shape,
                 {},
                 "turn by a half (exact)",
                 "imaging photo.png rotate-180 out.png",
                 op_rotate_180,
                 nullptr});
    // The limit of 36000 is a hundred full turns either way; op_rotate reduces the angle itself
    // when it looks for quarter turns.
    t.push_back({"rotate",
                 {},
                 shape,
                 {real_arg("DEGREES", -36000, 36000,
                           "angle in degrees, positive turns clockwise; multiples of 90 turn "
                           "exactly, as rotate-cw, rotate-180 and rotate-ccw")},
                 "rotate by any angle onto a canvas enlarged to hold it (uncovered pixels 0)",
                 "imaging photo.png rotate 30 out.png",
                 op_rotate,
                 nullptr});

    t.push_back(
        {"blur",
         {},
         blur,
         {int_arg("FACTOR", 1, 65535,
                  "shrink by this factor (bilinear), then enlarge back (B-spline)", true, "2")},
         "blur by resampling",
         "imaging photo.png blur 4 out.png",
         op_blur,
         nullptr});
    // With N = 5 the window is 2 (5 / 2) + 1 = 5 pixels wide, the division being a whole-number
    // one, and the sum of 25 pixels is divided by 25; two pixels along each edge stay as they
    // were.
    t.push_back({"box-blur",
                 {},
                 blur,
                 {int_arg("N", 2, 1001,
                          "window of (2 (N / 2) + 1)^2 pixels, sum divided by N x N; the outer "
                          "N / 2 pixels are kept",
                          true, "3")},
                 "box blur (mean of a square window)",
                 "imaging photo.png box-blur 5 out.png",
                 op_box_blur,
                 nullptr});
    // By this formula the default AMOUNT of 4 adds half of the difference (4 / 8), and 8 adds all
    // of it.
    t.push_back({"sharpen",
                 {},
                 blur,
                 {int_arg("AMOUNT", 0, 1000000,
                          "strength: the difference of the 5 x 5 and 9 x 9 box means times "
                          "AMOUNT / 8 is added",
                          true, "4"),
                  int_arg("BORDER", 0, 1000000, "pixels left alone along each edge", true, "0")},
                 "sharpen by the difference of two box means",
                 "imaging photo.png sharpen 4 out.png",
                 op_sharpen,
                 nullptr});
    // The accepted words come from the vocabulary's presets, but the help text beside them is
    // written by hand, so a new preset has to be added to it.
    t.push_back({"convolve",
                 {},
                 blur,
                 {{"PRESET",
                   ArgType::Keyword,
                   false,
                   nullptr,
                   0,
                   0,
                   "blur, blurmore, sharpen or sharpenmore",
                   preset_keywords()}},
                 "filter with a preset convolution kernel (edges wrap around)",
                 "imaging photo.png convolve sharpen out.png",
                 op_convolve,
                 nullptr});
    {
        // Limits of FLT_MAX keep each number finite when op_kernel stores it as a float.
        ArgRule weights{"WEIGHTS",
                        ArgType::Numbers,
                        false,
                        nullptr,
                        -FLT_MAX,
                        FLT_MAX,
                        "W x H numbers row by row, in one word separated by commas or spaces "
                        "(e.g. 1,2,1,2,4,2,1,2,1), or @FILE",
                        {}};
        // FACTOR has no default text, since its default is worked out from the weights. The limit
        // of 255 applies to one side; check_kernel limits the product. The entry is a local
        // variable so that check can be set by name before it is copied into the table.
        Operation kernel{"kernel",
                         {},
                         blur,
                         {{"SIZE",
                           ArgType::Size,
                           false,
                           nullptr,
                           1,
                           255,
                           "columns x rows of the kernel, at most 255 weights in all",
                           {}},
                          weights,
                          real_arg("FACTOR", -FLT_MAX, FLT_MAX,
                                   "multiplies each weighted sum (default 1 / the sum of the "
                                   "weights, or 1 when they add up to 0); fractions like 1/16 "
                                   "are accepted",
                                   true),
                          real_arg("BIAS", -FLT_MAX, FLT_MAX, "added after the factor", true, "0")},
                         "filter with a kernel of your own (edges wrap around)",
                         "imaging photo.png kernel 3x3 1,2,1,2,4,2,1,2,1 out.png",
                         op_kernel,
                         nullptr};
        kernel.check = check_kernel;
        t.push_back(kernel);
    }

    // At 20 a value of 100 becomes 120. The lower limit of -100 is the point where the scale
    // reaches 0; below it the scale would turn negative.
    t.push_back({"brightness",
                 {},
                 tone,
                 {real_arg("PERCENT", -100, 10000,
                           "change in percent: values are scaled by (100 + PERCENT) %; -100 is "
                           "black")},
                 "brighten or darken",
                 "imaging photo.png brightness 20 out.png",
                 op_brightness,
                 nullptr});
    // At 25 a value of 168, which is 40 above the middle, moves to 178 (128 + 40 x 1.25), and 88
    // moves to 78. -100 brings everything to 128.
    t.push_back({"contrast",
                 {},
                 tone,
                 {real_arg("PERCENT", -100, 10000,
                           "change in percent: values move away from 128 by (100 + PERCENT) %")},
                 "raise or lower the contrast",
                 "imaging photo.png contrast 25 out.png",
                 op_contrast,
                 nullptr});
    // The limit of 0.01 keeps 1 / GAMMA finite. With 2, a value of 64 becomes 255 x (64 /
    // 255)^0.5, about 128, while 0 and 255 stay where they are.
    t.push_back({"gamma",
                 {},
                 tone,
                 {real_arg("GAMMA", 0.01, 100,
                           "255 x (v / 255)^(1 / GAMMA): above 1 brightens the mid-tones, below 1 "
                           "darkens them")},
                 "gamma curve",
                 "imaging photo.png gamma 1.8 out.png",
                 op_gamma,
                 nullptr});
    {
        // Both function fields are null, because the conversion needs the metadata as well as the
        // image; with_metadata carries it instead. Code that walks the table must not take either
        // of the two for granted.
        Operation srgb{"srgb",
                       {"to-srgb"},
                       tone,
                       {},
                       "convert to sRGB from the input's colour profile (relative colorimetric), "
                       "which becomes sRGB; without a profile nothing changes",
                       "imaging photo.png srgb out.png",
                       nullptr,
                       nullptr};
        srgb.with_metadata = op_srgb;
        t.push_back(srgb);
    }
    t.push_back({"invert",
                 {"negate"},
                 tone,
                 {},
                 "negative: complement the colour bytes",
                 "imaging photo.png invert out.png",
                 op_invert,
                 nullptr});
    {
        ArgRule table{"TABLE",
                      ArgType::Numbers,
                      false,
                      nullptr,
                      0,
                      255,
                      "256 whole numbers 0..255 (entry v replaces the value v), in one word or "
                      "@FILE",
                      {}};
        // op_lut casts each entry to a byte, which keeps the value only for whole numbers.
        table.whole = true;
        Operation lut{"lut",
                      {},
                      tone,
                      {table},
                      "replace every byte (alpha too) through a table of 256 values",
                      "imaging photo.png lut @curve.txt out.png",
                      op_lut,
                      nullptr};
        lut.check = check_lut;
        t.push_back(lut);
    }

    t.push_back(
        {"add-alpha",
         {},
         alpha,
         {opacity_arg("OPACITY", "0..1 or 0%..100%: the alpha (255 for RGB) is scaled by it", "1")},
         "make the image RGBA",
         "imaging photo.png add-alpha 0.5 out.png",
         op_add_alpha,
         nullptr});
    t.push_back({"scale-alpha",
                 {},
                 alpha,
                 {real_arg("FACTOR", 0, 1,
                           "0..1 or 0%..100%: scales the alpha bytes (on RGB images, the colours: "
                           "a fade to black)",
                           false, nullptr, true)},
                 "fade by scaling alpha",
                 "imaging photo.png add-alpha scale-alpha 50% out.png",
                 op_scale_alpha,
                 nullptr});
    t.push_back({"set-alpha",
                 {},
                 alpha,
                 {int_arg("LEVEL", 0, 255,
                          "the alpha byte of every pixel (0 transparent, 255 "
                          "opaque)")},
                 "make the image RGBA with one alpha level",
                 "imaging photo.png set-alpha 128 out.png",
                 op_set_alpha,
                 nullptr});
    // By this rule an RGB pixel of 30, 60, 90 gets alpha 60, or 30 with a factor of 50%.
    t.push_back({"alpha-from-brightness",
                 {},
                 alpha,
                 {opacity_arg("FACTOR",
                              "0..1 or 0%..100%: alpha = the mean of red, green and blue (of RGBA "
                              "images, the red byte) times FACTOR",
                              "1")},
                 "make the image RGBA, bright pixels opaque and dark ones transparent",
                 "imaging photo.png alpha-from-brightness out.png",
                 op_alpha_from_brightness,
                 nullptr});
    t.push_back({"mask",
                 {},
                 alpha,
                 {file_arg("FILE", "an image of the same size whose brightness becomes the alpha"),
                  opacity_arg("FACTOR", "0..1 or 0%..100%: scales the mask", "1")},
                 "make the image RGBA with another image's brightness as alpha",
                 "imaging photo.png mask mask.png out.png",
                 op_mask,
                 nullptr});
    t.push_back({"flatten",
                 {"remove-alpha"},
                 alpha,
                 {color_arg("COLOR", "background colour", true, "white")},
                 "blend an RGBA image onto a background of one colour, giving RGB (for JPEG)",
                 "imaging logo.png flatten '#ffffff' out.jpg",
                 op_flatten,
                 nullptr});

    t.push_back({"composite",
                 {"over"},
                 comp,
                 {file_arg("FILE", "the image to lay on top (its alpha, if any, is used)"),
                  point_arg("POSITION", "X,Y of its top-left corner (may be negative; +X+Y too)",
                            true, "0,0"),
                  opacity_arg("OPACITY", "0..1 or 0%..100%", "1")},
                 "blend another image over this one",
                 "imaging photo.png composite logo.png 20,20 0.8 out.png",
                 op_composite,
                 nullptr});
    t.push_back({"subtract",
                 {},
                 comp,
                 {file_arg("FILE", "the image to take away"),
                  point_arg("POSITION", "X,Y of its top-left corner", true, "0,0"),
                  opacity_arg("OPACITY",
                              "0..1 or 0%..100%: fades this image by it, then takes "
                              "the weighted other image away",
                              "1")},
                 "subtract another image (floor 0)",
                 "imaging photo.png subtract logo.png 20,20 0.5 out.png",
                 op_subtract,
                 nullptr});

    t.push_back({"line",
                 {},
                 draw,
                 {point_arg("FROM", "X,Y of the first end"), point_arg("TO", "X,Y of the last end"),
                  color_arg("COLOR", "alpha FF paints, lower alphas blend")},
                 "one-pixel line, both ends included",
                 "imaging photo.png line 10,10 300,200 red out.png",
                 op_line,
                 nullptr});
    t.push_back({"line-aa",
                 {"aaline"},
                 draw,
                 {point_arg("FROM", "X,Y of the first end"),
                  point_arg("TO", "X,Y of the end (its column or row is not painted)"),
                  color_arg("COLOR", "line colour")},
                 "anti-aliased line",
                 "imaging photo.png line-aa 10,10 300,200 white out.png",
                 op_line_aa,
                 nullptr});
    {
        // One rule serves both lines and lines-aa, so the two read the same words and files and
        // differ just in how they draw.
        ArgRule segments{"SEGMENTS",
                         ArgType::Segments,
                         false,
                         nullptr,
                         int32_min,
                         int32_max,
                         "X1,Y1,X2,Y2 per line, as many words as you like, each optionally "
                         "followed by its own ,COLOR; or @FILE with one line per row",
                         {}};
        t.push_back({"lines",
                     {},
                     draw,
                     {segments, color_arg("COLOR", "colour of the lines without their own")},
                     "one-pixel lines",
                     "imaging photo.png lines 0,0,100,50 0,50,100,0 yellow out.png",
                     op_lines,
                     nullptr});
        t.push_back({"lines-aa",
                     {},
                     draw,
                     {segments, color_arg("COLOR", "colour of the lines without their own")},
                     "anti-aliased lines (a list drawn on all cores)",
                     "imaging photo.png lines-aa @lines.txt white out.png",
                     op_lines_aa,
                     nullptr});
    }
    {
        // Shared by polygon and outline. The smallest number of corners differs, 3 and 2, so it is
        // not part of this rule but left to check_polygon and check_outline.
        ArgRule points{"POINTS",
                       ArgType::Points,
                       false,
                       nullptr,
                       int32_min,
                       int32_max,
                       "X,Y corners, as many words as you like (or X,Y,X,Y,... in one), or @FILE",
                       {}};
        Operation polygon{"polygon",
                          {"fill-polygon"},
                          draw,
                          {points, color_arg("COLOR", "fill colour (its alpha is not used)")},
                          "fill a polygon (even-odd rule); its report of crossings goes to "
                          "standard error, or to --crossings FILE",
                          "imaging photo.png polygon 10,10 200,40 120,180 '#ff8000' out.png",
                          op_polygon,
                          nullptr};
        polygon.prints_crossings = true;
        polygon.check = check_polygon;
        t.push_back(polygon);
        Operation outline{"outline",
                          {"polygon-aa"},
                          draw,
                          {points, color_arg("COLOR", "line colour")},
                          "closed anti-aliased outline through the corners",
                          "imaging photo.png outline 10,10 200,40 120,180 white out.png",
                          op_outline,
                          nullptr};
        outline.check = check_outline;
        t.push_back(outline);
    }
    return t;
}

}  // namespace

// tolower needs the cast to unsigned char, because a negative char would be undefined behaviour.
// "Flip_Vertical" becomes "flip-vertical". nearest_word uses the same form, so a suggestion is
// measured on the spelling that find_operation looks up.
std::string normalised_name(const std::string& word) {
    std::string s = word;
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '_') c = '-';
    }
    return s;
}

const std::vector<Operation>& operations() {
    // Built on the first call and kept until the program ends, so the pointers from find_operation
    // and the names taken from the table stay valid. A local static is initialised once even when
    // several threads arrive together.
    static const std::vector<Operation> table = make_table();
    return table;
}

// Only whole names match; near misses are left to nearest_operation. Entries are searched in table
// order and the first match wins, so a name or alias used twice would reach just the earlier
// entry.
const Operation* find_operation(const std::string& word) {
    const std::string w = normalised_name(word);
    for (const Operation& op : operations()) {
        if (w == op.name) return &op;
        for (const char* alias : op.aliases)
            if (w == alias) return &op;
    }
    return nullptr;
}

std::vector<const char*> operation_groups() {
    std::vector<const char*> groups;
    for (const Operation& op : operations()) {
        // Groups are compared by text, not by address, and each is added at its first appearance,
        // which fixes the order of the headings. print_overview then goes through the table once
        // per group, so the entries of a group need not stand together.
        if (std::find_if(groups.begin(), groups.end(), [&](const char* g) {
                return std::strcmp(g, op.group) == 0;
            }) == groups.end())
            groups.push_back(op.group);
    }
    return groups;
}

}  // namespace cli
