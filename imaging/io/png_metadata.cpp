// PNG metadata chunks through libspng (see png_metadata.h).
#include "imaging/io/png_metadata.h"

#include <cstring>
#include <vector>

namespace imaging {
namespace io_detail {

namespace {

const char kXmpKeyword[] = "XML:com.adobe.xmp";

// A null or empty source leaves the destination as it was, so a chunk without content does not
// clear the field.
void assign(std::vector<std::uint8_t>& to, const char* data, std::size_t size) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data);
    if (data && size) to.assign(p, p + size);
}

// Eight bytes is the length of a TIFF header: byte order, the number 42 in that order, and a
// 4-byte offset. An empty block fails the size test before memcmp reads anything.
bool tiff_header(const std::vector<std::uint8_t>& exif) {
    static const std::uint8_t le[4] = {'I', 'I', 42, 0}, be[4] = {'M', 'M', 0, 42};
    return exif.size() >= 8 && (std::memcmp(exif.data(), le, 4) == 0 || std::memcmp(exif.data(), be, 4) == 0);
}

}  // namespace

void read_png_metadata(spng_ctx* ctx, ImageMetadata& metadata) {
    spng_iccp iccp;
    std::memset(&iccp, 0, sizeof iccp);
    if (spng_get_iccp(ctx, &iccp) == 0) assign(metadata.icc, iccp.profile, iccp.profile_len);
    spng_exif exif;
    std::memset(&exif, 0, sizeof exif);
    if (spng_get_exif(ctx, &exif) == 0) assign(metadata.exif, exif.data, exif.length);
    std::uint32_t count = 0;
    // Two calls are needed: with a null array libspng gives only the number of text chunks, and
    // the second call fills an array of that size. The first iTXt chunk with the XMP keyword wins,
    // and a tEXt or zTXt chunk with the same keyword is passed over.
    if (spng_get_text(ctx, nullptr, &count) == 0 && count > 0) {
        std::vector<spng_text> texts(count);
        if (spng_get_text(ctx, texts.data(), &count) == 0)
            for (std::uint32_t i = 0; i < count; ++i)
                if (std::strcmp(texts[i].keyword, kXmpKeyword) == 0 && texts[i].type == SPNG_ITXT) {
                    assign(metadata.xmp, texts[i].text, texts[i].length);
                    break;
                }
    }
}

// Stops at the first error, so chunks set before it stay in the context. Absent metadata adds no
// chunk and is no error.
int write_png_metadata(spng_ctx* ctx, const ImageMetadata& metadata, std::vector<char>& text_storage) {
    if (!metadata.icc.empty()) {
        spng_iccp iccp;
        std::memset(&iccp, 0, sizeof iccp);
        std::strcpy(iccp.profile_name, "ICC Profile");
        iccp.profile_len = metadata.icc.size();
        // The const_cast is there because libspng's struct has a non-const pointer. The vector
        // must not be changed or freed before the file is written.
        iccp.profile = reinterpret_cast<char*>(const_cast<std::uint8_t*>(metadata.icc.data()));
        if (const int error = spng_set_iccp(ctx, &iccp)) return error;
    }
    if (tiff_header(metadata.exif)) {
        spng_exif exif;
        exif.length = metadata.exif.size();
        exif.data = reinterpret_cast<char*>(const_cast<std::uint8_t*>(metadata.exif.data()));
        if (const int error = spng_set_exif(ctx, &exif)) return error;
    }
    if (!metadata.xmp.empty()) {
        // libspng keeps these pointers until the file is written.
        static char empty[1] = {0};
        spng_text text;
        // Zeroing also leaves the compression flag at 0, which makes the iTXt chunk uncompressed.
        std::memset(&text, 0, sizeof text);
        std::strcpy(text.keyword, kXmpKeyword);
        text.type = SPNG_ITXT;
        // The packet up to a NUL byte (XML holds none), NUL-terminated: libspng measures it.
        text_storage.assign(metadata.xmp.begin(), metadata.xmp.end());
        text_storage.push_back('\0');
        // Measured after the NUL is appended, so strlen stops inside the buffer. A packet of
        // "abc", NUL, "def" gives length 3, and the rest is not written.
        text.length = std::strlen(text_storage.data());
        text.text = text_storage.data();
        text.language_tag = empty;
        text.translated_keyword = empty;
        if (const int error = spng_set_text(ctx, &text, 1)) return error;
    }
    return 0;
}

}  // namespace io_detail
}  // namespace imaging
