// The file layer's round trips: every format and depth, odd widths (row padding), 1 x 1, wide and
// tall images, through memory and through files; JPEG against libjpeg's own decode (djpeg).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "imaging/io.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using test_support::Bytes;
using test_support::bytes_of;
using test_support::random_image;
using imaging::FileFormat;
using imaging::IoError;
using imaging::IoStatus;

// Encodes images, loads them back and compares the pixels, first in memory and then through files
// named by extension. encode() checks that a success leaves a clean status, and
// lossless_encodings() supplies the format and option pairs for which the bytes must come back
// unchanged. JPEG is lossy, so its decoded pixels are compared with djpeg's output, and with the
// source only within a tolerance. The IoNames tests pin down the names, extensions and signatures
// by which formats are told apart.
struct Size {
    int w, h;
};
// At depth 3, BMP pads rows to a multiple of 4: width 1 gives 3 bytes and 1 of padding, width 2
// gives 6 and 2, width 3 gives 9 and 3, and width 64 gives 192 and none. The others add single
// rows and columns and long, thin shapes.
const Size kSizes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {5, 7}, {17, 3}, {33, 9}, {257, 2}, {1, 129}, {640, 3}, {2, 480}, {64, 64}, {99, 101}};

Bytes encode(const Fl_RGB_Image* image, FileFormat format, const imaging::SaveOptions& options = {}) {
    std::vector<std::uint8_t> out;
    IoStatus status;
    // A failure is recorded but does not stop the caller, since this function has to return a
    // value; the caller's own load check then fails as well.
    EXPECT_TRUE(imaging::encode_image(image, format, &out, options, &status)) << status.message;
    EXPECT_TRUE(status.ok());
    EXPECT_TRUE(status.message.empty());
    return out;
}

// The lossless encodings: each format at its default options, lossless WebP and TIFF in each
// compression.
struct Lossless {
    FileFormat format;
    imaging::SaveOptions options;
    // Shown in failure messages, where the format alone would not tell the three TIFF compressions
    // apart.
    const char* name;
};
std::vector<Lossless> lossless_encodings() {
    std::vector<Lossless> all = {{FileFormat::Png, {}, "PNG"}, {FileFormat::Bmp, {}, "BMP"}, {FileFormat::Pnm, {}, "PNM"}};
    imaging::SaveOptions webp;
    // Must be asked for: WebP at its default options is lossy and could not give the same bytes
    // back.
    webp.webp_lossless = true;
    all.push_back({FileFormat::Webp, webp, "lossless WebP"});
    const struct {
        imaging::TiffCompression compression;
        const char* name;
    } tiffs[] = {{imaging::TiffCompression::Deflate, "TIFF Deflate"},
                 {imaging::TiffCompression::Lzw, "TIFF LZW"},
                 {imaging::TiffCompression::None, "TIFF none"}};
    for (const auto& t : tiffs) {
        imaging::SaveOptions options;
        options.tiff_compression = t.compression;
        all.push_back({FileFormat::Tiff, options, t.name});
    }
    return all;
}

TEST(IoRoundTrip, LosslessFormatsGiveBackTheSameBytes) {
    // 7 encodings, 2 depths and 13 sizes make 182 round trips.
    for (const Lossless& encoding : lossless_encodings()) {
        const FileFormat format = encoding.format;
        for (int depth : {3, 4}) {
            for (const Size& s : kSizes) {
                // The seed comes from the size and depth, 5 x 7 x 3 giving 5010, so a failing case
                // can be run again with the same pixels.
                test_support::Image image(random_image(s.w, s.h, depth, s.w * 1000 + s.h + depth));
                // decode_bmp reads an all-zero alpha as opaque: make sure some alpha is set.
                if (depth == 4) test_support::pixels(image.get())[3] = 7;
                const Bytes file = encode(image.get(), format, encoding.options);
                // The loader is told no format and has to find it in the content, so a wrong
                // answer here would explain a failed load below.
                ASSERT_EQ(imaging::detect_format(file.data(), file.size()), format);
                IoStatus status;
                imaging::ImagePtr back(imaging::load_image_from_memory(file.data(), file.size(), &status));
                ASSERT_TRUE(back) << encoding.name << " " << s.w << "x" << s.h << "x" << depth
                                  << ": " << status.message;
                EXPECT_TRUE(status.ok());
                EXPECT_EQ(back->w(), s.w);
                EXPECT_EQ(back->h(), s.h);
                EXPECT_EQ(back->d(), depth);
                // In FLTK an ld() of 0 means rows of exactly w * d bytes: file padding, such as
                // BMP's, must not survive in the loaded image.
                EXPECT_EQ(back->ld(), 0);
                EXPECT_EQ(bytes_of(back.get()), bytes_of(image.get()))
                    << encoding.name << " " << s.w << "x" << s.h << "x" << depth;
            }
        }
    }
}

TEST(IoRoundTrip, PngAtEveryCompressionLevel) {
    test_support::Image image(random_image(37, 23, 4, 5));
    Bytes previous;
    // Both ends of the range are included; the level may change the file's size but not a pixel.
    for (int level = 0; level <= 9; ++level) {
        imaging::SaveOptions options;
        options.png_compression = level;
        const Bytes file = encode(image.get(), FileFormat::Png, options);
        imaging::ImagePtr back(imaging::load_image_from_memory(file.data(), file.size()));
        ASSERT_TRUE(back);
        EXPECT_EQ(bytes_of(back.get()), bytes_of(image.get())) << "level " << level;
    }
}

TEST(IoRoundTrip, BmpAllZeroAlphaComesBackOpaque) {
    // 3 x 2 pixels of 4 bytes, all zero: on its face a fully transparent picture.
    test_support::Image image(test_support::make_image(3, 2, 4, Bytes(24, 0)));
    const Bytes file = encode(image.get(), FileFormat::Bmp);
    imaging::ImagePtr back(imaging::load_image_from_memory(file.data(), file.size()));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->d(), 4);
    const Bytes px = bytes_of(back.get());
    // Every fourth byte is alpha and comes back as 255, while the colours stay 0. Many 32-bit BMP
    // files leave the fourth byte unused at zero, and taking it as alpha would make them
    // invisible. This is the one case where a BMP does not return what was saved.
    for (std::size_t i = 0; i < px.size(); ++i) EXPECT_EQ(px[i], i % 4 == 3 ? 255 : 0);
}

TEST(IoRoundTrip, JpegDecodesAsDjpegDoesAndStaysClose) {
    if (!io_test::have_program("djpeg")) GTEST_SKIP() << "djpeg is not installed";
    io_test::TempDir dir;
    for (const Size& s : kSizes) {
        test_support::Image image(io_test::photo_like(s.w, s.h, 3, 11));
        // 1 and 100 are the ends of the accepted range.
        for (int quality : {1, 50, 90, 100}) {
            imaging::SaveOptions options;
            options.jpeg_quality = quality;
            const Bytes file = encode(image.get(), FileFormat::Jpeg, options);
            IoStatus status;
            imaging::ImagePtr back(imaging::load_image_from_memory(file.data(), file.size(), &status));
            ASSERT_TRUE(back) << status.message;
            ASSERT_EQ(back->w(), s.w);
            ASSERT_EQ(back->h(), s.h);
            ASSERT_EQ(back->d(), 3);
            // The same file is overwritten on each pass, so it has to be written before djpeg is
            // run on it.
            const std::string path = dir.path() + "/q.jpg";
            io_test::write_file(path, file);
            int w = 0, h = 0;
            Bytes reference;
            ASSERT_TRUE(io_test::djpeg_decode(path, "", &w, &h, &reference));
            // Equality to the byte, not closeness: a different inverse transform, chroma
            // upsampling or colour conversion from djpeg's would fail here, even where the eye
            // sees no change.
            EXPECT_EQ(bytes_of(back.get()), reference) << s.w << " x " << s.h << " quality " << quality;
            // Of kSizes, just 64 x 64 and 99 x 101 pass this test; the thin shapes and the lower
            // qualities may stray further from the source.
            if (quality == 100 && s.w >= 16 && s.h >= 16) {
                // Lossy: only close to the original on smooth content.
                EXPECT_LT(io_test::mean_abs_difference(back.get(), image.get()), 3.0);
            }
        }
    }
}

TEST(IoRoundTrip, SaveAndLoadThroughFilesByExtension) {
    io_test::TempDir dir;
    test_support::Image rgb(random_image(31, 17, 3, 1));
    test_support::Image rgba(random_image(31, 17, 4, 2));
    // Upper-case endings must work too. f.pgm receives a colour image and has to give it back in
    // colour: the extension selects PNM but does not turn the picture grey.
    for (const char* name : {"a.png", "b.PNG", "c.bmp", "d.ppm", "e.pnm", "f.pgm", "h.tif", "i.TIFF"}) {
        const std::string path = dir.path() + "/" + name;
        IoStatus status;
        ASSERT_TRUE(imaging::save_image(rgb.get(), path.c_str(), FileFormat::ByExtension, {}, &status))
            << status.message;
        imaging::ImagePtr back(imaging::load_image(path.c_str(), &status));
        ASSERT_TRUE(back) << status.message;
        EXPECT_EQ(bytes_of(back.get()), bytes_of(rgb.get())) << name;
    }
    // a.png and c.bmp exist from the loop above and are replaced, now at depth 4; g.pam and j.tiff
    // are new. The count at the end depends on this.
    for (const char* name : {"a.png", "c.bmp", "g.pam", "j.tiff"}) {
        const std::string path = dir.path() + "/" + name;
        ASSERT_TRUE(imaging::save_image(rgba.get(), path.c_str()));
        imaging::ImagePtr back(imaging::load_image(path.c_str()));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->d(), 4);
        EXPECT_EQ(bytes_of(back.get()), bytes_of(rgba.get())) << name;
    }
    // The format argument wins over the extension: the content tells it on loading.
    const std::string odd = dir.path() + "/picture.png";
    ASSERT_TRUE(imaging::save_image(rgb.get(), odd.c_str(), FileFormat::Bmp));
    const Bytes content = io_test::read_file(odd);
    EXPECT_EQ(imaging::detect_format(content.data(), content.size()), FileFormat::Bmp);
    imaging::ImagePtr back(imaging::load_image(odd.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(bytes_of(back.get()), bytes_of(rgb.get()));
    const std::string jpg = dir.path() + "/q.jpeg";
    ASSERT_TRUE(imaging::save_image(rgb.get(), jpg.c_str()));
    imaging::ImagePtr jback(imaging::load_image(jpg.c_str()));
    ASSERT_TRUE(jback);
    // JPEG is lossy, so the size is compared and not the bytes.
    EXPECT_EQ(jback->w(), 31);
    // Lossy WebP by its extension: at its size, close to the picture.
    const std::string webp = dir.path() + "/k.webp";
    ASSERT_TRUE(imaging::save_image(rgba.get(), webp.c_str()));
    const Bytes webp_content = io_test::read_file(webp);
    EXPECT_EQ(imaging::detect_format(webp_content.data(), webp_content.size()), FileFormat::Webp);
    imaging::ImagePtr wback(imaging::load_image(webp.c_str()));
    ASSERT_TRUE(wback);
    EXPECT_EQ(wback->w(), 31);
    EXPECT_EQ(wback->d(), 4);
    // Eight files from the first loop, two new ones from the second, then picture.png, q.jpeg and
    // k.webp.
    EXPECT_EQ(dir.entries(), 13u);  // no temporary file left behind
}

TEST(IoRoundTrip, PaddedRowsAreSavedWithoutTheirPadding) {
    // An Fl_RGB_Image with a row length beyond w * d.
    const int w = 5, h = 3, ld = 20;
    // The filler 0xEE is 238, while the largest pixel value written below is 2 * 50 + 14 = 114. A
    // padding byte that slips into a file therefore cannot pass for a pixel.
    std::vector<std::uint8_t> px(ld * h, 0xEE);
    Bytes expected;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            px[y * ld + x] = static_cast<std::uint8_t>(y * 50 + x);
            expected.push_back(px[y * ld + x]);
        }
    // FLTK keeps the pointer and does not copy the pixels, so px must outlive the image.
    Fl_RGB_Image image(px.data(), w, h, 3, ld);
    for (const Lossless& encoding : lossless_encodings()) {
        const Bytes file = encode(&image, encoding.format, encoding.options);
        imaging::ImagePtr back(imaging::load_image_from_memory(file.data(), file.size()));
        ASSERT_TRUE(back);
        EXPECT_EQ(bytes_of(back.get()), expected) << encoding.name;
    }
    // With a lossy format the bytes cannot be compared; the check is that a padded image is
    // accepted and gives some output.
    EXPECT_FALSE(encode(&image, FileFormat::Jpeg).empty());
}

TEST(IoNames, FormatsAndCodes) {
    // These strings are the prefixes of the loader's messages, which the refusal tests compare, so
    // a changed name shows up there too.
    EXPECT_STREQ(imaging::format_name(FileFormat::Png), "PNG");
    EXPECT_STREQ(imaging::format_name(FileFormat::Jpeg), "JPEG");
    EXPECT_STREQ(imaging::format_name(FileFormat::Bmp), "BMP");
    EXPECT_STREQ(imaging::format_name(FileFormat::Pnm), "PNM");
    EXPECT_STREQ(imaging::format_name(FileFormat::Unknown), "unknown");
    EXPECT_STREQ(imaging::format_name(FileFormat::ByExtension), "by extension");
    EXPECT_STREQ(imaging::io_error_name(IoError::None), "none");
    EXPECT_STREQ(imaging::io_error_name(IoError::CannotOpen), "cannot open");
    EXPECT_STREQ(imaging::io_error_name(IoError::CannotWrite), "cannot write");
    EXPECT_STREQ(imaging::io_error_name(IoError::UnknownFormat), "unknown format");
    EXPECT_STREQ(imaging::io_error_name(IoError::Truncated), "truncated");
    EXPECT_STREQ(imaging::io_error_name(IoError::Corrupt), "corrupt");
    EXPECT_STREQ(imaging::io_error_name(IoError::Unsupported), "unsupported");
    EXPECT_STREQ(imaging::io_error_name(IoError::TooLarge), "too large");
    EXPECT_STREQ(imaging::io_error_name(IoError::OutOfMemory), "out of memory");
    EXPECT_STREQ(imaging::io_error_name(IoError::BadArgument), "bad argument");
    EXPECT_EQ(imaging::format_from_extension("x/y.JPG"), FileFormat::Jpeg);
    EXPECT_EQ(imaging::format_from_extension("y.jpeg"), FileFormat::Jpeg);
    EXPECT_EQ(imaging::format_from_extension("y.Pam"), FileFormat::Pnm);
    EXPECT_EQ(imaging::format_from_extension("y.pgm"), FileFormat::Pnm);
    EXPECT_EQ(imaging::format_from_extension("y.jp2"), FileFormat::Unknown);
    // A dot in a folder's name is not an extension, and neither is the leading dot of a file
    // called .png.
    EXPECT_EQ(imaging::format_from_extension("dir.png/y"), FileFormat::Unknown);
    EXPECT_EQ(imaging::format_from_extension(".png"), FileFormat::Unknown);
    EXPECT_EQ(imaging::format_from_extension(nullptr), FileFormat::Unknown);
    const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(imaging::detect_format(png, 8), FileFormat::Png);
    // All 8 signature bytes are needed here. The loader is more lenient with a shortened PNG and
    // reports it as truncated, not unknown.
    EXPECT_EQ(imaging::detect_format(png, 7), FileFormat::Unknown);
    const std::uint8_t jpg[3] = {0xFF, 0xD8, 0xFF};
    EXPECT_EQ(imaging::detect_format(jpg, 3), FileFormat::Jpeg);
    // Two bytes are enough for BMP and PNM.
    EXPECT_EQ(imaging::detect_format("BM", 2), FileFormat::Bmp);
    EXPECT_EQ(imaging::detect_format("P4", 2), FileFormat::Pnm);
    EXPECT_EQ(imaging::detect_format("P7", 2), FileFormat::Pnm);
    EXPECT_EQ(imaging::detect_format("P3", 2), FileFormat::Unknown);
    // A null pointer must be turned away before the size of 5 is believed.
    EXPECT_EQ(imaging::detect_format(nullptr, 5), FileFormat::Unknown);
}

TEST(IoNames, WebpTiffAndGifSignaturesAndExtensions) {
    const struct {
        const char* bytes;
        // Given explicitly because the signatures contain zero bytes, at which strlen would stop:
        // "II*\0" would count as 3. WebP also needs the WEBP at offset 8, since WAVE files begin
        // with RIFF as well. The TIFF rows cover both byte orders and the BigTIFF mark, a plus
        // sign.
        std::size_t size;
        FileFormat format;
    } signatures[] = {{"RIFF\x10\0\0\0WEBPVP8L", 16, FileFormat::Webp}, {"II*\0\x08\0\0\0", 8, FileFormat::Tiff},
                      {"MM\0*\0\0\0\x08", 8, FileFormat::Tiff},         {"II+\0\x08\0\0\0", 8, FileFormat::Tiff},
                      {"GIF87a\1\0\1\0", 10, FileFormat::Gif},          {"GIF89a\1\0\1\0", 10, FileFormat::Gif},
                      {"RIFF\x10\0\0\0WAVE", 12, FileFormat::Unknown},  {"GIF88a", 6, FileFormat::Unknown}};
    for (const auto& s : signatures)
        EXPECT_EQ(imaging::detect_format(s.bytes, s.size), s.format) << s.bytes;
    const struct {
        const char* path;
        FileFormat format;
    } names[] = {{"a.webp", FileFormat::Webp}, {"a.WebP", FileFormat::Webp}, {"a.tif", FileFormat::Tiff},
                 {"a.TIFF", FileFormat::Tiff}, {"a.gif", FileFormat::Gif}};
    for (const auto& n : names) EXPECT_EQ(imaging::format_from_extension(n.path), n.format) << n.path;
    EXPECT_STREQ(imaging::format_name(FileFormat::Webp), "WebP");
    EXPECT_STREQ(imaging::format_name(FileFormat::Tiff), "TIFF");
    EXPECT_STREQ(imaging::format_name(FileFormat::Gif), "GIF");
}

}  // namespace
