// JPEG encoding through the libjpeg API (libjpeg-turbo): baseline JPEG with the accurate forward
// DCT and libjpeg's standard Huffman tables, colour as YCbCr at 4:4:4, 4:2:2 or 4:2:0, and an
// image whose pixels are all grey as one grey component (unless its profile is a colour one). The metadata handed in is written after
// the JFIF header: Exif in an APP1 marker behind "Exif\0\0", XMP in an APP1 marker behind Adobe's
// namespace, the ICC profile over as many APP2 markers as it needs (the ICC format's own
// splitting, at most 255 markers).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/io/io_detail.h"
#include "imaging/io/jpeg_shared.h"

namespace imaging {
namespace io_detail {

namespace {

constexpr std::size_t kMarkerPayload = 65533;  // a marker's length field counts itself too
constexpr std::size_t kIccPerMarker = 65519;   // after the 14-byte ICC_PROFILE header
constexpr std::size_t kIccMarkers = 255;
constexpr JDIMENSION kBand = 16;  // rows per jpeg_write_scanlines call

// ---- the destination: a buffer of malloc's that doubles when full ----
struct Destination {
    jpeg_destination_mgr pub;  // first: libjpeg hands back a pointer to it
    std::uint8_t* data;
    std::size_t capacity, size, first;
};

Destination& destination_of(j_compress_ptr cinfo) { return *reinterpret_cast<Destination*>(cinfo->dest); }

void destination_init(j_compress_ptr cinfo) {
    Destination& d = destination_of(cinfo);
    d.data = static_cast<std::uint8_t*>(std::malloc(d.first));
    if (!d.data) stop_jpeg(reinterpret_cast<j_common_ptr>(cinfo), JpegStop::OutOfMemory);
    d.capacity = d.first;
    d.pub.next_output_byte = d.data;
    d.pub.free_in_buffer = d.capacity;
}

boolean destination_grow(j_compress_ptr cinfo) {
    Destination& d = destination_of(cinfo);
    const std::size_t bigger = d.capacity * 2;
    auto* data = static_cast<std::uint8_t*>(std::realloc(d.data, bigger));
    if (!data) stop_jpeg(reinterpret_cast<j_common_ptr>(cinfo), JpegStop::OutOfMemory);
    d.data = data;
    // libjpeg calls this with the whole buffer full, whatever free_in_buffer said.
    d.pub.next_output_byte = data + d.capacity;
    d.pub.free_in_buffer = bigger - d.capacity;
    d.capacity = bigger;
    return TRUE;
}

void destination_term(j_compress_ptr cinfo) {
    Destination& d = destination_of(cinfo);
    d.size = d.capacity - d.pub.free_in_buffer;
}

struct Encoder {
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    Destination dest;
    Encoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&dest, 0, sizeof dest);
        init_jpeg_errors(errors);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder() {
        jpeg_destroy_compress(&cinfo);
        std::free(dest.data);
    }
};

void write_prefixed_marker(j_compress_ptr cinfo, int marker, const char* prefix, std::size_t prefix_length,
                           const std::vector<std::uint8_t>& payload) {
    jpeg_write_m_header(cinfo, marker, static_cast<unsigned int>(prefix_length + payload.size()));
    for (std::size_t i = 0; i < prefix_length; ++i) jpeg_write_m_byte(cinfo, static_cast<unsigned char>(prefix[i]));
    for (std::uint8_t b : payload) jpeg_write_m_byte(cinfo, b);
}

// The luma sampling factors (h, v) of a colour save.
void luma_sampling(const SaveOptions& options, int* h, int* v) {
    ChromaSubsampling s = options.jpeg_subsampling;
    if (s == ChromaSubsampling::Auto) s = options.jpeg_quality >= 90 ? ChromaSubsampling::S444 : ChromaSubsampling::S420;
    *h = s == ChromaSubsampling::S444 ? 1 : 2;
    *v = s == ChromaSubsampling::S420 ? 2 : 1;
}

// Runs the encode into e.dest. False when libjpeg stopped (the reason in e.errors). Holds nothing
// that a jump back would have to destroy.
bool run_encode(Encoder& e, const ImageView& image, const SaveOptions& options, bool grey) {
    jpeg_compress_struct& cinfo = e.cinfo;
    cinfo.err = &e.errors.pub;
    if (setjmp(e.errors.jump)) return false;
    jpeg_create_compress(&cinfo);
    e.dest.pub.init_destination = destination_init;
    e.dest.pub.empty_output_buffer = destination_grow;
    e.dest.pub.term_destination = destination_term;
    cinfo.dest = &e.dest.pub;
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.jpeg_quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    if (!grey) {
        luma_sampling(options, &cinfo.comp_info[0].h_samp_factor, &cinfo.comp_info[0].v_samp_factor);
        for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (const ImageMetadata* m = options.metadata) {
        if (!m->exif.empty())
            write_prefixed_marker(&cinfo, JPEG_APP0 + 1, kJpegExifPrefix, sizeof kJpegExifPrefix, m->exif);
        if (!m->xmp.empty()) write_prefixed_marker(&cinfo, JPEG_APP0 + 1, kJpegXmpPrefix, sizeof kJpegXmpPrefix, m->xmp);
        if (!m->icc.empty())
            jpeg_write_icc_profile(&cinfo, m->icc.data(), static_cast<unsigned int>(m->icc.size()));
    }
    JSAMPARRAY band = grey ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                         image.width, kBand)
                           : nullptr;
    while (cinfo.next_scanline < image.height) {
        const JDIMENSION y = cinfo.next_scanline;
        const JDIMENSION count = std::min(kBand, image.height - y);
        JSAMPROW rows[kBand];
        for (JDIMENSION i = 0; i < count; ++i) {
            const std::uint8_t* src = image.row(y + i);
            if (!grey) {
                rows[i] = const_cast<JSAMPROW>(src);  // libjpeg only reads the rows
                continue;
            }
            rows[i] = band[i];
            for (std::uint32_t x = 0; x < image.width; ++x) band[i][x] = src[std::size_t(x) * image.depth];
        }
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

bool encode_jpeg(const ImageView& image, const SaveOptions& options, EncodedFile& file, Outcome& out) {
    if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION)
        return out.fail(IoError::TooLarge, "JPEG: image of " + std::to_string(image.width) + " x " +
                                               std::to_string(image.height) + " exceeds libjpeg's " +
                                               std::to_string(JPEG_MAX_DIMENSION) + "-pixel side");
    if (const ImageMetadata* m = options.metadata) {
        if (m->exif.size() > kMarkerPayload - sizeof kJpegExifPrefix)
            return out.fail(IoError::BadArgument, "JPEG: Exif of " + std::to_string(m->exif.size()) +
                                                      " bytes exceeds the " +
                                                      std::to_string(kMarkerPayload - sizeof kJpegExifPrefix) +
                                                      " bytes of one APP1 marker");
        if (m->xmp.size() > kMarkerPayload - sizeof kJpegXmpPrefix)
            return out.fail(IoError::BadArgument, "JPEG: XMP of " + std::to_string(m->xmp.size()) +
                                                      " bytes exceeds the " +
                                                      std::to_string(kMarkerPayload - sizeof kJpegXmpPrefix) +
                                                      " bytes of one APP1 marker");
        if (m->icc.size() > kIccPerMarker * kIccMarkers)
            return out.fail(IoError::BadArgument, "JPEG: ICC profile of " + std::to_string(m->icc.size()) +
                                                      " bytes exceeds the " +
                                                      std::to_string(kIccPerMarker * kIccMarkers) +
                                                      " bytes of 255 APP2 markers");
    }
    const bool grey = !options.keep_rgb && profile_allows_grey(options.metadata) && all_grey(image);
    Encoder e;
    // A first guess of the file's size (a tenth of the pixels' bytes at most qualities); the
    // buffer doubles when it is short.
    e.dest.first = std::max<std::size_t>(std::size_t(image.width) * image.height * (grey ? 1 : 3) / 8, 1 << 16);
    if (!run_encode(e, image, options, grey)) return jpeg_refusal(e.errors, "encoding", out);
    file.reset();
    file.data = e.dest.data;
    file.size = e.dest.size;
    file.release = std::free;
    e.dest.data = nullptr;
    return true;
}

}  // namespace io_detail
}  // namespace imaging
