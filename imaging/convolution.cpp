// Convolution kernels and filtering: kernel records (caller-filled or preset by name) and the
// wrap-around filter, as a new image or written back into the source from a snapshot of it.
// Sums are in double precision, taps visited kernel column by kernel column.
#include <cstdint>
#include <cstring>
#include <memory>

#include "imaging/detail.h"
#include "imaging/imaging.h"

namespace imaging {
namespace {

struct Preset {
    const char* name;
    std::uint8_t width, height;
    float factor;
    float weights[25];
};

const Preset presets[] = {
    {"blur", 3, 3, 0.8f, {0, 0.2f, 0, 0.2f, 0.4f, 0.2f, 0, 0.2f, 0}},
    {"blurmore", 5, 5, 0.05f,
     {0, 0, 1, 0, 0, 0, 1, 2, 1, 0, 1, 2, 4, 2, 1, 0, 1, 2, 1, 0, 0, 0, 1, 0, 0}},
    {"sharpen", 3, 3, 1.0f, {0, -1, 0, -1, 5, -1, 0, -1, 0}},
    {"sharpenmore", 3, 3, 1.0f, {-1, -1, -1, -1, 9, -1, -1, -1, -1}},
};

// True modulo: v mod n in 0..n-1 for any v (n > 0).
inline std::int64_t wrap(std::int64_t v, std::int64_t n) {
    const std::int64_t r = v % n;
    return r < 0 ? r + n : r;
}

// The stored byte: v = sum x factor + bias, NaN and negatives to 0, at most 255, truncated.
inline std::uint8_t store(double sum, double factor, double bias) {
    double v = sum * factor + bias;
    v = v > 0.0 ? v : 0.0;
    v = v < 255.0 ? v : 255.0;
    return static_cast<std::uint8_t>(v);
}

// A kernel both filter operations accept: positive sizes, weights, and at least kw x kh of them.
bool usable(const ConvolutionKernel* k) {
    return k && k->width != 0 && k->height != 0 && k->count != 0 && k->weights &&
           k->count >= static_cast<unsigned>(k->width) * k->height;
}

using Shape = detail::ImageShape;

bool accepted(const Fl_RGB_Image* image, const ConvolutionKernel* kernel, Shape* shape) {
    return usable(kernel) && detail::shape_of(image, 3, shape);
}

// G neighbouring output pixels of a depth-D image, pixel g reading its kernel column k at
// column[g + k]: one sum per pixel and channel, taps kernel column by kernel column and within
// a column kernel row by kernel row. The G x D sums are independent, so they overlap in the
// processor instead of waiting on one another.
template <int G, int D>
inline void filter_pixels(const std::uint8_t* src, const std::int64_t* row,
                          const std::int64_t* column, int kw, int kh, const double* weights,
                          double factor, double bias, std::uint8_t* out, detail::FixedDepth<D>) {
    double sum[G][D] = {};
    for (int k = 0; k < kw; ++k) {
        for (int r = 0; r < kh; ++r) {
            const std::uint8_t* line = src + row[r];
            const double weight = weights[r * kw + k];
            for (int g = 0; g < G; ++g) {
                const std::uint8_t* p = line + column[g + k];
                for (int c = 0; c < D; ++c) sum[g][c] += p[c] * weight;
            }
        }
    }
    for (int g = 0; g < G; ++g)
        for (int c = 0; c < D; ++c) out[g * D + c] = store(sum[g][c], factor, bias);
}

// The same for any other depth, one pixel and channel after another (each sum in the same tap
// order).
template <int G>
inline void filter_pixels(const std::uint8_t* src, const std::int64_t* row,
                          const std::int64_t* column, int kw, int kh, const double* weights,
                          double factor, double bias, std::uint8_t* out,
                          detail::RuntimeDepth depth) {
    for (int g = 0; g < G; ++g)
        for (std::int64_t c = 0; c < depth.d; ++c) {
            double sum = 0.0;
            for (int k = 0; k < kw; ++k)
                for (int r = 0; r < kh; ++r)
                    sum += src[row[r] + column[g + k] + c] * weights[r * kw + k];
            out[g * depth.d + c] = store(sum, factor, bias);
        }
}

// Columns per parallel iteration: a strip is filtered row by row, so its reads and writes run
// along rows instead of striding down one column at a time.
constexpr std::int64_t strip_width = 8;

// Filters src into dst (distinct arrays of the same shape), all d channels. The parallel loop
// divides the columns, in strips of strip_width, into contiguous pieces; the
// rows of a strip run top to bottom. Tap (r, k) of output (x, y) reads the source pixel at the
// wrapped position (x - kw/2 + k, y - kh/2 + r). Every output byte depends on the source only,
// so the order in which outputs are visited does not change them.
void filter(const std::uint8_t* src, std::uint8_t* dst, const Shape& s,
            const ConvolutionKernel& kernel) {
    const int kw = kernel.width, kh = kernel.height;
    // The weights widened to double once, in the record's row-by-row order.
    double widened[255];
    for (int i = 0; i < kw * kh; ++i) widened[i] = static_cast<double>(kernel.weights[i]);
    const double* weights = widened;
    const double factor = kernel.factor, bias = kernel.bias;
    const std::int64_t strips = (s.w + strip_width - 1) / strip_width;
    detail::with_depth(s.d, [&](auto depth) {
        const std::int64_t w = s.w, h = s.h, d = depth(), stride = w * d, end = stride * h;
        detail::for_each_index(strips, end * kw * kh, [=](std::int64_t strip) {
            const std::int64_t x0 = strip * strip_width;
            const std::int64_t x1 = x0 + strip_width < w ? x0 + strip_width : w;
            // column[x - x0 + k]: byte offset of the source column under kernel column k of
            // output x.
            std::int64_t column[strip_width + 254];
            for (std::int64_t j = 0; j < x1 - x0 + kw - 1; ++j)
                column[j] = wrap(x0 - kw / 2 + j, w) * d;
            std::int64_t row[255];  // byte offset of the source row under kernel row r
            for (int r = 0; r < kh; ++r) row[r] = wrap(r - kh / 2, h) * stride;
            for (std::int64_t y = 0; y < h; ++y) {
                std::uint8_t* out = dst + y * stride;
                std::int64_t x = x0;
                for (; x + 4 <= x1; x += 4)
                    filter_pixels<4>(src, row, column + (x - x0), kw, kh, weights, factor, bias,
                                     out + x * d, depth);
                for (; x < x1; ++x)
                    filter_pixels<1>(src, row, column + (x - x0), kw, kh, weights, factor, bias,
                                     out + x * d, depth);
                for (int r = 0; r < kh; ++r) {
                    const std::int64_t next = row[r] + stride;
                    row[r] = next == end ? 0 : next;
                }
            }
        });
    });
}

}  // namespace

void init_kernel(ConvolutionKernel* kernel, std::uint32_t width, std::uint32_t height,
                 float factor, float bias, const float* weights) {
    if (!kernel || !weights) return;
    // Each side is stored in a byte: a side above 255 (say 0 x 300) could only be stored wrong.
    const std::uint64_t count = std::uint64_t{width} * height;
    if (count > 255 || width > 255 || height > 255) return;
    // The copy first: when it cannot be allocated, the record is left as it was.
    // With no weights to hold the record keeps a null array, which discard_kernel expects of a
    // count of 0.
    float* copy = nullptr;
    if (count != 0) {
        copy = new float[count];
        std::memcpy(copy, weights, count * sizeof(float));
    }
    kernel->width = static_cast<std::uint8_t>(width);
    kernel->height = static_cast<std::uint8_t>(height);
    kernel->factor = factor;
    kernel->bias = bias;
    kernel->count = static_cast<std::uint8_t>(count);
    kernel->weights = copy;
}

ConvolutionKernel* make_preset_kernel(const char* name) {
    std::unique_ptr<ConvolutionKernel> kernel(new ConvolutionKernel{});
    if (!name) return kernel.release();
    for (const Preset& p : presets) {
        if (std::strcmp(name, p.name) == 0) {
            init_kernel(kernel.get(), p.width, p.height, p.factor, 0.0f, p.weights);
            break;
        }
    }
    return kernel.release();
}

void discard_kernel(ConvolutionKernel** kernel) {
    if (!kernel || !*kernel) return;
    if ((*kernel)->count != 0 && (*kernel)->weights) delete[] (*kernel)->weights;
    delete *kernel;
    *kernel = nullptr;
}

Fl_RGB_Image* convolve(const Fl_RGB_Image* image, const ConvolutionKernel* kernel) {
    Shape s;
    if (!accepted(image, kernel, &s)) return nullptr;
    std::uint8_t* px = detail::allocate_pixels(s.w, s.h, s.d);
    if (!px) return nullptr;
    filter(detail::pixels_of(image), px, s, *kernel);
    return detail::wrap_pixels(px, image->w(), image->h(), image->d());
}

// Filters from a snapshot of the pixels into the image's own array; no uncache(), by contract.
bool convolve_in_place(Fl_RGB_Image* image, const ConvolutionKernel* kernel) {
    Shape s;
    if (!accepted(image, kernel, &s)) return false;
    const detail::PixelBuffer snapshot(detail::acquire_pixels(s.bytes));
    if (!snapshot) return false;
    std::uint8_t* px = detail::mutable_pixels_of(image);
    std::memcpy(snapshot.get(), px, s.bytes);
    filter(snapshot.get(), px, s, *kernel);
    return true;
}

}  // namespace imaging
