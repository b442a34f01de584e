// libFuzzer target for the file layer's round trip: the input's first bytes choose an image's
// width, height, depth, PNG compression level, JPEG chroma subsampling, TIFF compression and JPEG /
// WebP quality, the rest are its pixel bytes (repeated to fill it). The image saved as PNG, BMP,
// PNM, lossless WebP and TIFF and loaded again must give back the same bytes (BMP: an alpha of 0
// everywhere reads as opaque); saved as lossy WebP it must load at its size and depth; saved as
// JPEG (depth 3) it must load at its size, grey (R = G = B) when every pixel was grey, and reduced
// by 2, 4 and 8 at libjpeg's scaled size (each side / n rounded up). Any difference traps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/detail.h"
#include "imaging/io.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

void check_format(const Fl_RGB_Image* image, imaging::FileFormat format,
                  const imaging::SaveOptions& options, const std::uint8_t* pixels,
                  std::size_t bytes) {
    std::vector<std::uint8_t> file;
    imaging::IoStatus status;
    if (!imaging::encode_image(image, format, &file, options, &status)) fail();
    imaging::ImagePtr back(imaging::load_image_from_memory(file.data(), file.size(), &status));
    if (!back || back->w() != image->w() || back->h() != image->h()) fail();
    if (format == imaging::FileFormat::Jpeg) {
        if (back->d() != 3) fail();
        bool grey = true;
        for (std::size_t i = 0; grey && i < bytes; i += 3) grey = pixels[i] == pixels[i + 1] && pixels[i] == pixels[i + 2];
        const std::uint8_t* got = imaging::detail::pixels_of(back.get());
        for (std::size_t i = 0; grey && i < bytes; i += 3)
            if (got[i] != got[i + 1] || got[i] != got[i + 2]) fail();
        for (int n : {2, 4, 8}) {
            imaging::LoadOptions reduced;
            reduced.shrink = n;
            imaging::ImagePtr small(imaging::load_image_from_memory(file.data(), file.size(), &status, reduced));
            if (!small || small->w() != (image->w() + n - 1) / n || small->h() != (image->h() + n - 1) / n) fail();
        }
        return;
    }
    if (format == imaging::FileFormat::Webp && !options.webp_lossless) {
        if (back->d() != image->d()) fail();
        return;
    }
    if (back->d() != image->d()) fail();
    const std::uint8_t* got = imaging::detail::pixels_of(back.get());
    bool zero_alpha = image->d() == 4;
    for (std::size_t i = 3; zero_alpha && i < bytes; i += 4) zero_alpha = pixels[i] == 0;
    if (format == imaging::FileFormat::Bmp && zero_alpha) {
        for (std::size_t i = 0; i < bytes; ++i)
            if (got[i] != (i % 4 == 3 ? 255 : pixels[i])) fail();
        return;
    }
    if (std::memcmp(got, pixels, bytes) != 0) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int width = 1 + data[0] % 64 + (data[3] & 0x80 ? 200 : 0);
    const int height = 1 + data[1] % 64;
    const int depth = 3 + (data[2] & 1);
    imaging::SaveOptions options;
    options.png_compression = (data[2] >> 1) % 10;
    options.jpeg_quality = 1 + data[3] % 100;
    options.jpeg_subsampling = static_cast<imaging::ChromaSubsampling>((data[2] >> 5) % 4);
    options.webp_quality = options.jpeg_quality;
    const imaging::TiffCompression compressions[3] = {imaging::TiffCompression::Deflate,
                                                      imaging::TiffCompression::Lzw,
                                                      imaging::TiffCompression::None};
    options.tiff_compression = compressions[(data[1] >> 6) % 3];
    const std::size_t bytes = std::size_t(width) * height * depth;
    auto* pixels = new std::uint8_t[bytes];
    const std::uint8_t* source = data + 4;
    const std::size_t available = size - 4;
    for (std::size_t i = 0; i < bytes; ++i) pixels[i] = available ? source[i % available] : 0;
    imaging::ImagePtr image(imaging::detail::wrap_pixels(pixels, width, height, depth));
    check_format(image.get(), imaging::FileFormat::Png, options, pixels, bytes);
    check_format(image.get(), imaging::FileFormat::Bmp, options, pixels, bytes);
    check_format(image.get(), imaging::FileFormat::Pnm, options, pixels, bytes);
    if (depth == 3) check_format(image.get(), imaging::FileFormat::Jpeg, options, pixels, bytes);
    check_format(image.get(), imaging::FileFormat::Tiff, options, pixels, bytes);
    check_format(image.get(), imaging::FileFormat::Webp, options, pixels, bytes);
    options.webp_lossless = true;
    check_format(image.get(), imaging::FileFormat::Webp, options, pixels, bytes);
    return 0;
}
