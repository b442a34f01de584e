// The fast path of PNG decoding: the common files (8 bits per sample, not interlaced, grey, grey +
// alpha, RGB or RGBA, no tRNS) inflated in one call with libdeflate, which is given the exact
// size of the filtered rows, and unfiltered with SSE2 loops, each pixel's prediction formed for
// all its channels at once. Everything else, and any file with something wrong in it, is left to
// libspng (png_codec.cpp), which then reports what is wrong; for a file both take, the bytes are
// the same (the tests and a fuzz target compare the two).
#include "imaging/io/png_fast.h"

#include <emmintrin.h>
#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/cpu_features.h"
#include "imaging/detail.h"

namespace imaging {
namespace io_detail {
namespace {

thread_local bool fast_path_on = true;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

inline unsigned paeth(unsigned a, unsigned b, unsigned c) {
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// ---- SSE2 unfiltering, one pixel (bpp bytes, 3 or 4) at a time for Sub, Average and Paeth ----

template <unsigned Bpp>
inline __m128i load_pixel(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, Bpp);
    return _mm_cvtsi32_si128(static_cast<int>(v));
}

template <unsigned Bpp>
inline void store_pixel(std::uint8_t* p, __m128i v) {
    const std::uint32_t word = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &word, Bpp);
}

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

template <int Type, unsigned Bpp>
void unfilter_pixels_sse2(const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out,
                          std::size_t bytes) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    __m128i a = zero, c = zero;  // left pixel (unfiltered) and the prior row's left pixel
    for (std::size_t i = 0; i < bytes; i += Bpp) {
        // Pixels before the last are moved as 4 bytes (for 3 bytes per pixel the 4th lane is the
        // next pixel's, computed alongside without effect and then rewritten).
        const bool last = i + Bpp >= bytes;
        const __m128i x = last ? load_pixel<Bpp>(row + i) : load_pixel<4>(row + i);
        __m128i v;
        if (Type == 1) {
            v = _mm_add_epi8(x, a);
        } else if (Type == 3) {
            const __m128i b = last ? load_pixel<Bpp>(prior + i) : load_pixel<4>(prior + i);
            // floor((a + b) / 2): the rounded-up average less the bit the rounding added.
            const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
            v = _mm_add_epi8(x, mean);
        } else {
            const __m128i b = last ? load_pixel<Bpp>(prior + i) : load_pixel<4>(prior + i);
            const __m128i a16 = _mm_unpacklo_epi8(a, zero), b16 = _mm_unpacklo_epi8(b, zero);
            const __m128i c16 = _mm_unpacklo_epi8(c, zero);
            const __m128i bc = _mm_sub_epi16(b16, c16), ac = _mm_sub_epi16(a16, c16);
            const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
            const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
            const __m128i take_a = _mm_cmpeq_epi16(pa, least);
            const __m128i take_b = _mm_andnot_si128(take_a, _mm_cmpeq_epi16(pb, least));
            const __m128i take_c = _mm_andnot_si128(_mm_or_si128(take_a, take_b), _mm_set1_epi16(-1));
            const __m128i pred = _mm_or_si128(
                _mm_or_si128(_mm_and_si128(take_a, a16), _mm_and_si128(take_b, b16)),
                _mm_and_si128(take_c, c16));
            v = _mm_add_epi8(x, _mm_packus_epi16(pred, zero));
            c = b;
        }
        if (last)
            store_pixel<Bpp>(out + i, v);
        else
            store_pixel<4>(out + i, v);
        a = v;
    }
}

template <unsigned Bpp>
void unfilter_pixels_sse2(int type, const std::uint8_t* row, const std::uint8_t* prior,
                          std::uint8_t* out, std::size_t bytes) {
    if (type == 1) unfilter_pixels_sse2<1, Bpp>(row, prior, out, bytes);
    else if (type == 3) unfilter_pixels_sse2<3, Bpp>(row, prior, out, bytes);
    else unfilter_pixels_sse2<4, Bpp>(row, prior, out, bytes);
}

}  // namespace

bool png_fast_path_on() { return fast_path_on; }
FastPngOff::FastPngOff() : saved_(fast_path_on) { fast_path_on = false; }
FastPngOff::~FastPngOff() { fast_path_on = saved_; }

bool unfilter_row_plain(const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out,
                        std::size_t bytes, unsigned bpp) {
    const int type = row[0];
    const std::uint8_t* x = row + 1;
    switch (type) {
    case 0: std::memmove(out, x, bytes); return true;
    case 1:
        for (std::size_t i = 0; i < bytes; ++i)
            out[i] = static_cast<std::uint8_t>(x[i] + (i >= bpp ? out[i - bpp] : 0));
        return true;
    case 2:
        for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(x[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < bytes; ++i)
            out[i] = static_cast<std::uint8_t>(x[i] + ((i >= bpp ? out[i - bpp] : 0) + prior[i]) / 2);
        return true;
    case 4:
        for (std::size_t i = 0; i < bytes; ++i)
            out[i] = static_cast<std::uint8_t>(
                x[i] + paeth(i >= bpp ? out[i - bpp] : 0, prior[i], i >= bpp ? prior[i - bpp] : 0));
        return true;
    default: return false;
    }
}

bool unfilter_row_vector(const std::uint8_t* row, const std::uint8_t* prior, std::uint8_t* out,
                         std::size_t bytes, unsigned bpp) {
    const int type = row[0];
    if (type > 4) return false;
    const std::uint8_t* x = row + 1;
    if (type == 0) {
        std::memmove(out, x, bytes);
        return true;
    }
    if (type == 2) {
        std::size_t i = 0;
        for (; i + 16 <= bytes; i += 16) {
            const __m128i v = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        }
        for (; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(x[i] + prior[i]);
        return true;
    }
    if (bpp < 3) return unfilter_row_plain(row, prior, out, bytes, bpp);
    if (bpp == 3)
        unfilter_pixels_sse2<3>(type, x, prior, out, bytes);
    else
        unfilter_pixels_sse2<4>(type, x, prior, out, bytes);
    return true;
}

bool decode_png_fast(const std::uint8_t* data, std::size_t size, const PngLayout& layout,
                     std::uint8_t* px) {
    if (!fast_path_on || layout.bit_depth != 8 || layout.interlace != 0 || layout.has_trns) return false;
    unsigned channels = 0;
    switch (layout.colour_type) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return false;
    }
    const unsigned expected_depth = (layout.colour_type & 4) ? 4 : 3;
    if (layout.depth != expected_depth || layout.width == 0 || layout.height == 0) return false;
    try {
        // The chunks: every one whole with its CRC, one run of IDAT, then IEND alone. (Those before
        // the image data have been read by libspng already.)
        std::vector<std::pair<const std::uint8_t*, std::size_t>> idat;
        std::size_t compressed = 0;
        bool idat_ended = false;
        std::size_t pos = 8;
        for (;;) {
            if (size < pos || size - pos < 12) return false;
            const std::uint32_t length = be32(data + pos);
            if (length > 0x7FFFFFFFu || size - pos - 12 < length) return false;
            const std::uint8_t* type = data + pos + 4;
            if (libdeflate_crc32(0, type, std::size_t(length) + 4) != be32(type + 4 + length)) return false;
            if (std::memcmp(type, "IDAT", 4) == 0) {
                if (idat_ended) return false;
                idat.emplace_back(type + 4, length);
                compressed += length;
            } else {
                if (!idat.empty()) idat_ended = true;
                if (std::memcmp(type, "IEND", 4) == 0) {
                    if (idat.empty() || length != 0) return false;
                    break;
                }
                if (idat_ended) return false;
            }
            pos += std::size_t(length) + 12;
        }
        // Only streams with zlib's full 32 KiB window: libdeflate does not hold a stream to a
        // smaller window its header declares, zlib does.
        if (idat[0].second < 2 || idat[0].first[0] != 0x78) return false;
        const std::size_t row_bytes = std::size_t(layout.width) * channels;
        const std::size_t filtered = (row_bytes + 1) * layout.height;
        if (filtered / layout.height != row_bytes + 1 || filtered > 0xFFFFFFFFu) return false;
        // The compressed stream in one piece (copied only when it spans several chunks, into an
        // array from the pixel cache, whose pages stay mapped from one load to the next).
        detail::PixelBuffer joined;
        const std::uint8_t* stream = idat[0].first;
        if (idat.size() > 1) {
            if (compressed > 0xFFFFFFFFu) return false;
            joined.reset(detail::acquire_pixels(static_cast<std::uint32_t>(compressed)));
            std::size_t at = 0;
            for (const auto& piece : idat) {
                std::memcpy(joined.get() + at, piece.first, piece.second);
                at += piece.second;
            }
            stream = joined.get();
        }
        const unsigned depth = layout.depth;
        // RGB and RGBA inflate into px itself when it has the room; grey into a buffer of its own.
        detail::PixelBuffer buffer;
        std::uint8_t* rows = px;
        if (channels != depth || layout.capacity < filtered) {
            buffer.reset(detail::acquire_pixels(static_cast<std::uint32_t>(filtered)));
            rows = buffer.get();
        }
        struct Decompressor {
            libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            ~Decompressor() {
                if (d) libdeflate_free_decompressor(d);
            }
        } inflater;
        if (!inflater.d) return false;
        std::size_t used = 0, produced = 0;
        if (libdeflate_zlib_decompress_ex(inflater.d, stream, compressed, rows, filtered, &used,
                                          &produced) != LIBDEFLATE_SUCCESS ||
            used != compressed || produced != filtered)
            return false;

        const bool vector = !detail::portable_loops_forced();
        const auto unfilter = vector ? unfilter_row_vector : unfilter_row_plain;
        const std::size_t out_row = std::size_t(layout.width) * depth;
        if (channels == depth) {
            // RGB and RGBA: rows unfiltered straight into the result (in place, from px itself,
            // when they were inflated there: row y's output ends before row y + 1's data).
            std::unique_ptr<std::uint8_t[]> zeros(new std::uint8_t[row_bytes]());
            const std::uint8_t* prior = zeros.get();
            for (std::uint32_t y = 0; y < layout.height; ++y) {
                std::uint8_t* out = px + y * out_row;
                if (!unfilter(rows + y * (row_bytes + 1), prior, out, row_bytes, channels))
                    return false;
                prior = out;
            }
            return true;
        }
        // Grey and grey + alpha: each row unfiltered into one of two row buffers, then widened.
        std::unique_ptr<std::uint8_t[]> lines(new std::uint8_t[3 * row_bytes]());
        std::uint8_t* prior = lines.get();  // bytes of 0 before the first row
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            std::uint8_t* line = lines.get() + (1 + (y & 1)) * row_bytes;
            if (!unfilter(rows + y * (row_bytes + 1), prior, line, row_bytes, channels))
                return false;
            std::uint8_t* out = px + y * out_row;
            if (channels == 1) {
                for (std::uint32_t x = 0; x < layout.width; ++x, out += 3) out[0] = out[1] = out[2] = line[x];
            } else {
                for (std::uint32_t x = 0; x < layout.width; ++x, out += 4) {
                    out[0] = out[1] = out[2] = line[2 * x];
                    out[3] = line[2 * x + 1];
                }
            }
            prior = line;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace io_detail
}  // namespace imaging
