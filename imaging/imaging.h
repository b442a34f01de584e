// imaging: a small, exactly defined raster toolkit over FLTK 1.3's Fl_RGB_Image.
//
// Every function is a free function in namespace imaging. Images are Fl_RGB_Image objects with an
// unpadded, top-down, interleaved 8-bit pixel array (depth 3 = RGB, depth 4 = RGBA). Images returned
// by the toolkit belong to the caller and are released with imaging::discard_image.
//
// Contents (each area under a ruled heading of that name, in this order):
//   Threads                 thread_count, set_thread_count, max_thread_count
//   Image buffers           create_filled_image, crop, discard_image, ImagePtr, release_pixel_cache
//   Anti-aliased lines      draw_line_aa, draw_lines_aa
//   Compositing             draw_image_on_image, subtract_image_from_image, merge_images, ...
//   Plain lines and polygon fill
//   Alpha channel operations
//   Gradient images
//   Window and widget capture
//   Reconstruction filters  GenericFilter and its five kernels
//   Resize engine           FilterWeights, ResizeEngine
//   Rescale and blur        rescale, blurred_copy, blur_in_place
//   Tone curves, Geometric transforms, Convolution kernels and filtering, Box blur and
//   sharpening, BMP decoding
//
// Conventions shared by all areas:
//  - Bad input (null image, zero size, unusable depth, invalid kind) gives null, false or no effect,
//    never an exception, never a message.
//  - Memory exhaustion: std::bad_alloc reaches the caller, on the calling thread, from every
//    operation, and leaves the caller's image (and kernel record or map) as it was: everything an
//    operation allocates is allocated before it changes anything, and nothing is allocated inside
//    its parallel loops. What it had allocated is freed on the way out. This is the one
//    exception the toolkit throws.
//  - A pixel array whose byte count would not fit in 32 bits, or a width, height or depth above
//    INT_MAX, is refused with null before anything is allocated. Working memory sized from the
//    caller's input (the resampler's weight tables) obeys the same rule: when one of its
//    allocations would need 2^32 bytes or more, the operation is refused before allocating.
//  - Every float-to-integer conversion has a defined result for any argument (NaN and infinite
//    values included); where one would be out of range, the operation refuses or clamps as
//    stated with it.
//  - Operations named *_in_place change their image, call its uncache() and return bool; the plain
//    twin returns a new image and leaves the source alone.
//  - Heavy per-pixel operations run their outer loop on the toolkit's one process-wide pool of
//    worker threads (Threads below): the work is cut into pieces that the calling thread and the
//    workers take from one counter, and the caller waits only for pieces a worker has already
//    started. Small work (about 256 KiB or less) runs on the calling thread alone, and so does a
//    call made from inside a piece. Results never depend on the number of threads or on which
//    thread ran which piece.
//  - Floating point: the results stated are those of the default rounding mode (round to
//    nearest). A caller that chooses another mode gets it in every thread that runs a piece of
//    the operation (the workers are put back afterwards), so results still do not depend on
//    the number of threads and draw_lines_aa still equals its draw_line_aa calls.
#ifndef IMAGING_IMAGING_H
#define IMAGING_IMAGING_H

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace imaging {

// A colour packed as 0xRRGGBBAA (red in the top byte, alpha in the bottom byte).
using Rgba = std::uint32_t;

// ---------------------------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------------------------

// The width of the parallel operations: the most threads (the calling one included) a call
// shares its work with. Process-wide: one pool of worker threads serves every calling thread, so
// concurrent callers split the workers instead of multiplying them. The default is the first
// number of OMP_NUM_THREADS when the process starts with one set, else the processors the process
// may run on. Per thread stays only each calling thread's kept working memory (see
// release_pixel_cache). A child made by fork() gets a pool of its own on its next call.
int thread_count();

// Sets the width for every thread of the process (taking effect at the next call each makes);
// false (and no change) when count is below 1 or above max_thread_count().
bool set_thread_count(int count);

// The highest width set_thread_count accepts: four threads per processor (at most 4096).
int max_thread_count();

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

// Releases an image the way discard_image does; the deleter of ImagePtr.
struct ImageDeleter {
    void operator()(Fl_RGB_Image* image) const { discard_image(&image); }
};

// Sole owner of an image returned by the toolkit, released with discard_image when it goes out of
// scope, e.g. imaging::ImagePtr image(imaging::create_filled_image(64, 64, 3, 0x000000FFu));
using ImagePtr = std::unique_ptr<Fl_RGB_Image, ImageDeleter>;

// Frees what the toolkit keeps for reuse, as far as the calling thread can reach it:
//  - the pixel cache: the few large pixel arrays of discarded images and of the toolkit's own
//    temporaries (at most 8 arrays and 64 MiB in all). The cache is shared by all threads (as is
//    the thread pool), guarded by one short lock (a scan of a few hundred entries at most, never held
//    while memory is allocated or freed). It reuses only arrays it handed out itself; a caller's
//    own new[] arrays are freed with delete[] when their images are discarded. Arrays handed out
//    before this call are freed, not kept, when they come back.
//  - the calling thread's working memory: a thread that calls the resampler keeps up to 4 MiB of
//    tables and scratch, one that calls draw_lines_aa up to about 14 MB of stored positions, for
//    its next call. The pool's workers keep nothing.
//    Memory kept by other calling threads stays until they call this themselves or end.
// Safe at any time, from any thread; later calls refill what it freed.
void release_pixel_cache();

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
// no uncache(). With more than one thread (thread_count()) the pool's threads paint at once, each in its own
// horizontal bands of the image (every band gets every line, in order, clipped to its rows); on
// one thread the lines are drawn one after another. Working memory of the banded drawing: about
// 90 bytes per line plus 4 bytes per 16 steps inside the image, at most 14 MB (longer lists go
// in consecutive passes); it belongs to the calling thread and is reused by its next call (until
// release_pixel_cache() on that thread, or its end), so callers on different threads and images
// may call it at the same time. Time: that of draw_line_aa per line, bounded the same way.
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

// One corner of a polygon, in pixel coordinates.
struct PolygonVertex {
    std::int32_t x;
    std::int32_t y;
};

// Both work on the calling thread and write bytes 0..2 of a pixel only; pixels outside the image
// are skipped. Nothing happens (no output, no uncache()) for a null image or corner array, an
// image without pixels, a depth below 3 or fewer than 3 corners.

// One-pixel line from (x1, y1) to (x2, y2), both ends included; the same pixels in either order.
// Alpha 255 stores red, green, blue; other alphas blend, alpha 0 changes nothing. No uncache().
void draw_line(Fl_RGB_Image* image, int x1, int y1, int x2, int y2, Rgba color);
// Even-odd fill of the polygon (the last corner joins the first) at each row's integer
// coordinate, with colour's bits 8-15 in byte 0, 16-23 in byte 1, 24-31 in byte 2 (bits 0-7
// unused). Prints each row's sorted crossings on standard output ("%.2f, " each, then a
// newline; one write per row that has crossings), then calls uncache().
void fill_polygon(Fl_RGB_Image* image, const PolygonVertex* corners, std::uint32_t count,
                  std::uint32_t color);

// ---------------------------------------------------------------------------------------------
// Alpha channel operations
// ---------------------------------------------------------------------------------------------

// All on the calling thread. Factors and opacities are limited to 0..1 (NaN counts as 0); a byte
// v scaled by f is trunc(v x f) in single precision. Refused (0, null or no effect, out untouched,
// no uncache()): a null image, a depth below 3, an image without pixels, and sizes whose
// w x h x 4 bytes do not fit in 32 bits. Depths above 4 are read like depth 3. Maps are w x h
// bytes in row-major order, array-new'ed, owned (and delete[]d) by the caller.

// *out = map of each pixel's red byte (depth 4) or integer mean of its three colour bytes, scaled
// by factor; returns w x h. Also refuses a zero width or height.
std::uint32_t extract_alpha_map(std::uint8_t** out, const Fl_RGB_Image* image, float factor);
// *out = map of width x height bytes, each equal to level; returns width x height (0 and an
// empty map for a zero size). 0 with out untouched for a null out, a side above INT_MAX or
// width x height x 4 beyond 32 bits (a map no image could take through apply_alpha_map).
std::uint32_t make_alpha_map(std::uint8_t** out, unsigned width, unsigned height,
                             std::uint8_t level);
// New depth-4 image: the pixels with their alpha (255 for depth 3) scaled by opacity.
Fl_RGB_Image* add_alpha_channel(const Fl_RGB_Image* image, float opacity);
// New depth-4 image: the pixels with alpha byte i = map[i] when map is not null and length is
// w x h (not 0); otherwise their own alpha (255 for depth 3).
Fl_RGB_Image* apply_alpha_map(const Fl_RGB_Image* image, const std::uint8_t* map, int length);
// In place: depth 4 scales the alpha bytes, depth 3 the colour bytes (a fade to black).
// Does not call uncache(): whoever shows the image must.
void scale_alpha(Fl_RGB_Image* image, float factor);

// ---------------------------------------------------------------------------------------------
// Gradient images
// ---------------------------------------------------------------------------------------------

// New image of width x height from first to second colour: top to bottom (vertical) or left to
// right (horizontal). Depth 4 when both alpha bytes are non-zero, else 3 (alphas unused). With
// dither and height >= 256, each pixel, in fill order (vertical: rows from the top, each left to
// right; horizontal: columns from the left, each top to bottom), takes one std::rand() % 256 and
// is darkened by less than 5 % of the second colour's share. Zero sizes give an empty image;
// null only when a side exceeds INT_MAX or the byte count does not fit in 32 bits.
Fl_RGB_Image* make_vertical_gradient(unsigned width, unsigned height, Rgba first, Rgba second,
                                     bool dither);
Fl_RGB_Image* make_horizontal_gradient(unsigned width, unsigned height, Rgba first, Rgba second,
                                       bool dither);

// ---------------------------------------------------------------------------------------------
// Window and widget capture
// ---------------------------------------------------------------------------------------------

// These draw and read through FLTK's current drawing surface: call them on the GUI thread, or
// under FLTK's lock (Fl::lock) where FLTK allows drawing from another thread.

// New toolkit-made depth-3 image of the widget's rectangle (x(), y(), w(), h()) read from the
// current drawing surface with fl_read_image; the first shown window for a null widget.
// Pixels FLTK cannot read stay black. Null without a widget or window, or for a size <= 0.
Fl_RGB_Image* capture_widget(Fl_Widget* widget);
// New depth-3 image of the window's client area drawn into an Fl_Image_Surface; FLTK owns its
// array (alloc_array set; discard_image releases it). A hidden (or never shown) window is shown
// for the capture and hidden again. Null for a null window or a size <= 0.
Fl_RGB_Image* capture_window(Fl_Window* window);
// The capture shrunk by factor (0 counts as 1; a side that would be 0 becomes 10) with the
// bilinear filter and enlarged back to the window's size with the B-spline; toolkit-made, or
// null when the capture or a resampling fails.
Fl_RGB_Image* capture_window_blurred(Fl_Window* window, std::uint32_t factor);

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
    // row's weights array holds window_size + 1 doubles, 0.0 past the window. Leaves the table
    // empty (count 0, window_size 0, nothing allocated) for: a null filter, a destination length
    // of 0, a length above INT32_MAX, a filter width that is negative, -0.0 or NaN, a window
    // size that does not fit int32 (an infinite width too), and a table whose weights
    // (destination_length x (window_size + 1) doubles) or rows (destination_length + 1
    // WeightRows) would need 2^32 bytes or more.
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
    // null images, zero-sized sources, and, when a pass would run: depths other than 3 and 4, a
    // channel not below the depth in channel mode, byte counts (W x H x 4 + 1, the
    // intermediate) that do not fit in 32 bits, and a weight table that FilterWeights::build
    // refuses for a changing dimension (a negative, -0.0 or NaN filter width, or a table of
    // 2^32 bytes or more), and working memory of 2^32 bytes or more (the one block that holds
    // the tables and packed weights of all passes of the resize and its threads' scratch). All
    // of it is checked before anything is allocated.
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
// a zero new size, a zero-sized source, an unknown kind, or whatever ResizeEngine::scale refuses
// (byte counts, weight tables included, that do not fit in 32 bits: 1 x 2 -> 1 x 1073741823
// needs a table of about 48 GB and gives null; 1 x 2 -> 1 x 40000000 with Lanczos3 needs one
// block of about 5.6 GB for its tables and packed weights, and gives null as well).
Fl_RGB_Image* rescale(const Fl_RGB_Image* image, std::uint32_t new_width,
                      std::uint32_t new_height, ResizeFilterKind kind);
// The same with the kind given as its number (0 Box ... 4 BSpline).
Fl_RGB_Image* rescale(const Fl_RGB_Image* image, std::uint32_t new_width,
                      std::uint32_t new_height, std::uint32_t kind);
// Shrink by factor with the bilinear filter, enlarge back with the B-spline (factor 0 counts as 1;
// a dimension that would shrink to 0 shrinks to 10 instead). Null (false for the in-place twin,
// image untouched) for a null image and for whatever either ResizeEngine::scale refuses.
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

// Mirrors and turns move whole pixels (all d bytes, any depth) and refuse (null / false) a null
// image, a zero width or height and an image without a pixel array. The mirrors and the half
// turn are parallel loops over row, column or pixel pairs; the quarter turns and the free
// rotation run on the calling thread.

// New image mirrored top to bottom: out(x, y) = in(x, h - 1 - y).
Fl_RGB_Image* flip_vertical(const Fl_RGB_Image* image);
// The same in the image's own pixels; uncache()s and returns true.
bool flip_vertical_in_place(Fl_RGB_Image* image);
// New image mirrored left to right: out(x, y) = in(w - 1 - x, y).
Fl_RGB_Image* flip_horizontal(const Fl_RGB_Image* image);
// The same in the image's own pixels; uncache()s and returns true.
bool flip_horizontal_in_place(Fl_RGB_Image* image);
// New h x w image turned a quarter clockwise on screen: the top-left pixel ends top-right.
Fl_RGB_Image* rotate_90_clockwise(const Fl_RGB_Image* image);
// New w x h image turned by a half: out(x, y) = in(w - 1 - x, h - 1 - y).
Fl_RGB_Image* rotate_180(const Fl_RGB_Image* image);
// New h x w image turned a quarter counter-clockwise: the top-left pixel ends bottom-left.
Fl_RGB_Image* rotate_90_counterclockwise(const Fl_RGB_Image* image);
// New image turned by angle degrees (positive = clockwise on screen) onto the canvas that holds
// the turned corners, every byte sampled bilinearly in single precision; uncovered pixels are 0
// (transparent on depth 4). Refuses a null image, depth < 3, a NaN or infinite angle, a missing
// pixel array when both sides are non-zero, and a result whose byte count exceeds 32 bits.
Fl_RGB_Image* rotate(const Fl_RGB_Image* image, float angle);
// Smallest / largest of four floats.
float min_of_four(float a, float b, float c, float d);
float max_of_four(float a, float b, float c, float d);

// ---------------------------------------------------------------------------------------------
// Convolution kernels and filtering
// ---------------------------------------------------------------------------------------------

// A weight matrix of width x height (at most 255 weights), applied without mirroring: the weight
// at row r, column k multiplies the pixel height/2 - r rows above and width/2 - k columns left
// of the output pixel. A plain record; callers may fill one by hand.
struct ConvolutionKernel {
    std::uint8_t width;   // kernel columns
    std::uint8_t height;  // kernel rows
    float factor;         // multiplies each weighted sum
    float bias;           // added after the multiplication
    std::uint8_t count;   // number of weights, width x height
    float* weights;       // count weights row by row (array new, owned by the record)
};

// Fills a fresh record with the sizes, factor, bias and a new copy of width x height weights
// (a null array when that is 0). Does nothing for a null kernel or weights pointer, when
// width x height exceeds 255, or when a side exceeds 255 (its byte could not hold it: 0 x 300
// is refused rather than stored as a height of 44).
void init_kernel(ConvolutionKernel* kernel, std::uint32_t width, std::uint32_t height,
                 float factor, float bias, const float* weights);
// New record (never null) of the preset named exactly "blur", "blurmore", "sharpen" or
// "sharpenmore"; any other name, or null, gives the all-zero record the filters refuse.
ConvolutionKernel* make_preset_kernel(const char* name);
// Frees *kernel and its weights and nulls *kernel. Null-safe.
void discard_kernel(ConvolutionKernel** kernel);
// New image filtered with kernel, all channels (alpha too): per channel the double-precision sum
// of byte x weight over the taps, the image wrapping around at its edges, times factor plus
// bias, limited to 0..255 (NaN to 0) and truncated. Refuses a null image or kernel, a zero
// width or height, depth < 3, an image without pixels, and a kernel with a zero size, no weights
// or fewer weights than width x height. Parallel over columns.
Fl_RGB_Image* convolve(const Fl_RGB_Image* image, const ConvolutionKernel* kernel);
// The same result written into the image's own pixels, computed from the pixels as they were at
// the call; returns true. Does not call uncache(): a caller showing the image does that.
bool convolve_in_place(Fl_RGB_Image* image, const ConvolutionKernel* kernel);

// ---------------------------------------------------------------------------------------------
// Box blur and sharpening
// ---------------------------------------------------------------------------------------------

// Stores through out a new array (array new, the caller deletes it with delete[]) of the w x h
// pixels of depth d: for every pixel whose window of (2 (n / 2) + 1)^2 pixels lies inside, each
// byte position below 4 is the integer window sum / (n x n), at most 255; every other byte (the
// outer band of n / 2 pixels, positions from 4 up) is the source byte. Refuses (false, *out
// untouched) a null out or source, w or h of 0, d < 3, n < 2 and byte counts beyond 32 bits.
// Parallel over rows.
bool box_blur_buffer(std::uint8_t** out, const std::uint8_t* source, std::uint32_t w,
                     std::uint32_t h, std::uint32_t d, std::uint32_t n);
// New image sharpened by the difference of the 5 x 5 and 9 x 9 box averages: inside the region
// b < x < w - b, b < y < h - b (a border with 2b above w or h counts as 0), each byte position
// below 4 becomes the integer part of |s + (a5 - a9) x amount / 8|, at most 255. Pixels outside
// the region, pixels within 4 of an edge and byte positions from 4 up keep the source bytes.
// Refuses a null image, no pixel array, a zero width or height and depth < 3. Parallel over rows.
Fl_RGB_Image* sharpen_by_difference(const Fl_RGB_Image* image, std::uint32_t amount,
                                    std::uint32_t border);
// The same in the image's own pixels over b <= x < w - b, b <= y < h - b; uncache()s once and
// returns true, also when nothing lies in the region.
bool sharpen_by_difference_in_place(Fl_RGB_Image* image, std::uint32_t amount,
                                    std::uint32_t border);

// ---------------------------------------------------------------------------------------------
// BMP decoding
// ---------------------------------------------------------------------------------------------

// New top-down image of the BMP file in data[0 .. size) (depth 4 for 32-bit and masked icon-style
// files, else 3; undescribed pixels 0), never reading outside it. Null for null data, size <= 32,
// no "BM", a zero width/height/bit depth, a negative width or colours-used count, a bit depth
// not 1/4/8/16/24/32, a pixel array beyond 32 bits, or headers, kept table entries, 16-bit mask or
// uncompressed rows cut off by size. Calling thread only, no shared state.
Fl_RGB_Image* decode_bmp(const void* data, std::uint32_t size);
// The little-endian 16-bit value at `at`; adds 2 to *offset when offset is not null.
std::uint16_t read_u16_le(const void* at, std::int32_t* offset = nullptr);
// The little-endian 32-bit value at `at`; adds 4 to *offset when offset is not null.
std::uint32_t read_u32_le(const void* at, std::int32_t* offset = nullptr);

}  // namespace imaging

#endif  // IMAGING_IMAGING_H
