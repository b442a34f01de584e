// WebP: lossy at every quality loads at its size with its alpha exact; lossless keeps the colour
// under transparent pixels; an opaque RGBA image stays depth 4; reduced decodes as dwebp scales;
// ICC, Exif and XMP carried through WebP and TIFF and read by Pillow, webpmux's chunks read; the
// refusals of damaged files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imaging/io.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using imaging::FileFormat;
using imaging::IoError;
using imaging::IoStatus;
using io_test::Bytes;
using io_test::cat;
using io_test::cut;
using io_test::encode;
using io_test::expect_refusals;
using io_test::have_pillow;
using io_test::le;
using io_test::load;
using io_test::text;
using test_support::bytes_of;

// Each quality is judged against the one before it, so the list in the loop must stay ascending: a
// higher quality has to give a smaller mean colour error and a larger file. The starting values
// 1e9 and 0 let the first round, quality 10, pass both comparisons.
TEST(IoWebp, LossyLoadsAtItsSizeWithItsAlphaAndFollowsTheQuality) {
    test_support::Image image(io_test::photo_like(97, 61, 4, 11));
    double previous_error = 1e9;
    std::size_t previous_size = 0;
    for (int quality : {10, 50, 90, 100}) {
        imaging::SaveOptions options;
        options.webp_quality = quality;
        const Bytes file = encode(image.get(), FileFormat::Webp, options);
        ASSERT_EQ(imaging::detect_format(file.data(), file.size()), FileFormat::Webp);
        imaging::ImagePtr back = load(file);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->w(), 97);
        ASSERT_EQ(back->h(), 61);
        ASSERT_EQ(back->d(), 4);
        const Bytes got = bytes_of(back.get()), want = bytes_of(image.get());
        double error = 0;
        // Steps by one pixel of four bytes, which the depth check above makes valid; at another
        // depth got[i + 3] would not be alpha. Alpha has to match exactly, while colour
        // differences are only summed, because lossy coding may change colour.
        for (std::size_t i = 0; i < got.size(); i += 4) {
            EXPECT_EQ(got[i + 3], want[i + 3]) << "alpha is kept exactly, quality " << quality;
            for (int c = 0; c < 3; ++c) error += std::abs(int(got[i + c]) - int(want[i + c]));
        }
        // 97 x 61 is 5917 pixels with three colour samples each, so the sum over 17751 samples
        // becomes a mean difference per sample, independent of the image size.
        error /= 97.0 * 61 * 3;
        EXPECT_LT(error, previous_error) << "quality " << quality;
        EXPECT_GT(file.size(), previous_size) << "quality " << quality;
        previous_error = error;
        previous_size = file.size();
    }
    // After the loop this holds the error of the last round, quality 100, which may differ from
    // the source by less than 3 levels of 255 on average.
    EXPECT_LT(previous_error, 3.0);
}

// Two pixels in three have alpha 0 but a colour of their own; pixel 1, for example, is 6, 254, 77,
// 0. An encoder that cleared or smoothed the colour under transparent pixels would fail the byte
// comparison at the end.
TEST(IoWebp, LosslessKeepsTheColourOfTransparentPixels) {
    Bytes pixels;
    for (int i = 0; i < 40; ++i) pixels.insert(pixels.end(), {std::uint8_t(i * 6), std::uint8_t(255 - i), 77, std::uint8_t(i % 3 ? 0 : 200)});
    test_support::Image image(test_support::make_image(8, 5, 4, pixels));
    imaging::SaveOptions options;
    options.webp_lossless = true;
    imaging::ImagePtr back = load(encode(image.get(), FileFormat::Webp, options));
    ASSERT_TRUE(back);
    EXPECT_EQ(bytes_of(back.get()), pixels);
}

// An RGBA image whose alpha is 255 everywhere, which libwebp would store without alpha, still
// loads at depth 4, lossless (same bytes) or lossy, with metadata or without, and dwebp and Pillow
// read the files.
TEST(IoWebp, OpaqueRgbaLoadsBackAtDepthFour) {
    test_support::Image image(io_test::photo_like(23, 9, 4, 3));
    std::uint8_t* px = test_support::pixels(image.get());
    // Overwrites the alpha of the image in place, so that no pixel needs an alpha channel and its
    // presence after loading cannot come from the pixel values.
    for (int i = 0; i < 23 * 9; ++i) px[4 * i + 3] = 255;
    imaging::ImageMetadata metadata;
    metadata.icc.assign(100, 3);
    io_test::TempDir dir;
    std::string checks;
    // Numbers the files so that the four rounds do not overwrite each other: 0 is lossy, 1 lossy
    // with metadata, 2 lossless, 3 lossless with metadata. They must all still exist when the
    // Pillow script runs after the loops.
    int n = 0;
    for (bool lossless : {false, true}) {
        for (bool with_metadata : {false, true}) {
            imaging::SaveOptions options;
            options.webp_lossless = lossless;
            options.metadata = with_metadata ? &metadata : nullptr;
            const Bytes file = encode(image.get(), FileFormat::Webp, options);
            imaging::ImagePtr back = load(file);
            ASSERT_TRUE(back);
            ASSERT_EQ(back->d(), 4) << lossless << with_metadata;
            // Lossy rounds are held to the depth alone, as their colours need not come back the
            // same.
            if (lossless) {
                EXPECT_EQ(bytes_of(back.get()), bytes_of(image.get()));
            }
            const std::string path = dir.path() + "/" + std::to_string(n++) + ".webp";
            io_test::write_file(path, file);
            if (io_test::have_program("dwebp")) {
                EXPECT_TRUE(io_test::run("dwebp -quiet '" + path + "' -o '" + path + ".png'"));
            }
            checks += "check('" + path + "')\n";
        }
    }
    // Without Pillow the test ends here as passed, with the depth and byte checks already made.
    if (!have_pillow()) return;
    const std::string script = dir.path() + "/check.py";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before Python opens it. The collected check calls follow the function they use, and sys.exit
    // with a text gives a non-zero exit status, which makes run report failure.
    std::ofstream(script) << "import sys\nfrom PIL import Image\n"
                             "def check(path):\n"
                             "    im = Image.open(path)\n"
                             "    im.load()\n"
                             "    if im.mode != 'RGBA' or im.size != (23, 9): sys.exit(path + ' ' + im.mode)\n"
                          << checks;
    EXPECT_TRUE(io_test::run(std::string(IMAGING_PYTHON) + " '" + script + "'")) << "run " << script;
}

// 0 and 101 lie just past either end of the range and -5 is negative. The refusal has to name the
// range and leave the output buffer empty.
TEST(IoWebp, QualityOutsideItsRangeIsABadArgument) {
    test_support::Image image(io_test::photo_like(8, 8, 3, 1));
    for (int quality : {0, 101, -5}) {
        imaging::SaveOptions options;
        options.webp_quality = quality;
        Bytes out;
        IoStatus status;
        EXPECT_FALSE(imaging::encode_image(image.get(), FileFormat::Webp, &out, options, &status));
        EXPECT_EQ(status.code, IoError::BadArgument);
        EXPECT_NE(status.message.find("outside 1..100"), std::string::npos) << status.message;
        EXPECT_TRUE(out.empty());
    }
}

// Reduced decodes: each side divided by the reduction and rounded up, the pixels those of dwebp's
// own scaled decode (libwebp's scaler) of the same file.
TEST(IoWebp, ReducedDecodeMatchesDwebpScaling) {
    // Both sides are odd, so the rounding up shows: at reduction 8, (203 + 7) / 8 is 26 and (101 +
    // 7) / 8 is 13, where plain division would give 25 and 12.
    test_support::Image image(io_test::photo_like(203, 101, 3, 4));
    const Bytes file = encode(image.get(), FileFormat::Webp);
    const bool dwebp = io_test::have_program("dwebp");
    io_test::TempDir dir;
    io_test::write_file(dir.path() + "/in.webp", file);
    for (int shrink : {1, 2, 4, 8}) {
        imaging::LoadOptions options;
        options.shrink = shrink;
        imaging::ImagePtr small = load(file, options);
        ASSERT_TRUE(small);
        const int w = (203 + shrink - 1) / shrink, h = (101 + shrink - 1) / shrink;
        ASSERT_EQ(small->w(), w) << shrink;
        ASSERT_EQ(small->h(), h) << shrink;
        // The sizes are checked everywhere; the pixels need dwebp to compare with.
        if (!dwebp) continue;
        const std::string out = dir.path() + "/out.ppm";
        const std::string scale = shrink == 1 ? std::string() : " -scale " + std::to_string(w) + " " + std::to_string(h);
        ASSERT_TRUE(io_test::run("dwebp -quiet '" + dir.path() + "/in.webp'" + scale + " -ppm -o '" + out + "'"));
        const Bytes ppm = io_test::read_file(out);
        // A binary PPM is a text header of varying length followed by the samples, so the last w *
        // h * 3 bytes are the pixels. The size check must come first, or ppm.end() - n could point
        // before the start of the buffer.
        const std::size_t n = std::size_t(w) * h * 3;
        ASSERT_GE(ppm.size(), n);
        EXPECT_EQ(bytes_of(small.get()), Bytes(ppm.end() - n, ppm.end())) << "shrink " << shrink;
    }
    // A box: the largest reduction keeping both sides at or above it (203 / 4 -> 51, 101 / 4 -> 26).
    imaging::LoadOptions box;
    // Reduction 4 gives 51 x 26, which still covers 50 x 25; reduction 8 would give 26 x 13 and
    // fall below the box.
    box.at_least_width = 50;
    box.at_least_height = 25;
    imaging::ImagePtr boxed = load(file, box);
    ASSERT_TRUE(boxed);
    EXPECT_EQ(boxed->w(), 51);
    EXPECT_EQ(boxed->h(), 26);
}

// Metadata: what the caller gives is written into WebP's ICCP / EXIF / XMP chunks and TIFF's ICC
// and XMP tags, loads back the same, and Pillow reads the same bytes.
TEST(IoWebp, MetadataIsWrittenAndReadBackInWebpAndTiff) {
    imaging::ImageMetadata metadata;
    // The values wrap at 256, so byte 37 is 259 - 256 = 3. The profile thus holds zeros and high
    // bytes, which a text-like copy would damage.
    for (int i = 0; i < 300; ++i) metadata.icc.push_back(std::uint8_t(i * 7));
    metadata.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    metadata.xmp.assign(xmp.begin(), xmp.end());
    test_support::Image image(io_test::photo_like(19, 11, 3, 8));
    io_test::TempDir dir;
    std::string checks;
    for (FileFormat format : {FileFormat::Webp, FileFormat::Tiff}) {
        imaging::SaveOptions options;
        options.metadata = &metadata;
        // Lossless WebP lets both formats be held to the same exact pixel comparison below.
        options.webp_lossless = true;
        const Bytes file = encode(image.get(), format, options);
        imaging::ImageMetadata back;
        imaging::ImagePtr loaded = load(file, {}, &back);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(bytes_of(loaded.get()), bytes_of(image.get()));
        EXPECT_EQ(back.icc, metadata.icc) << imaging::format_name(format);
        EXPECT_EQ(back.xmp, metadata.xmp) << imaging::format_name(format);
        // Exif is compared for WebP alone, here and in the Pillow script.
        if (format == FileFormat::Webp) {
            EXPECT_EQ(back.exif, metadata.exif);
        }
        const std::string path = dir.path() + "/meta." + (format == FileFormat::Webp ? "webp" : "tif");
        io_test::write_file(path, file);
        checks += "check('" + path + "')\n";
    }
    if (!have_pillow()) return;
    // The script compares against these raw bytes, so what Pillow finds is checked against the
    // input and not against our own reading of the file.
    io_test::write_file(dir.path() + "/icc", metadata.icc);
    io_test::write_file(dir.path() + "/exif", metadata.exif);
    const std::string script = dir.path() + "/check.py";
    std::ofstream(script) << "import sys\nfrom PIL import Image\nicc = open('" << dir.path()
                          << "/icc', 'rb').read()\nexif = open('" << dir.path() << "/exif', 'rb').read()\n"
                          << "def check(path):\n"
                             "    im = Image.open(path)\n"
                             "    if im.info.get('icc_profile') != icc: sys.exit(path + ': icc')\n"
                             "    if path.endswith('webp') and im.info.get('exif') != exif: sys.exit(path + ': exif')\n"
                          << checks;
    EXPECT_TRUE(io_test::run(std::string(IMAGING_PYTHON) + " '" + script + "'")) << "run " << script;
}

// Metadata written by libwebp's webpmux into a file of another writer loads.
TEST(IoWebp, WebpmuxChunksLoadAsMetadata) {
    if (!io_test::have_program("webpmux")) GTEST_SKIP() << "webpmux is not installed";
    test_support::Image image(io_test::photo_like(9, 7, 3, 2));
    io_test::TempDir dir;
    io_test::write_file(dir.path() + "/in.webp", encode(image.get(), FileFormat::Webp));
    const Bytes icc(200, 0x5A);
    const Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    io_test::write_file(dir.path() + "/p.icc", icc);
    io_test::write_file(dir.path() + "/e.exif", exif);
    // The profile goes into a.webp first and the Exif block is then added to that result, so
    // b.webp carries both. The && chain makes a failure of either step fail the assertion.
    ASSERT_TRUE(io_test::run("cd '" + dir.path() + "' && (webpmux -set icc p.icc in.webp -o a.webp && "
                             "webpmux -set exif e.exif a.webp -o b.webp)"));
    imaging::ImageMetadata metadata;
    imaging::ImagePtr loaded = load(io_test::read_file(dir.path() + "/b.webp"), {}, &metadata);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(metadata.icc, icc);
    EXPECT_EQ(metadata.exif, exif);
}

TEST(IoWebp, DamagedFilesAreRefusedWithTheirCodes) {
    test_support::Image image(io_test::photo_like(64, 48, 4, 3));
    imaging::SaveOptions lossless;
    lossless.webp_lossless = true;
    const Bytes lossy = encode(image.get(), FileFormat::Webp), exact = encode(image.get(), FileFormat::Webp, lossless);
    Bytes damaged = lossy;
    // Starts at byte 40 and changes every third byte, which leaves the RIFF signature whole: the
    // file has to be recognised as WebP and then fail in its data.
    for (std::size_t i = 40; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;
    Bytes damaged_lossless = exact;
    // The range is fixed, so the encoded file must be at least 60 bytes long.
    for (std::size_t i = 30; i < 60; ++i) damaged_lossless[i] = 0xFF;
    // An animation whose canvas (VP8X) is 40000 x 40000.
    const Bytes vp8x = cat({text("VP8X"), le({10}, 4), Bytes{0x12, 0, 0, 0, 0x3F, 0x9C, 0, 0x3F, 0x9C, 0}});
    const Bytes anim = cat({text("ANIM"), le({6}, 4), Bytes(6, 0)});
    // The RIFF size counts what follows it: 4 bytes of WEBP, 18 of VP8X and 14 of ANIM, together
    // 36. A correct size keeps the canvas, and not a length mismatch, as the ground for refusal.
    const Bytes bomb = cat({text("RIFF"), le({std::uint32_t(4 + vp8x.size() + anim.size())}, 4), text("WEBP"), vp8x, anim});
    expect_refusals({
        {"cut in the header", cut(lossy, 16), IoError::Truncated, "WebP: data ends"},
        {"cut in half", cut(lossy, lossy.size() / 2), IoError::Truncated, "WebP: data ends early"},
        {"lossless cut", cut(exact, exact.size() - 5), IoError::Truncated, "WebP: data ends early"},
        {"signature only", cut(lossy, 10), IoError::Truncated, "WebP: data ends inside the signature"},
        {"damaged lossy data", damaged, IoError::Corrupt, "WebP:"},
        {"damaged lossless data", damaged_lossless, IoError::Corrupt, "WebP:"},
        {"canvas of 40000 x 40000", bomb, IoError::TooLarge, "WebP: image of 40000 x 40000 exceeds"},
    });
    // Under a budget smaller than the image.
    imaging::LoadOptions small;
    // The image has 64 x 48 = 3072 pixels, so an intact file is refused as too large by the
    // caller's own limit.
    small.pixel_budget = 1000;
    IoStatus status;
    EXPECT_FALSE(imaging::ImagePtr(imaging::load_image_from_memory(exact.data(), exact.size(), &status, small)));
    EXPECT_EQ(status.code, IoError::TooLarge);
}

}  // namespace
