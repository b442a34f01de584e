// Convolution kernels and filtering: kernel records (caller-filled or preset by name) and the
// wrap-around filter, as a new image or written back into the source from a snapshot of it.
// Sums are in double precision, taps visited kernel column by kernel column.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "imaging/detail.h"
#include "imaging/filter_kernels.h"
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

using filter_detail::store_convolved;

// A kernel both filter operations accept: positive sizes, weights, and at least kw x kh of them.
bool usable(const ConvolutionKernel* k) {
    return k && k->width != 0 && k->height != 0 && k->count != 0 && k->weights &&
           k->count >= static_cast<unsigned>(k->width) * k->height;
}

using Shape = detail::ImageShape;

bool accepted(const Fl_RGB_Image* image, const ConvolutionKernel* kernel, Shape* shape) {
    return usable(kernel) && detail::shape_of(image, 3, shape);
}

// One output pixel of a depth-D image whose kernel column k lies at byte offset column[k]: one
// sum per channel, taps kernel column by kernel column and within a column kernel row by kernel
// row. The pixels near the left and right edges, whose columns wrap around, take this loop.
template <int D>
inline void filter_pixel(const std::uint8_t* src, const std::int64_t* row,
                         const std::int64_t* column, int kw, int kh, const double* weights,
                         double factor, double bias, std::uint8_t* out, detail::FixedDepth<D>) {
    double sum[D] = {};
    for (int k = 0; k < kw; ++k)
        for (int r = 0; r < kh; ++r) {
            const std::uint8_t* p = src + row[r] + column[k];
            const double weight = weights[r * kw + k];
            for (int c = 0; c < D; ++c) sum[c] += p[c] * weight;
        }
    for (int c = 0; c < D; ++c) out[c] = store_convolved(sum[c], factor, bias);
}

// The same for any other depth, one channel after another (each sum in the same tap order).
inline void filter_pixel(const std::uint8_t* src, const std::int64_t* row,
                         const std::int64_t* column, int kw, int kh, const double* weights,
                         double factor, double bias, std::uint8_t* out,
                         detail::RuntimeDepth depth) {
    for (std::int64_t c = 0; c < depth.d; ++c) {
        double sum = 0.0;
        for (int k = 0; k < kw; ++k)
            for (int r = 0; r < kh; ++r) sum += src[row[r] + column[k] + c] * weights[r * kw + k];
        out[c] = store_convolved(sum, factor, bias);
    }
}

// Filters src into dst (distinct arrays of the same shape), all d channels. The parallel loop
// divides the rows into contiguous bands of whole rows, each run top to bottom.
// Tap (r, k) of output (x, y) reads the source pixel at the wrapped position
// (x - kw/2 + k, y - kh/2 + r). Every output byte depends on the source only, so the order in
// which outputs are visited does not change them.
//
// Pixels whose kernel columns all lie inside the row (kw/2 <= x < w - (kw - 1 - kw/2)) read
// their taps at fixed byte distances from one another: each row's run of them is filtered byte
// by byte (filter_kernels.h, the AVX2 loop when the processor has it). The few pixels near the
// left and right edges read wrapped columns and are filtered pixel by pixel.
void filter(const std::uint8_t* src, std::uint8_t* dst, const Shape& s,
            const ConvolutionKernel& kernel) {
    const int kw = kernel.width, kh = kernel.height;
    // The weights widened to double once, in the record's row-by-row order.
    double widened[255];
    for (int i = 0; i < kw * kh; ++i) widened[i] = static_cast<double>(kernel.weights[i]);
    const double* weights = widened;
    const double factor = kernel.factor, bias = kernel.bias;
    filter_detail::ConvolutionTaps plan;
    plan.kw = kw;
    plan.kh = kh;
    plan.d = s.d;
    plan.weights = weights;
    plan.factor = factor;
    plan.bias = bias;
    const bool vector = detail::cpu_has_avx2();
    if (vector) filter_detail::plan_integer_sums(&plan);
    const filter_detail::ConvolutionTaps* taps = &plan;
    const auto run = vector ? filter_detail::convolve_run_avx2 : filter_detail::convolve_run_plain;
    // Bands of whole rows, as many as the parallel loop cuts pieces: every thread reads and writes
    // long runs along rows, which the processor's prefetching follows (column strips of 64 pixels
    // scaled 1.6 x on 15 threads where bands scale with the memory's speed).
    const std::int64_t work = s.w * s.d * s.h * kw * kh;
    const std::int64_t bands = std::max<std::int64_t>(1, detail::piece_count(s.h, work));
    const std::int64_t band_rows = (s.h + bands - 1) / bands;
    // Output first_inner .. last_inner - 1 read no wrapped column.
    const std::int64_t first_inner = kw / 2, last_inner = s.w - (kw - 1 - kw / 2);
    detail::with_depth(s.d, [&](auto depth) {
        const std::int64_t w = s.w, h = s.h, d = depth(), stride = w * d, end = stride * h;
        detail::for_each_index(bands, end * kw * kh, [=](std::int64_t band) {
            const std::int64_t y0 = std::min(band * band_rows, h);
            const std::int64_t y1 = std::min(y0 + band_rows, h);
            const std::int64_t x0 = 0, x1 = w;
            const std::int64_t xa = std::max(x0, first_inner), xb = std::min(x1, last_inner);
            std::int64_t row[255];  // byte offset of the source row under kernel row r
            for (int r = 0; r < kh; ++r) row[r] = wrap(y0 + r - kh / 2, h) * stride;
            const std::uint8_t* rows[255];
            for (std::int64_t y = y0; y < y1; ++y) {
                std::uint8_t* out = dst + y * stride;
                const auto edge = [&](std::int64_t from, std::int64_t to) {
                    for (std::int64_t x = from; x < to; ++x) {
                        // column[k]: byte offset of the source column under kernel column k.
                        std::int64_t column[255];
                        for (int k = 0; k < kw; ++k) column[k] = wrap(x - kw / 2 + k, w) * d;
                        filter_pixel(src, row, column, kw, kh, weights, factor, bias,
                                         out + x * d, depth);
                    }
                };
                if (xa < xb) {
                    edge(x0, xa);
                    for (int r = 0; r < kh; ++r) rows[r] = src + row[r] + (xa - kw / 2) * d;
                    run(rows, (xb - xa) * d, *taps, out + xa * d);
                    edge(xb, x1);
                } else {
                    edge(x0, x1);
                }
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
