// WebP through libwebp (decoding and encoding), its demux library (the extended format's chunks and
// animations) and its mux library (metadata chunks of a save).
//
// Loading: lossy, lossless, with alpha (depth 4 when the file declares alpha, depth 3 otherwise),
// reduced through libwebp's own scaler when the load asks for a reduced decode; an animation loads
// its first frame composited on the canvas as the demux library defines it (a transparent canvas,
// the frame blended or not as it states). The ICC, Exif and XMP chunks go into the metadata.
// Saving: lossy at a quality (alpha kept, compressed losslessly) or lossless with the RGB under
// transparent pixels kept exactly, so that a lossless file loads back byte for byte.
//
// The RIFF container's size and the declared canvas pass their checks before any pixel memory is
// allocated; libwebp, its demux and mux libraries keep no state between calls and are safe on many
// threads at once.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <string>

#include "imaging/detail.h"
#include "imaging/io/io_detail.h"

namespace imaging {
namespace io_detail {

namespace {

// WebP's largest side (14 bits).
constexpr std::uint32_t kMaxSide = 16383;

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// The refusal for a libwebp decoding status.
bool status_failure(VP8StatusCode status, const std::string& what, Outcome& out) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return out.fail(IoError::OutOfMemory, "WebP: out of memory " + what);
    case VP8_STATUS_NOT_ENOUGH_DATA: return out.fail(IoError::Truncated, "WebP: data ends early " + what);
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return out.fail(IoError::Unsupported, "WebP: a feature libwebp does not support " + what);
    case VP8_STATUS_BITSTREAM_ERROR:
        return out.fail(IoError::Corrupt, "WebP: damaged bitstream " + what);
    default: break;
    }
    return out.fail(IoError::Corrupt, "WebP: decoding failed (status " + std::to_string(int(status)) + ") " + what);
}

// Frees a demuxer when it goes.
struct Demuxer {
    WebPDemuxer* demux;
    ~Demuxer() {
        if (demux) WebPDemuxDelete(demux);
    }
};

// One chunk's payload (the first of its kind), or nothing.
std::vector<std::uint8_t> chunk_of(WebPDemuxer* demux, const char* fourcc) {
    std::vector<std::uint8_t> bytes;
    WebPChunkIterator it;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
        bytes.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    return bytes;
}

// The ICC, Exif and XMP chunks of an extended file. Exif is kept from its TIFF header on: a
// "Exif\0\0" prefix, which some writers copy from JPEG, is dropped.
void read_metadata(WebPDemuxer* demux, ImageMetadata& metadata) {
    const std::uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
    if (flags & ICCP_FLAG) metadata.icc = chunk_of(demux, "ICCP");
    if (flags & EXIF_FLAG) {
        metadata.exif = chunk_of(demux, "EXIF");
        static const std::uint8_t prefix[6] = {'E', 'x', 'i', 'f', 0, 0};
        if (metadata.exif.size() >= 6 && std::memcmp(metadata.exif.data(), prefix, 6) == 0)
            metadata.exif.erase(metadata.exif.begin(), metadata.exif.begin() + 6);
    }
    if (flags & XMP_FLAG) metadata.xmp = chunk_of(demux, "XMP ");
}

// The first frame of an animation, composited on its canvas by libwebp's animation decoder.
Fl_RGB_Image* decode_first_frame(const WebPData& whole, std::uint32_t width, std::uint32_t height,
                                 bool alpha, DecodeContext& context, Outcome& out) {
    // The animation decoder keeps two RGBA canvases: checked at depth 4 whatever the result's.
    if (!check_size("WebP", width, height, 4, context.budget, out)) return nullptr;
    const unsigned depth = alpha ? 4 : 3;
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        out.fail(IoError::Corrupt, "WebP: libwebp's animation decoder does not match its header");
        return nullptr;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    struct Decoder {
        WebPAnimDecoder* dec;
        ~Decoder() {
            if (dec) WebPAnimDecoderDelete(dec);
        }
    } decoder{WebPAnimDecoderNew(&whole, &options)};
    if (!decoder.dec) {
        out.fail(IoError::Corrupt, "WebP: damaged animation (its frames cannot be read)");
        return nullptr;
    }
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.dec, &canvas, &timestamp) || !canvas) {
        out.fail(IoError::Corrupt, "WebP: damaged first frame of an animation");
        return nullptr;
    }
    std::uint8_t* px = allocate_result("WebP", width, height, depth, out);
    if (!px) return nullptr;
    const std::size_t count = std::size_t(width) * height;
    if (depth == 4) {
        std::memcpy(px, canvas, count * 4);
    } else {
        for (std::size_t i = 0; i < count; ++i) std::memcpy(px + i * 3, canvas + i * 4, 3);
    }
    return detail::wrap_pixels(px, int(width), int(height), int(depth));
}

}  // namespace

Fl_RGB_Image* decode_webp(const std::uint8_t* data, std::size_t size, DecodeContext& context,
                          Outcome& out) {
    // The container first: a RIFF size beyond the data is a file cut short, whatever libwebp
    // makes of the part it has.
    if (size < 20) {
        out.fail(IoError::Truncated, "WebP: data ends inside the header (" + std::to_string(size) + " bytes)");
        return nullptr;
    }
    const std::uint64_t riff = std::uint64_t(le32(data + 4)) + 8;
    if (riff > size) {
        out.fail(IoError::Truncated, "WebP: data ends early (" + std::to_string(size) + " of the " +
                                         std::to_string(riff) + " bytes its header declares)");
        return nullptr;
    }
    if (riff < 20) {
        out.fail(IoError::Corrupt, "WebP: bad RIFF size " + std::to_string(riff - 8));
        return nullptr;
    }
    size = static_cast<std::size_t>(riff);  // bytes after the container are not WebP's

    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(data, size, &features);
    if (status != VP8_STATUS_OK) {
        status_failure(status, "(in the header)", out);
        return nullptr;
    }
    if (features.width <= 0 || features.height <= 0) {
        out.fail(IoError::Corrupt, "WebP: bad image size");
        return nullptr;
    }
    const bool alpha = features.has_alpha != 0;
    WebPData whole;
    whole.bytes = data;
    whole.size = size;
    // An animation's canvas (the extended header's) is checked before its chunks are read.
    if (features.has_animation &&
        !check_size("WebP", std::uint64_t(features.width), std::uint64_t(features.height), 4, context.budget, out))
        return nullptr;
    // The extended format (VP8X) carries metadata and animations.
    if (std::memcmp(data + 12, "VP8X", 4) == 0) {
        Demuxer demuxer{WebPDemux(&whole)};
        if (!demuxer.demux) {
            out.fail(IoError::Corrupt, "WebP: damaged chunk structure");
            return nullptr;
        }
        read_metadata(demuxer.demux, context.metadata);
        if (features.has_animation) {
            const std::uint32_t w = WebPDemuxGetI(demuxer.demux, WEBP_FF_CANVAS_WIDTH);
            const std::uint32_t h = WebPDemuxGetI(demuxer.demux, WEBP_FF_CANVAS_HEIGHT);
            return decode_first_frame(whole, w, h, alpha, context, out);
        }
    }

    const std::uint32_t width = static_cast<std::uint32_t>(features.width);
    const std::uint32_t height = static_cast<std::uint32_t>(features.height);
    const int shrink = choose_shrink(width, height,
                                     exif_orientation(context.metadata.exif.data(), context.metadata.exif.size()),
                                     *context.options);
    const std::uint32_t out_w = (width + shrink - 1) / shrink;
    const std::uint32_t out_h = (height + shrink - 1) / shrink;
    const unsigned depth = alpha ? 4 : 3;
    if (!check_size("WebP", out_w, out_h, depth, context.budget, out)) return nullptr;

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        out.fail(IoError::Corrupt, "WebP: libwebp's decoder does not match its header");
        return nullptr;
    }
    std::uint8_t* px = allocate_result("WebP", out_w, out_h, depth, out);
    if (!px) return nullptr;
    detail::PixelBuffer owned(px);
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = px;
    config.output.u.RGBA.stride = static_cast<int>(out_w * depth);
    config.output.u.RGBA.size = std::size_t(out_w) * out_h * depth;
    if (shrink > 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = static_cast<int>(out_w);
        config.options.scaled_height = static_cast<int>(out_h);
    }
    status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);  // frees nothing of the external buffer
    if (status != VP8_STATUS_OK) {
        status_failure(status, "(in the image data)", out);
        return nullptr;
    }
    return detail::wrap_pixels(owned.release(), int(out_w), int(out_h), int(depth));
}

namespace {

// The refusal for a libwebp encoding error.
bool encode_failure(WebPEncodingError error, Outcome& out) {
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return out.fail(IoError::OutOfMemory, "WebP: out of memory while encoding");
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return out.fail(IoError::TooLarge, "WebP: a side exceeds WebP's 16383 pixels");
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
        return out.fail(IoError::TooLarge, "WebP: the image data exceeds a lossy partition's 512 KiB "
                                           "(save lossless or at a lower quality)");
    case VP8_ENC_ERROR_FILE_TOO_BIG: return out.fail(IoError::TooLarge, "WebP: the file would exceed 4 GiB");
    default: break;
    }
    return out.fail(IoError::Corrupt, "WebP: encoding failed (error " + std::to_string(int(error)) + ")");
}

struct Picture {
    WebPPicture pic;
    ~Picture() { WebPPictureFree(&pic); }
};

// Adds the metadata's chunks to an encoded file through the mux library; *file then holds the
// assembled file.
bool add_metadata(const ImageMetadata& metadata, EncodedFile& file, Outcome& out) {
    WebPData bitstream;
    bitstream.bytes = file.data;
    bitstream.size = file.size;
    struct Mux {
        WebPMux* mux;
        ~Mux() {
            if (mux) WebPMuxDelete(mux);
        }
    } mux{WebPMuxCreate(&bitstream, 0)};
    if (!mux.mux) return out.fail(IoError::OutOfMemory, "WebP: out of memory while adding metadata");
    const struct {
        const char* fourcc;
        const std::vector<std::uint8_t>* bytes;
    } chunks[3] = {{"ICCP", &metadata.icc}, {"EXIF", &metadata.exif}, {"XMP ", &metadata.xmp}};
    for (const auto& chunk : chunks) {
        if (chunk.bytes->empty()) continue;
        WebPData payload;
        payload.bytes = chunk.bytes->data();
        payload.size = chunk.bytes->size();
        const WebPMuxError error = WebPMuxSetChunk(mux.mux, chunk.fourcc, &payload, 0);
        if (error == WEBP_MUX_MEMORY_ERROR)
            return out.fail(IoError::OutOfMemory, "WebP: out of memory while adding metadata");
        if (error != WEBP_MUX_OK)
            return out.fail(IoError::BadArgument, std::string("WebP: the ") + chunk.fourcc + " chunk cannot be written");
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    const WebPMuxError error = WebPMuxAssemble(mux.mux, &assembled);
    if (error != WEBP_MUX_OK) {
        WebPDataClear(&assembled);
        if (error == WEBP_MUX_MEMORY_ERROR)
            return out.fail(IoError::OutOfMemory, "WebP: out of memory while adding metadata");
        return out.fail(IoError::Corrupt, "WebP: the file with its metadata cannot be assembled");
    }
    file.reset();
    file.data = const_cast<std::uint8_t*>(assembled.bytes);
    file.size = assembled.size;
    file.release = WebPFree;
    return true;
}

// Makes an encoded file declare alpha when libwebp left it out (every alpha 255): a depth-4 image
// then loads back at depth 4. A lossless bitstream gets its header's alpha bit; a lossy one the
// extended header (VP8X) with the alpha flag, added in front of it or set in the one the metadata
// brought.
bool declare_alpha(EncodedFile& file, std::uint32_t width, std::uint32_t height, Outcome& out) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data, file.size, &features) != VP8_STATUS_OK || features.has_alpha) return true;
    // A lossless bitstream's alpha bit: bit 28 after its signature byte (after 2 x 14 bits of size).
    for (std::size_t at = 12; at + 8 <= file.size;) {
        const std::size_t chunk = le32(file.data + at + 4);
        if (std::memcmp(file.data + at, "VP8L", 4) == 0 && chunk >= 5 && at + 13 <= file.size) {
            file.data[at + 12] |= 0x10;
            if (std::memcmp(file.data + 12, "VP8X", 4) == 0) file.data[20] |= ALPHA_FLAG;
            return true;
        }
        at += 8 + chunk + (chunk & 1);
    }
    if (std::memcmp(file.data + 12, "VP8X", 4) == 0) {
        file.data[20] |= ALPHA_FLAG;
        return true;
    }
    // "RIFF" size "WEBP", then "VP8X", 10 bytes: flags, 3 reserved, width - 1 and height - 1 in
    // 24 bits each, then the VP8 chunk as it was.
    const std::size_t size = file.size + 18;
    auto* bytes = static_cast<std::uint8_t*>(WebPMalloc(size));
    if (!bytes) return out.fail(IoError::OutOfMemory, "WebP: out of memory while encoding");
    const std::uint32_t riff = static_cast<std::uint32_t>(size - 8);
    const std::uint32_t w = width - 1, h = height - 1;
    const std::uint8_t header[30] = {'R', 'I', 'F', 'F', std::uint8_t(riff), std::uint8_t(riff >> 8),
                                     std::uint8_t(riff >> 16), std::uint8_t(riff >> 24), 'W', 'E', 'B', 'P',
                                     'V', 'P', '8', 'X', 10, 0, 0, 0, ALPHA_FLAG, 0, 0, 0,
                                     std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16),
                                     std::uint8_t(h), std::uint8_t(h >> 8), std::uint8_t(h >> 16)};
    std::memcpy(bytes, header, sizeof header);
    std::memcpy(bytes + sizeof header, file.data + 12, file.size - 12);
    file.reset();
    file.data = bytes;
    file.size = size;
    file.release = WebPFree;
    return true;
}

}  // namespace

bool encode_webp(const ImageView& image, const SaveOptions& options, EncodedFile& file, Outcome& out) {
    if (image.width > kMaxSide || image.height > kMaxSide)
        return out.fail(IoError::TooLarge, "WebP: image of " + std::to_string(image.width) + " x " +
                                               std::to_string(image.height) + " exceeds WebP's 16383-pixel side");
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return out.fail(IoError::Corrupt, "WebP: libwebp's encoder does not match its header");
    if (options.webp_lossless) {
        // Effort at libwebp's default; the RGB of transparent pixels is kept as it is.
        config.lossless = 1;
        config.exact = 1;
    } else {
        config.quality = static_cast<float>(options.webp_quality);
    }
    Picture picture;
    if (!WebPPictureInit(&picture.pic))
        return out.fail(IoError::Corrupt, "WebP: libwebp's encoder does not match its header");
    picture.pic.use_argb = options.webp_lossless ? 1 : 0;
    picture.pic.width = static_cast<int>(image.width);
    picture.pic.height = static_cast<int>(image.height);
    const int stride = static_cast<int>(image.stride);
    const int imported = image.depth == 4 ? WebPPictureImportRGBA(&picture.pic, image.pixels, stride)
                                          : WebPPictureImportRGB(&picture.pic, image.pixels, stride);
    if (!imported) return encode_failure(picture.pic.error_code, out);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.pic.writer = WebPMemoryWrite;
    picture.pic.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture.pic)) {
        WebPMemoryWriterClear(&writer);
        return encode_failure(picture.pic.error_code, out);
    }
    file.reset();
    file.data = writer.mem;
    file.size = writer.size;
    file.release = WebPFree;
    if (options.metadata && !options.metadata->empty() && !add_metadata(*options.metadata, file, out)) return false;
    return image.depth == 4 ? declare_alpha(file, image.width, image.height, out) : true;
}

}  // namespace io_detail
}  // namespace imaging
