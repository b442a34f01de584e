// TIFF through libtiff 4.5, read from and written to memory through its client procedures, with
// handlers of each handle's own (TIFFOpenOptions) that keep libtiff's last error for the refusal's
// message and never print anything.
//
// Loading, one page (the first unless the load asks for another): 1, 2, 4, 8 and 16 bits per
// sample (16 rounded to 8 as (v * 255 + 32767) / 65535, as PNG's), grey (min-is-black and
// min-is-white), grey + alpha, RGB, RGBA, palette (its 16-bit colour map taken by the high byte,
// or as it is when every entry is below 256, as libtiff's own RGBA reader does), CMYK (ink set
// CMYK, as libtiff's RGBA reader and OpenCV convert it: R = (255 - C) (255 - K) / 255, truncated),
// in strips or tiles, with contiguous or separate planes, in any compression libtiff decodes
// (none, LZW, Deflate, PackBits, JPEG: YCbCr JPEG through libjpeg's colour conversion).
// Associated (premultiplied) alpha becomes straight alpha; an unspecified extra sample is not
// alpha and is dropped. The orientation tag is handed to the caller (applied centrally), the ICC
// profile and XMP packet go into the metadata.
// Saving: depth 3 as RGB, depth 4 as RGB + unassociated alpha (grey images as grey unless the
// caller keeps RGB), 8 bits, contiguous, Deflate (default), LZW or none, with horizontal
// differencing for the two compressed ones; the ICC profile and XMP packet of the metadata.
//
// The declared size passes the budget, and every strip or tile the directory lists is checked to
// lie inside the data, before anything is allocated for pixels.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/detail.h"
#include "imaging/io/io_detail.h"

namespace imaging {
namespace io_detail {

namespace {

// The largest single allocation libtiff may make for a file (its own buffers, tag arrays).
constexpr tmsize_t kLibtiffAllocLimit = tmsize_t(1) << 29;  // 512 MiB
// The largest band (strip) of contiguous samples decoded at once.
constexpr std::uint64_t kBandLimit = std::uint64_t(1) << 25;  // 32 MiB
// The largest tile a file may declare.
constexpr std::uint64_t kTileLimit = std::uint64_t(1) << 27;  // 128 MiB

// What libtiff reported on one handle: the latest error (module and text), kept for the refusal
// (libtiff reports some damage it goes on past; the error that stopped it comes last).
struct Messages {
    std::string last_error;
    static int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
        auto* self = static_cast<Messages*>(user);
        {
            char text[512];
            std::vsnprintf(text, sizeof text, format, args);
            try {
                // The module is libtiff's function, or the handle's name ("TIFF") for some
                // messages, left out.
                const bool named = module && *module && std::strcmp(module, "TIFF") != 0;
                self->last_error = (named ? std::string(module) + ": " : std::string()) + text;
            } catch (...) {
            }
        }
        return 1;  // handled: libtiff's global handler (standard error) is not called
    }
    static int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
};

// Open options carrying the handlers and the allocation limit.
struct OpenOptions {
    TIFFOpenOptions* opts;
    explicit OpenOptions(Messages* messages) : opts(TIFFOpenOptionsAlloc()) {
        if (!opts) return;
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kLibtiffAllocLimit);
        TIFFOpenOptionsSetErrorHandlerExtR(opts, Messages::on_error, messages);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, Messages::on_warning, messages);
    }
    ~OpenOptions() {
        if (opts) TIFFOpenOptionsFree(opts);
    }
};

struct Handle {
    TIFF* tif = nullptr;
    ~Handle() {
        if (tif) TIFFClose(tif);
    }
};

// ---- files in memory ----------------------------------------------------------------------

// The bytes libtiff reads (a caller's data, not owned) or writes (grown with realloc, owned).
struct MemoryFile {
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0, capacity = 0, pos = 0;
    bool owned = false;
    bool failed = false;  // a write ran out of memory
    ~MemoryFile() {
        if (owned) std::free(data);
    }
};

tmsize_t memory_read(thandle_t h, void* buffer, tmsize_t n) {
    auto* s = static_cast<MemoryFile*>(h);
    if (n <= 0 || s->pos >= s->size) return 0;
    const std::uint64_t left = s->size - s->pos;
    const std::uint64_t count = std::uint64_t(n) < left ? std::uint64_t(n) : left;
    std::memcpy(buffer, s->data + s->pos, static_cast<std::size_t>(count));
    s->pos += count;
    return static_cast<tmsize_t>(count);
}
tmsize_t memory_write(thandle_t h, void* buffer, tmsize_t n) {
    auto* s = static_cast<MemoryFile*>(h);
    if (n <= 0 || !s->owned) return 0;
    const std::uint64_t end = s->pos + std::uint64_t(n);
    if (end > s->capacity) {
        std::uint64_t grown = s->capacity ? s->capacity * 2 : 65536;
        while (grown < end) grown *= 2;
        auto* bigger = static_cast<std::uint8_t*>(std::realloc(s->data, static_cast<std::size_t>(grown)));
        if (!bigger) {
            s->failed = true;
            return 0;
        }
        s->data = bigger;
        s->capacity = grown;
    }
    if (s->pos > s->size) std::memset(s->data + s->size, 0, static_cast<std::size_t>(s->pos - s->size));
    std::memcpy(s->data + s->pos, buffer, static_cast<std::size_t>(n));
    s->pos = end;
    if (end > s->size) s->size = end;
    return n;
}
toff_t memory_seek(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<MemoryFile*>(h);
    const std::uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
    s->pos = base + offset;
    return s->pos;
}
int memory_close(thandle_t) { return 0; }
toff_t memory_size(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
// A file being read is mapped as it is; one being written is not mapped.
int memory_map(thandle_t h, void** base, toff_t* size) {
    auto* s = static_cast<MemoryFile*>(h);
    if (s->owned) return 0;
    *base = s->data;
    *size = s->size;
    return 1;
}
void memory_unmap(thandle_t, void*, toff_t) {}

// Opens a memory file with libtiff in mode "r" or "w".
TIFF* open_memory(MemoryFile& file, const char* mode, TIFFOpenOptions* options) {
    return TIFFClientOpenExt("TIFF", mode, &file, memory_read, memory_write, memory_seek, memory_close, memory_size,
                             memory_map, memory_unmap, options);
}

// The refusal for a failed libtiff step, from its first error message.
bool libtiff_failure(const Messages& messages, const char* what, Outcome& out) {
    const std::string& text = messages.last_error;
    const std::string reason = text.empty() ? std::string(what) : std::string(what) + " (" + text + ")";
    if (text.find("beyond the") != std::string::npos && text.find("limit") != std::string::npos)
        return out.fail(IoError::TooLarge, "TIFF: " + reason);
    if (text.find("Out of memory") != std::string::npos || text.find("out of memory") != std::string::npos ||
        text.find("Cannot allocate") != std::string::npos || text.find("Failed to allocate") != std::string::npos)
        return out.fail(IoError::OutOfMemory, "TIFF: " + reason);
    return out.fail(IoError::Corrupt, "TIFF: " + reason);
}

std::uint64_t read_u(const std::uint8_t* p, int bytes, bool be) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t(p[be ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

// Whether the data ends before the first directory (header, entry count and entries), which
// libtiff writers put after the image data: a cut file then loses its directory first.
bool first_directory_cut(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return true;
    const bool be = data[0] == 'M';
    const bool big = read_u(data + 2, 2, be) == 43;
    if (big && size < 16) return true;
    const std::uint64_t at = big ? read_u(data + 8, 8, be) : read_u(data + 4, 4, be);
    const int count_bytes = big ? 8 : 2, entry_bytes = big ? 20 : 12;
    if (at > size || size - at < std::uint64_t(count_bytes)) return true;
    const std::uint64_t entries = read_u(data + at, count_bytes, be);
    return entries < 65536 && at + count_bytes + entries * entry_bytes > size;
}

// ---- the layout of a page and the conversion of its samples ----------------------------------

enum class Colour { Grey, GreyInverted, Rgb, Palette, Cmyk };

struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG;
    Colour colour = Colour::Grey;
    unsigned colour_samples = 1;  // 1, 3 or 4 (CMYK)
    int alpha = -1;               // the alpha sample's index, or -1
    bool associated = false;      // alpha premultiplied
    const std::uint16_t* map[3] = {nullptr, nullptr, nullptr};  // palette colour map
    unsigned map_shift = 8;       // 8, or 0 for a map whose entries are all below 256
    unsigned depth() const { return alpha >= 0 ? 4 : 3; }
};

// Sample i of a row of `bits`-bit samples (host-order 16-bit samples, MSB-first packed bits).
inline std::uint32_t sample_at(const std::uint8_t* row, std::size_t i, unsigned bits) {
    switch (bits) {
    case 8: return row[i];
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v;
    }
    default: {
        const std::size_t bit = i * bits;
        return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
    }
    }
}

// A sample scaled to 8 bits.
inline std::uint8_t to8(std::uint32_t v, unsigned bits) {
    switch (bits) {
    case 8: return static_cast<std::uint8_t>(v);
    case 16: return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
    case 1: return v ? 255 : 0;
    case 2: return static_cast<std::uint8_t>(v * 85);
    default: return static_cast<std::uint8_t>(v * 17);  // 4 bits
    }
}

// One row of the page into result pixels. `planes` holds the row of each plane (one pointer for
// contiguous samples).
void convert_row(const Layout& layout, const std::uint8_t* const* planes, std::uint8_t* dst) {
    const unsigned bits = layout.bits, n = layout.samples, depth = layout.depth();
    const bool separate = layout.planar == PLANARCONFIG_SEPARATE;
    const std::uint32_t width = layout.width;
    // Fast paths: 8-bit contiguous RGB, RGBA (straight) and grey.
    if (!separate && bits == 8 && layout.colour == Colour::Rgb && !layout.associated &&
        ((n == 3 && layout.alpha < 0) || (n == 4 && layout.alpha == 3))) {
        std::memcpy(dst, planes[0], std::size_t(width) * n);
        return;
    }
    if (!separate && bits == 8 && layout.colour == Colour::Grey && n == 1) {
        for (std::uint32_t x = 0; x < width; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = planes[0][x];
        return;
    }
    const std::uint32_t top = bits == 16 ? 65535u : (1u << bits) - 1;
    std::uint32_t v[5] = {0, 0, 0, 0, 0};
    const unsigned wanted = layout.colour_samples;
    for (std::uint32_t x = 0; x < width; ++x) {
        for (unsigned s = 0; s < wanted; ++s)
            v[s] = separate ? sample_at(planes[s], x, bits) : sample_at(planes[0], std::size_t(x) * n + s, bits);
        std::uint32_t a = top;
        if (layout.alpha >= 0) {
            const unsigned s = static_cast<unsigned>(layout.alpha);
            a = separate ? sample_at(planes[s], x, bits) : sample_at(planes[0], std::size_t(x) * n + s, bits);
            if (layout.associated && layout.colour != Colour::Palette) {
                for (unsigned s2 = 0; s2 < wanted; ++s2) {
                    if (a == 0) {
                        v[s2] = 0;
                    } else {
                        const std::uint64_t c = (std::uint64_t(v[s2]) * top + a / 2) / a;
                        v[s2] = static_cast<std::uint32_t>(c > top ? top : c);
                    }
                }
            }
        }
        std::uint8_t* d = dst + std::size_t(x) * depth;
        switch (layout.colour) {
        case Colour::Grey: d[0] = d[1] = d[2] = to8(v[0], bits); break;
        case Colour::GreyInverted: d[0] = d[1] = d[2] = to8(top - v[0], bits); break;
        case Colour::Rgb:
            d[0] = to8(v[0], bits);
            d[1] = to8(v[1], bits);
            d[2] = to8(v[2], bits);
            break;
        case Colour::Palette:
            for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(layout.map[c][v[0]] >> layout.map_shift);
            break;
        case Colour::Cmyk: {
            const unsigned k = 255u - to8(v[3], bits);
            for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(k * (255u - to8(v[c], bits)) / 255u);
            break;
        }
        }
        if (depth == 4) d[3] = to8(a, bits);
    }
}

// Reads the page's layout from its directory; false with the refusal when it is not handled.
bool read_layout(TIFF* tif, Layout& layout, Outcome& out) {
    std::uint16_t photometric = 0, sample_format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height))
        return out.fail(IoError::Corrupt, "TIFF: no image size in the directory");
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sample_format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (sample_format != SAMPLEFORMAT_UINT)
        return out.fail(IoError::Unsupported, "TIFF: sample format " + std::to_string(sample_format) +
                                                  " is not supported (unsigned integers only)");
    const unsigned bits = layout.bits;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        return out.fail(IoError::Unsupported, "TIFF: " + std::to_string(bits) + " bits per sample are not supported");
    if (compression == COMPRESSION_OJPEG)
        return out.fail(IoError::Unsupported, "TIFF: old-style JPEG compression is not supported");
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK: layout.colour = Colour::Grey; break;
    case PHOTOMETRIC_MINISWHITE: layout.colour = Colour::GreyInverted; break;
    case PHOTOMETRIC_RGB: layout.colour = Colour::Rgb; break;
    case PHOTOMETRIC_PALETTE: layout.colour = Colour::Palette; break;
    case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inkset = INKSET_CMYK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
        if (inkset != INKSET_CMYK || layout.samples < 4)
            return out.fail(IoError::Unsupported, "TIFF: separated colour other than CMYK is not supported");
        layout.colour = Colour::Cmyk;
        break;
    }
    case PHOTOMETRIC_YCBCR:
        if (compression != COMPRESSION_JPEG)
            return out.fail(IoError::Unsupported, "TIFF: YCbCr without JPEG compression is not supported");
        // libjpeg converts to RGB; libtiff then reports rows of RGB samples.
        if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            return out.fail(IoError::Corrupt, "TIFF: JPEG colour conversion cannot be set");
        layout.colour = Colour::Rgb;
        break;
    default:
        return out.fail(IoError::Unsupported, "TIFF: photometric interpretation " + std::to_string(photometric) +
                                                  " is not supported");
    }
    layout.colour_samples = layout.colour == Colour::Rgb ? 3 : layout.colour == Colour::Cmyk ? 4 : 1;
    if (layout.samples < layout.colour_samples)
        return out.fail(IoError::Corrupt, "TIFF: " + std::to_string(layout.samples) + " samples per pixel are too few");
    if (layout.samples > layout.colour_samples + 4)
        return out.fail(IoError::Unsupported, "TIFF: " + std::to_string(layout.samples) + " samples per pixel are not supported");
    if ((layout.colour == Colour::Rgb || layout.colour == Colour::Cmyk) && bits != 8 && bits != 16)
        return out.fail(IoError::Unsupported, "TIFF: colour samples of " + std::to_string(bits) + " bits are not supported");
    if (layout.colour == Colour::Palette) {
        if (bits > 8) return out.fail(IoError::Unsupported, "TIFF: palette indices of 16 bits are not supported");
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
            return out.fail(IoError::Corrupt, "TIFF: palette image without a colour map");
        layout.map[0] = r, layout.map[1] = g, layout.map[2] = b;
        bool eight = true;
        for (unsigned i = 0; i < (1u << bits); ++i) eight = eight && r[i] < 256 && g[i] < 256 && b[i] < 256;
        layout.map_shift = eight ? 0 : 8;
    }
    // The first extra sample is alpha when it says so.
    if (layout.samples > layout.colour_samples) {
        std::uint16_t count = 0;
        std::uint16_t* kinds = nullptr;
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0 && kinds &&
            (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
            layout.alpha = static_cast<int>(layout.colour_samples);
            layout.associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
        }
    }
    if (layout.planar != PLANARCONFIG_CONTIG && layout.planar != PLANARCONFIG_SEPARATE)
        return out.fail(IoError::Corrupt, "TIFF: bad planar configuration " + std::to_string(layout.planar));
    return true;
}

// Checks that every strip or tile the directory lists lies inside the data. One that starts past
// the end while none starts inside and runs over it points outside the file (damage); one that
// starts inside (or at the end) and runs past it means the data was cut short.
bool check_striles(TIFF* tif, std::uint64_t size, Outcome& out) {
    const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const char* kind = TIFFIsTiled(tif) ? "tile" : "strip";
    std::uint64_t first_outside = UINT64_MAX;
    std::uint32_t which = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        int error = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &error);
        const std::uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &error);
        if (error) return out.fail(IoError::Corrupt, std::string("TIFF: the ") + kind + " offsets cannot be read");
        if (bytes == 0) continue;  // an empty one: libtiff fills it in or refuses it when read
        if (offset > size || bytes > size - offset) {
            if (offset < first_outside) {
                first_outside = offset;
                which = i;
            }
        }
    }
    if (first_outside == UINT64_MAX) return true;
    if (first_outside <= size)
        return out.fail(IoError::Truncated, std::string("TIFF: data ends inside ") + kind + " " + std::to_string(which) +
                                                " (" + std::to_string(size) + " bytes)");
    return out.fail(IoError::Corrupt, std::string("TIFF: ") + kind + " " + std::to_string(which) +
                                          " points outside the file (offset " + std::to_string(first_outside) +
                                          " of a " + std::to_string(size) + "-byte file)");
}

// Decodes the page's strips or tiles, band by band (a strip, or a row of tiles, of every plane),
// into px.
bool read_pixels(TIFF* tif, const Layout& layout, const Messages& messages, std::uint8_t* px, Outcome& out) {
    const bool separate = layout.planar == PLANARCONFIG_SEPARATE;
    const unsigned planes = separate ? layout.samples : 1;
    const std::uint64_t row_bytes = TIFFScanlineSize64(tif);
    const std::uint64_t expected_row = (std::uint64_t(layout.width) * (separate ? 1 : layout.samples) * layout.bits + 7) / 8;
    if (row_bytes == 0 || row_bytes < expected_row) return libtiff_failure(messages, "bad row size", out);
    const bool tiled = TIFFIsTiled(tif) != 0;
    std::uint32_t band_rows = 0, tile_w = 0, tile_h = 0;
    if (tiled) {
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tile_w) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tile_h) ||
            tile_w == 0 || tile_h == 0)
            return out.fail(IoError::Corrupt, "TIFF: bad tile size");
        band_rows = tile_h;
        // Tiles are copied into rows byte by byte: each must start on a byte (tile widths are
        // multiples of 16 in valid files).
        if ((std::uint64_t(tile_w) * (separate ? 1 : layout.samples) * layout.bits) % 8 != 0)
            return out.fail(IoError::Unsupported, "TIFF: tiles " + std::to_string(tile_w) +
                                                      " pixels wide do not end on a byte");
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band_rows);
        if (band_rows == 0) return out.fail(IoError::Corrupt, "TIFF: zero rows per strip");
    }
    if (band_rows > layout.height) band_rows = layout.height;
    // Strips of contiguous samples larger than this are read a row at a time (libtiff decodes a
    // strip's rows in order), so that a few bytes of a file cannot make a huge band buffer.
    const bool by_row = !tiled && !separate && row_bytes * band_rows > kBandLimit;
    if (by_row) band_rows = 1;
    const std::uint64_t band_bytes = row_bytes * band_rows;
    std::unique_ptr<std::uint8_t[]> band(new std::uint8_t[static_cast<std::size_t>(band_bytes * planes)]);
    std::unique_ptr<std::uint8_t[]> tile;
    std::uint64_t tile_bytes = 0, tile_row = 0;
    if (tiled) {
        tile_bytes = TIFFTileSize64(tif);
        tile_row = TIFFTileRowSize64(tif);
        if (tile_bytes == 0 || tile_row == 0) return libtiff_failure(messages, "bad tile size", out);
        if (tile_bytes > kTileLimit)
            return out.fail(IoError::TooLarge, "TIFF: tiles of " + std::to_string(tile_w) + " x " +
                                                   std::to_string(tile_h) + " exceed the " +
                                                   std::to_string(kTileLimit >> 20) + " MiB tile limit");
        tile.reset(new std::uint8_t[static_cast<std::size_t>(tile_bytes)]);
    }
    const std::uint32_t strips_per_plane = tiled ? 0 : (layout.height + band_rows - 1) / band_rows;
    const std::size_t out_row = std::size_t(layout.width) * layout.depth();
    const std::uint8_t* rows[8];
    for (std::uint32_t y0 = 0; y0 < layout.height; y0 += band_rows) {
        const std::uint32_t n = layout.height - y0 < band_rows ? layout.height - y0 : band_rows;
        for (unsigned p = 0; p < planes; ++p) {
            std::uint8_t* dst = band.get() + p * band_bytes;
            if (by_row) {
                if (TIFFReadScanline(tif, dst, y0, 0) < 0)
                    return libtiff_failure(messages, ("row " + std::to_string(y0) + " cannot be decoded").c_str(), out);
                continue;
            }
            if (!tiled) {
                const std::uint32_t strip = p * strips_per_plane + y0 / band_rows;
                const tmsize_t want = static_cast<tmsize_t>(row_bytes * n);
                const tmsize_t got = TIFFReadEncodedStrip(tif, strip, dst, want);
                if (got < want)
                    return libtiff_failure(messages, ("strip " + std::to_string(strip) + " cannot be decoded").c_str(), out);
                continue;
            }
            for (std::uint32_t x0 = 0; x0 < layout.width; x0 += tile_w) {
                const std::uint32_t index = TIFFComputeTile(tif, x0, y0, 0, static_cast<std::uint16_t>(p));
                if (TIFFReadEncodedTile(tif, index, tile.get(), static_cast<tmsize_t>(tile_bytes)) < 0)
                    return libtiff_failure(messages, ("tile " + std::to_string(index) + " cannot be decoded").c_str(), out);
                const std::uint64_t offset = (x0 / tile_w) * tile_row;
                if (offset >= row_bytes) break;
                const std::uint64_t length = row_bytes - offset < tile_row ? row_bytes - offset : tile_row;
                for (std::uint32_t r = 0; r < n; ++r)
                    std::memcpy(dst + r * row_bytes + offset, tile.get() + r * tile_row, static_cast<std::size_t>(length));
            }
        }
        for (std::uint32_t r = 0; r < n; ++r) {
            for (unsigned p = 0; p < planes; ++p) rows[p] = band.get() + p * band_bytes + r * row_bytes;
            convert_row(layout, rows, px + std::size_t(y0 + r) * out_row);
        }
    }
    return true;
}

}  // namespace

Fl_RGB_Image* decode_tiff(const std::uint8_t* data, std::size_t size, DecodeContext& context, Outcome& out) {
    if (first_directory_cut(data, size)) {
        out.fail(IoError::Truncated, "TIFF: data ends before the first directory (" + std::to_string(size) + " bytes)");
        return nullptr;
    }
    Messages messages;
    OpenOptions options(&messages);
    if (!options.opts) {
        out.fail(IoError::OutOfMemory, "TIFF: out of memory");
        return nullptr;
    }
    MemoryFile source;
    source.data = const_cast<std::uint8_t*>(data);  // only read
    source.size = size;
    Handle handle;
    handle.tif = open_memory(source, "r", options.opts);
    TIFF* tif = handle.tif;
    if (!tif) {
        // Reading past the end of the data (a value the directory points to) is a cut file.
        const std::string& text = messages.last_error;
        if (text.find("IO error during reading") != std::string::npos ||
            text.find("Can not read") != std::string::npos || text.find("Cannot read") != std::string::npos)
            out.fail(IoError::Truncated, "TIFF: data ends inside the first directory's values (" + text + ")");
        else
            libtiff_failure(messages, "the header or first directory cannot be read", out);
        return nullptr;
    }
    const std::uint32_t page = context.options->page;
    if (page > 0 && !TIFFSetDirectory(tif, static_cast<tdir_t>(page > 65535 ? 65535 : page))) {
        messages.last_error.clear();
        const unsigned pages = TIFFNumberOfDirectories(tif);
        out.fail(IoError::BadArgument, "TIFF: no page " + std::to_string(page) + " (the file has " +
                                           std::to_string(pages) + (pages == 1 ? " page)" : " pages)"));
        return nullptr;
    }
    Layout layout;
    if (!read_layout(tif, layout, out)) return nullptr;
    if (layout.width == 0 || layout.height == 0) {
        out.fail(IoError::Corrupt, "TIFF: image of zero size");
        return nullptr;
    }
    if (!check_size("TIFF", layout.width, layout.height, layout.depth(), context.budget, out)) return nullptr;
    if (!check_striles(tif, size, out)) return nullptr;

    std::uint16_t orientation = 0;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
        context.orientation = orientation;
    std::uint32_t count = 0;
    void* bytes = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &bytes) && bytes && count > 0)
        context.metadata.icc.assign(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + count);
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &count, &bytes) && bytes && count > 0)
        context.metadata.xmp.assign(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + count);

    std::uint8_t* px = allocate_result("TIFF", layout.width, layout.height, layout.depth(), out);
    if (!px) return nullptr;
    detail::PixelBuffer owned(px);
    if (!read_pixels(tif, layout, messages, px, out)) return nullptr;
    return detail::wrap_pixels(owned.release(), int(layout.width), int(layout.height), int(layout.depth()));
}

namespace {

// Rows per strip of a save: strips of about 8 KiB, as TIFF recommends (at least one row). libtiff
// compresses each strip in one call (libdeflate for Deflate), which on photographs was both faster
// and smaller with small strips: 1 row of 1920 x 3 bytes per strip took 0.55 of the time of 45 rows
// (256 KiB) for a file 1 % smaller.
constexpr std::uint64_t kStripBytes = std::uint64_t(1) << 13;

}  // namespace

bool encode_tiff(const ImageView& image, const SaveOptions& options, EncodedFile& file, Outcome& out) {
    const bool grey = !options.keep_rgb && all_grey(image);
    const unsigned colour = grey ? 1 : 3;
    const unsigned samples = colour + (image.depth == 4 ? 1 : 0);
    Messages messages;
    OpenOptions open_options(&messages);
    if (!open_options.opts) return out.fail(IoError::OutOfMemory, "TIFF: out of memory");
    MemoryFile sink;
    sink.owned = true;
    {
        Handle handle;
        handle.tif = open_memory(sink, "w", open_options.opts);
        TIFF* tif = handle.tif;
        if (!tif) return libtiff_failure(messages, "cannot start the file", out);
        std::uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
        if (options.tiff_compression == TiffCompression::Lzw) compression = COMPRESSION_LZW;
        if (options.tiff_compression == TiffCompression::None) compression = COMPRESSION_NONE;
        const std::uint64_t row_bytes = std::uint64_t(image.width) * samples;
        std::uint64_t rows = kStripBytes / row_bytes;
        if (rows == 0) rows = 1;
        if (rows > image.height) rows = image.height;
        bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width) &&
                  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height) &&
                  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
                  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) &&
                  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB) &&
                  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) &&
                  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rows)) &&
                  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        if (ok && compression != COMPRESSION_NONE) ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        if (ok && image.depth == 4) {
            std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
            ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
        }
        if (ok && options.metadata && !options.metadata->icc.empty())
            ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(options.metadata->icc.size()),
                              options.metadata->icc.data());
        if (ok && options.metadata && !options.metadata->xmp.empty())
            ok = TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(options.metadata->xmp.size()),
                              options.metadata->xmp.data());
        if (!ok) return libtiff_failure(messages, "cannot set the directory's fields", out);
        // Each strip is copied first: differencing works on the buffer in place.
        std::unique_ptr<std::uint8_t[]> strip(new std::uint8_t[static_cast<std::size_t>(row_bytes * rows)]);
        std::uint32_t index = 0;
        for (std::uint32_t y0 = 0; y0 < image.height; y0 += static_cast<std::uint32_t>(rows), ++index) {
            const std::uint32_t n = static_cast<std::uint32_t>(image.height - y0 < rows ? image.height - y0 : rows);
            for (std::uint32_t r = 0; r < n; ++r) {
                const std::uint8_t* src = image.row(y0 + r);
                std::uint8_t* dst = strip.get() + r * row_bytes;
                if (!grey) {
                    std::memcpy(dst, src, static_cast<std::size_t>(row_bytes));
                    continue;
                }
                for (std::uint32_t x = 0; x < image.width; ++x) {
                    dst[x * samples] = src[std::size_t(x) * image.depth];
                    if (samples == 2) dst[x * 2 + 1] = src[std::size_t(x) * 4 + 3];
                }
            }
            if (TIFFWriteEncodedStrip(tif, index, strip.get(), static_cast<tmsize_t>(row_bytes * n)) < 0)
                return sink.failed ? out.fail(IoError::OutOfMemory, "TIFF: out of memory while encoding")
                                   : libtiff_failure(messages, "encoding failed", out);
        }
        if (!TIFFFlush(tif))
            return sink.failed ? out.fail(IoError::OutOfMemory, "TIFF: out of memory while encoding")
                               : libtiff_failure(messages, "the directory cannot be written", out);
    }  // TIFFClose
    if (sink.failed) return out.fail(IoError::OutOfMemory, "TIFF: out of memory while encoding");
    file.reset();
    file.data = sink.data;
    file.size = static_cast<std::size_t>(sink.size);
    file.release = std::free;
    sink.data = nullptr;
    return true;
}

}  // namespace io_detail
}  // namespace imaging
