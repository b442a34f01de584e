// Tone curves: a caller's 256-entry table, gamma, brightness and contrast curves (each reduced to
// one byte table built once per call in double precision) and colour inversion, as new-image and
// _in_place twins that share one pixel worker.
//
// Refuses (null / false, image untouched): a null image, w * h == 0, an image without a pixel
// array, and sizes whose byte count does not fit in 32 bits. Inversion also refuses depth < 3;
// the table operations accept any depth and send every byte, alpha included, through the table.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/detail.h"
#include "imaging/imaging.h"
#include "imaging/tone_linear.h"

namespace imaging {
namespace {

// The upper clamp: anything not below 255, NaN included, becomes 255.
inline double at_most_255(double v) { return v < 255.0 ? v : 255.0; }
// The lower clamp: anything not above 0, NaN included, becomes 0.
inline double at_least_0(double v) { return v > 0.0 ? v : 0.0; }
// Round half up; v is already inside 0..255 here.
inline std::uint8_t round_to_byte(double v) {
    return static_cast<std::uint8_t>(std::floor(v + 0.5));
}

ToneTable gamma_table(double gamma) {
    ToneTable table{};
    const double e = 1.0 / gamma;
    const double scale = std::pow(255.0, -e) * 255.0;
    for (int i = 0; i < 256; ++i) {
        // No lower clamp: the product is never negative (a NaN is caught by the upper clamp).
        table[i] = round_to_byte(at_most_255(std::pow(static_cast<double>(i), e) * scale));
    }
    return table;
}

ToneTable brightness_table(double amount) {
    ToneTable table{};
    const double k = (amount + 100.0) * 0.01;
    for (int i = 1; i < 256; ++i) table[i] = round_to_byte(at_least_0(at_most_255(i * k)));
    return table;
}

ToneTable contrast_table(double amount) {
    ToneTable table{};
    const double k = (amount + 100.0) * 0.01;
    for (int i = 0; i < 256; ++i)
        table[i] = round_to_byte(at_least_0(at_most_255((i - 128) * k + 128.0)));
    return table;
}

// Pixel count and byte count of an image the operations accept, or false. Negative sizes turn
// into values above INT_MAX through the unsigned conversion and are refused by checked_bytes.
bool accepted_size(const Fl_RGB_Image* image, std::int64_t* pixels) {
    const std::uint32_t w = static_cast<std::uint32_t>(image->w());
    const std::uint32_t h = static_cast<std::uint32_t>(image->h());
    const std::uint32_t d = static_cast<std::uint32_t>(image->d());
    std::uint32_t bytes = 0;
    if (w == 0 || h == 0 || !detail::checked_bytes(w, h, d, &bytes)) return false;
    *pixels = static_cast<std::int64_t>(w) * h;
    return true;
}

// Replaces every byte of n pixels of depth D by its table entry: one table load and one store
// per byte, pixels divided into contiguous pieces. A pixel's bytes are all read
// before any is written, so the byte stores cannot force the captured pointers to be reloaded
// in between.
template <int D>
void table_pass_fixed(std::uint8_t* px, std::int64_t n, const std::uint8_t* table) {
    detail::for_each_index(n, 2 * n * D, [=](std::int64_t p) {
        const std::uint8_t* t = table;
        std::uint8_t* q = px + p * D;
        std::uint8_t v[D];
        for (int k = 0; k < D; ++k) v[k] = q[k];
        for (int k = 0; k < D; ++k) v[k] = t[v[k]];
        for (int k = 0; k < D; ++k) q[k] = v[k];
    });
}

// Straight-line tables over large images: the bytes in blocks of 16 KiB, contiguous ranges of
// blocks per thread; smaller images keep the lookup. 1280 x 692 x 3 darkened by 2 % on one
// thread (bench_tone_compositing, shared machine): 1.04 to 1.14 ms by table lookup, 0.10 to
// 0.15 ms this way. The lookup itself stays: seven other loops for general tables (8-byte words,
// 16-byte groups, a 65536-entry table of byte pairs, two AVX2 nibble-shuffle schemes) measured
// 0.59 to 1.5 ms against its 0.55 ms best on this processor (AMD family 23 model 1, whose 256-bit
// operations run as two 128-bit halves): one table load and one byte store per byte is its limit.
constexpr std::int64_t kLinearMinBytes = 64 * 1024;
constexpr std::int64_t kLinearBlock = 16 * 1024;

bool linear_pass(std::uint8_t* px, std::int64_t bytes, const std::uint8_t* table) {
    tone_detail::LinearForm form{};
    if (bytes < kLinearMinBytes || !detail::cpu_has_avx2() ||
        !tone_detail::find_linear_form(table, &form))
        return false;
    const std::int64_t blocks = (bytes + kLinearBlock - 1) / kLinearBlock;
    detail::for_each_index(blocks, 2 * bytes, [=](std::int64_t b) {
        const std::int64_t first = b * kLinearBlock;
        tone_detail::linear_bytes_avx2(px + first, std::min(kLinearBlock, bytes - first), form);
    });
    return true;
}

void table_pass(std::uint8_t* px, std::int64_t n, int depth, const std::uint8_t* table) {
    if (depth > 0 && linear_pass(px, n * depth, table)) return;
    switch (depth) {
        case 3: table_pass_fixed<3>(px, n, table); return;
        case 4: table_pass_fixed<4>(px, n, table); return;
        default:
            detail::for_each_index(n, 2 * n * depth, [=](std::int64_t p) {
                std::uint8_t* q = px + p * depth;
                for (int k = 0; k < depth; ++k) q[k] = table[q[k]];
            });
    }
}

// The shared worker of every table operation's in-place twin.
bool table_in_place(Fl_RGB_Image* image, const std::uint8_t* table) {
    std::int64_t n = 0;
    if (!image || !accepted_size(image, &n)) return false;
    std::uint8_t* px = detail::mutable_pixels_of(image);
    if (!px) return false;
    table_pass(px, n, image->d(), table);
    image->uncache();
    return true;
}

// The shared worker of every table operation's new-image twin: one copy, then the same pass.
Fl_RGB_Image* table_copy(const Fl_RGB_Image* image, const std::uint8_t* table) {
    std::int64_t n = 0;
    if (!image || !accepted_size(image, &n)) return nullptr;
    Fl_RGB_Image* result = detail::duplicate_image(image);
    if (!result) return nullptr;
    table_pass(detail::mutable_pixels_of(result), n, result->d(), table);
    return result;
}

// Writes the complement of bytes 0..2 of each of n pixels from src to dst (which may be the same
// array) and copies any further byte unchanged.
template <int D>
void invert_pass_fixed(const std::uint8_t* src, std::uint8_t* dst, std::int64_t n) {
    detail::for_each_index(n, 2 * n * D, [=](std::int64_t p) {
        const std::uint8_t* s = src + p * D;
        std::uint8_t* q = dst + p * D;
        for (int k = 0; k < 3; ++k) q[k] = static_cast<std::uint8_t>(~s[k]);
        for (int k = 3; k < D; ++k) q[k] = s[k];
    });
}

void invert_pass(const std::uint8_t* src, std::uint8_t* dst, std::int64_t n, int depth) {
    switch (depth) {
        case 3: invert_pass_fixed<3>(src, dst, n); return;
        case 4: invert_pass_fixed<4>(src, dst, n); return;
        default:
            detail::for_each_index(n, 2 * n * depth, [=](std::int64_t p) {
                const std::uint8_t* s = src + p * depth;
                std::uint8_t* q = dst + p * depth;
                for (int k = 0; k < 3; ++k) q[k] = static_cast<std::uint8_t>(~s[k]);
                for (int k = 3; k < depth; ++k) q[k] = s[k];
            });
    }
}

bool invertible(const Fl_RGB_Image* image, std::int64_t* pixels) {
    return image && image->d() >= 3 && accepted_size(image, pixels);
}

}  // namespace

// A null table is refused like a null image rather than dereferenced.
Fl_RGB_Image* apply_lookup_table(const Fl_RGB_Image* image, const ToneTable* table) {
    return table ? table_copy(image, table->data()) : nullptr;
}
bool apply_lookup_table_in_place(Fl_RGB_Image* image, const ToneTable* table) {
    return table ? table_in_place(image, table->data()) : false;
}
Fl_RGB_Image* apply_lookup_table(const Fl_RGB_Image* image, const std::uint8_t* table) {
    return table ? table_copy(image, table) : nullptr;
}
bool apply_lookup_table_in_place(Fl_RGB_Image* image, const std::uint8_t* table) {
    return table ? table_in_place(image, table) : false;
}

Fl_RGB_Image* adjust_gamma(const Fl_RGB_Image* image, double gamma) {
    const ToneTable table = gamma_table(gamma);
    return table_copy(image, table.data());
}
bool adjust_gamma_in_place(Fl_RGB_Image* image, double gamma) {
    const ToneTable table = gamma_table(gamma);
    return table_in_place(image, table.data());
}

Fl_RGB_Image* adjust_brightness(const Fl_RGB_Image* image, double amount) {
    const ToneTable table = brightness_table(amount);
    return table_copy(image, table.data());
}
bool adjust_brightness_in_place(Fl_RGB_Image* image, double amount) {
    const ToneTable table = brightness_table(amount);
    return table_in_place(image, table.data());
}

Fl_RGB_Image* adjust_contrast(const Fl_RGB_Image* image, double amount) {
    const ToneTable table = contrast_table(amount);
    return table_copy(image, table.data());
}
bool adjust_contrast_in_place(Fl_RGB_Image* image, double amount) {
    const ToneTable table = contrast_table(amount);
    return table_in_place(image, table.data());
}

Fl_RGB_Image* invert(const Fl_RGB_Image* image) {
    std::int64_t n = 0;
    if (!invertible(image, &n)) return nullptr;
    const std::uint8_t* src = detail::pixels_of(image);
    if (!src) return nullptr;
    const int d = image->d();
    std::uint8_t* px = detail::allocate_pixels(static_cast<std::uint32_t>(image->w()),
                                               static_cast<std::uint32_t>(image->h()),
                                               static_cast<std::uint32_t>(d));
    if (!px) return nullptr;
    invert_pass(src, px, n, d);
    return detail::wrap_pixels(px, image->w(), image->h(), d);
}

bool invert_in_place(Fl_RGB_Image* image) {
    std::int64_t n = 0;
    if (!invertible(image, &n)) return false;
    std::uint8_t* px = detail::mutable_pixels_of(image);
    if (!px) return false;
    invert_pass(px, px, n, image->d());
    image->uncache();
    return true;
}

}  // namespace imaging
