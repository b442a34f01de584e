// PNG ancillary chunks beyond the decoder's limits: a file with too many of them (a million text
// chunks), or one too large, is decoded without them rather than refused, as libpng-based readers
// do. The chunks that change the pixels (tRNS) or that a load hands back (iCCP, eXIf, the XMP
// iTXt) are kept while they are within the limits; text, suggested palettes and unknown chunks go.
#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/io_detail.h"

namespace imaging {
namespace io_detail {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool is_critical(const std::uint8_t* type) { return (type[0] & 0x20) == 0; }

// What the decoder keeps of a chunk besides its bytes (its own records), counted on top of them.
constexpr std::uint64_t kChunkOverhead = 128;

bool kept_when_filtering(const std::uint8_t* type, const std::uint8_t* body, std::uint32_t length) {
    if (std::memcmp(type, "tRNS", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0 ||
        std::memcmp(type, "eXIf", 4) == 0)
        return length <= png_chunk_limits::size;
    static const char kXmpKey[] = "XML:com.adobe.xmp";
    return std::memcmp(type, "iTXt", 4) == 0 && length <= png_chunk_limits::size &&
           length > sizeof kXmpKey && std::memcmp(body, kXmpKey, sizeof kXmpKey) == 0;
}

}  // namespace

PngChunkLoad png_chunk_load(const std::uint8_t* data, std::size_t size) {
    PngChunkLoad load;
    std::size_t pos = 8;
    while (size - pos >= 12) {
        const std::uint32_t length = be32(data + pos);
        if (length > 0x7FFFFFFFu || size - pos - 12 < length) break;
        const std::uint8_t* type = data + pos + 4;
        if (std::memcmp(type, "IEND", 4) == 0) break;
        if (!is_critical(type)) {
            ++load.count;
            load.bytes += length + kChunkOverhead;
            if (length > load.largest) load.largest = length;
        }
        pos += std::size_t(length) + 12;
    }
    return load;
}

bool png_chunks_over_limits(const PngChunkLoad& load) {
    return load.count > png_chunk_limits::count || load.largest > png_chunk_limits::size ||
           load.bytes > png_chunk_limits::cache;
}

std::string png_limit_text(const PngChunkLoad& load) {
    if (load.largest > png_chunk_limits::size)
        return "an ancillary chunk of " + std::to_string(load.largest) + " bytes exceeds the " +
               std::to_string(png_chunk_limits::size >> 20) + " MiB chunk limit";
    if (load.count > png_chunk_limits::count)
        return std::to_string(load.count) + " ancillary chunks exceed the limit of " +
               std::to_string(png_chunk_limits::count);
    return "the ancillary chunks exceed the " + std::to_string(png_chunk_limits::cache >> 20) +
           " MiB kept in all";
}

std::vector<std::uint8_t> png_without_extra_chunks(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy(data, data + 8);
    std::size_t pos = 8;
    while (size - pos >= 12) {
        const std::uint32_t length = be32(data + pos);
        if (length > 0x7FFFFFFFu || size - pos - 12 < length) break;
        const std::uint8_t* type = data + pos + 4;
        const std::size_t whole = std::size_t(length) + 12;
        if (is_critical(type) || kept_when_filtering(type, data + pos + 8, length))
            copy.insert(copy.end(), data + pos, data + pos + whole);
        pos += whole;
        if (std::memcmp(type, "IEND", 4) == 0) return copy;
    }
    // Whatever follows (a cut chunk, a bad length) stays, for the decoder to name.
    copy.insert(copy.end(), data + pos, data + size);
    return copy;
}

}  // namespace io_detail
}  // namespace imaging
