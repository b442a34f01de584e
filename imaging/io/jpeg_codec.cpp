// JPEG decoding through the libjpeg API (libjpeg-turbo): baseline, extended and progressive files
// of every sampling libjpeg decodes, grey, YCbCr and RGB into depth 3 with libjpeg's default
// accurate ("islow") inverse DCT and smooth upsampling (the bytes of `djpeg -rgb`), CMYK and YCCK
// through cmyk_to_rgb; optionally reduced inside the DCT by 2, 4 or 8 (the bytes of
// `djpeg -scale 1/n -rgb`). The Exif (APP1 "Exif\0\0"), XMP (APP1 Adobe namespace) and ICC
// profile (APP2, over as many markers as it spans) come back in the context's metadata; the
// orientation is not applied here.
//
// Hostile files are refused early and cheaply: the first warning that means damaged or missing
// data stops the decode; the data must be long enough to hold the blocks its frame declares
// before anything is allocated for them (so a few bytes declaring 16384 x 16384 cost nothing);
// the scans of a progressive file are limited in number and in the passes they make over the
// image; the result is allocated once libjpeg has decoded the first rows (and, for progressive
// files, read every scan).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/detail.h"
#include "imaging/io/io_detail.h"
#include "imaging/io/jpeg_shared.h"

namespace imaging {
namespace io_detail {

namespace {

constexpr int kMaxScans = 500;
// The scans together may pass over the image's blocks this many times (libjpeg's own progressive
// script makes about 6 passes; one scan per coefficient and component, 64), and small images
// always get up to kScanWorkFloor block visits.
constexpr std::uint64_t kScanPasses = 64;
constexpr std::uint64_t kScanWorkFloor = std::uint64_t(1) << 22;
constexpr JDIMENSION kBand = 16;  // rows per jpeg_read_scanlines call

// ---- the source: the whole file in memory ----
void source_init(j_decompress_ptr) {}
// Called only when the data is used up: the file is cut short (or damaged so that libjpeg looks
// for more). Stops at once instead of inventing an end-of-image marker.
boolean source_fill(j_decompress_ptr cinfo) { stop_jpeg(reinterpret_cast<j_common_ptr>(cinfo), JpegStop::RanOut); }
void source_skip(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    if (static_cast<unsigned long>(count) > src->bytes_in_buffer)
        stop_jpeg(reinterpret_cast<j_common_ptr>(cinfo), JpegStop::RanOut);
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}
void source_term(j_decompress_ptr) {}

// ---- the scan limits, checked by libjpeg's progress hook as it reads the scans ----
struct ScanLimit {
    jpeg_progress_mgr pub;  // first: libjpeg hands back a pointer to it
    int scan;
    std::uint64_t visited, limit;
    JpegErrors* errors;
};

void on_progress(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* limit = reinterpret_cast<ScanLimit*>(cinfo->progress);
    if (cinfo->input_scan_number == limit->scan) return;
    limit->scan = cinfo->input_scan_number;
    if (limit->scan > kMaxScans) {
        std::snprintf(limit->errors->text, sizeof limit->errors->text, "more than %d scans", kMaxScans);
        stop_jpeg(common, JpegStop::TooManyScans);
    }
    for (int i = 0; i < cinfo->comps_in_scan; ++i)
        limit->visited += std::uint64_t(cinfo->cur_comp_info[i]->width_in_blocks) *
                          cinfo->cur_comp_info[i]->height_in_blocks;
    if (limit->visited > limit->limit) {
        std::snprintf(limit->errors->text, sizeof limit->errors->text,
                      "%d scans pass over the image's blocks more than %llu times", limit->scan,
                      static_cast<unsigned long long>(kScanPasses));
        stop_jpeg(common, JpegStop::ScanWork);
    }
}

// Everything one decode holds; the destructor releases what a refusal left.
struct Decoder {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_source_mgr source;
    ScanLimit scans;
    std::uint8_t* pixels = nullptr;  // the result until it is handed over
    std::unique_ptr<CmykToSrgb> profile;  // CMYK through the file's profile, when sRGB is asked for
    Decoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&source, 0, sizeof source);
        std::memset(&scans, 0, sizeof scans);
        init_jpeg_errors(errors);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder() {
        jpeg_destroy_decompress(&cinfo);
        if (pixels) detail::release_pixels(pixels);
    }
};

bool starts_with(const jpeg_marker_struct* m, const char* prefix, std::size_t length) {
    return m->data_length >= length && std::memcmp(m->data, prefix, length) == 0;
}

// The Exif and XMP blocks of the first APP1 markers that carry them, and the ICC profile.
void read_metadata(j_decompress_ptr cinfo, JpegErrors& errors, ImageMetadata& metadata) {
    for (jpeg_marker_struct* m = cinfo->marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        if (metadata.exif.empty() && starts_with(m, kJpegExifPrefix, sizeof kJpegExifPrefix))
            metadata.exif.assign(m->data + sizeof kJpegExifPrefix, m->data + m->data_length);
        else if (metadata.xmp.empty() && starts_with(m, kJpegXmpPrefix, sizeof kJpegXmpPrefix))
            metadata.xmp.assign(m->data + sizeof kJpegXmpPrefix, m->data + m->data_length);
    }
    // A damaged profile (markers missing, numbered wrongly) is left out; the image still loads.
    JOCTET* icc = nullptr;
    unsigned int icc_length = 0;
    errors.soft = true;
    const bool have_icc = jpeg_read_icc_profile(cinfo, &icc, &icc_length);
    errors.soft = false;
    if (!have_icc || !icc) return;
    struct Free {
        JOCTET* p;
        ~Free() { std::free(p); }
    } owned{icc};
    metadata.icc.assign(icc, icc + icc_length);
}

// The blocks of the smallest component: every scan codes at least one component's blocks, each
// block with at least one bit in a progressive first scan (its DC code) and two in a sequential
// one (its DC code and an AC code or end-of-block), so Huffman-coded data shorter than that is cut
// short. Arithmetic coding can code a flat block in a ten-thousandth of a bit (a flat 4096 x 4096
// image takes 125 bytes): such files are held to the pixel budget only.
bool plausible_size(const jpeg_decompress_struct& cinfo, std::size_t size, Outcome& out) {
    std::uint64_t fewest = ~std::uint64_t(0);
    for (int c = 0; c < cinfo.num_components; ++c)
        fewest = std::min(fewest, std::uint64_t(cinfo.comp_info[c].width_in_blocks) *
                                      cinfo.comp_info[c].height_in_blocks);
    if (cinfo.arith_code || std::uint64_t(size) * 8 >= fewest * (cinfo.progressive_mode ? 1 : 2)) return true;
    return out.fail(IoError::Truncated, "JPEG: data ends early (" + std::to_string(size) +
                                            " bytes cannot hold the " + std::to_string(fewest) +
                                            " blocks of a component of the " +
                                            std::to_string(cinfo.image_width) + " x " +
                                            std::to_string(cinfo.image_height) + " image)");
}

// CMYK (as libjpeg gives it, YCCK already turned into CMYK) to RGB as OpenCV converts it: the
// stored values are taken as Adobe writes them, inverted (255 is no ink), and each colour is
// k - (255 - v) * k / 256. Loads asking for sRGB from a file with a CMYK profile go through
// CmykToSrgb instead.
void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width) {
    for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const int k = cmyk[3];
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>(k - (((255 - cmyk[c]) * k) >> 8));
    }
}

// Runs the decode into d.pixels. False when refused: the reason is in `out` when this layer's
// own checks refused, in d.errors when libjpeg stopped. Holds nothing that a jump back would
// have to destroy.
bool run_decode(Decoder& d, const std::uint8_t* data, std::size_t size, DecodeContext& context,
                Outcome& out) {
    jpeg_decompress_struct& cinfo = d.cinfo;
    cinfo.err = &d.errors.pub;
    if (setjmp(d.errors.jump)) return false;
    jpeg_create_decompress(&cinfo);
    d.source.init_source = source_init;
    d.source.fill_input_buffer = source_fill;
    d.source.skip_input_data = source_skip;
    d.source.resync_to_restart = jpeg_resync_to_restart;
    d.source.term_source = source_term;
    d.source.next_input_byte = data;
    d.source.bytes_in_buffer = size;
    cinfo.src = &d.source;
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    read_metadata(&cinfo, d.errors, context.metadata);

    if (!check_size("JPEG", cinfo.image_width, cinfo.image_height, 3, context.budget, out)) return false;
    if (!plausible_size(cinfo, size, out)) return false;

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    if (cmyk && context.options->to_srgb && !context.metadata.icc.empty()) {
        d.profile.reset(new CmykToSrgb(context.metadata.icc, cinfo.saw_Adobe_marker));
        if (!d.profile->ready()) d.profile.reset();
    }
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    // A box to cover is meant upright when the image will be turned upright, as stored otherwise.
    const std::vector<std::uint8_t>& exif = context.metadata.exif;
    const int orientation = context.options->apply_orientation ? exif_orientation(exif.data(), exif.size()) : 0;
    const int shrink = choose_shrink(cinfo.image_width, cinfo.image_height, orientation, *context.options);
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned int>(shrink);

    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += std::uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    d.scans.pub.progress_monitor = on_progress;
    d.scans.errors = &d.errors;
    d.scans.limit = std::max(kScanWorkFloor, kScanPasses * blocks);
    cinfo.progress = &d.scans.pub;
    // libjpeg's whole-image buffers (the coefficients of a progressive or multi-scan file, 128
    // bytes a block) are held to what the frame needs; it has no backing store to spill to, so
    // a request beyond that is refused rather than met.
    cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(
        blocks * 128 + (std::uint64_t(32) << 20), std::uint64_t(LONG_MAX)));

    // A progressive or multi-scan file is read whole here, and the first rows of every file are
    // decoded into a band of libjpeg's before the result is allocated: data damaged or cut from
    // its start costs no image-sized allocation.
    jpeg_start_decompress(&cinfo);
    const JDIMENSION width = cinfo.output_width, height = cinfo.output_height;
    const JDIMENSION channels = cmyk ? 4 : 3;
    JSAMPARRAY band = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                 width * channels, kBand);
    const std::size_t stride = std::size_t(width) * 3;
    while (cinfo.output_scanline < height) {
        const JDIMENSION y = cinfo.output_scanline;
        const JDIMENSION count = std::min(kBand, height - y);
        const bool via_band = cmyk || !d.pixels;  // RGB rows go straight into the result
        JSAMPROW rows[kBand];
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = via_band ? band[i] : d.pixels + (y + i) * stride;
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, count);
        if (got == 0) stop_jpeg(reinterpret_cast<j_common_ptr>(&cinfo), JpegStop::RanOut);
        if (!d.pixels) {
            d.pixels = allocate_result("JPEG", width, height, 3, out);
            if (!d.pixels) return false;
        }
        if (!via_band) continue;
        for (JDIMENSION i = 0; i < got; ++i) {
            if (cmyk && d.profile)
                d.profile->convert(band[i], d.pixels + (y + i) * stride, width);
            else if (cmyk)
                cmyk_to_rgb(band[i], d.pixels + (y + i) * stride, width);
            else
                std::memcpy(d.pixels + (y + i) * stride, band[i], stride);
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

}  // namespace

Fl_RGB_Image* decode_jpeg(const std::uint8_t* data, std::size_t size, DecodeContext& context,
                          Outcome& out) {
    Decoder d;
    if (!run_decode(d, data, size, context, out)) {
        if (out.ok()) jpeg_refusal(d.errors, "decoding", out);
        context.metadata = ImageMetadata();
        return nullptr;
    }
    if (d.profile) {
        context.metadata.icc = srgb_profile();
        context.in_srgb = true;
    }
    std::uint8_t* px = d.pixels;
    d.pixels = nullptr;
    return detail::wrap_pixels(px, static_cast<int>(d.cinfo.output_width),
                               static_cast<int>(d.cinfo.output_height), 3);
}

}  // namespace io_detail
}  // namespace imaging
