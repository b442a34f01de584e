// Colour profiles through Little CMS 2: converting pixels from an embedded ICC profile to sRGB
// (relative colorimetric intent, no black point compensation), CMYK rows of a JPEG decoder
// included, and reading a profile's description. Every call makes a Little CMS context of its own, so calls on many threads at once
// share nothing; the rows of one image are converted on all threads with one transform made
// without Little CMS's one-pixel cache (the cache is the only state a transform writes).
#include <lcms2.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "imaging/detail.h"
#include "imaging/io/io_detail.h"
#include "imaging/parallel_loop.h"

namespace imaging {

namespace {

// Owners of Little CMS handles.
struct LcmsContext {
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    ~LcmsContext() {
        if (ctx) cmsDeleteContext(ctx);
    }
};
struct LcmsProfile {
    cmsHPROFILE profile = nullptr;
    ~LcmsProfile() {
        if (profile) cmsCloseProfile(profile);
    }
};
struct LcmsTransform {
    cmsHTRANSFORM transform = nullptr;
    ~LcmsTransform() {
        if (transform) cmsDeleteTransform(transform);
    }
};

bool refuse(IoStatus* status, IoError code, const char* message) {
    if (status) {
        status->code = code;
        status->message = message;
    }
    return false;
}

// The bytes of Little CMS's own sRGB profile. Little CMS stamps a profile with the time it was
// made (header bytes 24..35); a fixed date (2000-01-01 00:00:00) takes its place, so that the same
// conversion writes the same file whenever it runs. The profile ID (bytes 84..99) is left unset
// (zero) by Little CMS, so nothing else depends on those bytes.
bool srgb_profile_bytes(cmsContext ctx, std::vector<std::uint8_t>* out) {
    LcmsProfile srgb;
    srgb.profile = cmsCreate_sRGBProfileTHR(ctx);
    if (!srgb.profile) return false;
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(srgb.profile, nullptr, &size) || size < 128) return false;
    out->resize(size);
    if (!cmsSaveProfileToMem(srgb.profile, out->data(), &size)) return false;
    static const std::uint8_t kFixedDate[12] = {0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    std::memcpy(out->data() + 24, kFixedDate, sizeof kFixedDate);
    return true;
}

bool all_grey_image(const Fl_RGB_Image* image, std::size_t stride) {
    io_detail::ImageView view;
    view.pixels = detail::pixels_of(image);
    view.width = static_cast<std::uint32_t>(image->w());
    view.height = static_cast<std::uint32_t>(image->h());
    view.depth = static_cast<std::uint32_t>(image->d());
    view.stride = stride;
    return io_detail::all_grey(view);
}

}  // namespace

namespace io_detail {

CmykToSrgb::CmykToSrgb(const std::vector<std::uint8_t>& icc, bool inverted) {
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    if (!ctx) return;
    context_ = ctx;
    LcmsProfile source, srgb;
    source.profile = cmsOpenProfileFromMemTHR(ctx, icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (!source.profile || cmsGetColorSpace(source.profile) != cmsSigCmykData) return;
    srgb.profile = cmsCreate_sRGBProfileTHR(ctx);
    if (!srgb.profile) return;
    // The high-resolution table: with the default one a table-based CMYK profile was 2 away from
    // Little CMS's own floating-point conversion in places; with it, within 1.
    transform_ = cmsCreateTransformTHR(ctx, source.profile, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                       srgb.profile, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC);
}

CmykToSrgb::~CmykToSrgb() {
    if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
    if (context_) cmsDeleteContext(static_cast<cmsContext>(context_));
}

void CmykToSrgb::convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width) const {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk, rgb, width);
}

std::vector<std::uint8_t> srgb_profile() {
    LcmsContext context;
    std::vector<std::uint8_t> bytes;
    if (!context.ctx || !srgb_profile_bytes(context.ctx, &bytes)) throw std::bad_alloc();
    return bytes;
}

}  // namespace io_detail

bool convert_to_srgb(Fl_RGB_Image* image, ImageMetadata& metadata, IoStatus* status) {
    if (status) *status = IoStatus();
    if (!image || image->w() <= 0 || image->h() <= 0 || !detail::pixels_of(image))
        return refuse(status, IoError::BadArgument, "sRGB: no image (null or without pixels)");
    const int depth = image->d();
    if (depth != 3 && depth != 4)
        return refuse(status, IoError::Unsupported, "sRGB: only depth 3 and 4 are converted");
    if (metadata.icc.empty()) return true;
    try {
        LcmsContext context;
        if (!context.ctx) return refuse(status, IoError::OutOfMemory, "sRGB: out of memory");
        LcmsProfile source;
        source.profile = cmsOpenProfileFromMemTHR(context.ctx, metadata.icc.data(),
                                                  static_cast<cmsUInt32Number>(metadata.icc.size()));
        if (!source.profile)
            return refuse(status, IoError::Corrupt, "sRGB: the colour profile cannot be read");
        const cmsColorSpaceSignature space = cmsGetColorSpace(source.profile);
        if (space != cmsSigRgbData && space != cmsSigGrayData)
            return refuse(status, IoError::Unsupported,
                          "sRGB: the colour profile describes neither RGB nor grey pixels");
        const int ld = image->ld();
        const std::size_t stride = ld ? std::size_t(ld) : std::size_t(image->w()) * depth;
        if (space == cmsSigGrayData && !all_grey_image(image, stride))
            return refuse(status, IoError::Unsupported,
                          "sRGB: a grey colour profile on an image with colours");
        LcmsProfile srgb;
        srgb.profile = cmsCreate_sRGBProfileTHR(context.ctx);
        std::vector<std::uint8_t> srgb_bytes;
        if (!srgb.profile || !srgb_profile_bytes(context.ctx, &srgb_bytes))
            return refuse(status, IoError::OutOfMemory, "sRGB: out of memory for the sRGB profile");

        std::uint8_t* px = detail::mutable_pixels_of(image);
        const std::int64_t width = image->w(), height = image->h();
        LcmsTransform transform;
        if (space == cmsSigGrayData) {
            // 256 grey levels: converted once, then looked up.
            transform.transform = cmsCreateTransformTHR(context.ctx, source.profile, TYPE_GRAY_8,
                                                        srgb.profile, TYPE_RGB_8,
                                                        INTENT_RELATIVE_COLORIMETRIC, 0);
            if (!transform.transform)
                return refuse(status, IoError::Unsupported, "sRGB: no transform from the colour profile");
            std::uint8_t levels[256], table[256 * 3];
            for (int i = 0; i < 256; ++i) levels[i] = static_cast<std::uint8_t>(i);
            cmsDoTransform(transform.transform, levels, table, 256);
            detail::for_each_index(height, [=](std::int64_t y) {
                std::uint8_t* p = px + std::size_t(y) * stride;
                for (std::int64_t x = 0; x < width; ++x, p += depth) std::memcpy(p, table + p[0] * 3, 3);
            });
        } else {
            const cmsUInt32Number format = depth == 4 ? TYPE_RGBA_8 : TYPE_RGB_8;
            transform.transform = cmsCreateTransformTHR(
                context.ctx, source.profile, format, srgb.profile, format,
                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
            if (!transform.transform)
                return refuse(status, IoError::Unsupported, "sRGB: no transform from the colour profile");
            const cmsHTRANSFORM t = transform.transform;
            // In place: Little CMS reads each pixel before it writes it, in the same format.
            detail::for_each_index(height, [=](std::int64_t y) {
                std::uint8_t* row = px + std::size_t(y) * stride;
                cmsDoTransform(t, row, row, static_cast<cmsUInt32Number>(width));
            });
        }
        metadata.icc.swap(srgb_bytes);
        return true;
    } catch (const std::bad_alloc&) {
        return refuse(status, IoError::OutOfMemory, "sRGB: out of memory");
    }
}

std::string icc_profile_description(const std::vector<std::uint8_t>& icc) {
    if (icc.empty()) return std::string();
    LcmsContext context;
    if (!context.ctx) return std::string();
    LcmsProfile profile;
    profile.profile = cmsOpenProfileFromMemTHR(context.ctx, icc.data(),
                                               static_cast<cmsUInt32Number>(icc.size()));
    if (!profile.profile) return std::string();
    const cmsUInt32Number size =
        cmsGetProfileInfoASCII(profile.profile, cmsInfoDescription, "en", "US", nullptr, 0);
    if (size == 0) return std::string();
    std::string text(size, '\0');
    cmsGetProfileInfoASCII(profile.profile, cmsInfoDescription, "en", "US", &text[0], size);
    text.resize(std::strlen(text.c_str()));
    return text;
}

}  // namespace imaging
