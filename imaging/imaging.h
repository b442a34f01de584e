// imaging: a small, exactly defined raster toolkit over FLTK 1.3's Fl_RGB_Image.
//
// Every function is a free function in namespace imaging. Images are Fl_RGB_Image objects with an
// unpadded, top-down, interleaved 8-bit pixel array (depth 3 = RGB, depth 4 = RGBA). Images returned
// by the toolkit belong to the caller and are released with imaging::discard_image.
//
// Conventions shared by all areas:
//  - Bad input (null image, zero size, unusable depth, invalid kind) gives null, false or no effect.
//    No exceptions, no messages.
//  - A pixel array whose byte count would not fit in 32 bits, or a width, height or depth above
//    INT_MAX, is refused with null before anything is allocated.
//  - Operations named *_in_place change their image, call its uncache() and return bool; the plain
//    twin returns a new image and leaves the source alone.
//  - Heavy per-pixel operations run their outer loop as an OpenMP static-schedule parallel loop;
//    results never depend on the number of threads.
#ifndef IMAGING_IMAGING_H
#define IMAGING_IMAGING_H

#include <FL/Fl_RGB_Image.H>

#include <array>
#include <cstddef>
#include <cstdint>

namespace imaging {

// A colour packed as 0xRRGGBBAA (red in the top byte, alpha in the bottom byte).
using Rgba = std::uint32_t;

// ---------------------------------------------------------------------------------------------
// Image buffers
// ---------------------------------------------------------------------------------------------

// New image of width x height x depth filled with colour (depth 3 takes R,G,B; depth 4 R,G,B,A;
// further bytes of deeper pixels are 0). Refuses width 0, height 0, depth < 3. Parallel fill.
Fl_RGB_Image* create_filled_image(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                  Rgba color);

// New image holding the rectangle (x, y, width, height) of image. The rectangle must lie inside
// (touching the right/bottom edge is inside; sums cannot overflow). A zero width or height inside
// the image gives an empty image of that size. Refuses null images and images without pixels.
Fl_RGB_Image* crop(const Fl_RGB_Image* image, std::uint32_t x, std::uint32_t y,
                   std::uint32_t width, std::uint32_t height);

// Releases *slot (its pixel array too, whoever owns it) and sets *slot to null. Null-safe.
void discard_image(Fl_RGB_Image** slot);

// ---------------------------------------------------------------------------------------------
// Anti-aliased lines
// ---------------------------------------------------------------------------------------------

// Wu-style anti-aliased line from (x1, y1) to (x2, y2); the end point's column (shallow) or row
// (steep) is not painted. Writes bytes 0..2 only; pixels outside the image are skipped one by one.
// Does nothing for a null image, an image without pixels or a depth below 3. No uncache().
// Cost: one step per column (shallow) or row (steep) inside the image, plus at most a few hundred
// operations for the steps outside it, however far the end points lie: those steps are added up
// many at once with exactly the float that one addition per step gives. Allocates nothing.
void draw_line_aa(Fl_RGB_Image* image, int x1, int y1, int x2, int y2, Rgba color);

// One line for draw_lines_aa (a plain aggregate; fields in this order).
struct AaLine {
    std::int32_t x1, y1, x2, y2;
    Rgba color;
};

// Draws lines[0 .. count - 1]: byte-identical to calling draw_line_aa for each line in order, for
// every thread count. Does nothing for a null image or list and refuses what draw_line_aa refuses;
// no uncache(). With more than one OpenMP thread all of them paint at once, each in its own
// horizontal bands of the image (every band gets every line, in order, clipped to its rows); on
// one thread the lines are drawn one after another. Working memory of the banded drawing: about
// 90 bytes per line plus 4 bytes per 16 steps inside the image, at most 14 MB (longer lists go
// in consecutive passes); it belongs to the calling thread and is reused by its next call, so
// callers on different threads and images may call it at the same time. Time: that of
// draw_line_aa per line, bounded the same way.
void draw_lines_aa(Fl_RGB_Image* image, const AaLine* lines, std::size_t count);

// ---------------------------------------------------------------------------------------------
// Compositing (calling thread only)
// ---------------------------------------------------------------------------------------------

// Every operation here works on the calling thread. Source pixel (sc, sr) lands on destination
// pixel (sc + x, sr + y); whatever falls outside the destination is clipped. Only depth-3 and
// depth-4 sources take part (a depth-4 source's alpha byte scales the opacity per pixel); only
// bytes 0..2 of a destination pixel are written, and a destination with fewer than 3 bytes per
// pixel is left unchanged. Opacities are limited to 0..1, NaN counting as 0. Results are
// truncated toward zero, never rounded.

// Optional placement for merge_images (a plain struct; fields in this order).
struct MergePlacement {
    std::int32_t x1 = 0;  // offset of the first image
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;  // offset of the second image
    std::int32_t y2 = 0;
    float alpha1 = 1.0f;  // opacity of the first image (limited to 0..1)
    float alpha2 = 1.0f;  // opacity of the second image (limited to 0..1)
    bool expand = false;  // result of max(widths) - min(x1, x2) by max(heights) - min(y1, y2)
};

// Blend ("over") source onto destination at (x, y) with opacity, then uncache() destination
// (also when nothing was painted). False only for a null argument.
bool draw_image_on_image(Fl_RGB_Image* destination, const Fl_RGB_Image* source, int x, int y,
                         float opacity);
// Fade destination by the weight and take the weighted source away (floor 0); uncache()s.
bool subtract_image_from_image(Fl_RGB_Image* destination, const Fl_RGB_Image* source, int x,
                               int y, float opacity);
// The same onto a caller's raw buffer of width x height pixels, bytes_per_pixel each, rows
// unpadded. Nothing happens for a null buffer or source.
void draw_image_on_buffer(std::uint8_t* buffer, unsigned width, unsigned height,
                          unsigned bytes_per_pixel, const Fl_RGB_Image* source, int x, int y,
                          float opacity);
void subtract_image_from_buffer(std::uint8_t* buffer, unsigned width, unsigned height,
                                unsigned bytes_per_pixel, const Fl_RGB_Image* source, int x, int y,
                                float opacity);
// The workers behind the four above. They expect a buffer of width x height x bytes_per_pixel
// bytes and a source whose pixel array matches its size.
void blend_into_buffer(std::uint8_t* buffer, unsigned width, unsigned height,
                       unsigned bytes_per_pixel, const Fl_RGB_Image* source, int x, int y,
                       float opacity);
void subtract_into_buffer(std::uint8_t* buffer, unsigned width, unsigned height,
                          unsigned bytes_per_pixel, const Fl_RGB_Image* source, int x, int y,
                          float opacity);
// New depth-4 image of first's size (or the expanded size): first, then second blended on top
// at their offsets and opacities (1.0 and (0, 0) without a placement). Alpha bytes stay 0.
// Null for a null image, an expanded width or height <= 0, or a refused byte count.
Fl_RGB_Image* merge_images(const Fl_RGB_Image* first, const Fl_RGB_Image* second,
                           const MergePlacement* placement);
// New depth-4 image of first's size: first copied (weighted by its own alpha when it has one),
// then second subtracted at (x, y) with opacity. Alpha bytes stay 0. Null for a null image.
Fl_RGB_Image* subtract_images(const Fl_RGB_Image* first, const Fl_RGB_Image* second, int x, int y,
                              float opacity);

// ---------------------------------------------------------------------------------------------
// Plain lines and polygon fill
// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Alpha channel operations
// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Gradient images
// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Window and widget capture
// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Reconstruction filters
// ---------------------------------------------------------------------------------------------

// Base of all reconstruction kernels: a support half-width plus an even kernel function.
// evaluate() must be free of side effects: the resize engine calls it from many threads at once.
class GenericFilter {
public:
    double width;

    explicit GenericFilter(double support_width = 0.0) : width(support_width) {}
    virtual ~GenericFilter() = default;
    virtual double evaluate(double x) const = 0;
};

class BoxFilter : public GenericFilter {
public:
    BoxFilter();
    ~BoxFilter() override = default;
    double evaluate(double x) const override;
};

class BilinearFilter : public GenericFilter {
public:
    BilinearFilter();
    ~BilinearFilter() override = default;
    double evaluate(double x) const override;
};

// Mitchell-Netravali cubic with B = C = 1/3.
class BicubicFilter : public GenericFilter {
public:
    double p0, p2, p3, q0, q1, q2, q3;

    BicubicFilter();
    ~BicubicFilter() override = default;
    double evaluate(double x) const override;
};

class Lanczos3Filter : public GenericFilter {
public:
    Lanczos3Filter();
    ~Lanczos3Filter() override = default;
    double evaluate(double x) const override;
};

// Cubic B-spline.
class BSplineFilter : public GenericFilter {
public:
    BSplineFilter();
    ~BSplineFilter() override = default;
    double evaluate(double x) const override;
};

// ---------------------------------------------------------------------------------------------
// Resize engine
// ---------------------------------------------------------------------------------------------

// Per-destination source window of one pass.
struct WeightRow {
    double* weights = nullptr;  // weights[k] belongs to source index left + k
    std::int32_t left = 0;      // first source index
    std::int32_t right = -1;    // last source index, inclusive
};

// Weight table of one 1-D pass: for each destination index its window and normalised weights.
class FilterWeights {
public:
    WeightRow* rows = nullptr;     // count + 1 entries, the first count filled
    std::int32_t window_size = 0;  // 2 * ceil(effective half-width) + 1
    std::int32_t count = 0;        // destination length

    FilterWeights() = default;
    ~FilterWeights();
    FilterWeights(const FilterWeights&) = delete;
    FilterWeights& operator=(const FilterWeights&) = delete;

    // Fills the table for resampling source_length samples to destination_length samples,
    // replacing any previous content; evaluates the filter once per tap, rows in parallel. Each
    // row's weights array holds window_size + 1 doubles, 0.0 past the window. A destination
    // length of 0 (or a length or window size beyond int32) leaves the table empty (count 0).
    void build(const GenericFilter* filter, std::uint32_t destination_length,
               std::uint32_t source_length);
    // weights[k] of row i, or 0.0 when i >= count or k >= window_size.
    double weight(std::uint32_t i, std::uint32_t k) const;
    std::int32_t left(std::uint32_t i) const;
    std::int32_t right(std::uint32_t i) const;

private:
    double* storage_ = nullptr;  // one flat block holding every row's weights
    void release();
};

// Separable two-pass resampler over one borrowed filter.
class ResizeEngine {
public:
    const GenericFilter* filter;  // borrowed, never deleted by the engine
    bool single_channel = false;
    std::int32_t channel = 0;

    explicit ResizeEngine(const GenericFilter* filter);
    virtual ~ResizeEngine() = default;

    // New image of new_width x new_height (caller owns it), or null. Same size gives FLTK's copy
    // (any depth); a new width or height of 0 gives an image with that dimension 0. Refuses
    // null images, zero-sized sources, depths other than 3 and 4 when a pass would run, a
    // channel not below the depth in channel mode, and byte counts (W x H x 4 + 1, the
    // intermediate) that do not fit in 32 bits.
    Fl_RGB_Image* scale(const Fl_RGB_Image* image, std::uint32_t new_width,
                        std::uint32_t new_height) const;

    // The passes build and free their own table and write nothing for a depth other than 3 and
    // 4 (or, in channel mode, a channel not below the depth).
    // rows x source_length pixels -> rows x destination_length pixels, each row on its own.
    void horizontal_pass(const std::uint8_t* source, std::uint32_t rows,
                         std::uint32_t source_length, int depth, std::uint8_t* destination,
                         std::uint32_t destination_length) const;
    // columns x source_length rows -> columns x destination_length rows (row stride columns*depth).
    void vertical_pass(const std::uint8_t* source, std::uint32_t columns,
                       std::uint32_t source_length, int depth, std::uint8_t* destination,
                       std::uint32_t destination_length) const;

    // Channel mode: resample one source byte (1, 2 or 3; anything else means 0) into R, G and B.
    void set_channel_mode(bool enabled, std::uint8_t channel_index);
};

// ---------------------------------------------------------------------------------------------
// Rescale and blur
// ---------------------------------------------------------------------------------------------

enum class ResizeFilterKind : std::uint32_t {
    Box = 0,
    Bilinear = 1,
    Bicubic = 2,
    Lanczos3 = 3,
    BSpline = 4,
};

// New image of new_width x new_height resampled with the filter of kind; null for a null image,
// a zero new size, a zero-sized source or an unknown kind.
Fl_RGB_Image* rescale(const Fl_RGB_Image* image, std::uint32_t new_width,
                      std::uint32_t new_height, ResizeFilterKind kind);
// The same with the kind given as its number (0 Box ... 4 BSpline).
Fl_RGB_Image* rescale(const Fl_RGB_Image* image, std::uint32_t new_width,
                      std::uint32_t new_height, std::uint32_t kind);
// Shrink by factor with the bilinear filter, enlarge back with the B-spline (factor 0 counts as 1;
// a dimension that would shrink to 0 shrinks to 10 instead).
Fl_RGB_Image* blurred_copy(const Fl_RGB_Image* image, std::uint32_t factor);
bool blur_in_place(Fl_RGB_Image* image, std::uint32_t factor);

// ---------------------------------------------------------------------------------------------
// Tone curves
// ---------------------------------------------------------------------------------------------

// Entry v is the output for an input byte of value v.
using ToneTable = std::array<std::uint8_t, 256>;

// Each curve is turned into one ToneTable per call (double precision, rounded half up, limited to
// 0..255), then every byte of every pixel, alpha included, is replaced by its entry in a parallel
// pass over the pixels. The plain functions return a new image and leave the source alone; the
// _in_place twins change the image, uncache() it and return true.
// Refused (null / false, nothing changed): a null image or table, w * h == 0, no pixel array.
Fl_RGB_Image* apply_lookup_table(const Fl_RGB_Image* image, const ToneTable* table);
bool apply_lookup_table_in_place(Fl_RGB_Image* image, const ToneTable* table);
// The same with the table given as 256 readable bytes.
Fl_RGB_Image* apply_lookup_table(const Fl_RGB_Image* image, const std::uint8_t* table);
bool apply_lookup_table_in_place(Fl_RGB_Image* image, const std::uint8_t* table);
// 255 x (v / 255)^(1 / gamma): above 1 brightens the mid-tones, below 1 darkens them; any value
// is accepted (a negative gamma maps everything to 255).
Fl_RGB_Image* adjust_gamma(const Fl_RGB_Image* image, double gamma);
bool adjust_gamma_in_place(Fl_RGB_Image* image, double gamma);
// Scales values by (100 + amount) percent; 0 leaves the image unchanged, -100 makes it black.
Fl_RGB_Image* adjust_brightness(const Fl_RGB_Image* image, double amount);
bool adjust_brightness_in_place(Fl_RGB_Image* image, double amount);
// Stretches values around 128 by (100 + amount) percent; 0 leaves the image unchanged.
Fl_RGB_Image* adjust_contrast(const Fl_RGB_Image* image, double amount);
bool adjust_contrast_in_place(Fl_RGB_Image* image, double amount);
// Complements bytes 0..2 of every pixel; any further byte (alpha) is kept. Also refuses
// depth < 3.
Fl_RGB_Image* invert(const Fl_RGB_Image* image);
bool invert_in_place(Fl_RGB_Image* image);

// ---------------------------------------------------------------------------------------------
// Geometric transforms
// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Convolution kernels and filtering
// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Box blur and sharpening
// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// BMP decoding
// ---------------------------------------------------------------------------------------------

}  // namespace imaging

#endif  // IMAGING_IMAGING_H
