// GIF through giflib 5 (the file's records, extensions, colour tables and image data blocks) and
// an LZW decoder of its own that copies each code's string from earlier output (giflib's, walking
// a code stack row by row, took three quarters of the time of a load): the first image of the file composited onto the logical screen, its transparent index
// (from the graphics control extension before it) as alpha, interlaced or not.
// The result is depth 4 when that image has a transparent index, depth 3 otherwise; the screen
// outside the image is transparent in the first case and the background colour of the global
// colour table in the second. Saving GIF is refused (encode_any).
//
// The screen's and the image's declared sizes pass the budget before anything is allocated for
// pixels; the image's indices (one byte a pixel) are kept until its rows are composited. giflib keeps its state and error in the
// handle of each file, so many threads may decode at once.
#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/detail.h"
#include "imaging/io/io_detail.h"

namespace imaging {
namespace io_detail {

namespace {

// The bytes giflib reads from.
struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
    bool ended;  // a read asked for more than was left
};

int read_source(GifFileType* gif, GifByteType* into, int wanted) {
    auto* source = static_cast<Source*>(gif->UserData);
    if (wanted <= 0) return 0;
    const std::size_t left = source->size - source->pos;
    const std::size_t n = left < std::size_t(wanted) ? left : std::size_t(wanted);
    if (n < std::size_t(wanted)) source->ended = true;
    std::memcpy(into, source->data + source->pos, n);
    source->pos += n;
    return static_cast<int>(n);
}

struct Handle {
    GifFileType* gif;
    ~Handle() {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
};

// The refusal for a giflib error code; any error after a read ran past the end of the data is
// the data cut short.
bool gif_failure(int error, const Source& source, Outcome& out) {
    const char* text = GifErrorString(error);
    const std::string what = text ? text : "unknown error";
    if (source.ended && error != D_GIF_ERR_NOT_ENOUGH_MEM)
        return out.fail(IoError::Truncated, "GIF: data ends early (" + what + ")");
    switch (error) {
    case D_GIF_ERR_READ_FAILED:
    case D_GIF_ERR_EOF_TOO_SOON:
        return out.fail(IoError::Truncated, "GIF: data ends early (" + what + ")");
    case D_GIF_ERR_NOT_ENOUGH_MEM: return out.fail(IoError::OutOfMemory, "GIF: out of memory");
    default: break;
    }
    return out.fail(IoError::Corrupt, "GIF: " + what);
}

// Rows of an interlaced image in the order they are stored: every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
std::uint32_t interlaced_row(std::uint32_t index, std::uint32_t height) {
    static const std::uint32_t first[4] = {0, 4, 2, 1};
    static const std::uint32_t step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const std::uint32_t rows = height > first[pass] ? (height - first[pass] + step[pass] - 1) / step[pass] : 0;
        if (index < rows) return first[pass] + index * step[pass];
        index -= rows;
    }
    return height;  // not reached for index < height
}

// GIF's LZW: at most 4096 codes of up to 12 bits, read from the least significant bit.
constexpr unsigned kMaxCodes = 4096;
// Room past the last index: a string of up to 4096 indices copied 8 bytes at a time.
constexpr std::size_t kSlack = kMaxCodes + 8;

// Copies n bytes from an earlier place of the index buffer to `to`, 8 at a time: the source ends
// at or before `to` (its bytes are final), and the buffer has room for the chunks' overrun.
inline void copy_back(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, from + i, 8);
        std::memcpy(to + i, &chunk, 8);
    }
}

// Decodes an image's LZW data (its sub-blocks joined) into `count` indices at out_indices, which
// has room for kSlack more (the last string may run past the end; what lies past it is dropped).
// A code's string is the previous code's string and one more index, so it already stands in the
// output where the previous code was written: each code keeps that place and its length, and
// decoding one is a copy from earlier output. Data that stops before `count` indices without its
// end code is truncated.
bool decode_lzw(const std::vector<std::uint8_t>& data, int min_size, std::uint8_t* out_indices,
                std::size_t count, Outcome& out) {
    if (min_size < 1 || min_size > 11)
        return out.fail(IoError::Corrupt, "GIF: bad LZW code size " + std::to_string(min_size));
    const unsigned clear = 1u << min_size, end = clear + 1;
    std::size_t start[kMaxCodes];   // where the code's string stands in the output
    std::uint16_t length[kMaxCodes];
    for (unsigned c = 0; c < clear; ++c) length[c] = 1;
    unsigned next = clear + 2, width = static_cast<unsigned>(min_size) + 1;
    int previous = -1;
    std::size_t previous_at = 0;  // where the previous code's string was written
    std::size_t pos = 0;          // indices written
    std::uint64_t bits = 0;
    unsigned held = 0;
    std::size_t in = 0;
    while (pos < count) {
        while (held < width && in < data.size()) {
            bits |= std::uint64_t(data[in++]) << held;
            held += 8;
        }
        if (held < width)
            return out.fail(IoError::Truncated, "GIF: data ends early (the image data stops after " +
                                                    std::to_string(pos) + " of " + std::to_string(count) + " pixels)");
        const unsigned code = static_cast<unsigned>(bits & ((1u << width) - 1));
        bits >>= width;
        held -= width;
        if (code == clear) {
            next = clear + 2;
            width = static_cast<unsigned>(min_size) + 1;
            previous = -1;
            continue;
        }
        if (code == end) break;
        std::uint8_t* to = out_indices + pos;
        if (previous < 0) {
            if (code >= clear) return out.fail(IoError::Corrupt, "GIF: damaged image data (bad first LZW code)");
        } else if (next < kMaxCodes) {
            if (code > next) return out.fail(IoError::Corrupt, "GIF: damaged image data (LZW code out of range)");
            // The new entry: the previous string and the first index of this one, which follows
            // the previous string in the output once this code is written.
            start[next] = previous_at;
            length[next] = static_cast<std::uint16_t>(length[previous] + 1);
            ++next;
            if (next == (1u << width) && width < 12) ++width;
        } else if (code >= next) {
            return out.fail(IoError::Corrupt, "GIF: damaged image data (LZW code out of range)");
        }
        if (code < clear) {
            *to = static_cast<std::uint8_t>(code);
        } else if (start[code] + length[code] <= pos) {
            copy_back(to, out_indices + start[code], length[code]);
        } else {
            // The code just defined (the previous string and its own first index).
            const std::size_t n = length[code] - 1u;
            copy_back(to, out_indices + start[code], n);
            to[n] = out_indices[start[code]];
        }
        previous_at = pos;
        pos += length[code];
        previous = static_cast<int>(code);
    }
    if (pos < count) std::memset(out_indices + pos, 0, count - pos);  // an end code before the last pixel
    return true;
}

}  // namespace

Fl_RGB_Image* decode_gif(const std::uint8_t* data, std::size_t size, DecodeContext& context,
                         Outcome& out) {
    Source source{data, size, 0, false};
    int error = 0;
    Handle handle{DGifOpen(&source, read_source, &error)};
    GifFileType* gif = handle.gif;
    if (!gif) {
        gif_failure(error, source, out);
        return nullptr;
    }
    const std::uint32_t screen_w = static_cast<std::uint32_t>(gif->SWidth);
    const std::uint32_t screen_h = static_cast<std::uint32_t>(gif->SHeight);

    // The records before the first image: extensions (the last graphics control one counts).
    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            gif_failure(gif->Error, source, out);
            return nullptr;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) break;
        if (record == TERMINATE_RECORD_TYPE) {
            out.fail(IoError::Corrupt, "GIF: the file holds no image");
            return nullptr;
        }
        if (record != EXTENSION_RECORD_TYPE) {
            out.fail(IoError::Corrupt, "GIF: unknown record before the first image");
            return nullptr;
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
            gif_failure(gif->Error, source, out);
            return nullptr;
        }
        if (code == GRAPHICS_EXT_FUNC_CODE && block) {
            GraphicsControlBlock gcb;
            if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                transparent = gcb.TransparentColor;
        }
        while (block) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                gif_failure(gif->Error, source, out);
                return nullptr;
            }
        }
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        gif_failure(gif->Error, source, out);
        return nullptr;
    }
    const GifImageDesc& desc = gif->Image;
    const std::uint32_t left = static_cast<std::uint32_t>(desc.Left), top = static_cast<std::uint32_t>(desc.Top);
    const std::uint32_t frame_w = static_cast<std::uint32_t>(desc.Width);
    const std::uint32_t frame_h = static_cast<std::uint32_t>(desc.Height);
    // A screen of zero size takes the image's extent.
    const std::uint32_t width = screen_w ? screen_w : left + frame_w;
    const std::uint32_t height = screen_h ? screen_h : top + frame_h;
    const unsigned depth = transparent >= 0 ? 4 : 3;
    if (!check_size("GIF", width, height, depth, context.budget, out) ||
        !check_size("GIF", frame_w, frame_h, 1, context.budget, out))
        return nullptr;
    if (width == 0 || height == 0 || frame_w == 0 || frame_h == 0) {
        out.fail(IoError::Corrupt, "GIF: image of zero size");
        return nullptr;
    }
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) {
        out.fail(IoError::Corrupt, "GIF: no colour table");
        return nullptr;
    }

    std::uint8_t* px = allocate_result("GIF", width, height, depth, out);
    if (!px) return nullptr;
    detail::PixelBuffer owned(px);
    // The screen: transparent, or the background colour.
    const std::size_t count = std::size_t(width) * height;
    if (depth == 4) {
        std::memset(px, 0, count * 4);
    } else {
        std::uint8_t background[3] = {0, 0, 0};
        const ColorMapObject* global = gif->SColorMap;
        if (global && global->Colors && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < global->ColorCount) {
            const GifColorType& c = global->Colors[gif->SBackGroundColor];
            background[0] = c.Red, background[1] = c.Green, background[2] = c.Blue;
        }
        for (std::size_t i = 0; i < count; ++i) std::memcpy(px + i * 3, background, 3);
    }
    // The image's palette as RGBA (indices past the table read as opaque black).
    std::uint8_t palette[256][4];
    for (int i = 0; i < 256; ++i) {
        const bool inside = i < map->ColorCount;
        palette[i][0] = inside ? map->Colors[i].Red : 0;
        palette[i][1] = inside ? map->Colors[i].Green : 0;
        palette[i][2] = inside ? map->Colors[i].Blue : 0;
        palette[i][3] = i == transparent ? 0 : 255;
    }
    // The image's compressed data, its sub-blocks read through giflib, then its indices.
    int code_size = 0;
    GifByteType* block = nullptr;
    std::vector<std::uint8_t> codes;
    if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) {
        gif_failure(gif->Error, source, out);
        return nullptr;
    }
    while (block) {
        codes.insert(codes.end(), block + 1, block + 1 + block[0]);
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
            gif_failure(gif->Error, source, out);
            return nullptr;
        }
    }
    const std::size_t pixels = std::size_t(frame_w) * frame_h;
    std::unique_ptr<std::uint8_t[]> indices(new std::uint8_t[pixels + kSlack]);
    if (!decode_lzw(codes, code_size, indices.get(), pixels, out)) return nullptr;
    const std::uint32_t visible_w = left < width ? (frame_w < width - left ? frame_w : width - left) : 0;
    for (std::uint32_t i = 0; i < frame_h; ++i) {
        const std::uint8_t* line = indices.get() + std::size_t(i) * frame_w;
        const std::uint32_t y = top + (desc.Interlace ? interlaced_row(i, frame_h) : i);
        if (y >= height) continue;
        std::uint8_t* row = px + (std::size_t(y) * width + left) * depth;
        for (std::uint32_t x = 0; x < visible_w; ++x) {
            const std::uint8_t* c = palette[line[x]];
            if (depth == 4) {
                std::memcpy(row + std::size_t(x) * 4, c, 4);
            } else {
                std::memcpy(row + std::size_t(x) * 3, c, 3);
            }
        }
    }
    return detail::wrap_pixels(owned.release(), int(width), int(height), int(depth));
}

}  // namespace io_detail
}  // namespace imaging
